// Contacts and meetrooms against prosody and the test conferencing server: two accounts sign
// in with our XMPP client; the management component answers the contact and meetroom requests
// and publishes their effects on the accounts' own nodes and on the meetrooms' member nodes,
// which the contact list, the meetroom lists and a member list follow.
// test-labels: threads network
#if __has_include("protocols/xmpp/xmpp_client.h")

#include "client_core/zv_control/contact_list.h"
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/meetroom_list.h"
#include "client_core/zv_control/meetroom_member_list.h"
#include "client_core/zv_control/meetroom_requests.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using ZvManagementClientMessages::AddContactRequest;
using ZvManagementClientMessages::AddContactResponse;
using ZvManagementClientMessages::Contact;
using ZvManagementClientMessages::ModifyContactRequest;
using ZvMeetroomMessages::MeetroomCreateRequest;
using ZvMeetroomMessages::MeetroomCreateResponse;
using ZvMeetroomMessages::MeetroomEditRequest;
using ZvMeetroomMessages::UriQueryAnswer;
using ZvMeetroomMessages::UriQueryRequest;
using ZvMeetroomMessages::UriQueryResponse;
using ZvMeetroomMessages::UriQueryResponseHandler;

const char* const MANAGEMENT = "mgmt.localhost";

std::string text(const ZvGuid& guid)
{
    char out[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(out, &guid);
    return out;
}

using Events = controltest::EventLines;

// The models' side of one signed-in account: every handler interface as lines.
class Account : public Xmpp::CommonEventHandler,
                public ContactListEventHandler,
                public MeetroomListEventHandler,
                public MeetroomMemberListEventHandler,
                public CreateMeetroomResponseHandler,
                public EditMeetroomResponseHandler,
                public DestroyMeetroomResponseHandler,
                public MeetroomMemberAddResponseHandler,
                public MeetroomMemberRemoveResponseHandler
{
public:
    void connected() override { m_events.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_events.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}

    void contactAdded(const Contact* c) override
    {
        m_events.add("contact " + text(c->m_guid) + " " + c->m_display);
    }
    void contactRemoved(const ZvGuid* guid) override
    {
        m_events.add("contact removed " + text(*guid));
    }

    void meetroomListServerChanged(const char* name) override
    {
        m_events.add(std::string("list server ") + name);
    }
    void meetroomAdded(MeetroomListEntryInterface* e) override
    {
        m_events.add("meetroom " + describe(e));
    }
    void meetroomRemoved(MeetroomListEntryInterface* e) override
    {
        m_events.add("meetroom removed " + describe(e));
    }
    void meetroomModified(MeetroomListEntryInterface* e) override
    {
        m_events.add("meetroom modified " + describe(e));
    }
    static std::string describe(MeetroomListEntryInterface* e)
    {
        ZvGuid guid;
        e->getGuid(&guid);
        char name[256];
        e->getName(name, sizeof(name));
        return text(guid) + " " + name;
    }

    void memberAdded(MeetroomMemberListEntryInterface* e) override
    {
        m_events.add("member " + member(e));
    }
    void memberRemoved(MeetroomMemberListEntryInterface* e) override
    {
        m_events.add("member removed " + member(e));
    }
    void memberModified(MeetroomMemberListEntryInterface* e) override
    {
        m_events.add("member modified " + member(e));
    }
    static std::string member(MeetroomMemberListEntryInterface* e)
    {
        char jid[256];
        e->getJid(jid, sizeof(jid));
        return std::string(jid) + (e->isAdministrator() ? " admin" : "");
    }

    void success(const MeetroomCreateResponse* response) override
    {
        std::lock_guard<std::mutex> lock(m_createdMutex);
        m_created = response->m_guid;
        m_events.add("created");
    }
    void success() override { m_events.add("success"); }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_events.add("failure " + std::to_string(condition));
    }
    ZvGuid created()
    {
        std::lock_guard<std::mutex> lock(m_createdMutex);
        return m_created;
    }

    bool signIn(const std::string& name, unsigned short port, xmpptest::TestAllocator* allocator,
                std::string* error)
    {
        m_xmpp = controltest::signInTestUser(this, &m_events, allocator, port, 2000, error, name);
        if (!m_xmpp)
            return false;
        // The lists advertise "+notify" in the capabilities of the presence that follows, so
        // the account's service pushes their nodes.
        m_contacts = createContactList(this, m_xmpp);
        m_contacts->setServerAddress(MANAGEMENT);
        m_meetrooms = createMeetroomList(this, m_xmpp);
        m_xmpp->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
        return true;
    }
    void signOut()
    {
        delete m_contacts;
        delete m_meetrooms;
        controltest::signOutTestUser(m_xmpp, &m_events);
    }

    Events m_events;
    Xmpp::ClientInterface* m_xmpp = nullptr;
    ContactListInterface* m_contacts = nullptr;
    MeetroomList* m_meetrooms = nullptr;

private:
    std::mutex m_createdMutex;
    ZvGuid m_created = {};
};

