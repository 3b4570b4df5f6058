// The hub's server lists, SIP endpoints, tavrins and pairing sessions against prosody and the
// test conferencing server, signed in as user@localhost: the road of joining a meetroom's call
// from the conference list to media and back, an invitation from another account, the lists'
// edge cases, SIP endpoints from the resource list with their activation and resource states,
// tavrin lookups, pairing sessions with their participants, and generic endpoints. The test
// thread plays the UI thread; resource creation answers come from the recording media fake.
// test-labels: network
#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/generic_endpoint.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/tavrin.h"
#include "client_core/models/tavrin_list.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/client_core/models/support/signed_in_models.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/client_core/zv_control/xmpp_event_lines.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/pairing_handlers.h"
#include "tools/test_server/participation_handlers.h"
#include "tools/test_server/resource_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace ClientCore::Models;
using namespace ZvTestServer;
using modeltest::guidOf;
using modeltest::HubLock;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
const unsigned IQ_TIMEOUT_MS = 1500;
const unsigned WAIT_MS = 20000;
const uint32_t PROTOCOL = 7;

using XmppEvents = controltest::XmppEventLines;

ZvManagementClientMessages::ResourceListEntry sipResource(const char* uri, int64_t lastUsed,
                                                          uint32_t numScreens = 1)
{
    ZvManagementClientMessages::ResourceListEntry entry =
        ZvManagementClientMessages::ResourceListEntry();
    zv_guid_generate(&entry.m_configuredGuid);
    entry.m_type = ZvManagementClientMessages::RESOURCE_TYPE_SIP;
    zv_string_copy(entry.m_parameters.m_sip.m_uri, sizeof(entry.m_parameters.m_sip.m_uri), uri);
    entry.m_parameters.m_sip.m_numScreens = numScreens;
    entry.m_lastUsed = lastUsed;
    return entry;
}

// A device-list entry of a SIP endpoint with that active GUID.
ZvControlMessages::ResourceListEntry sipDevice(const ZvGuid& active, const char* uri)
{
    ZvControlMessages::ResourceListEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.m_type = ZvControlMessages::RESOURCE_TYPE_SIP;
    entry.m_guid = active;
    zv_string_copy(entry.m_parameters.m_sip.m_uri, sizeof(entry.m_parameters.m_sip.m_uri), uri);
    entry.m_parameters.m_sip.m_connected = true;
    return entry;
}

ZvManagementClientMessages::ConferenceListEntry conferenceEntry(const char* name,
                                                                const ZvGuid& configured,
                                                                const ZvGuid& instance,
                                                                const ZvGuid& meetroom)
{
    ZvManagementClientMessages::ConferenceListEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    zv_string_copy(entry.m_name, sizeof(entry.m_name), name);
    entry.m_configuredGuid = configured;
    entry.m_instanceGuid = instance;
    entry.m_meetroomGuid = meetroom;
    entry.m_type = zv_guid_null(&meetroom) ? ZvManagementClientMessages::CONFERENCE_TYPE_AD_HOC
                                           : ZvManagementClientMessages::CONFERENCE_TYPE_MEETME;
    zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), PUBSUB);
    return entry;
}

// Receives the session a pairing-session lookup found, keeping it.
class LookupResult : public PairingSessionLookupResponseHandler
{
public:
    void pairingSession(PairingSession* session) override
    {
        if (session)
            static_cast<modeltest::TestModel<PairingSession>*>(session)->desktopReference();
        m_session = session;
        m_answered = true;
    }
    std::atomic<bool> m_answered{false};
    PairingSession* m_session = nullptr;
};

