// A contact's chat and lists on a hub without a connection: the history's time order and its
// two walks, marking messages read, conversations by resource and thread (and their debug
// lines), the call lines of recent calls, the contact lists' edge cases, finding contacts by
// address and by GUID, the directory refresh, and what the hub's receivers do with senders that
// are no JIDs.
#include "client_core/models/contact.h"

#include "client_core/models/contact_list.h"
#include "client_core/models/recent_call.h"
#include "common/text_utils/text_writer.h"
#include "tests/client_core/models/support/contact_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace ClientCore::Models;
using modeltest::RosterEntry;
const uint32_t SAVED = CONTACT_METHOD_SOURCE_CONTACT_LIST;

namespace {

// The history as lines: "text@time", "start@time", "end@time+duration", "failed@time", with
// "in " for incoming and "*" for unseen.
class HistoryLines : public ContactMessageEnumerator
{
public:
    void message(const ContactMessage* m) override
    {
        std::string line = m->getIncoming() ? "in " : "";
        switch (m->getType()) {
        case CONTACT_MESSAGE_TEXT:
            line += m->getText();
            break;
        case CONTACT_MESSAGE_CALL_START:
            line += "start";
            break;
        case CONTACT_MESSAGE_CALL_END:
            line += "end";
            break;
        case CONTACT_MESSAGE_CALL_FAILED:
            line += "failed";
            break;
        }
        line += "@" + std::to_string(m->getTime());
        if (m->getType() == CONTACT_MESSAGE_CALL_END)
            line += "+" + std::to_string(m->getDuration());
        if (!m->getSeen())
            line += "*";
        m_lines.push_back(line);
    }
    std::vector<std::string> m_lines;
};

class ContactChat : public modeltest::ContactFixture
{
protected:
    void TearDown() override
    {
        // Stored messages hold their contact: the history goes first, as at sign-out. A
        // sender's contact, which the hub made, goes with its history.
        if (m_user) {
            std::vector<Contact*> all = m_made;
            all.insert(all.end(), m_senders.begin(), m_senders.end());
            for (Contact* contact : all)
                process(contact);
            m_user->deletingObject();
            for (Contact* contact : all)
                contact->clearStoredMessages();
            m_user->doneDeletingObject();
        }
        ContactFixture::TearDown();
    }
    // Contacts the hub made for senders: only their stored messages hold them.
    std::vector<Contact*> m_senders;
    std::vector<std::string> oldestFirst(Contact* contact)
    {
        HistoryLines lines;
        const unsigned count = contact->enumerateMessagesOldestToNewest(&lines);
        EXPECT_EQ(lines.m_lines.size(), count);
        return lines.m_lines;
    }
    std::vector<std::string> newestFirst(Contact* contact)
    {
        HistoryLines lines;
        const unsigned count = contact->enumerateMessagesNewestToOldest(&lines);
        EXPECT_EQ(lines.m_lines.size(), count);
        return lines.m_lines;
    }
    // A message from resource and thread (null: none), as the hub hands it over.
    void receive(Contact* contact, const char* resource, const char* thread, const char* body,
                 long time)
    {
        m_user->deletingObject();
        contact->messageReceived(::Xmpp::CHAT_TYPE_CHAT, strdup(body), std::strlen(body), nullptr,
                                 0, resource, resource ? std::strlen(resource) : 0, thread,
                                 thread ? std::strlen(thread) : 0, time);
        m_user->doneDeletingObject();
    }
    // Applies the queued events; returns the conversations of the message events in order.
    std::vector<const ConversationHandle*> conversations(Contact* contact)
    {
        std::vector<const ConversationHandle*> handles;
        while (ContactEvent* event = contact->processEvent()) {
            if (event->getType() == ContactEvent::EVENT_TYPE_MESSAGE_RECEIVED)
                handles.push_back(
                    event->getMessage(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
            m_user->deletingObject();
            delete event;
            m_user->doneDeletingObject();
        }
        return handles;
    }
    template <typename Handler> Handler* receiver() { return (Handler*)m_user; }
};

TEST_F(ContactChat, HistoryKeepsTimeOrderAndBothWalksAgree)
{
    struct Case
    {
        const char* title;
        std::vector<long> times; // arrival order; the text is the arrival index
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"in order", {10, 20, 30}, {"0@10", "1@20", "2@30"}},
        {"equal times keep arrival order", {10, 10, 10}, {"0@10", "1@10", "2@10"}},
        {"delayed message older than all", {20, 30, 5}, {"2@5", "0@20", "1@30"}},
        {"into the middle after its equal", {10, 30, 10}, {"0@10", "2@10", "1@30"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Contact* contact = make({{1, "bob@x", SAVED, ""}});
        for (size_t i = 0; i < c.times.size(); ++i)
            contact->addMessage(new ContactMessage(c.times[i], std::to_string(i), false));
        EXPECT_EQ(c.expected, oldestFirst(contact));
        std::vector<std::string> reversed(c.expected.rbegin(), c.expected.rend());
        EXPECT_EQ(reversed, newestFirst(contact));
        EXPECT_EQ(!c.times.empty(), contact->enumerateNewestMessage(nullptr));
    }
}

TEST_F(ContactChat, LastReadMarksMessagesUpToItsTime)
{
    struct Case
    {
        long lastRead;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {5, {"in a@10*", "in b@20*", "in c@20*", "in d@30*"}},
        {20, {"in a@10", "in b@20", "in c@20", "in d@30*"}},
        {100, {"in a@10", "in b@20", "in c@20", "in d@30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastRead);
        Contact* contact = make({{1, "bob@x", SAVED, ""}});
        // setSeenAllMessages on an empty history queues nothing.
        contact->setSeenAllMessages();
        EXPECT_EQ(0u, contact->getEventCount());
        for (const char* m : {"a@10", "b@20", "c@20", "d@30"})
            contact->addMessage(new ContactMessage(std::atol(m + 2), std::string(m, 1), true));
        contact->setLastSeenTimestamp(c.lastRead);
        process(contact);
        EXPECT_EQ(c.expected, oldestFirst(contact));
    }
    Contact* contact = make({{1, "bob@x", SAVED, ""}});
    receive(contact, "r", nullptr, "hi", 40);
    receive(contact, "r", nullptr, "there", 50);
    process(contact);
    contact->setSeenAllMessages();
    process(contact);
    EXPECT_EQ((std::vector<std::string>{"in hi@40", "in there@50"}), oldestFirst(contact));
}

TEST_F(ContactChat, ConversationsFollowResourceAndThread)
{
    Contact* contact = make({{1, "other@x", SAVED, ""}});
    receive(contact, "a", nullptr, "1", 1);
    receive(contact, "b", nullptr, "2", 2);
    receive(contact, "a", "t1", "3", 3);
    receive(contact, "a", nullptr, "4", 4);
    receive(contact, "b", "", "5", 5);
    const std::vector<const ConversationHandle*> handles = conversations(contact);
    ASSERT_EQ(5u, handles.size());
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_NE(handles[0], handles[2]);
    EXPECT_EQ(handles[0], handles[3]);
    EXPECT_EQ(handles[1], handles[4]);
    EXPECT_EQ("b", handles[1]->getResource());
    EXPECT_EQ("t1", handles[2]->getThread());
    // The debug dump lists each conversation, with its thread when it has one.
    {
        char text[4096];
        TextBuffer<char> writer(text, sizeof(text));
        contact->writeDebug(&writer);
        const std::string dump(writer.getBuffer(), writer.getLength());
        for (const char* line : {"  Conversation with a\n", "  Conversation with b\n",
                                 "  Conversation with a thread t1\n"})
            EXPECT_NE(std::string::npos, dump.find(line)) << line << dump;
    }
    // Body bytes are kept exactly, unseen and incoming.
    EXPECT_EQ((std::vector<std::string>{"in 1@1*", "in 2@2*", "in 3@3*", "in 4@4*", "in 5@5*"}),
              oldestFirst(contact));

    // Resource a goes offline: its two conversations go, b's stays.
    m_user->deletingObject();
    contact->resourceOffline("a", 1);
    m_user->doneDeletingObject();
    receive(contact, "b", nullptr, "6", 6);
    receive(contact, "a", nullptr, "7", 7);
    const std::vector<const ConversationHandle*> after = conversations(contact);
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ(handles[1], after[0]);
    EXPECT_EQ("a", after[1]->getResource());

    // Every resource offline: none is left, and a new message makes a new conversation.
    m_user->deletingObject();
    contact->resourceOffline(nullptr, 0);
    m_user->doneDeletingObject();
    receive(contact, "b", nullptr, "8", 8);
    const std::vector<const ConversationHandle*> last = conversations(contact);
    ASSERT_EQ(1u, last.size());
    EXPECT_EQ("b", last[0]->getResource());

    // Not connected: sending fails and stores nothing, with or without a handle.
    const unsigned before = contact->enumerateMessagesOldestToNewest(nullptr);
    EXPECT_FALSE(contact->sendMessage(last[0], "answer"));
    EXPECT_FALSE(contact->sendMessage(nullptr, "answer"));
    EXPECT_EQ(before, contact->enumerateMessagesOldestToNewest(nullptr));
    // Without an XMPP address nothing is tried.
    EXPECT_FALSE(make({{3, "555", SAVED, ""}})->sendMessage(nullptr, "x"));
}

TEST_F(ContactChat, RecentCallsGiveCallLinesAndTheRecentContactsList)
{
    struct Case
    {
        const char* title;
        uint32_t direction;
        bool accepted;      // an incoming call was answered
        bool everConnected; // somebody took an outgoing call
        bool oneToOne;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"incoming answered", 0, true, false, true, {"in start@100", "in end@160+60"}},
        {"incoming missed", 0, false, true, true, {"in failed@100"}},
        {"outgoing taken", 1, false, true, true, {"start@100", "end@160+60"}},
        {"outgoing not taken", 1, true, false, true, {"failed@100"}},
        {"group call: no lines", 1, true, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Contact* contact = make({{1, "bob@x", SAVED, ""}});
        ZvManagementClientMessages::RecentInvitationListEntry entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.m_direction =
            static_cast<ZvManagementClientMessages::RecentInvitationListEntry::Direction>(
                c.direction);
        entry.m_accepted = c.accepted;
        entry.m_inviteTime.m_time = 100;
        entry.m_leaveTime.m_time = 160;
        entry.m_participantCount = 1;
        entry.m_participants[0].m_everConnected = c.everConnected;
        const RecentCall::CreateAttributes attributes = {"item", &entry};
        m_user->deletingObject();
        RecentCall* call = createRecentCall(m_user, {this, __FILE__, __LINE__}, &attributes);
        contact->addedToRecents(call, c.oneToOne);
        m_user->doneDeletingObject();
        EXPECT_EQ(0u, contact->enumerateRecentCalls(nullptr));
        process(contact);
        EXPECT_EQ(1u, contact->enumerateRecentCalls(nullptr));
        EXPECT_EQ(c.expected, oldestFirst(contact));
        modeltest::applyQueuedEvents(m_user->getRecentContactsList());
        EXPECT_TRUE(m_user->getRecentContactsList()->contains(contact));

        // The call leaves: the contact leaves the recent contacts with its last call.
        m_user->deletingObject();
        contact->removedFromRecents(call);
        call->signalRelease(this, __FILE__, __LINE__);
        m_user->doneDeletingObject();
        modeltest::applyQueuedEvents(m_user->getRecentContactsList());
        EXPECT_FALSE(m_user->getRecentContactsList()->contains(contact));
        EXPECT_EQ(0u, contact->enumerateRecentCalls(nullptr));
    }
}

TEST_F(ContactChat, ContactListSwallowsRepeatsAndStrangers)
{
    struct Case
    {
        const char* title;
        std::vector<int> operations; // ContactListEvent types, in order
        std::vector<int> shown;      // what processEvent hands to the UI
        bool member;
    };
    const int ADD = ContactListEvent::EVENT_TYPE_ADD;
    const int REMOVE = ContactListEvent::EVENT_TYPE_REMOVE;
    const Case cases[] = {
        {"double add", {ADD, ADD}, {ADD}, true},
        {"add then remove", {ADD, REMOVE}, {ADD, REMOVE}, false},
        {"remove of an absent contact", {REMOVE}, {}, false},
        {"add, remove, add", {ADD, REMOVE, ADD}, {ADD, REMOVE, ADD}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Contact* contact = make({{1, "bob@x", SAVED, ""}});
        ContactList* list = m_user->getRecentContactsList();
        const int32_t before = contact->getCoreReferenceCount();
        m_user->deletingObject();
        for (int operation : c.operations)
            if (operation == ADD)
                list->addContact(contact);
            else
                list->removeContact(contact);
        m_user->doneDeletingObject();
        std::vector<int> shown;
        while (ContactListEvent* event = list->processEvent()) {
            shown.push_back(event->getType());
            EXPECT_EQ(contact, event->getContact());
            m_user->deletingObject();
            delete event;
            m_user->doneDeletingObject();
        }
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.member, list->contains(contact));
        // The list holds exactly one reference while the contact is a member.
        EXPECT_EQ(before + (c.member ? 1 : 0), contact->getCoreReferenceCount());
        EXPECT_EQ(c.member ? 1u : 0u, list->enumerateContacts(nullptr));
        if (c.member) {
            m_user->deletingObject();
            list->removeContact(contact);
            m_user->doneDeletingObject();
            modeltest::applyQueuedEvents(list);
        }
    }
}

TEST_F(ContactChat, FindingByGuidAndRefreshingFromTheDirectory)
{
    Contact* listed = make({{1, "ann@x", SAVED, ""}});
    Contact* asked = make({{1, "bob@x", SAVED, ""}});
    ZvManagementClientMessages::Contact entry = modeltest::listEntry("Ann", "", "");
    ZvGuid pending;
    zv_guid_generate(&pending);
    // The searches skip contacts no model holds (core count 0): a list or a call holds these.
    m_user->deletingObject();
    asked->signalReference(this, __FILE__, __LINE__);
    listed->update(&entry);
    asked->setPendingGuid(&pending);
    bool byListGuid = false;
    EXPECT_EQ(listed, m_user->findContact(&entry.m_guid, &byListGuid));
    EXPECT_TRUE(byListGuid);
    EXPECT_EQ(asked, m_user->findContact(&pending, &byListGuid));
    EXPECT_FALSE(byListGuid);
    ZvGuid unknown;
    zv_guid_generate(&unknown);
    EXPECT_EQ(nullptr, m_user->findContact(&unknown, &byListGuid));
    m_user->doneDeletingObject();

    // The directory: found by key first, else by JID; updated under the data-store lock.
    ZvManagementClientMessages::DirectoryServiceRecord record = modeltest::directoryRecord();
    zv_string_copy(record.m_jid, sizeof(record.m_jid), "BOB@x");
    zv_string_copy(record.m_displayName, sizeof(record.m_displayName), "Bob Dir");
    zv_string_copy(record.m_key, sizeof(record.m_key), "key-bob");
    EXPECT_EQ(asked, m_user->findAndUpdateContact(&record));
    EXPECT_EQ("Bob Dir", asked->getDisplayName());
    EXPECT_EQ("key-bob", asked->getDirectoryKey());
    EXPECT_FALSE(asked->isDataStoreLocked());
    zv_string_copy(record.m_jid, sizeof(record.m_jid), "nobody@x");
    zv_string_copy(record.m_displayName, sizeof(record.m_displayName), "Bob Again");
    EXPECT_EQ(asked, m_user->findAndUpdateContact(&record));
    EXPECT_EQ("Bob Again", asked->getDisplayName());
    zv_string_copy(record.m_key, sizeof(record.m_key), "key-carol");
    zv_string_copy(record.m_jid, sizeof(record.m_jid), "carol@x");
    EXPECT_EQ(nullptr, m_user->findAndUpdateContact(&record));
    Contact* made = m_user->createContact({this, __FILE__, __LINE__}, &record);
    m_made.push_back(made);
    EXPECT_EQ(nullptr, m_user->findAndUpdateContact(&record));
    EXPECT_EQ(made, m_user->findContactByJid("Carol@X"));
    m_user->deletingObject();
    made->signalReference(this, __FILE__, __LINE__);
    m_user->doneDeletingObject();
    EXPECT_EQ(made, m_user->findAndUpdateContact(&record));
    m_user->deletingObject();
    made->signalRelease(this, __FILE__, __LINE__);
    asked->signalRelease(this, __FILE__, __LINE__);
    m_user->doneDeletingObject();
}

TEST_F(ContactChat, ReceiversDropSendersThatAreNoJids)
{
    auto* messages = receiver<::Xmpp::MessageEventHandler>();
    auto* presence = receiver<::Xmpp::PresenceEventHandler>();
    auto* roster = receiver<ClientCore::Xmpp::RosterListEventHandler>();
    for (const char* from : {"", "@x", "a@b@c", "no at all/"}) {
        SCOPED_TRACE(from);
        messages->messageReceived(from, std::strlen(from), "user@x", 6, "1", 1,
                                  ::Xmpp::CHAT_TYPE_CHAT, strdup("body"), 4, strdup("s"), 1,
                                  nullptr, 0, 1);
        presence->subscriptionRequest(from, std::strlen(from), "1", 1);
    }
    messages->messageReceived(nullptr, 0, nullptr, 0, nullptr, 0, ::Xmpp::CHAT_TYPE_CHAT,
                              strdup("body"), 4, nullptr, 0, nullptr, 0, 1);
    EXPECT_EQ(nullptr, m_user->findContactByJid("a@b@c"));
    // Roster presence and list removals for entries the hub never made are dropped too.
    RosterEntry stranger("stranger@x", ::Xmpp::PRESENCE_STATE_AVAILABLE, ::Xmpp::CLIENT_TYPE_PC);
    roster->contactOnline(&stranger);
    roster->contactOffline(&stranger);
    EXPECT_EQ(nullptr, m_user->findContactByJid("stranger@x"));
    UserModels::FavouriteListEventHandler favourites(m_user);
    ZvGuid unknown;
    zv_guid_generate(&unknown);
    favourites.contactRemoved(&unknown);

    // A valid sender gets a contact whose history holds the message; a burst keeps its order.
    const std::string from = "burst@x/phone";
    for (int i = 0; i < 1000; ++i) {
        const std::string body = std::to_string(i);
        messages->messageReceived(from.c_str(), from.size(), "user@x", 6, nullptr, 0,
                                  ::Xmpp::CHAT_TYPE_CHAT, strdup(body.c_str()), body.size(),
                                  nullptr, 0, nullptr, 0, 1000 + i / 10);
    }
    Contact* burst = m_user->findContactByJid("burst@x");
    ASSERT_NE(nullptr, burst);
    m_senders.push_back(burst);
    process(burst);
    const std::vector<std::string> lines = oldestFirst(burst);
    ASSERT_EQ(1000u, lines.size());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ("in " + std::to_string(i) + "@" + std::to_string(1000 + i / 10) + "*", lines[i]);
}

TEST_F(ContactChat, AddressIndexGivesWhatTheWalkGives)
{
    // Addresses shared between contacts in several letter cases and types.
    const std::vector<std::string> pool = {"ann@x",   "ANN@x", "bob@y", "Bob@Y", "555",
                                           "sip:c@z", "d@x",   "D@X",   "e@x",   "ann@x.y"};
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int i = 0; i < 40; ++i) {
        std::vector<modeltest::Method> methods;
        for (unsigned m = next(4); m > 0; --m)
            methods.push_back({static_cast<int>(1 + next(4)), pool[next(pool.size())], SAVED, ""});
        make(methods);
    }
    // The walk over the hub's contact set (pointer order): the special contacts and ours.
    auto walk = [&](CONTACT_METHOD_TYPE type, const char* address, unsigned long length,
                    ContactMethod** matching) -> Contact* {
        std::set<Contact*> all(m_made.begin(), m_made.end());
        all.insert(m_user->getSelfContact());
        all.insert(m_user->getServerContact());
        for (Contact* contact : all)
            if (contact->matchesContactMethod(type, address, length, matching))
                return contact;
        return nullptr;
    };
    auto compare = [&](const char* stage) {
        SCOPED_TRACE(stage);
        m_user->deletingObject();
        for (int type = 0; type <= CONTACT_METHOD_TYPE_MEETING; ++type)
            for (const std::string& address : pool)
                for (unsigned long length :
                     {0ul, 3ul, static_cast<unsigned long>(address.size())}) {
                    ContactMethod* byWalk = nullptr;
                    ContactMethod* byIndex = nullptr;
                    Contact* expected = walk(static_cast<CONTACT_METHOD_TYPE>(type),
                                             address.c_str(), length, &byWalk);
                    Contact* found = m_user->findContact(static_cast<CONTACT_METHOD_TYPE>(type),
                                                         address.c_str(), length, &byIndex);
                    ASSERT_EQ(expected, found) << type << " " << address << " " << length;
                    if (expected) {
                        ASSERT_EQ(byWalk, byIndex);
                    }
                }
        m_user->doneDeletingObject();
    };
    compare("made");

    // Every way a method list changes: directory updates, edits, removal of the contact.
    for (size_t i = 0; i < m_made.size(); i += 3) {
        ZvManagementClientMessages::DirectoryServiceRecord record = modeltest::directoryRecord();
        zv_string_copy(record.m_jid, sizeof(record.m_jid), pool[next(pool.size())].c_str());
        zv_string_copy(record.m_phone, sizeof(record.m_phone), "555");
        m_user->deletingObject();
        m_made[i]->update(&record);
        m_user->doneDeletingObject();
    }
    for (size_t i = 1; i < m_made.size(); i += 3) {
        ContactMethod* first = m_made[i]->getContactMethod();
        if (first)
            m_made[i]->removeContactMethod(first);
        m_made[i]->addContactMethod("", CONTACT_METHOD_TYPE_EMAIL, SAVED,
                                    pool[next(pool.size())].c_str(), 0);
    }
    for (size_t i = 2; i < m_made.size(); i += 6)
        m_made[i]->clearContactMethods();
    compare("changed");
    std::vector<Contact*> kept;
    for (size_t i = 0; i < m_made.size(); ++i)
        if (i % 4 == 0) {
            process(m_made[i]);
            modeltest::desktopRelease(m_made[i]);
        } else {
            kept.push_back(m_made[i]);
        }
    modeltest::deletePendingModels(m_user);
    m_made = kept;
    compare("some gone");
}

} // namespace
