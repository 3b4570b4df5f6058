// The pairing client over the in-memory connection: the six requests (what goes out, how each
// kind of answer reaches the handler, the console lines), the user's pairing-session node
// (sessions published, published again and retracted; refused items) and the participant
// list of one session (snapshots adding, modifying and removing participants; refused
// entries; the node it subscribes to; enumeration).
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/pairing_participant_list.h"
#include "client_core/zv_control/pairing_requests.h"
#include "client_core/zv_control/pairing_session.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/service_discovery.h"
#include "tests/client_core/zv_control/control_test_support.h"

#include <functional>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using namespace ZvTavrinMessages;

const char* const SERVER = "mgmt.example.com";
const char* const PUBSUB = "pubsub.example.com";
const std::string NT = "http://orvik.net/protocol/tavrin";
const std::string EVENT = "http://jabber.org/protocol/pubsub#event";
const char* const PAIRING = "0f3e8a2c-1b4d-4e5f-8a9b-0c1d2e3f4a5b";
const char* const MEETROOM = "7a6b5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c2d";

std::string guidText(const ZvGuid& guid)
{
    char text[40];
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

ZvGuid guidOf(const char* text)
{
    ZvGuid guid;
    zv_guid_from_string(&guid, text);
    return guid;
}

// Every result handler of the six requests, each call recorded as one line.
class Results : public TavrinLookupResponseHandler,
                public GetPairingSessionResponseHandler,
                public CreatePairingSessionResponseHandler,
                public JoinPairingSessionResponseHandler,
                public LeavePairingSessionResponseHandler,
                public DestroyPairingSessionResponseHandler
{
public:
    void success(const TavrinLookupResponse* r) override
    {
        m_line = "lookup " + r->m_jid + " '" + r->m_name + "'";
    }
    void success(const GetPairingSessionResponse* r) override
    {
        m_line = "get " + r->m_jid + " " + guidText(r->m_pairing) + " " + guidText(r->m_meetroom);
    }
    void success(const CreatePairingSessionResponse* r) override
    {
        m_line =
            "create " + r->m_jid + " " + guidText(r->m_pairing) + " " + guidText(r->m_meetroom);
    }
    void success() override { m_line = "done"; }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_line = "failure " + std::to_string(condition);
    }
    std::string m_line;
};

class Pairing : public ControlFixture
{
protected:
    Results m_results;
};

