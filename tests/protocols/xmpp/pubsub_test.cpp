// Publish-subscribe through the stanza core over an in-memory transport: what every sender
// request puts on the wire, node creation across connections and its conflict and recreate
// paths, registrations with their subscriptions and past items, and event messages with the
// sender check, newest-registration choice, retractions, purges and removal mid-item.
#include "protocols/xmpp/pubsub_service.h"

#include "common/xml/xml_parser.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/pubsub_sender.h"
#include "protocols/xmpp/xmpp_xml.h"
#include "xmpp_test_harness.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace xmpptest;

class ItemRecorder : public Xmpp::PubSubReceiverHandler
{
public:
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute*, unsigned int) override
    {
        add("<" + std::string(name, nameLength) + ">");
    }
    void bodyData(const char* text, unsigned long length) override
    {
        // One text node may come in several runs: keep it as one event.
        if (m_inText)
            m_events.back().append(text, length);
        else
            add(std::string(text, length));
        m_inText = true;
    }
    void elementEnd(const char*, unsigned long, const char* name, unsigned long nameLength) override
    {
        add("</" + std::string(name, nameLength) + ">");
    }
    void payloadComplete() override { add("complete"); }
    void payloadAborted() override { add("aborted"); }
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override
    {
        add("item " + std::string(from, fromLength) + " " +
            (itemId ? std::string(itemId, itemIdLength) : std::string("NULL")));
    }
    void itemRequestComplete() override { add("requestComplete"); }
    void xmppConnectionDown(Xmpp::DISCONNECT_REASON reason) override
    {
        add("down " + std::to_string(reason));
    }
    void retractReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char* itemId,
                         unsigned long length) override
    {
        add("retract " + std::string(itemId, length));
    }
    void purgeReceived(Xmpp::PubSubReceiverRegistrationInterface*) override { add("purge"); }

    std::string take()
    {
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : " ") + e;
        m_events.clear();
        return all;
    }

private:
    void add(const std::string& e)
    {
        m_events.push_back(e);
        m_inText = false;
    }
    std::vector<std::string> m_events;
    bool m_inText = false;
};

// Plays the stanza core's part for message stanzas: the message's sender to beginMessage, its
// children to the event parser.
class MessageFeeder : public Xml::XmlParserClient
{
public:
    explicit MessageFeeder(Xmpp::PubSubService* service) : m_service(service)
    {
        m_parser.setClient(this);
    }
    void feed(const std::string& text)
    {
        int error = 0;
        unsigned long offset = 0;
        ASSERT_TRUE(m_parser.parse(text.data(), text.size(), false, &error, &offset)) << text;
    }
    void elementStart(const char* ns, unsigned long nsLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int count) override
    {
        ++m_depth;
        if (m_depth == 1)
            return; // the stream
        if (m_depth == 2) {
            const ElementAttribute* from = Xmpp::findAttribute(attributes, count, "from");
            m_service->beginMessage(from ? from->m_value : nullptr, from ? from->m_valueLength : 0);
            return;
        }
        m_service->eventParser()->elementStart(ns, nsLength, name, nameLength, attributes, count);
    }
    void bodyData(const char* text, unsigned long length) override
    {
        if (m_depth > 2)
            m_service->eventParser()->bodyData(text, length);
    }
    void elementEnd(const char* ns, unsigned long nsLength, const char* name,
                    unsigned long nameLength) override
    {
        if (--m_depth <= 1) {
            if (m_depth == 1)
                m_service->eventParser()->payloadComplete();
            return;
        }
        m_service->eventParser()->elementEnd(ns, nsLength, name, nameLength);
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

private:
    Xmpp::PubSubService* m_service;
    Xml::XmlParser m_parser;
    int m_depth = 0;
};

const char EVENT_NS[] = "http://jabber.org/protocol/pubsub#event";

std::string eventMessage(const std::string& from, const std::string& body)
{
    return "<message" + (from.empty() ? std::string() : " from='" + from + "'") +
           "><event xmlns='" + EVENT_NS + "'>" + body + "</event></message>";
}

class PubSubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->goReady();
        m_handlerMutex = zv_mutex_create("m_handlerMutex", __FILE__, __LINE__);
        m_currentMutex = zv_mutex_create("m_currentMutex", __FILE__, __LINE__);
        m_service =
            new Xmpp::PubSubService(m_connection, &m_allocator, m_handlerMutex, m_currentMutex);
        m_service->connectionUp();
        m_feeder = new MessageFeeder(m_service);
        m_feeder->feed("<stream>");
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        delete m_feeder;
        delete m_service;
        zv_mutex_destroy(m_handlerMutex, __FILE__, __LINE__);
        zv_mutex_destroy(m_currentMutex, __FILE__, __LINE__);
        m_connection->destroy();
    }
    void up()
    {
        m_connection->goReady();
        m_service->connectionUp();
    }
    void down()
    {
        m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_service->connectionDown(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    }
    std::string wire() { return m_connection->wire(); }
    static bool has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    TestConnection* m_connection = nullptr;
    ZvMutex* m_handlerMutex = nullptr;
    ZvMutex* m_currentMutex = nullptr;
    Xmpp::PubSubService* m_service = nullptr;
    MessageFeeder* m_feeder = nullptr;
};

