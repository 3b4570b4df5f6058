// The meetroom wall over the in-memory connection: pages of older messages asked for, matched
// by session and sender and delivered once; the paging rules; destruction at every stage of a
// page request; posts streamed in pieces; clearing the board. The page handler is the one that
// the control client's set-up registers.
#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/meetroom_wall.h"

#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/fakes/fake_media_services.h"

#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;

const std::string NS = "xmlns='http://orvik.net/protocol/meetroom'";
const char* const SERVER = "mgmt.example.com";
const std::string SESSION = "11111111-2222-3333-4444-555555555555";
const std::string ROOM = "aaaaaaaa-0000-0000-0000-000000000001";
const std::string FIRST = "bbbbbbbb-0000-0000-0000-000000000001";
const std::string OTHER = "bbbbbbbb-0000-0000-0000-000000000002";

ZvGuid guidOf(const std::string& text)
{
    ZvGuid guid;
    EXPECT_TRUE(zv_guid_from_string(&guid, text.c_str()));
    return guid;
}

class Recorder : public MeetroomWallEventHandler
{
public:
    void messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                         const std::string& text) override
    {
        add("msg " + text + (header->m_firstMessage ? " (first)" : ""));
    }
    void oldMessageRequestComplete() override { add("complete"); }
    void add(const std::string& e) { m_events += (m_events.empty() ? "" : "; ") + e; }
    std::string m_events;
};

// A connection that records the size of every piece of a streamed IQ.
class PieceConnection : public TestConnection
{
public:
    using TestConnection::TestConnection;
    bool sendIqData(unsigned handle, const char* data, unsigned long length) override
    {
        m_pieces.push_back(length);
        return TestConnection::sendIqData(handle, data, length);
    }
    std::vector<unsigned long> m_pieces;
};

// One message of a page: its id, text and whether it is the board's first.
struct Message
{
    std::string m_id;
    std::string m_text;
    bool m_first;
};

std::string page(const std::vector<Message>& messages, const std::string& flags = "",
                 const std::string& session = SESSION)
{
    std::string text = "<messages " + NS + " sessionId='" + session + "' " + flags + ">";
    int index = 1;
    for (const Message& m : messages)
        text += "<message from='ann@example.com' type='normal' id='" + m.m_id +
                "' timestamp='1' index='" + std::to_string(index++) + "'" +
                (m.m_first ? " firstMessage='true'" : "") + ">" + m.m_text + "</message>";
    return text + "</messages>";
}

class MeetroomWallTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = m_pieceConnection = new PieceConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->goReady();
        m_recorder.m_events.clear();
        init(false, true, true);
        m_handlers = configureControlOnClient(m_connection);
        const ZvGuid room = guidOf(ROOM);
        m_wall = createMeetroomWall(&m_recorder, &room, m_connection, SERVER, "pubsub.example.com",
                                    false, true);
        m_connection->wire(); // the disco feature announcement, if any
    }
    void TearDown() override
    {
        if (m_wall)
            m_wall->destroy();
        deleteControlHandlers(m_handlers);
        ControlFixture::TearDown();
    }
    // Asks for a page; the server acknowledges it with the session (or with an error).
    void ask(const std::string& errorCondition = "")
    {
        ASSERT_TRUE(m_wall->getMoreMessages(nullptr, 20));
        const SentIq iq = sentOne();
        EXPECT_TRUE(iq.has("<getMessages " + std::string("xmlns=\"") +
                           "http://orvik.net/protocol/meetroom\" meetroom=\"" + ROOM +
                           "\" maxMessages=\"20\"/>"))
            << iq.m_payload;
        if (errorCondition.empty())
            answer(iq, "<fetching " + NS + " sessionId='" + SESSION + "'/>");
        else
            answerError(iq, errorCondition);
    }
    // Whether the wall would ask again (the request is taken back at once by an error answer).
    bool canAskAgain()
    {
        const bool asked = m_wall->getMoreMessages(nullptr, 5);
        if (asked)
            answerError(sentOne(), "item-not-found");
        return asked;
    }

    PieceConnection* m_pieceConnection = nullptr;
    ControlHandlers* m_handlers = nullptr;
    MeetroomWallInterface* m_wall = nullptr;
    Recorder m_recorder;
};

