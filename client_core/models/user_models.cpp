// The hub's construction, ownership, event queue and dispatcher, shutdown bookkeeping, finding
// and creating models, and the debug dump.
#include "client_core/models/user_models.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_index.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/local_video_source_list.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/meetroom_list.h"
#include "client_core/models/message_board.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/scheduled_call.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/tavrin.h"
#include "client_core/models/tavrin_list.h"
#include "client_core/models/user_models_events.h"
#include "client_core/models/whiteboard.h"
#include "client_core/xmpp/roster_list.h"
#include "client_core/zv_control/contact_list.h"
#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/device_list.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace ClientCore {
namespace Models {

std::set<UserModels*> userModels;

void writeDebug(TextWriter* writer)
{
    for (UserModels* user : userModels)
        user->writeDebug(writer);
}

UserModels* createModels(const ModelCreateParameters* parameters)
{
    return new UserModels(parameters);
}

UserModels::UserModels(const ModelCreateParameters* parameters)
    : m_eventsMutex(zv_mutex_create("m_eventsMutex", __FILE__, __LINE__)),
      m_xmppClient(parameters->xmppClient), m_mediaFactory(parameters->mediaFactory),
      m_participationMarker(parameters->participationMarker),
      m_useGenericEndpointList(parameters->useGenericEndpointList), m_waitingForNoMoreModels(false),
      m_signalledDestroyed(false), m_initialisationCondition(zv_native_cond_create()),
      m_destroyingMutex(zv_native_mutex_create(false)), m_allModelsDestroyed(true),
      m_awaitingHelloResponse(0), m_sessionStepsCounted(0), m_keepaliveInterval(0),
      m_connectionLost(false), m_lastLoginTime(0), m_timerSystem(parameters->timerSystem),
      m_ownsTimerSystem(false), m_preHelloSender(nullptr), m_keepaliveSender(nullptr),
      m_eventHandler(parameters->eventHandler), m_userContext(parameters->userContext),
      m_translator(parameters->translator), m_getTurnAutomatically(false), m_turnKnown(false),
      m_turnConfiguration(), m_serverContact(nullptr), m_meetRoomList(nullptr),
      m_tavrinList(nullptr), m_conferenceListReceiver(nullptr), m_resourceListReceiver(nullptr),
      m_meetroomListReceiver(nullptr), m_recentList(nullptr), m_userProfileReceiver(nullptr),
      m_pairingSessionReceiver(nullptr), m_tavrinListReceiver(nullptr),
      m_serverStatusMonitor(nullptr), m_controlHandlers(nullptr),
      m_conferenceListServerKnown(false), m_meetroomListServerKnown(false), m_rosterReceived(false),
      m_lowTrafficRequested(false), m_creatingContactFromList(false), m_userProfile()
{
    ZV_ASSERT(m_eventsMutex && m_destroyingMutex && m_initialisationCondition);
    zv_string_copy(m_clientName, sizeof(m_clientName), parameters->clientName);
    zv_string_copy(m_version, sizeof(m_version), parameters->version);
    m_userProfile.fillDefaultsForUnknown();
    if (!m_timerSystem) {
        m_timerSystem = ZvTimerSystem::Create(MemoryAllocatorProviderBasic::Create(16));
        m_ownsTimerSystem = true;
    }
    m_keepaliveSender = new ZvControl::KeepaliveSender(this, m_timerSystem, m_xmppClient);

    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    const ReferenceDetails details = {this, __FILE__, __LINE__};
    m_callList = createCallList(this, details);
    ContactList::CreateAttributes contactListAttributes = {"Contact list"};
    m_contactList = createContactList(this, details, &contactListAttributes);
    ContactList::CreateAttributes recentAttributes = {"Recent contacts list"};
    m_recentContactsList = createContactList(this, details, &recentAttributes);
    m_resourceList = createResourceList(this, details);
    m_sipEndpointList = createResourceList(this, details);
    if (m_useGenericEndpointList)
        m_endpointList = createEndpointList(this, details);
    m_meetRoomList = createMeetRoomList(this, details);
    m_activityList = createActivityList(this, details);
    m_tavrinList = createTavrinList(this, details);
    m_localVideoSourceList = createLocalVideoSourceList(this, details);
    if (m_localVideoSourceList && parameters->dummyVideoSource) {
        LocalVideoSource::CreateAttributes dummy = {0, "dummySource", 255, 0, {0, 0, 0, 0}};
        LocalVideoSource* source = createLocalVideoSource(this, details, &dummy);
        // The list takes the creation reference over when it applies the event.
        m_localVideoSourceList->addSource(source, false);
    }
    Contact::CreateAttributes selfAttributes = {parameters->localContactName, false};
    m_selfContact = Models::createContact(this, details, &selfAttributes);
    Contact::CreateAttributes serverAttributes = {nullptr, true};
    m_serverContact = Models::createContact(this, details, &serverAttributes);
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    if (m_localVideoSourceList && !parameters->dummyVideoSource)
        m_localVideoSourceList->repopulateList();

    ClientCore::Media::setAudioEventHandler(this);
    ClientCore::Media::setVideoEventHandler(this);
    m_managementServer[0] = m_controlServer[0] = m_meetroomServer[0] = 0;
    m_serverStatusServer[0] = m_serverStatusNode[0] = 0;

    m_controlHandlers = ZvControl::configureControlOnClient(m_xmppClient);
    m_deviceList = ZvControl::createDeviceList(this, m_xmppClient);
    m_conferenceListReceiver = ZvControl::createConferenceList(this, m_xmppClient);
    m_resourceListReceiver = ZvControl::createResourceList(this, m_xmppClient);
    m_meetroomListReceiver = ZvControl::createMeetroomList(this, m_xmppClient);
    m_recentList = ZvControl::createRecentList(this, m_xmppClient);
    m_tavrinListReceiver = ZvControl::createTavrinList(this, m_xmppClient);
    m_favouritesHandler = new FavouriteListEventHandler(this);
    m_favouritesList = ZvControl::createContactList(m_favouritesHandler, m_xmppClient);
    m_pairingSessionReceiver = ZvControl::createPairingSession(this, m_xmppClient);
    m_userProfileReceiver = ZvControl::createUserProfile(this, m_xmppClient);
    m_rosterList =
        ClientCore::Xmpp::createRosterList(this, m_xmppClient, parameters->rosterDataStore);
    // The roster may have arrived before the list was stored.
    addDirectoryContactsToRoster();
    m_clientState = ClientCore::Xmpp::createClientState(m_xmppClient, this);
    m_xmppClient->enablePresence(this);
    m_xmppClient->enableMessaging(this);

    readMuteStatus();

    userModels.insert(this);
    zv_native_mutex_lock(m_destroyingMutex);
    m_initialising = false;
    zv_native_cond_broadcast(m_initialisationCondition);
    zv_native_mutex_unlock(m_destroyingMutex);
}

UserModels::~UserModels()
{
    ZV_ASSERT(!m_preHelloSender);
    ZV_ASSERT(m_models.size() == 0);
    ZV_ASSERT(!m_awaitingHelloResponse);
    m_canary = CANARY_DEAD;
    for (Retired* object : m_retired)
        delete object;
    userModels.erase(this);
    ClientCore::Media::setAudioEventHandler(nullptr);
    ClientCore::Media::setVideoEventHandler(nullptr);
    m_xmppClient->enablePresence(nullptr);
    m_xmppClient->enableMessaging(nullptr);
    m_keepaliveSender->destroy();
    delete m_serverStatusMonitor;
    // The timer system the hub made stays: the keepalive sender outlives destroy() until its
    // last keepalive is answered, and its timer belongs to that system.
    delete m_deviceList;
    delete m_conferenceListReceiver;
    delete m_resourceListReceiver;
    delete m_meetroomListReceiver;
    if (m_recentList) {
        m_recentList->suspend(true);
        delete m_recentList;
    }
    // The tavrin list receiver makes nothing yet (createTavrinList returns null).
    delete m_favouritesList;
    delete m_favouritesHandler;
    if (m_pairingSessionReceiver) {
        m_pairingSessionReceiver->suspend(true);
        delete m_pairingSessionReceiver;
    }
    if (m_userProfileReceiver) {
        m_userProfileReceiver->suspend(true);
        delete m_userProfileReceiver;
    }
    if (m_rosterList)
        m_rosterList.load()->destroy();
    delete m_clientState;
    ZvControl::deleteControlHandlers(m_controlHandlers);
    // The locks go last: a receiver deleted above may still be delivering on the XMPP receive
    // thread until its deletion returns, and its callback takes them.
    for (Retired* object : m_kept)
        delete object;
    zv_mutex_destroy(m_eventsMutex, __FILE__, __LINE__);
    zv_native_cond_destroy(m_initialisationCondition);
    zv_native_mutex_destroy(m_destroyingMutex);
}

void UserModels::destroy()
{
    ZV_ASSERT(m_allModelsDestroyed);
    zv_native_mutex_lock(m_destroyingMutex);
    m_destroying = true;
    zv_native_mutex_unlock(m_destroyingMutex);
    m_selfContact->setSafeToDestroySpecialContacts();
    m_serverContact->setSafeToDestroySpecialContacts();

    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    Model* held[] = {
        m_callList,        m_contactList,          m_recentContactsList, m_resourceList,
        m_sipEndpointList, m_endpointList,         m_meetRoomList,       m_activityList,
        m_tavrinList,      m_localVideoSourceList, m_selfContact,        m_serverContact};
    for (Model* model : held)
        if (model)
            model->signalRelease(this, __FILE__, __LINE__);
    refreshDestroy();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
}

void UserModels::deletingObject()
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
}

