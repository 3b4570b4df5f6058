// What the client side of a real-server test hears, as lines in arrival order (from any
// thread), with a wait for the line a test expects.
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
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return countLocked(prefix) > 0; });
    }
    // The first line starting with prefix (within the time-out), or "".
    std::string waitForLine(const std::string& prefix, unsigned timeoutMs = 5000)
    {
        if (!waitFor(prefix, timeoutMs))
            return std::string();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        return std::string();
    }
    // True once n lines start with prefix (within the time-out).
    bool waitForCount(const std::string& prefix, size_t n, unsigned timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return countLocked(prefix) >= n; });
    }
    // The number of lines starting with prefix.
    size_t count(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return countLocked(prefix);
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
    size_t countLocked(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& line : m_lines)
            n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace controltest
