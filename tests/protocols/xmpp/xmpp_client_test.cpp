// The client's stream negotiation over the in-memory transport: the order of the steps when a
// server offers everything (STARTTLS, zlib compression, PLAIN, binding), with the compressed
// part of the stream really deflated and inflated; the outcome of the choices the features
// allow (TLS required but not offered, EXTERNAL beside PLAIN, only unsupported mechanisms, a
// refused compression, a refused password, a bind error, an over-long resource); the account
// getters; and that the PLAIN message never reaches the wire log.
#include "xmpp_test_harness.h"

#include "protocols/xmpp/xmpp_client.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

using namespace xmpptest;

const char kServerHeader[] = "<?xml version='1.0'?><stream:stream "
                             "xmlns:stream='http://etherx.jabber.org/streams' "
                             "xmlns='jabber:client' from='example.com' id='s1' version='1.0'>";
const char kStartTls[] = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";
const char kZlib[] = "<compression xmlns='http://jabber.org/features/compress'>"
                     "<method>lzw</method><method>zlib</method></compression>";
const char kPlain[] = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                      "<mechanism>EXTERNAL</mechanism><mechanism>PLAIN</mechanism></mechanisms>";
const char kBind[] = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                     "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";

std::string features(const std::string& inside)
{
    return "<stream:features>" + inside + "</stream:features>";
}

std::string bindAnswer(const std::string& id, const std::string& type, const std::string& jid)
{
    return "<iq type='" + type + "' id='" + id +
           "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + jid + "</jid></bind></iq>";
}

// One zlib stream direction of the test server.
class Zlib
{
public:
    Zlib()
    {
        std::memset(&m_in, 0, sizeof(m_in));
        std::memset(&m_out, 0, sizeof(m_out));
        inflateInit(&m_in);
        deflateInit(&m_out, Z_DEFAULT_COMPRESSION);
    }
    ~Zlib()
    {
        inflateEnd(&m_in);
        deflateEnd(&m_out);
    }
    std::string inflateAll(const std::string& data)
    {
        std::string text;
        m_in.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_in.avail_in = static_cast<uInt>(data.size());
        unsigned char buffer[4096];
        do {
            m_in.next_out = buffer;
            m_in.avail_out = sizeof(buffer);
            inflate(&m_in, Z_SYNC_FLUSH);
            text.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - m_in.avail_out);
        } while (m_in.avail_out == 0);
        return text;
    }
    std::string deflateAll(const std::string& text)
    {
        std::string data;
        m_out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        m_out.avail_in = static_cast<uInt>(text.size());
        unsigned char buffer[4096];
        do {
            m_out.next_out = buffer;
            m_out.avail_out = sizeof(buffer);
            deflate(&m_out, Z_SYNC_FLUSH);
            data.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - m_out.avail_out);
        } while (m_out.avail_out == 0);
        return data;
    }

private:
    z_stream m_in;
    z_stream m_out;
};

class XmppClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_client = new Xmpp::Client(&m_events, &m_allocator, 100, MemoryTransport::create);
        ASSERT_TRUE(m_client->isValid());
        m_client->setClock([](void*) -> uint64_t { return 1000; }, nullptr);
        m_client->setNetworkLogger(&m_log);
        m_client->setJid("user@example.com");
        m_client->setPassword("secret");
    }
    void TearDown() override
    {
        if (m_client->networkConnected())
            m_client->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
        m_client->setNetworkLogger(nullptr);
        m_client->destroy();
    }

    MemoryTransport* transport() { return static_cast<MemoryTransport*>(m_client->network()); }
    // The transport connects: the client sends its stream header.
    void connect(bool useTls, bool requireTls)
    {
        m_client->logon(useTls, requireTls);
        m_client->notifyConnecting();
        m_client->notifyConnect();
    }
    void receive(const std::string& text)
    {
        m_client->network()->dataReceived(text.data(), text.size());
    }
    // The id of the bind request in the wire text.
    static std::string bindId(const std::string& wire)
    {
        size_t at = wire.find("<iq ");
        return at == std::string::npos ? "" : attributeOf(wire.substr(at), "id");
    }
    std::string events()
    {
        std::string all;
        for (const std::string& e : m_events.m_events)
            all += (all.empty() ? "" : "; ") + e;
        return all;
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    NoteLogger m_log;
    Xmpp::Client* m_client = nullptr;
};

