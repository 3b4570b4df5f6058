#include "common/crash_report/crash_report_http.h"

#include <cstdio>

namespace CrashReport {

namespace {

bool all_digits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool has_blank_or_control(const std::string& text)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

} // namespace

bool parseCrashServerUrl(const std::string& url, CrashServerUrl* out)
{
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        printf("No protocol specified in the url\n");
        return false;
    }
    std::string scheme = url.substr(0, schemeEnd);
    if (scheme != "https") {
        printf("Unsupported protocol in the url:%s\n", scheme.c_str());
        return false;
    }
    CrashServerUrl url_;
    std::string rest = url.substr(schemeEnd + 3);
    size_t slash = rest.find('/');
    url_.hostText = rest.substr(0, slash);
    url_.path = slash == std::string::npos ? "/" : rest.substr(slash);
    url_.port = "https";
    const std::string& h = url_.hostText;
    size_t portColon = std::string::npos;
    if (!h.empty() && h[0] == '[') {
        size_t close = h.find(']');
        if (close == std::string::npos) {
            printf("Invalid host in the url:%s\n", h.c_str());
            return false;
        }
        url_.host = h.substr(1, close - 1);
        if (close + 1 < h.size()) {
            // Only a port may follow the address.
            portColon = h[close + 1] == ':' ? close + 1 : h.size();
        }
    } else {
        portColon = h.find(':');
        url_.host = h.substr(0, portColon);
    }
    if (portColon != std::string::npos) {
        std::string port = portColon < h.size() ? h.substr(portColon + 1) : std::string();
        if (!all_digits(port) || port.size() > 5 || std::stoul(port) == 0 ||
            std::stoul(port) > 65535) {
            printf("Invalid port in the url:%s\n", h.c_str());
            return false;
        }
        url_.port = port;
    }
    if (url_.host.empty() || has_blank_or_control(url_.hostText) ||
        has_blank_or_control(url_.path)) {
        printf("Invalid host or path in the url\n");
        return false;
    }
    *out = url_;
    return true;
}

bool parseHttpStatusLine(const std::string& line, std::string* version, unsigned* code,
                         std::string* reason)
{
    size_t end = line.find("\r\n");
    std::string text = line.substr(0, end);
    size_t blank = text.find(' ');
    if (blank == std::string::npos || text.compare(0, 5, "HTTP/") != 0) {
        return false;
    }
    size_t codeEnd = text.find(' ', blank + 1);
    std::string digits = text.substr(blank + 1, codeEnd == std::string::npos ? std::string::npos
                                                                             : codeEnd - blank - 1);
    if (digits.size() != 3 || !all_digits(digits)) {
        return false;
    }
    *version = text.substr(0, blank);
    *code = unsigned(std::stoul(digits));
    *reason = codeEnd == std::string::npos ? std::string() : text.substr(codeEnd + 1);
    return true;
}

} // namespace CrashReport
