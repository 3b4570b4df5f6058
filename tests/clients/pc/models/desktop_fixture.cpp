#include "desktop_fixture.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/pc_zv_control.h"
#include "clients/pc/xmpp/ui_events.h"
#include "common/zv_ssl/ssl.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/client_core/models/support/hub_event_queue.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace desktoptest {

namespace {

FILE* g_referenceStream = nullptr;
QApplication* g_application = nullptr;

} // namespace

void initDesktop()
{
    if (g_application)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tests_clients_pc_models";
    static char* argv[] = {name, nullptr};
    g_application = new QApplication(argc, argv);
    xmpptest::initialiseRuntime();
    Ssl::initialise(true, nullptr, false);
    PcClient::Certificates::init();
    PcClient::Xmpp::init(nullptr);
    PcClient::ZvControl::init(false, "");
    PcClient::Ui::initEvents();
    PcClient::Models::init(false, &g_referenceStream);
    // Resource creations are not answered here: their requesters let go at once.
    fakemodelmedia::setResourceRequestsSent(false);
}

ClientCore::Models::UserModels* hub()
{
    return PcClient::Models::getUserModels();
}

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void deliverPosted()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

void queueHubEvent(ClientCore::Models::ModelEvent* event, const std::function<void()>& whileQueued)
{
    hub()->deletingObject(); // takes the events mutex
    hubqueue::queueLocked(hub(), event);
    if (whileQueued)
        whileQueued();
    hub()->doneDeletingObject();
}

ReferenceLines::ReferenceLines()
{
    static zvtest::TempDir* dir = new zvtest::TempDir();
    static int count = 0;
    m_path = dir->file("references_" + std::to_string(++count) + ".txt");
    g_referenceStream = fopen(m_path.c_str(), "w");
}

ReferenceLines::~ReferenceLines()
{
    FILE* stream = g_referenceStream;
    g_referenceStream = nullptr;
    if (stream)
        fclose(stream);
    std::remove(m_path.c_str());
}

std::string ReferenceLines::text() const
{
    std::ifstream in(m_path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace desktoptest

// The font library keeps its configuration for the life of the process: the pictures' text
// leaves it allocated at exit, which is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
