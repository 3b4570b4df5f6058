// Calls against prosody and the test conferencing server, signed in as user@localhost: create
// and join through the management server, the join outcomes, the active call published on
// the user's personal node (and set by a second client of the same user), conference
// information from the conference's info node, and the conference controls the server sees.
// Device-list reports are fed to the call as the hub would feed them, under the events mutex.
// The test thread plays the UI thread; IQ time-outs are short.
// test-labels: threads network
#include "client_core/models/call.h"
#include "client_core/models/server_object_list.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

using namespace ClientCore::Models;
using namespace ZvTestServer;
using modeltest::guidOf;
using modeltest::HubLock;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
const unsigned IQ_TIMEOUT_MS = 1500;

std::string guidText(const ZvGuid& guid)
{
    char text[64];
    zv_guid_to_string(text, &guid);
    return text;
}

class XmppEvents : public ::Xmpp::CommonEventHandler
{
public:
    void connected() override { m_lines.add("connected"); }
    void disconnected(::Xmpp::DISCONNECT_REASON reason) override
    {
        m_lines.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    controltest::EventLines m_lines;
};

// The shared client state of a second client of the same user hears nothing itself.
class QuietClientState : public ClientCore::Xmpp::ClientStateEventHandler
{
public:
    void activeEndpointChanged(const ClientCore::Xmpp::ActiveEndpointState*) override {}
    void activeCallRemoved(const ClientCore::Xmpp::ActiveCallState*, const char*) override {}
    void activeCallAdded(const ClientCore::Xmpp::ActiveCallState*, const char*) override {}
    void activeCallModified(const ClientCore::Xmpp::ActiveCallState*, const char*) override {}
    void callParticipationRemoved(const ClientCore::Xmpp::ParticipationState*) override {}
    void callParticipationAdded(const ClientCore::Xmpp::ParticipationState*) override {}
    void callParticipationModified(const ClientCore::Xmpp::ParticipationState*) override {}
    void meetroomMessageBoardRead(const ZvGuid*, long) override {}
    void conferenceMessageBoardRead(const ZvGuid*, long) override {}
};

ServerBehaviour management(ConferenceService* service)
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, PUBSUB);
    b.m_participantGuid = guidOf(0xE1);
    service->install(b);
    return b;
}

class ProsodyCalls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_service = new ConferenceService();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, management(s_service));
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_publisher = new ConferencePublisher(*s_server, MANAGEMENT);
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_publisher;
        s_publisher = nullptr;
        delete s_server;
        s_server = nullptr;
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b = management(s_service); });
        m_client = controltest::signInTestUser(&m_xmpp, &m_xmpp.m_lines, &m_allocator,
                                               s_server->port(), IQ_TIMEOUT_MS, &m_signInError);
        ASSERT_NE(nullptr, m_client) << m_signInError;
        ModelCreateParameters parameters = modeltest::hubParameters(&m_owner, m_client);
        m_user = createModels(&parameters);
        m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
        m_user->xmppConnectionUp();
        ASSERT_TRUE(waitUntil(
            [&] {
                char address[256];
                m_user->getManagementServerAddress(address, sizeof(address));
                return std::string(address) == MANAGEMENT &&
                       m_user->getAwaitingHelloResponse() == 0;
            },
            8000));
    }
    void TearDown() override
    {
        if (m_user) {
            // The calls leave the call list and the test's references go.
            {
                HubLock lock(m_user);
                for (Call* call : m_calls)
                    if (call->inList())
                        m_user->getCallList()->removeObject(call);
            }
            playUi();
            modeltest::discardAllModelEvents(m_user);
            for (Call* call : m_calls) {
                HubLock lock(m_user);
                call->signalRelease(this, __FILE__, __LINE__);
            }
            m_calls.clear();
            playUi();
            m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
            EXPECT_TRUE(waitUntil([&] { return m_user->allModelsDestroyed(); }, 8000));
            modeltest::discardAllModelEvents(m_user);
            m_user->destroy();
            for (int i = 0; i < 200 && m_user; ++i) {
                modeltest::deletePendingModels(m_user);
                modeltest::drainHubEvents(&m_user);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(nullptr, m_user);
        }
        EXPECT_EQ(0, modeltest::liveModels());
        controltest::signOutTestUser(m_client, &m_xmpp.m_lines);
    }

    // Keeps the call for the test (the UI's reference).
    Call* keep(Call* call)
    {
        HubLock lock(m_user);
        call->signalReference(this, __FILE__, __LINE__);
        m_calls.push_back(call);
        return call;
    }
    // The UI thread's work: hub events, the kept calls' events, the call list, deletions.
    void playUi()
    {
        modeltest::drainHubEvents(&m_user, [&](ModelEvent* event) {
            m_hubTypes.push_back(event->getType());
            if (event->getType() == USER_MODELS_EVENT_ACTIVE_CALL_CHANGED)
                m_activeCallChanges.push_back(
                    static_cast<ActiveCallChangedEvent*>(event)->setByThisClient());
        });
        for (Call* call : m_calls)
            for (int type : modeltest::drainObject(call))
                m_callEvents[call].push_back(type);
        while (ServerObjectListEvent* event = m_user->getCallList()->processEvent()) {
            HubLock lock(m_user);
            delete event;
        }
        modeltest::deletePendingModels(m_user);
    }
    bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            playUi();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool sawCallEvent(Call* call, int type)
    {
        const std::vector<int>& events = m_callEvents[call];
        return std::find(events.begin(), events.end(), type) != events.end();
    }
    static size_t count(const char* kind) { return s_server->requests(kind).size(); }
    static ReceivedRequest lastRequest(const char* kind) { return s_server->requests(kind).back(); }
    ZvGuid reconnectGuid(Call* call)
    {
        ZvGuid guid = {};
        call->getReconnectGuid(&guid);
        return guid;
    }

    static TestConferencingServer* s_server;
    static ConferenceService* s_service;
    static ConferencePublisher* s_publisher;
    static bool s_ready;
    static std::string s_error;

    xmpptest::TestAllocator m_allocator;
    XmppEvents m_xmpp;
    modeltest::TestOwner m_owner;
    ::Xmpp::ClientInterface* m_client = nullptr;
    std::string m_signInError;
    UserModels* m_user = nullptr;
    std::vector<Call*> m_calls;
    std::vector<int> m_hubTypes;
    std::vector<bool> m_activeCallChanges;
    std::map<Call*, std::vector<int>> m_callEvents;
};

