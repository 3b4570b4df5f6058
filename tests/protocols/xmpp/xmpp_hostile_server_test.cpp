// test-labels: network threads
// The XMPP client against a server that misbehaves on purpose (a scripted server on loopback):
// a silent server ends the sign-in within the handshake deadline, telling the server
// connection-timeout once its stream is open; a handshake step that ends the stream sends its
// stream error, when there is one, and the closing tag, while unexpected elements are ignored;
// malformed XML, oversized stanzas, tags and attributes and markup a stream must not carry end
// the connection with the matching stream error and the closing tag; the largest real stanzas
// still pass; disconnect and destroy take effect at once while the server sends without pause;
// a mute server is noticed by the keepalive, a server that reads nothing cannot fill the
// client's memory, and a sign-out behind a backlog ends within its bound; malformed bytes reach
// the log escaped.
#include "fake_desktop_core.h"
#include "scripted_xmpp_server.h"
#include "xmpp_test_harness.h"

#include "common/logging/logging_interface.h"
#include "common/zv_ssl/ssl.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

using namespace xmpptest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const unsigned long long kShortDeadlineMs = 300;
// The deadline of a case that goes silent after TLS: the handshake deadline covers the TLS
// handshake too, which takes seconds in a sanitizer build on a loaded machine.
const unsigned long long kAfterTlsDeadlineMs = 10000;
// What "at once" and "by the deadline" are told apart by on a loaded machine: the client's own
// handshake deadline (30 s) and the deadline given to cases that must end at once lie beyond it.
const long long kPromptMs = 20000;
const unsigned long long kLongDeadlineMs = 60000;
// How long a test waits for an outcome it expects.
const milliseconds kOutcomeWait(60000);

const std::string kHeader = "<?xml version='1.0'?><stream:stream "
                            "xmlns:stream='http://etherx.jabber.org/streams' "
                            "xmlns='jabber:client' from='localhost' id='s1' version='1.0'>";
const std::string kPlainFeatures = "<stream:features><mechanisms "
                                   "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                                   "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
const std::string kTlsFeatures = "<stream:features><starttls "
                                 "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                                 "</starttls></stream:features>";
const std::string kBindFeatures = "<stream:features><bind "
                                  "xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>";
const std::string kSuccess = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
const std::string kProceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string kBound = "<iq type='result' id='{id}'><bind "
                           "xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>user@localhost/zv</jid>"
                           "</bind></iq>";
const std::string kStreamEnd = "</stream:stream>";
const std::string kHostUnknown = "<stream:error><host-unknown "
                                 "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>";