void UserModels::doneDeletingObject()
{
    std::vector<Retired*> retired;
    retired.swap(m_retired);
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    for (Retired* object : retired)
        delete object;
}

bool UserModels::waitForInitialisationCompleteAndCheckDestroying()
{
    zv_native_mutex_lock(m_destroyingMutex);
    while (m_initialising)
        zv_native_cond_wait(m_initialisationCondition, m_destroyingMutex);
    if (!m_destroying)
        return true;
    zv_native_mutex_unlock(m_destroyingMutex);
    return false;
}

void UserModels::waitForInitialisationComplete()
{
    zv_native_mutex_lock(m_destroyingMutex);
    while (m_initialising)
        zv_native_cond_wait(m_initialisationCondition, m_destroyingMutex);
    zv_native_mutex_unlock(m_destroyingMutex);
}

void UserModels::unlockDestroyingMutex()
{
    zv_native_mutex_unlock(m_destroyingMutex);
}

void UserModels::iMustHaveEventsMutexLocked() const
{
    ZV_ASSERT(zv_mutex_get_status(m_eventsMutex) != ZvMutexStatus_DefinitelyNotLocked);
}

void UserModels::iMustNotHaveEventsMutexLocked() const
{
    ZV_ASSERT(zv_mutex_get_status(m_eventsMutex) != ZvMutexStatus_DefinitelyLocked);
}

