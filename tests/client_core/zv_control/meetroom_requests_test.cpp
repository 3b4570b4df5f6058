// The meetroom requests over the in-memory connection: what each writes and where it goes, and
// how its answer (result, error, time-out, malformed) reaches the caller's handler exactly once.
#include "client_core/zv_control/meetroom_requests.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/zv_control/control_test_support.h"

#include <functional>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;

const char* const SERVER = "mgmt.example.com";
const std::string NS = "xmlns='http://orvik.net/protocol/meetroom'";
const std::string GUID = "0a0b0c0d-0000-0000-0000-000000000001";

// Every result handler of the five requests, as lines.
class Recorder : public CreateMeetroomResponseHandler,
                 public EditMeetroomResponseHandler,
                 public DestroyMeetroomResponseHandler,
                 public MeetroomMemberAddResponseHandler,
                 public MeetroomMemberRemoveResponseHandler
{
public:
    void success(const ZvMeetroomMessages::MeetroomCreateResponse* response) override
    {
        char text[64];
        zv_sprintf(text, sizeof(text), "created %G", &response->m_guid);
        add(text);
    }
    void success() override { add("success"); }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        add("failure " + std::to_string(condition));
    }
    void add(const std::string& line) { m_events += (m_events.empty() ? "" : "; ") + line; }
    std::string m_events;
};

class MeetroomRequests : public ControlFixture
{
protected:
    Recorder m_recorder;
};

TEST_F(MeetroomRequests, EachRequestIsAnIqSetWithItsMessageAndOneAnswer)
{
    ZvGuid room;
    ASSERT_TRUE(zv_guid_from_string(&room, GUID.c_str()));
    ZvMeetroomMessages::MeetroomCreateRequest create = ZvMeetroomMessages::MeetroomCreateRequest();
    zv_string_copy(create.m_name, sizeof(create.m_name), "Team <room>");
    create.m_uriPresent = true;
    zv_string_copy(create.m_uri, sizeof(create.m_uri), "team");
    ZvMeetroomMessages::MeetroomEditRequest edit = ZvMeetroomMessages::MeetroomEditRequest();
    edit.m_guid = room;
    edit.m_passcodePresent = true;
    struct Case
    {
        const char* title;
        std::function<bool(Recorder*)> send;
        std::string written;   // a piece of the request
        std::string answer;    // the result's payload
        const char* succeeded; // the handler's line for a result
    };
    const Case cases[] = {
        {"create", [&](Recorder* r) { return createMeetroom(&create, r, m_connection, SERVER); },
         "<meetroomCreate "
         "xmlns=\"http://orvik.net/protocol/meetroom\"><meetroom name=\"Team "
         "&lt;room&gt;\" uri=\"team\"",
         "<creating " + NS + " guid='" + GUID + "'/>",
         "created 0a0b0c0d-0000-0000-0000-000000000001"},
        {"edit", [&](Recorder* r) { return editMeetroom(&edit, r, m_connection, SERVER); },
         "<meetroom guid=\"" + GUID + "\" passcode=\"\"", "", "success"},
        {"destroy", [&](Recorder* r) { return destroyMeetroom(&room, r, m_connection, SERVER); },
         "<meetroomDestroy xmlns=\"http://orvik.net/protocol/meetroom\" guid=\"" + GUID + "\"", "",
         "success"},
        {"add member",
         [&](Recorder* r) {
             return addMeetroomMember(&room, "ann@example.com", r, m_connection, SERVER);
         },
         "<addMember xmlns=\"http://orvik.net/protocol/meetroom\" meetroomGuid=\"" + GUID +
             "\" jid=\"ann@example.com\"",
         "", "success"},
        {"remove member",
         [&](Recorder* r) {
             return removeMeetroomMember(&room, "ann@example.com", r, m_connection, SERVER);
         },
         "<removeMember xmlns=\"http://orvik.net/protocol/meetroom\" meetroomGuid=\"" + GUID +
             "\" jid=\"ann@example.com\"",
         "", "success"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A result: success once, with the answer's content.
        m_recorder.m_events.clear();
        ASSERT_TRUE(c.send(&m_recorder));
        SentIq iq = sentOne();
        EXPECT_EQ(SERVER, iq.m_to);
        EXPECT_EQ("set", iq.m_type);
        EXPECT_EQ(16u, iq.m_id.size());
        EXPECT_TRUE(iq.has(c.written)) << iq.m_payload;
        answer(iq, c.answer);
        EXPECT_EQ(c.succeeded, m_recorder.m_events);
        // An error answer, then a time-out: one failure each, with its condition.
        m_recorder.m_events.clear();
        ASSERT_TRUE(c.send(&m_recorder));
        answerError(sentOne(), "forbidden");
        ASSERT_TRUE(c.send(&m_recorder));
        sentOne();
        timeOut();
        EXPECT_EQ("failure 6; failure 1", m_recorder.m_events);
        // Without a handler the answer is only logged.
        ASSERT_TRUE(c.send(nullptr));
        answer(sentOne(), c.answer);
        ASSERT_TRUE(c.send(nullptr));
        answerError(sentOne(), "item-not-found");
        EXPECT_EQ("failure 6; failure 1", m_recorder.m_events);
    }

    // A create answered without the guid of the new meetroom fails with condition 2.
    m_recorder.m_events.clear();
    ASSERT_TRUE(createMeetroom(&create, &m_recorder, m_connection, SERVER));
    answer(sentOne(), "<creating " + NS + "/>");
    ASSERT_TRUE(createMeetroom(&create, &m_recorder, m_connection, SERVER));
    answer(sentOne());
    EXPECT_EQ("failure 2; failure 2", m_recorder.m_events);

    // A member JID is cut to 255 characters; without one nothing is sent.
    const std::string longJid = std::string(300, 'j') + "@example.com";
    ASSERT_TRUE(addMeetroomMember(&room, longJid.c_str(), nullptr, m_connection, SERVER));
    EXPECT_TRUE(sentOne().has("jid=\"" + std::string(255, 'j') + "\"/>"));
    EXPECT_FALSE(addMeetroomMember(&room, nullptr, &m_recorder, m_connection, SERVER));
    EXPECT_FALSE(removeMeetroomMember(&room, nullptr, &m_recorder, m_connection, SERVER));
    EXPECT_TRUE(sent().empty());

    // A request that cannot be sent returns false and never reaches its handler.
    m_recorder.m_events.clear();
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(createMeetroom(&create, &m_recorder, m_connection, SERVER));
    EXPECT_FALSE(editMeetroom(&edit, &m_recorder, m_connection, SERVER));
    EXPECT_FALSE(destroyMeetroom(&room, &m_recorder, m_connection, SERVER));
    EXPECT_FALSE(addMeetroomMember(&room, "a@b", &m_recorder, m_connection, SERVER));
    EXPECT_FALSE(removeMeetroomMember(&room, "a@b", &m_recorder, m_connection, SERVER));
    EXPECT_EQ("", m_recorder.m_events);
}

} // namespace