std::vector<ServerStep> steps(std::initializer_list<std::vector<ServerStep>> parts)
{
    std::vector<ServerStep> all;
    for (const std::vector<ServerStep>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Plaintext sign-in up to the bound session.
const std::vector<ServerStep> kSignIn = {
    expect("<stream:stream"), send(kHeader + kPlainFeatures), expect("</auth>"), send(kSuccess),
    expect("<stream:stream"), send(kHeader + kBindFeatures),  expect("</iq>"),   send(kBound),
};

// One client of user@localhost on the scripted server.
class Session
{
public:
    Session(unsigned short port, unsigned long long handshakeTimeoutMs)
    {
        initialiseRuntime();
        static bool tls = [] {
            Ssl::initialise(true, nullptr, false);
            return true;
        }();
        (void)tls;
        m_client = Xmpp::createClient(&m_core, &m_allocator, 3000);
        m_core.setClient(m_client);
        m_core.setCertificatePolicy(FakeDesktopCore::ACCEPT); // the test CA is not trusted
        m_client->setHandshakeTimeout(handshakeTimeoutMs);
        m_client->setJid("user@localhost");
        m_client->setPassword("pw");
        m_client->setServerAddressAndPort("127.0.0.1", port);
    }
    ~Session()
    {
        if (m_client) {
            m_client->disconnect();
            m_core.waitFor("disconnected");
            m_client->destroy();
        }
    }
    // The reason of the first disconnect within `limit`, or -1.
    int reasonWithin(milliseconds limit)
    {
        if (!m_core.waitFor("disconnected", limit))
            return -1;
        return std::stoi(m_core.find("disconnected").substr(13));
    }

    TestAllocator m_allocator;
    FakeDesktopCore m_core;
    Xmpp::ClientInterface* m_client = nullptr;
};

struct HandshakeCase
{
    const char* title;
    bool tls; // logon(true, true): STARTTLS wanted and required
    std::vector<ServerStep> script;
    int reason;
    bool byDeadline; // ends when the deadline runs out; otherwise at once
    // The client's stream error (with its closing tag after it), or null for none.
    const char* streamError = nullptr;
    // Without a stream error: the client still ends its stream with the closing tag.
    bool closingTag = false;
};

// What reaches the server when the client ends its stream with an error: the error, then the
// closing tag (RFC 6120 section 4.9).
std::string clientStreamError(const std::string& condition)
{
    return "<stream:error><" + condition +
           " xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/></stream:error></stream:stream>";
}

TEST(XmppHostileServer, HandshakeStallsAndWrongAnswersEndTheSignIn)
{
    const std::string failure = "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
    const std::vector<HandshakeCase> cases = {
        {"silence before the features",
         false,
         {expect("<stream:stream"), send(kHeader), silence()},
         3,
         true,
         "connection-timeout"},
        {"silence inside the features",
         false,
         {expect("<stream:stream"),
          send(kHeader + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"),
          silence()},
         3,
         true,
         "connection-timeout"},
        {"silence after the authentication request",
         false,
         {expect("<stream:stream"), send(kHeader + kPlainFeatures), expect("</auth>"), silence()},
         3,
         true,
         "connection-timeout"},
        {"no bind answer", false,
         steps({std::vector<ServerStep>(kSignIn.begin(), kSignIn.end() - 1), {silence()}}), 3, true,
         "connection-timeout"},
        {"silence after proceed",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(kProceed), silence()},
         3,
         true},
        {"silence after TLS",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(kProceed), startTls(), expect("<stream:stream"), silence()},
         3,
         true,
         "connection-timeout"},
        {"STARTTLS failure and the stream's end",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(failure + kStreamEnd), silence()},
         4,
         false,
         nullptr,
         true},
        {"STARTTLS failure without the stream's end",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(failure), silence()},
         4,
         false,
         nullptr,
         true},
        {"plaintext success where proceed was due",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(kSuccess), silence()},
         4,
         false,
         "unsupported-stanza-type"},
        {"mechanism list where proceed was due",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(kPlainFeatures), silence()},
         4,
         false,
         "unsupported-stanza-type"},
        {"malformed answer where proceed was due",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'></success>"), silence()},
         3,
         false,
         "not-well-formed"},
        // The server's end of its stream is answered with this side's closing tag.
        {"stream end where the features were due",
         false,
         {expect("<stream:stream"), send(kHeader + kStreamEnd), silence()},
         3,
         false,
         nullptr,
         true},
        {"stream error and the stream's end where the features were due",
         false,
         {expect("<stream:stream"), send(kHeader + kHostUnknown + kStreamEnd), silence()},
         3,
         false,
         nullptr,
         true},
        // A stream error alone is printed and ignored, as every unexpected element is there.
        {"stream error without the stream's end where the features were due",
         false,
         {expect("<stream:stream"), send(kHeader + kHostUnknown), silence()},
         3,
         true,
         "connection-timeout"},
        {"stream end after the authentication request",
         false,
         {expect("<stream:stream"), send(kHeader + kPlainFeatures), expect("</auth>"),
          send(kStreamEnd), silence()},
         3,
         false,
         nullptr,
         true},
        {"password refused",
         false,
         {expect("<stream:stream"), send(kHeader + kPlainFeatures), expect("</auth>"),
          send("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>"),
          silence()},
         7,
         false,
         nullptr,
         true},
        {"TLS required, not offered",
         true,
         {expect("<stream:stream"), send(kHeader + kPlainFeatures), silence()},
         4,
         false,
         "policy-violation"},
        {"only mechanisms this client lacks",
         false,
         {expect("<stream:stream"),
          send(kHeader + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                         "<mechanism>SCRAM-SHA-1</mechanism></mechanisms></stream:features>"),
          silence()},
         7,
         false,
         "unsupported-feature"},
        {"malformed features",
         false,
         {expect("<stream:stream"), send(kHeader + "<stream:features></mechanisms>"), silence()},
         3,
         false,
         "not-well-formed"},
        {"a byte that is no UTF-8 after TLS",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(kProceed), startTls(), expect("<stream:stream"), send(kHeader + "<stream:\xff"),
          silence()},
         3,
         false,
         "not-well-formed"},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScriptedXmppServer server(c.script);
        // Cases that must end at once get a deadline they cannot be ended by.
        const bool afterTls =
            std::any_of(c.script.begin(), c.script.end(), [](const ServerStep& step) {
                return step.kind == ServerStep::KIND_STARTTLS;
            });
        const unsigned long long deadline = !c.byDeadline ? kLongDeadlineMs
                                            : afterTls    ? kAfterTlsDeadlineMs
                                                          : kShortDeadlineMs;
        Session session(server.port(), deadline);
        const Clock::time_point start = Clock::now();
        session.m_client->logon(c.tls, c.tls);
        EXPECT_EQ(session.reasonWithin(kOutcomeWait), c.reason) << server.failure();
        const long long elapsed =
            std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        if (c.byDeadline) {
            EXPECT_GE(elapsed, static_cast<long long>(deadline));
        }
        EXPECT_LT(elapsed, kPromptMs);
        EXPECT_TRUE(server.waitDone()) << "the connection is closed too";
        EXPECT_EQ("", server.failure());
        if (c.tls) {
            EXPECT_EQ(std::string::npos, server.received().find("<auth")) << "no credentials";
        }
        if (c.streamError) {
            EXPECT_NE(std::string::npos, server.received().find(clientStreamError(c.streamError)))
                << server.received();
        } else {
            EXPECT_EQ(std::string::npos, server.received().find("<stream:error"))
                << server.received();
        }
        if (c.closingTag) {
            EXPECT_EQ(server.received().size() - kStreamEnd.size(),
                      server.received().find(kStreamEnd))
                << "the last bytes sent: " << server.received();
        }
        EXPECT_EQ("", session.m_core.find("connected"));
    }
}