void UserModels::signalErrorToOwner(const char* file, unsigned line, const char* message) const
{
    ZV_ASSERT(m_eventHandler);
    m_eventHandler->error(file, line, message);
}

std::string UserModels::performTranslation(const std::string& text) const
{
    return m_translator ? m_translator->translate(text) : text;
}

void UserModels::queueEvent(ModelEvent* event)
{
    iMustHaveEventsMutexLocked();
    m_events.append(event);
    if (m_eventHandler)
        m_eventHandler->event();
}

void UserModels::refreshDestroy()
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(!m_signalledDestroyed);
    const size_t count = m_models.size();
    zv_native_mutex_lock(m_destroyingMutex);
    if (count == static_cast<size_t>(m_standingModelCount) && !m_destroying &&
        m_waitingForNoMoreModels && m_awaitingHelloResponse == 0) {
        ZV_ASSERT(!m_preHelloSender);
        m_allModelsDestroyed = true;
        m_waitingForNoMoreModels = false;
        queueEvent(new NoMoreModelsEvent());
    } else if (count == 0 && m_destroying && m_awaitingHelloResponse == 0) {
        m_signalledDestroyed = true;
        ZV_ASSERT(!m_preHelloSender);
        queueEvent(new DestroyedEvent());
    }
    zv_native_mutex_unlock(m_destroyingMutex);
}

