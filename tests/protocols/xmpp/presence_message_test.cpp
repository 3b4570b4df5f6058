// Presence and messages through the stanza core over an in-memory transport: what each send
// puts on the wire (escaping, refusals, own presence with status and capabilities, the presence
// queue), how incoming presence and messages reach the receivers (states, priorities,
// capabilities, subscriptions, bodies and their limits, chat states, delayed delivery), the
// XEP-0082 time reader, and publish-subscribe events dispatched from message stanzas.
#include "common/text_utils/text_writer.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/xmpp_presence.h"
#include "xmpp_test_harness.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace xmpptest;

// The receivers of presence and messages, recording every call as one line.
class StanzaRecorder : public Xmpp::PresenceEventHandler, public Xmpp::MessageEventHandler
{
public:
    void subscriptionRequest(const char* from, unsigned long fromLength, const char* id,
                             unsigned long idLength) override
    {
        m_events.push_back("subscribe " + std::string(from, fromLength) + " " +
                           std::string(id, idLength));
    }
    void presenceReceived(const char* jid, unsigned long jidLength, const char* resource,
                          unsigned long resourceLength, const Xmpp::PresenceData* presence,
                          const Xmpp::CapsData* caps) override
    {
        m_events.push_back(
            "presence " + std::string(jid, jidLength) + " " +
            (resource ? std::string(resource, resourceLength) : std::string("NULL")) +
            " state=" + std::to_string(presence->state) +
            " priority=" + std::to_string(presence->priority) + " status=" + presence->status +
            " caps=" + (caps->hashIsSha1 ? "sha-1," : ",") + caps->node + "," + caps->ver);
    }
    void messageReceived(const char* from, unsigned long fromLength, const char* to,
                         unsigned long toLength, const char* id, unsigned long idLength,
                         Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength, char* subject,
                         unsigned long subjectLength, const char* thread,
                         unsigned long threadLength, long timeStamp) override
    {
        m_body.assign(body, bodyLength);
        m_subject = subject ? std::string(subject, subjectLength) : "NULL";
        m_timeStamp = timeStamp;
        m_events.push_back("message " + std::string(from, fromLength) + " to " +
                           std::string(to, toLength) + " id " + std::string(id, idLength) +
                           " type " + std::to_string(type) + " thread " +
                           std::string(thread, threadLength));
        std::free(body);
        std::free(subject);
    }
    void chatStateReceived(const char* from, unsigned long fromLength,
                           Xmpp::CHAT_STATE state) override
    {
        m_events.push_back("chatState " + std::string(from, fromLength) + " " +
                           std::to_string(state));
    }
    std::string take()
    {
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : " | ") + e;
        m_events.clear();
        return all;
    }

    std::vector<std::string> m_events;
    std::string m_body;
    std::string m_subject;
    long m_timeStamp = -1;
};

class StanzaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->serviceDiscovery()->addIdentity("client", "pc", "Orvik");
        m_connection->goReady();
        m_connection->enablePresence(&m_recorder);
        m_connection->enableMessaging(&m_recorder);
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_connection->destroy();
    }
    std::string wire() { return m_connection->wire(); }
    // A new session, keeping what the stack sends when it comes up.
    void reconnect()
    {
        m_connection->resetParser();
        m_connection->notifyConnecting();
        m_connection->notifyConnect();
        receive("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                "xmlns='jabber:client' from='example.com' version='1.0'>");
        m_connection->handshakeComplete();
    }
    void receive(const std::string& text) { ASSERT_TRUE(m_connection->receive(text)) << text; }

    TestAllocator m_allocator;
    EventRecorder m_events;
    StanzaRecorder m_recorder;
    TestConnection* m_connection = nullptr;
};

