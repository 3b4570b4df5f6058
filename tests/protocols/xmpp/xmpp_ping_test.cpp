// Ping: requests are answered, keepalive pings go out every 15 ticks while connected, and a
// keepalive that fails or gets no answer drops the connection.
#include "xmpp_test_harness.h"

#include <gtest/gtest.h>

namespace {

using namespace xmpptest;

class XmppPing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->goReady();
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_connection->destroy();
    }
    // Ticks until a ping leaves; returns the number of ticks and the stanza.
    std::pair<int, std::string> ticksUntilPing(int limit)
    {
        for (int tick = 1; tick <= limit; ++tick) {
            m_connection->cleanupTick();
            std::string wire = m_connection->wire();
            if (!wire.empty())
                return {tick, wire};
        }
        return {0, ""};
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    TestConnection* m_connection = nullptr;
};

TEST_F(XmppPing, PingRequestsAreAnsweredWithTheirId)
{
    struct Case
    {
        const char* request;
        const char* answer;
    } cases[] = {
        {"<iq type='get' id='p1' from='example.com' to='user@example.com/desk'>"
         "<ping xmlns='urn:xmpp:ping'/></iq>",
         "<iq to=\"example.com\" id=\"p1\" type=\"result\"/>"},
        {"<iq type='get' id='p&quot;2' from='peer@x.com/r'><ping xmlns='urn:xmpp:ping'>"
         "<extra>ignored</extra></ping></iq>",
         "<iq to=\"peer@x.com/r\" id=\"p&quot;2\" type=\"result\"/>"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(m_connection->receive(c.request));
        EXPECT_EQ(m_connection->wire(), c.answer);
    }
}

TEST_F(XmppPing, KeepalivePingsGoOutEveryFifteenTicks)
{
    EXPECT_EQ(ticksUntilPing(30).first, 0) << "off by default";
    m_connection->enableKeepalivePings(true);
    auto first = ticksUntilPing(30);
    EXPECT_EQ(first.first, 15);
    EXPECT_EQ(attributeOf(first.second, "to"), "example.com");
    EXPECT_NE(first.second.find("<ping xmlns=\"urn:xmpp:ping\"/>"), std::string::npos);
    // Answered in time: nothing happens, and the next one follows 15 ticks later whatever else
    // came in between.
    std::string id = attributeOf(first.second, "id");
    m_connection->receive("<iq type='result' id='" + id + "' from='example.com'/>");
    m_connection->receive(
        "<iq type='get' id='x' from='example.com'><ping xmlns='urn:xmpp:ping'/></iq>");
    m_connection->wire();
    EXPECT_EQ(ticksUntilPing(30).first, 15);
    EXPECT_EQ(m_connection->transport()->m_drops, 0);
    // sendKeepaliveNow restarts the count.
    for (int i = 0; i < 10; ++i)
        m_connection->cleanupTick();
    m_connection->sendKeepaliveNow();
    EXPECT_FALSE(m_connection->wire().empty());
    EXPECT_EQ(ticksUntilPing(30).first, 15);
}

TEST_F(XmppPing, FailedOrUnansweredKeepaliveDropsTheConnection)
{
    struct Case
    {
        const char* title;
        const char* answer; // "" for none
    } cases[] = {
        {"error answer",
         "<iq type='error' id='$ID' from='example.com'><error type='cancel'>"
         "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"},
        {"no answer", ""},
    };
    int drops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_connection->sendKeepaliveNow();
        std::string id = attributeOf(m_connection->wire(), "id");
        std::string answer = c.answer;
        if (!answer.empty()) {
            answer.replace(answer.find("$ID"), 3, id);
            m_connection->receive(answer);
        } else {
            m_connection->advance(15001);
            m_connection->cleanupTick();
        }
        EXPECT_EQ(m_connection->transport()->m_drops, ++drops);
    }
}

TEST_F(XmppPing, NoKeepaliveWhileNotConnected)
{
    m_connection->enableKeepalivePings(true);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(ticksUntilPing(30).first, 0);
}

} // namespace
