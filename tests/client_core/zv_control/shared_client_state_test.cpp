// The shared client state between two clients of one account (user@example.com/desk and
// user@example.com/laptop) over in-memory connections: what each operation publishes, and how
// the items, handed back as the server would (to both clients), move the caches and the models'
// events. Also: items of other publishers, the lock the models are called under, "+notify"
// while suspended, and the history calls outside an open item.
#include "client_core/zv_control/shared_client_state.h"

#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/service_discovery.h"
#include "tests/client_core/zv_control/control_test_support.h"

#include <cstring>
#include <regex>

namespace {

using namespace controltest;
using namespace ClientCore::Xmpp;

const std::string BASE = "http://orvik.net/protocol";
const std::string EVENT = "http://jabber.org/protocol/pubsub#event";

ZvGuid guidOf(const char* text)
{
    ZvGuid g;
    EXPECT_TRUE(zv_guid_from_string(&g, text));
    return g;
}
const ZvGuid CALL_A = guidOf("11111111-2222-3333-4444-555555555555");
const ZvGuid CALL_B = guidOf("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
const char CALL_A_TEXT[] = "11111111-2222-3333-4444-555555555555";

class LaptopConnection : public TestConnection
{
public:
    using TestConnection::TestConnection;
    unsigned long getFullJid(char* out, unsigned long size) const override
    {
        const char jid[] = "user@example.com/laptop";
        if (sizeof(jid) > size)
            return 0;
        std::memcpy(out, jid, sizeof(jid));
        return sizeof(jid) - 1;
    }
};

bool ownLockHeld()
{
    bool held = false;
    zv_mutex_lock_enumerate(
        [](void* user, void*, const char* name, const char*, unsigned, const char*, unsigned,
           unsigned, unsigned long, bool granted, uint64_t, const char*, unsigned) {
            if (granted && std::strcmp(name, "ClientState::m_mutex") == 0)
                *static_cast<bool*>(user) = true;
        },
        &held);
    return held;
}

// The models' side: every event as one word, with "!" when the lock rule was broken.
class FakeModels : public ClientStateEventHandler
{
public:
    void activeEndpointChanged(const ActiveEndpointState* s) override
    {
        char guid[ZV_GUID_STRING_SIZE];
        zv_guid_to_string(guid, &s->activeGuid);
        add(std::string("endpoint ") + (zv_guid_null(&s->activeGuid) ? "none" : guid) + " " +
                s->setBy + (s->audioMuted ? " A" : "") + (s->videoMuted ? " V" : ""),
            true);
    }
    void activeCallRemoved(const ActiveCallState* s, const char* setBy) override
    {
        add("callRemoved " + name(s->guid) + " " + setBy, true);
    }
    void activeCallAdded(const ActiveCallState* s, const char* setBy) override
    {
        add("callAdded " + name(s->guid) + " " + setBy, true);
    }
    void activeCallModified(const ActiveCallState* s, const char* setBy) override
    {
        add("callModified " + name(s->guid) + " " + setBy, true);
    }
    void callParticipationRemoved(const ParticipationState* s) override
    {
        add("partRemoved " + describe(s), true);
    }
    void callParticipationAdded(const ParticipationState* s) override
    {
        add("partAdded " + describe(s), true);
    }
    void callParticipationModified(const ParticipationState* s) override
    {
        add("partModified " + describe(s), true);
    }
    void meetroomMessageBoardRead(const ZvGuid* g, long t) override
    {
        add("meetroomRead " + name(*g) + " " + std::to_string(t), false);
    }
    void conferenceMessageBoardRead(const ZvGuid* g, long t) override
    {
        add("conferenceRead " + name(*g) + " " + std::to_string(t), false);
    }

    static std::string name(const ZvGuid& g)
    {
        if (zv_guid_null(&g))
            return "null";
        if (zv_guids_equal(&g, &CALL_A))
            return "A";
        if (zv_guids_equal(&g, &CALL_B))
            return "B";
        return "?";
    }
    static std::string describe(const ParticipationState* s)
    {
        std::string out = s->jid + " " + name(s->conference);
        out += s->phone ? " phone" : "";
        out += s->mainAudio ? " audio" : "";
        out += s->mainVideo ? std::string(" video:") + ZvMessages::layoutName(s->layout) : "";
        out += s->viewingPresentation ? " viewing" : "";
        out += s->presenting ? " presenting" : "";
        return out;
    }
    std::string take()
    {
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : " | ") + e;
        m_events.clear();
        return all;
    }

private:
    void add(const std::string& event, bool lockExpected)
    {
        m_events.push_back(ownLockHeld() == lockExpected ? event : "!" + event);
    }
    std::vector<std::string> m_events;
};

struct Published
{
    std::string node, id, payload;
};

class SharedClientState : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        m_laptop = new LaptopConnection(&m_laptopEvents, &m_allocator);
        ASSERT_TRUE(m_laptop->isValid());
        m_laptop->goReady();
        m_desk = createClientState(m_connection, &m_deskModels);
        m_other = createClientState(m_laptop, &m_laptopModels);
        m_connection->wire();
        m_laptop->wire();
    }
    void TearDown() override
    {
        delete m_desk;
        delete m_other;
        if (m_laptop->networkConnected())
            m_laptop->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_laptop->destroy();
        ControlFixture::TearDown();
    }

    // The items and retractions one connection sent since the last call.
    static std::vector<Published> published(TestConnection* connection)
    {
        const std::string wire = connection->wire();
        std::vector<Published> out;
        static const std::regex item(
            "<publish node='([^']*)'><item(?: id='([^']*)')?>(.*?)</item>");
        for (std::sregex_iterator i(wire.begin(), wire.end(), item), end; i != end; ++i)
            out.push_back({(*i)[1], (*i)[2], (*i)[3]});
        static const std::regex retract("<retract node='([^']*)'[^>]*><item id='([^']*)'/>");
        for (std::sregex_iterator i(wire.begin(), wire.end(), retract), end; i != end; ++i)
            out.push_back({(*i)[1], (*i)[2], "RETRACT"});
        return out;
    }
    Published publishedOne(TestConnection* connection)
    {
        std::vector<Published> all = published(connection);
        EXPECT_EQ(1u, all.size());
        return all.empty() ? Published() : all.front();
    }
    // The server's event message for an item, to both of the account's clients.
    void deliver(const Published& p, const std::string& from = "user@example.com")
    {
        const std::string body = p.payload == "RETRACT"
                                     ? "<retract id='" + p.id + "'/>"
                                     : "<item" +
                                           (p.id.empty() ? std::string() : " id='" + p.id + "'") +
                                           ">" + p.payload + "</item>";
        const std::string message = "<message from='" + from + "'><event xmlns='" + EVENT +
                                    "'><items node='" + p.node + "'>" + body +
                                    "</items></event></message>";
        m_connection->receive(message);
        m_laptop->receive(message);
    }
    void publishAndDeliver(TestConnection* connection) { deliver(publishedOne(connection)); }

    EventRecorder m_laptopEvents;
    LaptopConnection* m_laptop = nullptr;
    FakeModels m_deskModels;
    FakeModels m_laptopModels;
    ClientStateInterface* m_desk = nullptr;
    ClientStateInterface* m_other = nullptr;
};

