// Drives the publish-subscribe receivers of the message sets through a real stanza core over an
// in-memory transport (tests/protocols/xmpp/xmpp_test_harness.h): the account is
// user@example.com; receive() hands the connection what a server would send.
#pragma once

#include "protocols/zv_namespace.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace zvmsgtest {

inline const std::string EVENT_NS = "http://jabber.org/protocol/pubsub#event";
inline const std::string ITEM_GUID = "0123abcd-4567-89ab-cdef-0123456789ab";

inline std::string guidText(const ZvGuid& guid)
{
    char text[40];
    zv_guid_to_string(text, &guid);
    return text;
}

inline std::string itemsMessage(const std::string& from, const std::string& node,
                                const std::string& items)
{
    return "<message" + (from.empty() ? std::string() : " from='" + from + "'") +
           "><event xmlns='" + EVENT_NS + "'><items node='" + node + "'>" + items +
           "</items></event></message>";
}

class ReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xmpptest::initialiseRuntime();
        m_connection = new xmpptest::TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->goReady();
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_connection->destroy();
    }
    void receive(const std::string& text) { ASSERT_TRUE(m_connection->receive(text)) << text; }

    xmpptest::TestAllocator m_allocator;
    xmpptest::EventRecorder m_events;
    xmpptest::TestConnection* m_connection = nullptr;
};

} // namespace zvmsgtest
