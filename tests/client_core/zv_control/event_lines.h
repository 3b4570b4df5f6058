// A record of what the client side of a test against a real server hears, as lines, with a wait
// for a line to appear (the lines come from the XMPP receive thread and other threads).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace controltest {

// Everything the client side hears, as lines, with a wait for a line to appear.
class Events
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
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& line : m_lines)
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
            return false;
        });
    }
    // True once n lines start with prefix (within the time-out).
    bool waitForCount(const std::string& prefix, size_t n, unsigned timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t count = 0;
            for (const std::string& line : m_lines)
                if (line.compare(0, prefix.size(), prefix) == 0)
                    ++count;
            return count >= n;
        });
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
