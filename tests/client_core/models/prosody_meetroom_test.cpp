// Meetrooms, their boards and whiteboards against prosody and the test conferencing server,
// signed in as user@localhost: a meetroom created with invitations waiting for its GUID, put on
// the meetroom list as the hub puts it (under the events mutex), its member list, edits,
// member removal and deletion seen by the server; the meetroom wall (posting, live messages,
// paging back, clearing) and the conference wall of a call; the read state published on the
// user's personal node and echoed to a second resource; the hub's URI queries; whiteboards
// created on the server.
// The test thread plays the UI thread; IQ time-outs are short.
// test-labels: threads network
#include "client_core/models/call.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/meetroom_list.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/message_board.h"
#include "client_core/models/whiteboard.h"
#include "client_core/zv_control/meetroom_list.h"
#include "client_core/zv_control/meetroom_wall.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/quiet_client_state.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/client_core/models/support/signed_in_models.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/client_core/zv_control/xmpp_event_lines.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/test_conferencing_server.h"
#include "tools/test_server/wall_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace ClientCore::Models;
using namespace ZvTestServer;
using modeltest::HubLock;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
const unsigned IQ_TIMEOUT_MS = 1500;
const unsigned WAIT_MS = 15000;

std::string guidText(const ZvGuid& guid)
{
    char text[64];
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

using XmppEvents = controltest::XmppEventLines;

// The shared client state of a second resource of the user: what it hears of board reading.
class ReadStateEcho : public modeltest::QuietClientState
{
public:
    void meetroomMessageBoardRead(const ZvGuid* guid, long timestamp) override
    {
        m_lines.add("meetroom " + guidText(*guid) + " " + std::to_string(timestamp));
    }
    controltest::EventLines m_lines;
};

class UriAnswer : public ZvMeetroomMessages::UriQueryResponseHandler
{
public:
    void gotResponse() override
    {
        ZvMeetroomMessages::UriQueryResponse response = ZvMeetroomMessages::UriQueryResponse();
        const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
        if (condition != ::Xmpp::ERROR_CONDITION_NONE || response.m_count != 1) {
            m_lines.add("failure " + std::to_string(condition));
            return;
        }
        m_lines.add(
            std::string(ZvMeetroomMessages::uriStatusToString(response.m_slots[0].m_status)) + " " +
            response.m_slots[0].m_snippet);
    }
    controltest::EventLines m_lines;
};

ServerBehaviour management(ConferenceService* service, ContactMeetroomStore* store,
                           WallScript* wall)
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, PUBSUB);
    service->install(b);
    store->install(&b);
    wall->install(b);
    return b;
}