const char kHeader[] = "<?xml version=\"1.0\"?><stream:stream "
                       "xmlns:stream=\"http://etherx.jabber.org/streams\" version=\"1.0\" "
                       "xmlns=\"jabber:client\" to=\"example.com\">";

TEST_F(XmppClient, FullNegotiationGoesStepByStep)
{
    connect(true, true);
    EXPECT_EQ(kHeader, transport()->wire());

    receive(std::string(kServerHeader) + features(std::string(kStartTls) + kPlain));
    EXPECT_EQ("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>", transport()->wire());
    receive("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    EXPECT_EQ(Xmpp::THREAD_STATE_TLS, m_client->threadState());

    // The transport's TLS is up and the certificate good: a new stream over TLS.
    m_client->notifyTlsNegotiationComplete(Ssl::HOSTNAME_VALIDATION_OK, Ssl::CERTIFICATE_STATUS_OK);
    m_client->notifyConnect();
    EXPECT_EQ(kHeader, transport()->wire());
    receive(std::string(kServerHeader) + features(std::string(kZlib) + kPlain));
    EXPECT_EQ("<compress xmlns=\"http://jabber.org/protocol/compress\"><method>zlib</method>"
              "</compress>",
              transport()->wire());
    receive("<compressed xmlns='http://jabber.org/protocol/compress'/>");
    ASSERT_TRUE(transport()->compressionActive());

    // From here both directions are deflated.
    Zlib server;
    EXPECT_EQ(kHeader, server.inflateAll(transport()->wire()));
    receive(server.deflateAll(std::string(kServerHeader) + features(kPlain)));
    std::string auth = server.inflateAll(transport()->wire());
    // "\0user\0secret" in base64.
    EXPECT_EQ("<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">"
              "AHVzZXIAc2VjcmV0</auth>",
              auth);
    receive(server.deflateAll("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"));
    EXPECT_EQ(kHeader, server.inflateAll(transport()->wire()));
    receive(server.deflateAll(std::string(kServerHeader) + features(kBind)));
    std::string bind = server.inflateAll(transport()->wire());
    std::string id = bindId(bind);
    EXPECT_EQ(16u, id.size());
    EXPECT_EQ("<iq id=\"" + id +
                  "\" type=\"set\"><bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/></iq>",
              bind);
    EXPECT_EQ("", events());
    receive(server.deflateAll(bindAnswer(id, "result", "user@example.com/desk7")));
    EXPECT_EQ("connected", events());
    EXPECT_EQ(Xmpp::THREAD_STATE_READY, m_client->threadState());
    // The handshake read the bind answer itself: the slot the wire log had it take is back.
    Xmpp::IqRequestsStats stats;
    m_client->getIqRequestsStats(&stats);
    EXPECT_EQ(stats.requestsTaken, stats.requestsReturned);

    char text[64];
    EXPECT_EQ(5u, m_client->getResource(text, sizeof(text)));
    EXPECT_STREQ("desk7", text);
    EXPECT_EQ(22u, m_client->getFullJid(text, sizeof(text)));
    EXPECT_STREQ("user@example.com/desk7", text);
    EXPECT_EQ(16u, m_client->getBareJid(text, sizeof(text)));
    EXPECT_EQ(11u, m_client->getServerName(text, 11));
    EXPECT_EQ(0u, m_client->getServerName(text, 10)) << "shorter than the domain";

    // The PLAIN message was logged as its length only.
    std::lock_guard<std::mutex> lock(m_log.m_mutex);
    bool hidden = false;
    for (const std::string& sent : m_log.m_tx) {
        EXPECT_EQ(std::string::npos, sent.find("AHVzZXIAc2VjcmV0"));
        hidden = hidden || sent == "Hidden " + std::to_string(auth.size()) + " bytes";
    }
    EXPECT_TRUE(hidden);
}

TEST_F(XmppClient, FeatureChoicesAndServerAnswers)
{
    struct Case
    {
        const char* title;
        bool useTls;
        bool requireTls;
        std::string features;
        std::string answer;    // the server's answer to the first step ("" none)
        const char* firstStep; // what the client sends after the features ("" nothing)
        const char* events;    // connection events at the end
        const char* resource;  // bound resource at the end
        // What the client writes after the answer: the closing tag of a stream it ends.
        const char* afterAnswer = "";
    } cases[] = {
        // A stream this side ends gets the error, when there is one, then the closing tag.
        {"TLS required, not offered", true, true, features(kPlain), "",
         "<stream:error><policy-violation xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/>"
         "</stream:error></stream:stream>",
         "disconnected 4", ""},
        {"EXTERNAL beside PLAIN gets PLAIN", false, false, features(kPlain), "",
         "mechanism=\"PLAIN\"", "", ""},
        {"only mechanisms this client lacks", false, false,
         features("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                  "<mechanism>SCRAM-SHA-1</mechanism></mechanisms>"),
         "",
         "<stream:error><unsupported-feature xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/>"
         "</stream:error></stream:stream>",
         "disconnected 7", ""},
        {"password refused", false, false, features(kPlain),
         "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>",
         "mechanism=\"PLAIN\"", "disconnected 7", "", "</stream:stream>"},
        {"compression refused: sign-in goes on", false, false,
         features(std::string(kZlib) + kPlain),
         "<failure xmlns='http://jabber.org/protocol/compress'><setup-failed/></failure>",
         "<compress ", "", ""},
        // A bind answer of the wrong type is printed and accepted.
        {"bind error", false, false, features(kBind), "error", "<bind ", "connected", ""},
        {"64-character resource", false, false, features(kBind),
         "user@example.com/" + std::string(64, 'r'), "<bind ", "connected", ""},
        {"no resource in the bound JID", false, false, features(kBind), "user@example.com",
         "<bind ", "connected", ""},
        {"63-character resource", false, false, features(kBind),
         "user@example.com/" + std::string(63, 'r'), "<bind ", "connected",
         "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_events.m_events.clear();
        connect(c.useTls, c.requireTls);
        transport()->wire();
        receive(kServerHeader + c.features);
        std::string step = transport()->wire();
        if (*c.firstStep)
            EXPECT_NE(std::string::npos, step.find(c.firstStep)) << step;
        else
            EXPECT_EQ("", step);
        if (c.firstStep == std::string("<bind ")) {
            std::string id = bindId(step);
            bool error = c.answer == "error";
            receive(error ? "<iq type='error' id='" + id + "'/>"
                          : bindAnswer(id, "result", c.answer));
        } else if (!c.answer.empty()) {
            receive(c.answer);
        }
        if (c.title == std::string("compression refused: sign-in goes on")) {
            EXPECT_NE(std::string::npos, transport()->wire().find("mechanism=\"PLAIN\""));
        }
        if (*c.afterAnswer) {
            EXPECT_EQ(c.afterAnswer, transport()->wire());
        }
        EXPECT_EQ(c.events, events());
        char resource[80];
        m_client->getResource(resource, sizeof(resource));
        EXPECT_STREQ(c.resource, resource);
        // The transport ends the connection; the next one starts clean.
        m_client->closeTcp();
        m_client->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
        EXPECT_EQ(Xmpp::Client::HANDSHAKE_IDLE, m_client->handshakeState());
        m_client->resetParser();
    }
}

TEST_F(XmppClient, DomainIsEscapedInTheStreamHeader)
{
    m_client->setJid("user@exa\"mple.com");
    connect(false, false);
    EXPECT_NE(std::string::npos, transport()->wire().find("to=\"exa&quot;mple.com\">"));
}

} // namespace
