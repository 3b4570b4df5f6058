// The two pieces of HTTP the crash upload reads: the crash server's URL, which the server
// hands us, and the status line of the crash server's answer.
#pragma once

#include <string>

namespace CrashReport {

struct CrashServerUrl
{
    std::string hostText; // as written, port included: the Host header (RFC 7230 section 5.4)
    std::string host;     // the name or address alone: resolution, SNI, certificate check
    std::string port;     // "https" unless the URL names a port
    std::string path;     // "/" when the URL has none
};

// "https://" host [":" port] ["/" path], the scheme in lower case; an IPv6 address stands in
// brackets (RFC 3986 section 3.2.2). Prints why and returns false for anything else, including
// blanks and control characters, which would end up inside the request's header.
bool parseCrashServerUrl(const std::string& url, CrashServerUrl* out);

// "HTTP/x.y" code [reason] (RFC 7230 section 3.1.2), with or without the closing CR LF; the
// reason may be empty. False when the line does not start that way.
bool parseHttpStatusLine(const std::string& line, std::string* version, unsigned* code,
                         std::string* reason);

} // namespace CrashReport