class ProsodyMeetrooms : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        ClientCore::ZvControl::meetroomWallInit();
        s_service = new ConferenceService();
        s_wall = new WallScript();
        s_server = new TestConferencingServer();
        s_store = new ContactMeetroomStore(s_server);
        s_server->addServer(MANAGEMENT, management(s_service, s_store, s_wall));
        if (!s_server->start({"user", "other"})) {
            s_error = s_server->error();
            return;
        }
        s_publisher = new ConferencePublisher(*s_server, MANAGEMENT);
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_publisher;
        delete s_store;
        delete s_server;
        delete s_wall;
        delete s_service;
        s_publisher = nullptr;
        s_store = nullptr;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_wall->change([](WallBehaviour& b) { b = WallBehaviour(); });
        m_client = controltest::signInTestUser(&m_xmpp, &m_xmpp.m_lines, &m_allocator,
                                               s_server->port(), IQ_TIMEOUT_MS, &m_signInError);
        ASSERT_NE(nullptr, m_client) << m_signInError;
        ModelCreateParameters parameters = modeltest::hubParameters(&m_owner, m_client);
        ASSERT_TRUE(modeltest::bringUpModels(
            &parameters, MANAGEMENT, WAIT_MS, [this] { playUi(); }, &m_user));
    }
    void TearDown() override
    {
        if (m_user) {
            for (MeetRoom* room : m_listed) {
                {
                    HubLock lock(m_user);
                    m_user->getMeetRoomList()->removeMeetRoom(room);
                }
                playUi();
            }
            playUi();
            m_rooms.clear();
            m_boards.clear();
            m_whiteboards.clear();
            for (Model* model : m_held) {
                playUi();
                HubLock lock(m_user);
                model->signalRelease(this, __FILE__, __LINE__);
            }
            m_held.clear();
            for (Model* model : m_kept) {
                playUi();
                modeltest::desktopRelease(model);
            }
            m_kept.clear();
            playUi();
            // Signing out ends the server's lists: the meetrooms they made go with them.
            m_client->disconnect();
            m_xmpp.m_lines.waitFor("disconnected", 5000);
            m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
            // Late arrivals (the server's echo of a read state) still reach the models' queues;
            // the UI goes on taking them off, as the desktop does.
            EXPECT_TRUE(waitUntil(
                [&] {
                    modeltest::discardAllModelEvents(m_user);
                    return m_user->allModelsDestroyed();
                },
                WAIT_MS))
                << modeltest::describeLiveModels();
            modeltest::discardAllModelEvents(m_user);
            m_user->destroy();
            EXPECT_TRUE(modeltest::drainUntilHubGone(&m_user));
        }
        EXPECT_EQ(0, modeltest::liveModels());
        controltest::signOutTestUser(m_client, &m_xmpp.m_lines);
    }

    // The UI thread's work for the hub, the meetroom list and the models the test follows.
    void playUi()
    {
        modeltest::drainHubEvents(&m_user);
        while (MeetRoomListEvent* event = m_user->getMeetRoomList()->processEvent()) {
            HubLock lock(m_user);
            delete event;
        }
        for (MeetRoom* room : m_rooms) {
            while (MeetRoomEvent* event = room->processEvent()) {
                m_roomEvents[room].push_back(event->getType());
                HubLock lock(m_user);
                delete event;
            }
            struct Drain : MeetRoomParticipantsEnumerator
            {
                void participant(MeetRoomParticipant* p) override { members.push_back(p); }
                std::vector<MeetRoomParticipant*> members;
            } drain;
            room->enumerateParticipants(&drain);
            for (MeetRoomParticipant* member : drain.members)
                while (MeetRoomParticipantEvent* event = member->processEvent()) {
                    HubLock lock(m_user);
                    delete event;
                }
        }
        for (MessageBoard* board : m_boards)
            while (MessageBoardEvent* event = board->processEvent()) {
                m_boardEvents[board].push_back(event->getType());
                HubLock lock(m_user);
                delete event;
            }
        for (Whiteboard* whiteboard : m_whiteboards)
            while (WhiteboardEvent* event = whiteboard->processEvent()) {
                m_whiteboardEvents.push_back(event->getType());
                HubLock lock(m_user);
                delete event;
            }
        modeltest::deletePendingModels(m_user);
    }
    bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        return modeltest::pumpUntil([this] { playUi(); }, condition, timeoutMs);
    }
    const StoredMeetroom* stored(const ZvGuid& guid)
    {
        m_stored = s_store->meetrooms();
        for (const StoredMeetroom& room : m_stored)
            if (zv_guids_equal(&room.m_guid, &guid))
                return &room;
        return nullptr;
    }
    bool storedMember(const ZvGuid& guid, const std::string& jid)
    {
        const StoredMeetroom* room = stored(guid);
        if (!room)
            return false;
        for (const StoredMember& member : room->m_members)
            if (member.m_jid == jid)
                return true;
        return false;
    }
    // The contact the UI finds or makes for an invitation; the UI holds it until the end.
    Contact* contactFor(const char* jid)
    {
        Contact* contact = m_user->findOrCreateContact({this, __FILE__, __LINE__}, jid, nullptr,
                                                       CONTACT_METHOD_TYPE_XMPP);
        m_kept.push_back(contact);
        return contact;
    }
    // A meetroom created by the user with three invitations waiting for its GUID.
    MeetRoom* createRoom(const char* name, std::vector<Contact*>* invited)
    {
        MeetRoom* room = m_user->createMeetRoom({this, __FILE__, __LINE__});
        m_kept.push_back(room);
        m_rooms.push_back(room);
        m_boards.push_back(room->getMessageBoard());
        std::vector<MeetRoomParticipantInvitation> invitations;
        for (const char* jid : {"ann@localhost", "bob@localhost", "other@localhost"}) {
            invited->push_back(contactFor(jid));
            invitations.push_back({invited->back(), false});
        }
        EXPECT_EQ(3u, room->invite(invitations.data(), nullptr, 3));
        MeetRoomCreateParameters parameters = {};
        zv_string_copy(parameters.name, sizeof(parameters.name), name);
        room->performCreate(&parameters);
        return room;
    }
    // Puts the meetroom on the meetroom list as the hub does for a list entry.
    void list(MeetRoom* room, bool boardEnabled = true)
    {
        ZvMeetroomMessages::MeetroomListEntry record = ZvMeetroomMessages::MeetroomListEntry();
        room->getDisplayName(record.m_name, sizeof(record.m_name));
        record.m_guid = *room->getGuid();
        zv_string_copy(record.m_pubsub, sizeof(record.m_pubsub), PUBSUB);
        record.m_administrator = true;
        record.m_messageBoardEnabled = boardEnabled;
        m_entries.emplace_back(new ClientCore::ZvControl::MeetroomListEntry(&record.m_guid));
        m_entries.back()->update(record);
        HubLock lock(m_user);
        m_user->getMeetRoomList()->addMeetRoom(room);
        room->update(m_entries.back().get());
        m_listed.push_back(room);
    }

    static ConferenceService* s_service;
    static ContactMeetroomStore* s_store;
    static WallScript* s_wall;
    static TestConferencingServer* s_server;
    static ConferencePublisher* s_publisher;
    static bool s_ready;
    static std::string s_error;

    XmppEvents m_xmpp;
    xmpptest::TestAllocator m_allocator;
    std::string m_signInError;
    modeltest::TestOwner m_owner;
    ::Xmpp::ClientInterface* m_client = nullptr;
    UserModels* m_user = nullptr;
    std::vector<Model*> m_kept; // made for the UI: held through the desktop count only
    std::vector<Model*> m_held; // made by the factories: the test's core reference
    std::vector<MeetRoom*> m_rooms;
    std::vector<MeetRoom*> m_listed;
    std::vector<MessageBoard*> m_boards;
    std::vector<Whiteboard*> m_whiteboards;
    std::map<MeetRoom*, std::vector<int>> m_roomEvents;
    std::map<MessageBoard*, std::vector<int>> m_boardEvents;
    std::vector<int> m_whiteboardEvents;
    std::vector<std::unique_ptr<ClientCore::ZvControl::MeetroomListEntry>> m_entries;
    std::vector<StoredMeetroom> m_stored;
};

