// The participant list and message board receivers on the XMPP stanza core, over an in-memory
// transport: the node and past items they ask for, items and retractions as the service sends
// them, and suspending and resuming.
#include "protocols/zv_management_client_messages/conference_item_receivers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/protocols/zv_management_client_messages/conference_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using conftest::guidOf;
using conftest::guidText;
using xmpptest::attributeOf;

const ZvGuid CONFERENCE = conftest::guidOf(9);
const std::string SERVICE = "pubsub.example.com";
const std::string NODE_BASE =
    std::string(ZV_SERVER_NAMESPACE_BASE) + "/management/conferences/" + guidText(9) + "/";

class Participants : public ConferenceParticipantListReceiver
{
public:
    Participants(Xmpp::CommonInterface* client, bool suspended)
        : ConferenceParticipantListReceiver(&CONFERENCE, client, SERVICE.c_str(), suspended)
    {
    }
    void participantAdded(const ConferenceParticipantListEntry* entry) override
    {
        m_events.push_back(std::string("added ") + entry->m_name);
    }
    void participantRemoved(const ZvGuid* activeGuid) override
    {
        char text[40];
        zv_sprintf(text, sizeof(text), "%G", activeGuid);
        m_events.push_back(std::string("removed ") + text);
    }
    void allParticipantsReceived() override { m_events.push_back("all"); }
    std::string take()
    {
        std::string all;
        for (const std::string& e : m_events) {
            all += (all.empty() ? "" : " | ") + e;
        }
        m_events.clear();
        return all;
    }
    std::vector<std::string> m_events;
};

class Wall : public ConferenceWallReceiver
{
public:
    explicit Wall(Xmpp::CommonInterface* client)
        : ConferenceWallReceiver(&CONFERENCE, client, SERVICE.c_str(), false)
    {
    }
    void messageStarted(const ZvGuid* from, const char* itemId, long timestamp) override
    {
        m_text += std::string("[") + itemId + " " + std::to_string(timestamp) + "]";
    }
    void messageData(const char* text, unsigned long length) override
    {
        m_text.append(text, length);
    }
    void messageEnd() override { m_text += "[end]"; }
    std::string m_text;
};

class ConferenceItemReceivers : public ::testing::Test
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
        if (m_connection->networkConnected()) {
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        }
        m_connection->destroy();
    }
    static bool has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
    // Answers the items request in sent with the given items.
    void answerItems(const std::string& sent, const std::string& node, const std::string& items)
    {
        size_t at = sent.find("<items node='" + node + "'");
        ASSERT_NE(std::string::npos, at) << sent;
        std::string id = attributeOf(sent.substr(sent.rfind("<iq", at)), "id");
        m_connection->receive("<iq type='result' from='" + SERVICE + "' id='" + id +
                              "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='" +
                              node + "'>" + items + "</items></pubsub></iq>");
    }
    void event(const std::string& node, const std::string& body)
    {
        m_connection->receive("<message from='" + SERVICE +
                              "'><event xmlns='http://jabber.org/protocol/pubsub#event'><items "
                              "node='" +
                              node + "'>" + body + "</items></event></message>");
    }

    xmpptest::TestAllocator m_allocator;
    xmpptest::EventRecorder m_events;
    xmpptest::TestConnection* m_connection = nullptr;
};

std::string entryItem(const std::string& name, unsigned char seed)
{
    ConferenceParticipantListEntry entry;
    zvmsgtest::set(entry.m_name, name.c_str());
    entry.m_activeGuid = guidOf(seed);
    entry.m_state = PARTICIPANT_STATE_CONNECTED;
    return "<item id='" + guidText(seed) + "'>" + zvmsgtest::writeWith([&](TextBuffer<char>* out) {
               writeConferenceParticipantListEntry(out, &entry, true);
           }) +
           "</item>";
}

TEST_F(ConferenceItemReceivers, ParticipantListSubscribesReadsAndResumes)
{
    const std::string node = NODE_BASE + "participantList";
    Participants list(m_connection, false);
    std::string sent = m_connection->wire();
    EXPECT_TRUE(has(sent, SERVICE)) << sent;
    EXPECT_TRUE(has(sent, "<subscribe node='" + node + "'")) << sent;
    EXPECT_TRUE(has(sent, "<items node='" + node + "'/>")) << "all past items: " << sent;

    answerItems(sent, node, entryItem("Ann", 1) + entryItem("Bob", 2));
    EXPECT_EQ(list.take(), "added Ann | added Bob | all");

    event(node, entryItem("Cy", 3));
    event(node, "<retract id='" + guidText(1) + "'/><retract id='nobody'/>");
    EXPECT_EQ(list.take(), "added Cy | removed " + guidText(1));

    list.suspend(true);
    EXPECT_TRUE(has(m_connection->wire(), "<unsubscribe node='" + node + "'"));
    list.suspend(true);
    EXPECT_EQ(m_connection->wire(), "") << "suspending twice does nothing";
    event(node, entryItem("Dee", 4));
    EXPECT_EQ(list.take(), "") << "nothing arrives while suspended";

    list.suspend(false);
    sent = m_connection->wire();
    EXPECT_TRUE(has(sent, "<subscribe node='" + node + "'")) << sent;
    answerItems(sent, node, entryItem("Ann", 1));
    EXPECT_EQ(list.take(), "added Ann | all");
    list.suspend(true);
}

TEST_F(ConferenceItemReceivers, ConstructedSuspendedRegistersOnlyWhenResumed)
{
    Participants list(m_connection, true);
    EXPECT_EQ(m_connection->wire(), "");
    list.suspend(false);
    EXPECT_TRUE(has(m_connection->wire(), "participantList"));
    list.suspend(true);
}

TEST_F(ConferenceItemReceivers, WallReadsTheLastTwentyMessages)
{
    const std::string node = NODE_BASE + "messageBoard";
    Wall wall(m_connection);
    std::string sent = m_connection->wire();
    EXPECT_TRUE(has(sent, "<items node='" + node + "' max_items='20'/>")) << sent;
    answerItems(sent, node,
                "<item id='a1'><message xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "' from='" +
                    guidText(1) + "' timestamp='1700000000'>Hi &amp; all</message></item>");
    event(node, "<item id='a2'><message>Again</message></item>");
    EXPECT_EQ(wall.m_text, "[a1 1700000000]Hi & all[end][a2 0]Again[end]");
    wall.suspend(true);
    EXPECT_TRUE(has(m_connection->wire(), "<unsubscribe node='" + node + "'"));
}

} // namespace