TEST_F(MeetroomWallTest, APageIsDeliveredOnceInOrder)
{
    ask();
    const std::string thePage = page({{OTHER, "older", false}, {FIRST, "oldest", true}});
    EXPECT_EQ("result", push(SERVER, thePage));
    EXPECT_EQ("msg older; msg oldest (first); complete", m_recorder.m_events);
    // The same page again: its session is used up; consumed and answered, nobody hears of it.
    m_recorder.m_events.clear();
    EXPECT_EQ("result", push(SERVER, thePage));
    EXPECT_EQ("", m_recorder.m_events);

    // The board has nothing older than its first message: not asked.
    const ZvGuid first = guidOf(FIRST), other = guidOf(OTHER);
    EXPECT_TRUE(m_wall->isFirstMessage(&first));
    EXPECT_FALSE(m_wall->isFirstMessage(&other));
    EXPECT_FALSE(m_wall->getMoreMessages(&first, 20));
    EXPECT_TRUE(sent().empty());
    // Older than another message: asked, continuing from it.
    ASSERT_TRUE(m_wall->getMoreMessages(&other, 20));
    EXPECT_TRUE(sentOne().has("lastMessage=\"" + OTHER + "\""));
}

TEST_F(MeetroomWallTest, OnePageAtATime)
{
    ASSERT_TRUE(m_wall->getMoreMessages(nullptr, 20));
    const SentIq iq = sentOne();
    EXPECT_FALSE(m_wall->getMoreMessages(nullptr, 20)) << "asking";
    answer(iq, "<fetching " + NS + " sessionId='" + SESSION + "'/>");
    EXPECT_FALSE(m_wall->getMoreMessages(nullptr, 20)) << "waiting for the page";
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ("result", push(SERVER, page({{OTHER, "one", false}})));
    EXPECT_EQ("msg one; complete", m_recorder.m_events);
    EXPECT_TRUE(m_wall->getMoreMessages(nullptr, 20)) << "after the page";
}

