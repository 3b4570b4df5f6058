// The hub's receivers of the server's lists: the device list, conference list, resource list,
// meetroom list, recent list, tavrin list and pairing sessions. Each report makes a model,
// updates one or retires one; a model that a list entry stands for holds one hub reference per
// list. List input is the server's: an entry that names a model the hub never made is dropped
// with a line rather than trusted.
#include "client_core/models/call.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/user_models.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/generic_endpoint.h"
#include "client_core/models/list_receiver_gate.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/meetroom_list.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/tavrin.h"
#include "client_core/models/tavrin_list.h"
#include "client_core/models/user_models_events.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ClientCore {
namespace Models {

namespace {
void notImplemented(const char* operation, const char* file, int line)
{
    zv_printf("TODO(%s) %s %s:%d\n", "models", operation, file, line);
}

// The participations the client state holds for one conference, copied.
class ParticipationCollector : public ClientCore::Xmpp::ParticipationEnumerator
{
public:
    void participation(const ClientCore::Xmpp::ParticipationState* state) override
    {
        m_states.push_back(*state);
    }
    std::vector<ClientCore::Xmpp::ParticipationState> m_states;
};

void pushCallAdded(Call* call)
{
    if (MeetRoom* meetroom = call->getMeetRoom())
        meetroom->pushMeetRoomEvent(
            new MeetRoomEventCall(MeetRoomEvent::EVENT_TYPE_CALL_ADDED, call), __FILE__, __LINE__);
}
} // namespace

// List servers.

void UserModels::conferenceListServerChanged(const char* server)
{
    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open())
        return;
    if (std::strcmp(server, m_managementServer) != 0)
        std::printf("Conference list from %s; management server at %s\n", server,
                    m_managementServer);
    m_conferenceListServerKnown = true;
}

void UserModels::resourceListServerChanged(const char* server)
{
    EventsLock lock(m_eventsMutex);
    if (std::strcmp(server, m_managementServer) != 0)
        std::printf("SipEndpoint list from %s; management server at %s\n", server,
                    m_managementServer);
}

void UserModels::meetroomListServerChanged(const char* server)
{
    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open())
        return;
    if (std::strcmp(server, m_managementServer) != 0)
        std::printf("meetRoom list from %s; management server at %s\n", server, m_managementServer);
    zv_string_copy(m_meetroomServer, sizeof(m_meetroomServer), server);
    m_meetroomListServerKnown = true;
    queueEvent(new MeetroomServerChangedEvent());
}

void UserModels::deviceListServerChanged(const char* server)
{
    EventsLock lock(m_eventsMutex);
    zv_string_copy(m_controlServer, sizeof(m_controlServer), server);
    queueEvent(new ControlServerDiscoveredEvent());
}

void UserModels::tavrinListServerChanged(const char*)
{
    notImplemented("tavrinListServerChanged", __FILE__, __LINE__);
}

void UserModels::tavrinModified(const ZvControl::TavrinListEntryInterface*)
{
    notImplemented("tavrinModified", __FILE__, __LINE__);
}

// Device list.

Call* UserModels::findCallForDeviceEntry(const ZvControl::DeviceListEntryInterface* entry)
{
    ZvGuid instance;
    if (entry->getInstanceGuid(&instance) && !zv_guid_null(&instance))
        if (ServerObject* call = findServerObjectByInstanceGuid(&instance, &m_calls))
            return static_cast<Call*>(call);
    const ZvGuid active = entry->getActiveGuid();
    return findCallByActiveGuid(&active);
}