TEST_F(SharedClientState, ActiveEndpointItemsAndTheirEcho)
{
    struct Case
    {
        const char* title;
        bool withGuid;
        bool audio, video;
        const char* payload;
        const char* event;
    };
    const Case cases[] = {
        {"active, both muted", true, true, true,
         "<activeEndpoint setBy='user@example.com/desk'><activeGuid>"
         "11111111-2222-3333-4444-555555555555</activeGuid><audioMuted/><videoMuted/>"
         "</activeEndpoint>",
         "endpoint 11111111-2222-3333-4444-555555555555 user@example.com/desk A V"},
        {"active, unmuted", true, false, false,
         "<activeEndpoint setBy='user@example.com/desk'><activeGuid>"
         "11111111-2222-3333-4444-555555555555</activeGuid></activeEndpoint>",
         "endpoint 11111111-2222-3333-4444-555555555555 user@example.com/desk"},
        {"none: flags are not written without a GUID", false, true, true,
         "<activeEndpoint setBy='user@example.com/desk'></activeEndpoint>",
         "endpoint none user@example.com/desk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_desk->setActiveEndpoint(c.withGuid ? &CALL_A : nullptr, c.audio, c.video);
        Published p = publishedOne(m_connection);
        EXPECT_EQ(BASE + "/client/activeEndpoint", p.node);
        EXPECT_EQ("", p.id); // the node's single item is replaced
        EXPECT_EQ(c.payload, p.payload);
        // Nothing changes before the server echoes the item.
        EXPECT_EQ("", m_deskModels.take());
        deliver(p);
        EXPECT_EQ(c.event, m_deskModels.take());
        EXPECT_EQ(c.event, m_laptopModels.take());
        bool audio = !c.audio, video = !c.video;
        EXPECT_EQ(c.withGuid, m_other->lookupEndpoint(&CALL_A, &audio, &video));
        if (c.withGuid) {
            EXPECT_EQ(c.audio, audio);
            EXPECT_EQ(c.video, video);
        }
    }
    EXPECT_FALSE(m_other->lookupEndpoint(nullptr, nullptr, nullptr));
}

TEST_F(SharedClientState, ActiveCallAddedModifiedReplacedAndRemoved)
{
    m_desk->setActiveCall(&CALL_A);
    Published p = publishedOne(m_connection);
    EXPECT_EQ(BASE + "/client/activeCall", p.node);
    EXPECT_EQ(std::string("<activeCalls setBy='user@example.com/desk'><call "
                          "setBy='user@example.com/desk' guid='") +
                  CALL_A_TEXT + "' /></activeCalls>",
              p.payload);
    deliver(p);
    EXPECT_EQ("callAdded A user@example.com/desk", m_laptopModels.take());
    m_deskModels.take();

    ActiveCallState found{};
    std::string setBy;
    EXPECT_TRUE(m_other->lookupCall(&found, &setBy, &CALL_A));
    EXPECT_TRUE(zv_guids_equal(&CALL_A, &found.guid));
    EXPECT_EQ("user@example.com/desk", setBy);
    EXPECT_FALSE(m_other->lookupCall(&found, &setBy, &CALL_B));

    // The same call again, then another call from the other client.
    deliver(p);
    EXPECT_EQ("callModified A user@example.com/desk", m_laptopModels.take());
    m_deskModels.take();
    m_other->setActiveCall(&CALL_B);
    publishAndDeliver(m_laptop);
    EXPECT_EQ("callRemoved A user@example.com/laptop | callAdded B user@example.com/laptop",
              m_deskModels.take());
    m_laptopModels.take();

    // Clearing publishes an empty list, which removes the cached call.
    m_desk->setActiveCall(nullptr);
    p = publishedOne(m_connection);
    EXPECT_EQ("<activeCalls setBy='user@example.com/desk'></activeCalls>", p.payload);
    deliver(p);
    EXPECT_EQ("callRemoved B user@example.com/desk", m_laptopModels.take());
    EXPECT_FALSE(m_other->lookupCall(&found, &setBy, &CALL_B));
    m_laptopModels.take();
}

// With the session gone (the server lost) nothing is published and no echo comes: clearing the
// active call tells this client's models at once, and only that; setting one waits for the echo.
TEST_F(SharedClientState, ClearingTheActiveCallWithoutASessionTellsTheModelsAtOnce)
{
    m_desk->setActiveCall(&CALL_A);
    deliver(publishedOne(m_connection));
    m_deskModels.take();
    m_laptopModels.take();

    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    m_desk->setActiveCall(&CALL_B);
    EXPECT_EQ("", m_deskModels.take());
    m_desk->setActiveCall(nullptr);
    EXPECT_EQ("", m_connection->wire());
    EXPECT_EQ("callRemoved A user@example.com/desk", m_deskModels.take());
    EXPECT_FALSE(m_desk->lookupCall(nullptr, nullptr, &CALL_A));
    m_desk->setActiveCall(nullptr);
    EXPECT_EQ("", m_deskModels.take());
    EXPECT_EQ("", m_laptopModels.take());
}

TEST_F(SharedClientState, HeldAndMalformedCallsAreNotActive)
{
    m_desk->setActiveCall(&CALL_A);
    publishAndDeliver(m_connection);
    m_deskModels.take();
    struct Case
    {
        const char* title;
        std::string payload;
        const char* events;
    };
    const Case cases[] = {
        {"only a held call: the cached one is removed",
         std::string("<activeCalls setBy='x@y/z'><call onHold='true' guid='") + CALL_A_TEXT +
             "'/></activeCalls>",
         "callRemoved A x@y/z"},
        {"list without setBy takes the call's",
         std::string("<activeCalls><call setBy='user@example.com/phone' onHold='false' guid='") +
             CALL_A_TEXT + "'/></activeCalls>",
         "callAdded A user@example.com/phone"},
        {"call without guid, or a broken one, is skipped",
         "<activeCalls setBy='s'><call/><call guid='not-a-guid'/></activeCalls>",
         "callRemoved A s"},
        {"nothing cached, nothing named: no event", "<activeCalls/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        deliver({BASE + "/client/activeCall", "", c.payload});
        EXPECT_EQ(c.events, m_deskModels.take());
    }
}

TEST_F(SharedClientState, CallParticipationsAddedUpdatedEnumeratedAndRetracted)
{
    ParticipationState mine{};
    mine.jid = "user@example.com/desk";
    mine.conference = CALL_A;
    mine.mainAudio = true;
    mine.mainVideo = true;
    mine.layout = ZvMessages::LAYOUT_SPEAKER_ONLY;
    CallParticipationRegistration* registration = m_desk->addCallParticipation(&mine);
    ASSERT_NE(nullptr, registration);
    Published p = publishedOne(m_connection);
    EXPECT_EQ(BASE + "/client/callParticipation", p.node);
    EXPECT_EQ(16u, p.id.size());
    EXPECT_EQ(registration->itemId, p.id);
    EXPECT_EQ(std::string("<participation jid='user@example.com/desk' conference='") + CALL_A_TEXT +
                  "' phone='false'><mainAudio/><mainVideo layout='" +
                  ZvMessages::layoutName(ZvMessages::LAYOUT_SPEAKER_ONLY) + "'/></participation>",
              p.payload);
    deliver(p);
    const std::string added = std::string("partAdded user@example.com/desk A audio video:") +
                              ZvMessages::layoutName(ZvMessages::LAYOUT_SPEAKER_ONLY);
    EXPECT_EQ(added, m_laptopModels.take());
    EXPECT_EQ(added, m_deskModels.take());

    // The other client's participation in the same conference, by phone and presenting.
    ParticipationState theirs{};
    theirs.jid = "user@example.com/laptop";
    theirs.conference = CALL_A;
    theirs.phone = true;
    theirs.viewingPresentation = true;
    theirs.presenting = true;
    CallParticipationRegistration* other = m_other->addCallParticipation(&theirs);
    publishAndDeliver(m_laptop);
    EXPECT_EQ("partAdded user@example.com/laptop A phone viewing presenting", m_deskModels.take());
    m_laptopModels.take();
    EXPECT_NE(std::string(registration->itemId), std::string(other->itemId));

    // An update keeps the item id: the receivers see a modification.
    mine.mainVideo = false;
    m_desk->updateCallParticipation(registration, &mine);
    p = publishedOne(m_connection);
    EXPECT_EQ(registration->itemId, p.id);
    deliver(p);
    EXPECT_EQ("partModified user@example.com/desk A audio", m_laptopModels.take());

    struct Collect : ParticipationEnumerator
    {
        void participation(const ParticipationState* s) override
        {
            m_seen += FakeModels::describe(s) + ";";
        }
        std::string m_seen;
    } collect;
    EXPECT_EQ(2u, m_other->enumerateCallParticipations(&collect, &CALL_A));
    EXPECT_NE(std::string::npos, collect.m_seen.find("user@example.com/desk A audio;"));
    EXPECT_NE(std::string::npos, collect.m_seen.find("user@example.com/laptop A phone"));
    EXPECT_EQ(2u, m_desk->enumerateCallParticipations(nullptr, &CALL_A));
    EXPECT_EQ(0u, m_desk->enumerateCallParticipations(nullptr, &CALL_B));

    // Removing retracts the item with notify; the retraction reaches both clients.
    const std::string id = registration->itemId;
    m_desk->removeCallParticipation(registration);
    const std::string wire = m_connection->wire();
    EXPECT_NE(std::string::npos, wire.find("notify='true'")) << wire;
    EXPECT_NE(std::string::npos, wire.find("<item id='" + id + "'/>")) << wire;
    deliver({BASE + "/client/callParticipation", id, "RETRACT"});
    EXPECT_EQ("partRemoved user@example.com/desk A audio", m_laptopModels.take());
    EXPECT_EQ(1u, m_other->enumerateCallParticipations(nullptr, &CALL_A));
    // A retraction of an id never seen changes nothing.
    deliver({BASE + "/client/callParticipation", "unknown", "RETRACT"});
    EXPECT_EQ("", m_laptopModels.take());
    m_other->removeCallParticipation(other);
}

TEST_F(SharedClientState, MessageBoardHistoryIsStreamedAndShared)
{
    EXPECT_FALSE(m_other->hasMessageBoardHistory());
    // Entries and an end without an open item send nothing (and do not stop the program).
    m_desk->meetroomMessageBoardHistory(&CALL_A, 5);
    m_desk->endMessageBoardHistory();
    EXPECT_TRUE(published(m_connection).empty());

    ASSERT_TRUE(m_desk->startMessageBoardHistory());
    m_desk->meetroomMessageBoardHistory(&CALL_A, 1700000000);
    m_desk->conferenceMessageBoardHistory(&CALL_B, 42);
    m_desk->endMessageBoardHistory();
    Published p = publishedOne(m_connection);
    EXPECT_EQ(BASE + "/client/messageBoard", p.node);
    EXPECT_EQ("<messageBoardHistory xmlns='" + BASE + "/client'><meetroom guid='" + CALL_A_TEXT +
                  "' timestamp='1700000000'/><conference "
                  "guid='aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee' timestamp='42'/>"
                  "</messageBoardHistory>",
              p.payload);
    deliver(p);
    EXPECT_EQ("meetroomRead A 1700000000 | conferenceRead B 42", m_laptopModels.take());
    EXPECT_TRUE(m_other->hasMessageBoardHistory());
    EXPECT_EQ(1700000000, m_other->getMessageBoardHistory(&CALL_A));
    EXPECT_EQ(42, m_other->getMessageBoardHistory(&CALL_B));
    const ZvGuid never = guidOf("00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(0, m_other->getMessageBoardHistory(&never));

    // A missing timestamp reads as 0; a board without a GUID is skipped.
    deliver({BASE + "/client/messageBoard", "",
             "<messageBoardHistory xmlns='" + BASE + "/client'><conference guid='" + CALL_A_TEXT +
                 "'/><meetroom/></messageBoardHistory>"});
    EXPECT_EQ("conferenceRead A 0", m_laptopModels.take());
    EXPECT_EQ(0, m_other->getMessageBoardHistory(&CALL_A));

    // Sign-out forgets every cache.
    m_other->clearCache();
    EXPECT_FALSE(m_other->hasMessageBoardHistory());
    EXPECT_EQ(0, m_other->getMessageBoardHistory(&CALL_B));
    m_deskModels.take();
}

TEST_F(SharedClientState, ItemsFromOtherPublishersAreIgnored)
{
    const std::string call =
        std::string("<activeCalls setBy='a@b/c'><call guid='") + CALL_A_TEXT + "'/></activeCalls>";
    const Published items[] = {
        {BASE + "/client/activeEndpoint", "",
         std::string("<activeEndpoint setBy='a@b/c'><activeGuid>") + CALL_A_TEXT +
             "</activeGuid></activeEndpoint>"},
        {BASE + "/client/activeCall", "", call},
        {BASE + "/client/callParticipation", "id1",
         std::string("<participation jid='a@b/c' conference='") + CALL_A_TEXT +
             "' phone='false'/>"},
        {BASE + "/client/messageBoard", "",
         "<messageBoardHistory xmlns='" + BASE + "/client'><meetroom guid='" + CALL_A_TEXT +
             "' timestamp='9'/></messageBoardHistory>"},
    };
    for (const char* stranger : {"intruder@example.com", "user@example.com.evil",
                                 "user@example.com/desk", "user@example.co"}) {
        SCOPED_TRACE(stranger);
        for (const Published& item : items)
            deliver(item, stranger);
        EXPECT_EQ("", m_deskModels.take());
        EXPECT_FALSE(m_desk->lookupCall(nullptr, nullptr, &CALL_A));
        EXPECT_EQ(0u, m_desk->enumerateCallParticipations(nullptr, &CALL_A));
        EXPECT_FALSE(m_desk->hasMessageBoardHistory());
    }
    // The own bare JID in another case is the own account.
    deliver(items[1], "USER@Example.COM");
    EXPECT_EQ("callAdded A a@b/c", m_deskModels.take());
}

TEST_F(SharedClientState, NotifyFeaturesFollowSuspend)
{
    // The features as a disco#info request sees them.
    auto features = [&] {
        m_connection->receive("<iq type='get' id='d1' from='example.com' "
                              "to='user@example.com/desk'><query "
                              "xmlns='http://jabber.org/protocol/disco#info'/></iq>");
        return m_connection->wire();
    };
    const char* const nodes[] = {"activeEndpoint", "activeCall", "callParticipation",
                                 "messageBoard"};
    std::string answer = features();
    for (const char* node : nodes)
        EXPECT_NE(std::string::npos, answer.find(BASE + "/client/" + node + "+notify")) << answer;
    m_desk->suspend(true);
    EXPECT_TRUE(m_desk->isSuspended());
    answer = features();
    EXPECT_EQ(std::string::npos, answer.find("+notify")) << answer;
    m_desk->suspend(false);
    EXPECT_NE(std::string::npos, features().find(BASE + "/client/activeCall+notify"));
    EXPECT_EQ(m_connection, m_desk->getClient());
}

} // namespace