ModelEvent* UserModels::processEvent()
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    for (;;) {
        ModelEvent* event = static_cast<ModelEvent*>(m_events.pop());
        zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
        if (!event)
            return nullptr;
        bool handOver = true;
        switch (event->getType()) {
        case USER_MODELS_EVENT_NO_MANAGEMENT_SERVER:
            processNoManagementServer();
            break;
        case USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT:
            processPreHelloTimedOut();
            break;
        case USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED:
            processManagementServerDiscovered(static_cast<ManagementServerDiscoveredEvent*>(event));
            break;
        case USER_MODELS_EVENT_USER_PROFILE_RECEIVED:
            m_userProfile = static_cast<UserProfileReceivedEvent*>(event)->getProfile();
            break;
        case USER_MODELS_EVENT_KEEPALIVE_FAILURE:
            restartDiscovery();
            break;
        case USER_MODELS_EVENT_SERVER_STATUS:
            if (static_cast<ServerStatusEvent*>(event)->isUp())
                processServerUp();
            else
                restartDiscovery();
            break;
        case USER_MODELS_EVENT_NO_MORE_MODELS:
            break;
        case USER_MODELS_EVENT_CONTROL_SERVER_DISCOVERED: {
            // The active call's media session tries again with the new control server.
            ZvControl::MediaSessionInterface* session = nullptr;
            {
                EventsLock lock(m_eventsMutex);
                if (m_activeCall)
                    session = m_activeCall->getMediaSession();
            }
            if (session)
                session->retry();
            break;
        }
        case USER_MODELS_EVENT_MEETROOM_SERVER_CHANGED: {
            EventsLock lock(m_eventsMutex);
            for (auto& entry : m_meetrooms)
                entry.second->getMessageBoard()->meetroomWallServerAddressChanged(m_meetroomServer);
            break;
        }
        case USER_MODELS_EVENT_DESTROYED:
            // The caller deletes the event; nothing of the hub may be touched after this.
            delete this;
            return event;
        default:
            handOver = processActiveStateEvent(event);
            break;
        }
        if (handOver)
            return event;
        zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
        delete event;
    }
}

ServerObject* UserModels::findServerObjectByActiveGuid(const ZvGuid* guid)
{
    ServerObject* found = findServerObjectByActiveGuid(guid, &m_calls);
    if (!found)
        found = findServerObjectByActiveGuid(guid, &m_sipEndpoints);
    if (!found)
        found = findServerObjectByActiveGuid(guid, &m_resources);
    return found;
}

ServerObject* UserModels::findServerObjectByActiveGuid(const ZvGuid* guid,
                                                       std::set<ServerObject*>* objects)
{
    for (ServerObject* object : *objects)
        if (object->hasActiveGuid(guid))
            return object;
    return nullptr;
}

ServerObject* UserModels::findServerObjectByConfiguredGuid(const ZvGuid* guid,
                                                           std::set<ServerObject*>* objects)
{
    for (ServerObject* object : *objects)
        if (sameGuid(object->getConfiguredGuid(), guid))
            return object;
    return nullptr;
}

ServerObject* UserModels::findServerObjectByInstanceGuid(const ZvGuid* guid,
                                                         std::set<ServerObject*>* objects)
{
    for (ServerObject* object : *objects)
        if (object->getObjectType() == ServerObject::OBJECT_TYPE_CALL &&
            sameGuid(object->getConferenceInstanceGuid(), guid))
            return object;
    return nullptr;
}

namespace {
std::string guidKey(const ZvGuid* guid)
{
    char text[40];
    zv_guid_to_string(text, guid);
    return text;
}
} // namespace

MeetRoom* UserModels::findMeetroomByGuid(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    auto it = m_meetrooms.find(guidKey(guid));
    return it == m_meetrooms.end() ? nullptr : it->second;
}

