// The SIP endpoint list and the resource actions against prosody and the test conferencing
// server: our XMPP client signs in as user@localhost; the management server component keeps the
// user's configured resources, publishes them on the account's resources node and answers the
// activations and the call actions.
// test-labels: threads network
#include "client_core/media/media_session.h"
#include "client_core/zv_control/client_core_zv_control_media_control.h"
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/resource_actions.h"
#include "client_core/zv_control/sip_endpoint_list.h"
#include "client_core/zv_control/user_profile.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/zv_control/fake_sip_endpoint_models.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"
#include "tools/test_server/resource_handlers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using controltest::EventLines;
using controltest::guidWord;
using ZvManagementClientMessages::ResourceListEntry;

const char* const MANAGEMENT = "mgmt.localhost";

ResourceListEntry sipResource(const char* uri, int64_t lastUsed)
{
    ResourceListEntry entry = ResourceListEntry();
    zv_guid_generate(&entry.m_configuredGuid);
    entry.m_type = ZvManagementClientMessages::RESOURCE_TYPE_SIP;
    zv_string_copy(entry.m_parameters.m_sip.m_uri, sizeof(entry.m_parameters.m_sip.m_uri), uri);
    entry.m_parameters.m_sip.m_numScreens = 1;
    entry.m_lastUsed = lastUsed;
    return entry;
}

ResourceListEntry rdpResource(const char* host, int64_t lastUsed)
{
    ResourceListEntry entry = ResourceListEntry();
    zv_guid_generate(&entry.m_configuredGuid);
    entry.m_type = ZvManagementClientMessages::RESOURCE_TYPE_RDP;
    ZvManagementClientMessages::RdpConnectionParameters& rdp = entry.m_parameters.m_rdp;
    zv_string_copy(rdp.m_hostName, sizeof(rdp.m_hostName), host);
    zv_string_copy(rdp.m_userName, sizeof(rdp.m_userName), "ann");
    zv_string_copy(rdp.m_password, sizeof(rdp.m_password), "secret");
    entry.m_lastUsed = lastUsed;
    return entry;
}

class Session : public Xmpp::CommonEventHandler, public UserProfileEventHandler
{
public:
    void connected() override { m_log.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_log.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    void userProfileReceived(const ZvManagementClientMessages::UserProfile*) override
    {
        m_log.add("profile");
    }
    EventLines m_log;
};

class ProsodyResources : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, ServerBehaviour::management());
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_resources = new ResourceService(*s_server, "user", MANAGEMENT);
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) { s_resources->install(b); });
        s_session = new Session();
        s_xmpp = controltest::signInTestUser(s_session, &s_session->m_log, &s_allocator,
                                             s_server->port(), 1500, &s_error);
        if (!s_xmpp)
            return;
        // Both advertise "+notify" in the capabilities of the presence that follows; the
        // profile node serves as a marker that the account's service has sent what it had.
        s_models = new controltest::FakeSipEndpointModels(&s_log);
        s_list = createResourceList(s_models, s_xmpp);
        s_profile = createUserProfile(s_session, s_xmpp);
        s_xmpp->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
        // The service sends the node's last item once it has seen the client's interest.
        if (!s_resources->publish() || !s_log.waitFor("server mgmt.localhost", 10000)) {
            s_error = "the resources node is not delivered: " + s_log.take();
            return;
        }
        s_log.take();
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        if (s_profile) {
            s_profile->suspend(true);
            delete s_profile;
        }
        delete s_list;
        if (s_session)
            controltest::signOutTestUser(s_xmpp, &s_session->m_log);
        delete s_models;
        delete s_session;
        delete s_resources;
        delete s_server;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_log.take();
    }

    // Publishes the server's list and returns the events it caused (count of them expected).
    static std::string publishAndTake(size_t count)
    {
        EXPECT_TRUE(s_resources->publish());
        EXPECT_TRUE(s_log.waitForLines(count));
        return s_log.take();
    }
    static std::string describe(const char* verb, const ResourceListEntry& e, unsigned active)
    {
        return std::string(verb) + " " +
               (e.m_type == ZvManagementClientMessages::RESOURCE_TYPE_SIP
                    ? std::string("sip:") + e.m_parameters.m_sip.m_uri
                    : std::string("rdp:") + e.m_parameters.m_rdp.m_hostName + "/" +
                          e.m_parameters.m_rdp.m_userName) +
               " a" + std::to_string(active) + " t" + std::to_string(e.m_lastUsed);
    }
    // The server's current record of a resource.
    static ResourceListEntry current(const ResourceListEntry& e)
    {
        for (const ResourceListEntry& known : s_resources->entries())
            if (zv_guids_equal(&known.m_configuredGuid, &e.m_configuredGuid))
                return known;
        ADD_FAILURE() << "no such resource";
        return e;
    }
    static void clearResources()
    {
        for (const ResourceListEntry& e : s_resources->entries())
            s_resources->remove(e.m_configuredGuid);
        s_resources->publish();
    }

    static xmpptest::TestAllocator s_allocator;
    static TestConferencingServer* s_server;
    static ResourceService* s_resources;
    static Session* s_session;
    static Xmpp::ClientInterface* s_xmpp;
    static EventLines s_log;
    static controltest::FakeSipEndpointModels* s_models;
    static SipEndpointList* s_list;
    static UserProfileInterface* s_profile;
    static bool s_ready;
    static std::string s_error;
};

