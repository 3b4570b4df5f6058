#include "tests/media/media_framework/mf_status_checks.h"

#include "tests/media/media_framework/mf_test_support.h"

namespace mftest {

bool error_seen(uint64_t object, const std::string& text)
{
    for (const StatusLine& line : status_lines(MF_STATUS_ERROR))
        if (line.object == object && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> reports_of(uint64_t object, const char* head)
{
    std::vector<std::string> out;
    for (const StatusLine& line : status_lines_starting(MF_STATUS_REPORT, head))
        if (line.object == object)
            out.push_back(line.text);
    return out;
}

} // namespace mftest
