// The crash-server answer: its handler and the callbacks of the requester.
// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_crash_server_messages/crash_server_find_response_handler.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvCrashServerMessages;
using zvmsgtest::answer;
using zvmsgtest::captureOutput;
using zvmsgtest::writeRecord;

const std::string NS = ZV_NAMESPACE_CRASH_REPORT;

TEST(CrashServerFindResponseHandler, UrlRoundTripsWithHostileStrings)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        CrashServerFindResponse response{s.written}, read;
        std::string xml = writeRecord(writeCrashServerFindResponse, response);
        EXPECT_EQ(answer<CrashServerFindResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
        EXPECT_EQ(read.m_url, s.readBack) << s.title;
    }
    std::string longUrl(5000, 'u');
    CrashServerFindResponse response{longUrl}, read;
    answer<CrashServerFindResponseHandler>(writeRecord(writeCrashServerFindResponse, response),
                                           &read);
    EXPECT_EQ(read.m_url, longUrl) << "the URL has no length limit";
}

TEST(CrashServerFindResponseHandler, UnexpectedElementFailsTheExchange)
{
    const std::string cases[] = {
        "<crashServerFindResponse xmlns='" + NS +
            "'><url>u</url><extra/></crashServerFindResponse>",
        "<crashServerFindResponse xmlns='" + NS + "'><url>u<b/></url></crashServerFindResponse>",
        "<other xmlns='" + NS + "'/>",
    };
    for (const std::string& xml : cases) {
        CrashServerFindResponse read;
        std::string printed = captureOutput([&] {
            EXPECT_EQ(answer<CrashServerFindResponseHandler>(xml, &read),
                      Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED)
                << xml;
        });
        EXPECT_EQ(printed, "Unknown tag in crash report find response\n");
    }
}

class Callback : public CrashServerFindResponseCallback
{
public:
    void crashServerFound(std::string url) override { m_events.push_back("found " + url); }
    void crashServerNotFound() override { m_events.push_back("not found"); }
    std::vector<std::string> m_events;
};

TEST(CrashServerFindRequestSender, CallbackHearsTheOutcomeOnce)
{
    Callback callback;
    CrashServerFindRequestSender found(nullptr, &callback);
    found.resultReceived(nullptr);
    zvmsgtest::parse(&found, "<crashServerFindResponse xmlns='" + NS +
                                 "'><url>https://crash.example/up</url>"
                                 "</crashServerFindResponse>");
    CrashServerFindRequestSender timedOut(nullptr, &callback);
    timedOut.noResponse(nullptr);
    CrashServerFindRequestSender silent(nullptr, nullptr);
    silent.noResponse(nullptr);
    EXPECT_EQ(callback.m_events,
              (std::vector<std::string>{"found https://crash.example/up", "not found"}));
}

} // namespace

#endif
