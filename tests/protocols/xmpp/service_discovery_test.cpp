// Service discovery and entity capabilities: the XEP-0115 hash, disco#info answers for this
// client, requests for others with their parsed answers, and the component lookup built on them.
#include "protocols/xmpp/component_lookup.h"
#include "protocols/xmpp/service_discovery.h"
#include "xmpp_test_harness.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using namespace xmpptest;

Xmpp::ServiceDiscoveryIdentity identity(const char* category, const char* type, const char* name)
{
    Xmpp::ServiceDiscoveryIdentity i = {};
    std::strcpy(i.category, category);
    std::strcpy(i.type, type);
    std::strcpy(i.name, name);
    return i;
}

std::vector<Xmpp::ServiceDiscoveryFeature> features(std::vector<const char*> names)
{
    std::vector<Xmpp::ServiceDiscoveryFeature> list(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        std::strcpy(list[i].name, names[i]);
    return list;
}

std::string base64(const unsigned char* digest)
{
    char out[29];
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), digest, 20);
    return out;
}

// XEP-0115 section 5.2, with the features given out of order.
TEST(EntityCapabilities, SimpleGenerationExampleGivesItsHash)
{
    Xmpp::ServiceDiscoveryIdentity exodus = identity("client", "pc", "Exodus 0.9.1");
    auto list =
        features({"http://jabber.org/protocol/muc", "http://jabber.org/protocol/disco#info",
                  "http://jabber.org/protocol/caps", "http://jabber.org/protocol/disco#items"});
    unsigned char digest[20];
    Xmpp::calculateEntityCapabilitiesHash(digest, Xmpp::ENTITY_CAPABILITIES_HASH_SHA1, &exodus, 1,
                                          list.data(), list.size());
    EXPECT_EQ(base64(digest), "QgayPKawpkPSDYmwT/WM94uAlu0=");

    const char ver[] = "QgayPKawpkPSDYmwT/WM94uAlu0=";
    EXPECT_TRUE(Xmpp::verifyEntityCapabilities(ver, 28, Xmpp::ENTITY_CAPABILITIES_HASH_SHA1,
                                               &exodus, 1, list.data(), list.size()));
    // A cache must not take a feature set that does not match the advertised hash.
    EXPECT_FALSE(Xmpp::verifyEntityCapabilities(ver, 28, Xmpp::ENTITY_CAPABILITIES_HASH_SHA1,
                                                &exodus, 1, list.data(), list.size() - 1));
    EXPECT_FALSE(Xmpp::verifyEntityCapabilities(ver, 28, Xmpp::ENTITY_CAPABILITIES_HASH_NONE,
                                                &exodus, 1, list.data(), list.size()));
    EXPECT_FALSE(Xmpp::verifyEntityCapabilities(ver, 27, Xmpp::ENTITY_CAPABILITIES_HASH_SHA1,
                                                &exodus, 1, list.data(), list.size()));
}

TEST(EntityCapabilities, ClientTypeComesFromTheIdentity)
{
    struct Case
    {
        const char* category;
        const char* type;
        Xmpp::CLIENT_TYPE expected;
    } cases[] = {
        {"client", "phone", Xmpp::CLIENT_TYPE_PHONE},
        {"client", "handheld", Xmpp::CLIENT_TYPE_HANDHELD},
        {"client", "web", Xmpp::CLIENT_TYPE_WEB},
        {"client", "pc", Xmpp::CLIENT_TYPE_PC},
        {"client", "script", Xmpp::CLIENT_TYPE_SCRIPT},
        {"client", "bot", Xmpp::CLIENT_TYPE_UNKNOWN},
        {"server", "pc", Xmpp::CLIENT_TYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        Xmpp::ServiceDiscoveryIdentity i = identity(c.category, c.type, "");
        Xmpp::fillParsedType(&i);
        EXPECT_EQ(i.clientType, c.expected) << c.category << "/" << c.type;
    }
}

class NotifyProvider : public Xmpp::ServiceDiscoveryFeatureProvider
{
public:
    void getFeatures(const Xmpp::ServiceDiscoveryInterface* discovery, void* context) const override
    {
        discovery->node("urn:test:list+notify", context);
    }
};

class XmppDisco : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->serviceDiscovery()->addIdentity("client", "pc", "Orvik");
        m_connection->goReady();
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_connection->destroy();
    }
    std::string currentVer()
    {
        unsigned char digest[20];
        m_connection->serviceDiscovery()->generateCurrentHash(digest);
        return base64(digest);
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    TestConnection* m_connection = nullptr;
};