ConferenceService* ProsodyMeetrooms::s_service = nullptr;
ContactMeetroomStore* ProsodyMeetrooms::s_store = nullptr;
WallScript* ProsodyMeetrooms::s_wall = nullptr;
TestConferencingServer* ProsodyMeetrooms::s_server = nullptr;
ConferencePublisher* ProsodyMeetrooms::s_publisher = nullptr;
bool ProsodyMeetrooms::s_ready = false;
std::string ProsodyMeetrooms::s_error;

TEST_F(ProsodyMeetrooms, CreatedMeetroomInvitesEditsAndLosesMembersOnTheServer)
{
    std::vector<Contact*> invited;
    MeetRoom* room = createRoom("Project Room", &invited);
    ASSERT_TRUE(waitUntil(
        [&] { return room->getMeetRoomState() >= MeetRoom::MEETROOM_STATE_EXISTS; }, WAIT_MS));
    const ZvGuid guid = *room->getGuid();
    // The three waiting invitations reach the server once the GUID is known.
    ASSERT_TRUE(waitUntil(
        [&] {
            return storedMember(guid, "ann@localhost") && storedMember(guid, "bob@localhost") &&
                   storedMember(guid, "other@localhost");
        },
        WAIT_MS));

    // On the list: the member list follows; the user's own entry makes the user a member.
    list(room);
    ASSERT_TRUE(waitUntil(
        [&] {
            return room->getMeetRoomState() == MeetRoom::MEETROOM_STATE_MEMBER &&
                   room->enumerateParticipants(nullptr) == 4;
        },
        WAIT_MS))
        << room->enumerateParticipants(nullptr);
    EXPECT_TRUE(room->isMember(invited[1]));
    EXPECT_STREQ("P", room->getPictureParameters()->initials);

    MeetRoom::EditParameters edit = {};
    zv_string_copy(edit.name, sizeof(edit.name), "Renamed Room");
    room->edit(&edit);
    EXPECT_TRUE(
        waitUntil([&] { return stored(guid) && stored(guid)->m_name == "Renamed Room"; }, WAIT_MS));

    MeetRoomParticipant* bob = nullptr;
    struct Find : MeetRoomParticipantsEnumerator
    {
        void participant(MeetRoomParticipant* p) override
        {
            if (p->getContact() == contact)
                found = p;
        }
        Contact* contact = nullptr;
        MeetRoomParticipant* found = nullptr;
    } find;
    find.contact = invited[1];
    room->enumerateParticipants(&find);
    bob = find.found;
    ASSERT_NE(nullptr, bob);
    bob->removeFromMeetRoom();
    EXPECT_TRUE(waitUntil(
        [&] { return !storedMember(guid, "bob@localhost") && !room->isMember(invited[1]); },
        WAIT_MS));

    // Leaving the list detaches the board and removes every member.
    {
        HubLock lock(m_user);
        m_user->getMeetRoomList()->removeMeetRoom(room);
    }
    m_listed.clear();
    EXPECT_TRUE(waitUntil([&] { return room->enumerateParticipants(nullptr) == 0; }, WAIT_MS));
    EXPECT_FALSE(room->isOnList());
    EXPECT_FALSE(room->getMessageBoard()->isActive());

    EXPECT_TRUE(room->deleteMeetroom());
    EXPECT_TRUE(waitUntil([&] { return stored(guid) == nullptr; }, WAIT_MS));
}