MeetRoom* UserModels::findOrCreateMeetroomByGuid(const ReferenceDetails& details,
                                                 const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    MeetRoom* meetroom = findMeetroomByGuid(guid);
    if (meetroom) {
        meetroom->signalReference(details.referrer, details.file, details.line);
        return meetroom;
    }
    MeetRoom::CreateAttributes attributes = {nullptr, *guid};
    return ClientCore::Models::createMeetRoom(this, details, &attributes);
}

PairingSession* UserModels::findPairingSessionByGuid(const ZvGuid& guid)
{
    auto it = m_pairingSessions.find(guidKey(&guid));
    return it == m_pairingSessions.end() ? nullptr : it->second;
}

Tavrin* UserModels::findTavrinByJid(const std::string& jid)
{
    auto it = m_tavrins.find(jid);
    return it == m_tavrins.end() ? nullptr : it->second;
}

Tavrin* UserModels::findTavrinByUid(unsigned uid)
{
    for (const auto& entry : m_tavrins)
        if (entry.second->getUid() == uid)
            return entry.second;
    return nullptr;
}

GenericEndpoint* UserModels::findTavrinEndpointByJid(const std::string& jid)
{
    GenericEndpoint::SearchAttributes search;
    search.type = ENDPOINT_TYPE_TAVRIN;
    search.tavrinEntry = nullptr;
    search.resourceEntry = nullptr;
    search.jid = jid;
    search.value = 0;
    return findEndpoint(&search);
}

GenericEndpoint* UserModels::findEndpoint(const GenericEndpoint::SearchAttributes* attributes)
{
    if (!attributes)
        return nullptr;
    std::string jid = attributes->jid;
    if (attributes->tavrinEntry)
        jid = attributes->tavrinEntry->getJid();
    ZvGuid configured;
    zv_guid_clear(&configured);
    if (attributes->resourceEntry && !attributes->resourceEntry->getConfiguredGuid(&configured))
        zv_guid_clear(&configured);
    for (ServerObject* object : m_genericEndpoints) {
        GenericEndpoint* endpoint = static_cast<GenericEndpoint*>(object);
        if (attributes->type == ENDPOINT_TYPE_TAVRIN) {
            if (endpoint->getTavrin() && endpoint->getJid() == jid)
                return endpoint;
        } else if (endpoint->getSipEndpoint() &&
                   sameGuid(endpoint->getConfiguredGuid(), &configured)) {
            return endpoint;
        }
    }
    return nullptr;
}

Call* UserModels::createCall(const ReferenceDetails& details,
                             const CallCreateParameters* parameters)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    Call::CreateAttributes attributes = {parameters, nullptr, nullptr};
    Call* call = ClientCore::Models::createCall(this, details, &attributes);
    call->handOverCreationReference();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    return call;
}

Model* UserModels::scheduleCall(const ReferenceDetails& details,
                                const CallScheduleParameters* parameters)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    ScheduledCall::CreateAttributes attributes = {parameters};
    ScheduledCall* call = createScheduledCall(this, details, &attributes);
    call->holdUntilScheduled();
    call->handOverCreationReference();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    return call;
}

SipEndpoint* UserModels::createSipEndpoint(const ReferenceDetails& details,
                                           const SipEndpointCreateParameters* parameters)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    SipEndpoint::CreateAttributes attributes = {nullptr};
    SipEndpoint* endpoint = ClientCore::Models::createSipEndpoint(this, details, &attributes);
    endpoint->handOverCreationReference();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    if (parameters)
        endpoint->create(parameters);
    return endpoint;
}

SipEndpoint* UserModels::findOrCreateSipEndpoint(const ReferenceDetails& details,
                                                 const SipEndpointCreateParameters* parameters)
{
    if (parameters && parameters->m_resourceType == 0) {
        zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
        for (ServerObject* object : m_sipEndpoints) {
            SipEndpoint* endpoint = static_cast<SipEndpoint*>(object);
            if (strcasecmp(endpoint->getUniqueIdentifier().c_str(), parameters->m_sip.m_uri) == 0) {
                // The caller's reference is counted by the desktop layer alone.
                endpoint->userModelsReference(details);
                zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
                return endpoint;
            }
        }
        zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    }
    return createSipEndpoint(details, parameters);
}

