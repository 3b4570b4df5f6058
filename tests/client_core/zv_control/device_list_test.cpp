// The device list over the in-memory connection of user@example.com/desk: resource and
// connection items handed in as the server's event messages, the resource queries the
// resource-query thread sends (answered here), and what the models hear.
// test-labels: threads
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/device_list.h"
#include "client_core/zv_control/pubsub_server.h"
#include "common/text_utils/text_writer.h"
#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/client_core/zv_control/device_test_support.h"
#include "tools/test_server/device_handlers.h"

#include <chrono>
#include <thread>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using ZvControlMessages::ResourceListEntry;
using ZvControlMessages::ResourceQueryResponse;
using ZvManagementClientMessages::ConnectionListEntry;
using ZvTestServer::DeviceScript;
using namespace devicetest;

const std::string EVENT = "http://jabber.org/protocol/pubsub#event";
const std::string RESOURCES = "http://orvik.net/protocol/control/resources";
const std::string CONNECTIONS = "http://orvik.net/protocol/management/connections";
const char* const SERVER = "mgmt.example.com";

class Streams : public DeviceMediaEnumerator
{
public:
    void mediaStream(const ZvGuid* guid, bool audio) override
    {
        m_text += (m_text.empty() ? "" : " ") + textOf(*guid).substr(34) + (audio ? "A" : "V");
    }
    std::string m_text;
};

class Connections : public DeviceConnectionEnumerator
{
public:
    void connection(const ConnectionListEntry* c) override
    {
        m_text += (m_text.empty() ? "" : " ") + textOf(c->m_connectionGuid).substr(34) + ">" +
                  textOf(c->m_sinkActiveGuid).substr(34);
    }
    std::string m_text;
};

class DeviceListTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        m_list = createDeviceList(&m_models, m_connection);
        m_connection->wire();
    }
    void TearDown() override
    {
        delete m_list;
        ControlFixture::TearDown();
    }

    void deliver(const std::string& node, const std::string& item,
                 const std::string& from = "user@example.com")
    {
        m_connection->receive("<message from='" + from + "'><event xmlns='" + EVENT +
                              "'><items node='" + node + "'><item id='current'>" + item +
                              "</item></items></event></message>");
    }
    void resources(const std::vector<ResourceListEntry>& list)
    {
        deliver(RESOURCES, DeviceScript::resourceListItem(SERVER, list));
    }
    void connections(const std::vector<ConnectionListEntry>& list)
    {
        deliver(CONNECTIONS, DeviceScript::connectionListItem(SERVER, list));
    }
    // The queries the resource-query thread sends, waiting until `count` are there.
    std::vector<SentIq> queries(size_t count)
    {
        std::vector<SentIq> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (const SentIq& iq : sent())
                all.push_back(iq);
            if (all.size() < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(count, all.size());
        for (const SentIq& iq : all) {
            EXPECT_EQ(SERVER, iq.m_to);
            EXPECT_EQ("get", iq.m_type);
            EXPECT_TRUE(iq.has("<resourceQuery")) << iq.m_payload;
        }
        return all;
    }
    SentIq query(const ZvGuid& resource)
    {
        std::vector<SentIq> one = queries(1);
        if (one.empty())
            return SentIq();
        EXPECT_TRUE(one[0].has(textOf(resource))) << one[0].m_payload;
        return one[0];
    }
    // Nothing more is sent for a short while.
    void expectNoQuery()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(0u, sent().size());
    }
    void answerInfo(const SentIq& iq, const ResourceQueryResponse& response)
    {
        char space[1024];
        TextBuffer<char> buffer(space, sizeof(space));
        ZvControlMessages::writeResourceQueryResponse(&buffer, &response);
        answer(iq, buffer.getBuffer());
    }
    // Lists the resources and answers each query with its current description and streams.
    void announce(const std::vector<ResourceListEntry>& list, const std::string& streams = "av")
    {
        resources(list);
        std::vector<SentIq> asked = queries(list.size());
        for (size_t i = 0; i < asked.size(); ++i)
            answerInfo(asked[i], info(list[i].m_mediaDescriptionGuid, streams));
        m_models.take();
    }
    // Runs a check on an entry with the list's lock held.
    template <typename Check> bool withEntry(const ZvGuid& guid, Check check)
    {
        DeviceListEntry* entry = m_list->lookupEntry(&guid);
        if (!entry)
            return false;
        EXPECT_TRUE(devicetest::lockHeldHere("m_deviceListMutex"));
        check(entry);
        m_list->releaseEntry(entry);
        return true;
    }

    devicetest::FakeDeviceModels m_models;
    DeviceList* m_list = nullptr;
};