TEST_F(Pairing, RequestsGoOutAsSetsAndAnswersReachTheHandler)
{
    const std::string ns = "xmlns=\"" + NT + "\"";
    const std::string nsq = "xmlns='" + NT + "'";
    TavrinLookupRequest byUid;
    byUid.m_uid = 4711;
    byUid.m_kind = TAVRIN_LOOKUP_KIND_UID;
    TavrinLookupRequest byJid;
    byJid.m_jid = "room1@devices.example.com";
    byJid.m_uid = 0;
    byJid.m_kind = TAVRIN_LOOKUP_KIND_JID;
    GetPairingSessionRequest get;
    get.m_jid = "room1@devices.example.com";
    CreatePairingSessionRequest create;
    create.m_jid = "room1@devices.example.com";
    create.m_guid = guidOf(MEETROOM);
    JoinPairingSessionRequest join;
    join.m_pairing = guidOf(PAIRING);
    LeavePairingSessionRequest leave;
    leave.m_pairing = guidOf(PAIRING);
    DestroyPairingSessionRequest destroy;
    destroy.m_pairing = guidOf(PAIRING);

    Results* r = &m_results;
    const std::function<bool()> lookupByUid = [&] {
        return sendTavrinLookup(&byUid, r, m_connection, SERVER);
    };
    const std::function<bool()> lookupByJid = [&] {
        return sendTavrinLookup(&byJid, r, m_connection, SERVER);
    };
    const std::function<bool()> getSession = [&] {
        return sendTavrinGetPairing(&get, r, m_connection, SERVER);
    };
    const std::function<bool()> createSession = [&] {
        return sendTavrinCreatePairing(&create, r, m_connection, SERVER);
    };
    const std::function<bool()> joinSession = [&] {
        return sendTavrinJoinPairing(&join, r, m_connection, SERVER);
    };
    const std::function<bool()> leaveSession = [&] {
        return sendTavrinLeavePairing(&leave, r, m_connection, SERVER);
    };
    const std::function<bool()> destroySession = [&] {
        return sendTavrinDestroyPairing(&destroy, r, m_connection, SERVER);
    };
    const std::string pairing = PAIRING;
    const std::string meetroom = MEETROOM;
    const std::string sessionAttributes =
        "jid='room1@devices.example.com' pairing='" + pairing + "' meetroom='" + meetroom + "'";

    struct Case
    {
        const char* title;
        const std::function<bool()>& send;
        std::string sentElement; // as written by the client
        std::string answer;      // a result's payload, or "error:<condition>", or "timeout"
        std::string expected;    // the handler's line
        std::string console;     // the operation's console line
    };
    const Case cases[] = {
        {"lookup by uid", lookupByUid, "<tavrinLookup " + ns + " uid=\"4711\"/>",
         "<tavrinLookupResponse " + nsq + " jid='room1@devices.example.com' name='Room 1'/>",
         "lookup room1@devices.example.com 'Room 1'",
         "Tavrin lookup succeeded with JID room1@devices.example.com\n"},
        {"lookup by jid, answer without name", lookupByJid,
         "<tavrinLookup " + ns + " jid=\"room1@devices.example.com\"/>",
         "<tavrinLookupResponse " + nsq + " jid='room1@devices.example.com'/>",
         "lookup room1@devices.example.com ''",
         "Tavrin lookup succeeded with JID room1@devices.example.com\n"},
        {"lookup answer without jid", lookupByUid, "<tavrinLookup ",
         "<tavrinLookupResponse " + nsq + " name='Room 1'/>", "failure 2",
         "Tavrin lookup failed\n"},
        {"lookup refused by the server", lookupByUid, "<tavrinLookup ", "error:item-not-found",
         "failure " + std::to_string(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND),
         "Tavrin lookup failed\n"},
        {"get", getSession, "<getPairingSession " + ns + " jid=\"room1@devices.example.com\"/>",
         "<getPairingSessionResponse " + nsq + " " + sessionAttributes + "/>",
         "get room1@devices.example.com " + pairing + " " + meetroom,
         "Get pairing session succeeded with GUID " + pairing + "\n"},
        {"get answered by another element", getSession, "<getPairingSession ",
         "<pairTavrinResponse " + nsq + " " + sessionAttributes + "/>", "failure 2",
         "Get pairing session failed\n"},
        {"create", createSession,
         "<pairTavrin " + ns + " guid=\"" + meetroom + "\" jid=\"room1@devices.example.com\"/>",
         "<pairTavrinResponse " + nsq + " " + sessionAttributes + "/>",
         "create room1@devices.example.com " + pairing + " " + meetroom,
         "Create pairing session succeeded with GUID " + pairing + "\n"},
        {"create answer without meetroom", createSession, "<pairTavrin ",
         "<pairTavrinResponse " + nsq + " jid='room1@devices.example.com' pairing='" + pairing +
             "'/>",
         "failure 2", "Create pairing session failed\n"},
        {"create without any answer", createSession, "<pairTavrin ", "timeout", "failure 1",
         "Create pairing session failed\n"},
        {"join", joinSession, "<joinPairingSession " + ns + " pairing=\"" + pairing + "\"/>", "",
         "done", "Join pairing session succeeded\n"},
        {"join refused", joinSession, "<joinPairingSession ", "error:not-allowed",
         "failure " + std::to_string(Xmpp::ERROR_CONDITION_NOT_ALLOWED),
         "Join pairing session failed\n"},
        {"leave", leaveSession, "<leavePairingSession " + ns + " pairing=\"" + pairing + "\"/>", "",
         "done", "Leave pairing session succeeded\n"},
        {"destroy", destroySession,
         "<destroyPairingSession " + ns + " pairing=\"" + pairing + "\"/>", "", "done",
         "Destroy pairing session succeeded\n"},
        {"destroy refused", destroySession, "<destroyPairingSession ", "error:forbidden",
         "failure " + std::to_string(Xmpp::ERROR_CONDITION_FORBIDDEN),
         "Destroy pairing session failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_results.m_line.clear();
        ASSERT_TRUE(c.send());
        const SentIq iq = sentOne();
        EXPECT_EQ(SERVER, iq.m_to);
        EXPECT_EQ("set", iq.m_type);
        EXPECT_EQ(16u, iq.m_id.size());
        EXPECT_TRUE(iq.has(c.sentElement)) << iq.m_payload;
        testing::internal::CaptureStdout();
        if (c.answer == "timeout")
            timeOut();
        else if (c.answer.compare(0, 6, "error:") == 0)
            answerError(iq, c.answer.substr(6));
        else
            answer(iq, c.answer);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.expected, m_results.m_line);
        EXPECT_NE(std::string::npos, console.find(c.console)) << console;
    }
}

