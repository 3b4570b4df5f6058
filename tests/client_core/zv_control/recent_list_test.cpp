// The recent-calls receiver over the in-memory connection: entries of the user's own node
// handed to the models one by one, refused and foreign entries dropped without losing the rest
// of the item, items of other publishers ignored with a line, a cut item leaving nothing behind,
// and the registration, past items and "+notify" feature following suspend.
#include "client_core/zv_control/recent_list.h"

#include "protocols/xmpp/service_discovery.h"
#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/client_core/zv_control/fake_conference_request_models.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"
#include "tools/test_server/conference_request_handlers.h"

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using ZvTestServer::ConferenceService;

const std::string NODE = "http://orvik.net/protocol/management/recent_calls";
const std::string EVENT = "http://jabber.org/protocol/pubsub#event";
const std::string MC1 = "xmlns='http://orvik.net/protocol/management_client'";
const std::string G1 = "11111111-1111-1111-1111-111111111111";
const std::string G2 = "22222222-2222-2222-2222-222222222222";

ZvGuid guid(const std::string& text)
{
    ZvGuid out;
    zv_guid_from_string(&out, text.c_str());
    return out;
}

// A recent call as the server writes it.
std::string call(const std::string& name, const std::string& configured, unsigned participants)
{
    std::vector<std::string> uris;
    for (unsigned i = 0; i < participants; ++i)
        uris.push_back("sip:p" + std::to_string(i) + "@localhost");
    return ConferenceService::recentCallXml(
        ConferenceService::recentCall(name, guid(configured), guid(G2), uris));
}

class RecentList : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        m_list = createRecentList(&m_models, m_connection);
    }
    void TearDown() override
    {
        m_list->suspend(true);
        delete m_list;
        ControlFixture::TearDown();
    }
    ZvRecentListReceiver* receiver() { return static_cast<ZvRecentListReceiver*>(m_list); }
    // An item pushed by the user's own service; what was printed meanwhile.
    std::string item(const std::string& id, const std::string& payload)
    {
        return zvmsgtest::captureOutput([&] {
            m_connection->receive("<message from='user@example.com'><event xmlns='" + EVENT +
                                  "'><items node='" + NODE + "'><item id='" + id + "'>" + payload +
                                  "</item></items></event></message>");
        });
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
        receiver()->getFeatures(&collect, &out);
        return out;
    }
    ModelLog m_log;
    FakeRecentModels m_models{&m_log};
    RecentListInterface* m_list = nullptr;
};

// Feeds the first length bytes of an item's content, as far as the stack got before the item
// was cut off: no end of payload.
void feedPart(Xml::XmlParserClient* client, const std::string& xml, size_t length)
{
    Xml::XmlParser parser;
    parser.setClient(client);
    parser.parse(xml.data(), length, false, nullptr, nullptr);
}