void UserModels::deviceAdded(ZvControl::DeviceListEntryInterface* entry)
{
    const ZvGuid active = entry->getActiveGuid();
    const bool participation = entry->getType() == ZvControl::DEVICE_TYPE_CONFERENCE_PARTICIPATION;
    // The client state is asked before the events mutex is taken: its callbacks take ours
    // with its own lock held.
    bool isActive = false;
    std::string setBy;
    ParticipationCollector participations;
    if (participation) {
        ClientCore::Xmpp::ActiveCallState state;
        isActive = m_clientState && m_clientState->lookupCall(&state, &setBy, &active);
        if (m_clientState)
            m_clientState->enumerateCallParticipations(&participations, &active);
    } else {
        isActive = m_clientState && m_clientState->lookupEndpoint(&active, nullptr, nullptr);
    }

    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open())
        return;
    if (participation) {
        ZvGuid instance;
        if (!entry->getInstanceGuid(&instance)) {
            zv_printf("Conference participation without a conference dropped\n");
            return;
        }
        Call* call = findCallForDeviceEntry(entry);
        if (call) {
            call->updateDeviceList(entry, true);
            call->signalReference(this, __FILE__, __LINE__);
        } else {
            const Call::CreateAttributes attributes = {nullptr, entry, nullptr};
            call = Models::createCall(this, {this, __FILE__, __LINE__}, &attributes);
            call->updateDeviceList(entry, false);
            addToCallList(call);
            call->setState();
        }
        if (isActive) {
            queueEvent(new ActiveCallChangedEvent(call, isThisClient(setBy.c_str())));
            call->setState();
        }
        for (const ClientCore::Xmpp::ParticipationState& state : participations.m_states)
            call->pushEvent(new ServerObjectEventCallParticipation(
                                SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED, state),
                            __FILE__, __LINE__);
        return;
    }
    std::set<ServerObject*>* set =
        entry->getType() == ZvControl::DEVICE_TYPE_SIP ? &m_sipEndpoints : &m_resources;
    ServerObject* object = findServerObjectByActiveGuid(&active, set);
    // SIP endpoints and resources come from the resource list: a device entry for one the
    // hub does not know yet takes effect only when it is reported again.
    if (!object)
        return;
    object->updateDeviceList(entry, true);
    referenceForDevice(object, &active);
    if (isActive && set == &m_sipEndpoints && object != m_activeEndpoint)
        queueEvent(new ActiveEndpointChangedEvent(static_cast<SipEndpoint*>(object), false, false));
}

void UserModels::deviceRemoved(ZvControl::DeviceListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    const ZvGuid active = entry->getActiveGuid();
    if (entry->getType() == ZvControl::DEVICE_TYPE_CONFERENCE_PARTICIPATION) {
        Call* call = findCallByActiveGuid(&active);
        if (!call) {
            zv_printf("Removal of a conference participation for an unknown call dropped\n");
            return;
        }
        call->setMaintainingOnHold(false);
        if (call == m_activeCall)
            queueEvent(new ActiveCallChangedEvent(nullptr, false));
        call->removeDeviceList(entry);
        call->signalRelease(this, __FILE__, __LINE__);
        return;
    }
    std::set<ServerObject*>* set =
        entry->getType() == ZvControl::DEVICE_TYPE_SIP ? &m_sipEndpoints : &m_resources;
    ServerObject* object = findServerObjectByActiveGuid(&active, set);
    if (!object)
        return;
    object->removeDeviceList(entry);
    if (set == &m_sipEndpoints) {
        SipEndpoint* endpoint = static_cast<SipEndpoint*>(object);
        possiblyRemoveFromAppropriateList(endpoint);
    }
    object->setState();
    releaseForDevice(object, &active);
}

void UserModels::deviceModified(ZvControl::DeviceListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    const ZvGuid active = entry->getActiveGuid();
    std::set<ServerObject*>* set = &m_resources;
    if (entry->getType() == ZvControl::DEVICE_TYPE_CONFERENCE_PARTICIPATION)
        set = &m_calls;
    else if (entry->getType() == ZvControl::DEVICE_TYPE_SIP)
        set = &m_sipEndpoints;
    ServerObject* object = findServerObjectByActiveGuid(&active, set);
    if (!object)
        return;
    object->updateDeviceList(entry, true);
    // An endpoint first reported before the resource list made it counts from now on.
    if (set != &m_calls)
        referenceForDevice(object, &active);
}

void UserModels::referenceForDevice(ServerObject* object, const ZvGuid* active)
{
    char text[40];
    zv_guid_to_string(text, active);
    if (m_deviceEntryReferences.insert({object, text}).second)
        object->signalReference(this, __FILE__, __LINE__);
}

void UserModels::releaseForDevice(ServerObject* object, const ZvGuid* active)
{
    char text[40];
    zv_guid_to_string(text, active);
    if (m_deviceEntryReferences.erase({object, text}))
        object->signalRelease(this, __FILE__, __LINE__);
}

// Conference list.

