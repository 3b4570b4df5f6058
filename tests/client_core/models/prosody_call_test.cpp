// Calls against prosody and the test conferencing server, signed in as user@localhost: create
// and join through the management server, the join outcomes, the active call published on
// the user's personal node (and set by a second client of the same user), conference
// information from the conference's info node, the conference controls the server sees, and
// the call's media: invitations, participations on the personal node, the participant list
// from the conference's nodes, presenting, the custom invitation text and disconnect reasons.
// Device-list reports are fed to the call as the hub would feed them, under the events mutex.
// The test thread plays the UI thread; IQ time-outs are short.
// test-labels: threads network
#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/contact.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/local_video_source_list.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/whiteboard.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/quiet_client_state.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/client_core/models/support/signed_in_models.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/client_core/zv_control/xmpp_event_lines.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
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

using XmppEvents = controltest::XmppEventLines;

using modeltest::QuietClientState;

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
        ASSERT_TRUE(modeltest::bringUpModels(
            &parameters, MANAGEMENT, 8000, [this] { playUi(); }, &m_user));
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
            EXPECT_TRUE(modeltest::drainUntilHubGone(&m_user));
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
            if (event->getType() == USER_MODELS_EVENT_LOCAL_SOURCE_PRESENTED)
                m_presented.push_back(static_cast<LocalSourcePresentedEvent*>(event)->getSource());
        });
        for (Call* call : m_calls) {
            for (int type : modeltest::drainObject(call))
                m_callEvents[call].push_back(type);
            drainParticipants(call);
        }
        auto* activity =
            static_cast<modeltest::TestModel<ActivityList>*>(m_user->getActivityList());
        for (;;) {
            ModelEventBase* event;
            {
                HubLock lock(m_user);
                event = activity->popEventForTest<ModelEventBase>();
                if (event)
                    m_activityTypes.push_back(static_cast<ActivityListEvent*>(event)->getType());
                delete event;
            }
            if (!event)
                break;
        }
        while (ServerObjectListEvent* event = m_user->getCallList()->processEvent()) {
            HubLock lock(m_user);
            delete event;
        }
        modeltest::deletePendingModels(m_user);
    }
    // The UI's side of a call's participant list and of every participation it knows.
    void drainParticipants(Call* call)
    {
        ParticipantList* list = call->getParticipantList();
        while (ParticipantListEvent* event = list->processEvent()) {
            m_listEvents[call].push_back(event->getType());
            HubLock lock(m_user);
            delete event;
        }
        std::set<CallParticipation*> known;
        {
            HubLock lock(m_user);
            known = list->knownParticipants();
        }
        for (CallParticipation* participation : known)
            while (CallParticipationEvent* event = participation->processEvent()) {
                HubLock lock(m_user);
                delete event;
            }
    }
    // A call made from a device entry that reports this device in the conference instance
    // (under the given active GUID), with the instance's nodes made; null when they were not.
    Call* deviceCall(const ZvGuid& instance, unsigned char active,
                     modeltest::FakeDeviceEntry* device)
    {
        if (!s_publisher->createConferenceNodes(instance))
            return nullptr;
        device->m_active = guidOf(active);
        device->m_instance = instance;
        device->m_pubsub = PUBSUB;
        const Call::CreateAttributes attributes = {nullptr, device, nullptr};
        HubLock lock(m_user);
        Call* call = createCall(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_calls.push_back(call);
        return call;
    }
    // Enters the conference the device entry reports and makes the call the active call.
    void enterCall(Call* call, modeltest::FakeDeviceEntry* device)
    {
        {
            HubLock lock(m_user);
            call->updateDeviceList(device, false);
            call->setState();
        }
        playUi();
        EXPECT_TRUE(m_user->setActiveCall(call));
        ASSERT_TRUE(
            waitUntil([&] { return call->getCallState() == Call::CALL_STATE_IN_CALL; }, 5000));
    }
    // Ends the call as the device list and the conference list would.
    void endCall(Call* call, modeltest::FakeDeviceEntry* device)
    {
        {
            HubLock lock(m_user);
            call->removeDeviceList(device);
            call->setConferenceInstanceGuid(nullptr);
        }
        EXPECT_TRUE(
            waitUntil([&] { return call->getCallState() == Call::CALL_STATE_ENDED; }, 5000));
        playUi();
    }
    ZvGuid guidUnderLock(CallParticipation* participation)
    {
        HubLock lock(m_user);
        return participation->getGuid();
    }
    size_t queuedOnList(Call* call)
    {
        HubLock lock(m_user);
        return call->getParticipantList()->getEventCount();
    }
    int listEvents(Call* call, int type)
    {
        const std::vector<int>& events = m_listEvents[call];
        return static_cast<int>(std::count(events.begin(), events.end(), type));
    }
    bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        return modeltest::pumpUntil([this] { playUi(); }, condition, timeoutMs);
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
    // The sources of the hub's presented-source events, in order (null: nothing presented).
    std::vector<LocalVideoSource*> m_presented;
    std::vector<bool> m_activeCallChanges;
    std::map<Call*, std::vector<int>> m_callEvents;
    std::map<Call*, std::vector<int>> m_listEvents;
    std::vector<int> m_activityTypes;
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
    // Once more after the server's answer and before the hub has derived the state from it (the
    // UI's events wait): still created once.
    const auto answered = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (zv_guid_null(call->getConfiguredGuid()) && std::chrono::steady_clock::now() < answered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(zv_guid_null(call->getConfiguredGuid()));
    EXPECT_EQ(Call::CALL_STATE_CREATING, call->getCallState());
    call->start();
    ASSERT_TRUE(waitUntil([&] { return call->getCallState() == Call::CALL_STATE_INACTIVE; }, 5000))
        << call->getCallState();
    EXPECT_EQ(creates + 1, count("conferenceCreate")) << "started three times, created once";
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
    // The UI starts the call once its device is ready, which may be after this answer: a call
    // made for a join is never created, it waits for the passcode.
    const size_t creates = count("conferenceCreate");
    locked->start();
    EXPECT_EQ(creates, count("conferenceCreate"));
    EXPECT_FALSE(locked->creating());
    EXPECT_EQ(Call::CALL_STATE_CREATING, locked->getCallState());
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_callConference = Reply::answer(); });
    // Meanwhile the conference starts (its instance becomes known): the passcode still joins.
    const ZvGuid lockedInstance = guidOf(0xF5);
    {
        HubLock lock(m_user);
        locked->setConferenceInstanceGuid(&lockedInstance);
    }
    ASSERT_TRUE(waitUntil([&] { return locked->getCallState() == Call::CALL_STATE_ACTIVE; }, 5000));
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
    // A passcode typed for it afterwards has nothing to join.
    const size_t joins = s_server->requests("callConference").size();
    refused->providePasscode("4321");
    EXPECT_FALSE(refused->joiningConference());
    EXPECT_EQ(joins, s_server->requests("callConference").size());

    // A create the server refuses fails the same way.
    s_service->script("conferenceCreate", Reply::error(::Xmpp::ERROR_CONDITION_NOT_ALLOWED));
    CallCreateParameters parameters = {true, "Refused", nullptr};
    Call* made = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(made);
    made->start();
    EXPECT_TRUE(
        waitUntil([&] { return made->getCallState() == Call::CALL_STATE_FAILED_TO_CREATE; }, 5000));
    EXPECT_FALSE(made->creating());
    s_service->reset();
}

