// Shared by the socket tests: the socket module set up once per test program with a logger
// that keeps its lines, and loopback addresses.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/logging/logging_interface.h"
#include "common/network_socket/network_socket.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_random/zv_random.h"
#include "tests/common/zv_environment/runtime_fixture.h"

#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

// Keeps every line it is given, formatted by the house formatter.
class RecordingLogger : public LoggingInterface
{
public:
    void vMessageLog(LOG_LEVEL level, bool, const char* format, va_list args) override
    {
        char line[512];
        zv_vsprintf(line, sizeof line, format, args);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, line});
    }
    std::vector<std::string> lines(LOG_LEVEL level)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& entry : m_lines)
            if (entry.first == level)
                out.push_back(entry.second);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<LOG_LEVEL, std::string>> m_lines;
};

// Sets the module up on first use and returns the logger it was given.
inline RecordingLogger* socketLogger()
{
    static RecordingLogger* logger = [] {
        RecordingLogger* made = new RecordingLogger;
        NetworkSocket::initialise(environmentAllocator(), made);
        ZvRandom::initialise();
        return made;
    }();
    return logger;
}

inline IpAddress loopback(IpAddress::IP_ADDRESS_TYPE type = IpAddress::IP_ADDRESS_V4)
{
    IpAddress address;
    const char* text = type == IpAddress::IP_ADDRESS_V6 ? "::1" : "127.0.0.1";
    ipAddressFromString(&address, text, type == IpAddress::IP_ADDRESS_V6 ? 3 : 9);
    return address;
}

} // namespace zvtest