TEST_F(StanzaTest, PresenceSendsAndThePresenceQueue)
{
    struct Case
    {
        const char* title;
        bool (*send)(Xmpp::Common*);
        const char* expected;
    } cases[] = {
        {"probe, JID and id escaped",
         [](Xmpp::Common* c) { return c->sendPresenceProbe("a\"b@x.com/<r>", 13, "i&1", 3); },
         "<presence to=\"a&quot;b@x.com/&lt;r&gt;\" id=\"i&amp;1\" type=\"probe\" />"},
        {"subscribe",
         [](Xmpp::Common* c) { return c->sendPresenceSubscriptionRequest("b@x.com", 7, "s1", 2); },
         "<presence to=\"b@x.com\" id=\"s1\" type=\"subscribe\" />"},
        {"accept",
         [](Xmpp::Common* c) {
             return c->sendPresenceSubscriptionResponse("b@x.com", 7, "s1", 2, true);
         },
         "<presence to=\"b@x.com\" id=\"s1\" type=\"subscribed\" />"},
        {"refuse",
         [](Xmpp::Common* c) {
             return c->sendPresenceSubscriptionResponse("b@x.com", 7, "s1", 2, false);
         },
         "<presence to=\"b@x.com\" id=\"s1\" type=\"unsubscribed\" />"},
        {"unavailable", [](Xmpp::Common* c) { return c->sendUnavailablePresence(); },
         "<presence type=\"unavailable\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(c.send(m_connection));
        EXPECT_EQ(c.expected, wire());
    }

    // A JID that does not fit the stanza is refused rather than sent cut.
    std::string longJid(600, 'j');
    EXPECT_FALSE(m_connection->sendPresenceProbe(longJid.data(), longJid.size(), "i", 1));
    EXPECT_EQ("", wire());

    // The presence queue: IQ sets without "to" and without a handler.
    const struct
    {
        bool (*send)(Xmpp::Common*);
        const char* payload;
    } queue[] = {
        {[](Xmpp::Common* c) { return c->suspendRxPresence(true); },
         "<query xmlns='google:queue'><enable/></query>"},
        {[](Xmpp::Common* c) { return c->suspendRxPresence(false); },
         "<query xmlns='google:queue'><disable/></query>"},
        {[](Xmpp::Common* c) { return c->flushRxPresence(); },
         "<query xmlns='google:queue'><flush/></query>"},
    };
    for (const auto& q : queue) {
        EXPECT_TRUE(q.send(m_connection));
        std::string sent = wire();
        EXPECT_NE(std::string::npos, sent.find(q.payload)) << sent;
        EXPECT_EQ("set", attributeOf(sent, "type"));
        EXPECT_EQ("", attributeOf(sent, "to"));
        EXPECT_EQ(16u, attributeOf(sent, "id").size());
    }
}

TEST_F(StanzaTest, OwnPresenceCarriesShowStatusAndCapabilities)
{
    // Not connected: the presence is only stored, and goes out once the session is up.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    m_connection->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "Back <soon> & \x01ready");
    EXPECT_EQ("", wire());
    m_connection->goReady();
    m_connection->transmitPresence();
    std::string sent = wire();
    EXPECT_EQ(0u, sent.find("<presence><status>Back &lt;soon&gt; &amp; ready</status><c xmlns="))
        << sent;
    EXPECT_NE(std::string::npos, sent.find("hash=\"sha-1\"")) << sent;
    EXPECT_EQ(sent.size() - 11, sent.find("</presence>"));

    m_connection->setPresence(Xmpp::PRESENCE_STATE_DND, "busy");
    EXPECT_EQ(0u, wire().find("<presence><show>dnd</show><status>busy</status><c "));
    m_connection->setPresence(Xmpp::PRESENCE_STATE_XA, nullptr);
    EXPECT_EQ(0u, wire().find("<presence><show>xa</show><c "));

    // The longest status of entities still fits; a long non-ASCII status is cut between
    // characters, never inside one.
    m_connection->setPresence(Xmpp::PRESENCE_STATE_CHAT, std::string(300, '&').c_str());
    sent = wire();
    EXPECT_NE(std::string::npos, sent.find("<show>chat</show>"));
    size_t entities = 0;
    for (size_t at = sent.find("&amp;"); at != std::string::npos; at = sent.find("&amp;", at + 1))
        ++entities;
    EXPECT_EQ(255u, entities);
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xc3\xa9";
    m_connection->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, accents.c_str());
    sent = wire();
    size_t from = sent.find("<status>") + 8;
    EXPECT_EQ(accents.substr(0, 254), sent.substr(from, sent.find("</status>") - from));

    m_connection->setPresence(Xmpp::PRESENCE_STATE_NONE, "gone");
    EXPECT_EQ("", wire()) << "state 0 announces nothing";
}

