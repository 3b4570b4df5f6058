// MeetroomWallReceiver through a real stanza core: registration on the meetroom's message-board
// node, board items, suspension, items cut off.
#include "protocols/zv_meetroom_messages/meetroom_wall_receiver.h"
#include "tests/protocols/zv_messages_common/receiver_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zvmsgtest;

class Board : public ZvMeetroomMessages::MeetroomWallReceiver
{
public:
    using MeetroomWallReceiver::MeetroomWallReceiver;
    void messageStarted(const ZvMeetroomMessages::MeetroomMessageHeader* header) override
    {
        m_headers.push_back(*header);
        m_texts.emplace_back();
        m_events += "S";
    }
    void messageData(const char* text, unsigned long length) override
    {
        m_texts.back().append(text, length);
    }
    void messageEnd() override { m_events += "E"; }
    std::vector<ZvMeetroomMessages::MeetroomMessageHeader> m_headers;
    std::vector<std::string> m_texts;
    std::string m_events;
};

ZvMeetroomMessages::MeetroomPubsubMessageHeader boardHeader()
{
    ZvMeetroomMessages::MeetroomPubsubMessageHeader h{};
    h.m_type = ZvMeetroomMessages::MEETROOM_MESSAGE_TYPE_EDITED;
    set(h.m_from, "ann@example.com");
    set(h.m_displayName, "Ann & co");
    h.m_timestamp = 1700000000123;
    h.m_index = 42;
    h.m_senderType = ZvMeetroomMessages::MEETROOM_MESSAGE_SENDER_TYPE_PARTICIPANT;
    h.m_firstMessage = true;
    return h;
}

TEST_F(ReceiverTest, MessageBoardItems)
{
    ZvGuid meetroom = guidOf(5);
    const std::string node =
        std::string(ZV_NAMESPACE_MEETROOM) + "/" + guidText(meetroom) + "/messageBoard";
    Board board(&meetroom, m_connection, "pubsub.example.com", false);
    m_connection->wire();
    board.suspend(false);
    std::string wire = m_connection->wire();
    EXPECT_NE(wire.find(node), std::string::npos) << wire;
    EXPECT_NE(wire.find("max_items='20'"), std::string::npos) << wire;

    ZvMeetroomMessages::MeetroomPubsubMessageHeader header = boardHeader();
    std::string message = writeWith([&](TextBuffer<char>* out) {
        ZvMeetroomMessages::writeMeetroomPubsubMessageHeader(out, &header);
        ZvMeetroomMessages::writeMeetroomMessageText(out, "hello <all>");
        ZvMeetroomMessages::writeMeetroomPubsubMessageFooter(out);
    });
    receive(itemsMessage("pubsub.example.com", node,
                         "<item id='" + ITEM_GUID + "'>" + message + "</item><item id='" +
                             guidText(guidOf(6)) + "'/>"));
    EXPECT_EQ(board.m_events, "SE") << "an item without a message ends nothing";
    ASSERT_EQ(board.m_headers.size(), 1u);
    EXPECT_EQ(guidText(board.m_headers[0].m_id), ITEM_GUID);
    EXPECT_EQ(board.m_headers[0].m_index, 42u);
    EXPECT_EQ(board.m_headers[0].m_timestamp, 1700000000123);
    EXPECT_STREQ(board.m_headers[0].m_displayName, "Ann & co");
    EXPECT_TRUE(board.m_headers[0].m_firstMessage);
    EXPECT_EQ(board.m_texts[0], "hello <all>");

    board.suspend(true);
    wire = m_connection->wire();
    EXPECT_NE(wire.find("unsubscribe"), std::string::npos) << wire;
    receive(itemsMessage("pubsub.example.com", node,
                         "<item id='" + ITEM_GUID + "'>" + message + "</item>"));
    EXPECT_EQ(board.m_events, "SE") << "nothing while suspended";
}

TEST_F(ReceiverTest, MessageBoardWithoutHistoryAndCutItems)
{
    ZvGuid meetroom = guidOf(7);
    Board board(&meetroom, m_connection, "pubsub.example.com", true);
    m_connection->wire();
    board.suspend(false);
    std::string wire = m_connection->wire();
    EXPECT_EQ(wire.find("max_items"), std::string::npos) << wire;

    // Straight to the parser-client operations, as the stack calls them.
    board.itemReceived(nullptr, "", 0, ITEM_GUID.data(), ITEM_GUID.size());
    board.elementStart(nullptr, 0, "message", 7, nullptr, 0);
    board.bodyData("cut", 3);
    std::string printed = captureOutput([&] { board.payloadComplete(); });
    EXPECT_EQ(printed, "Message board item ended inside its message: discarded\n");
    EXPECT_EQ(board.m_events, "S");
    board.itemReceived(nullptr, "", 0, ITEM_GUID.data(), ITEM_GUID.size());
    board.elementStart(nullptr, 0, "message", 7, nullptr, 0);
    board.payloadAborted();
    EXPECT_EQ(board.m_events, "SS");
    board.destroyWithoutUnsubscribe();
    EXPECT_EQ(m_connection->wire().find("unsubscribe"), std::string::npos);
}

} // namespace