TEST_F(ProsodyMeetrooms, FailedCreateSendsNoInvitationAndReturnsTheirReferences)
{
    s_store->setReply("meetroomCreate", Reply::error(::Xmpp::ERROR_CONDITION_CONFLICT));
    std::vector<Contact*> invited;
    std::vector<int> before;
    for (const char* jid : {"ann@localhost", "bob@localhost", "other@localhost"})
        before.push_back(contactFor(jid)->getCoreReferenceCount());
    const size_t roomsBefore = s_store->meetrooms().size();
    MeetRoom* room = createRoom("Doomed Room", &invited);
    EXPECT_TRUE(waitUntil(
        [&] { return room->getMeetRoomState() == MeetRoom::MEETROOM_STATE_CREATE_FAILED; },
        WAIT_MS));
    s_store->setReply("meetroomCreate", Reply::answer());
    EXPECT_EQ(roomsBefore, s_store->meetrooms().size());
    for (size_t i = 0; i < invited.size(); ++i)
        EXPECT_EQ(before[i], invited[i]->getCoreReferenceCount()) << i;
}

TEST_F(ProsodyMeetrooms, MeetroomWallPostsPagesAndClears)
{
    std::vector<Contact*> invited;
    MeetRoom* room = createRoom("Wall Room", &invited);
    ASSERT_TRUE(waitUntil(
        [&] { return room->getMeetRoomState() >= MeetRoom::MEETROOM_STATE_EXISTS; }, WAIT_MS));
    // The server makes the board's node with the meetroom; its wall opens once the meetroom is
    // on the list (the server's list may put it there before the test does).
    const std::string node = WallScript::boardNode(guidText(*room->getGuid()));
    ZvGuid seedId;
    zv_guid_generate(&seedId);
    const BoardMessage seed = {guidText(seedId), "first"};
    ASSERT_TRUE(s_server->publish(MANAGEMENT, node, seed.m_id, WallScript::boardItem(seed, false)));
    list(room);
    MessageBoard* board = room->getMessageBoard();
    ASSERT_TRUE(waitUntil([&] { return board->isActive(); }, WAIT_MS));
    ASSERT_TRUE(waitUntil(
        [&] { return room->getMeetRoomState() == MeetRoom::MEETROOM_STATE_MEMBER; }, WAIT_MS));
    EXPECT_TRUE(board->canSend());

    EXPECT_TRUE(board->sendMessage("hello board"));
    EXPECT_TRUE(waitUntil(
        [&] {
            std::vector<std::string> posts = s_wall->posts();
            return std::find(posts.begin(), posts.end(), "hello board") != posts.end();
        },
        WAIT_MS));

    // The first message arrives (with the history or live), and the post comes back on the
    // board's node as the service sends it to every member: the poster sees it as their own.
    struct Texts : MessageBoardEnumerator
    {
        void message(const MessageBoardMessage* m) override
        {
            texts.push_back(m->getText());
            mine.push_back(m->getFrom() && m->getFrom()->isLocal());
        }
        std::vector<std::string> texts;
        std::vector<bool> mine;
    };
    const auto shown = [&] {
        Texts texts;
        HubLock lock(m_user);
        board->enumerateMessagesNewestToOldest(&texts);
        return texts;
    };
    EXPECT_TRUE(waitUntil([&] { return shown().texts.size() == 2; }, WAIT_MS))
        << shown().texts.size();
    EXPECT_EQ((std::vector<std::string>{"hello board", "first"}), shown().texts);
    EXPECT_EQ((std::vector<bool>{true, false}), shown().mine);
    // A live message delivered twice is shown once.
    ZvGuid id;
    zv_guid_generate(&id);
    const BoardMessage live = {guidText(id), "live one"};
    ASSERT_TRUE(s_server->publish(MANAGEMENT, node, live.m_id, WallScript::boardItem(live, false)));
    ASSERT_TRUE(s_server->publish(MANAGEMENT, node, live.m_id, WallScript::boardItem(live, false)));
    // A later message comes after the second copy: once it is shown, the copy was seen.
    zv_guid_generate(&id);
    const BoardMessage later = {guidText(id), "later one"};
    ASSERT_TRUE(
        s_server->publish(MANAGEMENT, node, later.m_id, WallScript::boardItem(later, false)));
    EXPECT_TRUE(waitUntil([&] { return shown().texts.size() >= 4; }, WAIT_MS))
        << shown().texts.size();
    playUi();
    const std::vector<std::string> texts = shown().texts;
    EXPECT_EQ(4u, texts.size());
    EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "live one"));

    // Paging back: one request at a time; the completion comes last.
    std::vector<BoardMessage> older;
    for (int i = 0; i < 5; ++i) {
        ZvGuid g;
        zv_guid_generate(&g);
        older.push_back({guidText(g), "old " + std::to_string(i)});
    }
    s_wall->setBoard(older);
    s_wall->change([](WallBehaviour& b) { b.m_holdPage = true; });
    m_boardEvents[board].clear();
    EXPECT_TRUE(board->requestOlderMessages(10));
    EXPECT_FALSE(board->requestOlderMessages(10));
    EXPECT_TRUE(waitUntil([&] { return s_wall->releasePage(); }, WAIT_MS));
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<int>& events = m_boardEvents[board];
            return !events.empty() &&
                   events.back() == MessageBoardEvent::EVENT_TYPE_OLD_MESSAGE_REQUEST_COMPLETE;
        },
        WAIT_MS));
    EXPECT_EQ(6u, m_boardEvents[board].size());

    EXPECT_TRUE(board->deleteAllMessages());
    EXPECT_TRUE(waitUntil([&] { return s_wall->boardClearings() == 1; }, WAIT_MS));

    // The board's read state goes to the user's personal node; another resource hears it.
    std::vector<ZvManagementClientMessages::ConferenceListEntry> none;
    ASSERT_TRUE(s_publisher->publishConferenceList("user", none, MANAGEMENT));
    XmppEvents secondEvents;
    std::string error;
    xmpptest::TestAllocator secondAllocator;
    ::Xmpp::ClientInterface* second =
        controltest::signInTestUser(&secondEvents, &secondEvents.m_lines, &secondAllocator,
                                    s_server->port(), IQ_TIMEOUT_MS, &error);
    ASSERT_NE(nullptr, second) << error;
    ReadStateEcho echo;
    ClientCore::Xmpp::ClientStateInterface* state =
        ClientCore::Xmpp::createClientState(second, &echo);
    second->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "second");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Both list servers have to be known before anything is written.
    const long readUpTo = 1700000123;
    EXPECT_TRUE(waitUntil(
        [&] {
            board->setLastSeenTimestamp(readUpTo - 1);
            board->setLastSeenTimestamp(readUpTo);
            return echo.m_lines.count("meetroom " + guidText(*room->getGuid()) + " " +
                                      std::to_string(readUpTo)) > 0;
        },
        WAIT_MS))
        << echo.m_lines.all();
    delete state;
    controltest::signOutTestUser(second, &secondEvents.m_lines);
}

