// Shared pieces of the control client's tests over the in-memory XMPP connection: a ready
// connection for user@example.com/desk, the IQs it sent, and answers and server requests fed
// back to it.
#pragma once

#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace controltest {

using namespace xmpptest;

struct SentIq
{
    std::string m_to;
    std::string m_id;
    std::string m_type;
    std::string m_payload; // the whole stanza text
    bool has(const std::string& text) const { return m_payload.find(text) != std::string::npos; }
};

class ControlFixture : public ::testing::Test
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

    // Every IQ queued since the last call, in order.
    std::vector<SentIq> sent()
    {
        std::vector<SentIq> out;
        const std::string wire = m_connection->wire();
        size_t at = wire.find("<iq");
        while (at != std::string::npos) {
            size_t next = wire.find("<iq", at + 3);
            const std::string stanza =
                wire.substr(at, next == std::string::npos ? next : next - at);
            out.push_back({attributeOf(stanza, "to"), attributeOf(stanza, "id"),
                           attributeOf(stanza, "type"), stanza});
            at = next;
        }
        return out;
    }
    // The one IQ queued since the last call.
    SentIq sentOne()
    {
        std::vector<SentIq> all = sent();
        EXPECT_EQ(1u, all.size());
        return all.empty() ? SentIq() : all.front();
    }
    void answer(const SentIq& iq, const std::string& payload = std::string())
    {
        m_connection->receive("<iq type='result' id='" + iq.m_id + "' from='" + iq.m_to + "'>" +
                              payload + "</iq>");
    }
    void answerError(const SentIq& iq, const std::string& condition)
    {
        m_connection->receive("<iq type='error' id='" + iq.m_id + "' from='" + iq.m_to +
                              "'><error type='cancel'><" + condition +
                              " xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    }
    // Lets every request in flight time out.
    void timeOut()
    {
        m_connection->advance(Xmpp::Common::DEFAULT_IQ_TIMEOUT_MS + 1);
        m_connection->cleanupTick();
    }
    // A request of a server to the client; returns what the client answered.
    std::string serverRequest(const std::string& from, const std::string& payload,
                              const std::string& id = "srv1")
    {
        m_connection->receive("<iq type='set' id='" + id + "' from='" + from +
                              "' to='user@example.com/desk'>" + payload + "</iq>");
        return m_connection->wire();
    }

    // What the client answered a server request with: "result", the error's condition name, or
    // "" when it did not answer.
    static std::string answerOf(const std::string& wire)
    {
        if (wire.find("type=\"result\"") != std::string::npos)
            return "result";
        const size_t at = wire.find("urn:ietf:params:xml:ns:xmpp-stanzas");
        if (at == std::string::npos)
            return "";
        const size_t start = wire.rfind('<', at) + 1;
        return wire.substr(start, wire.find(' ', start) - start);
    }
    // A request of a server and the client's answer to it (answerOf).
    std::string push(const std::string& from, const std::string& payload)
    {
        return answerOf(serverRequest(from, payload));
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    TestConnection* m_connection = nullptr;
};

} // namespace controltest