MeetRoom* UserModels::createMeetRoom(const ReferenceDetails& details,
                                     const MeetRoomCreateParameters* parameters)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    MeetRoom::CreateAttributes attributes = {nullptr, ZvGuid()};
    zv_guid_clear(&attributes.guid);
    MeetRoom* meetroom = ClientCore::Models::createMeetRoom(this, details, &attributes);
    meetroom->handOverCreationReference();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    if (parameters)
        meetroom->performCreate(parameters);
    return meetroom;
}

std::string UserModels::meetroomRequestServer() const
{
    return m_meetroomServer[0] ? m_meetroomServer : m_managementServer;
}

void UserModels::enterMeetroom(MeetRoom* meetroom)
{
    iMustHaveEventsMutexLocked();
    m_meetrooms[guidKey(meetroom->getGuid())] = meetroom;
}

void UserModels::leaveMeetroom(MeetRoom* meetroom)
{
    iMustHaveEventsMutexLocked();
    auto it = m_meetrooms.find(guidKey(meetroom->getGuid()));
    if (it != m_meetrooms.end() && it->second == meetroom)
        m_meetrooms.erase(it);
}

PairingSession* UserModels::createPairingSession(const ReferenceDetails& details,
                                                 const PairingSessionCreateParameters* parameters)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    PairingSession* session = ClientCore::Models::createPairingSession(this, details, nullptr);
    session->handOverCreationReference();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    if (parameters)
        session->create(parameters);
    return session;
}

Whiteboard* UserModels::createWhiteboard(const ReferenceDetails& details)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    Whiteboard::CreateAttributes attributes = {nullptr, ZvGuid(), ZvGuid()};
    Whiteboard* whiteboard = ClientCore::Models::createWhiteboard(this, details, &attributes);
    whiteboard->handOverCreationReference();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    return whiteboard;
}

GenericEndpoint* UserModels::createEndpoint(const ReferenceDetails& details,
                                            const EndpointCreateParameters* parameters)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    GenericEndpoint::CreateAttributes attributes = {ENDPOINT_TYPE_UNSET, nullptr, nullptr};
    GenericEndpoint* endpoint = ClientCore::Models::createEndpoint(this, details, &attributes);
    // Handed to the UI like the other create operations.
    if (endpoint)
        endpoint->handOverCreationReference();
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    return endpoint;
}

void UserModels::getUserProfile(ZvManagementClientMessages::UserProfile* out) const
{
    *out = m_userProfile;
}

void UserModels::rosterListLogging(bool enable)
{
    if (m_rosterList)
        m_rosterList.load()->setLogging(enable);
}

namespace {
const char* muteText(MUTE_STATE state)
{
    switch (state) {
    case MUTE_STATE_DISABLED_FOR_ENDPOINT:
        return "disabled for endpoint\n";
    case MUTE_STATE_UNMUTED:
        return "unmuted\n";
    default:
        return "muted\n";
    }
}

// One line per resource of the user's own JID.
class ResourceLines : public ClientCore::Xmpp::RosterListEntryEnumerator
{
public:
    ResourceLines(TextWriter* writer, const std::string& ownResource)
        : m_writer(writer), m_ownResource(ownResource)
    {
    }
    void resource(ClientCore::Xmpp::RosterListResourceInterface* resource) override
    {
        const std::string id = resource->getResourceId();
        m_writer->printf("  %s%s : presence %u services %x\n", id.c_str(),
                         id == m_ownResource ? " (this)" : "",
                         static_cast<unsigned>(resource->getPresence()),
                         static_cast<unsigned>(resource->getServices()));
    }

private:
    TextWriter* m_writer;
    std::string m_ownResource;
};
} // namespace