TEST_F(Pairing, NullHandlersAndSendFailures)
{
    // A null handler: the answer is read and logged, nothing else.
    JoinPairingSessionRequest join;
    join.m_pairing = guidOf(PAIRING);
    ASSERT_TRUE(sendTavrinJoinPairing(&join, nullptr, m_connection, SERVER));
    answer(sentOne());
    GetPairingSessionRequest get;
    get.m_jid = "room1@devices.example.com";
    ASSERT_TRUE(sendTavrinGetPairing(&get, nullptr, m_connection, SERVER));
    answerError(sentOne(), "item-not-found");

    // A JID too long for the 512-byte message is not sent cut.
    get.m_jid = std::string(600, 'a') + "@devices.example.com";
    EXPECT_FALSE(sendTavrinGetPairing(&get, &m_results, m_connection, SERVER));
    EXPECT_TRUE(sent().empty());

    // Nothing goes out without a connection; no requester is left behind (ASan would say).
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(sendTavrinJoinPairing(&join, &m_results, m_connection, SERVER));
    EXPECT_EQ("", m_results.m_line);
    EXPECT_EQ(nullptr, createTavrinList(nullptr, m_connection));
}

// The pairing-session model's side.
class SessionRecorder : public PairingSessionEventHandler
{
public:
    void pairingSessionAdded(const PairingSession* s) override { add("added", s); }
    void pairingSessionRemoved(const PairingSession* s) override { add("removed", s); }
    void add(const char* what, const PairingSession* s)
    {
        m_events += std::string(m_events.empty() ? "" : "; ") + what + " " + s->m_name + " " +
                    guidText(s->m_pairing).substr(0, 4) + " " +
                    guidText(s->m_meetroom).substr(0, 4) + " " + s->m_jid +
                    (s->m_seen || s->m_active ? " flagged" : "");
    }
    std::string m_events;
};

class PairingSessions : public ControlFixture
{
protected:
    void item(const std::string& payload, const std::string& id,
              const std::string& from = "user@example.com")
    {
        m_connection->receive("<message from='" + from + "'><event xmlns='" + EVENT +
                              "'><items node='" + NT + "/pairing_session'><item id='" + id + "'>" +
                              payload + "</item></items></event></message>");
    }
    void retract(const std::string& id)
    {
        m_connection->receive("<message from='user@example.com'><event xmlns='" + EVENT +
                              "'><items node='" + NT + "/pairing_session'><retract id='" + id +
                              "'/></items></event></message>");
    }
    static std::string session(const std::string& pairing, const std::string& name,
                               const std::string& extra = "")
    {
        return "<pairingSession xmlns='" + NT + "' pairing='" + pairing + "' meetroom='" +
               MEETROOM + "' jid='room1@devices.example.com' " + name + extra +
               "><permissions><p/></permissions><capabilities/></pairingSession>";
    }
    std::string features()
    {
        struct Collect : Xmpp::ServiceDiscoveryInterface
        {
            void node(const char* feature, void* context) const override
            {
                *static_cast<std::string*>(context) += std::string(feature) + " ";
            }
        } collect;
        std::string out;
        static_cast<ZvPairingSessionReceiver*>(m_sessions)->getFeatures(&collect, &out);
        return out;
    }
    SessionRecorder m_recorder;
    PairingSessionInterface* m_sessions = nullptr;
};

