// A stand-in for the desktop application's connection handler in the XMPP tests: it records
// every event of Xmpp::CommonEventHandler in arrival order (from whichever thread), lets a test
// wait for one, and makes the certificate decision that the user interface would make: hold it
// (the test answers with decide()), or accept / reject it from another thread.
#pragma once

#include "protocols/xmpp/xmpp_client.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xmpptest {

class FakeDesktopCore : public Xmpp::CommonEventHandler
{
public:
    enum CertificatePolicy { HOLD, ACCEPT, REJECT };

    ~FakeDesktopCore() override
    {
        if (m_decider.joinable())
            m_decider.join();
    }

    void setClient(Xmpp::ClientInterface* client) { m_client = client; }
    void setCertificatePolicy(CertificatePolicy policy) { m_policy = policy; }

    void connected() override { add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult hostname,
                        Ssl::certificateStatus status) override
    {
        add("badCertificate " + std::to_string(hostname) + " " + std::to_string(status));
        if (m_policy == HOLD)
            return;
        // The user interface answers later, from its own thread.
        bool accept = m_policy == ACCEPT;
        if (m_decider.joinable())
            m_decider.join();
        m_decider = std::thread([this, accept] { decide(accept); });
    }
    void connectionChanged(unsigned flags) override {}

    // The answer to a held certificate question; true when it was awaited.
    bool decide(bool accept) { return m_client->acceptBadCertificate(accept); }

    // True once an event starting with `prefix` has arrived (within `limit`).
    bool waitFor(const std::string& prefix,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return findLocked(prefix) >= 0; });
    }
    // The first event starting with `prefix`, or "".
    std::string find(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int at = findLocked(prefix);
        return at < 0 ? std::string() : m_events[at];
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    int findLocked(const std::string& prefix) const
    {
        for (size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i].compare(0, prefix.size(), prefix) == 0)
                return static_cast<int>(i);
        return -1;
    }

    Xmpp::ClientInterface* m_client = nullptr;
    CertificatePolicy m_policy = HOLD;
    std::thread m_decider;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

} // namespace xmpptest