void UserModels::writeDebug(TextWriter* writer) const
{
    writer->printf("Unprocessed events %u\n", m_events.count());
    writer->printf("Num contacts: %u\n", static_cast<unsigned>(m_contacts.size()));
    // How many members a list shows (none before the lists are made).
    auto inList = [](const ServerObjectList* list) { return list ? list->enumerate(nullptr) : 0u; };
    writer->printf("Num calls: %u; in call list %u\n", static_cast<unsigned>(m_calls.size()),
                   inList(m_callList));
    unsigned listed = 0;
    for (const auto& entry : m_meetrooms)
        listed += entry.second->isOnList() ? 1 : 0;
    writer->printf("Num meetrooms: %u; in meetroom list %u\n",
                   static_cast<unsigned>(m_meetrooms.size()), listed);
    writer->printf("Num endpoints: %u; in sip endpoint list %u\n",
                   static_cast<unsigned>(m_sipEndpoints.size()), inList(m_sipEndpointList));
    if (m_useGenericEndpointList)
        writer->printf("Num endpoints: %u; in endpoint list %u\n",
                       static_cast<unsigned>(m_genericEndpoints.size()), inList(m_endpointList));
    writer->printf("Num resources: %u; in resource list %u\n",
                   static_cast<unsigned>(m_resources.size()), inList(m_resourceList));
    writer->printf("Num recent calls: %u\n", static_cast<unsigned>(m_recentCalls.size()));
    writer->printf("Canary: 0x%08x\n", m_canary);
    writer->printf("Audio mute status:%s", muteText(m_audioMuteStatus));
    writer->printf("Video mute status:%s", muteText(m_videoMuteStatus));
    writer->printf("Management server: %s\n", m_managementServer);
    writer->printf("Control server: %s\n", m_controlServer);
    writer->printf("Server status %s@%s\n", m_serverStatusNode, m_serverStatusServer);
    writer->printf("Currently logged in clients:\n");
    if (m_rosterList) {
        char fullJid[322] = "";
        m_xmppClient->getFullJid(fullJid, sizeof(fullJid));
        const char* slash = std::strchr(fullJid, '/');
        ResourceLines lines(writer, slash ? slash + 1 : "");
        m_rosterList.load()->enumerateOurResources(&lines);
    }
    writer->printf("\n");
    for (Model* model : m_models) {
        writer->printf("Model %p: %s%s\n", static_cast<void*>(model), model->getModelName().c_str(),
                       model->isDestroyed() ? " destroyed" : "");
        model->writeDebug(writer);
    }
}

// The hub's joins of a conference by URI or numeric id: a call made for the join, started with
// the passcode (empty for the first attempt).
Call* UserModels::joinConferenceImpl(const ZvGuid* configuredGuid, const char* uri,
                                     const char* numericId, const char* passcode)
{
    iMustNotHaveEventsMutexLocked();
    Call* call;
    {
        EventsLock lock(m_eventsMutex);
        if (ServerObject* known = findServerObjectByConfiguredGuid(configuredGuid, &m_calls))
            return static_cast<Call*>(known);
        const Call::CreateAttributes attributes = {nullptr, nullptr, nullptr};
        call = ClientCore::Models::createCall(this, {this, __FILE__, __LINE__}, &attributes);
        // The join request keeps the call alive while it runs.
        call->signalRelease(this, __FILE__, __LINE__);
        call->setJoinTarget(configuredGuid, uri ? uri : "", numericId);
    }
    call->providePasscode(passcode);
    return call;
}

Call* UserModels::joinConference(const ZvGuid* configuredGuid, const char* uri,
                                 const char* passcode)
{
    return joinConferenceImpl(configuredGuid, uri, nullptr, passcode);
}

Call* UserModels::joinConferenceByNumericId(const ZvGuid* configuredGuid, const char* numericId,
                                            const char* passcode)
{
    return joinConferenceImpl(configuredGuid, nullptr, numericId, passcode);
}

// The models' doors.

void UserModels::forEachQueuedEvent(const std::function<void(ModelEventBase*)>& visit) const
{
    m_events.forEach(visit);
}

void UserModels::enterModel(Model* model, bool allowedToBeCreatedWhenever)
{
    ZV_ASSERT(allowedToBeCreatedWhenever || m_initialising || (!m_destroying));
    m_models.insert(model);
    // Models that may come at any time (the shareable windows and monitors) stand with the
    // hub like the models it made itself: a sign-out does not wait for them.
    if (m_initialising || allowedToBeCreatedWhenever)
        ++m_standingModelCount;
}