class ProsodyEndpoints : public ::testing::Test
{
protected:
    static ServerBehaviour management()
    {
        ServerBehaviour b = ServerBehaviour::management();
        b.m_preHello = Reply::answer();
        zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, PUBSUB);
        zv_string_copy(b.m_helloResponse.m_pubsubNode, 256, "serverStatus");
        b.m_helloResponse.m_protocol = PROTOCOL;
        s_service->install(b);
        s_resources->install(b);
        s_pairing->install(b);
        s_participations->install(b);
        return b;
    }
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_service = new ConferenceService();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, ServerBehaviour::management());
        if (!s_server->start({"user", "other"})) {
            s_error = s_server->error();
            return;
        }
        s_publisher = new ConferencePublisher(*s_server, MANAGEMENT);
        s_resources = new ResourceService(*s_server, "user", MANAGEMENT);
        s_pairing = new PairingService(*s_server, MANAGEMENT);
        s_pairing->addDevice(17, "room1@localhost", "Room 1");
        s_pairing->addDevice(18, "room2@localhost", "Room 2");
        s_participations = new ParticipationService(*s_server, *s_publisher, "user", MANAGEMENT);
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_participations;
        delete s_pairing;
        delete s_resources;
        delete s_publisher;
        delete s_server;
        delete s_service;
        s_participations = nullptr;
        s_pairing = nullptr;
        s_resources = nullptr;
        s_publisher = nullptr;
        s_server = nullptr;
        s_service = nullptr;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b = management(); });
        fakemodelmedia::clearConnectionRequests();
        fakemodelmedia::takeCreateHandlers();
        fakemodelmedia::setResourceRequestsSent(true);
        m_client = controltest::signInTestUser(&m_xmpp, &m_xmpp.m_lines, &m_allocator,
                                               s_server->port(), IQ_TIMEOUT_MS, &m_signInError);
        ASSERT_NE(nullptr, m_client) << m_signInError;
        ModelCreateParameters parameters = modeltest::hubParameters(&m_owner, m_client);
        ASSERT_TRUE(modeltest::bringUpModels(
            &parameters, MANAGEMENT, WAIT_MS, [this] { playUi(); }, &m_user));
    }
    void TearDown() override
    {
        if (m_user) {
            playUi();
            for (Model* model : m_held) {
                playUi();
                HubLock lock(m_user);
                model->signalRelease(this, __FILE__, __LINE__);
            }
            m_held.clear();
            for (Model* model : m_kept) {
                playUi();
                modeltest::desktopRelease(model);
            }
            m_kept.clear();
            playUi();
            // Participants are contacts the desktop holds until it lets them go.
            for (const char* jid : {"room1@localhost", "room2@localhost"})
                if (Contact* contact = m_user->findContactByJid(jid)) {
                    modeltest::applyQueuedEvents(contact);
                    modeltest::desktopRelease(contact);
                }
            // The server's lists empty: what they made goes with them.
            for (const auto& entry : s_resources->entries())
                s_resources->remove(entry.m_configuredGuid);
            for (const auto& entry : s_participations->entries())
                s_participations->removeResource(entry.m_guid);
            EXPECT_TRUE(s_resources->publish());
            EXPECT_TRUE(s_participations->publish());
            EXPECT_TRUE(s_publisher->publishConferenceList("user", {}, MANAGEMENT));
            EXPECT_TRUE(
                waitUntil([&] { return listed(m_user->getSipEndpointList()).empty(); }, WAIT_MS));
            // The calls leave the call list as the UI would take them off it, also those that
            // updates still on their way add after this point (a second removal is harmless).
            auto removeListedCalls = [&] {
                for (ServerObject* call : listed(m_user->getCallList())) {
                    HubLock lock(m_user);
                    m_user->getCallList()->removeObject(call);
                }
            };
            removeListedCalls();
            playUi();
            m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
            EXPECT_TRUE(waitUntil(
                [&] {
                    removeListedCalls();
                    return m_user->allModelsDestroyed();
                },
                WAIT_MS))
                << modeltest::describeLiveModels();
            modeltest::discardAllModelEvents(m_user);
            m_user->destroy();
            EXPECT_TRUE(modeltest::drainUntilHubGone(&m_user));
        }
        EXPECT_EQ(0, modeltest::liveModels()) << modeltest::describeLiveModels();
        controltest::signOutTestUser(m_client, &m_xmpp.m_lines);
        // What the tests left on the server goes.
        for (const auto& entry : s_resources->entries())
            s_resources->remove(entry.m_configuredGuid);
        for (const auto& entry : s_participations->entries())
            s_participations->removeResource(entry.m_guid);
    }

    // The UI thread's work: hub events, every model's queue, deletions.
    void playUi()
    {
        modeltest::drainHubEvents(&m_user, [&](ModelEvent* event) {
            m_hubTypes.push_back(event->getType());
            if (event->getType() == USER_MODELS_EVENT_ACTIVE_ENDPOINT_CHANGED)
                m_endpointLost.push_back(
                    static_cast<ActiveEndpointChangedEvent*>(event)->endpointLost());
        });
        if (!m_user)
            return;
        for (ServerObjectList* list : {m_user->getCallList(), m_user->getSipEndpointList()})
            while (ServerObjectListEvent* event = list->processEvent()) {
                HubLock lock(m_user);
                delete event;
            }
        for (ServerObject* object : listed(m_user->getSipEndpointList()))
            for (int type : modeltest::drainObject(object, [&](ServerObjectEvent* event) {
                     if (event->getType() == SERVER_OBJECT_EVENT_STATE_CHANGED) {
                         auto* change = static_cast<ServerObjectEventStateChanged*>(event);
                         m_states[object].push_back(change->m_newValue);
                     }
                 }))
                m_endpointEvents[object].push_back(type);
        for (ServerObject* object : listed(m_user->getCallList()))
            modeltest::drainObject(object);
        modeltest::discardAllModelEvents(m_user);
        modeltest::deletePendingModels(m_user);
    }
    bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        return modeltest::pumpUntil([this] { playUi(); }, condition, timeoutMs);
    }
    static std::vector<ServerObject*> listed(ServerObjectList* list)
    {
        struct Collect : ServerObjectListEnumerator
        {
            void object(ServerObject* o) override { m_objects.push_back(o); }
            std::vector<ServerObject*> m_objects;
        } collect;
        list->enumerate(&collect);
        return collect.m_objects;
    }
    Call* listedCall(const ZvGuid& configuredOrInstance)
    {
        for (ServerObject* object : listed(m_user->getCallList()))
            if (sameGuid(object->getConfiguredGuid(), &configuredOrInstance) ||
                sameGuid(object->getConferenceInstanceGuid(), &configuredOrInstance))
                return static_cast<Call*>(object);
        return nullptr;
    }
    SipEndpoint* listedEndpoint(const char* uri)
    {
        for (ServerObject* object : listed(m_user->getSipEndpointList()))
            if (static_cast<SipEndpoint*>(object)->getUniqueIdentifier() == uri)
                return static_cast<SipEndpoint*>(object);
        return nullptr;
    }
    template <typename T> T* keep(T* model)
    {
        static_cast<modeltest::TestModel<T>*>(model)->desktopReference();
        m_kept.push_back(model);
        return model;
    }
    size_t requestsOf(const std::string& kind) { return s_server->requests(kind).size(); }
    bool sawAction(const std::string& kind, const ZvGuid& guid)
    {
        for (const ResourceAction& action : s_resources->actions())
            if (action.m_kind == kind && sameGuid(&action.m_guid, &guid))
                return true;
        return false;
    }
    // The endpoint's active GUID (the first one), read under the lock.
    ZvGuid activeGuidOf(ServerObject* object)
    {
        HubLock lock(m_user);
        ZvGuid guid;
        zv_guid_clear(&guid);
        object->findActiveGuid(&guid, false);
        return guid;
    }

    static TestConferencingServer* s_server;
    static ConferenceService* s_service;
    static ConferencePublisher* s_publisher;
    static ResourceService* s_resources;
    static PairingService* s_pairing;
    static ParticipationService* s_participations;
    static bool s_ready;
    static std::string s_error;

    XmppEvents m_xmpp;
    modeltest::TestOwner m_owner;
    xmpptest::TestAllocator m_allocator;
    std::string m_signInError;
    ::Xmpp::ClientInterface* m_client = nullptr;
    UserModels* m_user = nullptr;
    std::vector<Model*> m_kept; // desktop references
    std::vector<Model*> m_held; // core references with the test as referrer
    std::vector<int> m_hubTypes;
    std::vector<bool> m_endpointLost;
    std::map<ServerObject*, std::vector<int>> m_endpointEvents;
    std::map<ServerObject*, std::vector<uint32_t>> m_states;
};