// A call made here and a call joined by URI whose conferences never reach the lists: sign-out
// ends them, they leave the call list, and once the UI lets go every model goes.
TEST_F(ProsodyCalls, CallsMadeOrJoinedThatNoListHoldsEndAtSignOut)
{
    CallCreateParameters parameters = {false, "Unlisted", nullptr};
    Call* made = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(made);
    EXPECT_TRUE(m_user->setActiveCall(made));
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_participantGuid = guidOf(0xE4); });
    made->start();
    ASSERT_TRUE(waitUntil([&] { return reconnectGuid(made).bytes[0] == 0xE4; }, 5000));
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_participantGuid = guidOf(0xE5); });
    const ZvGuid configured = guidOf(0xF5);
    Call* joined = keep(m_user->joinConference(&configured, "meet@example.com", nullptr));
    ASSERT_TRUE(waitUntil([&] { return reconnectGuid(joined).bytes[0] == 0xE5; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return made->inList() && joined->inList(); }, 2000));

    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_TRUE(waitUntil(
        [&] {
            playUi();
            return !made->inList() && !joined->inList();
        },
        5000));
    EXPECT_EQ(Call::CALL_STATE_ENDED, made->getCallState());
    EXPECT_EQ(Call::CALL_STATE_ENDED, joined->getCallState());
    EXPECT_EQ(0, reconnectGuid(joined).bytes[0]);
    // The UI lets go of both, as the starting-call window does when the session ends.
    for (Call* call : m_calls) {
        HubLock lock(m_user);
        call->signalRelease(this, __FILE__, __LINE__);
    }
    m_calls.clear();
    EXPECT_TRUE(waitUntil(
        [&] {
            playUi();
            return m_user->allModelsDestroyed();
        },
        8000));
}