TestConferencingServer* ProsodyCalls::s_server = nullptr;
ConferenceService* ProsodyCalls::s_service = nullptr;
ConferencePublisher* ProsodyCalls::s_publisher = nullptr;
bool ProsodyCalls::s_ready = false;
std::string ProsodyCalls::s_error;

TEST_F(ProsodyCalls, CallMadeHereIsCreatedOnceJoinedAndBecomesTheActiveCall)
{
    const size_t creates = count("conferenceCreate");
    const size_t joins = count("callConference");
    CallCreateParameters parameters = {false, "Planning", nullptr};
    Call* call = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(call);

    // Without an active GUID the hub only marks the call; nothing is published.
    EXPECT_TRUE(m_user->setActiveCall(call));
    EXPECT_TRUE(call->shouldBeActiveCall());
    call->start();
    call->start();
    ASSERT_TRUE(waitUntil([&] { return call->getCallState() == Call::CALL_STATE_INACTIVE; }, 5000))
        << call->getCallState();
    EXPECT_EQ(creates + 1, count("conferenceCreate")) << "started twice, created once";
    EXPECT_NE(std::string::npos,
              lastRequest("conferenceCreate").m_payload.toXml().find("Planning"));
    EXPECT_TRUE(call->inList());

    // The state change started the join by the configured GUID; its answer's GUID is the
    // call's active GUID.
    ASSERT_TRUE(waitUntil([&] { return reconnectGuid(call).bytes[0] == 0xE1; }, 5000));
    ASSERT_EQ(joins + 1, count("callConference"));
    EXPECT_EQ(guidText(*call->getConfiguredGuid()),
              lastRequest("callConference").m_payload.attribute("configuredGuid"));
    EXPECT_EQ(nullptr, m_user->getActiveCall(nullptr));

    // The device list reports the call: invited, published as the active call, and the echo
    // from the personal node makes it the call this client is in.
    modeltest::FakeDeviceEntry device;
    device.m_active = guidOf(0xE1);
    device.m_name = "Planning";
    {
        HubLock lock(m_user);
        call->updateDeviceList(&device, true);
    }
    ASSERT_TRUE(waitUntil([&] { return call->getCallState() == Call::CALL_STATE_IN_CALL; }, 5000))
        << call->getCallState();
    bool setHere = false;
    EXPECT_EQ(call, m_user->getActiveCall(&setHere));
    EXPECT_TRUE(setHere);
    EXPECT_FALSE(call->shouldBeActiveCall());
    EXPECT_FALSE(call->joiningConference());

    // A second client of the same user clears and sets the active call.
    XmppEvents otherEvents;
    std::string error;
    ::Xmpp::ClientInterface* other = controltest::signInTestUser(
        &otherEvents, &otherEvents.m_lines, &m_allocator, s_server->port(), IQ_TIMEOUT_MS, &error);
    ASSERT_NE(nullptr, other) << error;
    QuietClientState quiet;
    ClientCore::Xmpp::ClientStateInterface* state =
        ClientCore::Xmpp::createClientState(other, &quiet);
    m_activeCallChanges.clear();
    state->setActiveCall(nullptr);
    EXPECT_TRUE(waitUntil([&] { return m_user->getActiveCall(nullptr) == nullptr; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return call->getCallState() == Call::CALL_STATE_INVITED; }, 5000));
    const ZvGuid active = guidOf(0xE1);
    state->setActiveCall(&active);
    ASSERT_TRUE(waitUntil([&] { return m_user->getActiveCall(nullptr) == call; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return call->getCallState() == Call::CALL_STATE_IN_CALL; }, 5000));
    m_user->getActiveCall(&setHere);
    EXPECT_FALSE(setHere) << "set by the other client";
    EXPECT_EQ((std::vector<bool>{false, false}), m_activeCallChanges);

    // Two publications of the call before the UI gets to them: the second event names the
    // call that is already active and is consumed.
    state->setActiveCall(nullptr);
    ASSERT_TRUE(waitUntil([&] { return m_user->getActiveCall(nullptr) == nullptr; }, 5000));
    m_activeCallChanges.clear();
    const unsigned queued = m_user->getEventCount();
    state->setActiveCall(&active);
    ASSERT_TRUE(s_server->waitFor([&] { return m_user->getEventCount() >= queued + 1; }, 5000));
    state->setActiveCall(&active);
    ASSERT_TRUE(s_server->waitFor([&] { return m_user->getEventCount() >= queued + 2; }, 5000));
    playUi();
    EXPECT_EQ(std::vector<bool>{false}, m_activeCallChanges);
    EXPECT_EQ(call, m_user->getActiveCall(nullptr));

    // Hold publishes that there is no active call; the call stays, invited.
    call->hold();
    EXPECT_TRUE(waitUntil([&] { return m_user->getActiveCall(nullptr) == nullptr; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return call->getCallState() == Call::CALL_STATE_INVITED; }, 5000));
    EXPECT_TRUE(call->maintainingOnHold());
    delete state;
    controltest::signOutTestUser(other, &otherEvents.m_lines);
}

