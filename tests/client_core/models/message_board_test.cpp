// The message board's cache, range deletions and read state, fed through the wall callbacks as
// the walls deliver them; meetroom permissions, member reports, states, pending invitations and
// the picture; sidekits, the activity feed and whiteboards. The hub's XMPP client is not signed
// in, so every request fails to send.
#include "client_core/models/contact.h"
#include "client_core/models/file_sidekit.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/message_board.h"
#include "client_core/models/whiteboard.h"
#include "client_core/zv_control/meetroom_list.h"
#include "common/whiteboard/client_model.h"
#include "common/zv_random/zv_guid.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ClientCore::Models;
using modeltest::guidOf;
using modeltest::HubLock;
using ZvMeetroomMessages::MeetroomMessageHeader;

MeetroomMessageHeader header(unsigned char id, uint64_t index, int64_t timestamp,
                             ZvMeetroomMessages::MEETROOM_MESSAGE_TYPE type =
                                 ZvMeetroomMessages::MEETROOM_MESSAGE_TYPE_NORMAL)
{
    MeetroomMessageHeader h = MeetroomMessageHeader();
    h.m_id = guidOf(id);
    h.m_type = type;
    std::strcpy(h.m_from, "ann@localhost");
    std::strcpy(h.m_displayName, "Ann");
    h.m_timestamp = timestamp;
    h.m_index = index;
    h.m_senderType = ZvMeetroomMessages::MEETROOM_MESSAGE_SENDER_TYPE_MEMBER;
    return h;
}

// The cache as text, oldest first: "index" per message, "M" per range-deleted marker, "*" after
// a seen one.
class CacheText : public MessageBoardEnumerator
{
public:
    void message(const MessageBoardMessage* m) override
    {
        if (!m_text.empty())
            m_text += " ";
        m_text += m->getType() == MessageBoardMessage::TYPE_RANGE_DELETED
                      ? std::string("M")
                      : std::to_string(m->getIndex() ? m->getIndex() : m->getTimestamp());
        if (m_seen && m->getSeen())
            m_text += "*";
    }
    std::string m_text;
    bool m_seen = false;
};

std::string cacheText(const MessageBoard* board, bool seen = false)
{
    CacheText text;
    text.m_seen = seen;
    board->enumerateMessagesOldestToNewest(&text);
    return text.m_text;
}