// Where an unexpected element is printed and ignored, and where a bind answer of the wrong type
// is printed and accepted, the sign-in goes on with the answer that follows.
TEST(XmppHostileServer, UnexpectedHandshakeElementsAreIgnored)
{
    const std::string message = "<message from='a@localhost'><body>x</body></message>";
    const std::string secondHeader =
        "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
        "xmlns='jabber:client' from='localhost' id='s2' version='1.0'>";
    const std::vector<ServerStep> toBind = {
        expect("<stream:stream"), send(kHeader + kPlainFeatures), expect("</auth>"), send(kSuccess),
        expect("<stream:stream"), send(kHeader + kBindFeatures),  expect("</iq>")};
    struct Case
    {
        const char* title;
        std::vector<ServerStep> script;
        const char* resource;
    };
    const std::vector<Case> cases = {
        {"a second stream header where the features were due",
         steps({{expect("<stream:stream"), send(kHeader + secondHeader + kPlainFeatures)},
                std::vector<ServerStep>(kSignIn.begin() + 2, kSignIn.end())}),
         "zv"},
        {"a message where the features were due",
         steps({{expect("<stream:stream"), send(kHeader + message + kPlainFeatures)},
                std::vector<ServerStep>(kSignIn.begin() + 2, kSignIn.end())}),
         "zv"},
        {"a message where the authentication result was due",
         steps({{expect("<stream:stream"), send(kHeader + kPlainFeatures), expect("</auth>"),
                 send(message + kSuccess)},
                std::vector<ServerStep>(kSignIn.begin() + 4, kSignIn.end())}),
         "zv"},
        {"a message where the bind answer was due", steps({toBind, {send(message + kBound)}}),
         "zv"},
        {"a bind answered with an error",
         steps({toBind,
                {send("<iq type='error' id='{id}'><bind "
                      "xmlns='urn:ietf:params:xml:ns:xmpp-bind'/><error type='cancel'><not-allowed "
                      "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")}}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScriptedXmppServer server(steps({c.script, {expect(kStreamEnd), send(kStreamEnd)}}));
        Session session(server.port(), kLongDeadlineMs);
        session.m_client->logon(false, false);
        ASSERT_TRUE(session.m_core.waitFor("connected", kOutcomeWait)) << server.failure();
        char resource[64];
        session.m_client->getResource(resource, sizeof(resource));
        EXPECT_STREQ(c.resource, resource);
        EXPECT_EQ(std::string::npos, server.received().find("<stream:error"));
        session.m_client->disconnect();
        EXPECT_EQ(session.reasonWithin(kOutcomeWait), 0);
        EXPECT_TRUE(server.waitDone());
        EXPECT_EQ("", server.failure());
    }
}

struct StreamCase
{
    const char* title;
    std::vector<ServerStep> afterSignIn;
    const char* streamError; // the client's stream error, or null when the stream goes on
};

std::string messageWithBody(size_t bodyBytes)
{
    return "<message from='a@localhost' type='chat'><body>" + std::string(bodyBytes, 'b') +
           "</body></message>";
}

std::string rosterPush(unsigned items)
{
    std::string push = "<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>";
    for (unsigned i = 0; i < items; ++i)
        push += "<item jid='contact" + std::to_string(i) + "@example.com' name='Contact number " +
                std::to_string(i) + "' subscription='both'><group>Colleagues</group></item>";
    return push + "</query></iq>";
}

// A disco#info query the client answers: proof that the stream still runs.
const std::string kProbe = "<iq type='get' id='probe1' from='localhost'><query "
                           "xmlns='http://jabber.org/protocol/disco#info'/></iq>";

TEST(XmppHostileServer, OversizedAndRestrictedInputEndsTheStream)
{
    const size_t MiB = 1024 * 1024;
    const std::vector<StreamCase> cases = {
        {"2 MiB stanza", {send(messageWithBody(2 * MiB))}, "policy-violation"},
        {"2 MiB attribute",
         {send("<message id='" + std::string(2 * MiB, 'a') + "'><body>x</body></message>")},
         "policy-violation"},
        {"endless start tag",
         {send("<message"), flood(std::string(4096, ' '))},
         "policy-violation"},
        {"endless unclosed body",
         {send("<message><body>"), flood(std::string(4096, 'b'))},
         "policy-violation"},
        {"comment", {send("<!-- note -->")}, "restricted-xml"},
        {"processing instruction", {send("<?note x?>")}, "restricted-xml"},
        {"mismatched end tag", {send("<message><body>x</bod></message>")}, "not-well-formed"},
        {"a byte that is no UTF-8",
         {send("<message><body>\xff</body></message>")},
         "not-well-formed"},
        {"an attribute given twice", {send("<message a='1' a='2'/>")}, "not-well-formed"},
        {"stanza just below the limit",
         {send(messageWithBody(MiB - 200) + kProbe), expect("probe1")},
         nullptr},
        {"roster push of 5,000 items",
         {send(rosterPush(5000) + kProbe), expect("probe1")},
         nullptr},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<ServerStep> script = steps({kSignIn, c.afterSignIn});
        if (c.streamError)
            script.push_back(silence());
        else
            script.insert(script.end(), {expect(kStreamEnd), send(kStreamEnd)});
        ScriptedXmppServer server(script);
        Session session(server.port(), 10000);
        session.m_client->logon(false, false);
        ASSERT_TRUE(session.m_core.waitFor("connected")) << server.failure();
        if (c.streamError) {
            EXPECT_EQ(session.reasonWithin(kOutcomeWait), 3);
            EXPECT_TRUE(server.waitDone());
            // A server that never stops sending may lose the error: this side closes with
            // unread input, which resets the connection.
            if (c.afterSignIn.back().kind != ServerStep::KIND_FLOOD) {
                EXPECT_NE(std::string::npos,
                          server.received().find(clientStreamError(c.streamError)))
                    << server.received().substr(0, 2000);
            }
            // One error, the first fault found.
            const std::string received = server.received();
            EXPECT_EQ(received.find("<stream:error>"), received.rfind("<stream:error>"));
        } else {
            // The stream carried the stanza and still answers; then it ends normally.
            EXPECT_TRUE(server.waitReceived("probe1")) << server.failure();
            EXPECT_EQ("", session.m_core.find("disconnected"));
            session.m_client->disconnect();
            EXPECT_EQ(session.reasonWithin(kOutcomeWait), 0);
            EXPECT_TRUE(server.waitDone());
            EXPECT_EQ("", server.failure());
        }
    }
}

TEST(XmppHostileServer, DoctypeEndsTheFirstAndTheSecondStream)
{
    const std::string doctype = "<!DOCTYPE stream:stream [<!ENTITY m 'PLAIN'>]>";
    const std::string header = "<?xml version='1.0'?>" + doctype + kHeader.substr(21);
    const std::string mechanism = "<stream:features><mechanisms "
                                  "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                                  "<mechanism>&m;</mechanism></mechanisms></stream:features>";
    struct Case
    {
        const char* title;
        bool tls;
        std::vector<ServerStep> script;
    };
    const std::vector<Case> cases = {
        {"first stream", false, {expect("<stream:stream"), send(header + mechanism), silence()}},
        {"second stream, after TLS",
         true,
         {expect("<stream:stream"), send(kHeader + kTlsFeatures), expect("<starttls"),
          send(kProceed), startTls(), expect("<stream:stream"), send(header + mechanism),
          silence()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScriptedXmppServer server(c.script);
        Session session(server.port(), 10000);
        session.m_client->logon(c.tls, c.tls);
        EXPECT_EQ(session.reasonWithin(kOutcomeWait), 3) << server.failure();
        EXPECT_TRUE(server.waitDone());
        EXPECT_NE(std::string::npos, server.received().find(clientStreamError("restricted-xml")));
        EXPECT_EQ(std::string::npos, server.received().find("<auth")) << "&m; never read as PLAIN";
    }
}

// The client's stop must not wait for the server to pause.
TEST(XmppHostileServer, DisconnectAndDestroyTakeEffectUnderAnEndlessStream)
{
    // A stop that waited for the server would never end: the bound tells a prompt stop on a
    // loaded machine from that.
    const long long limitMs = kPromptMs;
    // Whitespace between stanzas never ends a stream by itself.
    const std::string spaces(8192, ' ');
    {
        SCOPED_TRACE("disconnect during the handshake");
        ScriptedXmppServer server({expect("<stream:stream"), send(kHeader), flood(spaces)});
        Session session(server.port(), 20000);
        session.m_client->logon(false, false);
        while (server.received().find("<stream:stream") == std::string::npos)
            std::this_thread::sleep_for(milliseconds(5));
        std::this_thread::sleep_for(milliseconds(100)); // the flood is under way
        const Clock::time_point start = Clock::now();
        session.m_client->disconnect();
        EXPECT_EQ(session.reasonWithin(milliseconds(limitMs)), 0);
        EXPECT_LE(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), limitMs);
    }
    {
        SCOPED_TRACE("disconnect from the session");
        ScriptedXmppServer server(steps({kSignIn, {flood(spaces)}}));
        Session session(server.port(), 20000);
        session.m_client->logon(false, false);
        ASSERT_TRUE(session.m_core.waitFor("connected"));
        std::this_thread::sleep_for(milliseconds(100));
        const Clock::time_point start = Clock::now();
        session.m_client->disconnect();
        // The closing tag reaches the server while it is still sending.
        Clock::time_point seen;
        while (!server.closeSeen(&seen) && Clock::now() - start < milliseconds(limitMs))
            std::this_thread::sleep_for(milliseconds(2));
        ASSERT_TRUE(server.closeSeen(&seen));
        EXPECT_LE(std::chrono::duration_cast<milliseconds>(seen - start).count(), limitMs);
        EXPECT_EQ(session.reasonWithin(kOutcomeWait), 0);
    }
    {
        SCOPED_TRACE("destroy");
        ScriptedXmppServer server(steps({kSignIn, {flood(spaces)}}));
        Session session(server.port(), 20000);
        session.m_client->logon(false, false);
        ASSERT_TRUE(session.m_core.waitFor("connected"));
        std::this_thread::sleep_for(milliseconds(100));
        const Clock::time_point start = Clock::now();
        session.m_client->destroy();
        session.m_client = nullptr;
        EXPECT_LE(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), limitMs);
    }
}

struct CloseCase
{
    const char* title;
    std::vector<ServerStep> script;
    const char* reached; // what the server has received when the client signs out; null: signed in
    bool serverCloses;   // the server answers the closing tag with its own
};

// RFC 6120 section 4.4: the client that signs out closes its stream, also during the sign-in,
// waits for the server's closing tag a bounded time, then closes the connection and reports the
// requested disconnect; the closing tag is the last thing it sends.
TEST(XmppHostileServer, SignOutClosesTheStreamAndWaitsABoundedTimeForTheServer)
{
    const unsigned long long closeWaitMs = 500;
    const std::vector<ServerStep> toAuth = {expect("<stream:stream"),
                                            send(kHeader + kPlainFeatures), expect("</auth>")};
    const std::vector<CloseCase> cases = {
        {"signed in, the server answers",
         steps({kSignIn, {expect(kStreamEnd), send(kStreamEnd), silence()}}), nullptr, true},
        {"signed in, a silent server", steps({kSignIn, {silence()}}), nullptr, false},
        {"signed in, a server that sends on and on", steps({kSignIn, {endless(kProbe)}}), nullptr,
         false},
        {"before the features, a silent server",
         {expect("<stream:stream"), send(kHeader), silence()},
         "<stream:stream",
         false},
        {"after the authentication request, a silent server", steps({toAuth, {silence()}}),
         "</auth>", false},
        {"after the authentication request, the server answers",
         steps({toAuth, {expect(kStreamEnd), send(kStreamEnd), silence()}}), "</auth>", true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScriptedXmppServer server(c.script);
        Session session(server.port(), kLongDeadlineMs);
        // A server that answers must end the wait long before this one would.
        session.m_client->setStreamCloseTimeout(c.serverCloses ? kLongDeadlineMs : closeWaitMs);
        session.m_client->logon(false, false);
        if (c.reached) {
            ASSERT_TRUE(server.waitReceived(c.reached)) << server.failure();
        } else {
            ASSERT_TRUE(session.m_core.waitFor("connected")) << server.failure();
        }
        const Clock::time_point start = Clock::now();
        session.m_client->disconnect();
        EXPECT_EQ(session.reasonWithin(kOutcomeWait), 0);
        const long long elapsed =
            std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        if (!c.serverCloses) {
            EXPECT_GE(elapsed, static_cast<long long>(closeWaitMs));
        }
        EXPECT_LT(elapsed, kPromptMs);
        EXPECT_TRUE(server.waitDone()) << "the connection is closed";
        const std::string received = server.received();
        EXPECT_EQ(received.size() - kStreamEnd.size(), received.find(kStreamEnd))
            << received.substr(received.size() > 300 ? received.size() - 300 : 0);
        EXPECT_EQ(std::string::npos, received.find("<stream:error")) << received.substr(0, 2000);
        EXPECT_EQ(session.m_core.events().size(), c.reached ? 1u : 2u) << "reported once";
    }
}

// A server that signs the client in and then neither reads nor answers (a hung server, a dead
// path): the unanswered keepalive ping breaks the stream, and a server that does not close it
// within the bound is taken as lost; sign-in then starts again.
TEST(XmppHostileServer, AMuteServerIsNoticedAndSignInStartsAgain)
{
    const unsigned long long iqTimeoutMs = 1000;
    const unsigned long long dropTimeoutMs = 1000;
    ScriptedXmppServer server(steps({kSignIn, {mute()}}));
    Session session(server.port(), kLongDeadlineMs);
    session.m_client->enableKeepalivePings(true);
    session.m_client->setIqTimeout(iqTimeoutMs);
    session.m_client->setDropTimeout(dropTimeoutMs);
    session.m_client->logon(false, false);
    ASSERT_TRUE(session.m_core.waitFor("connected")) << server.failure();
    const Clock::time_point start = Clock::now();
    session.m_client->sendKeepaliveNow();
    EXPECT_EQ(session.reasonWithin(kOutcomeWait), 3) << "lost, not signed out";
    const long long elapsed =
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    EXPECT_GE(elapsed, static_cast<long long>(iqTimeoutMs + dropTimeoutMs));
    EXPECT_LT(elapsed, kPromptMs);
    EXPECT_TRUE(server.waitDone()) << "the connection is closed";
    const std::string received = server.received();
    EXPECT_NE(std::string::npos, received.find("urn:xmpp:ping")) << received;
    EXPECT_EQ(received.size() - 6, received.rfind("grumpy")) << "what the drop writes is kept";

    ScriptedXmppServer next(steps({kSignIn, {expect(kStreamEnd), send(kStreamEnd)}}));
    session.m_core.clear();
    session.m_client->setServerAddressAndPort("127.0.0.1", next.port());
    session.m_client->logon(false, false);
    EXPECT_TRUE(session.m_core.waitFor("connected")) << next.failure();
}

// A request whose answer, which echoes its id of a thousand characters, weighs as much as the
// request: a held stream fills with a few thousand answers instead of tens of thousands.
const std::string kHeavyProbe = "<iq type='get' id='" + std::string(1000, 'h') +
                                "' from='localhost'><query "
                                "xmlns='http://jabber.org/protocol/disco#info'/></iq>";

// A server that sends request after request and reads nothing: the client queues what it owes
// up to its bound, then ends the stream, and its memory stays flat.
TEST(XmppHostileServer, AServerThatReadsNothingCannotFillTheClientsMemory)
{
    const unsigned long long bound = Xmpp::Common::DEFAULT_MAX_QUEUED_BYTES;
    ScriptedXmppServer server(steps({kSignIn, {hold(kHeavyProbe)}}));
    Session session(server.port(), kLongDeadlineMs);
    session.m_client->logon(false, false);
    ASSERT_TRUE(session.m_core.waitFor("connected")) << server.failure();
    const unsigned long long before = session.m_allocator.liveBytes();
    EXPECT_EQ(session.reasonWithin(kOutcomeWait), 3) << "the held stream is lost";
    // The queue's bound, one answer past it and the stack's own small blocks.
    EXPECT_LE(session.m_allocator.peakBytes(), before + bound + 64 * 1024);
    EXPECT_GT(server.bytesSent(), bound / 10) << "the queue did fill";
    EXPECT_LE(session.m_allocator.liveBytes(), before + 16 * 1024)
        << "the queue goes with its connection";
    EXPECT_TRUE(server.waitDone());
}

// A sign-out behind a backlog the server holds unread ends by the close's bound; one behind a
// backlog the server reads again ends once the server answers the closing tag, or by the bound
// where the backlog takes longer to write. The closing tag follows everything queued before it.
TEST(XmppHostileServer, SignOutAfterABacklogEndsWithinItsBound)
{
    const unsigned long long closeTimeoutMs = Xmpp::Common::DEFAULT_STREAM_CLOSE_TIMEOUT_MS;
    // What a loaded machine adds to the bound.
    const long long slackMs = 2000;
    for (bool released : {false, true}) {
        SCOPED_TRACE(released ? "the server reads again" : "the server holds the backlog");
        ScriptedXmppServer server(steps({kSignIn, {hold(kHeavyProbe)}}));
        Session session(server.port(), kLongDeadlineMs);
        // Room for a backlog far larger than the socket buffers hold.
        session.m_client->setMaxQueuedBytes(256ull * 1024 * 1024);
        session.m_client->logon(false, false);
        ASSERT_TRUE(session.m_core.waitFor("connected")) << server.failure();
        const unsigned backlog = 2000;
        for (;;) {
            Xmpp::NetworkMessageQueueStats stats;
            session.m_client->getMessageQueueStats(&stats);
            if (stats.messagesQueued - stats.messagesTaken >= backlog)
                break;
            ASSERT_EQ("", session.m_core.find("disconnected"));
            std::this_thread::sleep_for(milliseconds(2));
        }
        if (released)
            server.release();
        const Clock::time_point start = Clock::now();
        session.m_client->disconnect();
        EXPECT_EQ(session.reasonWithin(kOutcomeWait), 0) << "signed out";
        const long long elapsed =
            std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        EXPECT_LT(elapsed, static_cast<long long>(closeTimeoutMs) + slackMs);
        if (!released) {
            EXPECT_GE(elapsed, static_cast<long long>(closeTimeoutMs));
        } else {
            // What the server read before the bound (all of it, but for a slow machine's last
            // megabytes) ends with the closing tag if the tag got there: nothing follows it.
            EXPECT_TRUE(server.waitDone());
            const std::string received = server.received();
            const size_t close = received.find(kStreamEnd);
            EXPECT_TRUE(close == std::string::npos || close == received.size() - kStreamEnd.size())
                << received.substr(close == std::string::npos ? 0 : close, 300);
        }
    }
}

struct LimitCase
{
    const char* title;
    std::string stream;
    size_t pieceSize;
    bool accepted;
};

// The stanza size counts from a stanza's start tag to the end of its end tag, whatever the
// pieces the bytes arrive in, and each stanza on its own.
TEST(XmppHostileServer, StanzaSizeLimitIsExact)
{
    initialiseRuntime();
    auto message = [](size_t total) {
        const std::string open = "<message><body>", close = "</body></message>";
        return open + std::string(total - open.size() - close.size(), 'b') + close;
    };
    const std::vector<LimitCase> cases = {
        {"at the limit", message(100), 0, true},
        {"one byte over", message(101), 0, false},
        {"one byte over, in pieces", message(101), 7, false},
        {"an open stanza past the limit", message(400).substr(0, 150), 0, false},
        {"stanzas add up past the limit", message(100) + "  \n  " + message(100) + message(100), 3,
         true},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.title);
        TestAllocator allocator;
        EventRecorder events;
        TestConnection* connection = new TestConnection(&events, &allocator);
        connection->setMaxStanzaSize(100);
        connection->goReady();
        bool accepted = true;
        const size_t step = c.pieceSize ? c.pieceSize : c.stream.size();
        for (size_t at = 0; at < c.stream.size() && accepted; at += step)
            accepted = connection->receive(c.stream.substr(at, step));
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(connection->wire().find("<stream:error><policy-violation"),
                  c.accepted ? std::string::npos : 0u);
        connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        connection->destroy();
    }
}

// Collects the program log lines of a connection.
struct LineLogger : LoggingInterface
{
    void vMessageLog(LOG_LEVEL, bool, const char* format, va_list args) override
    {
        char text[512];
        vsnprintf(text, sizeof(text), format, args);
        lines.push_back(text);
    }
    std::vector<std::string> lines;
};

TEST(XmppHostileServer, MalformedBytesAreLoggedEscaped)
{
    initialiseRuntime();
    TestAllocator allocator;
    EventRecorder events;
    TestConnection* connection = new TestConnection(&events, &allocator);
    LineLogger logger;
    connection->setLogger(&logger);
    connection->goReady();
    EXPECT_FALSE(connection->receive("<message>\x1b[2J\r\n\x01\\\xff</message>"));
    ASSERT_FALSE(logger.lines.empty());
    const std::string& line = logger.lines[0];
    EXPECT_EQ(0u, line.find("Parsing failed in state ")) << line;
    EXPECT_NE(std::string::npos, line.find("|<message>|\\x1b[2J\\x0d\\x0a\\x01\\x5c\\xff<|"))
        << line;
    for (const std::string& l : logger.lines)
        for (char c : l)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "raw byte " << int(c) << " in " << l;
    connection->setLogger(nullptr);
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->destroy();
}

} // namespace
