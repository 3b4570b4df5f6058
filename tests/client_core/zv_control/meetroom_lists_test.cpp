// The meetroom list and the member lists over the in-memory connection: every item is a full
// snapshot (added, modified, removed), the server name, entry queries, connection losses, the
// enumerator, the "+notify" feature and the member list's subscription following suspend.
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/meetroom_list.h"
#include "client_core/zv_control/meetroom_member_list.h"
#include "client_core/zv_control/pubsub_server.h"

#include "common/text_utils/zv_printf.h"
#include "tests/client_core/zv_control/control_test_support.h"

#include <cctype>
#include <functional>
#include <random>
#include <vector>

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
    static std::string memberMessage(const std::string& inner)
    {
        return "<message from='pubsub.example.com'><event xmlns='" + EVENT + "'><items node='" +
               MEMBERS_NODE + "'><item id='current'><memberList " + NS + ">" + inner +
               "</memberList></item></items></event></message>";
    }
    void memberItem(const std::string& inner) { m_connection->receive(memberMessage(inner)); }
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
    // An item cut off by a lost connection has applied what it held; the next whole item still
    // says the whole list.
    const std::string cut = "<message from='user@example.com'><event xmlns='" + EVENT +
                            "'><items node='" + LIST_NODE + "'><item id='current'><meetroomList " +
                            NS + " serverName='mgmt.example.com'>" + entry("03", "Three");
    EXPECT_TRUE(m_connection->receive(cut));
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    m_connection->goReady();
    m_recorder.take();
    listItem(entry("02", "Two"));
    EXPECT_EQ("server mgmt.example.com; modified 02 Two; removed 01; removed 03",
              m_recorder.take());
    listItem(entry("01", "One") + entry("02", "Two"));
    m_recorder.take();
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