class MessageBoardTest : public modeltest::HubFixture
{
protected:
    void TearDown() override
    {
        for (Model* model : m_kept) {
            HubLock lock(m_user);
            model->signalRelease(this, __FILE__, __LINE__);
        }
        modeltest::deletePendingModels(m_user);
        // Senders and invitees are contacts the desktop holds until it lets them go.
        for (const std::string& jid : m_contactJids)
            if (Contact* contact = m_user->findContactByJid(jid.c_str())) {
                modeltest::applyQueuedEvents(contact);
                modeltest::desktopRelease(contact);
            }
        modeltest::deletePendingModels(m_user);
        modeltest::HubFixture::TearDown();
    }
    // A meetroom from a list entry, kept by the test.
    MeetRoom* meetroom(const char* name, const ZvMeetroomMessages::MeetroomMemberPermissions& p)
    {
        ZvMeetroomMessages::MeetroomListEntry record = ZvMeetroomMessages::MeetroomListEntry();
        std::strcpy(record.m_name, name);
        record.m_guid = guidOf(static_cast<unsigned char>(0x40 + m_kept.size()));
        std::strcpy(record.m_pubsub, "pubsub.localhost");
        record.m_permissionsPresent = true;
        record.m_permissions = p;
        record.m_messageBoardEnabled = true;
        m_entries.emplace_back(new ClientCore::ZvControl::MeetroomListEntry(&record.m_guid));
        m_entries.back()->update(record);
        HubLock lock(m_user);
        const MeetRoom::CreateAttributes attributes = {m_entries.back().get(), ZvGuid()};
        MeetRoom* room = createMeetRoom(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_kept.push_back(room);
        return room;
    }
    MeetRoom* meetroom(const char* name)
    {
        ZvMeetroomMessages::MeetroomMemberPermissions p = {};
        p.m_postMessages = true;
        return meetroom(name, p);
    }
    void deliver(MessageBoard* board, const MeetroomMessageHeader& h,
                 const std::string& text = "hello")
    {
        board->messageReceived(&h, text);
    }
    // Plays the UI for a board: the types of the events handed back.
    std::vector<int> drain(MessageBoard* board)
    {
        std::vector<int> types;
        while (MessageBoardEvent* event = board->processEvent()) {
            types.push_back(event->getType());
            m_lastCached.push_back(event->getMessageBoardMessage() != nullptr);
            HubLock lock(m_user);
            delete event;
        }
        return types;
    }
    template <typename M> std::vector<int> drainModel(M* model)
    {
        std::vector<int> types;
        while (auto* event = model->processEvent()) {
            types.push_back(event->getType());
            HubLock lock(m_user);
            delete event;
        }
        return types;
    }

    std::vector<Model*> m_kept;
    std::vector<std::unique_ptr<ClientCore::ZvControl::MeetroomListEntry>> m_entries;
    std::vector<bool> m_lastCached;
    std::vector<std::string> m_contactJids = {"ann@localhost", "bob@localhost"};
};

TEST_F(MessageBoardTest, MeetroomMessagesAreCachedNewestFirstWithoutDuplicatesUpTo52)
{
    MessageBoard* board = meetroom("Room")->getMessageBoard();
    // The same GUID twice is shown once; an "edited" message is not shown.
    deliver(board, header(1, 1, 1001));
    deliver(board, header(1, 1, 1001));
    deliver(board, header(2, 2, 1002, ZvMeetroomMessages::MEETROOM_MESSAGE_TYPE_EDITED));
    EXPECT_EQ(std::vector<int>{MessageBoardEvent::EVENT_TYPE_NEW_MEETROOM_MESSAGE}, drain(board));
    for (unsigned i = 2; i <= 52; ++i)
        deliver(board, header(static_cast<unsigned char>(i), i, 1000 + i));
    EXPECT_EQ(51u, drain(board).size());
    EXPECT_EQ(52u, board->enumerateMessagesNewestToOldest(nullptr));

    // Older than the 52nd: shown (the event carries the message) but not cached.
    m_lastCached.clear();
    deliver(board, header(100, 0, 900));
    EXPECT_EQ(1u, drain(board).size());
    EXPECT_EQ(std::vector<bool>{true}, m_lastCached);
    EXPECT_EQ(52u, board->enumerateMessagesNewestToOldest(nullptr));
    EXPECT_EQ("1 2 3", cacheText(board).substr(0, 5));

    // Newer: displaces the 52nd, and is the newest message.
    deliver(board, header(101, 60, 2000));
    drain(board);
    EXPECT_EQ(52u, board->enumerateMessagesNewestToOldest(nullptr));
    EXPECT_EQ("2 3 4", cacheText(board).substr(0, 5));
    struct Newest : MessageBoardEnumerator
    {
        void message(const MessageBoardMessage* m) override { index = m->getIndex(); }
        uint64_t index = 0;
    } newest;
    EXPECT_TRUE(board->enumerateNewestMessage(&newest));
    EXPECT_EQ(60u, newest.index);

    // "deleted" reaches the UI carrying the GUID and leaves the cache.
    deliver(board, header(101, 61, 2001, ZvMeetroomMessages::MEETROOM_MESSAGE_TYPE_DELETED));
    MessageBoardEvent* removed = board->processEvent();
    ASSERT_NE(nullptr, removed);
    EXPECT_EQ(MessageBoardEvent::EVENT_TYPE_MESSAGE_REMOVED, removed->getType());
    const ZvGuid removedGuid = removed->getGuid();
    const ZvGuid expected = guidOf(101);
    EXPECT_TRUE(zv_guids_equal(&expected, &removedGuid));
    {
        HubLock lock(m_user);
        delete removed;
    }
    EXPECT_EQ(51u, board->enumerateMessagesNewestToOldest(nullptr));
}

TEST_F(MessageBoardTest, RangeDeletionsRemoveTheRangeAndPlaceTheMarker)
{
    struct Case
    {
        const char* title;
        uint64_t start, end;
        const char* cache; // oldest first
        uint64_t newestShown;
    };
    const Case cases[] = {
        {"10 to 20 deletes 10 to 19", 10, 20, "5 8 M 20 22", 22},
        {"inverted deletes nothing", 20, 10, "5 8 M 10 12 19 20 22", 22},
        {"empty deletes nothing", 12, 12, "5 8 10 M 12 19 20 22", 22},
        {"beyond the newest: the marker is newest, never reported", 30, 40, "5 8 10 12 19 20 22 M",
         22},
        {"everything", 0, 100, "M", 0},
    };
    unsigned room = 0;
    for (const Case& c : cases) {
        MessageBoard* board =
            meetroom(("Room " + std::to_string(room++)).c_str())->getMessageBoard();
        for (uint64_t index : {5, 8, 10, 12, 19, 20, 22})
            deliver(board, header(static_cast<unsigned char>(index), index, 1000 + index));
        MeetroomMessageHeader range =
            header(99, 23, 1100, ZvMeetroomMessages::MEETROOM_MESSAGE_TYPE_DELETE_RANGE);
        range.m_rangeStart = c.start;
        range.m_rangeEnd = c.end;
        deliver(board, range);
        std::vector<int> types = drain(board);
        ASSERT_FALSE(types.empty()) << c.title;
        EXPECT_EQ(MessageBoardEvent::EVENT_TYPE_MESSAGE_RANGE_DELETED, types.back()) << c.title;
        EXPECT_EQ(c.cache, cacheText(board)) << c.title;
        struct Newest : MessageBoardEnumerator
        {
            void message(const MessageBoardMessage* m) override { index = m->getIndex(); }
            uint64_t index = 0;
        } newest;
        EXPECT_EQ(c.newestShown != 0, board->enumerateNewestMessage(&newest)) << c.title;
        EXPECT_EQ(c.newestShown, newest.index) << c.title;
    }
}

TEST_F(MessageBoardTest, SeenAndLastReadMarking)
{
    MessageBoard* board = meetroom("Room")->getMessageBoard();
    for (uint64_t index : {1, 2, 3})
        deliver(board, header(static_cast<unsigned char>(index), index, 100 * index));
    drain(board);
    EXPECT_FALSE(board->haveSeenAllMessages());
    // The read state goes to the server (not known here): no event of its own.
    board->setLastSeenTimestamp(200);
    EXPECT_EQ("1* 2* 3", cacheText(board, true));
    EXPECT_TRUE(drain(board).empty());
    board->setLastSeenTimestamp(200);
    EXPECT_TRUE(drain(board).empty());
    // The server's echo of another client's reading marks everything.
    {
        HubLock lock(m_user);
        board->lastSeenTimestampChanged(300);
    }
    EXPECT_EQ(std::vector<int>{MessageBoardEvent::EVENT_TYPE_LAST_READ_CHANGED}, drain(board));
    EXPECT_EQ("1* 2* 3*", cacheText(board, true));
    EXPECT_TRUE(board->haveSeenAllMessages());
    EXPECT_EQ(300, board->getLastSeenTimestamp());
    // A message arriving after the read time is unseen; one from before it is seen.
    deliver(board, header(4, 4, 250));
    deliver(board, header(5, 5, 400));
    drain(board);
    EXPECT_EQ("1* 2* 3* 4* 5", cacheText(board, true));
    board->clearStoredMessages();
    EXPECT_EQ(0u, board->enumerateMessagesNewestToOldest(nullptr));
    EXPECT_TRUE(board->haveSeenAllMessages());
}

TEST_F(MessageBoardTest, SendersAreContactsOrNamesAndCallBoardsIgnoreOlderMessages)
{
    MessageBoard* board = meetroom("Room")->getMessageBoard();
    MeetroomMessageHeader api = header(1, 1, 1001);
    api.m_senderType = ZvMeetroomMessages::MEETROOM_MESSAGE_SENDER_TYPE_API;
    std::strcpy(api.m_displayName, "Build robot");
    MeetroomMessageHeader nameless = header(2, 2, 1002);
    nameless.m_senderType = ZvMeetroomMessages::MEETROOM_MESSAGE_SENDER_TYPE_API;
    nameless.m_displayName[0] = 0;
    MeetroomMessageHeader bad = header(3, 3, 1003);
    std::strcpy(bad.m_from, "ann@localhost/phone"); // not a bare JID: no contact
    deliver(board, api);
    deliver(board, nameless);
    deliver(board, bad);
    deliver(board, header(4, 4, 1004));
    struct Senders : MessageBoardEnumerator
    {
        void message(const MessageBoardMessage* m) override
        {
            text += (m->getFrom() ? "contact:" + m->getFrom()->getDisplayName()
                                  : "name:" + m->getDisplayName()) +
                    ";";
        }
        std::string text;
    } senders;
    drain(board);
    board->enumerateMessagesOldestToNewest(&senders);
    EXPECT_EQ("name:Build robot;name:ann@localhost;name:Ann;contact:Ann;", senders.text);

    // A call's board on the meetroom wall shows what was posted after it was made.
    Call* call = m_user->createCall({this, __FILE__, __LINE__}, nullptr);
    MessageBoard* callBoard = call->getOwnMessageBoard();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    deliver(callBoard, header(5, 5, now - 100));
    deliver(callBoard, header(6, 6, now + 5));
    deliver(callBoard, api);
    std::vector<int> types = drain(callBoard);
    EXPECT_EQ(std::vector<int>{MessageBoardEvent::EVENT_TYPE_NEW_CALL_MESSAGE}, types);
    // Conference messages: the same id twice is shown once; a call's board cannot page back.
    MessageBoard* wall = callBoard;
    const ZvGuid participant = guidOf(0x77);
    wall->messageReceived(&participant, "item-1", 5000, "hi");
    wall->messageReceived(&participant, "item-1", 5000, "hi");
    wall->messageReceived(&participant, "item-2", 4000, "earlier");
    EXPECT_EQ(2u, drain(callBoard).size());
    EXPECT_EQ("4000 5000 6", cacheText(callBoard));
    EXPECT_FALSE(callBoard->requestOlderMessages(10));
    EXPECT_FALSE(callBoard->sendMessage("nobody hears this"));
    EXPECT_TRUE(callBoard->canSend()); // enabled until the conference says otherwise
    modeltest::desktopRelease(call);
}

TEST_F(MessageBoardTest, PermissionsComeFromTheMeetroomEntry)
{
    using P = ZvMeetroomMessages::MeetroomMemberPermissions;
    struct Case
    {
        const char* title;
        P permissions;
        bool canSend, canDeleteAll, canMakeAnyChanges, canLeave;
    };
    P postAndLeave = {};
    postAndLeave.m_postMessages = postAndLeave.m_removeSelf = true;
    P postOnly = {};
    postOnly.m_postMessages = true;
    P clearer = {};
    clearer.m_deleteAllMessages = true;
    P admin = {true, true, true, true, true, true, true, true, true};
    const Case cases[] = {
        {"post and remove self", postAndLeave, true, false, true, true},
        {"post only", postOnly, true, false, false, false},
        {"delete all only", clearer, false, true, true, false},
        {"administrator", admin, true, true, true, true},
    };
    for (const Case& c : cases) {
        MeetRoom* room = meetroom(c.title, c.permissions);
        EXPECT_EQ(MeetRoom::MEETROOM_STATE_EXISTS, room->getMeetRoomState());
        MessageBoard* board = room->getMessageBoard();
        EXPECT_EQ(c.canSend, board->canSend()) << c.title;
        EXPECT_EQ(c.canDeleteAll, board->canDeleteAllMessages()) << c.title;
        EXPECT_EQ(c.canMakeAnyChanges, room->canMakeAnyChanges()) << c.title;
        EXPECT_EQ(c.canLeave, room->canLeaveMeetRoom()) << c.title;
        EXPECT_FALSE(board->canDeleteMyMessage());
        // Without a wall nothing is sent.
        EXPECT_FALSE(board->isActive());
        EXPECT_FALSE(board->sendMessage("x"));
        EXPECT_FALSE(board->deleteAllMessages());
        EXPECT_FALSE(board->requestOlderMessages(20));
    }
}

TEST_F(MessageBoardTest, MemberReportsStatesAndPicture)
{
    MeetRoom* room = meetroom("alpha room");
    EXPECT_STREQ("A", room->getPictureParameters()->initials);
    ZvMeetroomMessages::MeetroomMemberListEntry record = {};
    std::strcpy(record.m_name, "Bob");
    std::strcpy(record.m_jid, "bob@localhost");
    record.m_member = true;
    ClientCore::ZvControl::MeetroomMemberListEntry bob(record);
    std::strcpy(record.m_jid, "bob@localhost/phone");
    ClientCore::ZvControl::MeetroomMemberListEntry broken(record);
    room->memberAdded(&bob);
    room->memberAdded(&broken); // no contact: dropped
    EXPECT_EQ(std::vector<int>{MeetRoomEvent::EVENT_TYPE_ADD}, drainModel(room));
    ASSERT_EQ(1u, room->enumerateParticipants(nullptr));
    MeetRoomParticipant* member = nullptr;
    struct First : MeetRoomParticipantsEnumerator
    {
        void participant(MeetRoomParticipant* p) override { found = p; }
        MeetRoomParticipant* found = nullptr;
    } first;
    room->enumerateParticipants(&first);
    member = first.found;
    ASSERT_NE(nullptr, member);
    EXPECT_TRUE(room->isMember(member->getContact()));
    // The contact finds its membership of this meetroom, and none of another.
    Contact* bobContact = member->getContact();
    {
        HubLock lock(m_user);
        bobContact->signalReference(this, __FILE__, __LINE__);
    }
    EXPECT_EQ(member, bobContact->getMeetroomMembership(room));
    EXPECT_EQ(nullptr, bobContact->getMeetroomMembership(meetroom("beta room")));

    // The same name and flags again: no change; only the administrator flag: one.
    room->memberModified(&bob);
    EXPECT_TRUE(drainModel(member).empty());
    record.m_administrator = true;
    std::strcpy(record.m_jid, "BOB@localhost");
    bob.update(record);
    room->memberModified(&bob);
    EXPECT_EQ(std::vector<int>{MeetRoomParticipantEvent::EVENT_TYPE_INFO_CHANGED},
              drainModel(member));
    EXPECT_TRUE(member->isAdministrator());
    char name[256];
    member->getDisplayName(name, sizeof(name));
    EXPECT_STREQ("Bob", name);

    // Two state changes computing the same state give one event.
    {
        HubLock lock(m_user);
        room->setState();
        room->setState();
    }
    EXPECT_TRUE(drainModel(room).empty()); // a listed meetroom already exists

    // Renamed on the server: the name follows, the picture keeps its initials.
    ZvMeetroomMessages::MeetroomListEntry renamed = ZvMeetroomMessages::MeetroomListEntry();
    std::strcpy(renamed.m_name, "zulu room");
    renamed.m_guid = *room->getGuid();
    renamed.m_messageBoardEnabled = false;
    m_entries.front()->update(renamed);
    {
        HubLock lock(m_user);
        room->update(m_entries.front().get());
    }
    EXPECT_EQ(std::vector<int>{MeetRoomEvent::EVENT_TYPE_INFO_CHANGED}, drainModel(room));
    room->getDisplayName(name, sizeof(name));
    EXPECT_STREQ("zulu room", name);
    EXPECT_STREQ("A", room->getPictureParameters()->initials);

    // Leaving the list: every member gets a remove event.
    room->removeMemberList();
    EXPECT_EQ(std::vector<int>{MeetRoomEvent::EVENT_TYPE_REMOVE}, drainModel(room));
    EXPECT_EQ(0u, room->enumerateParticipants(nullptr));
    modeltest::deletePendingModels(m_user);
    EXPECT_EQ(nullptr, bobContact->getMeetroomMembership(room));
    HubLock lock(m_user);
    bobContact->signalRelease(this, __FILE__, __LINE__);
}

TEST_F(MessageBoardTest, InvitationsWaitForTheGuidAndAFailedCreateReturnsTheirReferences)
{
    MeetRoom* room = m_user->createMeetRoom({this, __FILE__, __LINE__});
    EXPECT_EQ(MeetRoom::MEETROOM_STATE_CREATING, room->getMeetRoomState());
    std::vector<Contact*> contacts;
    std::vector<int> before;
    for (int i = 0; i < 40; ++i) {
        const std::string jid = "c" + std::to_string(i) + "@localhost";
        m_contactJids.push_back(jid);
        HubLock lock(m_user);
        Contact* contact = m_user->findOrCreateContact(
            {this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP, jid.c_str(), 0,
            CONTACT_METHOD_SOURCE_PARTICIPANT, nullptr, nullptr);
        contacts.push_back(contact);
        before.push_back(contact->getCoreReferenceCount());
    }
    std::vector<MeetRoomParticipantInvitation> invitations;
    for (Contact* contact : contacts)
        invitations.push_back({contact, false});
    MeetRoomParticipant* out[40];
    EXPECT_EQ(3u, room->invite(invitations.data(), out, 3));
    EXPECT_EQ(before[0] + 2, contacts[0]->getCoreReferenceCount()); // pending and participant
    // The rest do not all fit: the last eight get nobody.
    EXPECT_EQ(29u, room->invite(invitations.data() + 3, out + 3, 37));
    EXPECT_NE(nullptr, out[31]);
    for (int i = 32; i < 40; ++i)
        EXPECT_EQ(nullptr, out[i]) << i;
    EXPECT_EQ(before[35], contacts[35]->getCoreReferenceCount());

    // The create cannot be sent (not signed in): failed, and the invitations are let go.
    MeetRoomCreateParameters parameters = {};
    std::strcpy(parameters.name, "new room");
    room->performCreate(&parameters);
    std::vector<int> types = drainModel(room);
    EXPECT_EQ(std::vector<int>{MeetRoomEvent::EVENT_TYPE_STATE_CHANGED}, types);
    EXPECT_EQ(MeetRoom::MEETROOM_STATE_CREATE_FAILED, room->getMeetRoomState());
    EXPECT_STREQ("N", room->getPictureParameters()->initials);
    modeltest::deletePendingModels(m_user);
    for (size_t i = 0; i < contacts.size(); ++i)
        EXPECT_EQ(before[i], contacts[i]->getCoreReferenceCount()) << i;
    HubLock lock(m_user);
    for (Contact* contact : contacts)
        contact->signalRelease(this, __FILE__, __LINE__);
    modeltest::desktopRelease(room);
}

TEST_F(MessageBoardTest, SidekitsFeedAndFiles)
{
    FileSidekit::init();
    WhiteboardSidekit::init();
    EXPECT_EQ(FileSidekit::getTypeStatic() + 1, WhiteboardSidekit::getTypeStatic());
    MeetRoom* room = meetroom("Room");
    FileSidekit* files;
    MeetRoomActivityFeed* feed;
    {
        HubLock lock(m_user);
        const Sidekit::CreateAttributes attributes = {room};
        files = createFileSidekit(m_user, {this, __FILE__, __LINE__}, &attributes);
        feed = new modeltest::TestModel<MeetRoomActivityFeed>(m_user);
    }
    m_kept.push_back(files);
    m_kept.push_back(feed);
    EXPECT_EQ("fileIcon.png", files->getIconName());
    EXPECT_EQ(42, files->getUnread());
    EXPECT_EQ(FileSidekit::getTypeStatic(), files->getType());
    struct Entry : ClientCore::ZvControl::FileListEntryInterface
    {
        std::string getText() const override { return "report.pdf"; }
    } entry;
    files->fileAdded(&entry);
    files->fileModified(&entry);
    files->fileRemoved(&entry);
    EXPECT_EQ(0u, files->enumerateFiles(nullptr));
    EXPECT_EQ(0u, files->getEventCount());
    EXPECT_FALSE(files->addFile("a", "text/plain", 1));

    // Items come out newest first.
    struct Item : SidekitActivityItem
    {
        explicit Item(int n) : number(n) {}
        int number;
    };
    {
        HubLock lock(m_user);
        feed->postFeedMessage(files, new Item(1));
        feed->postFeedMessage(files, new Item(2));
    }
    EXPECT_EQ(2u, drainModel(feed).size());
    struct Numbers : MeetRoomActivityFeedEnumerator
    {
        void item(SidekitActivityItem* i) override
        {
            text += std::to_string(static_cast<Item*>(i)->number);
        }
        std::string text;
    } newest, all;
    EXPECT_TRUE(feed->enumerateNewestItem(&newest));
    EXPECT_EQ("2", newest.text);
    EXPECT_EQ(2u, feed->enumerateItemsNewestToOldest(&all));
    EXPECT_EQ("21", all.text);
}

TEST_F(MessageBoardTest, WhiteboardsAreLocalUntilCreatedAndSyncReplacesTheDocument)
{
    MeetRoom* room = meetroom("Room");
    WhiteboardSidekit* sidekit;
    {
        HubLock lock(m_user);
        const Sidekit::CreateAttributes attributes = {room};
        sidekit = createWhiteboardSidekit(m_user, {this, __FILE__, __LINE__}, &attributes);
    }
    m_kept.push_back(sidekit);
    Whiteboard* board = sidekit->createWhiteboard({this, __FILE__, __LINE__});
    m_kept.push_back(board);
    EXPECT_FALSE(board->existsOnServer());
    EXPECT_TRUE(board->inSyncWithServer());
    EXPECT_EQ(0u, sidekit->enumerateWhiteboards(nullptr));

    // Not signed in: the create cannot be sent; nothing is queued and the reference is back.
    const int references = board->getCoreReferenceCount();
    board->uploadToServer();
    EXPECT_FALSE(board->existsOnServer());
    EXPECT_EQ(0u, board->getEventCount());
    EXPECT_EQ(references, board->getCoreReferenceCount());

    // A sync hands its document over; the old one is deleted once (the sanitizers watch).
    auto* document = new whiteboard::ClientModel();
    {
        HubLock lock(m_user);
        board->pushWhiteboardEvent(new WhiteboardEventSyncComplete(guidOf(9), document));
        board->pushWhiteboardEvent(new WhiteboardEventRemoteUpdated(guidOf(9)));
        sidekit->pushSidekitEvent(WhiteboardSidekitEvent::createAddEvent(board));
    }
    drainModel(board);
    EXPECT_EQ(document, board->getDocument());
    EXPECT_TRUE(board->inSyncWithServer());
    whiteboard::PenEvent pen = whiteboard::PenDownEvent();
    EXPECT_TRUE(board->annotate(pen, 0));
    drainModel(sidekit);
    EXPECT_EQ(1u, sidekit->enumerateWhiteboards(nullptr));
    {
        HubLock lock(m_user);
        board->createSucceeded(guidOf(7));
        sidekit->pushSidekitEvent(WhiteboardSidekitEvent::createRemoveEvent(board));
    }
    drainModel(board);
    drainModel(sidekit);
    EXPECT_TRUE(board->existsOnServer());
    EXPECT_EQ(0u, sidekit->enumerateWhiteboards(nullptr));
}

} // namespace