// The caller's handler of an add-contact request (the IQ's own response handler).
class AddAnswer : public ZvManagementClientMessages::AddContactResponseHandler
{
public:
    void gotResponse() override
    {
        AddContactResponse response = AddContactResponse();
        const Xmpp::ERROR_CONDITION condition = getResponse(&response);
        m_events.add(condition ? "failure " + std::to_string(condition)
                               : "added " + text(response.m_guid));
    }
    Events m_events;
};

// A URI query sent as the models send it (one slot, an IQ get), its answer as a line.
class UriAnswer : public UriQueryResponseHandler
{
public:
    void gotResponse() override
    {
        UriQueryResponse response = UriQueryResponse();
        const Xmpp::ERROR_CONDITION condition = getResponse(&response);
        if (condition != Xmpp::ERROR_CONDITION_NONE || response.m_count != 1) {
            m_events.add("failure " + std::to_string(condition));
            return;
        }
        const UriQueryAnswer& a = response.m_slots[0];
        m_events.add(std::string(ZvMeetroomMessages::uriStatusToString(a.m_status)) + " " +
                     a.m_snippet + " " + a.m_sipAddress);
    }
    Events m_events;
};

bool queryUri(Xmpp::CommonInterface* client, const ZvGuid& meetroom, const char* uri, bool hint,
              UriAnswer* answer)
{
    UriQueryRequest request = UriQueryRequest();
    request.m_meetroomGuid = meetroom;
    zv_string_copy(request.m_slots[0].m_uri, sizeof(request.m_slots[0].m_uri), uri);
    request.m_slots[0].m_uriIsHint = hint;
    request.m_count = 1;
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvMeetroomMessages::writeUriQueryRequest(&buffer, &request);
    return sendControlRequest(client, MANAGEMENT, Xmpp::IQ_TYPE_GET, buffer, answer);
}

class ProsodyContactsMeetrooms : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new TestConferencingServer();
        s_store = new ContactMeetroomStore(s_server);
        ServerBehaviour management = ServerBehaviour::management();
        s_store->install(&management);
        s_server->addServer(MANAGEMENT, management);
        if (!s_server->start({"user", "other"})) {
            s_error = s_server->error();
            return;
        }
        s_user = new Account();
        s_other = new Account();
        if (!s_user->signIn("user", s_server->port(), &s_allocator, &s_error) ||
            !s_other->signIn("other", s_server->port(), &s_allocator, &s_error))
            return;
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        if (s_user)
            s_user->signOut();
        if (s_other)
            s_other->signOut();
        delete s_user;
        delete s_other;
        delete s_store;
        delete s_server;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_user->m_events.clear();
        s_other->m_events.clear();
    }
    // Creates a meetroom as user and waits until it is in user's list; its GUID.
    static ZvGuid createRoom(const char* name)
    {
        MeetroomCreateRequest request = MeetroomCreateRequest();
        zv_string_copy(request.m_name, sizeof(request.m_name), name);
        EXPECT_TRUE(createMeetroom(&request, s_user, s_user->m_xmpp, MANAGEMENT));
        EXPECT_TRUE(s_user->m_events.waitFor("created")) << s_user->m_events.all();
        const ZvGuid guid = s_user->created();
        EXPECT_TRUE(s_user->m_events.waitFor("meetroom " + text(guid) + " " + name))
            << s_user->m_events.all();
        return guid;
    }

    static xmpptest::TestAllocator s_allocator;
    static TestConferencingServer* s_server;
    static ContactMeetroomStore* s_store;
    static Account* s_user;
    static Account* s_other;
    static bool s_ready;
    static std::string s_error;
};

xmpptest::TestAllocator ProsodyContactsMeetrooms::s_allocator;
TestConferencingServer* ProsodyContactsMeetrooms::s_server = nullptr;
ContactMeetroomStore* ProsodyContactsMeetrooms::s_store = nullptr;
Account* ProsodyContactsMeetrooms::s_user = nullptr;
Account* ProsodyContactsMeetrooms::s_other = nullptr;
bool ProsodyContactsMeetrooms::s_ready = false;
std::string ProsodyContactsMeetrooms::s_error;

