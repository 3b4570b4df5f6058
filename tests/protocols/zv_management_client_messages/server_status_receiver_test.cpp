// The server-status receiver over a real stanza core with an in-memory transport: it subscribes
// to its node, turns each server-up or server-down item (as the writers write them, and as a
// server might vary them) into exactly one callback, and leaves on deregister.
#include "protocols/zv_management_client_messages/server_status_receiver.h"

#include "protocols/zv_namespace.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ZvManagementClientMessages;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;
const char* const SERVER = "pubsub.example.com";
const char* const NODE = ZV_SERVER_NAMESPACE_BASE "/management/server_status";

class StatusRecorder : public ServerStatusReceiver
{
public:
    using ServerStatusReceiver::ServerStatusReceiver;
    void serverUp(const ServerUpMessage*) override { add("up"); }
    void serverDown(const ServerDownMessage* message) override
    {
        add("down " + std::to_string(message->m_reason));
    }
    std::string take()
    {
        std::string all = m_events;
        m_events.clear();
        return all;
    }

private:
    void add(const std::string& e) { m_events += (m_events.empty() ? "" : " ") + e; }
    std::string m_events;
};

class ServerStatusReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xmpptest::initialiseRuntime();
        m_connection = new xmpptest::TestConnection(&m_events, &m_allocator);
        m_connection->goReady();
    }
    void TearDown() override
    {
        m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
        m_connection->destroy();
    }
    // One event message from the server carrying the given items of the node.
    void deliver(const std::string& items, const char* from = SERVER)
    {
        m_connection->receive(std::string("<message from='") + from +
                              "' to='user@example.com/desk'><event "
                              "xmlns='http://jabber.org/protocol/pubsub#event'><items node='" +
                              NODE + "'>" + items + "</items></event></message>");
    }
    static std::string item(const std::string& content)
    {
        return "<item id='current'>" + content + "</item>";
    }

    xmpptest::TestAllocator m_allocator;
    xmpptest::EventRecorder m_events;
    xmpptest::TestConnection* m_connection = nullptr;
};

TEST_F(ServerStatusReceiverTest, EachItemGivesOneCallback)
{
    StatusRecorder receiver(m_connection, SERVER, NODE);
    std::string sent = m_connection->wire();
    EXPECT_NE(sent.find(std::string("<subscribe node='") + NODE), std::string::npos) << sent;

    auto written = [](SERVER_DOWN_REASON reason) {
        ServerDownMessage message{reason};
        return zvmsgtest::writeRecord(writeServerDownPubsubItem, message);
    };
    struct Case
    {
        const char* title;
        std::string items;
        const char* events;
    } cases[] = {
        {"server up as written",
         item(zvmsgtest::writeRecord(writeServerUpPubsubItem, ServerUpMessage())), "up"},
        {"upgrade as written", item(written(SERVER_DOWN_REASON_UPGRADE)), "down 1"},
        {"shutdown as written", item(written(SERVER_DOWN_REASON_SHUTDOWN)), "down 2"},
        {"unknown as written", item(written(SERVER_DOWN_REASON_UNKNOWN)), "down 0"},
        {"no reason child", item("<serverDown xmlns='" + NS + "'/>"), "down 0"},
        {"reason words are exact",
         item("<serverDown xmlns='" + NS + "'><reason type='Upgrade'/></serverDown>"), "down 0"},
        {"other reason word",
         item("<serverDown xmlns='" + NS +
              "'><reason type='maintenance'/>"
              "</serverDown>"),
         "down 0"},
        {"a later reason word wins",
         item("<serverDown xmlns='" + NS +
              "'><reason type='upgrade'/><reason type='shutdown'/>"
              "</serverDown>"),
         "down 2"},
        {"another namespace is not a status item",
         item("<serverUp xmlns='" + NS + "x'/><serverDown xmlns='urn:other'/>"), ""},
        {"several items in one message",
         item(written(SERVER_DOWN_REASON_UPGRADE)) + item("<serverUp xmlns='" + NS + "'/>"),
         "down 1 up"},
        {"each down starts with an unknown reason",
         item(written(SERVER_DOWN_REASON_SHUTDOWN)) + item("<serverDown xmlns='" + NS + "'/>"),
         "down 2 down 0"},
    };
    for (const Case& c : cases) {
        deliver(c.items);
        EXPECT_EQ(receiver.take(), c.events) << c.title;
    }

    // Items of the node from anyone but its server are not for this receiver.
    deliver(item(written(SERVER_DOWN_REASON_UPGRADE)), "evil.example.com");
    EXPECT_EQ(receiver.take(), "");

    receiver.deregister();
    EXPECT_NE(m_connection->wire().find(std::string("<unsubscribe node='") + NODE),
              std::string::npos);
    receiver.deregister(); // a second call does nothing
    deliver(item(written(SERVER_DOWN_REASON_UPGRADE)));
    EXPECT_EQ(receiver.take(), "");
}

TEST_F(ServerStatusReceiverTest, AnItemCutOffGivesNoCallback)
{
    StatusRecorder receiver(m_connection, SERVER, NODE);
    m_connection->wire();
    // The connection drops in the middle of an item; the next connection's items arrive whole.
    m_connection->receive(std::string("<message from='") + SERVER +
                          "'><event xmlns='http://jabber.org/protocol/pubsub#event'><items "
                          "node='" +
                          NODE + "'><item id='1'><serverDown xmlns='" + NS + "'>");
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(receiver.take(), "");
    m_connection->goReady();
    deliver(item("<serverUp xmlns='" + NS + "'/>"));
    EXPECT_EQ(receiver.take(), "up");
    receiver.deregister();
}

} // namespace