TEST_F(ProsodyMeetrooms, ConferenceWallShowsEachPostOnceAndNeedsAnActiveGuid)
{
    const ZvGuid instance = modeltest::guidOf(0xA1);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    Call* call = m_user->createCall({this, __FILE__, __LINE__}, nullptr);
    m_kept.push_back(call);
    MessageBoard* board = call->getOwnMessageBoard();
    m_boards.push_back(board);
    {
        HubLock lock(m_user);
        board->instanceGuidChanged(&instance, PUBSUB);
    }
    board->openPendingWall();
    ASSERT_TRUE(board->isActive());
    EXPECT_FALSE(board->sendMessage("nobody hears this")); // no active GUID
    const std::string node = ConferencePublisher::nodeOf(
        instance, ZvManagementClientMessages::CONFERENCE_NODE_MESSAGE_BOARD);
    const std::string post = "<message from=\"" + guidText(modeltest::guidOf(0xB2)) +
                             "\" timestamp=\"5000\">hi there</message>";
    // The wall subscribes without waiting for the answer: a post before that reaches nobody.
    char jid[322];
    m_client->getFullJid(jid, sizeof(jid));
    ASSERT_TRUE(waitUntil([&] { return s_server->followsNode(MANAGEMENT, node, jid); }, WAIT_MS))
        << jid << " never followed " << node;
    ASSERT_TRUE(s_server->publish(MANAGEMENT, node, "post-1", post));
    ASSERT_TRUE(s_server->publish(MANAGEMENT, node, "post-1", post));
    // A later post comes after the second copy: once it is shown, the copy was seen.
    const std::string later = "<message from=\"" + guidText(modeltest::guidOf(0xB2)) +
                              "\" timestamp=\"6000\">and later</message>";
    ASSERT_TRUE(s_server->publish(MANAGEMENT, node, "post-2", later));
    EXPECT_TRUE(waitUntil([&] { return m_boardEvents[board].size() >= 2; }, WAIT_MS));
    playUi();
    EXPECT_EQ(2u, m_boardEvents[board].size());
    EXPECT_EQ(2u, board->enumerateMessagesNewestToOldest(nullptr));
    {
        HubLock lock(m_user);
        board->instanceGuidChanged(nullptr, nullptr);
    }
    EXPECT_FALSE(board->isActive());
}