// A call made here to a contact whose create the server never answers: sign-out fails the
// create with the connection, and the participation invited into the call that never ran goes
// with it, so once the UI lets go every model goes.
TEST_F(ProsodyCalls, CallWhoseCreateIsPendingAtSignOutGoesWithItsInvitation)
{
    struct Answering
    {
        ~Answering() { s_service->reset(); }
    } answering;
    s_service->script("conferenceCreate", Reply::silent());
    const size_t creates = count("conferenceCreate");
    CallCreateParameters parameters = {true, "", nullptr};
    Call* call = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(call);
    // The address as the UI finds or makes its contact.
    ContactMethod* method = nullptr;
    Contact* other = m_user->findOrCreateContact({this, __FILE__, __LINE__}, "other@localhost",
                                                 &method, CONTACT_METHOD_TYPE_UNKNOWN);
    ASSERT_NE(nullptr, other);
    const ParticipantInvitation invitation = {other, method};
    CallParticipation* invited = nullptr;
    call->invite({this, __FILE__, __LINE__}, &invitation, &invited, 1);
    ASSERT_NE(nullptr, invited);
    call->start();
    ASSERT_TRUE(s_server->waitForRequests("conferenceCreate", creates + 1, 5000));
    playUi();
    EXPECT_EQ(1, listEvents(call, ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_ADDED));
    EXPECT_EQ(Call::CALL_STATE_CREATING, call->getCallState());

    // Sign-out: the connection goes, and with it the pending create.
    m_client->disconnect();
    ASSERT_TRUE(m_xmpp.m_lines.waitFor("disconnected", 5000));
    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_TRUE(
        waitUntil([&] { return call->getCallState() == Call::CALL_STATE_FAILED_TO_CREATE; }, 5000))
        << call->getCallState();
    EXPECT_TRUE(waitUntil(
        [&] {
            return listEvents(call, ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_REMOVED) ==
                   1;
        },
        5000));
    // The UI lets go of the call, the participation and the contact.
    for (Model* model : std::initializer_list<Model*>{other, invited})
        modeltest::desktopRelease(model);
    for (Call* kept : m_calls) {
        HubLock lock(m_user);
        kept->signalRelease(this, __FILE__, __LINE__);
    }
    m_calls.clear();
    EXPECT_TRUE(waitUntil([&] { return m_user->allModelsDestroyed(); }, 8000));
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

    // A whiteboard the server holds is presented in the running conference; one that exists
    // only here is not asked for.
    s_service->runConference("Board", "user", instance);
    struct BoardCreated : ClientCore::ZvControl::WhiteboardCreateResponseHandler
    {
        void success(const ZvWhiteboardMessages::WhiteboardCreateResponse* response) override
        {
            guid = response->m_whiteboardGuid;
            done = true;
        }
        void failure(::Xmpp::ERROR_CONDITION) override { done = true; }
        ZvGuid guid = {};
        std::atomic<bool> done{false};
    } created;
    ASSERT_TRUE(
        ClientCore::ZvControl::createWhiteboard(guidOf(0x3B), &created, m_client, MANAGEMENT));
    ASSERT_TRUE(waitUntil([&] { return created.done.load(); }, 5000));
    ASSERT_FALSE(zv_guid_null(&created.guid));
    Whiteboard* local;
    Whiteboard* held;
    {
        HubLock lock(m_user);
        const Whiteboard::CreateAttributes none = {nullptr, ZvGuid(), ZvGuid()};
        const Whiteboard::CreateAttributes onServer = {nullptr, created.guid, created.guid};
        local = createWhiteboard(m_user, {this, __FILE__, __LINE__}, &none);
        held = createWhiteboard(m_user, {this, __FILE__, __LINE__}, &onServer);
    }
    const size_t presents = count("presentWhiteboard");
    EXPECT_FALSE(call->presentWhiteboard(local));
    EXPECT_TRUE(call->presentWhiteboard(held));
    const std::string presenting = "presenting " + guidText(created.guid);
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::vector<std::string> events = s_service->events();
            return std::find(events.begin(), events.end(), presenting) != events.end();
        },
        5000));
    EXPECT_EQ(presents + 1, count("presentWhiteboard"));
    EXPECT_NE(std::string::npos,
              lastRequest("presentWhiteboard").m_payload.toXml().find(guidText(instance)));
    {
        HubLock lock(m_user);
        local->signalRelease(this, __FILE__, __LINE__);
        held->signalRelease(this, __FILE__, __LINE__);
    }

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

// A GUID that stays while the test reads it.
const ZvGuid& guidOfConst(unsigned char first)
{
    static std::map<unsigned char, ZvGuid> guids;
    auto at = guids.find(first);
    if (at == guids.end())
        at = guids.emplace(first, guidOf(first)).first;
    return at->second;
}

ZvManagementClientMessages::ConferenceParticipantListEntry
participantEntry(unsigned char guid, const char* name, const char* jid,
                 ZvManagementClientMessages::PARTICIPANT_STATE state)
{
    ZvManagementClientMessages::ConferenceParticipantListEntry entry;
    entry.m_activeGuid = guidOf(guid);
    zv_string_copy(entry.m_name, sizeof(entry.m_name), name);
    zv_string_copy(entry.m_jid, sizeof(entry.m_jid), jid);
    entry.m_state = state;
    return entry;
}

using ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED;
using ZvManagementClientMessages::PARTICIPANT_STATE_RINGING;