void UserModels::leaveModel(Model* model, bool standingWhileAlive)
{
    m_models.erase(model);
    if (standingWhileAlive)
        --m_standingModelCount;
}

void UserModels::flushRetired()
{
    std::vector<Retired*> retired;
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    retired.swap(m_retired);
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    for (Retired* object : retired)
        delete object;
}

std::string UserModels::managementServer() const
{
    EventsLock lock(m_eventsMutex);
    return m_managementServer;
}

void UserModels::getManagementServerAddress(char* out, unsigned long size) const
{
    zv_string_copy(out, size, managementServer().c_str());
}

bool UserModels::lowTrafficInForce() const
{
    EventsLock lock(m_eventsMutex);
    return m_lowTrafficInForce;
}

Call* UserModels::getActiveCall(bool* setByThisClient) const
{
    if (setByThisClient)
        *setByThisClient = m_activeCallSetByThisClient;
    return m_activeCall;
}

void UserModels::forgetActiveCall(Call* call)
{
    if (m_activeCall == call)
        m_activeCall = nullptr;
}

void UserModels::forgetActiveEndpoint(SipEndpoint* endpoint)
{
    if (m_activeEndpoint == endpoint)
        m_activeEndpoint = nullptr;
}

void UserModels::forgetActivePairingSession(PairingSession* session)
{
    if (m_activePairingSession == session)
        m_activePairingSession = nullptr;
}

void UserModels::enterCall(Call* call)
{
    m_calls.insert(call);
}

void UserModels::leaveCall(Call* call)
{
    m_calls.erase(call);
}

void UserModels::forEachCall(const std::function<void(Call*)>& visit) const
{
    for (ServerObject* object : m_calls)
        visit(static_cast<Call*>(object));
}

Call* UserModels::findCallByActiveGuid(const ZvGuid* guid)
{
    return static_cast<Call*>(findServerObjectByActiveGuid(guid, &m_calls));
}

ServerObject* UserModels::findCallEntryByConfiguredGuid(const ZvGuid* guid)
{
    return findServerObjectByConfiguredGuid(guid, &m_calls);
}

void UserModels::enterSipEndpoint(SipEndpoint* endpoint)
{
    m_sipEndpoints.insert(endpoint);
}

void UserModels::leaveSipEndpoint(SipEndpoint* endpoint)
{
    m_sipEndpoints.erase(endpoint);
}

void UserModels::enterGenericEndpoint(GenericEndpoint* endpoint)
{
    m_genericEndpoints.insert(endpoint);
}

void UserModels::leaveGenericEndpoint(GenericEndpoint* endpoint)
{
    m_genericEndpoints.erase(endpoint);
}

void UserModels::enterContact(Contact* contact)
{
    m_contacts.insert(contact);
}

void UserModels::reindexContact(Contact* contact)
{
    if (!m_contactIndex)
        m_contactIndex.reset(new ContactIndex);
    m_contactIndex->reindex(contact);
}

void UserModels::leaveContact(Contact* contact)
{
    if (m_contactIndex)
        m_contactIndex->remove(contact);
    m_contacts.erase(contact);
}

void UserModels::enterTavrin(const std::string& jid, Tavrin* tavrin)
{
    m_tavrins.emplace(jid, tavrin);
}

void UserModels::leaveTavrin(Tavrin* tavrin)
{
    for (auto it = m_tavrins.begin(); it != m_tavrins.end();)
        it = it->second == tavrin ? m_tavrins.erase(it) : std::next(it);
}

void UserModels::enterPairingSession(const std::string& key, PairingSession* session)
{
    m_pairingSessions.emplace(key, session);
}

void UserModels::leavePairingSession(const std::string& key, PairingSession* session)
{
    auto found = m_pairingSessions.find(key);
    if (found != m_pairingSessions.end() && found->second == session)
        m_pairingSessions.erase(found);
}

void UserModels::forgetLocalVideoSourceList(LocalVideoSourceList* list)
{
    if (m_localVideoSourceList == list)
        m_localVideoSourceList = nullptr;
}

} // namespace Models
} // namespace ClientCore