void UserModels::conferenceAdded(ZvControl::ConferenceListEntryInterface* entry)
{
    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open())
        return;
    ZvGuid configured;
    if (!entry->getConfiguredGuid(&configured)) {
        zv_printf("Conference list entry without a configured GUID dropped\n");
        return;
    }
    ServerObject* found = findServerObjectByConfiguredGuid(&configured, &m_calls);
    ZvGuid instance;
    if (!found && entry->getInstanceGuid(&instance) && !zv_guid_null(&instance))
        found = findServerObjectByInstanceGuid(&instance, &m_calls);
    Call* call = static_cast<Call*>(found);
    if (call) {
        call->signalReference(this, __FILE__, __LINE__);
        call->update(entry);
        pushCallAdded(call);
    } else {
        const Call::CreateAttributes attributes = {nullptr, nullptr, entry};
        call = Models::createCall(this, {this, __FILE__, __LINE__}, &attributes);
        addToCallList(call);
        pushCallAdded(call);
        call->setState();
    }
    call->setOnConferenceList(true);
    for (RecentCall* recent : m_recentCalls) {
        ZvGuid guid;
        if (recent->getConfiguredGuid(&guid, nullptr, 0) && sameGuid(&guid, &configured))
            recent->infoChanged();
    }
}

void UserModels::conferenceRemoved(ZvControl::ConferenceListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    ZvGuid configured;
    if (!entry->getConfiguredGuid(&configured))
        return;
    Call* call = static_cast<Call*>(findServerObjectByConfiguredGuid(&configured, &m_calls));
    if (!call) {
        zv_printf("Conference list removal for an unknown call dropped\n");
        return;
    }
    ZvGuid none;
    zv_guid_clear(&none);
    call->setConfiguredGuid(&none);
    call->setConferenceInstanceGuid(nullptr);
    call->setState();
    call->setOnConferenceList(false);
    call->signalRelease(this, __FILE__, __LINE__);
}

void UserModels::conferenceModified(ZvControl::ConferenceListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    ZvGuid configured;
    Call* call = nullptr;
    if (entry->getConfiguredGuid(&configured))
        call = static_cast<Call*>(findServerObjectByConfiguredGuid(&configured, &m_calls));
    if (!call) {
        zv_printf("Conference list change for an unknown call dropped\n");
        return;
    }
    ZvGuid instance;
    call->setConferenceInstanceGuid(entry->getInstanceGuid(&instance) ? &instance : nullptr);
}

// Resource list (SIP endpoints).

void UserModels::resourceAdded(ZvControl::SipEndpointListEntryInterface* entry)
{
    bool activate = false;
    SipEndpoint* endpoint = nullptr;
    {
        ListReceiverGate gate(this, m_eventsMutex);
        if (!gate.open())
            return;
        if (m_useGenericEndpointList) {
            endpointChanged(ENDPOINT_TYPE_SIP, GenericEndpoint::ZV_CONTROL_EVENT_ADDED, nullptr,
                            entry);
            return;
        }
        ZvGuid configured;
        if (entry->getConfiguredGuid(&configured))
            endpoint = static_cast<SipEndpoint*>(
                findServerObjectByConfiguredGuid(&configured, &m_sipEndpoints));
        if (endpoint) {
            endpoint->signalReference(this, __FILE__, __LINE__);
            endpoint->update(entry);
            activate = endpoint->getResourceState() == SipEndpoint::RESOURCE_STATE_INACTIVE &&
                       endpoint == m_activeEndpoint;
        } else {
            const SipEndpoint::CreateAttributes attributes = {entry};
            endpoint = Models::createSipEndpoint(this, {this, __FILE__, __LINE__}, &attributes);
        }
        addToAppropriateList(endpoint);
        if (activate)
            endpoint->signalReference(this, __FILE__, __LINE__);
    }
    // The activation request goes out without the events mutex.
    if (activate) {
        endpoint->activate();
        EventsLock lock(m_eventsMutex);
        endpoint->signalRelease(this, __FILE__, __LINE__);
    }
}