TEST_F(ProsodyCalls, InvitationsWaitForTheMediaSessionAndParticipationsArePublished)
{
    const ZvGuid instance = guidOf(0x41);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    s_service->runConference("Team", "user", instance);
    fakemodelmedia::clearMediaSessions();
    CallCreateParameters parameters = {false, "Team", nullptr};
    Call* call = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(call);

    // Three invitations before the conference runs: held until the media session connects.
    Contact* ann;
    Contact* bob;
    Contact* carl;
    {
        HubLock lock(m_user);
        auto contact = [&](CONTACT_METHOD_TYPE type, const char* address, const char* name) {
            return m_user->createContact({this, __FILE__, __LINE__}, type, address, 0,
                                         CONTACT_METHOD_SOURCE_CONTACT_LIST, name);
        };
        ann = contact(CONTACT_METHOD_TYPE_XMPP, "ann@localhost", "Ann");
        bob = contact(CONTACT_METHOD_TYPE_SIP, "bob@example.com", "Bob");
        carl = contact(CONTACT_METHOD_TYPE_EMAIL, "carl@example.com", "Carl");
    }
    ASSERT_TRUE(ann && bob && carl);
    const ParticipantInvitation invitations[] = {{ann, nullptr}, {bob, nullptr}, {carl, nullptr}};
    CallParticipation* invited[3] = {};
    const size_t before = count("addConferenceParticipant");
    s_service->nextParticipantGuids({guidOf(0x51), guidOf(0x52), guidOf(0x53)});
    call->invite({this, __FILE__, __LINE__}, invitations, invited, 3);
    playUi();
    EXPECT_EQ(3, listEvents(call, ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_ADDED));
    EXPECT_EQ(3, listEvents(call, ParticipantListEvent::EVENT_TYPE_PARTICIPANT_INVITED_LOCALLY));
    for (CallParticipation* participation : invited) {
        ASSERT_NE(nullptr, participation);
        EXPECT_TRUE(participation->invitedHere());
    }

    modeltest::FakeDeviceEntry device;
    device.m_active = guidOf(0xE1);
    device.m_instance = instance;
    device.m_pubsub = PUBSUB;
    device.m_name = "Team";
    enterCall(call, &device);
    bool created = false;
    m_user->participateWithMedia(false, true, nullptr, &created, false);
    EXPECT_TRUE(created);
    ASSERT_EQ(1u, fakemodelmedia::mediaSessions().size());
    fakemodelmedia::FakeMediaSession* session = fakemodelmedia::mediaSessions().back();
    EXPECT_EQ(0xE1, session->m_activeGuid.bytes[0]);
    playUi();
    EXPECT_EQ(before, count("addConferenceParticipant")) << "not before the session connects";

    session->m_handler->sessionConnected();
    ASSERT_TRUE(waitUntil([&] { return count("addConferenceParticipant") >= before + 3; }, 5000));
    const std::vector<ReceivedRequest> requests = s_server->requests("addConferenceParticipant");
    const std::pair<const char*, const char*> expected[] = {
        {"ann@localhost", "xmpp"}, {"bob@example.com", "sip"}, {"carl@example.com", "email"}};
    for (size_t i = 0; i < 3; ++i) {
        const XmlElement& payload = requests[before + i].m_payload;
        EXPECT_EQ(expected[i].first, payload.attribute("uri")) << i;
        EXPECT_EQ(expected[i].second, payload.attribute("type")) << i;
        EXPECT_EQ(guidText(instance), payload.attribute("instanceGuid")) << i;
    }
    // Each answer's GUID becomes its participation's.
    ASSERT_TRUE(waitUntil([&] { return guidUnderLock(invited[2]).bytes[0] == 0x53; }, 5000));
    EXPECT_EQ(0x51, guidUnderLock(invited[0]).bytes[0]);

    // Ann's client rings: the call rings out. Her invitation taken back (declined, or not
    // answered) is over, though the UI still holds her participation to say why: the call
    // rings no more.
    ASSERT_TRUE(s_publisher->publishParticipant(
        instance, participantEntry(0x51, "Ann", "ann@localhost", PARTICIPANT_STATE_RINGING)));
    EXPECT_TRUE(waitUntil(
        [&] {
            playUi();
            return call->getOutgoingCallState() == OUTGOING_CALL_STATE_RINGING;
        },
        5000));
    ASSERT_TRUE(s_publisher->retractParticipant(instance, guidOf(0x51)));
    EXPECT_TRUE(waitUntil(
        [&] {
            playUi();
            return call->getOutgoingCallState() == OUTGOING_CALL_STATE_CALLING;
        },
        5000))
        << call->getOutgoingCallState();
    EXPECT_FALSE(invited[0]->invitedHere());
    EXPECT_FALSE(invited[0]->isRinging());

    // This client's participation comes back from the personal node.
    ClientCore::Xmpp::ParticipationState own;
    ASSERT_TRUE(waitUntil([&] { return call->getLocalParticipation(&own); }, 5000));
    EXPECT_TRUE(own.mainAudio);
    EXPECT_FALSE(own.mainVideo);
    EXPECT_FALSE(call->otherClientInCall());

    // A second client of the same user publishes a phone participation in the same call.
    XmppEvents otherEvents;
    std::string error;
    ::Xmpp::ClientInterface* other = controltest::signInTestUser(
        &otherEvents, &otherEvents.m_lines, &m_allocator, s_server->port(), IQ_TIMEOUT_MS, &error);
    ASSERT_NE(nullptr, other) << error;
    other->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "phone");
    QuietClientState quiet;
    ClientCore::Xmpp::ClientStateInterface* state =
        ClientCore::Xmpp::createClientState(other, &quiet);
    char otherJid[322] = {};
    other->getFullJid(otherJid, sizeof(otherJid));
    ClientCore::Xmpp::ParticipationState phone;
    phone.jid = otherJid;
    phone.phone = true;
    phone.conference = guidOf(0xE1);
    phone.mainAudio = true;
    phone.mainVideo = false;
    phone.layout = ZvMessages::LAYOUT_NONE;
    phone.viewingPresentation = false;
    phone.presenting = false;
    ClientCore::Xmpp::CallParticipationRegistration* registration =
        state->addCallParticipation(&phone);
    ASSERT_NE(nullptr, registration);
    EXPECT_TRUE(waitUntil([&] { return call->otherClientInCall() && call->phoneInCall(); }, 5000));
    std::string shouted = otherJid;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    ClientCore::Xmpp::ParticipationState found;
    bool ours = false;
    EXPECT_TRUE(call->getCallParticipation(&found, &ours, shouted.c_str()));
    EXPECT_TRUE(ours);
    EXPECT_TRUE(found.phone);
    EXPECT_EQ(2u, call->enumerateCallParticipations(nullptr));
    state->removeCallParticipation(registration);
    EXPECT_TRUE(waitUntil([&] { return !call->otherClientInCall(); }, 5000));
    delete state;
    controltest::signOutTestUser(other, &otherEvents.m_lines);

    // Presenting: a window configures the grabber once; null advertises without it.
    LocalVideoSource* window;
    LocalVideoSource* monitor;
    {
        HubLock lock(m_user);
        const LocalVideoSource::CreateAttributes windowAttributes = {
            LocalVideoSource::KIND_WINDOW, "Editor", 77, 0, {0, 0, 0, 0}};
        window = createLocalVideoSource(m_user, {this, __FILE__, __LINE__}, &windowAttributes);
        const LocalVideoSource::CreateAttributes monitorAttributes = {
            LocalVideoSource::KIND_MONITOR, nullptr, 0, 5, {0, 1920, 0, 1080}};
        monitor = createLocalVideoSource(m_user, {this, __FILE__, __LINE__}, &monitorAttributes);
        m_user->getExtendedVideoSources()->addSource(window, true);
        window->signalReference(this, __FILE__, __LINE__);
    }
    const size_t calls = session->calls().size();
    m_user->presentStream(window);
    m_user->presentStream(window);
    std::vector<std::string> made = session->calls();
    EXPECT_EQ((std::vector<std::string>{"newPresentation", "advertise a-p"}),
              std::vector<std::string>(made.begin() + calls, made.end()));
    EXPECT_EQ(window, call->currentPresentingStream());
    m_user->presentStream(nullptr);
    EXPECT_EQ("advertise a--", session->calls().back());
    m_user->presentStream(monitor);
    EXPECT_EQ((std::vector<std::string>{"window 77", "monitor 5"}),
              fakemodelmedia::screenScraperConfigurations());
    // The presented window closing ends the presentation; another window does not.
    m_user->presentStream(window);
    ClientCore::Os::WindowInformation closed = {};
    closed.windowNumber = 78;
    m_user->getExtendedVideoSources()->windowDestroyed(&closed);
    EXPECT_EQ(window, call->currentPresentingStream());
    closed.windowNumber = 77;
    m_user->getExtendedVideoSources()->windowDestroyed(&closed);
    EXPECT_EQ(nullptr, call->currentPresentingStream());
    EXPECT_EQ("advertise a--", session->calls().back());

    m_user->stopParticipatingWithMedia();
    EXPECT_EQ("destroy notify", session->calls().back());
    EXPECT_TRUE(waitUntil([&] { return !call->getLocalParticipation(nullptr); }, 5000))
        << "the participation is withdrawn";
    {
        HubLock lock(m_user);
        window->signalRelease(this, __FILE__, __LINE__);
        monitor->signalRelease(this, __FILE__, __LINE__);
    }
    for (Model* model :
         std::initializer_list<Model*>{ann, bob, carl, invited[0], invited[1], invited[2]})
        modeltest::desktopRelease(model);
    endCall(call, &device);
}

