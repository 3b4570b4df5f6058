#include "recording_ui_events.h"

#include "clients/pc/xmpp/ui_events.h"

#include <condition_variable>
#include <mutex>

namespace uitest {

namespace {

struct Recorder
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> notices;
};

Recorder& recorder()
{
    static Recorder r;
    return r;
}

void record(const std::string& notice)
{
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().notices.push_back(notice);
    recorder().changed.notify_all();
}

int findLocked(const std::string& prefix)
{
    const std::vector<std::string>& all = recorder().notices;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].compare(0, prefix.size(), prefix) == 0)
            return int(i);
    return -1;
}

} // namespace

bool waitForNotice(const std::string& prefix, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(recorder().mutex);
    return recorder().changed.wait_for(lock, limit, [&] { return findLocked(prefix) >= 0; });
}

std::string findNotice(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(recorder().mutex);
    int at = findLocked(prefix);
    return at < 0 ? std::string() : recorder().notices[at];
}

std::vector<std::string> notices()
{
    std::lock_guard<std::mutex> lock(recorder().mutex);
    return recorder().notices;
}

void clearNotices()
{
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().notices.clear();
}

} // namespace uitest

namespace PcClient {
namespace Ui {

void xmppConnected()
{
    uitest::record("connected");
}

void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason)
{
    uitest::record("disconnected " + std::to_string(reason));
}

void xmppCertificateFailure(Ssl::hostnameValidationResult result, Ssl::certificateStatus status)
{
    uitest::record("certificateFailure " + std::to_string(result) + " " + std::to_string(status));
}

} // namespace Ui
} // namespace PcClient