void UserModels::resourceRemoved(ZvControl::SipEndpointListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    if (m_useGenericEndpointList) {
        endpointChanged(ENDPOINT_TYPE_SIP, GenericEndpoint::ZV_CONTROL_EVENT_REMOVED, nullptr,
                        entry);
        return;
    }
    ZvGuid configured;
    if (!entry->getConfiguredGuid(&configured))
        return;
    auto* endpoint =
        static_cast<SipEndpoint*>(findServerObjectByConfiguredGuid(&configured, &m_sipEndpoints));
    if (!endpoint)
        return;
    const bool wasConnected = endpoint->isConnected();
    ZvGuid none;
    zv_guid_clear(&none);
    endpoint->setConfiguredGuid(&none);
    endpoint->setManagementListActiveGuids(std::vector<ZvGuid>());
    possiblyRemoveFromAppropriateList(endpoint);
    endpoint->setState();
    // The connected flag changes only when the UI applies it: a connected endpoint that lost
    // its resource has lost its connection.
    if (endpoint == m_activeEndpoint && wasConnected)
        queueEvent(new ActiveEndpointChangedEvent(nullptr, true, false));
    endpoint->signalRelease(this, __FILE__, __LINE__);
}

void UserModels::resourceModified(ZvControl::SipEndpointListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    if (m_useGenericEndpointList) {
        endpointChanged(ENDPOINT_TYPE_SIP, GenericEndpoint::ZV_CONTROL_EVENT_MODIFIED, nullptr,
                        entry);
        return;
    }
    ZvGuid configured;
    SipEndpoint* endpoint = nullptr;
    if (entry->getConfiguredGuid(&configured))
        endpoint = static_cast<SipEndpoint*>(
            findServerObjectByConfiguredGuid(&configured, &m_sipEndpoints));
    if (!endpoint) {
        zv_printf("Resource list change for an unknown endpoint dropped\n");
        return;
    }
    const bool wasConnected = endpoint->isConnected();
    endpoint->update(entry);
    std::vector<ZvGuid> active;
    entry->getActiveGuids(&active);
    if (endpoint == m_activeEndpoint && wasConnected && active.empty())
        queueEvent(new ActiveEndpointChangedEvent(nullptr, true, false));
}

void UserModels::endpointChanged(ENDPOINT_TYPE type, GenericEndpoint::ZV_CONTROL_EVENT event,
                                 const ZvControl::TavrinListEntryInterface* tavrinEntry,
                                 const ZvControl::SipEndpointListEntryInterface* resourceEntry)
{
    iMustHaveEventsMutexLocked();
    GenericEndpoint::SearchAttributes search;
    search.type = type;
    search.tavrinEntry = tavrinEntry;
    search.resourceEntry = resourceEntry;
    search.value = 0;
    GenericEndpoint* endpoint = findEndpoint(&search);
    if (event == GenericEndpoint::ZV_CONTROL_EVENT_ADDED) {
        if (endpoint) {
            endpoint->signalReference(this, __FILE__, __LINE__);
        } else {
            const GenericEndpoint::CreateAttributes attributes = {type, tavrinEntry, resourceEntry};
            endpoint = Models::createEndpoint(this, {this, __FILE__, __LINE__}, &attributes);
        }
        if (endpoint)
            addToEndpointList(endpoint);
    } else if (event == GenericEndpoint::ZV_CONTROL_EVENT_REMOVED && endpoint) {
        endpoint->removingEndpoint();
        if (m_endpointList)
            m_endpointList->removeObject(endpoint);
        endpoint->signalRelease(this, __FILE__, __LINE__);
    }
}

// Tavrin list and pairing sessions.

void UserModels::tavrinAdded(const ZvControl::TavrinListEntryInterface* entry)
{
    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open())
        return;
    if (m_useGenericEndpointList) {
        endpointChanged(ENDPOINT_TYPE_TAVRIN, GenericEndpoint::ZV_CONTROL_EVENT_ADDED, entry,
                        nullptr);
        return;
    }
    const Tavrin::CreateAttributes attributes = {entry};
    Tavrin* tavrin = Models::createTavrin(this, {this, __FILE__, __LINE__}, &attributes);
    m_tavrins.emplace(entry->getJid(), tavrin);
    m_tavrinList->addTavrin(tavrin);
}