TEST_F(ProsodyCalls, JoinOutcomesByUriNumericIdAndPasscode)
{
    // By URI: the server hears the URI; the answer's GUID makes the call known.
    const ZvGuid first = guidOf(0xF1);
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_participantGuid = guidOf(0xE2); });
    Call* byUri = keep(m_user->joinConference(&first, "meet@example.com", nullptr));
    ASSERT_TRUE(waitUntil([&] { return reconnectGuid(byUri).bytes[0] == 0xE2; }, 5000));
    ReceivedRequest request = lastRequest("callConference");
    EXPECT_EQ("meet@example.com", request.m_payload.attribute("uri"));
    EXPECT_EQ(guidText(first), request.m_payload.attribute("configuredGuid"));
    EXPECT_TRUE(waitUntil([&] { return byUri->inList(); }, 2000));

    // By numeric id, answered with the first call's GUID: the UI is pointed at that call.
    const ZvGuid second = guidOf(0xF2);
    Call* byNumber = keep(m_user->joinConferenceByNumericId(&second, "123456", nullptr));
    ASSERT_TRUE(waitUntil(
        [&] { return sawCallEvent(byNumber, SERVER_OBJECT_EVENT_CONFERENCE_LOOKUP_ALREADY_KNOWN); },
        5000));
    request = lastRequest("callConference");
    EXPECT_EQ("123456", request.m_payload.attribute("numericId"));
    EXPECT_EQ("", request.m_payload.attribute("uri"));
    EXPECT_EQ(0, reconnectGuid(byNumber).bytes[0]) << "its own GUIDs stay as they were";

    // Not authorised: the UI asks for a passcode, which the next join carries.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        b.m_callConference = Reply::error(::Xmpp::ERROR_CONDITION_NOT_AUTHORIZED);
        b.m_participantGuid = guidOf(0xE3);
    });
    const ZvGuid third = guidOf(0xF3);
    Call* locked = keep(m_user->joinConference(&third, "locked@example.com", nullptr));
    ASSERT_TRUE(waitUntil(
        [&] { return sawCallEvent(locked, SERVER_OBJECT_EVENT_AUTHENTICATION_FAILURE); }, 5000));
    EXPECT_FALSE(locked->joiningConference());
    EXPECT_EQ(Call::CALL_STATE_CREATING, locked->getCallState());
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_callConference = Reply::answer(); });
    locked->providePasscode("4321");
    ASSERT_TRUE(waitUntil([&] { return reconnectGuid(locked).bytes[0] == 0xE3; }, 5000));
    request = lastRequest("callConference");
    EXPECT_EQ("4321", request.m_payload.attribute("passcode"));
    EXPECT_EQ("locked@example.com", request.m_payload.attribute("uri"));

    // Any other refusal: failed to create.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        b.m_callConference = Reply::error(::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
    });
    const ZvGuid fourth = guidOf(0xF4);
    Call* refused = keep(m_user->joinConference(&fourth, "gone@example.com", nullptr));
    ASSERT_TRUE(waitUntil(
        [&] { return refused->getCallState() == Call::CALL_STATE_FAILED_TO_CREATE; }, 5000));
    EXPECT_FALSE(refused->joiningConference());

    // A create the server refuses fails the same way.
    s_service->script("conferenceCreate", Reply::error(::Xmpp::ERROR_CONDITION_NOT_ALLOWED));
    CallCreateParameters parameters = {true, "Refused", nullptr};
    Call* made = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(made);
    made->start();
    EXPECT_TRUE(waitUntil(
        [&] { return made->getCallState() == Call::CALL_STATE_FAILED_TO_CREATE; }, 5000));
    EXPECT_FALSE(made->creating());
    s_service->reset();
}