TEST_F(DeviceListTest, ResourcesAreQueriedAndAnnouncedOnlyAfterTheirAnswers)
{
    resources({rdp(R1, M1, true), sip(R2, M2)});
    EXPECT_EQ("server mgmt.example.com", m_models.take());
    std::vector<SentIq> asked = queries(2);
    ASSERT_EQ(2u, asked.size());
    EXPECT_TRUE(asked[0].has(textOf(R1)));
    EXPECT_TRUE(asked[1].has(textOf(R2)));
    EXPECT_EQ("", m_models.take());

    answerInfo(asked[0], info(M1, "av"));
    EXPECT_EQ("added RDP Room av", m_models.take());
    answerInfo(asked[1], info(M2, "e"));
    EXPECT_EQ("added SIP Desk e", m_models.take());
    expectNoQuery();

    EXPECT_TRUE(withEntry(R1, [](DeviceListEntry* e) {
        EXPECT_EQ(DEVICE_TYPE_RDP, e->getType());
        EXPECT_TRUE(e->isConnected());
        Streams streams;
        EXPECT_EQ(2u, e->enumerateAdvertisedMediaStreams(&streams));
        EXPECT_EQ("50A 51V", streams.m_text);
        ResourceQueryResponse held;
        EXPECT_TRUE(e->getResourceInfo(&held));
        EXPECT_TRUE(zv_guids_equal(&held.m_version, &M1));
    }));
    // An unknown GUID comes back without the lock.
    EXPECT_FALSE(withEntry(R3, [](DeviceListEntry*) {}));
    EXPECT_FALSE(devicetest::lockHeldHere("m_deviceListMutex"));
    char server[64];
    m_list->getServerName(server, sizeof(server));
    EXPECT_STREQ(SERVER, server);
}

TEST_F(DeviceListTest, AnAnswerOlderThanTheDescriptionIsAskedOnceMore)
{
    resources({rdp(R1, M2)});
    m_models.take();
    answerInfo(query(R1), info(M1, "a"));
    EXPECT_EQ("added RDP Room a", m_models.take());
    // The same requester asks again; its answer matches, and nothing more is asked.
    answerInfo(query(R1), info(M2, "av"));
    EXPECT_EQ("modified RDP Room av", m_models.take());
    expectNoQuery();

    // A new description while no query is out: asked, reported by the answer only.
    resources({rdp(R1, M3)});
    EXPECT_EQ("", m_models.take());
    answerInfo(query(R1), info(M3, "ave"));
    EXPECT_EQ("modified RDP Room ave", m_models.take());
    // The same description again: reported at once, nothing asked.
    resources({rdp(R1, M3, true)});
    EXPECT_EQ("modified RDP Room ave", m_models.take());
    expectNoQuery();

    // A new description while a query is out: reported now; the answer, older than the new
    // description, leads to one more query.
    resources({rdp(R1, M1)});
    SentIq out = query(R1);
    resources({rdp(R1, M2)});
    EXPECT_EQ("modified RDP Room ave", m_models.take());
    answerInfo(out, info(M1, "a"));
    EXPECT_EQ("modified RDP Room a", m_models.take());
    answerInfo(query(R1), info(M2, "v"));
    EXPECT_EQ("modified RDP Room v", m_models.take());
    expectNoQuery();
}