TEST_F(ProsodyContactsMeetrooms, ContactsAddedModifiedAndRemoved)
{
    AddContactRequest request = AddContactRequest();
    zv_string_copy(request.m_display, sizeof(request.m_display), "Ann <A&B>");
    request.m_methodCount = 1;
    request.m_methods[0].m_type = ZvManagementClientMessages::INVITATION_TYPE_SIP;
    zv_string_copy(request.m_methods[0].m_value, sizeof(request.m_methods[0].m_value),
                   "sip:ann@example.com");
    AddAnswer first, second;
    ASSERT_TRUE(s_user->m_contacts->addContact(&request, &first));
    zv_string_copy(request.m_display, sizeof(request.m_display), "Bob");
    ASSERT_TRUE(s_user->m_contacts->addContact(&request, &second));
    auto guidOf = [](AddAnswer& answer) {
        const std::string line = answer.m_events.waitForLine("added ");
        return line.empty() ? line : line.substr(6);
    };
    const std::string ann = guidOf(first), bob = guidOf(second);
    ASSERT_FALSE(ann.empty()) << first.m_events.all();
    ASSERT_FALSE(bob.empty()) << second.m_events.all();
    EXPECT_TRUE(s_user->m_events.waitFor("contact " + ann + " Ann <A&B>"))
        << s_user->m_events.all();
    EXPECT_TRUE(s_user->m_events.waitFor("contact " + bob + " Bob")) << s_user->m_events.all();
    EXPECT_EQ(2u, s_store->contacts("user").size());

    // Modified: the whole contact again, as another announcement.
    ModifyContactRequest modify = ModifyContactRequest();
    ASSERT_TRUE(zv_guid_from_string(&modify.m_guid, ann.c_str()));
    modify.m_contact = request;
    zv_string_copy(modify.m_contact.m_display, sizeof(modify.m_contact.m_display), "Ann Smith");
    ASSERT_TRUE(s_user->m_contacts->modifyContact(&modify));
    EXPECT_TRUE(s_user->m_events.waitFor("contact " + ann + " Ann Smith"))
        << s_user->m_events.all();

    // Removed: the retraction reaches the models; the other contact stays.
    ASSERT_TRUE(s_user->m_contacts->removeContact(&modify.m_guid));
    EXPECT_TRUE(s_user->m_events.waitFor("contact removed " + ann)) << s_user->m_events.all();
    EXPECT_EQ(1u, s_store->contacts("user").count(bob));
    EXPECT_EQ(0u, s_store->contacts("user").count(ann));

    // A refused add reaches the caller's handler; the other account heard nothing of all this.
    s_store->setReply("addContact", Reply::error(Xmpp::ERROR_CONDITION_NOT_ALLOWED));
    AddAnswer refused;
    ASSERT_TRUE(s_user->m_contacts->addContact(&request, &refused));
    EXPECT_TRUE(refused.m_events.waitFor("failure 12")) << refused.m_events.all();
    s_store->setReply("addContact", Reply::answer());
    EXPECT_EQ("", s_other->m_events.all());
}