TEST_F(XmppDisco, AdvertisedFeaturesAndTheirHash)
{
    NotifyProvider provider;
    Xmpp::ServiceDiscoveryProviderRegistration* registration =
        m_connection->addServiceDiscoveryFeatureProvider(&provider, false);
    Xmpp::ServiceDiscoveryIdentity me = identity("client", "pc", "Orvik");
    auto advertised =
        features({"http://jabber.org/protocol/caps", "http://jabber.org/protocol/disco#info",
                  "urn:xmpp:ping", "urn:test:list+notify"});
    unsigned char digest[20];
    Xmpp::calculateEntityCapabilitiesHash(digest, Xmpp::ENTITY_CAPABILITIES_HASH_SHA1, &me, 1,
                                          advertised.data(), advertised.size());
    EXPECT_EQ(currentVer(), base64(digest));

    m_connection->receive("<iq type='get' id='d1' from='peer@x.com/r' to='user@example.com/desk'>"
                          "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
    EXPECT_EQ(m_connection->wire(),
              "<iq from=\"user@example.com/desk\" to=\"peer@x.com/r\" id=\"d1\" type=\"result\">"
              "<query xmlns=\"http://jabber.org/protocol/disco#info\">"
              "<identity category=\"client\" type=\"pc\" name=\"Orvik\"/>"
              "<feature var=\"http://jabber.org/protocol/caps\"/>"
              "<feature var=\"http://jabber.org/protocol/disco#info\"/>"
              "<feature var=\"urn:xmpp:ping\"/>"
              "<feature var=\"urn:test:list+notify\"/></query></iq>");

    m_connection->removeServiceDiscoveryFeatureProvider(registration, false);
    EXPECT_NE(currentVer(), base64(digest));
}

TEST_F(XmppDisco, InfoRequestsForANodeNeedTheCurrentVer)
{
    const std::string node = std::string(Xmpp::CAPS_NODE) + "#" + currentVer();
    struct Case
    {
        std::string node;
        bool answered;
    } cases[] = {
        {node, true},
        {std::string(Xmpp::CAPS_NODE) + "#AAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
        {"http://other.example/caps#" + currentVer(), false},
        {node + "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        m_connection->receive("<iq type='get' id='n1' from='peer@x.com/r'>"
                              "<query xmlns='http://jabber.org/protocol/disco#info' node='" +
                              c.node + "'/></iq>");
        std::string wire = m_connection->wire();
        if (c.answered) {
            EXPECT_EQ(attributeOf(wire, "type"), "result");
            EXPECT_NE(wire.find("node=\"" + c.node + "\""), std::string::npos);
            EXPECT_NE(wire.find("<feature var=\"urn:xmpp:ping\"/>"), std::string::npos);
        } else {
            EXPECT_EQ(wire, "<iq to=\"peer@x.com/r\" id=\"n1\" type=\"error\"><error "
                            "type=\"cancel\"><item-not-found "
                            "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>");
        }
    }
}

TEST_F(XmppDisco, MasksFollowTheTable)
{
    uint64_t media = m_connection->addServiceDiscoveryFeature("urn:test:media", true);
    EXPECT_EQ(media, uint64_t(1) << 4) << "after caps, info, items and ping";
    auto known = features({"urn:xmpp:ping", "urn:test:media", "urn:unknown"});
    EXPECT_EQ(m_connection->getServiceDiscoveryMask(known.data(), known.size()),
              (uint64_t(1) << 3) | media);
    auto unknown = features({"urn:unknown"});
    EXPECT_EQ(m_connection->getServiceDiscoveryMask(unknown.data(), unknown.size()), 0u);
    for (int i = 5; i < 64; ++i)
        EXPECT_NE(m_connection->addServiceDiscoveryFeature("urn:test:filler", false), 0u);
    EXPECT_EQ(m_connection->addServiceDiscoveryFeature("urn:test:one-too-many", false), 0u);
}

class LookupRecorder : public Xmpp::ComponentLookupResponseHandler
{
public:
    void result(const char* jid, unsigned long length) override
    {
        m_events += "result " + std::string(jid, length) + "; ";
    }
    void searchComplete() override { m_events += "complete; "; }
    void searchError() override { m_events += "error; "; }
    std::string m_events;
};

// Answers the next disco request on the wire with the given payload; returns the request.
std::string answerNext(TestConnection* connection, const std::string& payload, bool error = false)
{
    std::string request = connection->wire();
    std::string answer = "<iq type='" + std::string(error ? "error" : "result") + "' id='" +
                         attributeOf(request, "id") + "' from='" + attributeOf(request, "to") +
                         "'>" + payload + "</iq>";
    connection->receive(answer);
    return request;
}

TEST_F(XmppDisco, ComponentLookupWalksTheServerAndItsItems)
{
    LookupRecorder recorder;
    std::unique_ptr<Xmpp::ComponentLookupInterface> lookup(
        m_connection->lookupComponent(&recorder, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(lookup->startLookup());
    std::string request =
        answerNext(m_connection, "<query xmlns='http://jabber.org/protocol/disco#info'>"
                                 "<identity category='server' type='im' name='srv'/>"
                                 "<feature var='http://jabber.org/protocol/disco#items'/></query>");
    EXPECT_EQ(attributeOf(request, "to"), "example.com");
    EXPECT_EQ(recorder.m_events, "result example.com; ");
    request = answerNext(m_connection, "<query xmlns='http://jabber.org/protocol/disco#items'>"
                                       "<item jid='conf.example.com' name='Conferences'/>"
                                       "<item jid='pubsub.example.com'/></query>");
    EXPECT_NE(request.find("disco#items"), std::string::npos);
    EXPECT_EQ(recorder.m_events, "result example.com; result conf.example.com; "
                                 "result pubsub.example.com; complete; ");
}

TEST_F(XmppDisco, ComponentLookupForATypeAsksEachItem)
{
    LookupRecorder recorder;
    std::unique_ptr<Xmpp::ComponentLookupInterface> lookup(
        m_connection->lookupComponent(&recorder, "conference", "text", nullptr, "example.com"));
    ASSERT_TRUE(lookup->startLookup());
    answerNext(m_connection, "<query xmlns='http://jabber.org/protocol/disco#info'>"
                             "<identity category='server' type='im'/>"
                             "<feature var='http://jabber.org/protocol/disco#items'/></query>");
    answerNext(m_connection, "<query xmlns='http://jabber.org/protocol/disco#items'>"
                             "<item jid='a.example.com'/><item jid='b.example.com'/></query>");
    // Both info requests are on the wire at once; answer the first with an error.
    std::string both = m_connection->wire();
    size_t second = both.find("<iq", 1);
    std::string first = both.substr(0, second);
    std::string other = both.substr(second);
    m_connection->receive("<iq type='error' id='" + attributeOf(first, "id") + "' from='" +
                          attributeOf(first, "to") +
                          "'><error type='cancel'><item-not-found "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    EXPECT_EQ(recorder.m_events, "");
    m_connection->receive("<iq type='result' id='" + attributeOf(other, "id") + "' from='" +
                          attributeOf(other, "to") +
                          "'><query xmlns='http://jabber.org/protocol/disco#info'>"
                          "<identity category='conference' type='text'/></query></iq>");
    EXPECT_EQ(recorder.m_events, "result b.example.com; complete; ");
}

TEST_F(XmppDisco, ItemsAnswerWithoutItemsStillCompletes)
{
    LookupRecorder recorder;
    std::unique_ptr<Xmpp::ComponentLookupInterface> lookup(
        m_connection->lookupComponent(&recorder, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(lookup->startLookup());
    answerNext(m_connection, "<query xmlns='http://jabber.org/protocol/disco#info'>"
                             "<identity category='server' type='im'/>"
                             "<feature var='http://jabber.org/protocol/disco#items'/></query>");
    answerNext(m_connection, "<query xmlns='http://jabber.org/protocol/disco#items'/>");
    EXPECT_EQ(recorder.m_events, "result example.com; complete; ");
}

TEST_F(XmppDisco, LookupWhoseQueriesAreLostStillCompletes)
{
    LookupRecorder recorder;
    std::unique_ptr<Xmpp::ComponentLookupInterface> lookup(
        m_connection->lookupComponent(&recorder, "x", "y", "urn:z", nullptr));
    ASSERT_TRUE(lookup->startLookup());
    m_connection->wire();
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(recorder.m_events, "complete; ");
    // Nothing can be sent while disconnected: the lookup reports nothing and says so.
    std::unique_ptr<Xmpp::ComponentLookupInterface> offline(
        m_connection->lookupComponent(&recorder, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(offline->startLookup());
}

} // namespace

namespace {

// A peer may ask for a node before this client has configured its identity (there is no ver
// yet): it gets item-not-found, and the full answer without a node.
TEST(XmppDiscoWithoutIdentity, NodeQueriesAreRefused)
{
    xmpptest::initialiseRuntime();
    xmpptest::TestAllocator allocator;
    xmpptest::EventRecorder events;
    auto* connection = new xmpptest::TestConnection(&events, &allocator);
    connection->goReady();
    connection->receive("<iq type='get' id='n' from='p@x'><query "
                        "xmlns='http://jabber.org/protocol/disco#info' node='" +
                        std::string(Xmpp::CAPS_NODE) + "#AAAAAAAAAAAAAAAAAAAAAAAAAAA='/></iq>");
    EXPECT_NE(connection->wire().find("<item-not-found"), std::string::npos);
    connection->receive("<iq type='get' id='m' from='p@x'><query "
                        "xmlns='http://jabber.org/protocol/disco#info'/></iq>");
    EXPECT_NE(connection->wire().find("<feature var=\"urn:xmpp:ping\"/>"), std::string::npos);
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->destroy();
}

} // namespace