xmpptest::TestAllocator ProsodyResources::s_allocator;
TestConferencingServer* ProsodyResources::s_server = nullptr;
ResourceService* ProsodyResources::s_resources = nullptr;
Session* ProsodyResources::s_session = nullptr;
Xmpp::ClientInterface* ProsodyResources::s_xmpp = nullptr;
EventLines ProsodyResources::s_log;
controltest::FakeSipEndpointModels* ProsodyResources::s_models = nullptr;
SipEndpointList* ProsodyResources::s_list = nullptr;
UserProfileInterface* ProsodyResources::s_profile = nullptr;
bool ProsodyResources::s_ready = false;
std::string ProsodyResources::s_error;

TEST_F(ProsodyResources, TheListFollowsItsNodeAsSnapshots)
{
    const ResourceListEntry room = sipResource("sip:room@example.com", 100);
    const ResourceListEntry desk = rdpResource("desk.example.com", 200);
    s_resources->put(room);
    s_resources->put(desk);
    EXPECT_EQ(describe("added", room, 0) + "; " + describe("added", desk, 0), publishAndTake(2));
    SipEndpointListEntryInterface* entry =
        s_list->lookupEntryByConfiguredGuid(&desk.m_configuredGuid);
    ASSERT_NE(nullptr, entry);
    ZvManagementClientMessages::RdpConnectionParameters rdp;
    ASSERT_TRUE(entry->getRdpParameters(&rdp));
    EXPECT_STREQ("secret", rdp.m_password) << "the user's own list carries the password";

    // One changed, one gone, one new: in the order of the item, the removal at its end.
    ResourceListEntry changed = room;
    zv_string_copy(changed.m_parameters.m_sip.m_uri, sizeof(changed.m_parameters.m_sip.m_uri),
                   "sip:room2@example.com");
    changed.m_lastUsed = 150;
    const ResourceListEntry phone = sipResource("sip:phone@example.com", 0);
    s_resources->put(changed);
    s_resources->remove(desk.m_configuredGuid);
    s_resources->put(phone);
    EXPECT_EQ(describe("modified", changed, 0) + "; " + describe("added", phone, 0) + "; " +
                  describe("removed", desk, 0),
              publishAndTake(3));
    EXPECT_EQ(nullptr, s_list->lookupEntryByConfiguredGuid(&desk.m_configuredGuid));

    // Another server takes the list over.
    s_resources->setServerName("mgmt2.localhost");
    EXPECT_EQ("server mgmt2.localhost; " + describe("modified", changed, 0) + "; " +
                  describe("modified", phone, 0),
              publishAndTake(3));
    s_resources->setServerName(MANAGEMENT);

    s_resources->remove(changed.m_configuredGuid);
    s_resources->remove(phone.m_configuredGuid);
    EXPECT_EQ("server mgmt.localhost; " + describe("removed", changed, 0) + "; " +
                  describe("removed", phone, 0),
              publishAndTake(3));
}