TEST_F(ProsodyMeetrooms, UriQueriesAndWhiteboardsAreAnsweredByTheServer)
{
    std::vector<Contact*> invited;
    MeetRoom* room = createRoom("Board Room", &invited);
    ASSERT_TRUE(waitUntil(
        [&] { return room->getMeetRoomState() >= MeetRoom::MEETROOM_STATE_EXISTS; }, WAIT_MS));
    const StoredMeetroom* held = stored(*room->getGuid());
    ASSERT_NE(nullptr, held);
    const std::string uri = held->m_uri;

    UriAnswer same, fresh;
    ASSERT_TRUE(m_user->queryMeetroomUri(uri.c_str(), room, &same));
    ASSERT_TRUE(m_user->queryMeetroomName("Quite New Name", nullptr, &fresh));
    EXPECT_TRUE(same.m_lines.waitForCount("", 1)) << same.m_lines.all();
    EXPECT_TRUE(fresh.m_lines.waitForCount("", 1)) << fresh.m_lines.all();
    EXPECT_EQ(1u, same.m_lines.count("clashSamemeetRoom"));
    EXPECT_EQ(1u, fresh.m_lines.count("available"));

    WhiteboardSidekit::init();
    WhiteboardSidekit* sidekit;
    {
        HubLock lock(m_user);
        const Sidekit::CreateAttributes attributes = {room};
        sidekit = createWhiteboardSidekit(m_user, {this, __FILE__, __LINE__}, &attributes);
    }
    m_held.push_back(sidekit);
    Whiteboard* created = sidekit->createWhiteboard({this, __FILE__, __LINE__});
    m_held.push_back(created);
    m_whiteboards.push_back(created);
    created->uploadToServer();
    EXPECT_TRUE(waitUntil([&] { return created->existsOnServer(); }, WAIT_MS));
    EXPECT_TRUE(created->inSyncWithServer());

    s_service->script("whiteboardCreate", Reply::error(::Xmpp::ERROR_CONDITION_FORBIDDEN));
    Whiteboard* refused = sidekit->createWhiteboard({this, __FILE__, __LINE__});
    m_held.push_back(refused);
    m_whiteboards.push_back(refused);
    m_whiteboardEvents.clear();
    const size_t creates = s_server->requests("whiteboardCreate").size();
    refused->uploadToServer();
    // The refusal stays scripted until the server's thread is past the request: an action it
    // runs after the request's handler.
    ASSERT_TRUE(s_server->waitForRequests("whiteboardCreate", creates + 1, WAIT_MS));
    std::atomic<bool> answered{false};
    s_server->schedule(0, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered.load(); }, WAIT_MS));
    s_service->script("whiteboardCreate", Reply::answer());
    EXPECT_FALSE(refused->existsOnServer());
    EXPECT_TRUE(m_whiteboardEvents.empty());
}

} // namespace