TestConferencingServer* ProsodyEndpoints::s_server = nullptr;
ConferenceService* ProsodyEndpoints::s_service = nullptr;
ConferencePublisher* ProsodyEndpoints::s_publisher = nullptr;
ResourceService* ProsodyEndpoints::s_resources = nullptr;
PairingService* ProsodyEndpoints::s_pairing = nullptr;
ParticipationService* ProsodyEndpoints::s_participations = nullptr;
bool ProsodyEndpoints::s_ready = false;
std::string ProsodyEndpoints::s_error;

TEST_F(ProsodyEndpoints, JoiningAMeetroomCallFromTheConferenceListToMediaAndBack)
{
    ZvGuid configured, instance, meetroom;
    zv_guid_generate(&configured);
    zv_guid_generate(&instance);
    zv_guid_generate(&meetroom);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    s_participations->addConference(configured, instance, meetroom, PUBSUB);
    ASSERT_TRUE(s_publisher->publishConferenceList(
        "user", {conferenceEntry("Weekly", configured, instance, meetroom)}, MANAGEMENT));
    Call* call = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (call = listedCall(configured)) != nullptr; }, WAIT_MS));
    keep(call);
    EXPECT_EQ(Call::CALL_STATE_ACTIVE, call->getCallState());
    EXPECT_TRUE(sameGuid(&meetroom, call->getMeetRoomGuid()));

    // The UI makes it the active call: the join goes out, the device list reports the call,
    // it publishes itself as the active call and the echo makes it the hub's.
    m_user->setActiveCall(call);
    ASSERT_TRUE(waitUntil([&] { return requestsOf("callConference") >= 1; }, WAIT_MS));
    ASSERT_TRUE(
        waitUntil([&] { return call->getCallState() == Call::CALL_STATE_IN_CALL; }, WAIT_MS))
        << call->getCallState();
    EXPECT_EQ(call, m_user->getActiveCall(nullptr));
    EXPECT_NE(m_hubTypes.end(), std::find(m_hubTypes.begin(), m_hubTypes.end(),
                                          int(USER_MODELS_EVENT_CONTROL_SERVER_DISCOVERED)));

    fakemodelmedia::clearMediaSessions();
    bool created = false;
    m_user->participateWithMedia(true, true, nullptr, &created, false);
    EXPECT_TRUE(created);
    std::vector<fakemodelmedia::FakeMediaSession*> sessions = fakemodelmedia::mediaSessions();
    ASSERT_EQ(1u, sessions.size());
    EXPECT_EQ(MANAGEMENT, sessions[0]->m_controlServer);
    EXPECT_EQ(PROTOCOL, sessions[0]->m_protocolVersion);
    const ZvGuid participant = sessions[0]->m_activeGuid;

    // Leaving cancels the participation: the device entry goes and the call falls back.
    call->leave(false);
    EXPECT_TRUE(
        s_server->waitFor([&] { return sawAction("resourceCancel", participant); }, WAIT_MS));
    ASSERT_TRUE(waitUntil([&] { return call->getCallState() == Call::CALL_STATE_ACTIVE; }, WAIT_MS))
        << call->getCallState();
    EXPECT_TRUE(s_participations->entries().empty());
}

TEST_F(ProsodyEndpoints, AnInvitationFromAnotherAccountRingsAndIsIgnored)
{
    ZvGuid instance;
    zv_guid_generate(&instance);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    const ZvGuid active =
        s_participations->ring(instance, ZvGuid(), PUBSUB, "other@localhost/desk", "Other");
    Call* call = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (call = listedCall(instance)) != nullptr; }, WAIT_MS));
    keep(call);
    EXPECT_EQ(Call::CALL_STATE_INVITED, call->getCallState());
    EXPECT_TRUE(call->shouldAlertUser());
    call->ringing();
    call->ignore();
    EXPECT_TRUE(s_server->waitFor(
        [&] { return sawAction("resourceRinging", active) && sawAction("resourceIgnore", active); },
        WAIT_MS));
}