TEST_F(ProsodyResources, ActivateAndDeactivate)
{
    const ResourceListEntry room = sipResource("sip:room@example.com", 1);
    const ResourceListEntry desk = rdpResource("desk.example.com", 2);
    s_resources->put(room);
    s_resources->put(desk);
    publishAndTake(2);
    EventLines answers;
    controltest::FakeActivateHandler activated(&answers);
    controltest::FakeDeactivateHandler deactivated(&answers);

    // Each activation answers with a new active GUID, and the list shows it.
    ASSERT_TRUE(activateResource(&room.m_configuredGuid, &activated, s_xmpp, MANAGEMENT));
    ASSERT_TRUE(answers.waitForLines(1));
    ASSERT_TRUE(s_log.waitForLines(2));
    ResourceListEntry now = current(room);
    ASSERT_EQ(1u, now.m_activeGuidCount);
    const ZvGuid roomActive = now.m_activeGuids[0];
    EXPECT_EQ("activated " + guidWord(&roomActive), answers.take());
    EXPECT_EQ(describe("modified", now, 1) + "; " + describe("modified", desk, 0), s_log.take());
    EXPECT_EQ(s_list->lookupEntryByConfiguredGuid(&room.m_configuredGuid),
              s_list->lookupEntryByActiveGuid(&roomActive));

    // The remote-desktop target, without a handler (as the models do): the text still comes.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(activateResource(&desk.m_configuredGuid, nullptr, s_xmpp, MANAGEMENT));
    EXPECT_TRUE(s_log.waitForLines(2));
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    now = current(desk);
    ASSERT_EQ(1u, now.m_activeGuidCount);
    EXPECT_NE(std::string::npos, printed.find("Activate resource succeeded with GUID " +
                                              guidWord(&now.m_activeGuids[0]) + "\n"))
        << printed;
    EXPECT_EQ(describe("modified", current(room), 1) + "; " + describe("modified", now, 1),
              s_log.take());

    ASSERT_TRUE(deactivateResource(&roomActive, &deactivated, s_xmpp, MANAGEMENT));
    ASSERT_TRUE(answers.waitForLines(1));
    ASSERT_TRUE(s_log.waitForLines(2));
    EXPECT_EQ("deactivated", answers.take());
    EXPECT_EQ(describe("modified", current(room), 0) + "; " + describe("modified", now, 1),
              s_log.take());
    EXPECT_EQ(nullptr, s_list->lookupEntryByActiveGuid(&roomActive));

    // Failures: an unknown resource, a server that refuses, a server that does not answer.
    struct Failure
    {
        const char* title;
        bool activate;
        Reply reply;
        const char* expected;
    };
    const Failure failures[] = {
        {"activate an unknown resource", true, Reply::answer(), "activate failed 9"},
        {"deactivate what is not active", false, Reply::answer(), "deactivate failed 9"},
        {"activation refused", true, Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN),
         "activate failed 6"},
        {"deactivation refused", false, Reply::error(Xmpp::ERROR_CONDITION_NOT_ALLOWED),
         "deactivate failed 12"},
        {"no answer", true, Reply::silent(), "activate failed 1"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.title);
        s_resources->script(f.activate ? "activate" : "deactivate", f.reply);
        const bool scripted = f.reply.m_mode != REPLY_MODE_ANSWER;
        const ZvGuid& guid =
            scripted ? (f.activate ? room.m_configuredGuid : current(desk).m_activeGuids[0])
                     : roomActive; // unknown as a configured and an active GUID
        ASSERT_TRUE(f.activate ? activateResource(&guid, &activated, s_xmpp, MANAGEMENT)
                               : deactivateResource(&guid, &deactivated, s_xmpp, MANAGEMENT));
        EXPECT_TRUE(answers.waitForLines(1));
        EXPECT_EQ(f.expected, answers.take());
        s_resources->script(f.activate ? "activate" : "deactivate", Reply::answer());
    }
    EXPECT_EQ("", s_log.take()) << "nothing changed, nothing published";
    EXPECT_EQ(1u, current(desk).m_activeGuidCount);
    clearResources();
    s_log.waitForLines(2);
}

TEST_F(ProsodyResources, CallActionsReachTheServer)
{
    ZvGuid call;
    zv_guid_generate(&call);
    const size_t before = s_resources->actions().size();
    const char* const kinds[] = {"resourceCancel", "resourceIgnore", "resourceRinging"};
    for (int round = 0; round < 2; ++round) {
        // The second round the server refuses each: nobody reads those answers.
        for (const char* kind : kinds)
            s_resources->script(kind, round == 0 ? Reply::answer()
                                                 : Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN));
        EXPECT_TRUE(cancelResource(&call, s_xmpp, MANAGEMENT));
        EXPECT_TRUE(ignoreResource(&call, s_xmpp, MANAGEMENT));
        EXPECT_TRUE(sendResourceRinging(&call, s_xmpp, MANAGEMENT));
    }
    ASSERT_TRUE(
        s_server->waitFor([&] { return s_resources->actions().size() >= before + 6; }, 5000));
    const std::vector<ResourceAction> actions = s_resources->actions();
    for (size_t i = 0; i < 6; ++i) {
        const ResourceAction& a = actions[before + i];
        EXPECT_EQ(kinds[i % 3], a.m_kind);
        EXPECT_TRUE(zv_guids_equal(&call, &a.m_guid)) << a.m_kind;
        EXPECT_EQ(0u, a.m_from.find("user@localhost/")) << a.m_from;
    }
    for (const char* kind : kinds)
        s_resources->script(kind, Reply::answer());
    EXPECT_EQ("", s_log.take());
}