TEST_F(StanzaTest, IncomingPresenceReachesTheReceiver)
{
    const char* caps = "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' "
                       "node='http://n.example/c' ver='QgayPKawpkPSDYmwT/WM94uAlu0=' ext='x'/>";
    struct Case
    {
        const char* title;
        std::string stanza;
        std::string expected;
    } cases[] = {
        {"no type, no show, full JID", "<presence from='a@x.com/desk'/>",
         "presence a@x.com desk state=4 priority=0 status= caps=,,"},
        {"unavailable",
         "<presence from='a@x.com/desk' type='unavailable'><show>chat</show>"
         "</presence>",
         "presence a@x.com desk state=0 priority=0 status= caps=,,"},
        {"away, priority, status, capabilities",
         "<presence from='a@x.com/r/x'><show>away</show><priority>-5</priority>"
         "<status>Out &amp; about</status>" +
             std::string(caps) + "</presence>",
         "presence a@x.com r/x state=2 priority=-5 status=Out & about "
         "caps=sha-1,http://n.example/c,QgayPKawpkPSDYmwT/WM94uAlu0="},
        {"chat", "<presence from='a@x.com/r'><show>chat</show></presence>",
         "presence a@x.com r state=5 priority=0 status= caps=,,"},
        {"dnd", "<presence from='a@x.com/r'><show>dnd</show></presence>",
         "presence a@x.com r state=3 priority=0 status= caps=,,"},
        {"xa, bare JID", "<presence from='a@x.com'><show>xa</show></presence>",
         "presence a@x.com NULL state=1 priority=0 status= caps=,,"},
        {"unknown show", "<presence from='a@x.com/r'><show>busy</show></presence>",
         "presence a@x.com r state=4 priority=0 status= caps=,,"},
        {"priority not a number", "<presence from='a@x.com/r'><priority>x1</priority></presence>",
         "presence a@x.com r state=4 priority=0 status= caps=,,"},
        {"priority cut to 4 characters",
         "<presence from='a@x.com/r'><priority>12345</priority>"
         "</presence>",
         "presence a@x.com r state=4 priority=0 status= caps=,,"},
        {"other hash, nested text ignored",
         "<presence from='a@x.com/r'><c xmlns='http://jabber.org/protocol/caps' hash='md5' "
         "node='n' ver='v'/><show><x>away</x></show></presence>",
         "presence a@x.com r state=4 priority=0 status= caps=,n,v"},
        {"subscription request", "<presence from='b@x.com' id='s&amp;1' type='subscribe'/>",
         "subscribe b@x.com s&1"},
        {"subscribed is ignored", "<presence from='b@x.com' type='subscribed'/>", ""},
        {"error is ignored", "<presence from='b@x.com' type='error'/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        receive(c.stanza);
        EXPECT_EQ(c.expected, m_recorder.take());
    }

    // Texts beyond their fields are cut.
    receive("<presence from='a@x.com/r'><status>" + std::string(400, 's') + "</status></presence>");
    EXPECT_EQ("presence a@x.com r state=4 priority=0 status=" + std::string(255, 's') + " caps=,,",
              m_recorder.take());

    // Reception off: nothing arrives, and the stream goes on.
    m_connection->enablePresence(nullptr);
    receive("<presence from='a@x.com/r'/>");
    EXPECT_EQ("", m_recorder.take());
    EXPECT_EQ(Xmpp::THREAD_STATE_READY, m_connection->threadState());
}

TEST_F(StanzaTest, IncomingMessagesReachTheReceiver)
{
    long before = static_cast<long>(time(nullptr));
    receive("<message from='a@x.com/desk' to='user@example.com/desk' id='m1' type='chat'>"
            "<thread>t-1</thread><subject>Sub &amp; ject</subject>"
            "<body>1 &lt; 2 &amp;&amp; &quot;q&quot;</body>"
            "<html xmlns='http://jabber.org/protocol/xhtml-im'><body>ignored</body></html>"
            "</message>");
    EXPECT_EQ("message a@x.com/desk to user@example.com/desk id m1 type 1 thread t-1",
              m_recorder.take());
    EXPECT_EQ("1 < 2 && \"q\"", m_recorder.m_body);
    EXPECT_EQ("Sub & ject", m_recorder.m_subject);
    EXPECT_GE(m_recorder.m_timeStamp, before);
    EXPECT_LE(m_recorder.m_timeStamp, static_cast<long>(time(nullptr)));

    const std::string chatStates = "http://jabber.org/protocol/chatstates";
    struct Case
    {
        const char* title;
        std::string stanza;
        std::string expected;
    } cases[] = {
        {"chat state only",
         "<message from='a@x.com/r' type='chat'><composing xmlns='" + chatStates + "'/></message>",
         "chatState a@x.com/r 4"},
        {"chat state first, then the body",
         "<message from='a@x.com/r' type='chat'><body>hi</body><active xmlns='" + chatStates +
             "'/></message>",
         "chatState a@x.com/r 1 | message a@x.com/r to  id  type 1 thread "},
        {"chat state name in another namespace",
         "<message from='a@x.com/r'><paused xmlns='urn:other'/></message>", ""},
        {"headline is a normal message",
         "<message from='news.x.com' type='headline'><body>b</body></message>",
         "message news.x.com to  id  type 0 thread "},
        {"no body, no call", "<message from='a@x.com/r'><subject>s</subject></message>", ""},
        {"empty body, no call", "<message from='a@x.com/r'><body/></message>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        receive(c.stanza);
        EXPECT_EQ(c.expected, m_recorder.take());
    }

    // XEP-0203 delayed delivery: the stamp replaces the arrival time; a stamp without zone
    // gives 0.
    receive("<message from='a@x.com/r'><delay xmlns='urn:xmpp:delay' "
            "stamp='2020-05-04T10:20:30.123+01:00'/><body>old</body></message>");
    EXPECT_EQ(1588584030L, m_recorder.m_timeStamp); // 2020-05-04 09:20:30 UTC
    receive("<message from='a@x.com/r'><delay stamp='2020-05-04T10:20:30'/><body>x</body>"
            "</message>");
    EXPECT_EQ(0L, m_recorder.m_timeStamp);
    m_recorder.take();

    // Limits: the body keeps 131072 bytes, the subject 1024; the rest is dropped, whatever
    // the pieces the text comes in.
    std::string big = "<message from='a@x.com/r'><subject>" + std::string(2000, 's') +
                      "</subject><body>" + std::string(200000, 'b') + "</body></message>";
    for (size_t at = 0; at < big.size(); at += 4096)
        receive(big.substr(at, 4096));
    EXPECT_EQ(131072u, m_recorder.m_body.size());
    EXPECT_EQ(1024u, m_recorder.m_subject.size());
    m_recorder.take();

    // Reception off: bodies are not kept (nothing leaks), nothing is called.
    m_connection->enableMessaging(nullptr);
    receive("<message from='a@x.com/r'><body>unheard</body></message>");
    EXPECT_EQ("", m_recorder.take());

    // The connection breaks in the middle of a message: no call, nothing leaks.
    m_connection->enableMessaging(&m_recorder);
    receive("<message from='a@x.com/r'><body>cut off");
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ("", m_recorder.take());
    m_connection->goReady();
    receive("<message from='a@x.com/r'><body>again</body></message>");
    EXPECT_EQ("again", m_recorder.m_body);
}

// Presence and message ids reach the receivers whole up to 1023 characters; a stanza with a
// longer id is refused with bad-request carrying its id, and reaches nobody. An error stanza
// gets nothing back.
TEST_F(StanzaTest, LongIdsArriveWholeOrTheStanzaIsRefused)
{
    for (size_t length : {64, 74, 1023, 1024}) {
        SCOPED_TRACE(length);
        const std::string id(length, 'i');
        const bool kept = length <= 1023;
        receive("<presence from='b@x.com' id='" + id + "' type='subscribe'/>");
        EXPECT_EQ(kept ? "subscribe b@x.com " + id : "", m_recorder.take());
        std::string refusal = wire();
        EXPECT_EQ(kept ? "" : "<presence ", refusal.substr(0, 10));
        EXPECT_EQ(kept ? "" : id, attributeOf(refusal, "id"));

        receive("<message from='a@x.com/r' to='user@example.com/desk' id='" + id +
                "'><body>b</body></message>");
        EXPECT_EQ(kept ? "message a@x.com/r to user@example.com/desk id " + id + " type 0 thread "
                       : "",
                  m_recorder.take());
        refusal = wire();
        EXPECT_EQ(kept ? ""
                       : "<message to=\"a@x.com/r\" id=\"" + id +
                             "\" type=\"error\"><error type=\"modify\"><bad-request "
                             "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></message>",
                  refusal);

        receive("<message from='a@x.com/r' type='error' id='" + id + "'><body>b</body></message>");
        m_recorder.take();
        EXPECT_EQ("", wire());
        EXPECT_EQ(Xmpp::THREAD_STATE_READY, m_connection->threadState());
    }
}

TEST_F(StanzaTest, SentMessagesAreEscapedAndStreamedInPieces)
{
    EXPECT_TRUE(m_connection->sendMessage(nullptr, 0, "b@x.com/r", 9, Xmpp::CHAT_TYPE_CHAT,
                                          "x < y & \"z\"\x02"));
    EXPECT_EQ("<message to=\"b@x.com/r\" type=\"chat\"><body>x &lt; y &amp; &quot;z&quot;"
              "</body></message>",
              wire());
    EXPECT_TRUE(m_connection->sendMessage("user@example.com/desk", 21, "b@x.com", 7,
                                          Xmpp::CHAT_TYPE_HEADLINE, "hi", 2));
    EXPECT_EQ("<message from=\"user@example.com/desk\" to=\"b@x.com\" type=\"headline\">"
              "<body>hi</body></message>",
              wire());

    // A long body goes out in pieces that put it back together exactly.
    NoteLogger log;
    m_connection->setNetworkLogger(&log);
    std::string body;
    for (int i = 0; i < 1500; ++i)
        body += "a<&";
    EXPECT_TRUE(m_connection->sendMessage(nullptr, 0, "b@x.com", 7, Xmpp::CHAT_TYPE_NORMAL,
                                          body.data(), body.size()));
    std::string sent = wire();
    m_connection->setNetworkLogger(nullptr);
    std::string expected;
    for (int i = 0; i < 1500; ++i)
        expected += "a&lt;&amp;";
    EXPECT_EQ("<message to=\"b@x.com\" type=\"normal\"><body>" + expected + "</body></message>",
              sent);

    // Characters of several bytes are never split between pieces (a split one would come out
    // as a replacement character).
    std::string euros;
    for (int i = 0; i < 1000; ++i)
        euros += "\xe2\x82\xac";
    EXPECT_TRUE(m_connection->sendMessage(nullptr, 0, "b@x.com", 7, Xmpp::CHAT_TYPE_CHAT,
                                          euros.data(), euros.size()));
    EXPECT_EQ("<message to=\"b@x.com\" type=\"chat\"><body>" + euros + "</body></message>", wire());

    // Not connected: refused.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(m_connection->sendMessage(nullptr, 0, "b@x.com", 7, Xmpp::CHAT_TYPE_CHAT, "late"));
    EXPECT_EQ("", wire());
}

TEST(Xep82DateTime, Table)
{
    struct Case
    {
        const char* text;
        long expected;
    } cases[] = {
        {"2020-05-04T10:20:30.123+01:00", 1588584030L},
        {"2020-05-04T10:20:30Z", 1588587630L},
        {"2020-05-04T10:20:30-02:30", 1588587630L + 9000},
        {"1970-01-01T00:00:00Z", 0},
        {"2020-05-04T10:20:30", 0},          // no zone
        {"2020-05-04 10:20:30Z", 0},         // no T
        {"20200504T10:20:30Z", 0},           // the old XEP-0091 form
        {"2020-05-04T10:2x:30Z", 0},         // not a number
        {"2020-05-04T10:20:30+01", 0},       // zone cut short
        {"2020-05-04T10:20:30.123456+0", 0}, // zone cut short after a fraction
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Xmpp::parseXep82DateTime(c.text, std::strlen(c.text))) << c.text;
    // Never reads past the given length.
    const char* stamp = "2020-05-04T10:20:30Z";
    EXPECT_EQ(0L, Xmpp::parseXep82DateTime(stamp, 19));
}

// Records the publish-subscribe deliveries.
class ItemLog : public Xmpp::PubSubReceiverHandler
{
public:
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute*, unsigned int) override
    {
        m_events.push_back("<" + std::string(name, nameLength) + ">");
    }
    void bodyData(const char* text, unsigned long length) override
    {
        m_events.push_back(std::string(text, length));
    }
    void payloadComplete() override { m_events.push_back("complete"); }
    void payloadAborted() override { m_events.push_back("aborted"); }
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                      unsigned long fromLength, const char* id, unsigned long idLength) override
    {
        m_events.push_back("item " + std::string(from, fromLength) + " " +
                           (id ? std::string(id, idLength) : std::string("NULL")));
    }
    void retractReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char* id,
                         unsigned long length) override
    {
        m_events.push_back("retract " + std::string(id, length));
    }
    void purgeReceived(Xmpp::PubSubReceiverRegistrationInterface*) override
    {
        m_events.push_back("purge");
    }
    void xmppConnectionDown(Xmpp::DISCONNECT_REASON reason) override
    {
        m_events.push_back("down " + std::to_string(reason));
    }
    std::string take()
    {
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : " ") + e;
        m_events.clear();
        return all;
    }
    std::vector<std::string> m_events;
};