const Xmpp::PubSubConfiguration WHITELIST_CONFIG = {
    Xmpp::PUBSUB_ACCESS_MODEL_WHITELIST,          10,    false, false,
    Xmpp::PUBSUB_SEND_LAST_PUBLISHED_ITEM_ON_SUB, false, true};

TEST_F(PubSubTest, SenderRequestsOnTheWire)
{
    Xmpp::PubSubSenderInterface* sender =
        m_service->createPubSubSender("pubsub.example.com", "urn:n/a", nullptr, false, false);
    EXPECT_EQ("", wire()) << "no configuration: nothing is created";
    struct Case
    {
        const char* title;
        std::function<bool()> action;
        std::vector<std::string> expected;
    } cases[] = {
        {"publish with id",
         [&] { return sender->publish("<x xmlns='urn:x'>1</x>", 0, "id-1"); },
         {"to=\"pubsub.example.com\"", "type=\"set\"",
          "<pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='urn:n/a'>"
          "<item id='id-1'><x xmlns='urn:x'>1</x></item></publish></pubsub>"}},
        {"publish without id",
         [&] { return sender->publish("<y/>", 4, nullptr); },
         {"<item><y/></item>"}},
        {"streamed publish",
         [&] {
             return sender->startPublish("s") && sender->publishData("<a>", 3) &&
                    sender->publishData("</a>", 0) && sender->endPublish();
         },
         {"<item id='s'><a></a></item></publish></pubsub>"}},
        {"retract, no notify",
         [&] { return sender->deleteItem("id-1", false); },
         {"<retract node='urn:n/a'><item id='id-1'/></retract>"}},
        {"retract, notify",
         [&] { return sender->deleteItem("id-1", true); },
         {"<retract node='urn:n/a' notify='true'><item id='id-1'/></retract>"}},
        {"purge",
         [&] { return sender->purge(); },
         {"<pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><purge node='urn:n/a'/>"}},
        {"whitelist remove",
         [&] {
             sender->removeWhiteListMember("b@example.com");
             return true;
         },
         {"<affiliations node='urn:n/a'><affiliation jid='b@example.com' affiliation='none'/>"
          "</affiliations>"}},
        {"whitelist publisher",
         [&] {
             sender->addWhiteListMember("b@example.com", true, true);
             return true;
         },
         {"affiliation='publisher'"}},
        {"whitelist publish-only",
         [&] {
             sender->addWhiteListMember("b@example.com", true, false);
             return true;
         },
         {"affiliation='publish-only'"}},
        {"whitelist member",
         [&] {
             sender->addWhiteListMember("b@example.com/x'y", false, true);
             return true;
         },
         {"jid='b@example.com/x&apos;y' affiliation='member'"}},
        {"configure",
         [&] { return sender->configure(&WHITELIST_CONFIG); },
         {"<pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><configure node='urn:n/a'>"
          "<x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE' type='hidden'><value>"
          "http://jabber.org/protocol/pubsub#node_config</value></field>"
          "<field var='pubsub#access_model'><value>whitelist</value></field>"
          "<field var='pubsub#max_items'><value>10</value></field>"
          "<field var='pubsub#persist_items'><value>1</value></field>"
          "<field var='pubsub#purge_offline'><value>0</value></field>"
          "<field var='pubsub#send_last_published_item'><value>on_sub</value></field>"
          "<field var='pubsub#notify_retract'><value>1</value></field></x></configure>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(c.action());
        std::string text = wire();
        for (const std::string& part : c.expected)
            EXPECT_TRUE(has(text, part)) << part << "\nin\n" << text;
    }
    Xmpp::PubSubConfiguration stored;
    sender->getConfiguration(&stored);
    EXPECT_EQ(10u, stored.maxItems);

    // A personal-eventing sender addresses the user's own account: no "to".
    Xmpp::PubSubSenderInterface* pep =
        m_service->createPepSender("n2", nullptr, false, false, nullptr);
    EXPECT_TRUE(pep->purge());
    EXPECT_EQ("", attributeOf(wire(), "to"));

    // Not live: nothing goes out.
    down();
    EXPECT_FALSE(sender->publish("<y/>", 4, nullptr));
    EXPECT_FALSE(sender->deleteItem("x", false));
    sender->destroy();
    pep->destroy();
}

TEST_F(PubSubTest, NodeCreationOnceAcrossConnectionsAndItsAnswers)
{
    down();
    Xmpp::PubSubConfiguration config = WHITELIST_CONFIG;
    config.maxItems = 0;
    config.destroyOffline = false;
    config.accessModel = Xmpp::PUBSUB_ACCESS_MODEL(9);
    Xmpp::PubSubSenderInterface* sender =
        m_service->createPepSender("own", &config, true, false, nullptr);
    EXPECT_EQ("", wire());
    up();
    std::string create = wire();
    EXPECT_TRUE(has(create, "<create node='own'/><configure><x xmlns='jabber:x:data'")) << create;
    EXPECT_TRUE(has(create, "<field var='pubsub#max_items'><value>0</value>"));
    EXPECT_TRUE(has(create, "<field var='pubsub#persist_items'><value>0</value>"));
    EXPECT_TRUE(has(create, "<field var='pubsub#access_model'><value></value>"));
    EXPECT_FALSE(has(create, "destroy_offline"));
    // XEP-0060 section 7.1.3.6 style conflict: the node exists, so the configuration follows.
    m_connection->receive("<iq type='error' id='" + attributeOf(create, "id") +
                          "'><error type='cancel'><conflict "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    std::string configure = wire();
    EXPECT_TRUE(has(configure, "<configure node='own'>")) << configure;

    down();
    up();
    EXPECT_FALSE(has(wire(), "<create")) << "a node is created once in a sender's life";

    // alwaysRecreate: delete first, create when the delete is answered (even with an error).
    Xmpp::PubSubConfiguration offline = WHITELIST_CONFIG;
    offline.destroyOffline = true;
    offline.deleteNodeOnDestroy = true;
    Xmpp::PubSubSenderInterface* fresh =
        m_service->createPubSubSender("ps.example.com", "fresh", &offline, false, true);
    std::string both = wire();
    size_t del = both.find("<delete node='fresh'/>");
    size_t cre = both.find("<create node='fresh'/>");
    ASSERT_NE(std::string::npos, del) << both;
    ASSERT_NE(std::string::npos, cre) << both;
    EXPECT_LT(del, cre);
    EXPECT_TRUE(has(both, "<field var='pubsub#destroy_offline'><value>1</value></field>"));
    m_connection->receive("<iq type='error' from='ps.example.com' id='" + attributeOf(both, "id") +
                          "'><error type='cancel'><item-not-found "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    EXPECT_FALSE(has(wire(), "<create")) << "already created";

    // Destroyed while its tracked create answer is outstanding: goes when the answer comes.
    Xmpp::PubSubSenderInterface* pending =
        m_service->createPubSubSender("ps.example.com", "pending", &config, true, false);
    std::string pendingCreate = wire();
    pending->deleteAndDestroy();
    EXPECT_TRUE(has(wire(), "<delete node='pending'/>"));
    m_connection->receive("<iq type='result' from='ps.example.com' id='" +
                          attributeOf(pendingCreate, "id") + "'/>");

    fresh->destroy();
    EXPECT_TRUE(has(wire(), "<delete node='fresh'/>"));
    sender->destroy();
}

TEST_F(PubSubTest, RegistrationSubscribesAndReadsPastItems)
{
    ItemRecorder handler;
    Xmpp::PubSubReceiverRegistrationInterface* registration = m_service->addPubSubReceiveImpl(
        &handler, "news", "pubsub.example.com", 10, __FILE__, __LINE__);
    ASSERT_NE(nullptr, registration);
    std::string sent = wire();
    EXPECT_TRUE(has(sent, "<subscribe node='news' jid='user@example.com/desk'/>")) << sent;
    size_t itemsAt = sent.find("<items node='news' max_items='10'/>");
    ASSERT_NE(std::string::npos, itemsAt) << sent;
    std::string itemsId = attributeOf(sent.substr(sent.rfind("<iq", itemsAt)), "id");
    m_connection->receive(
        "<iq type='result' from='pubsub.example.com' id='" + itemsId +
        "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='news'>"
        "<item id='1'><entry xmlns='urn:e'><title>One &amp; all</title></entry></item>"
        "<item><entry xmlns='urn:e'/></item></items></pubsub></iq>");
    EXPECT_EQ("item pubsub.example.com 1 <entry> <title> One & all </title> </entry> complete "
              "item pubsub.example.com NULL <entry> </entry> complete requestComplete",
              handler.take());

    EXPECT_TRUE(registration->requestPastItems(Xmpp::PubSubReceiverRegistration::ALL_ITEMS));
    sent = wire();
    EXPECT_TRUE(has(sent, "<items node='news'/>")) << sent;
    // An error answer: no requestComplete, but the request is released.
    m_connection->receive("<iq type='error' from='pubsub.example.com' id='" +
                          attributeOf(sent, "id") +
                          "'><error type='cancel'><forbidden "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    EXPECT_EQ("", handler.take());

    // Every connection subscribes and asks again; the end of one is reported.
    down();
    EXPECT_EQ("down 3", handler.take());
    up();
    sent = wire();
    EXPECT_TRUE(has(sent, "<subscribe node='news'"));
    EXPECT_TRUE(has(sent, "max_items='10'"));

    char listing[512];
    TextBuffer<char> debug(listing, sizeof(listing));
    m_service->writeDebug(&debug);
    EXPECT_TRUE(has(debug.getBuffer(), ": news -> ")) << debug.getBuffer();

    // Removed with its items request outstanding: unsubscribes; memory goes with the answer.
    m_service->removePubSubReceive(registration, true);
    EXPECT_TRUE(has(wire(), "<unsubscribe node='news' jid='user@example.com/desk'/>"));
    EXPECT_TRUE(handler.m_registrations.empty());
    m_connection->receive("<iq type='result' from='pubsub.example.com' id='" +
                          attributeOf(sent.substr(sent.find("max_items") - 200), "id") + "'/>");
    EXPECT_EQ("", handler.take());
}

TEST_F(PubSubTest, EventsReachOnlyTheRegistrationOfTheirSender)
{
    ItemRecorder older, newer, own;
    auto* r1 =
        m_service->addPubSubReceiveImpl(&older, "shared", "ps.example.com", 0, __FILE__, __LINE__);
    auto* r2 =
        m_service->addPubSubReceiveImpl(&newer, "shared", "ps.example.com", 0, __FILE__, __LINE__);
    auto* r3 = m_service->addPubSubReceiveImpl(&own, "mine", nullptr, 0, __FILE__, __LINE__);
    auto* r4 =
        m_service->addPubSubReceiveImpl(&own, "other", "friend@example.com", 0, __FILE__, __LINE__);
    wire();
    struct Case
    {
        const char* title;
        std::string message;
        std::string toNewer, toOlder, toOwn;
    } cases[] = {
        {"item to the newest registration of the node",
         eventMessage("ps.example.com",
                      "<items node='shared'><item id='7'><p>t</p></item></items>"),
         "item ps.example.com 7 <p> t </p> complete", "", ""},
        {"sender with a resource is still the service",
         eventMessage("ps.example.com/x", "<items node='shared'><item id='8'/></items>"),
         "item ps.example.com/x 8 complete", "", ""},
        {"item without id", eventMessage("ps.example.com", "<items node='shared'><item/></items>"),
         "item ps.example.com NULL complete", "", ""},
        {"retract",
         eventMessage("ps.example.com", "<items node='shared'><retract id='7'/></items>"),
         "retract 7", "", ""},
        {"purge", eventMessage("ps.example.com", "<purge node='shared'/>"), "purge", "", ""},
        {"purge of an unknown node", eventMessage("ps.example.com", "<purge node='nobody'/>"), "",
         "", ""},
        {"items without node", eventMessage("ps.example.com", "<items><item id='1'/></items>"), "",
         "", ""},
        {"another sender for the node",
         eventMessage("evil.example.com", "<items node='shared'><item id='9'/></items>"), "", "",
         ""},
        {"own node from own account",
         eventMessage("User@Example.com", "<items node='mine'><item id='m'/></items>"), "", "",
         "item User@Example.com m complete"},
        {"own node without from", eventMessage("", "<items node='mine'><item id='n'/></items>"), "",
         "", "item  n complete"},
        {"own node from someone else",
         eventMessage("mallory@example.com", "<items node='mine'><item id='x'/></items>"), "", "",
         ""},
        {"a friend's personal node from the friend",
         eventMessage("friend@example.com", "<items node='other'><item id='f'/></items>"), "", "",
         "item friend@example.com f complete"},
        {"not an event",
         "<message from='ps.example.com'><items node='shared'><item/></items></message>", "", "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_feeder->feed(c.message);
        EXPECT_EQ(c.toNewer, newer.take());
        EXPECT_EQ(c.toOlder, older.take());
        EXPECT_EQ(c.toOwn, own.take());
    }

    // Once the newer registration is gone, the older one receives.
    m_service->removePubSubReceive(r2, false);
    EXPECT_EQ("", wire()) << "no unsubscribe unless asked";
    m_feeder->feed(eventMessage("ps.example.com", "<items node='shared'><item id='z'/></items>"));
    EXPECT_EQ("item ps.example.com z complete", older.take());

    // Removed while one of its items is being delivered: aborted, and nothing more arrives.
    m_feeder->feed("<message from='ps.example.com'><event xmlns='" + std::string(EVENT_NS) +
                   "'><items node='shared'><item id='cut'><a>before");
    m_service->removePubSubReceive(r1, false);
    EXPECT_EQ("item ps.example.com cut <a> before aborted", older.take());
    m_feeder->feed("after</a></item><item id='next'/></items></event></message>");
    EXPECT_EQ("", older.take());
    EXPECT_EQ("", newer.take());

    m_service->removePubSubReceive(r3, false);
    m_service->removePubSubReceive(r4, false);
}

} // namespace