TEST_F(ProsodyEndpoints, ListEdgeCases)
{
    // A participation before the conference list knows the call makes the call; the list's
    // entry with the same instance then finds it and adds its own reference.
    ZvGuid instance, configured;
    zv_guid_generate(&instance);
    zv_guid_generate(&configured);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    s_participations->ring(instance, ZvGuid(), PUBSUB, "other@localhost/desk", "Other");
    Call* call = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (call = listedCall(instance)) != nullptr; }, WAIT_MS));
    keep(call);
    const int32_t before = call->getCoreReferenceCount();
    ASSERT_TRUE(s_publisher->publishConferenceList(
        "user", {conferenceEntry("Adhoc", configured, instance, ZvGuid())}, MANAGEMENT));
    ASSERT_TRUE(
        waitUntil([&] { return sameGuid(call->getConfiguredGuid(), &configured); }, WAIT_MS));
    EXPECT_EQ(before + 1, call->getCoreReferenceCount()) << modeltest::describeLiveModels();
    EXPECT_EQ(1u, listed(m_user->getCallList()).size());

    // A SIP endpoint on the device list before the resource list knows it is ignored; the
    // device entry counts once it is reported again.
    ZvGuid sipActive;
    zv_guid_generate(&sipActive);
    const size_t queries = requestsOf("resourceQuery");
    s_participations->putResource(sipDevice(sipActive, "sip:room@example.com"));
    ASSERT_TRUE(s_participations->publish());
    // The device list announces the entry once its query is answered.
    ASSERT_TRUE(s_server->waitForRequests("resourceQuery", queries + 1, WAIT_MS));
    // The server answers after it lists the query: a ping sent after the answer on the server's
    // thread, once answered, shows the client has read it; the hub then takes what it posted.
    char jid[322];
    m_client->getFullJid(jid, sizeof(jid));
    const auto pinged = std::make_shared<std::atomic<bool>>(false);
    const std::string to = jid;
    s_server->schedule(0, [pinged, to] {
        s_server->sendPing(MANAGEMENT, to, [pinged](const XmlElement&) { *pinged = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return pinged->load(); }, WAIT_MS));
    playUi();
    ZvManagementClientMessages::ResourceListEntry resource =
        sipResource("sip:room@example.com", 100);
    resource.m_activeGuids[0] = sipActive;
    resource.m_activeGuidCount = 1;
    s_resources->put(resource);
    ASSERT_TRUE(s_resources->publish());
    SipEndpoint* endpoint = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (endpoint = listedEndpoint("sip:room@example.com")) != nullptr; }, WAIT_MS));
    keep(endpoint);
    EXPECT_FALSE(endpoint->isConnected());
    {
        HubLock lock(m_user);
        EXPECT_FALSE(endpoint->findActiveGuid(nullptr, true));
    }
    ZvControlMessages::ResourceListEntry device = sipDevice(sipActive, "sip:room@example.com");
    zv_string_copy(device.m_name, sizeof(device.m_name), "renamed");
    s_participations->putResource(device);
    ASSERT_TRUE(s_participations->publish());
    ASSERT_TRUE(waitUntil(
        [&] {
            HubLock lock(m_user);
            return endpoint->findActiveGuid(nullptr, true);
        },
        WAIT_MS));

    // A recent call with an id already known makes nothing.
    const std::string recent = ConferenceService::recentCallXml(
        ConferenceService::recentCall("Earlier", configured, instance, {}));
    ASSERT_TRUE(
        s_server->publishToUser("user", ConferenceService::recentCallsNode(), "r1", recent, 10));
    ASSERT_TRUE(
        s_server->publishToUser("user", ConferenceService::recentCallsNode(), "r1", recent, 10));
    // A recent call of its own published after the second copy: once it is there, the copy was
    // seen.
    ZvGuid laterConfigured, laterInstance;
    zv_guid_generate(&laterConfigured);
    zv_guid_generate(&laterInstance);
    const std::string later = ConferenceService::recentCallXml(
        ConferenceService::recentCall("Later", laterConfigured, laterInstance, {}));
    ASSERT_TRUE(
        s_server->publishToUser("user", ConferenceService::recentCallsNode(), "r2", later, 10));
    const auto recentCalls = [] {
        const std::string live = modeltest::describeLiveModels();
        int count = 0;
        for (size_t at = live.find("RecentCall"); at != std::string::npos;
             at = live.find("RecentCall", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return recentCalls() >= 2; }, WAIT_MS));
    playUi();
    EXPECT_EQ(2, recentCalls()) << modeltest::describeLiveModels();
}

TEST_F(ProsodyEndpoints, TheActiveEndpointActivatesConnectsAndIsLostWithItsResource)
{
    ZvManagementClientMessages::ResourceListEntry resource = sipResource("sip:desk@example.com", 5);
    s_resources->put(resource);
    ASSERT_TRUE(s_resources->publish());
    SipEndpoint* endpoint = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (endpoint = listedEndpoint("sip:desk@example.com")) != nullptr; }, WAIT_MS));
    keep(endpoint);
    EXPECT_EQ(SipEndpoint::RESOURCE_STATE_INACTIVE, endpoint->getResourceState());

    // Becoming the active endpoint activates it; the server's active GUID comes on the resource
    // list, then on the device list, and the endpoint publishes itself.
    m_user->setActiveEndpoint(endpoint);
    ASSERT_TRUE(s_server->waitFor([&] { return sawAction("activate", resource.m_configuredGuid); },
                                  WAIT_MS));
    ZvGuid active;
    ASSERT_TRUE(waitUntil(
        [&] {
            active = activeGuidOf(endpoint);
            return !zv_guid_null(&active);
        },
        WAIT_MS));
    s_participations->putResource(sipDevice(active, "sip:desk@example.com"));
    ASSERT_TRUE(s_participations->publish());
    ASSERT_TRUE(waitUntil([&] { return m_user->getActiveEndpoint(nullptr) == endpoint; }, WAIT_MS));
    EXPECT_EQ(SipEndpoint::RESOURCE_STATE_ACTIVE, endpoint->getResourceState());
    ASSERT_TRUE(waitUntil([&] { return endpoint->isConnected(); }, WAIT_MS));
    EXPECT_EQ(MUTE_STATE_DISABLED_FOR_ENDPOINT, m_user->audioMuted());
    EXPECT_EQ(MUTE_STATE_DISABLED_FOR_ENDPOINT, m_user->videoMuted());

    // Deactivating reaches the server with the active GUID.
    endpoint->deactivate();
    EXPECT_TRUE(s_server->waitFor([&] { return sawAction("deactivate", active); }, WAIT_MS));

    // The resource goes while the endpoint is connected: the endpoint is lost.
    m_endpointLost.clear();
    s_resources->remove(resource.m_configuredGuid);
    ASSERT_TRUE(s_resources->publish());
    ASSERT_TRUE(waitUntil([&] { return m_user->getActiveEndpoint(nullptr) == nullptr; }, WAIT_MS));
    EXPECT_NE(m_endpointLost.end(), std::find(m_endpointLost.begin(), m_endpointLost.end(), true));
}