TEST_F(DeviceListTest, EachResourceItemIsAWholeSnapshot)
{
    announce({rdp(R1, M1), sip(R2, M2)});
    connections({connection(C1, R3, R1)}); // R3 is known only as a source
    m_models.take();

    resources({rdp(R1, M1)});
    EXPECT_EQ("modified RDP Room av | removed SIP Desk av", m_models.take());
    EXPECT_FALSE(withEntry(R2, [](DeviceListEntry*) {}));
    EXPECT_TRUE(withEntry(R3, [](DeviceListEntry* e) {
        EXPECT_FALSE(e->hasNotifiedCreate());
        EXPECT_EQ(DEVICE_TYPE_UNKNOWN, e->getType());
        EXPECT_EQ("Unknown type ", e->getStatusText());
    }));

    // Items that hold no list, or are cut off, remove nothing.
    deliver(RESOURCES, "<other xmlns='urn:example'/>");
    deliver(RESOURCES, "");
    EXPECT_EQ("", m_models.take());
    EXPECT_TRUE(withEntry(R1, [](DeviceListEntry*) {}));

    // A malformed entry is dropped, so its device goes with the item's end.
    deliver(RESOURCES, "<resources xmlns='http://orvik.net/protocol/control' "
                       "serverName='mgmt.example.com'><resource guid='" +
                           textOf(R1) + "' type='printer'/></resources>");
    EXPECT_EQ("removed RDP Room av", m_models.take());
    EXPECT_EQ(0u, m_models.devices());

    // An item of another account changes nothing.
    resources({});
    resources({sip(R2, M2)});
    deliver(RESOURCES, DeviceScript::resourceListItem("evil.example.com", {}), "other@example.com");
    char server[64];
    m_list->getServerName(server, sizeof(server));
    EXPECT_STREQ(SERVER, server);
    answerInfo(query(R2), info(M2, "a"));
    EXPECT_EQ("added SIP Desk a", m_models.take());
}

TEST_F(DeviceListTest, ConnectionItems)
{
    announce({rdp(R1, M1)});
    connections({connection(C2, R1, R3), connection(C1, R1, R2), connection(C3, R3, R1)});
    // Reported for the announced source only; R3 becomes an unannounced entry.
    EXPECT_EQ("modified RDP Room av | modified RDP Room av", m_models.take());
    EXPECT_TRUE(withEntry(R1, [](DeviceListEntry* e) {
        Connections out;
        e->enumerateOutgoingConnections(&out);
        EXPECT_EQ("31>02 32>03", out.m_text);
    }));
    EXPECT_TRUE(withEntry(R3, [](DeviceListEntry* e) { EXPECT_FALSE(e->isConnected()); }));
    expectNoQuery();

    // A connection that goes is dropped; only the announced source is reported.
    connections({connection(C1, R1, R2)});
    EXPECT_EQ("modified RDP Room av | modified RDP Room av", m_models.take());
    EXPECT_TRUE(withEntry(R3, [](DeviceListEntry* e) {
        Connections out;
        e->enumerateOutgoingConnections(&out);
        EXPECT_EQ("", out.m_text);
    }));
    // A malformed connection is dropped, so the item holds no connection at all.
    deliver(CONNECTIONS, "<connections xmlns='http://orvik.net/protocol/management_client'>"
                         "<connection connectionGuid='x'/></connections>");
    EXPECT_EQ("modified RDP Room av", m_models.take());

    // The unannounced entry, once listed, is asked about and announced.
    resources({rdp(R1, M1), sip(R3, M3)});
    EXPECT_EQ("modified RDP Room av", m_models.take());
    answerInfo(query(R3), info(M3, "a"));
    EXPECT_EQ("added SIP Desk a", m_models.take());
}

