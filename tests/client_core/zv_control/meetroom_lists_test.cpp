// The meetroom list and the member lists over the in-memory connection: every item is a full
// snapshot (added, modified, removed), the server name, entry queries, connection losses, the
// enumerator, the "+notify" feature and the member list's subscription following suspend.
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/meetroom_list.h"
#include "client_core/zv_control/meetroom_member_list.h"
#include "client_core/zv_control/pubsub_server.h"

#include "common/text_utils/zv_printf.h"
#include "tests/client_core/zv_control/control_test_support.h"

#include <functional>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using ZvMeetroomMessages::MeetroomMemberPermissions;

const std::string EVENT = "http://jabber.org/protocol/pubsub#event";
const std::string NS = "xmlns='http://orvik.net/protocol/meetroom'";
const std::string LIST_NODE = "http://orvik.net/protocol/meetroom/list";
const std::string ROOM = "0a000000-0000-0000-0000-000000000000";
const std::string MEMBERS_NODE = "http://orvik.net/protocol/meetroom/" + ROOM + "/members";

std::string guidOf(const MeetroomListEntryInterface* entry)
{
    ZvGuid guid;
    entry->getGuid(&guid);
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, &guid);
    return std::string(text).substr(0, 2);
}

std::string nameOf(const MeetroomListEntryInterface* entry)
{
    char name[256];
    entry->getName(name, sizeof(name));
    return name;
}

class Recorder : public MeetroomListEventHandler, public MeetroomMemberListEventHandler
{
public:
    void meetroomListServerChanged(const char* name) override
    {
        add("server " + std::string(name));
    }
    void meetroomAdded(MeetroomListEntryInterface* e) override
    {
        add("added " + guidOf(e) + " " + nameOf(e));
    }
    void meetroomRemoved(MeetroomListEntryInterface* e) override { add("removed " + guidOf(e)); }
    void meetroomModified(MeetroomListEntryInterface* e) override
    {
        add("modified " + guidOf(e) + " " + nameOf(e));
    }
    void memberAdded(MeetroomMemberListEntryInterface* e) override { add("added " + member(e)); }
    void memberRemoved(MeetroomMemberListEntryInterface* e) override
    {
        add("removed " + member(e));
    }
    void memberModified(MeetroomMemberListEntryInterface* e) override
    {
        add("modified " + member(e));
    }
    static std::string member(MeetroomMemberListEntryInterface* e)
    {
        char name[256], jid[256];
        e->getName(name, sizeof(name));
        e->getJid(jid, sizeof(jid));
        return std::string(name) + " " + jid + (e->isMember() ? " m" : "") +
               (e->isAdministrator() ? " a" : "");
    }
    void add(const std::string& line) { m_events += (m_events.empty() ? "" : "; ") + line; }
    std::string take()
    {
        std::string out;
        out.swap(m_events);
        return out;
    }
    std::string m_events;
};

// A meetroom list entry: "<guid digit pair>", name and further attributes or children.
std::string entry(const std::string& id, const std::string& name,
                  const std::string& more = " member='true'", const std::string& inner = "")
{
    return "<meetroomListEntry name='" + name + "' guid='" + id +
           "000000-0000-0000-0000-000000000000'" + more + ">" + inner + "</meetroomListEntry>";
}

class MeetroomLists : public ControlFixture
{
protected:
    void listItem(const std::string& inner, const std::string& from = "user@example.com",
                  const std::string& serverName = "mgmt.example.com")
    {
        m_connection->receive(
            "<message from='" + from + "'><event xmlns='" + EVENT + "'><items node='" + LIST_NODE +
            "'><item id='current'><meetroomList " + NS + " serverName='" + serverName + "'>" +
            inner + "</meetroomList></item></items></event></message>");
    }
    void memberItem(const std::string& inner)
    {
        m_connection->receive("<message from='pubsub.example.com'><event xmlns='" + EVENT +
                              "'><items node='" + MEMBERS_NODE +
                              "'><item id='current'><memberList " + NS + ">" + inner +
                              "</memberList></item></items></event></message>");
    }
    Recorder m_recorder;
};