TEST_F(ProsodyEndpoints, ConnectingTheActiveEndpointDuringACallContributesBothWaysOnce)
{
    ZvGuid configured, instance;
    zv_guid_generate(&configured);
    zv_guid_generate(&instance);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    s_participations->addConference(configured, instance, ZvGuid(), PUBSUB);
    ASSERT_TRUE(s_publisher->publishConferenceList(
        "user", {conferenceEntry("Standup", configured, instance, ZvGuid())}, MANAGEMENT));
    Call* call = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (call = listedCall(configured)) != nullptr; }, WAIT_MS));
    keep(call);
    m_user->setActiveCall(call);
    ASSERT_TRUE(
        waitUntil([&] { return call->getCallState() == Call::CALL_STATE_IN_CALL; }, WAIT_MS));

    // A phone (no screens) that is active on the server but not connected yet.
    ZvGuid active;
    zv_guid_generate(&active);
    ZvManagementClientMessages::ResourceListEntry resource =
        sipResource("sip:phone@example.com", 1, 0);
    resource.m_activeGuids[0] = active;
    resource.m_activeGuidCount = 1;
    s_resources->put(resource);
    ASSERT_TRUE(s_resources->publish());
    ZvControlMessages::ResourceListEntry device = sipDevice(active, "sip:phone@example.com");
    device.m_parameters.m_sip.m_connected = false;
    s_participations->putResource(device);
    ASSERT_TRUE(s_participations->publish());
    SipEndpoint* phone = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            phone = listedEndpoint("sip:phone@example.com");
            if (!phone)
                return false;
            HubLock lock(m_user);
            return phone->findActiveGuid(nullptr, true);
        },
        WAIT_MS));
    keep(phone);
    m_user->setActiveEndpoint(phone);
    ASSERT_TRUE(waitUntil([&] { return m_user->getActiveEndpoint(nullptr) == phone; }, WAIT_MS));
    EXPECT_FALSE(phone->isConnected());

    // It connects: the endpoint and the call contribute to each other, once each.
    fakemodelmedia::clearConnectionRequests();
    device.m_parameters.m_sip.m_connected = true;
    s_participations->putResource(device);
    ASSERT_TRUE(s_participations->publish());
    ASSERT_TRUE(waitUntil([&] { return phone->isConnected(); }, WAIT_MS));
    const ZvGuid participant = activeGuidOf(call);
    std::vector<std::string> requests = fakemodelmedia::connectionRequests();
    const std::string toCall = "connect " + fakemodelmedia::guidByte(&active) + " " +
                               fakemodelmedia::guidByte(&participant);
    const std::string toPhone = "connect " + fakemodelmedia::guidByte(&participant) + " " +
                                fakemodelmedia::guidByte(&active);
    EXPECT_EQ(1, std::count(requests.begin(), requests.end(), toCall));
    EXPECT_EQ(1, std::count(requests.begin(), requests.end(), toPhone));
    // The phone carries the audio; the local camera stays in use.
    EXPECT_TRUE(waitUntil([&] { return m_user->audioMuted() == MUTE_STATE_DISABLED_FOR_ENDPOINT; },
                          WAIT_MS));
    EXPECT_NE(MUTE_STATE_DISABLED_FOR_ENDPOINT, m_user->videoMuted());
    m_user->setActiveEndpoint(nullptr);
    m_user->setActiveCall(nullptr);
    ASSERT_TRUE(waitUntil([&] { return m_user->getActiveEndpoint(nullptr) == nullptr; }, WAIT_MS));
}