TEST_F(ProsodyResources, SuspendedListsAreNotNotified)
{
    ResourceListEntry room = sipResource("sip:room@example.com", 0);
    s_resources->put(room);
    publishAndTake(1);
    const std::string profileNode = ZV_SERVER_NAMESPACE_BASE "/management/user_profile";
    const std::string profile = "<userProfile xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "'/>";
    // One round: a change of the list, then a profile item as the marker; true when the list's
    // item came before the marker.
    int round = 0;
    auto listNotified = [&] {
        room.m_lastUsed = ++round;
        s_resources->put(room);
        EXPECT_TRUE(s_resources->publish());
        EXPECT_TRUE(s_server->publishToUser("user", profileNode, "current", profile));
        EXPECT_TRUE(s_session->m_log.waitFor("profile"));
        s_session->m_log.take();
        return !s_log.take().empty();
    };

    ASSERT_TRUE(listNotified()) << "the marker comes after the list's item";

    // The new capabilities reach the service with the next presence; it may ask for them first.
    s_list->suspend(true);
    s_xmpp->transmitPresence();
    bool quiet = false;
    for (int i = 0; i < 40 && !quiet; ++i)
        quiet = !listNotified();
    ASSERT_TRUE(quiet) << "the service kept notifying the suspended list";
    EXPECT_FALSE(listNotified());
    EXPECT_FALSE(listNotified());

    // Resumed: the service sends the node's last item again.
    s_list->suspend(false);
    s_xmpp->transmitPresence();
    EXPECT_TRUE(s_log.waitForLines(1));
    EXPECT_EQ(describe("modified", room, 0), s_log.take());
    clearResources();
    s_log.waitForLines(1);
}

// The result handlers of the models' resource requests, one line per answer.
class ResourceResults : public SipEndpointCreateResponseHandler,
                        public ConnectMediaResponseHandler,
                        public DisconnectMediaResponseHandler,
                        public ConfigureConnectionResponseHandler
{
public:
    void success(const ZvGuid* guid) override
    {
        m_log.add(guid ? "created " + guidWord(guid) : std::string("done"));
    }
    void success(const ZvManagementClientMessages::ResourceConnectionCreateResponse* r) override
    {
        m_log.add("connected " + guidWord(&r->m_connectionGuid));
    }
    void success(const ZvManagementClientMessages::ResourceConnectionDestroyResponse*) override
    {
        m_log.add("disconnected");
    }
    void success(const ZvManagementClientMessages::ResourceConnectionConfigureResponse*) override
    {
        m_log.add("configured");
    }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_log.add("failed " + std::to_string(condition));
    }
    EventLines m_log;
};