// The sharing bar closes on the hub's presented-nothing event: a call that stops being the active
// call while it presents must send it, present nothing and leave its media.
TEST_F(ProsodyCalls, ACallThatStopsBeingActiveWhilePresentingEndsThePresentation)
{
    const ZvGuid instance = guidOf(0x42);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    s_service->runConference("Share", "user", instance);
    fakemodelmedia::clearMediaSessions();
    CallCreateParameters parameters = {false, "Share", nullptr};
    Call* call = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
    modeltest::desktopRelease(call);
    modeltest::FakeDeviceEntry device;
    device.m_active = guidOf(0xE2);
    device.m_instance = instance;
    device.m_pubsub = PUBSUB;
    device.m_name = "Share";
    enterCall(call, &device);
    bool created = false;
    m_user->participateWithMedia(true, true, nullptr, &created, false);
    ASSERT_TRUE(created);
    fakemodelmedia::FakeMediaSession* session = fakemodelmedia::mediaSessions().back();
    session->m_handler->sessionConnected();

    LocalVideoSource* window;
    {
        HubLock lock(m_user);
        const LocalVideoSource::CreateAttributes attributes = {
            LocalVideoSource::KIND_WINDOW, "Slides", 91, 0, {0, 0, 0, 0}};
        window = createLocalVideoSource(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_user->getExtendedVideoSources()->addSource(window, true);
        window->signalReference(this, __FILE__, __LINE__);
    }
    m_user->presentStream(window);
    ASSERT_EQ(window, call->currentPresentingStream());
    playUi();
    m_presented.clear();

    ASSERT_TRUE(m_user->setActiveCall(nullptr));
    ASSERT_TRUE(waitUntil([&] { return m_user->getActiveCall(nullptr) == nullptr; }, 5000));
    playUi();
    EXPECT_EQ(nullptr, call->currentPresentingStream());
    EXPECT_EQ((std::vector<LocalVideoSource*>{nullptr}), m_presented);
    EXPECT_EQ("destroy notify", session->calls().back()) << "the call leaves its media";
    {
        HubLock lock(m_user);
        window->signalRelease(this, __FILE__, __LINE__);
    }
    endCall(call, &device);
}

TEST_F(ProsodyCalls, ParticipantListFollowsTheConferenceNodes)
{
    using E = ParticipantListEvent;
    const ZvGuid instance = guidOf(0x71);
    modeltest::FakeDeviceEntry device;
    Call* call = deviceCall(instance, 0xE7, &device);
    ASSERT_NE(nullptr, call);
    enterCall(call, &device);
    ParticipantList* list = call->getParticipantList();
    auto publish = [&](const ZvManagementClientMessages::ConferenceParticipantListEntry& entry) {
        ASSERT_TRUE(s_publisher->publishParticipant(instance, entry));
    };
    auto settle = [&](size_t events) {
        EXPECT_TRUE(waitUntil([&] { return m_listEvents[call].size() >= events; }, 5000))
            << m_listEvents[call].size();
    };
    auto p2pReports = [&] {
        return std::count(m_activityTypes.begin(), m_activityTypes.end(),
                          ActivityListEvent::EVENT_TYPE_CALL_SINGLE_CONTACT_STATUS_CHANGED);
    };
    const long reportsBefore = p2pReports();

    // This device in the conference is the user's own contact.
    publish(participantEntry(0xE7, "Me here", "user@localhost/desk", PARTICIPANT_STATE_CONNECTED));
    settle(1);
    CallParticipation* self = list->findParticipant(&device.m_active);
    ASSERT_NE(nullptr, self);
    EXPECT_EQ(m_user->getSelfContact(), self->getContact());
    EXPECT_TRUE(self->isLocal());

    // Ringing: invited; connected: joined.
    publish(participantEntry(0x81, "Ann", "ann@localhost", PARTICIPANT_STATE_RINGING));
    settle(2);
    publish(participantEntry(0x81, "Ann", "ann@localhost", PARTICIPANT_STATE_CONNECTED));
    settle(3);
    EXPECT_EQ(
        (std::vector<int>{E::EVENT_TYPE_PARTICIPANT_ADDED, E::EVENT_TYPE_INVITED_PARTICIPANT_ADDED,
                          E::EVENT_TYPE_PARTICIPANT_JOINED}),
        m_listEvents[call]);
    // A recording never becomes a participant.
    auto recording = participantEntry(0x99, "Recorder", "", PARTICIPANT_STATE_CONNECTED);
    recording.m_recording = true;
    publish(recording);
    publish(participantEntry(0x82, "Bob", "bob@localhost", PARTICIPANT_STATE_CONNECTED));
    settle(4);
    EXPECT_EQ(3u, list->enumerateParticipants(nullptr));
    EXPECT_EQ(nullptr, list->findParticipant(&guidOfConst(0x99)));
    EXPECT_EQ(reportsBefore + 1, p2pReports()) << "three in the conference";

    // The call's name and picture come from the remote participants only.
    char name[256];
    EXPECT_FALSE(call->getDisplayName(name, sizeof(name)));
    EXPECT_TRUE(std::string(name) == "Ann, Bob" || std::string(name) == "Bob, Ann") << name;
    const CallPictureParameters* picture = call->getPictureParameters();
    ASSERT_NE(nullptr, picture);
    const std::set<Contact*> pictured = {picture->contacts[0], picture->contacts[2]};
    EXPECT_EQ(nullptr, picture->contacts[1]);
    EXPECT_EQ(0u, pictured.count(m_user->getSelfContact()));
    EXPECT_EQ(0u, pictured.count(nullptr));

    // Removed and added back before the UI drains: the same participation returns.
    CallParticipation* bob = list->findParticipant(&guidOfConst(0x82));
    ASSERT_NE(nullptr, bob);
    const size_t queued = queuedOnList(call);
    ASSERT_TRUE(s_publisher->retractParticipant(instance, guidOf(0x82)));
    ASSERT_TRUE(s_server->waitFor([&] { return queuedOnList(call) >= queued + 1; }, 5000));
    publish(participantEntry(0x82, "Bob", "bob@localhost", PARTICIPANT_STATE_CONNECTED));
    ASSERT_TRUE(s_server->waitFor([&] { return queuedOnList(call) >= queued + 2; }, 5000));
    settle(6);
    EXPECT_EQ(E::EVENT_TYPE_PARTICIPANT_REMOVED, m_listEvents[call][4]);
    EXPECT_EQ(E::EVENT_TYPE_PARTICIPANT_ADDED, m_listEvents[call][5]);
    EXPECT_EQ(bob, list->findParticipant(&guidOfConst(0x82)));
    EXPECT_TRUE(list->isInCall(bob));
    EXPECT_EQ(reportsBefore + 3, p2pReports()) << "two, then three again";

    // Focus is reported when it is gained, not when it is lost.
    ASSERT_TRUE(s_publisher->publishGuidList(
        instance, ZvManagementClientMessages::CONFERENCE_NODE_FOCUSSED, {guidOf(0x81)}));
    EXPECT_TRUE(
        waitUntil([&] { return listEvents(call, E::EVENT_TYPE_FOCUS_CHANGED) == 1; }, 5000));
    EXPECT_TRUE(waitUntil(
        [&] {
            CallParticipation* focused = list->getFocusedParticipant();
            return focused && focused->isFocused();
        },
        5000));
    ASSERT_TRUE(s_publisher->publishGuidList(
        instance, ZvManagementClientMessages::CONFERENCE_NODE_FOCUSSED, {}));
    EXPECT_TRUE(waitUntil(
        [&] {
            return list->getFocusedParticipant() == nullptr ||
                   !list->getFocusedParticipant()->isFocused();
        },
        5000));
    EXPECT_EQ(1, listEvents(call, E::EVENT_TYPE_FOCUS_CHANGED));

    // Why Ann left is asked once; the server's answer becomes hers.
    s_server->update(MANAGEMENT,
                     [](ServerBehaviour& b) { b.m_disconnectInfoResponse.m_reason = 3; });
    CallParticipation* ann = list->findParticipant(&guidOfConst(0x81));
    ASSERT_NE(nullptr, ann);
    const size_t asked = count("disconnectedCallInfo");
    EXPECT_TRUE(ann->requestDisconnectInfo());
    EXPECT_FALSE(ann->requestDisconnectInfo());
    ZvManagementClientMessages::DisconnectedCallInfoResponse info = {};
    EXPECT_TRUE(waitUntil([&] { return ann->getDisconnectInfo(&info); }, 5000));
    EXPECT_EQ(3u, info.m_reason);
    EXPECT_EQ(asked + 1, count("disconnectedCallInfo"));
    EXPECT_EQ(guidText(guidOf(0x81)),
              lastRequest("disconnectedCallInfo").m_payload.attribute("callGuid"));

    // Contacts made from the conference's entries are held by their participations alone: they
    // go with the call (the fixture finds nothing left at sign-out).
    endCall(call, &device);
    EXPECT_EQ(0u, list->enumerateParticipants(nullptr));
}

// Alone in a conference that nobody was invited to from here, whose participant list came while
// the call was only invited: the call is answered once it is in call, and not in progress again
// once it is not.
TEST_F(ProsodyCalls, OutgoingStateFollowsTheCallInAndOutOfTheCall)
{
    const ZvGuid instance = guidOf(0x72);
    modeltest::FakeDeviceEntry device;
    Call* call = deviceCall(instance, 0xE8, &device);
    ASSERT_NE(nullptr, call);
    {
        HubLock lock(m_user);
        call->updateDeviceList(&device, false);
        call->setState();
    }
    ASSERT_TRUE(s_publisher->publishParticipant(
        instance,
        participantEntry(0xE8, "Me here", "user@localhost/desk", PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(waitUntil(
        [&] {
            return call->getCallState() == Call::CALL_STATE_INVITED &&
                   call->getParticipantList()->enumerateParticipants(nullptr) == 1;
        },
        5000));
    EXPECT_EQ(OUTGOING_CALL_STATE_NONE, call->getOutgoingCallState());

    auto reaches = [&](Call::CALL_STATE state, OUTGOING_CALL_STATE outgoing) {
        return waitUntil(
            [&] {
                return call->getCallState() == state && call->getOutgoingCallState() == outgoing;
            },
            5000);
    };
    EXPECT_TRUE(m_user->setActiveCall(call));
    EXPECT_TRUE(reaches(Call::CALL_STATE_IN_CALL, OUTGOING_CALL_STATE_CONNECTED))
        << call->getCallState() << " " << call->getOutgoingCallState();

    EXPECT_TRUE(m_user->setActiveCall(nullptr));
    EXPECT_TRUE(reaches(Call::CALL_STATE_INVITED, OUTGOING_CALL_STATE_NONE))
        << call->getCallState() << " " << call->getOutgoingCallState();
    endCall(call, &device);
}

TEST_F(ProsodyCalls, WithTheServerLostAListShowsNobodyUntilTheCallIsReportedAgain)
{
    // The call this client is in, with itself and Ann, and a call it is not in, with Bob.
    const ZvGuid inInstance = guidOf(0x72);
    const ZvGuid outInstance = guidOf(0x73);
    ASSERT_TRUE(s_publisher->createConferenceNodes(inInstance));
    ASSERT_TRUE(s_publisher->createConferenceNodes(outInstance));
    modeltest::FakeDeviceEntry inDevice;
    inDevice.m_active = guidOf(0xE8);
    inDevice.m_instance = inInstance;
    inDevice.m_pubsub = PUBSUB;
    modeltest::FakeDeviceEntry outDevice;
    outDevice.m_active = guidOf(0xE9);
    outDevice.m_instance = outInstance;
    outDevice.m_pubsub = PUBSUB;
    Call* in;
    Call* out;
    {
        const Call::CreateAttributes inAttributes = {nullptr, &inDevice, nullptr};
        const Call::CreateAttributes outAttributes = {nullptr, &outDevice, nullptr};
        HubLock lock(m_user);
        in = createCall(m_user, {this, __FILE__, __LINE__}, &inAttributes);
        out = createCall(m_user, {this, __FILE__, __LINE__}, &outAttributes);
        m_calls.push_back(in);
        m_calls.push_back(out);
        out->updateDeviceList(&outDevice, false);
        out->setState();
    }
    enterCall(in, &inDevice);
    ASSERT_TRUE(s_publisher->publishParticipant(
        inInstance,
        participantEntry(0xE8, "Me here", "user@localhost/desk", PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(s_publisher->publishParticipant(
        inInstance, participantEntry(0x83, "Ann", "ann@localhost", PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(s_publisher->publishParticipant(
        outInstance, participantEntry(0x84, "Bob", "bob@localhost", PARTICIPANT_STATE_CONNECTED)));
    auto people = [](Call* call) {
        return call->getParticipantList()->enumerateParticipants(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return people(in) == 2 && people(out) == 1; }, 5000));

    // The server lost: the call this client is not in shows nobody; the one it is in keeps its
    // people for as long as the person stays.
    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_TRUE(waitUntil([&] { return people(out) == 0; }, 5000));
    EXPECT_EQ(2u, people(in));
    // Left: nothing will tell that this device went or who stayed, so nobody is shown.
    in->leave(false);
    EXPECT_TRUE(waitUntil([&] { return people(in) == 0; }, 5000));

    // Once the lists report the calls again, the server's entries bring the people back.
    {
        HubLock lock(m_user);
        in->setState();
        out->setState();
    }
    EXPECT_TRUE(waitUntil([&] { return people(in) == 2 && people(out) == 1; }, 5000))
        << people(in) << " " << people(out);
    endCall(in, &inDevice);
    endCall(out, &outDevice);
}

TEST_F(ProsodyCalls, CustomInvitationTextFromTheServer)
{
    const ZvGuid configured = s_service->runConference("Review", "user", guidOf(0x35));
    auto madeCall = [&] {
        CallCreateParameters parameters = {false, "Review", nullptr};
        Call* call = keep(m_user->createCall({this, __FILE__, __LINE__}, &parameters));
        modeltest::desktopRelease(call);
        HubLock lock(m_user);
        call->setConfiguredGuid(&configured);
        return call;
    };
    unsigned long long retry = 99;
    bool valid = true;

    // Received, with its lifetime.
    Call* call = madeCall();
    const size_t asked = count("conferenceInvite");
    EXPECT_EQ("", call->getCustomInviteText("de", &retry, &valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(0u, retry);
    EXPECT_EQ(Call::CUSTOM_INVITE_STATE_IN_PROGRESS, call->customInviteState());
    ASSERT_TRUE(waitUntil(
        [&] { return call->customInviteState() == Call::CUSTOM_INVITE_STATE_RECEIVED; }, 5000));
    EXPECT_EQ(asked + 1, count("conferenceInvite"));
    EXPECT_EQ("de", lastRequest("conferenceInvite").m_payload.attribute("preferredLanguage"));
    const std::string text = call->getCustomInviteText("de", &retry, &valid);
    EXPECT_EQ("Join Review at " + guidText(configured) + "@conference.localhost", text);
    EXPECT_TRUE(valid);
    EXPECT_EQ(asked + 1, count("conferenceInvite")) << "valid for an hour";

    // Resource constraint: tried again once 1000 ms have passed.
    s_service->script("conferenceInvite",
                      Reply::error(::Xmpp::ERROR_CONDITION_RESOURCE_CONSTRAINT));
    Call* busy = madeCall();
    busy->getCustomInviteText("", nullptr, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return busy->customInviteState() == Call::CUSTOM_INVITE_STATE_RETRY_PENDING; },
        5000));
    const auto failedAt = std::chrono::steady_clock::now();
    busy->getCustomInviteText("", &retry, &valid);
    EXPECT_GT(retry, 0u);
    EXPECT_LE(retry, 1000u);
    EXPECT_FALSE(valid);
    const size_t beforeRetry = count("conferenceInvite");
    s_service->script("conferenceInvite", Reply::answer());
    ASSERT_TRUE(waitUntil(
        [&] {
            busy->getCustomInviteText("", &retry, nullptr);
            return count("conferenceInvite") > beforeRetry;
        },
        3000));
    EXPECT_GE(std::chrono::steady_clock::now() - failedAt, std::chrono::milliseconds(900));
    EXPECT_TRUE(waitUntil(
        [&] { return busy->customInviteState() == Call::CUSTOM_INVITE_STATE_RECEIVED; }, 5000));

    // Any other failure: failed, and valid (the UI uses its own text).
    s_service->script("conferenceInvite", Reply::error(::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND));
    Call* refused = madeCall();
    refused->getCustomInviteText("", nullptr, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return refused->customInviteState() == Call::CUSTOM_INVITE_STATE_FAILED; }, 5000));
    refused->getCustomInviteText("", &retry, &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(0u, retry);
    s_service->reset();
}

} // namespace
