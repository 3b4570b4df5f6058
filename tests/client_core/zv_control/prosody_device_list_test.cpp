// The device list against prosody and the test conferencing server: our XMPP client signs in as
// user@localhost; the management server publishes the resource and connection lists on the
// account's own nodes and answers the resource queries as each case scripts.
// test-labels: threads network
#include "client_core/zv_control/device_list.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/device_test_support.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/device_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using ZvControlMessages::ResourceListEntry;
using ZvControlMessages::ResourceQueryResponse;
using ZvManagementClientMessages::ConnectionListEntry;
using namespace devicetest;

const char* const MANAGEMENT = "mgmt.localhost";

// The desktop core's side of the connection.
class Session : public Xmpp::CommonEventHandler
{
public:
    void connected() override { set(true); }
    void disconnected(Xmpp::DISCONNECT_REASON) override { set(false); }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    bool waitFor(bool up, unsigned timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_up == up; });
    }

private:
    void set(bool up)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_up = up;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_up = false;
};

class ProsodyDeviceList : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_devices = new DeviceScript();
        s_server = new TestConferencingServer();
        ServerBehaviour management = ServerBehaviour::management();
        s_devices->install(management);
        s_server->addServer(MANAGEMENT, management);
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_session = new Session();
        s_xmpp = Xmpp::createClient(s_session, &s_allocator, 3000);
        s_xmpp->setClientType(Xmpp::CLIENT_TYPE_PC);
        s_xmpp->setJid("user@localhost");
        s_xmpp->setPassword("pw");
        s_xmpp->setServerAddressAndPort("127.0.0.1", s_server->port());
        s_xmpp->logon(false, false);
        if (!s_session->waitFor(true, 10000)) {
            s_error = "no sign-in";
            return;
        }
        // The list advertises "+notify" for both nodes in the capabilities of the presence that
        // follows, so the account's service sends their items.
        s_models = new devicetest::FakeDeviceModels();
        s_list = createDeviceList(s_models, s_xmpp);
        s_xmpp->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_list;
        if (s_xmpp) {
            s_xmpp->disconnect();
            s_session->waitFor(false, 5000);
            s_xmpp->destroy();
        }
        delete s_models;
        delete s_session;
        delete s_server;
        delete s_devices;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        // Every case starts from empty lists.
        ASSERT_TRUE(DeviceScript::publishConnections(*s_server, "user", MANAGEMENT, {}));
        ASSERT_TRUE(DeviceScript::publishResources(*s_server, "user", MANAGEMENT, {}));
        ASSERT_TRUE(s_models->waitForDevices(0));
        // The first publication to arrive names the list's server; wait for that report, which
        // would otherwise land in the first case's reports.
        if (!s_serverKnown) {
            ASSERT_TRUE(s_models->waitForEvents(1)) << "no server report";
            s_serverKnown = true;
        }
        s_devices->clear();
        s_models->take();
    }

    static xmpptest::TestAllocator s_allocator;
    static DeviceScript* s_devices;
    static TestConferencingServer* s_server;
    static Session* s_session;
    static Xmpp::ClientInterface* s_xmpp;
    static devicetest::FakeDeviceModels* s_models;
    static DeviceList* s_list;
    static bool s_ready;
    static bool s_serverKnown;
    static std::string s_error;
};

xmpptest::TestAllocator ProsodyDeviceList::s_allocator;
DeviceScript* ProsodyDeviceList::s_devices = nullptr;
TestConferencingServer* ProsodyDeviceList::s_server = nullptr;
Session* ProsodyDeviceList::s_session = nullptr;
Xmpp::ClientInterface* ProsodyDeviceList::s_xmpp = nullptr;
devicetest::FakeDeviceModels* ProsodyDeviceList::s_models = nullptr;
DeviceList* ProsodyDeviceList::s_list = nullptr;
bool ProsodyDeviceList::s_ready = false;
bool ProsodyDeviceList::s_serverKnown = false;
std::string ProsodyDeviceList::s_error;

TEST_F(ProsodyDeviceList, DevicesAndConnectionsAreListedAndQueried)
{
    s_devices->setAnswers(R1, {info(M1, "av")});
    s_devices->setAnswers(R2, {info(M2, "a")});
    ASSERT_TRUE(
        DeviceScript::publishResources(*s_server, "user", MANAGEMENT, {rdp(R1, M1), sip(R2, M2)}));
    ASSERT_TRUE(s_models->waitForDevices(2)) << s_models->take();
    EXPECT_EQ("added RDP Room av | added SIP Desk a", s_models->take());

    // One query per resource, from our client to the server that published the list.
    std::vector<ReceivedRequest> queries = s_server->requests("resourceQuery");
    ASSERT_EQ(2u, queries.size());
    for (const ReceivedRequest& q : queries) {
        EXPECT_EQ(MANAGEMENT, q.m_server);
        EXPECT_EQ(0u, q.m_from.find("user@localhost/"));
        EXPECT_EQ("get", q.m_type);
    }
    EXPECT_EQ(1u, s_devices->queries(R1));
    EXPECT_EQ(1u, s_devices->queries(R2));

    ASSERT_TRUE(
        DeviceScript::publishConnections(*s_server, "user", MANAGEMENT, {connection(C1, R1, R2)}));
    ASSERT_TRUE(s_models->waitForEvents(1));
    EXPECT_EQ("modified RDP Room av", s_models->take());

    DeviceListEntry* entry = s_list->lookupEntry(&R1);
    ASSERT_NE(nullptr, entry);
    struct Sinks : DeviceConnectionEnumerator
    {
        void connection(const ConnectionListEntry* c) override
        {
            m_sinks.push_back(c->m_sinkActiveGuid);
        }
        std::vector<ZvGuid> m_sinks;
    } sinks;
    entry->enumerateOutgoingConnections(&sinks);
    s_list->releaseEntry(entry);
    ASSERT_EQ(1u, sinks.m_sinks.size());
    EXPECT_TRUE(zv_guids_equal(&R2, &sinks.m_sinks[0]));
    char server[64];
    s_list->getServerName(server, sizeof(server));
    EXPECT_STREQ(MANAGEMENT, server);
}

TEST_F(ProsodyDeviceList, AChangedVersionIsQueriedOnceMoreAndAnnouncedOnce)
{
    // The server's first answer is older than the description it publishes.
    s_devices->setAnswers(R3, {info(M1, "a"), info(M2, "av")});
    ASSERT_TRUE(DeviceScript::publishResources(*s_server, "user", MANAGEMENT, {sip(R3, M2)}));
    ASSERT_TRUE(s_models->waitForEvents(2)) << s_models->take();
    EXPECT_EQ("added SIP Desk a | modified SIP Desk av", s_models->take());
    EXPECT_EQ(2u, s_devices->queries(R3));

    // Nothing more follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(2u, s_devices->queries(R3));
    EXPECT_EQ("", s_models->take());
}

} // namespace