TEST_F(RecentList, EntriesOfTheUsersItemsReachTheModels)
{
    struct Case
    {
        const char* title;
        std::string id;
        std::string payload;
        std::string events;  // the models' lines
        std::string printed; // the receiver's and the reader's lines
    };
    const std::string bad = "<recent " + MC1 + " accepted='true' direction='sideways'/>";
    const Case cases[] = {
        {"one call", "i1", call("Weekly", G1, 2), "recent i1 Weekly " + G1 + " 2", ""},
        {"two calls in one item: two reports with the item's id", "i2",
         call("Mon", G1, 0) + call("Tue", G2, 10),
         "recent i2 Mon " + G1 + " 0; recent i2 Tue " + G2 + " 10", ""},
        {"a refused call is dropped, the rest is read", "i3", bad + call("After", G1, 1),
         "recent i3 After " + G1 + " 1",
         "Invalid value 'sideways' for direction in recent entry\n"},
        {"a foreign element is dropped, the rest is read", "i4",
         "<other xmlns='urn:x'><recent " + MC1 + "/></other>" + call("Next", G2, 0),
         "recent i4 Next " + G2 + " 0",
         "Unexpected element when parsing RecentInvitationListEntry\n"},
        {"an empty item: nothing", "i5", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_log.clear();
        EXPECT_EQ(c.printed, item(c.id, c.payload));
        EXPECT_EQ(c.events, m_log.all());
    }
}

TEST_F(RecentList, ItemsOfOtherPublishersAreIgnored)
{
    // The stack hands the receiver only items of the registered publisher; the receiver checks
    // the publisher itself as well. Its item callbacks are driven directly here.
    struct Case
    {
        const char* title;
        std::string from;
        bool taken;
    };
    const Case cases[] = {
        {"the own bare JID", "user@example.com", true},
        {"the own bare JID in another case", "USER@Example.com", true},
        {"no sender: the own account", "", true},
        {"another account", "intruder@example.com", false},
        {"a longer lookalike", "user@example.com.evil", false},
        {"the own full JID", "user@example.com/desk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_log.clear();
        const std::string printed = zvmsgtest::captureOutput([&] {
            receiver()->itemReceived(nullptr, c.from.c_str(), c.from.size(), "d1", 2);
            zvmsgtest::parse(receiver(), call("Direct", G1, 1));
        });
        EXPECT_EQ(c.taken ? "recent d1 Direct " + G1 + " 1" : "", m_log.all());
        EXPECT_EQ(c.taken ? ""
                          : "Received " + c.from +
                                "'s recent call; todo: make sure this doesn't happen\n",
                  printed);
    }
}

TEST_F(RecentList, ACutItemLeavesNothingBehind)
{
    m_log.clear();
    zvmsgtest::captureOutput([&] {
        receiver()->itemReceived(nullptr, "", 0, "cut", 3);
        const std::string whole = call("Cut", G1, 3);
        feedPart(receiver(), whole, whole.size() / 2);
        receiver()->payloadAborted();
    });
    EXPECT_EQ("", m_log.all());
    EXPECT_EQ("", item("i6", call("Clean", G2, 1)));
    EXPECT_EQ("recent i6 Clean " + G2 + " 1", m_log.all());
    // An item that starts before the last one ended drops the unfinished entry, with a line.
    m_log.clear();
    const std::string printed = zvmsgtest::captureOutput([&] {
        receiver()->itemReceived(nullptr, "", 0, "a", 1);
        const std::string whole = call("Unfinished", G1, 3);
        feedPart(receiver(), whole, whole.size() / 2);
        receiver()->itemReceived(nullptr, "", 0, "b", 1);
        zvmsgtest::parse(receiver(), call("Second", G2, 0));
    });
    EXPECT_EQ("recent b Second " + G2 + " 0", m_log.all());
    EXPECT_EQ("Recent call item started before the previous one ended; dropping the unfinished "
              "one\n",
              printed);
}

TEST_F(RecentList, SuspendFollowsTheRegistrationAndTheNotifyFeature)
{
    EXPECT_EQ(NODE + "+notify ", features());
    m_list->suspend(true);
    m_list->suspend(true); // again: nothing changes
    EXPECT_EQ("", features());
    m_log.clear();
    item("s1", call("While suspended", G1, 0));
    EXPECT_EQ("", m_log.all());
    // Resumed: registered again, the last 20 calls are asked for and delivered again.
    m_connection->wire(); // forget what was sent so far
    m_list->suspend(false);
    m_list->suspend(false);
    EXPECT_EQ(NODE + "+notify ", features());
    std::vector<SentIq> asked;
    for (const SentIq& iq : sent())
        if (iq.has("<items node='" + NODE + "' max_items='20'/>"))
            asked.push_back(iq);
    ASSERT_EQ(1u, asked.size());
    answer(asked.front(), "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='" + NODE +
                              "'><item id='p1'>" + call("Past one", G1, 1) +
                              "</item><item id='p2'>" + call("Past two", G2, 2) +
                              "</item></items></pubsub>");
    EXPECT_EQ("recent p1 Past one " + G1 + " 1; recent p2 Past two " + G2 + " 2", m_log.all());
    // Retractions and purges add or remove nothing.
    m_log.clear();
    m_connection->receive("<message from='user@example.com'><event xmlns='" + EVENT +
                          "'><items node='" + NODE +
                          "'><retract id='p1'/></items></event></message>");
    m_connection->receive("<message from='user@example.com'><event xmlns='" + EVENT +
                          "'><purge node='" + NODE + "'/></event></message>");
    EXPECT_EQ("", m_log.all());
}

} // namespace