TEST_F(MeetroomLists, EveryItemIsTheWholeList)
{
    MeetroomList* list = createMeetroomList(&m_recorder, m_connection);
    EXPECT_TRUE(sent().empty()); // no past items asked for: the server pushes the list
    struct Step
    {
        const char* title;
        std::string entries;
        std::string serverName;
        const char* expected;
    };
    const Step steps[] = {
        {"two meetrooms", entry("01", "One") + entry("02", "Two", " member='TRUE'"),
         "mgmt.example.com", "server mgmt.example.com; added 01 One; added 02 Two"},
        {"only the second: the first goes, the second is modified", entry("02", "Deux"),
         "mgmt.example.com", "modified 02 Deux; removed 01"},
        {"not a member any more, a shorter server name",
         entry("02", "Deux", "") + entry("03", "Three"), "mgmt.example",
         "server mgmt.example; added 03 Three; removed 02"},
        {"a malformed entry is dropped, the rest applied",
         entry("04", "Four") + "<meetroomListEntry name='Bad' guid='nonsense' member='true'/>" +
             "<other><meetroomListEntry name='Nested' guid='05000000-0000-0000-0000-000000000000'"
             " member='true'/></other>",
         "mgmt.example", "added 04 Four; removed 03"},
        {"an empty list", "", "mgmt.example", "removed 04"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        listItem(s.entries, "user@example.com", s.serverName);
        EXPECT_EQ(s.expected, m_recorder.take());
    }

    // Another publisher's list, and an item that is not a list, change nothing; an item
    // without a list element is an empty list.
    listItem(entry("06", "Six"));
    m_recorder.take();
    listItem(entry("07", "Seven"), "mallory@example.com");
    EXPECT_EQ("", m_recorder.take());
    m_connection->receive("<message from='user@example.com'><event xmlns='" + EVENT +
                          "'><items node='" + LIST_NODE +
                          "'><item id='current'/></items></event></message>");
    EXPECT_EQ("removed 06", m_recorder.take());
    delete list;
}

TEST_F(MeetroomLists, EntryQueries)
{
    MeetroomList* list = createMeetroomList(&m_recorder, m_connection);
    listItem(
        entry("01", "Admin", " member='true' administrator='true' pubsub='ps.example.com'") +
        entry("02", "Plain", " member='true' message_board_enabled='FALSE'",
              "<branding " + NS + " call_branding_id='0b000000-0000-0000-0000-000000000000'/>") +
        entry("03", "Explicit", " member='true'",
              "<permissions " + NS + " change_name='true' delete_all_messages='TRUE'/>") +
        "<meetroomListEntry name='Zero' guid='00000000-0000-0000-0000-000000000000' "
        "member='true'/>");
    auto lookup = [&](const char* id) {
        ZvGuid guid;
        zv_guid_from_string(&guid,
                            (std::string(id) + "000000-0000-0000-0000-000000000000").c_str());
        return list->lookupEntryByGuid(&guid);
    };
    MeetroomListEntry* admin = lookup("01");
    MeetroomListEntry* plain = lookup("02");
    MeetroomListEntry* explicitly = lookup("03");
    MeetroomListEntry* zero = lookup("00");
    ASSERT_TRUE(admin && plain && explicitly && zero);
    EXPECT_EQ(nullptr, lookup("09"));

    char host[256];
    ASSERT_TRUE(admin->getPubsubServerAddress(host, sizeof(host)));
    EXPECT_STREQ("ps.example.com", host);
    ASSERT_TRUE(plain->getPubsubServerAddress(host, sizeof(host)));
    EXPECT_STREQ(DEFAULT_PUBSUB_HOST, host);
    char small[4];
    ASSERT_TRUE(admin->getName(small, sizeof(small)));
    EXPECT_STREQ("Adm", small);

    ZvGuid guid;
    EXPECT_FALSE(admin->getBrandingId(&guid));
    ASSERT_TRUE(plain->getBrandingId(&guid));
    EXPECT_EQ(0x0b, guid.bytes[0]);
    EXPECT_TRUE(admin->getMessageBoardEnabled());
    EXPECT_FALSE(plain->getMessageBoardEnabled());
    EXPECT_FALSE(zero->getGuid(&guid));
    EXPECT_TRUE(admin->getGuid(&guid));

    // Permissions: as written, or derived from the administrator flag; deleting all messages
    // is left as the caller had it when the entry carries no permissions.
    auto flags = [](const MeetroomListEntryInterface* e, bool initial) {
        MeetroomMemberPermissions p;
        bool* all = &p.m_destroy;
        for (int i = 0; i < 9; ++i)
            all[i] = initial;
        e->getPermissions(&p);
        std::string out;
        for (int i = 0; i < 9; ++i)
            out += all[i] ? '1' : '0';
        return out;
    };
    EXPECT_EQ("111111110", flags(admin, false));
    EXPECT_EQ("111111111", flags(admin, true));
    EXPECT_EQ("000000110", flags(plain, false));
    EXPECT_EQ("000000111", flags(plain, true));
    EXPECT_EQ("010000001", flags(explicitly, false));
    EXPECT_EQ("010000001", flags(explicitly, true));

    // The enumerator removes and modifies entries as it says.
    struct Modifier : MeetroomListEnumeratorModifier
    {
        bool entry(MeetroomListEntryInterface* e, bool* remove) override
        {
            *remove = nameOf(e) == "Plain";
            return nameOf(e) == "Admin";
        }
    } modifier;
    m_recorder.take();
    list->enumerateEntries(&modifier);
    EXPECT_EQ("modified 01 Admin; removed 02", m_recorder.take());
    EXPECT_EQ(nullptr, lookup("02"));

    // The console listing, only with console logging.
    testing::internal::CaptureStdout();
    list->print();
    consoleLogging = true;
    list->print();
    consoleLogging = false;
    EXPECT_EQ("=== Meetroom list ====================\n"
              "Meetroom 'Zero'\n\tGUID 00000000-0000-0000-0000-000000000000\n"
              "Meetroom 'Admin'\n\tGUID 01000000-0000-0000-0000-000000000000\n"
              "Meetroom 'Explicit'\n\tGUID 03000000-0000-0000-0000-000000000000\n"
              "========================================\n",
              testing::internal::GetCapturedStdout());
    delete list;
}

TEST_F(MeetroomLists, ConnectionLossesAndTheNotifyFeature)
{
    MeetroomList* list = createMeetroomList(&m_recorder, m_connection);
    listItem(entry("01", "One") + entry("02", "Two"));
    m_recorder.take();
    // A lost connection keeps the meetrooms but forgets the server name.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ("", m_recorder.take());
    m_connection->goReady();
    listItem(entry("01", "One") + entry("02", "Two"));
    EXPECT_EQ("server mgmt.example.com; modified 01 One; modified 02 Two", m_recorder.take());
    // A disconnect the user asked for ends the list.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_EQ("removed 01; removed 02", m_recorder.take());
    m_connection->goReady();

    // "+notify" (which makes the server push the list) is advertised only while not suspended.
    const std::string notify = LIST_NODE + "+notify";
    const std::string discoInfo = "<query xmlns='http://jabber.org/protocol/disco#info'/>";
    EXPECT_NE(std::string::npos, serverRequest("example.com", discoInfo).find(notify));
    list->suspend(true);
    EXPECT_EQ(std::string::npos, serverRequest("example.com", discoInfo).find(notify));
    list->suspend(false);
    EXPECT_NE(std::string::npos, serverRequest("example.com", discoInfo).find(notify));
    delete list;
    EXPECT_EQ(std::string::npos, serverRequest("example.com", discoInfo).find(notify));
}

TEST_F(MeetroomLists, MemberListFollowsItsNodeWhileSubscribed)
{
    ZvGuid room;
    ASSERT_TRUE(zv_guid_from_string(&room, ROOM.c_str()));
    MeetroomMemberList* members =
        createMeetroomMemberList(&m_recorder, &room, m_connection, "pubsub.example.com", false);
    SentIq subscribe = sentOne();
    EXPECT_EQ("pubsub.example.com", subscribe.m_to);
    EXPECT_TRUE(subscribe.has("<subscribe node='" + MEMBERS_NODE + "'")) << subscribe.m_payload;

    struct Step
    {
        const char* title;
        std::string entries;
        const char* expected;
    };
    const Step steps[] = {
        {"two members",
         "<memberListEntry name='Ann' jid='ann@example.com' member='true' administrator='true'/>"
         "<memberListEntry name='Bob' jid='bob@example.com' member='TRUE'/>",
         "added Ann ann@example.com m a; added Bob bob@example.com"},
        {"the same JID in other letters is the same member; a missing one leaves",
         "<memberListEntry name='Ann B' jid='ANN@example.com' member='true'/>",
         "modified Ann B ann@example.com m; removed Bob bob@example.com"},
        {"an entry without a JID is dropped",
         "<memberListEntry name='Nobody' member='true'/>"
         "<memberListEntry name='Cy' jid='cy@example.com'/>",
         "added Cy cy@example.com; removed Ann B ann@example.com m"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        memberItem(s.entries);
        EXPECT_EQ(s.expected, m_recorder.take());
    }
    ASSERT_NE(nullptr, members->lookupEntry("CY@EXAMPLE.COM"));
    EXPECT_EQ(nullptr, members->lookupEntry("ann@example.com"));

    // Suspended: unsubscribed, and no item reaches it; resumed: subscribed again.
    members->suspend(true);
    SentIq unsubscribe = sentOne();
    EXPECT_TRUE(unsubscribe.has("<unsubscribe node='" + MEMBERS_NODE + "'"))
        << unsubscribe.m_payload;
    memberItem("");
    EXPECT_EQ("", m_recorder.take());
    members->suspend(true);
    EXPECT_TRUE(sent().empty());
    members->suspend(false);
    EXPECT_TRUE(sentOne().has("<subscribe node='" + MEMBERS_NODE + "'"));
    members->suspend(false);
    EXPECT_TRUE(sent().empty());
    memberItem("");
    EXPECT_EQ("removed Cy cy@example.com", m_recorder.take());

    testing::internal::CaptureStdout();
    memberItem("<memberListEntry name='Dee' jid='dee@example.com' member='true' "
               "administrator='true'/>");
    consoleLogging = true;
    members->print();
    consoleLogging = false;
    EXPECT_EQ("=== Meetroom member list for " + ROOM +
                  " ===============\n"
                  "Dee (dee@example.com) m a\n"
                  "==============================================\n",
              testing::internal::GetCapturedStdout());
    members->suspend(true);
    delete members;
    sent(); // the unsubscription

    // Started suspended, nothing is sent; without a server the default host serves the node.
    MeetroomMemberList* later =
        createMeetroomMemberList(&m_recorder, &room, m_connection, "", true);
    EXPECT_TRUE(sent().empty());
    later->suspend(false);
    EXPECT_EQ(DEFAULT_PUBSUB_HOST, sentOne().m_to);
    later->suspend(true);
    delete later;
}

} // namespace