TEST_F(DeviceListTest, Disconnections)
{
    struct Case
    {
        const char* title;
        Xmpp::DISCONNECT_REASON reason;
        const char* events;
        bool kept;
    };
    const Case cases[] = {
        {"the user ended the session", Xmpp::DISCONNECT_REASON_NONE,
         "modified RDP Room av | removed RDP Room av", false},
        {"the connection failed", Xmpp::DISCONNECT_REASON_CONNECTION_FAILED, "", true},
        {"the server went away", Xmpp::DISCONNECT_REASON_SERVER_UNREACHABLE, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        announce({rdp(R1, M1)});
        connections({connection(C1, R1, R2)});
        m_models.take();
        m_connection->notifyDisconnect(c.reason);
        EXPECT_EQ(c.events, m_models.take());
        char server[64] = "x";
        m_list->getServerName(server, sizeof(server));
        EXPECT_STREQ("", server);
        EXPECT_EQ(c.kept, withEntry(R1, [](DeviceListEntry* e) {
                      Connections out;
                      e->enumerateOutgoingConnections(&out);
                      EXPECT_EQ("31>02", out.m_text);
                  }));
        m_connection->goReady();
        resources({});
        m_models.take();
    }
}

TEST_F(DeviceListTest, FailedQueriesAndListsThatGoFirst)
{
    // An error answer announces nothing; the entry keeps its pending query, so later items
    // do not ask again.
    resources({rdp(R1, M1)});
    m_models.take();
    answerError(query(R1), "item-not-found");
    resources({rdp(R1, M2)});
    EXPECT_EQ("", m_models.take());
    expectNoQuery();

    // A result without resource information (or without a version) ends the query the same
    // way, instead of asking again for ever.
    struct Empty
    {
        const char* title;
        std::string payload;
    };
    const Empty empties[] = {
        {"no payload", ""},
        {"no version", "<resourceInfo xmlns='http://orvik.net/protocol/control'/>"},
        {"another element", "<other xmlns='urn:example'/>"},
    };
    for (const Empty& e : empties) {
        SCOPED_TRACE(e.title);
        resources({sip(R2, M2)});
        answer(query(R2), e.payload);
        EXPECT_EQ("", m_models.take());
        expectNoQuery();
        resources({});
    }

    // A list deleted with a query unanswered and maybe others queued: the answers reach
    // nobody, and the queued queries are not sent.
    resources({rdp(R2, M1), rdp(R3, M1)});
    std::vector<SentIq> asked;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (asked.empty() && std::chrono::steady_clock::now() < deadline) {
        asked = sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(asked.empty());
    delete m_list;
    m_list = nullptr;
    for (const SentIq& iq : sent())
        asked.push_back(iq);
    for (const SentIq& iq : asked)
        answerInfo(iq, info(M1, "a"));
    EXPECT_EQ("", m_models.take());
    expectNoQuery();

    // A new list works as before.
    m_list = createDeviceList(&m_models, m_connection);
    resources({sip(R2, M2)});
    answerInfo(query(R2), info(M2, "v"));
    EXPECT_EQ("server mgmt.example.com | added SIP Desk v", m_models.take());
}

TEST_F(DeviceListTest, WhatAnEntryTells)
{
    ResourceListEntry conference =
        resource(ZvControlMessages::RESOURCE_TYPE_CONFERENCE_PARTICIPATION, R3, "", M3);
    conference.m_parameters.m_conferenceParticipation.m_meetroomGuid = MEETROOM;
    announce({rdp(R1, M1), sip(R2, M2, true), conference}, "av");

    struct Case
    {
        ZvGuid guid;
        DEVICE_TYPE type;
        const char* status;
        bool connected;
        bool participation;
        const char* pubsub;
    };
    const Case cases[] = {
        {R1, DEVICE_TYPE_RDP, "RDP Room av", false, false, ""},
        {R2, DEVICE_TYPE_SIP, "SIP Desk av", true, false, ""},
        {R3, DEVICE_TYPE_CONFERENCE_PARTICIPATION, "Conference participation av", true, true,
         DEFAULT_PUBSUB_HOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_TRUE(withEntry(c.guid, [&](DeviceListEntry* e) {
            EXPECT_TRUE(e->matchesGuid(&c.guid));
            EXPECT_EQ(c.type, e->getType());
            EXPECT_EQ(c.status, e->getStatusText());
            EXPECT_EQ(c.connected, e->isConnected());
            ZvGuid instance = {};
            EXPECT_EQ(c.participation, e->getInstanceGuid(&instance));
            ZvControlMessages::ConferenceParticipationParameters parameters;
            EXPECT_EQ(c.participation, e->getConferenceParameters(&parameters));
            const ZvGuid meetroom = e->getMeetRoomGuid();
            EXPECT_EQ(c.participation, zv_guids_equal(&meetroom, &MEETROOM));
            if (c.participation) {
                EXPECT_TRUE(zv_guids_equal(&instance, &CONFERENCE));
            }
            char pubsub[64] = "";
            e->getPubsubServerAddress(pubsub, sizeof(pubsub));
            EXPECT_STREQ(c.pubsub, pubsub);
            const ZvGuid active = e->getActiveGuid();
            EXPECT_TRUE(zv_guids_equal(&active, &c.guid));
        }));
    }

    // The printed list, with console logging on.
    connections({connection(C1, R1, R2)});
    consoleLogging = true;
    testing::internal::CaptureStdout();
    m_list->print();
    const std::string printed = testing::internal::GetCapturedStdout();
    consoleLogging = false;
    EXPECT_NE(std::string::npos,
              printed.find("=== Device list ====================\n" + textOf(R1) +
                           "\tRDP Room av\n\tConnected to " + textOf(R2) + "\n"))
        << printed;
    EXPECT_NE(std::string::npos, printed.find("====================================\n"));
}

} // namespace