TEST_F(PairingSessions, PublishedAndRetractedSessions)
{
    m_sessions = createPairingSession(&m_recorder, m_connection);
    const std::string other = "aaaa0000-1b4d-4e5f-8a9b-0c1d2e3f4a5b";
    struct Case
    {
        const char* title;
        std::function<void()> step;
        const char* expected; // the new events
    };
    const Case cases[] = {
        {"a session", [&] { item(session(PAIRING, "name='Room 1'"), PAIRING); },
         "added Room 1 0f3e 7a6b room1@devices.example.com"},
        {"published again: reported and stored again",
         [&] { item(session(PAIRING, "name='Room 1b'"), PAIRING); },
         "added Room 1b 0f3e 7a6b room1@devices.example.com"},
        {"an empty name is a name", [&] { item(session(other, "name=''"), other); },
         "added  aaaa 7a6b room1@devices.example.com"},
        {"no name: refused", [&] { item(session(other, ""), other); }, ""},
        {"bad pairing GUID: refused", [&] { item(session("zz", "name='x'"), "zz"); }, ""},
        {"another element: refused", [&] { item("<memberList xmlns='" + NT + "'/>", "x"); }, ""},
        {"published by another account: not delivered",
         [&] { item(session(other, "name='x'"), other, "intruder@example.com"); }, ""},
        {"one retraction removes the first copy only", [&] { retract(PAIRING); },
         "removed Room 1 0f3e 7a6b room1@devices.example.com"},
        {"the second copy goes with the next", [&] { retract(PAIRING); },
         "removed Room 1b 0f3e 7a6b room1@devices.example.com"},
        {"nothing left of it", [&] { retract(PAIRING); }, ""},
        {"an id that is no GUID", [&] { retract("not-a-guid"); }, ""},
        {"the other session", [&] { retract(other); },
         "removed  aaaa 7a6b room1@devices.example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_recorder.m_events.clear();
        c.step();
        EXPECT_EQ(c.expected, m_recorder.m_events);
    }
    m_sessions->suspend(true);
    delete m_sessions;
}

TEST_F(PairingSessions, SuspendDropsTheRegistrationAndTheNotifyFeature)
{
    m_sessions = createPairingSession(&m_recorder, m_connection);
    const std::string notify = NT + "/pairing_session+notify ";
    EXPECT_EQ(notify, features());
    m_sessions->suspend(true);
    EXPECT_EQ("", features());
    item(session(PAIRING, "name='Room 1'"), PAIRING);
    EXPECT_EQ("", m_recorder.m_events);
    m_sessions->suspend(false);
    m_sessions->suspend(false); // no second registration: one item, one event
    EXPECT_EQ(notify, features());
    item(session(PAIRING, "name='Room 1'"), PAIRING);
    EXPECT_EQ("added Room 1 0f3e 7a6b room1@devices.example.com", m_recorder.m_events);
    m_sessions->suspend(true);
    delete m_sessions;
}

// The pairing-session model's side of a participant list.
class ParticipantRecorder : public PairingParticipantListEventHandler
{
public:
    void pairingParticipantListServerChanged(const char*) override { add("server", nullptr); }
    void participantAdded(const PairingParticipantListEntryInterface* e) override
    {
        add("added", e);
    }
    void participantRemoved(const PairingParticipantListEntryInterface* e) override
    {
        add("removed", e);
    }
    void participantModified(const PairingParticipantListEntryInterface* e) override
    {
        add("modified", e);
    }
    void add(const char* what, const PairingParticipantListEntryInterface* e)
    {
        m_events += std::string(m_events.empty() ? "" : "; ") + what;
        if (e)
            m_events += " " + e->getJid() + " '" + e->getName() + "'";
    }
    std::string m_events;
};

class PairingParticipants : public ControlFixture
{
protected:
    void item(const std::string& payload, const std::string& from = PUBSUB)
    {
        m_connection->receive("<message from='" + from + "'><event xmlns='" + EVENT +
                              "'><items node='" + node() + "'><item id='current'>" + payload +
                              "</item></items></event></message>");
    }
    static std::string node() { return NT + "/" + PAIRING + "/members"; }
    static std::string list(const std::string& entries)
    {
        return "<memberList xmlns='" + NT + "'>" + entries + "</memberList>";
    }
    static std::string entry(const std::string& jid, const std::string& name)
    {
        return "<memberListEntry jid='" + jid + "' name='" + name + "'/>";
    }
    PairingParticipantList* create(bool suspended)
    {
        const ZvGuid pairing = guidOf(PAIRING);
        return createPairingParticipantList(&m_recorder, &pairing, m_connection, PUBSUB, suspended);
    }
    ParticipantRecorder m_recorder;
};

TEST_F(PairingParticipants, EveryItemIsAFullSnapshot)
{
    PairingParticipantList* participants = create(false);
    struct Case
    {
        const char* title;
        std::string payload;
        const char* expected;
    };
    const Case cases[] = {
        {"two participants", list(entry("ann@x", "Ann") + entry("room1@d", "Room")),
         "added ann@x 'Ann'; added room1@d 'Room'"},
        {"the same again: modified though unchanged",
         list(entry("ann@x", "Ann") + entry("room1@d", "Room")),
         "modified ann@x 'Ann'; modified room1@d 'Room'"},
        {"renamed, one gone, a JID differing in case only is another participant",
         list(entry("ann@x", "Annie") + entry("ROOM1@d", "Room")),
         "modified ann@x 'Annie'; added ROOM1@d 'Room'; removed room1@d 'Room'"},
        {"a refused entry of a known participant: removed at the end",
         list("<memberListEntry name='no jid'/>" + entry("ann@x", "Annie") +
              "<memberListEntry xmlns='urn:other' jid='ROOM1@d'/>"),
         "modified ann@x 'Annie'; removed ROOM1@d 'Room'"},
        {"another element than a list: nothing changes", "<other xmlns='urn:x'/>", ""},
        {"a list in another namespace: nothing changes",
         "<memberList xmlns='urn:x'>" + entry("bob@x", "Bob") + "</memberList>", ""},
        {"entries nested deeper are not entries",
         list("<group>" + entry("bob@x", "Bob") + "</group>" + entry("ann@x", "Annie")),
         "modified ann@x 'Annie'"},
        {"an empty list: everybody gone", list(""), "removed ann@x 'Annie'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_recorder.m_events.clear();
        item(c.payload);
        EXPECT_EQ(c.expected, m_recorder.m_events);
    }
    participants->suspend(true);
    delete participants;
}

// An item cut off (the connection lost, or the stanza size limit reached) has applied the
// entries read so far; the next whole item still says the whole list, so a participant the cut
// item named and the whole one leaves out goes.
TEST_F(PairingParticipants, ItemCutOffLeavesTheListToTheNextWholeItem)
{
    PairingParticipantList* participants = create(false);
    const std::string cutItem = std::string("<message from='") + PUBSUB + "'><event xmlns='" +
                                EVENT + "'><items node='" + node() + "'><item id='current'>" +
                                list(entry("ann@x", "Ann") + entry("cy@x", "Cy")) +
                                "</item></items></event></message>";
    const size_t cuts[] = {cutItem.find("cy@x"), cutItem.find("</memberList>")};
    for (const bool byLimit : {false, true}) {
        for (const size_t cut : cuts) {
            SCOPED_TRACE(std::string(byLimit ? "stanza limit" : "connection lost") + " at " +
                         std::to_string(cut));
            item(list(""));
            item(list(entry("ann@x", "Ann") + entry("bob@x", "Bob")));
            if (byLimit) {
                m_connection->setMaxStanzaSize(cut);
                EXPECT_FALSE(m_connection->receive(cutItem));
            } else {
                EXPECT_TRUE(m_connection->receive(cutItem.substr(0, cut)));
            }
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
            m_connection->setMaxStanzaSize(Xmpp::Common::DEFAULT_MAX_STANZA_BYTES);
            m_connection->goReady();
            sent();
            m_recorder.m_events.clear();
            item(list(entry("bob@x", "Bob")));
            EXPECT_EQ(nullptr, participants->lookupEntry("ann@x")) << m_recorder.m_events;
            EXPECT_NE(nullptr, participants->lookupEntry("bob@x"));
            EXPECT_EQ(nullptr, participants->lookupEntry("cy@x"));
        }
    }
    participants->suspend(true);
    delete participants;
}

TEST_F(PairingParticipants, SubscribesToTheSessionNodeWhenRunning)
{
    const std::string subscribe = "<subscribe node='" + node() + "'";
    // Created running: subscribes at once.
    PairingParticipantList* running = create(false);
    std::vector<SentIq> iqs = sent();
    ASSERT_EQ(1u, iqs.size());
    EXPECT_EQ(PUBSUB, iqs[0].m_to);
    EXPECT_TRUE(iqs[0].has(subscribe)) << iqs[0].m_payload;
    running->suspend(true);
    iqs = sent();
    ASSERT_EQ(1u, iqs.size());
    EXPECT_TRUE(iqs[0].has("<unsubscribe node='" + node() + "'")) << iqs[0].m_payload;
    delete running;

    // Created suspended: nothing until resumed, then the same node.
    PairingParticipantList* suspended = create(true);
    EXPECT_TRUE(sent().empty());
    item(list(entry("ann@x", "Ann")));
    EXPECT_EQ("", m_recorder.m_events);
    suspended->suspend(false);
    iqs = sent();
    ASSERT_EQ(1u, iqs.size());
    EXPECT_TRUE(iqs[0].has(subscribe)) << iqs[0].m_payload;
    item(list(entry("ann@x", "Ann")));
    EXPECT_EQ("added ann@x 'Ann'", m_recorder.m_events);
    suspended->suspend(true);
    delete suspended;
}

TEST_F(PairingParticipants, LookupEnumerationAndPrinting)
{
    PairingParticipantList* participants = create(false);
    item(list(entry("ann@x", "Ann") + entry("bob@x", "Bob") + entry("cy@x", "Cy")));
    ASSERT_NE(nullptr, participants->lookupEntry("bob@x"));
    EXPECT_EQ("Bob", participants->lookupEntry("bob@x")->getName());
    EXPECT_EQ(nullptr, participants->lookupEntry("BOB@x"));

    struct Modifier : PairingParticipantListEnumeratorModifier
    {
        bool modify(PairingParticipantListEntryInterface* e, bool* remove) override
        {
            seen += e->getJid() + " ";
            *remove = e->getJid() == "bob@x";
            return e->getJid() == "cy@x";
        }
        std::string seen;
    } modifier;
    m_recorder.m_events.clear();
    participants->enumerateEntries(&modifier);
    EXPECT_EQ("ann@x bob@x cy@x ", modifier.seen);
    EXPECT_EQ("removed bob@x 'Bob'; modified cy@x 'Cy'", m_recorder.m_events);
    EXPECT_EQ(nullptr, participants->lookupEntry("bob@x"));

    consoleLogging = true;
    testing::internal::CaptureStdout();
    participants->print();
    const std::string printed = testing::internal::GetCapturedStdout();
    consoleLogging = false;
    EXPECT_EQ(std::string("=== Pairing Participant list for ") + PAIRING +
                  " ===============\nAnn (ann@x)\nCy (cy@x)\n"
                  "==============================================\n",
              printed);
    participants->suspend(true);
    delete participants;
}

} // namespace