TEST_F(ProsodyCalls, ConferenceInfoArrivesAndControlsReachTheServer)
{
    // A conference of the user's list with its info node on the publish-subscribe component.
    const ZvGuid configured = guidOf(0xC7);
    const ZvGuid instance = guidOf(0x17);
    ASSERT_TRUE(s_publisher->createConferenceNodes(configured, true));
    Call* call;
    {
        struct Entry : ClientCore::ZvControl::ConferenceListEntryInterface
        {
            void getName(char* out, unsigned long size) const override
            {
                zv_string_copy(out, size, "Board");
            }
            void getPubsubServerAddress(char* out, unsigned long size) const override
            {
                zv_string_copy(out, size, PUBSUB);
            }
            bool getConfiguredGuid(ZvGuid* out) const override
            {
                *out = guidOf(0xC7);
                return true;
            }
            bool getInstanceGuid(ZvGuid* out) const override
            {
                *out = guidOf(0x17);
                return true;
            }
            bool getMeetRoomGuid(ZvGuid*) const override { return false; }
        } entry;
        const Call::CreateAttributes attributes = {nullptr, nullptr, &entry};
        HubLock lock(m_user);
        call = createCall(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_calls.push_back(call);
        call->setState();
    }
    playUi();
    EXPECT_EQ(Call::CALL_STATE_ACTIVE, call->getCallState());
    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    zv_string_copy(info.m_name, sizeof(info.m_name), "Board");
    info.m_recording = true;
    // The receiver registers after the state change; publish until it hears.
    ASSERT_TRUE(waitUntil(
        [&] {
            s_publisher->publishInfo(configured, true, info, MANAGEMENT);
            return call->beingRecorded();
        },
        5000));
    ZvManagementClientMessages::ConferenceInfo got;
    call->getConferenceInfo(&got);
    EXPECT_STREQ("Board", got.m_name);

    struct Control
    {
        const char* kind;
        std::function<void()> act;
    };
    const Control controls[] = {
        {"startRecording", [&] { call->startRecording(); }},
        {"stopRecording", [&] { call->stopRecording(); }},
        {"participantRxMediaBlockAllExceptSelf", [&] { call->blockAllAudioButSelf(true); }},
        {"participantRxMediaBlockSelf", [&] { call->remotelyBlockSelfVideo(true); }},
        {"deinstantiate", [&] { call->end(); }},
        {"conferenceDestroy", [&] { call->deleteCall(); }},
    };
    for (const Control& control : controls) {
        const size_t before = count(control.kind);
        control.act();
        EXPECT_TRUE(s_server->waitForRequests(control.kind, before + 1, 3000)) << control.kind;
        EXPECT_NE(std::string::npos,
                  lastRequest(control.kind)
                      .m_payload.toXml()
                      .find(guidText(std::string(control.kind) == "conferenceDestroy" ? configured
                                                                                      : instance)))
            << control.kind;
    }

    // Hold keeps the call but clears the published active call of this user.
    call->hold();
    EXPECT_TRUE(call->maintainingOnHold());
}

} // namespace