// The resource requests against the server's handlers: the answers with their GUIDs, failures
// reaching the handler, a request without handler, an empty server address and a request too
// long for its buffer.
TEST_F(ProsodyResources, ResourceRequestsReachTheServersHandlers)
{
    ResourceResults results;
    ResourceListEntry sip = sipResource("room@sip.example.com", 0);
    ZvManagementClientMessages::ResourceCreateRequest create =
        ZvManagementClientMessages::ResourceCreateRequest();
    create.m_type = sip.m_type;
    zv_string_copy(create.m_name, sizeof(create.m_name), "Room");
    create.m_parameters = sip.m_parameters;
    ASSERT_TRUE(sendResourceCreate(&create, &results, s_xmpp, MANAGEMENT));
    ASSERT_TRUE(results.m_log.waitFor("created"));
    std::vector<ResourceAction> actions = s_resources->actions();
    ASSERT_FALSE(actions.empty());
    ZvGuid configured = actions.back().m_guid;
    EXPECT_EQ("resourceCreate", actions.back().m_kind);
    EXPECT_EQ("created " + guidWord(&configured), results.m_log.take());

    ZvManagementClientMessages::ResourceModifyRequest modify =
        ZvManagementClientMessages::ResourceModifyRequest();
    modify.m_configuredGuid = configured;
    modify.m_type = sip.m_type;
    zv_string_copy(modify.m_name, sizeof(modify.m_name), "Room 2");
    modify.m_parameters = sip.m_parameters;
    ZvManagementClientMessages::ResourceDestroyRequest destroy = {configured};
    ZvGuid unknown;
    zv_guid_generate(&unknown);
    ZvManagementClientMessages::ResourceDestroyRequest destroyUnknown = {unknown};
    ZvGuid source, sink;
    zv_guid_generate(&source);
    zv_guid_generate(&sink);
    ZvManagementClientMessages::ResourceConnectionParameters parameters =
        ZvManagementClientMessages::ResourceConnectionParameters();
    const std::string notFound = "failed " + std::to_string(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
    struct Row
    {
        const char* title;
        std::function<bool()> send;
        std::string line; // the handler's line ("" to compare with the connection GUID)
    } rows[] = {
        {"modify", [&] { return sendResourceModify(&modify, &results, s_xmpp, MANAGEMENT); },
         "done"},
        {"destroy", [&] { return sendResourceDestroy(&destroy, &results, s_xmpp, MANAGEMENT); },
         "done"},
        {"destroy again",
         [&] { return sendResourceDestroy(&destroyUnknown, &results, s_xmpp, MANAGEMENT); },
         notFound},
        {"connect",
         [&] { return connectMedia(&source, &sink, &parameters, &results, s_xmpp, MANAGEMENT); },
         ""},
        {"configure",
         [&] { return configureConnection(&source, &parameters, &results, s_xmpp, MANAGEMENT); },
         "configured"},
        {"disconnect", [&] { return disconnectMedia(&source, &results, s_xmpp, MANAGEMENT); },
         "disconnected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ASSERT_TRUE(row.send());
        ASSERT_TRUE(results.m_log.waitForLines(1));
        std::string line = results.m_log.take();
        if (row.line.empty())
            EXPECT_EQ("connected " + guidWord(&s_resources->actions().back().m_guid), line);
        else
            EXPECT_EQ(row.line, line);
    }
    EXPECT_TRUE(s_resources->entries().empty() ||
                !zv_guids_equal(&s_resources->entries().back().m_configuredGuid, &configured));

    // A scripted refusal reaches the handler; a request without handler is only logged.
    s_resources->script("connectionCreate", Reply::error(Xmpp::ERROR_CONDITION_NOT_AUTHORIZED));
    ASSERT_TRUE(connectMedia(&source, &sink, &parameters, &results, s_xmpp, MANAGEMENT));
    ASSERT_TRUE(results.m_log.waitForLines(1));
    EXPECT_EQ("failed " + std::to_string(Xmpp::ERROR_CONDITION_NOT_AUTHORIZED),
              results.m_log.take());
    s_resources->script("connectionCreate", Reply::answer());
    size_t before = s_resources->actions().size();
    ASSERT_TRUE(connectMedia(&source, &sink, &parameters, nullptr, s_xmpp, MANAGEMENT));
    ASSERT_TRUE(disconnectMedia(&source, nullptr, s_xmpp, MANAGEMENT));
    // The disconnect's answer follows the connect's: once it is recorded, both were read.
    for (int i = 0; i < 500 && s_resources->actions().size() < before + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(before + 2, s_resources->actions().size());

    // No server address: nothing goes out; destroy says so after its first line.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sendResourceCreate(&create, &results, s_xmpp, ""));
    EXPECT_FALSE(sendResourceDestroy(&destroy, &results, s_xmpp, ""));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("ZV Server address unknown; can't send resource create message\n"));
    EXPECT_NE(std::string::npos,
              out.find("Sending resource destroy\nZV Server address unknown; can't send resource "
                       "destroy message\n"))
        << out;

    // A request that does not fit its 1024 bytes is not sent.
    std::string ampersands(sizeof(create.m_name) - 1, '&');
    zv_string_copy(create.m_name, sizeof(create.m_name), ampersands.c_str());
    EXPECT_FALSE(sendResourceCreate(&create, &results, s_xmpp, MANAGEMENT));
    EXPECT_EQ(before + 2, s_resources->actions().size());
}

} // namespace
