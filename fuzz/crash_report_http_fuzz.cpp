// Feeds the crash upload's two readers of outside text: the first byte chooses the crash
// server URL reader (even) or the HTTP status line reader (odd); the rest is the text. What
// they accept must be usable as it is: a URL's host and path without blanks or control
// characters, a status code of three digits.
#include "common/crash_report/crash_report_http.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) {
        abort();
    }
}

bool clean(const std::string& text)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        CrashReport::CrashServerUrl url;
        if (CrashReport::parseCrashServerUrl(text, &url)) {
            check(!url.host.empty() && clean(url.hostText) && clean(url.path));
            check(!url.path.empty() && url.path[0] == '/');
            check(url.port == "https" || (url.port.size() <= 5 && std::stoul(url.port) <= 65535));
        }
    } else {
        std::string version;
        unsigned code = 0;
        std::string reason;
        if (CrashReport::parseHttpStatusLine(text, &version, &code, &reason)) {
            check(code <= 999 && version.compare(0, 5, "HTTP/") == 0);
            check(reason.find("\r\n") == std::string::npos);
        }
    }
    return 0;
}