TEST_F(ProsodyContactsMeetrooms, MeetroomsCreatedEditedQueriedAndDestroyed)
{
    const ZvGuid room = createRoom("Team Room");
    EXPECT_TRUE(s_user->m_events.waitFor("list server mgmt.localhost")) << s_user->m_events.all();
    MeetroomListEntry* entry = s_user->m_meetrooms->lookupEntryByGuid(&room);
    ASSERT_NE(nullptr, entry);
    char host[256];
    entry->getPubsubServerAddress(host, sizeof(host));
    EXPECT_STREQ("pubsub.localhost", host);

    // Edited: the list item carries the new name.
    MeetroomEditRequest edit = MeetroomEditRequest();
    edit.m_guid = room;
    zv_string_copy(edit.m_name, sizeof(edit.m_name), "Blue Room");
    s_user->m_events.clear();
    ASSERT_TRUE(editMeetroom(&edit, s_user, s_user->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_user->m_events.waitFor("meetroom modified " + text(room) + " Blue Room"))
        << s_user->m_events.all();
    EXPECT_TRUE(s_user->m_events.waitFor("success"));

    // URI queries against the addresses in use (the meetroom took "team.room" from its name).
    struct Query
    {
        const char* title;
        ZvGuid meetroom;
        const char* uri;
        bool hint;
        const char* expected;
    };
    const ZvGuid none = {};
    const Query queries[] = {
        {"its own address", room, "team.room", false,
         "clashSamemeetRoom team.room team.room@localhost"},
        {"taken by another meetroom", none, "TEAM.room", false,
         "clashOthermeetRoom TEAM.room TEAM.room@localhost"},
        {"free", none, "sales", false, "available sales sales@localhost"},
        {"not an address", none, "a b", false, "invalid  "},
        {"a name as hint", none, "Team Room", true, "available team.room2 team.room2@localhost"},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.title);
        UriAnswer answer;
        ASSERT_TRUE(queryUri(s_user->m_xmpp, q.meetroom, q.uri, q.hint, &answer));
        EXPECT_TRUE(answer.m_events.waitFor(q.expected)) << answer.m_events.all();
    }

    // Only an administrator edits; an unknown meetroom is not found.
    s_other->m_events.clear();
    ASSERT_TRUE(editMeetroom(&edit, s_other, s_other->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_other->m_events.waitFor("failure 6")) << s_other->m_events.all();
    ZvGuid unknown;
    zv_guid_generate(&unknown);
    s_user->m_events.clear();
    ASSERT_TRUE(destroyMeetroom(&unknown, s_user, s_user->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_user->m_events.waitFor("failure 9")) << s_user->m_events.all();

    // Destroyed: it leaves the list.
    s_user->m_events.clear();
    ASSERT_TRUE(destroyMeetroom(&room, s_user, s_user->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_user->m_events.waitFor("meetroom removed " + text(room) + " Blue Room"))
        << s_user->m_events.all();
}

TEST_F(ProsodyContactsMeetrooms, MembersAddedAndRemoved)
{
    const ZvGuid room = createRoom("Members");
    MeetroomListEntry* entry = s_user->m_meetrooms->lookupEntryByGuid(&room);
    ASSERT_NE(nullptr, entry);
    char host[256];
    entry->getPubsubServerAddress(host, sizeof(host));
    // Subscribing brings the current members: the creator, administrator.
    MeetroomMemberList* members =
        createMeetroomMemberList(s_user, &room, s_user->m_xmpp, host, false);
    EXPECT_TRUE(s_user->m_events.waitFor("member user@localhost admin")) << s_user->m_events.all();

    // Added: the member list grows and the new member's own meetroom list shows the meetroom.
    ASSERT_TRUE(addMeetroomMember(&room, "other@localhost", s_user, s_user->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_user->m_events.waitFor("member other@localhost")) << s_user->m_events.all();
    EXPECT_TRUE(s_user->m_events.waitFor("member modified user@localhost admin"));
    EXPECT_TRUE(s_other->m_events.waitFor("meetroom " + text(room) + " Members"))
        << s_other->m_events.all();
    ZvMeetroomMessages::MeetroomMemberPermissions permissions = {};
    s_other->m_meetrooms->lookupEntryByGuid(&room)->getPermissions(&permissions);
    EXPECT_FALSE(permissions.m_destroy);
    EXPECT_TRUE(permissions.m_postMessages);

    // Removed: the member leaves both lists.
    s_user->m_events.clear();
    ASSERT_TRUE(removeMeetroomMember(&room, "other@localhost", s_user, s_user->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_user->m_events.waitFor("member removed other@localhost"))
        << s_user->m_events.all();
    EXPECT_TRUE(s_other->m_events.waitFor("meetroom removed " + text(room) + " Members"))
        << s_other->m_events.all();
    EXPECT_TRUE(s_user->m_events.waitFor("success"));
    s_user->m_events.clear();
    ASSERT_TRUE(removeMeetroomMember(&room, "other@localhost", s_user, s_user->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_user->m_events.waitFor("failure 9")) << s_user->m_events.all();

    // Suspended, the list hears nothing; resumed, the subscription brings the list again.
    members->suspend(true);
    ASSERT_TRUE(addMeetroomMember(&room, "carol@localhost", s_user, s_user->m_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_user->m_events.waitFor("success"));
    s_user->m_events.clear();
    members->suspend(false);
    EXPECT_TRUE(s_user->m_events.waitFor("member carol@localhost")) << s_user->m_events.all();
    members->suspend(true);
    delete members;
}

TEST_F(ProsodyContactsMeetrooms, MeetroomListItemsAreSnapshots)
{
    // Items of the test's own on other's meetroom list node: the second leaves out the first
    // meetroom and lists the second without membership.
    std::vector<ZvMeetroomMessages::MeetroomListEntry> entries(2);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = ZvMeetroomMessages::MeetroomListEntry();
        zv_guid_generate(&entries[i].m_guid);
        zv_string_copy(entries[i].m_name, sizeof(entries[i].m_name), i ? "Two" : "One");
        entries[i].m_member = true;
        entries[i].m_messageBoardEnabled = true;
    }
    ASSERT_TRUE(s_store->publishMeetroomList("other", "elsewhere.localhost", entries));
    EXPECT_TRUE(s_other->m_events.waitFor("meetroom " + text(entries[1].m_guid) + " Two"))
        << s_other->m_events.all();
    EXPECT_TRUE(s_other->m_events.waitFor("list server elsewhere.localhost"));
    s_other->m_events.clear();
    entries[1].m_member = false;
    ASSERT_TRUE(s_store->publishMeetroomList("other", "elsewhere.localhost", {entries[1]}));
    EXPECT_TRUE(s_other->m_events.waitFor("meetroom removed " + text(entries[1].m_guid) + " Two"))
        << s_other->m_events.all();
    EXPECT_TRUE(s_other->m_events.waitFor("meetroom removed " + text(entries[0].m_guid) + " One"))
        << s_other->m_events.all();
}

} // namespace

#endif