// The member list as a plain vector searched from the front for the first JID equal ignoring
// case: the order and the reports the indexed list must keep.
class ReferenceMembers
{
public:
    struct Member
    {
        std::string name, jid;
        bool member, administrator, seen;
        std::string text() const
        {
            return name + " " + jid + (member ? " m" : "") + (administrator ? " a" : "");
        }
    };
    int find(const std::string& jid) const
    {
        for (size_t i = 0; i < m_members.size(); ++i)
            if (sameJid(m_members[i].jid, jid))
                return int(i);
        return -1;
    }
    const Member& member(int at) const { return m_members[size_t(at)]; }
    void item(const std::vector<Member>& entries)
    {
        for (const Member& e : entries) {
            const int at = find(e.jid);
            if (at < 0) {
                add(e);
                continue;
            }
            Member& known = m_members[at];
            known.name = e.name;
            known.member = e.member;
            known.administrator = e.administrator;
            known.seen = true;
            report("modified " + known.text());
        }
        sweep([](Member& m) { return !m.seen; });
        for (Member& m : m_members)
            m.seen = false;
    }
    void add(const Member& e)
    {
        m_members.push_back(e);
        m_members.back().seen = true;
        report("added " + e.text());
    }
    // Removes what `gone` says, reporting each.
    void sweep(const std::function<bool(Member&)>& gone)
    {
        for (size_t i = 0; i < m_members.size();) {
            if (gone(m_members[i])) {
                report("removed " + m_members[i].text());
                m_members.erase(m_members.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    std::string order() const
    {
        std::string out;
        for (const Member& m : m_members)
            out += (out.empty() ? "" : "; ") + m.text();
        return out;
    }
    std::string take()
    {
        std::string out;
        out.swap(m_events);
        return out;
    }

private:
    static bool sameJid(const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (toupper(static_cast<unsigned char>(a[i])) !=
                toupper(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    void report(const std::string& line) { m_events += (m_events.empty() ? "" : "; ") + line; }

    std::vector<Member> m_members;
    std::string m_events;
};

std::string memberEntry(const ReferenceMembers::Member& m)
{
    return "<memberListEntry name='" + m.name + "' jid='" + m.jid + "'" +
           (m.member ? " member='true'" : "") + (m.administrator ? " administrator='true'" : "") +
           "/>";
}

// Every entry in list order, through the enumerator; removes those named "Drop".
class MemberWalk : public MeetroomMemberListEnumeratorModifier
{
public:
    bool entry(MeetroomMemberListEntryInterface* e, bool* remove) override
    {
        const std::string text = Recorder::member(e);
        m_order += (m_order.empty() ? "" : "; ") + text;
        *remove = m_drop && text.compare(0, 5, "Drop ") == 0;
        return false;
    }
    bool m_drop = false;
    std::string m_order;
};

// Items full of duplicates and case variants, members added directly (a JID listed twice),
// removals through the enumerator and by the items' sweeps: the reports, the order and every
// lookup match the plain list's.
TEST_F(MeetroomLists, MemberListMatchesThePlainListItReplaces)
{
    ZvGuid room;
    ASSERT_TRUE(zv_guid_from_string(&room, ROOM.c_str()));
    MeetroomMemberList* members =
        createMeetroomMemberList(&m_recorder, &room, m_connection, "pubsub.example.com", false);
    sent();
    ReferenceMembers reference;
    std::mt19937 random(106);
    const char* const bases[] = {
        "ann@example.com", "bob@example.com", "cy@x", "dee@example.com", "eve@example.org",
        "fay@y",           "gus@example.com", "hal@z"};
    const char* const names[] = {"A", "B", "Drop", "C"};
    auto randomMember = [&] {
        std::string jid = bases[random() % 8];
        for (char& c : jid)
            if (random() % 3 == 0)
                c = char(toupper(static_cast<unsigned char>(c)));
        return ReferenceMembers::Member{names[random() % 4], jid, random() % 2 == 0,
                                        random() % 3 == 0, false};
    };
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned kind = random() % 6;
        if (kind < 2) {
            // Straight into the list, as the receiver would add it, even when already listed.
            const ReferenceMembers::Member m = randomMember();
            ZvMeetroomMessages::MeetroomMemberListEntry record = {};
            snprintf(record.m_name, sizeof(record.m_name), "%s", m.name.c_str());
            snprintf(record.m_jid, sizeof(record.m_jid), "%s", m.jid.c_str());
            record.m_member = m.member;
            record.m_administrator = m.administrator;
            MeetroomMemberListEntry entry(record);
            // Counted as seen by the item being read: the next item's sweep keeps it.
            members->addMember(&entry);
            reference.add(m);
        } else if (kind == 2) {
            MemberWalk walk;
            walk.m_drop = true;
            members->enumerateEntries(&walk);
            reference.sweep([](ReferenceMembers::Member& m) { return m.name == "Drop"; });
        } else {
            std::vector<ReferenceMembers::Member> entries(random() % 7);
            std::string inner;
            for (ReferenceMembers::Member& m : entries) {
                m = randomMember();
                inner += memberEntry(m);
            }
            memberItem(inner);
            reference.item(entries);
        }
        ASSERT_EQ(reference.take(), m_recorder.take());
        MemberWalk walk;
        members->enumerateEntries(&walk);
        ASSERT_EQ(reference.order(), walk.m_order);
        for (const char* base : bases) {
            std::string upper = base;
            for (char& c : upper)
                c = char(toupper(static_cast<unsigned char>(c)));
            MeetroomMemberListEntry* found = members->lookupEntry(upper.c_str());
            const int at = reference.find(base);
            ASSERT_EQ(at >= 0, found != nullptr) << base;
            if (found) {
                EXPECT_EQ(reference.member(at).text(), Recorder::member(found)) << base;
            }
        }
    }
    EXPECT_EQ(nullptr, members->lookupEntry(nullptr));
    EXPECT_EQ(nullptr, members->lookupEntry("ann@example.co"));
    members->suspend(true);
    delete members;
}

// An item cut off (the connection lost, or the stanza size limit reached) has applied the
// entries read so far; the next whole item still says the whole list, so members of the cut
// item that it leaves out go. Cut before, inside and after the entries, and at the very end.
TEST_F(MeetroomLists, ItemCutOffLeavesTheListToTheNextWholeItem)
{
    ZvGuid room;
    ASSERT_TRUE(zv_guid_from_string(&room, ROOM.c_str()));
    MeetroomMemberList* members =
        createMeetroomMemberList(&m_recorder, &room, m_connection, "pubsub.example.com", false);
    sent();
    auto listed = [&] {
        MemberWalk walk;
        members->enumerateEntries(&walk);
        return walk.m_order;
    };
    const std::string before = "<memberListEntry name='Ann' jid='ann@example.com'/>"
                               "<memberListEntry name='Bob' jid='bob@example.com'/>";
    std::string bigInner;
    for (int i = 0; i < 50; ++i)
        bigInner += "<memberListEntry name='M" + std::to_string(i) + "' jid='m" +
                    std::to_string(i) + "@example.com' member='true'/>";
    const std::string big = memberMessage(
        "<memberListEntry name='Ann A' jid='ann@example.com' administrator='true'/>" + bigInner);
    const std::string whole = "<memberListEntry name='Bob' jid='bob@example.com'/>"
                              "<memberListEntry name='Cy' jid='cy@example.com'/>";
    const std::string expected = "Bob bob@example.com; Cy cy@example.com";
    const size_t entries = big.find("<memberListEntry");
    // Before the first entry, inside the second, half-way, after every entry, inside the last
    // end tag.
    const size_t cuts[] = {entries, big.find("<memberListEntry", entries + 1) + 10, big.find("M25"),
                           big.find("</memberList>"), big.size() - 1};
    for (const bool byLimit : {false, true}) {
        for (const size_t cut : cuts) {
            SCOPED_TRACE(std::string(byLimit ? "stanza limit" : "connection lost") + " at " +
                         std::to_string(cut));
            memberItem("");
            memberItem(before);
            ASSERT_EQ("Ann ann@example.com; Bob bob@example.com", listed());
            if (byLimit) {
                m_connection->setMaxStanzaSize(cut);
                EXPECT_FALSE(m_connection->receive(big));
            } else {
                EXPECT_TRUE(m_connection->receive(big.substr(0, cut)));
            }
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
            m_connection->setMaxStanzaSize(Xmpp::Common::DEFAULT_MAX_STANZA_BYTES);
            m_connection->goReady();
            sent(); // the subscription again
            memberItem(whole);
            EXPECT_EQ(expected, listed());
            ASSERT_NE(nullptr, members->lookupEntry("cy@example.com"));
            EXPECT_EQ(nullptr, members->lookupEntry("m0@example.com"));
            EXPECT_EQ(nullptr, members->lookupEntry("ann@example.com"));
            m_recorder.take();
        }
    }
    members->suspend(true);
    delete members;
}

// Ten thousand members in one item are matched by an index, not by searching the list for each
// (which took over a minute): added in order, modified by a repeat in other letters, and half
// removed in their order by the next item. The records go to the list as its receiver hands
// them over, so that the stanza parser's share does not hide the list's.
TEST_F(MeetroomLists, TenThousandMembersInOneItem)
{
    // The reports as one text ("+jid ~jid -jid "), which stays cheap under the sanitizers.
    class Tally : public MeetroomMemberListEventHandler
    {
    public:
        void memberAdded(MeetroomMemberListEntryInterface* e) override { note('+', e); }
        void memberRemoved(MeetroomMemberListEntryInterface* e) override { note('-', e); }
        void memberModified(MeetroomMemberListEntryInterface* e) override { note('~', e); }
        void note(char kind, MeetroomMemberListEntryInterface* e)
        {
            char jid[256];
            e->getJid(jid, sizeof(jid));
            (m_events += kind).append(jid) += ' ';
        }
        std::string take()
        {
            std::string out;
            out.swap(m_events);
            return out;
        }
        std::string m_events;
    } tally;
    ZvGuid room;
    ASSERT_TRUE(zv_guid_from_string(&room, ROOM.c_str()));
    MeetroomMemberList* members =
        createMeetroomMemberList(&tally, &room, m_connection, "pubsub.example.com", true);

    const int COUNT = 10000;
    auto item = [&](const char* format, int step) {
        ZvMeetroomMessages::MeetroomMemberListEntry record = {};
        record.m_name[0] = 'N';
        for (int i = 0; i < COUNT; i += step) {
            snprintf(record.m_jid, sizeof(record.m_jid), format, i);
            members->entryReceived(record);
        }
        members->itemComplete();
    };
    auto events = [&](char kind, int first, int step) {
        std::string out;
        char line[64];
        for (int i = first; i < COUNT; i += step) {
            snprintf(line, sizeof(line), "%cuser%d@example.com ", kind, i);
            out += line;
        }
        return out;
    };
    item("user%d@example.com", 1);
    EXPECT_EQ(events('+', 0, 1), tally.take());
    item("USER%d@EXAMPLE.COM", 1); // the JIDs stay as first written
    EXPECT_EQ(events('~', 0, 1), tally.take());
    item("user%d@example.com", 2);
    EXPECT_EQ(events('~', 0, 2) + events('-', 1, 2), tally.take());
    EXPECT_NE(nullptr, members->lookupEntry("USER9998@EXAMPLE.COM"));
    EXPECT_EQ(nullptr, members->lookupEntry("user9999@example.com"));
    members->suspend(true);
    delete members;
}

} // namespace