void UserModels::tavrinRemoved(const ZvControl::TavrinListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    if (m_useGenericEndpointList) {
        endpointChanged(ENDPOINT_TYPE_TAVRIN, GenericEndpoint::ZV_CONTROL_EVENT_REMOVED, entry,
                        nullptr);
        return;
    }
    auto found = m_tavrins.find(entry->getJid());
    if (found == m_tavrins.end())
        return;
    Tavrin* tavrin = found->second;
    m_tavrinList->removeTavrin(tavrin);
    m_tavrins.erase(found);
    tavrin->signalRelease(this, __FILE__, __LINE__);
}

void UserModels::pairingSessionAdded(const ZvTavrinMessages::PairingSession* record)
{
    {
        ListReceiverGate gate(this, m_eventsMutex);
        if (!gate.open())
            return;
        // The session this client created or looked up is the one reported: no second model.
        PairingSession* session = findPairingSessionByGuid(record->m_pairing);
        if (session) {
            session->signalReference(this, __FILE__, __LINE__);
        } else {
            const PairingSession::CreateAttributes attributes = {record};
            session = Models::createPairingSession(this, {this, __FILE__, __LINE__}, &attributes);
        }
        queueEvent(new ActivePairingSessionChangedEvent(session, true));
        session->signalRelease(this, __FILE__, __LINE__);
    }
    sendPendingTavrinLookups();
}

void UserModels::pairingSessionRemoved(const ZvTavrinMessages::PairingSession* record)
{
    EventsLock lock(m_eventsMutex);
    if (PairingSession* session = findPairingSessionByGuid(record->m_pairing))
        queueEvent(new ActivePairingSessionChangedEvent(session, false));
}

// Meetroom list.

void UserModels::meetroomAdded(ZvControl::MeetroomListEntryInterface* entry)
{
    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open())
        return;
    ZvGuid guid;
    if (!entry->getGuid(&guid)) {
        zv_printf("Meetroom list entry without a GUID dropped\n");
        return;
    }
    MeetRoom* meetroom = findMeetroomByGuid(&guid);
    if (meetroom) {
        meetroom->signalReference(this, __FILE__, __LINE__);
        meetroom->update(entry);
    } else {
        const MeetRoom::CreateAttributes attributes = {entry, guid};
        meetroom = Models::createMeetRoom(this, {this, __FILE__, __LINE__}, &attributes);
        meetroom->pushMeetRoomEvent(new MeetRoomEventInfoChanged(entry), __FILE__, __LINE__);
    }
    m_meetRoomList->addMeetRoom(meetroom);
    for (ServerObject* object : m_calls) {
        Call* call = static_cast<Call*>(object);
        if (sameGuid(call->getMeetRoomGuid(), &guid) && call->getMeetRoom() != meetroom)
            call->setMeetRoom(meetroom);
    }
}

void UserModels::meetroomRemoved(ZvControl::MeetroomListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    ZvGuid guid;
    if (!entry->getGuid(&guid))
        return;
    MeetRoom* meetroom = findMeetroomByGuid(&guid);
    if (!meetroom)
        return;
    for (ServerObject* object : m_calls) {
        Call* call = static_cast<Call*>(object);
        if (call->getMeetRoom() == meetroom)
            call->setMeetRoom(nullptr);
    }
    m_meetRoomList->removeMeetRoom(meetroom);
    meetroom->signalRelease(this, __FILE__, __LINE__);
}

void UserModels::meetroomModified(ZvControl::MeetroomListEntryInterface* entry)
{
    EventsLock lock(m_eventsMutex);
    ZvGuid guid;
    MeetRoom* meetroom = nullptr;
    if (entry->getGuid(&guid))
        meetroom = findMeetroomByGuid(&guid);
    if (!meetroom) {
        zv_printf("Meetroom list change for an unknown meetroom dropped\n");
        return;
    }
    meetroom->update(entry);
}

// Recent list.

void UserModels::recentAdded(const char* id,
                             const ZvManagementClientMessages::RecentInvitationListEntry* entry)
{
    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open() || m_waitingForNoMoreModels)
        return;
    for (RecentCall* recent : m_recentCalls)
        if (recent->getItemId() == id)
            return;
    const RecentCall::CreateAttributes attributes = {id, entry};
    RecentCall* recent = Models::createRecentCall(this, {this, __FILE__, __LINE__}, &attributes);
    recent->addToContacts();
    m_recentCalls.insert(recent);
    m_activityList->recentCallAdded(recent);
}

} // namespace Models
} // namespace ClientCore
