#include "clients/pc/models/crash_server_lookup.h"

#include "clients/pc/xmpp/pc_xmpp.h"

#include "common/crash_report/crash_files.h"
#include "common/crash_report/crash_report_boost_https_slave_sender.h"
#include "common/crash_report/crash_report_master_sender.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/zv_crash_server_messages/crash_server_find_response_handler.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace PcClient {
namespace Models {

namespace {

// Set on the receive thread once the server named a crash server; read on the UI thread.
std::atomic<bool> g_crashServerKnown{false};

// One question for the crash server's address; it deletes itself once answered (or at once when
// it could not be sent).
class CrashServerLookup : public ZvCrashServerMessages::CrashServerFindRequestSender,
                          public ZvCrashServerMessages::CrashServerFindResponseCallback
{
public:
    explicit CrashServerLookup(::Xmpp::ClientInterface* client)
        : CrashServerFindRequestSender(client, this)
    {
    }
    void gotResponse() override
    {
        CrashServerFindRequestSender::gotResponse();
        delete this;
    }
    // XMPP receive thread.
    void crashServerFound(std::string url) override
    {
        printf("Crash Server Url:%s\n", url.c_str());
        fflush(stdout);
        if (url.empty())
            return;
        g_crashServerKnown = true;
        char folder[256];
        if (!get_dump_path(folder, sizeof(folder)))
            return;
        // Lives for the rest of the process and deletes itself when done.
        new CrashReport::MasterSender(CrashReport::createBoostHttpsSlaveSender(), folder, url,
                                      nullptr);
    }
    void crashServerNotFound() override
    {
        printf("Couldn't get a Crash Server Url!!!\n");
        fflush(stdout);
    }
};

void sendCrashServerQuestion()
{
    CrashServerLookup* lookup = new CrashServerLookup(PcClient::Xmpp::getClient());
    if (!lookup->getUrl())
        delete lookup;
}

} // namespace

void askForCrashServer()
{
    if (!g_crashServerKnown)
        sendCrashServerQuestion();
}

} // namespace Models
} // namespace PcClient
