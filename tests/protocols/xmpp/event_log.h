// A list of test events (from any thread) that a test waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace xmpptest {

// Events of every kind, in arrival order, with a wait for the one a test expects.
class EventLog
{
public:
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_changed.notify_all();
    }
    // True once an event equal to e has arrived (within a deadline generous for a loaded machine).
    bool waitFor(const std::string& e)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const std::string& seen : m_events)
                if (seen == e)
                    return true;
            return false;
        });
    }
    // True once an event starting with prefix has arrived (within five seconds).
    bool waitForPrefix(const std::string& prefix)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const std::string& seen : m_events)
                if (seen.compare(0, prefix.size(), prefix) == 0)
                    return true;
            return false;
        });
    }
    bool has(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& seen : m_events)
            if (seen == e)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

} // namespace xmpptest
