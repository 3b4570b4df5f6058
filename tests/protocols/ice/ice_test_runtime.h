// The ICE runtime of a test program: set up once (with the environment, a root allocator and
// the default thread helper) the first time a test asks for it.
#pragma once

#include "common/logging/logging_interface.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "tests/common/zv_environment/runtime_fixture.h"

#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

// Keeps the ICE logger's lines.
class IceLogLines : public LoggingInterface
{
public:
    void vMessageLog(LOG_LEVEL level, bool, const char* format, va_list args) override
    {
        char line[512];
        zv_vsprintf(line, sizeof line, format, args);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::to_string(level) + " " + line);
    }
    bool contains(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The runtime's logger.
inline IceLogLines* iceRuntime()
{
    static IceLogLines* lines = [] {
        MemoryAllocator* allocator = environmentAllocator();
        ZvRandom::initialise();
        IceLogLines* logger = new IceLogLines;
        Ice::initialise(allocator, logger, nullptr, nullptr);
        // Time stamps of 0 mean "never": start the clock and let it leave its first
        // millisecond.
        zv_timer_now();
        zv_sleep(2);
        return logger;
    }();
    return lines;
}

} // namespace zvtest
