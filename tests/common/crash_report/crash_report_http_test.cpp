#include "common/crash_report/crash_report_http.h"

#include <gtest/gtest.h>

using CrashReport::CrashServerUrl;

TEST(CrashServerUrl, SplitsHostPortAndPath)
{
    struct Case
    {
        const char* url;
        const char* hostText;
        const char* host;
        const char* port;
        const char* path;
    };
    const Case cases[] = {
        {"https://crash.example.org/upload/v1", "crash.example.org", "crash.example.org", "https",
         "/upload/v1"},
        {"https://crash.example.org", "crash.example.org", "crash.example.org", "https", "/"},
        {"https://crash.example.org:8443/up?a=1", "crash.example.org:8443", "crash.example.org",
         "8443", "/up?a=1"},
        {"https://127.0.0.1:1/", "127.0.0.1:1", "127.0.0.1", "1", "/"},
        {"https://[::1]:65535/x", "[::1]:65535", "::1", "65535", "/x"},
        {"https://[2001:db8::1]", "[2001:db8::1]", "2001:db8::1", "https", "/"},
    };
    for (const Case& c : cases) {
        CrashServerUrl url;
        ASSERT_TRUE(CrashReport::parseCrashServerUrl(c.url, &url)) << c.url;
        EXPECT_EQ(c.hostText, url.hostText) << c.url;
        EXPECT_EQ(c.host, url.host) << c.url;
        EXPECT_EQ(c.port, url.port) << c.url;
        EXPECT_EQ(c.path, url.path) << c.url;
    }

    const char* const refused[] = {
        "crash.example.org/upload",
        "http://crash.example.org/",
        "HTTPS://crash.example.org/",
        "https:///upload",
        "https://:443/",
        "https://h:/",
        "https://h:0/",
        "https://h:65536/",
        "https://h:123456/",
        "https://h:8a/",
        "https://[::1/",
        "https://[::1]x/",
        "https://h/a b",
        "https://h/a\r\nX: y",
        "https://h\t/",
    };
    for (const char* text : refused) {
        CrashServerUrl url;
        url.host = "untouched";
        EXPECT_FALSE(CrashReport::parseCrashServerUrl(text, &url)) << text;
        EXPECT_EQ("untouched", url.host) << text;
    }
}

TEST(HttpStatusLine, ReadsVersionCodeAndReason)
{
    struct Case
    {
        const char* line;
        bool ok;
        const char* version;
        unsigned code;
        const char* reason;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", true, "HTTP/1.1", 200, "OK"},
        {"HTTP/1.0 201 Created\r\nContent-Length: 0\r\n", true, "HTTP/1.0", 201, "Created"},
        {"HTTP/1.1 500 Internal Server Error", true, "HTTP/1.1", 500, "Internal Server Error"},
        {"HTTP/1.1 404\r\n", true, "HTTP/1.1", 404, ""},
        {"HTTP/2 200 \r\n", true, "HTTP/2", 200, ""},
        {"ICY 200 OK\r\n", false, "", 0, ""},
        {"HTTP/1.1 20 OK\r\n", false, "", 0, ""},
        {"HTTP/1.1 2000 OK\r\n", false, "", 0, ""},
        {"HTTP/1.1 2x0 OK\r\n", false, "", 0, ""},
        {"HTTP/1.1\r\n", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        std::string version;
        unsigned code = 0;
        std::string reason;
        EXPECT_EQ(c.ok, CrashReport::parseHttpStatusLine(c.line, &version, &code, &reason))
            << c.line;
        EXPECT_EQ(c.version, version) << c.line;
        EXPECT_EQ(c.code, code) << c.line;
        EXPECT_EQ(c.reason, reason) << c.line;
    }
}
