// What a client side hears in a test against real servers, as lines, with waits for a line to
// appear (the handlers run on the XMPP threads).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace controltest {

class EventLines
{
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    // True once a line starting with prefix is there (within the time-out).
    bool waitFor(const std::string& prefix, unsigned timeoutMs = 5000)
    {
        return !waitForLine(prefix, timeoutMs).empty();
    }
    // The first line starting with prefix (within the time-out), or "".
    std::string waitForLine(const std::string& prefix, unsigned timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::string found;
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& line : m_lines)
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::string all()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        for (const std::string& line : m_lines)
            out += (out.empty() ? "" : "; ") + line;
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace controltest