TEST_F(ProsodyEndpoints, ResourceStatesOfACreatedEndpoint)
{
    SipEndpointCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    zv_string_copy(parameters.m_sip.m_uri, sizeof(parameters.m_sip.m_uri), "sip:new@example.com");
    parameters.m_sip.m_numScreens = 2;
    SipEndpoint* endpoint =
        keep(m_user->createSipEndpoint({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(endpoint); // the creation reference; keep() holds one
    EXPECT_EQ(SipEndpoint::RESOURCE_STATE_CREATING, endpoint->getResourceState());
    EXPECT_TRUE(endpoint->createPending());
    std::vector<std::string> requests = fakemodelmedia::connectionRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("create sip:new@example.com 2", requests.back());

    // Made the active endpoint before it exists on the server: nothing can be activated yet,
    // and the endpoint is marked to become the active one. The hub holds it meanwhile: whoever
    // chose it may let go at once, and the resource list may report it after the answer.
    const int chosen = endpoint->getCoreReferenceCount();
    m_user->setActiveEndpoint(endpoint);
    EXPECT_TRUE(endpoint->becomingActiveEndpoint());
    EXPECT_EQ(chosen + 1, endpoint->getCoreReferenceCount());

    // The creation answer gives the configured GUID: inactive (3), and the activation goes
    // out again now that there is something to activate.
    auto handlers = fakemodelmedia::takeCreateHandlers();
    ASSERT_EQ(1u, handlers.size());
    ZvGuid configured;
    zv_guid_generate(&configured);
    handlers[0]->success(&configured);
    std::vector<int> types = modeltest::drainObject(endpoint);
    EXPECT_EQ((std::vector<int>{SERVER_OBJECT_EVENT_RESOURCE_CREATION_STATUS,
                                SERVER_OBJECT_EVENT_STATE_CHANGED}),
              types);
    EXPECT_EQ(SipEndpoint::RESOURCE_STATE_INACTIVE, endpoint->getResourceState());
    EXPECT_FALSE(endpoint->createPending());
    EXPECT_TRUE(s_server->waitFor([&] { return sawAction("activate", configured); }, WAIT_MS));
    // The answer object let go; the hub's hold stays until the endpoint is active or its
    // activation fails.
    EXPECT_EQ(chosen, endpoint->getCoreReferenceCount());
    {
        HubLock lock(m_user);
        endpoint->activeGuidRemovedWithoutEverAppearingOnDeviceList();
    }
    modeltest::drainObject(endpoint);
    EXPECT_FALSE(endpoint->becomingActiveEndpoint());
    EXPECT_EQ(chosen - 1, endpoint->getCoreReferenceCount());

    // The state table: the resource list's active GUID alone keeps it inactive; on the device
    // list it is active (4), with a media session viewing (5); the configured GUID gone makes
    // it nonexistent (0). A state that computes the same again is not delivered.
    const ZvGuid active = guidOf(0x43);
    modeltest::FakeDeviceEntry device;
    device.m_active = active;
    struct Step
    {
        std::function<void()> change;
        int expected;
    };
    const std::vector<Step> steps = {
        {[&] { endpoint->setManagementListActiveGuids({active}); }, -1},
        {[&] { endpoint->updateDeviceList(&device, false); }, SipEndpoint::RESOURCE_STATE_ACTIVE},
        {[&] { endpoint->removeDeviceList(&device); }, SipEndpoint::RESOURCE_STATE_INACTIVE},
        {[&] {
             ZvGuid none;
             zv_guid_clear(&none);
             endpoint->setConfiguredGuid(&none);
         },
         SipEndpoint::RESOURCE_STATE_NONEXISTENT},
    };
    for (const Step& step : steps) {
        {
            HubLock lock(m_user);
            step.change();
            endpoint->setState();
        }
        std::vector<uint32_t> states;
        modeltest::drainObject(endpoint, [&](ServerObjectEvent* event) {
            if (event->getType() == SERVER_OBJECT_EVENT_STATE_CHANGED)
                states.push_back(static_cast<ServerObjectEventStateChanged*>(event)->m_newValue);
        });
        if (step.expected < 0)
            EXPECT_TRUE(states.empty());
        else
            EXPECT_EQ(std::vector<uint32_t>{uint32_t(step.expected)}, states);
    }

    // A failed creation reports a null GUID; an unsent one lets go of the endpoint at once.
    SipEndpoint* failing = keep(m_user->createSipEndpoint({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(failing);
    handlers = fakemodelmedia::takeCreateHandlers();
    ASSERT_EQ(1u, handlers.size());
    EXPECT_EQ(1, failing->getCoreReferenceCount()); // the answer object's
    handlers[0]->failure(::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
    bool nullGuid = false;
    modeltest::drainObject(failing, [&](ServerObjectEvent* event) {
        if (event->getType() == SERVER_OBJECT_EVENT_RESOURCE_CREATION_STATUS)
            nullGuid =
                zv_guid_null(&static_cast<ServerObjectEventResourceCreationStatus*>(event)->m_guid);
    });
    EXPECT_TRUE(nullGuid);
    EXPECT_EQ(0, failing->getCoreReferenceCount());
    EXPECT_FALSE(failing->createPending());
    fakemodelmedia::setResourceRequestsSent(false);
    SipEndpoint* unsent = keep(m_user->createSipEndpoint({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(unsent);
    EXPECT_TRUE(fakemodelmedia::takeCreateHandlers().empty());
    EXPECT_EQ(0, unsent->getCoreReferenceCount());
    fakemodelmedia::setResourceRequestsSent(true);
}

TEST_F(ProsodyEndpoints, NamesSearchAndOrderOfSipEndpoints)
{
    auto make = [&](const char* uri, int64_t lastUsed) {
        ZvManagementClientMessages::ResourceListEntry entry = sipResource(uri, lastUsed);
        s_resources->put(entry);
        return entry;
    };
    make("sip:Alpha@example.com", 10);
    make("a", 20);
    make("b", 20);
    make("", 30);
    ASSERT_TRUE(s_resources->publish());
    ASSERT_TRUE(
        waitUntil([&] { return listed(m_user->getSipEndpointList()).size() == 4; }, WAIT_MS));
    SipEndpoint* alpha = listedEndpoint("sip:Alpha@example.com");
    SipEndpoint* a = listedEndpoint("a");
    SipEndpoint* b = listedEndpoint("b");
    SipEndpoint* unnamed = listedEndpoint("");
    ASSERT_TRUE(alpha && a && b && unnamed);

    EXPECT_EQ("Unnamed endpoint", unnamed->getDisplayName());
    char name[64];
    EXPECT_FALSE(unnamed->getDisplayName(name, sizeof(name)));
    EXPECT_STREQ("Unnamed endpoint", name);
    EXPECT_TRUE(alpha->getDisplayName(name, sizeof(name)));
    EXPECT_STREQ("sip:Alpha@example.com", name);

    const std::string longText(257, 's');
    const struct
    {
        const char* text;
        bool matches;
    } searches[] = {{"SIP:a", true},
                    {"sip:alpha@EXAMPLE.COM", true},
                    {"ip:alpha", false},
                    {"", true},
                    {longText.c_str(), false}};
    for (const auto& search : searches)
        EXPECT_EQ(search.matches, alpha->matchesSearchString(std::string(search.text)))
            << search.text;

    EXPECT_LT(a->compare(b), 0);
    EXPECT_GT(b->compare(a), 0);
    EXPECT_GT(alpha->compare(a), 0); // a was used more recently
    EXPECT_LT(a->compare(alpha), 0);
}

TEST_F(ProsodyEndpoints, TavrinLookups)
{
    Tavrin* byJid;
    Tavrin* again;
    Tavrin* byUid;
    Tavrin* missing;
    {
        HubLock lock(m_user);
        byJid = m_user->lookupTavrinByJid({this, __FILE__, __LINE__}, "room1@localhost");
        again = m_user->lookupTavrinByJid({this, __FILE__, __LINE__}, "room1@localhost");
        byUid = m_user->lookupTavrinByUid({this, __FILE__, __LINE__}, 18);
        missing = m_user->lookupTavrinByJid({this, __FILE__, __LINE__}, "gone@localhost");
        // Two lookups for one JID: the map keeps the first.
        EXPECT_EQ(byJid, m_user->findTavrinByJid("room1@localhost"));
    }
    for (Tavrin* tavrin : {byJid, again, byUid, missing}) {
        m_held.push_back(tavrin); // the creation reference is the test's
        EXPECT_EQ(Tavrin::TAVRIN_STATE_CREATING, tavrin->getTavrinState());
    }
    m_user->sendPendingTavrinLookups();
    auto settled = [&](Tavrin* tavrin) {
        return tavrin->getTavrinState() == Tavrin::TAVRIN_STATE_CREATED ||
               tavrin->getTavrinState() == Tavrin::TAVRIN_STATE_FAILURE;
    };
    ASSERT_TRUE(waitUntil(
        [&] { return settled(byJid) && settled(again) && settled(byUid) && settled(missing); },
        WAIT_MS));
    EXPECT_EQ("Room 1", byJid->getDisplayName());
    EXPECT_EQ(Tavrin::TAVRIN_STATE_CREATED, byUid->getTavrinState());
    EXPECT_EQ("room2@localhost", byUid->getJid());
    EXPECT_EQ(18u, byUid->getUid());
    EXPECT_EQ(Tavrin::TAVRIN_STATE_FAILURE, missing->getTavrinState());
    {
        HubLock lock(m_user);
        EXPECT_EQ(byJid, m_user->findTavrinByJid("room1@localhost"));
        EXPECT_EQ(byUid, m_user->findTavrinByJid("room2@localhost"));
    }
    EXPECT_FALSE(byJid->connected());
    EXPECT_FALSE(byJid->matchesSearchString("Room"));
    EXPECT_EQ(0, byJid->compare(byUid));

    // A failed lookup retried with null parameters asks for its JID again.
    const size_t lookups = requestsOf("tavrinLookup");
    missing->lookup(nullptr);
    ASSERT_TRUE(s_server->waitForRequests("tavrinLookup", lookups + 1, WAIT_MS));
    EXPECT_EQ("gone@localhost",
              s_server->requests("tavrinLookup").back().m_payload.attribute("jid"));
    // A tavrin that is being looked up asks nothing more.
    byJid->lookup(nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(missing); }, WAIT_MS));
    EXPECT_EQ(lookups + 1, requestsOf("tavrinLookup"));
}

TEST_F(ProsodyEndpoints, PairingSessionsWithTheServer)
{
    ZvGuid meetroomGuid;
    zv_guid_generate(&meetroomGuid);
    PairingSessionCreateParameters parameters;
    parameters.jid = "room1@localhost";
    parameters.meetroomGuid = meetroomGuid;
    PairingSession* requested =
        keep(m_user->createPairingSession({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(requested);
    EXPECT_EQ(0u, requested->getPairingState());

    // The answer gives the request's session its details; the user's node reports the session,
    // which becomes the active one, and its participant list brings the device.
    ASSERT_TRUE(waitUntil([&] { return requested->getPairingState() == 3u; }, WAIT_MS));
    ASSERT_TRUE(waitUntil([&] { return m_user->getActivePairingSession() != nullptr; }, WAIT_MS));
    PairingSession* active = m_user->getActivePairingSession();
    EXPECT_TRUE(sameGuid(requested->getGuid(), active->getGuid()));
    ASSERT_NE(nullptr, active->getTavrin());
    EXPECT_EQ("room1@localhost", active->getTavrin()->getJid());

    // Joining adds this account next to the device; leaving takes it away again.
    EXPECT_TRUE(active->join());
    ASSERT_TRUE(waitUntil([&] { return active->enumerateParticipants(nullptr) == 2; }, WAIT_MS));
    EXPECT_TRUE(active->leave());
    ASSERT_TRUE(waitUntil([&] { return active->enumerateParticipants(nullptr) == 1; }, WAIT_MS));

    // A lookup answered with a GUID the hub knows gives that session and makes no model.
    const int models = modeltest::liveModels();
    LookupResult result;
    active->getTavrin()->lookupPairingSession(&result);
    ASSERT_TRUE(waitUntil([&] { return result.m_answered.load(); }, WAIT_MS));
    EXPECT_EQ(active, result.m_session);
    EXPECT_EQ(models, modeltest::liveModels());
    if (result.m_session)
        m_kept.push_back(result.m_session);

    // Destroying reaches the server.
    const ZvGuid pairing = *active->getGuid();
    EXPECT_TRUE(active->destroy());
    ASSERT_TRUE(s_server->waitForRequests("destroyPairingSession", 1, WAIT_MS));
    // The session leaves the user's node: it is no longer the active one.
    ASSERT_TRUE(waitUntil([&] { return m_user->getActivePairingSession() == nullptr; }, WAIT_MS));
    ASSERT_TRUE(s_server->waitFor(
        [&] {
            for (const PairingRecord& record : s_pairing->sessions())
                if (sameGuid(&record.m_pairing, &pairing))
                    return false;
            return true;
        },
        WAIT_MS));
}

TEST_F(ProsodyEndpoints, GenericEndpoints)
{
    struct TavrinEntry : ClientCore::ZvControl::TavrinListEntryInterface
    {
        std::string getName() const override { return "Room 9"; }
        std::string getJid() const override { return "room9@localhost"; }
    } tavrinEntry;
    ZvManagementClientMessages::ResourceListEntry phone =
        sipResource("sip:phone@example.com", 1, 0);
    ZvManagementClientMessages::ResourceListEntry video =
        sipResource("sip:video@example.com", 1, 1);
    ZvManagementClientMessages::ResourceListEntry wide = sipResource("sip:wide@example.com", 1, 5);
    s_resources->put(video);
    ASSERT_TRUE(s_resources->publish());
    SipEndpoint* listedVideo = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (listedVideo = listedEndpoint("sip:video@example.com")) != nullptr; },
        WAIT_MS));

    // Entries as the resource list would hand them over.
    struct ResourceEntry : ClientCore::ZvControl::SipEndpointListEntryInterface
    {
        explicit ResourceEntry(const ZvManagementClientMessages::ResourceListEntry& e) : m_e(e) {}
        int64_t getLastUsed() const override { return m_e.m_lastUsed; }
        bool getConfiguredGuid(ZvGuid* guid) const override
        {
            *guid = m_e.m_configuredGuid;
            return true;
        }
        uint32_t getType() const override { return 0; }
        bool getSipParameters(ZvManagementClientMessages::SipConnectionParameters* p) const override
        {
            *p = m_e.m_parameters.m_sip;
            return true;
        }
        bool getRdpParameters(ZvManagementClientMessages::RdpConnectionParameters*) const override
        {
            return false;
        }
        unsigned getActiveGuids(std::vector<ZvGuid>*) const override { return 0; }
        ZvManagementClientMessages::ResourceListEntry m_e;
    };
    ResourceEntry phoneEntry(phone), videoEntry(video), wideEntry(wide);

    const struct
    {
        ENDPOINT_TYPE type;
        const ClientCore::ZvControl::TavrinListEntryInterface* tavrin;
        const ClientCore::ZvControl::SipEndpointListEntryInterface* resource;
        uint32_t state;
        ENDPOINT_TYPE reported;
        const char* address;
    } cases[] = {
        {ENDPOINT_TYPE_TAVRIN, &tavrinEntry, nullptr, 3, ENDPOINT_TYPE_TAVRIN, "room9@localhost"},
        {ENDPOINT_TYPE_SIP, nullptr, &phoneEntry, 3, ENDPOINT_TYPE_SIP, "sip:phone@example.com"},
        {ENDPOINT_TYPE_SIP, nullptr, &videoEntry, 3, ENDPOINT_TYPE(3), "sip:video@example.com"},
        {ENDPOINT_TYPE_SIP, nullptr, &wideEntry, 3, ENDPOINT_TYPE_UNSET, "sip:wide@example.com"},
        {ENDPOINT_TYPE_UNSET, nullptr, nullptr, 0, ENDPOINT_TYPE(99), ""},
    };
    std::vector<GenericEndpoint*> endpoints;
    for (const auto& c : cases) {
        GenericEndpoint* endpoint;
        {
            HubLock lock(m_user);
            const GenericEndpoint::CreateAttributes attributes = {c.type, c.tavrin, c.resource};
            endpoint = createEndpoint(m_user, {this, __FILE__, __LINE__}, &attributes);
        }
        m_held.push_back(endpoint);
        endpoints.push_back(endpoint);
        EXPECT_EQ(c.state, endpoint->getState());
        EndpointSettingsParameters settings;
        settings.type = ENDPOINT_TYPE(99);
        endpoint->getEndpointSettings(settings);
        EXPECT_EQ(c.reported, settings.type) << c.address;
        EXPECT_EQ(c.address, settings.address);
        EXPECT_EQ(c.address, settings.address2);
    }
    // The empty one has no handle and wraps nothing to remove.
    GenericEndpoint* empty = endpoints.back();
    EXPECT_EQ(nullptr, empty->getEndpointHandle());
    {
        HubLock lock(m_user);
        empty->removingEndpoint();
        GenericEndpoint::SearchAttributes search;
        search.type = ENDPOINT_TYPE_TAVRIN;
        search.tavrinEntry = &tavrinEntry;
        search.resourceEntry = nullptr;
        search.value = 0;
        EXPECT_EQ(endpoints[0], m_user->findEndpoint(&search));
    }
    EXPECT_EQ("Room 9", endpoints[0]->getDisplayName());
    EXPECT_FALSE(endpoints[0]->canEdit());
    EXPECT_TRUE(endpoints[2]->canEdit());

    // pair / unpair on a SIP-backed endpoint activate and deactivate it on the server (its own
    // SIP endpoint follows the same resource list entry as the listed one).
    GenericEndpoint::PairingAttributes pairing = {nullptr, nullptr, nullptr};
    endpoints[2]->pair(&pairing);
    ASSERT_TRUE(
        s_server->waitFor([&] { return sawAction("activate", video.m_configuredGuid); }, WAIT_MS));
    ZvGuid active;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The resource list's update reaches the first endpoint with that configured GUID.
            active = activeGuidOf(listedVideo);
            if (zv_guid_null(&active))
                active = activeGuidOf(endpoints[2]->getSipEndpoint());
            return !zv_guid_null(&active);
        },
        WAIT_MS));
    {
        HubLock lock(m_user);
        endpoints[2]->getSipEndpoint()->setManagementListActiveGuids({active});
    }
    endpoints[2]->unpair();
    EXPECT_TRUE(s_server->waitFor([&] { return sawAction("deactivate", active); }, WAIT_MS));
    {
        HubLock lock(m_user);
        for (GenericEndpoint* endpoint : endpoints)
            endpoint->removingEndpoint();
    }
}

} // namespace