TEST_F(StanzaTest, PublishSubscribeEventsArriveThroughTheConnection)
{
    const std::string event = "http://jabber.org/protocol/pubsub#event";
    ItemLog items;
    Xmpp::PubSubReceiverRegistrationInterface* registration =
        m_connection->addPubSubReceiveImpl(&items, "news", "ps.example.com", 0, __FILE__, __LINE__);
    ASSERT_NE(nullptr, registration);
    EXPECT_NE(std::string::npos, wire().find("<subscribe node='news'"));

    // An event message with a body: the item goes to the registration, the body to the
    // message receiver.
    receive("<message from='ps.example.com'><event xmlns='" + event +
            "'><items node='news'><item id='7'><entry xmlns='urn:e'>hot</entry></item>"
            "<retract id='6'/></items></event><body>also text</body></message>");
    EXPECT_EQ("item ps.example.com 7 <entry> hot complete retract 6", items.take());
    EXPECT_EQ("also text", m_recorder.m_body);
    receive("<message from='ps.example.com'><event xmlns='" + event +
            "'><purge node='news'/></event></message>");
    EXPECT_EQ("purge", items.take());

    // Only the registered service is heard; with no message receiver events still arrive.
    m_connection->enableMessaging(nullptr);
    receive("<message from='evil.example.com'><event xmlns='" + event +
            "'><items node='news'><item id='8'/></items></event></message>");
    EXPECT_EQ("", items.take());

    char listing[2048];
    TextBuffer<char> debug(listing, sizeof(listing));
    m_connection->writeDebug(&debug);
    EXPECT_NE(std::string::npos, std::string(listing).find("Pubsub receivers:\n  ")) << listing;

    // The connection breaks inside an item: the item is aborted, then the end is reported;
    // the next session subscribes again.
    receive("<message from='ps.example.com'><event xmlns='" + event +
            "'><items node='news'><item id='9'><entry xmlns='urn:e'>");
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ("item ps.example.com 9 <entry> aborted down 3", items.take());
    reconnect();
    EXPECT_NE(std::string::npos, wire().find("<subscribe node='news'"));

    // Senders made through the connection create their node once the session is up.
    const Xmpp::PubSubConfiguration config = {
        Xmpp::PUBSUB_ACCESS_MODEL_WHITELIST,         1,     false, false,
        Xmpp::PUBSUB_SEND_LAST_PUBLISHED_ITEM_NEVER, false, true};
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    Xmpp::PubSubSenderInterface* sender =
        m_connection->createPepSender("own", &config, true, false, nullptr);
    EXPECT_EQ("", wire());
    reconnect();
    std::string sent = wire();
    EXPECT_NE(std::string::npos, sent.find("<create node='own'/>")) << sent;

    m_connection->removePubSubReceive(registration, true);
    EXPECT_NE(std::string::npos, wire().find("<unsubscribe node='news'"));
    sender->destroy();
}

} // namespace