// A request that fails leaves the wall asking no more; only one that could not be sent can be
// asked again. Pages from elsewhere than the server asked touch nothing.
TEST_F(MeetroomWallTest, FailuresAndForeignPages)
{
    struct Case
    {
        const char* title;
        std::function<void()> steps;
        const char* expectedEvents;
        bool canAskAgain;
    };
    const Case cases[] = {
        {"error answer", [&] { ask("item-not-found"); }, "", false},
        {"no answer",
         [&] {
             ASSERT_TRUE(m_wall->getMoreMessages(nullptr, 20));
             sent();
             timeOut();
         },
         "", false},
        {"failed page",
         [&] {
             ask();
             EXPECT_EQ("result", push(SERVER, page({}, "failure='true'")));
         },
         "", false},
        {"another server's page is refused and the real one still counts",
         [&] {
             ask();
             EXPECT_EQ("item-not-found",
                       push("mix1.example.com", page({{OTHER, "forged", false}})));
             EXPECT_EQ("", m_recorder.m_events);
             EXPECT_EQ("result", push(SERVER, page({{OTHER, "real", false}})));
         },
         "msg real; complete", true},
        {"a page of a session never asked for",
         [&] {
             EXPECT_EQ("result", push(SERVER, page({{OTHER, "stray", false}})));
         },
         "", true},
        {"send failure",
         [&] {
             m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
             EXPECT_FALSE(m_wall->getMoreMessages(nullptr, 20));
             m_connection->goReady();
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        SetUp();
        c.steps();
        EXPECT_EQ(c.expectedEvents, m_recorder.m_events);
        EXPECT_EQ(c.canAskAgain, canAskAgain());
    }
}

TEST_F(MeetroomWallTest, RequestsOfOtherKindsAreNotImplemented)
{
    EXPECT_EQ("feature-not-implemented",
              push(SERVER, "<postRequest " + NS + " meetroom='" + ROOM + "'>x</postRequest>"));
    EXPECT_EQ("feature-not-implemented", push(SERVER, "<unknown " + NS + "/>"));
    // A page in another namespace never reaches the meetroom handler.
    EXPECT_EQ("service-unavailable", push(SERVER, "<messages xmlns='urn:other'/>"));
    EXPECT_EQ("", m_recorder.m_events);
}

// Destroyed at every stage of a page request: nothing reaches the handler afterwards and the
// wall is deleted exactly once (the sanitizer sees a leak or a second deletion).
TEST_F(MeetroomWallTest, DestroyedWhileAPageIsOutstanding)
{
    struct Case
    {
        const char* title;
        std::function<void()> steps;
        const char* expectedEvents;
    };
    const std::string twoMessages = page({{OTHER, "one", false}, {FIRST, "two", false}});
    const size_t cut = twoMessages.find("<message", twoMessages.find("</message>"));
    const Case cases[] = {
        {"while asking, then acknowledged",
         [&] {
             ASSERT_TRUE(m_wall->getMoreMessages(nullptr, 20));
             const SentIq iq = sentOne();
             m_wall->destroy();
             answer(iq, "<fetching " + NS + " sessionId='" + SESSION + "'/>");
             EXPECT_EQ("result", push(SERVER, twoMessages));
         },
         ""},
        {"while asking, then refused",
         [&] {
             ASSERT_TRUE(m_wall->getMoreMessages(nullptr, 20));
             const SentIq iq = sentOne();
             m_wall->destroy();
             answerError(iq, "internal-server-error");
         },
         ""},
        {"while waiting for the page",
         [&] {
             ask();
             m_wall->destroy();
             EXPECT_EQ("result", push(SERVER, twoMessages));
         },
         ""},
        {"in the middle of the page",
         [&] {
             ask();
             m_connection->receive("<iq type='set' id='p1' from='" + std::string(SERVER) +
                                   "' to='user@example.com/desk'>" + twoMessages.substr(0, cut));
             m_wall->destroy();
             m_connection->receive(twoMessages.substr(cut) + "</iq>");
             EXPECT_EQ("result", answerOf(m_connection->wire()));
         },
         "msg one"},
        {"after a failed request",
         [&] {
             ask("item-not-found");
             m_wall->destroyWithoutUnsubscribe();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        SetUp();
        c.steps();
        m_wall = nullptr;
        EXPECT_EQ(c.expectedEvents, m_recorder.m_events);
    }
}

TEST_F(MeetroomWallTest, PostsAreStreamedInPiecesThatFitTheBuffer)
{
    struct Case
    {
        const char* title;
        std::string text;
        size_t minimumPieces; // header and footer included
    };
    std::string quotes;
    for (int i = 0; i < 3000; ++i)
        quotes += "<\"&'"[i % 4];
    std::string accents;
    for (int i = 0; i < 1500; ++i)
        accents += "\xC3\xA9"; // é: any cut in its middle would show as U+FFFD
    const Case cases[] = {
        {"short", "hello", 3},
        {"3000 characters that all need escaping", quotes, 2 + 13},
        {"two-byte characters", "x" + accents, 2 + 3},
        {"empty", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_pieceConnection->m_pieces.clear();
        ASSERT_TRUE(m_wall->sendMessage(c.text.c_str()));
        const SentIq iq = sentOne();
        EXPECT_EQ("set", iq.m_type);
        EXPECT_EQ(SERVER, iq.m_to);
        EXPECT_GE(m_pieceConnection->m_pieces.size(), c.minimumPieces);
        for (unsigned long length : m_pieceConnection->m_pieces)
            EXPECT_LE(length, 1023u);
        // The server reads the whole text back.
        struct PostReader : ZvMeetroomMessages::MeetroomMessagePostRequestReader
        {
            void postStarted(const ZvMeetroomMessages::MeetroomMessagePostRequestHeader* h) override
            {
                m_meetroom = h->m_meetroom;
            }
            void postData(const char* text, unsigned long length) override
            {
                m_text.append(text, length);
            }
            void postEnd(bool complete) override { m_complete = complete; }
            ZvGuid m_meetroom = {};
            std::string m_text;
            bool m_complete = false;
        } reader;
        const size_t start = iq.m_payload.find("<postRequest");
        const size_t end = iq.m_payload.rfind("</iq>");
        ASSERT_NE(std::string::npos, start);
        EXPECT_TRUE(zvmsgtest::parse(&reader, iq.m_payload.substr(start, end - start)));
        EXPECT_TRUE(reader.m_complete);
        EXPECT_EQ(c.text, reader.m_text);
        const ZvGuid room = guidOf(ROOM);
        EXPECT_TRUE(zv_guids_equal(&room, &reader.m_meetroom));
    }
}

TEST_F(MeetroomWallTest, ClearingTheBoard)
{
    const ZvGuid message = guidOf(OTHER);
    EXPECT_FALSE(m_wall->deleteMessage(&message));
    EXPECT_TRUE(sent().empty());
    m_wall->updateMeetroomWallServerAddress("mgmt2.example.com");
    ASSERT_TRUE(m_wall->deleteAllMessages());
    const SentIq iq = sentOne();
    EXPECT_EQ("set", iq.m_type);
    EXPECT_EQ("mgmt2.example.com", iq.m_to);
    EXPECT_TRUE(iq.has("<deleteMessageRequest xmlns=\"http://orvik.net/protocol/meetroom\" "
                       "meetroom=\"" +
                       ROOM + "\" deleteAll=\"true\"/>"))
        << iq.m_payload;
}

} // namespace
