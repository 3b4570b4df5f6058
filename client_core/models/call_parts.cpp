// The call with the models it is made of and tied to: the participant list and message board
// made with it and released with it, its meetroom, its place on the hub's call list, the
// conference-information receiver, and the events that change them.
#include "client_core/models/call.h"

#include "client_core/models/call_participation.h"
#include "client_core/models/call_text.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/server_object_list.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/device_list_interface.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>

namespace ClientCore {
namespace Models {

// The conference-information receiver's handler for one call. The call pointer is guarded
// by the events mutex; deleting the forwarder deletes (and so deregisters) its receiver.
class CallInfoForwarder : public ZvControl::ConferenceInfoEventHandler, public ModelHub::Retired
{
public:
    CallInfoForwarder(Call* call, bool forConfigured)
        : m_call(call), m_user(call->getModelHub()), m_forConfigured(forConfigured)
    {
    }
    ~CallInfoForwarder() override { ZvControl::deleteConferenceInfoReceiver(m_receiver); }
    void infoReceived(const ZvManagementClientMessages::ConferenceInfo* info) override
    {
        EventsLock lock(m_user->m_eventsMutex);
        if (m_call)
            m_call->pushEvent(new ServerObjectEventConferenceInfoChanged(*info), __FILE__,
                              __LINE__);
    }

    Call* m_call;
    ModelHub* m_user;
    bool m_forConfigured;
    ZvControl::ConferenceInfoReceiverInterface* m_receiver = nullptr;
};

Call::Call(ModelHub* user, const CreateAttributes* attributes)
    : ServerObject(user, OBJECT_TYPE_CALL), m_state(CALL_STATE_CREATING),
      m_outgoingState(OUTGOING_CALL_STATE_NONE), m_meetRoom(nullptr), m_infoForwarder(nullptr),
      m_audioBlockedSince(0), m_videoBlockedSince(0), m_shouldBeActiveCall(false),
      m_creating(false), m_createdHere(false), m_createFailed(false), m_joiningConference(false),
      m_maintainingOnHold(false), m_participantList(nullptr), m_customInviteExpiry(0),
      m_customInviteState(CUSTOM_INVITE_STATE_NOT_ATTEMPTED), m_customInviteRetryAt(0),
      m_registration(nullptr), m_lastPublished(), m_presentingStream(nullptr),
      m_presentationRequestedByServer(false), m_receivingPresentation(false), m_sendingVideo(false),
      m_sendingAudio(false), m_videoValue(0), m_contributionSettings()
{
    m_contributionSettings.m_layout = ZvMessages::LAYOUT_OVERLAID;
    m_contributionSettings.m_mainVideo = true;
    m_contributionSettings.m_presentation = true;
    std::memset(&m_pictureParameters, 0, sizeof(m_pictureParameters));
    std::memset(&m_participation, 0, sizeof(m_participation));
    m_conferenceInfo.clear(); // the board is enabled until the conference says otherwise
    m_pubsubServer[0] = 0;
    std::memset(&m_createParameters, 0, sizeof(m_createParameters));
    zv_guid_clear(&m_meetroomGuid);
    zv_guid_clear(&m_joiningGuid);
    user->m_calls.insert(this);
    const ParticipantList::CreateAttributes listAttributes = {this};
    m_participantList =
        createParticipantList(getUserModels(), {this, __FILE__, __LINE__}, &listAttributes);
    const MessageBoard::CreateAttributes boardAttributes = {this, nullptr};
    m_messageBoard =
        createMessageBoard(getUserModels(), {this, __FILE__, __LINE__}, &boardAttributes);

    const CreateAttributes none = {nullptr, nullptr, nullptr};
    if (!attributes)
        attributes = &none;
    if (const CallCreateParameters* create = attributes->createParameters) {
        copyText(m_createParameters.m_name, sizeof(m_createParameters.m_name), create->name);
        m_createParameters.m_uriRequired = false;
        m_createParameters.m_pointToPoint = create->pointToPoint;
        if (create->meetroom) {
            m_meetRoom = create->meetroom;
            m_meetRoom->signalReference(this, __FILE__, __LINE__);
            m_meetRoom->callAssociated(this);
            m_meetroomGuid = *m_meetRoom->getGuid();
            m_pictureParameters.isMeetroomCall = true;
        }
        m_createdHere = true;
    } else if (const ZvControl::DeviceListEntryInterface* entry = attributes->deviceListEntry) {
        m_meetroomGuid = entry->getMeetRoomGuid();
        m_pictureParameters.isMeetroomCall = !zv_guid_null(&m_meetroomGuid);
        if (!entry->getInstanceGuid(&m_instanceGuid))
            zv_guid_clear(&m_instanceGuid);
        m_state = CALL_STATE_INVITED;
        entry->getName(m_name, sizeof(m_name));
        m_name[sizeof(m_name) - 1] = 0;
        entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
        m_pubsubServer[sizeof(m_pubsubServer) - 1] = 0;
        entry->getConferenceParameters(&m_participation);
        updateMeetroomPictureParameters();
    } else if (const ZvControl::ConferenceListEntryInterface* entry =
                   attributes->conferenceListEntry) {
        if (!entry->getConfiguredGuid(&m_configuredGuid))
            zv_guid_clear(&m_configuredGuid);
        m_state = entry->getInstanceGuid(&m_instanceGuid) ? CALL_STATE_ACTIVE : CALL_STATE_INACTIVE;
        entry->getName(m_name, sizeof(m_name));
        entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
        if (entry->getMeetRoomGuid(&m_meetroomGuid)) {
            m_pictureParameters.isMeetroomCall = true;
            if (MeetRoom* meetroom = user->findMeetroomByGuid(&m_meetroomGuid)) {
                m_meetRoom = meetroom;
                m_meetRoom->signalReference(this, __FILE__, __LINE__);
                m_meetRoom->callAssociated(this);
            }
        } else {
            zv_guid_clear(&m_meetroomGuid);
        }
    } else {
        m_createdHere = true;
    }
}

Call::~Call()
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    if (user->m_activeCall == this)
        user->m_activeCall = nullptr;
    if (m_mediaSession) {
        const bool connected = m_mediaSessionConnected;
        m_mediaSessionConnected = false;
        m_mediaSessionFailed = false;
        m_mediaSession->destroy(connected);
        m_mediaSession = nullptr;
    }
    withdrawParticipation();
    dropPendingInvitations();
    if (m_participantList) {
        // The conference's list object went when the instance GUID was cleared; one still
        // attached is detached here without waiting for its receiver.
        m_participantList->callDestroyed();
        m_participantList->signalRelease(this, __FILE__, __LINE__);
        m_participantList = nullptr;
    }
    // The receiver's thread may be on its way into the forwarder: cut it off from the call
    // now and delete it once the events mutex is given back.
    if (m_infoForwarder) {
        m_infoForwarder->m_call = nullptr;
        user->retire(m_infoForwarder);
        m_infoForwarder = nullptr;
    }
    if (m_messageBoard) {
        m_messageBoard->disableMessageBoard();
        m_messageBoard->detachCall();
        m_messageBoard->signalRelease(this, __FILE__, __LINE__);
        m_messageBoard = nullptr;
    }
    if (m_meetRoom) {
        m_meetRoom->callDissociated(this);
        m_meetRoom->signalRelease(this, __FILE__, __LINE__);
    }
    user->m_calls.erase(this);
}

void Call::writeDisplayNameFromParticipantList(char* out, unsigned long size) const
{
    std::vector<std::string> names;
    if (m_participantList) {
        for (CallParticipation* participation : m_participantList->knownParticipants()) {
            if (participation->isLocal())
                continue;
            char name[256];
            participation->getDisplayName(name, sizeof(name));
            names.push_back(name);
        }
    }
    writeDisplayNameFromNames(names, m_participation.m_inviterName, out, size);
}

void Call::addToCallList()
{
    iMustHaveEventsMutexLocked();
    if (ServerObjectList* list = getModelHub()->m_callList)
        list->addObject(this);
}

// Applying events.

bool Call::unknownEvent(ServerObjectEvent* event)
{
    ModelHub* user = getModelHub();
    switch (event->getType()) {
    case SERVER_OBJECT_EVENT_INFO_CHANGED: {
        auto* info = static_cast<ServerObjectEventInfoChanged*>(event);
        {
            EventsLock lock(user->m_eventsMutex);
            if (info->m_hasName)
                copyText(m_name, sizeof(m_name), info->m_name);
            updateMeetroomPictureParameters();
        }
        refreshParticipantList();
        return true;
    }
    case SERVER_OBJECT_EVENT_MEETROOM_ASSOCIATION_CHANGED: {
        auto* change = static_cast<ServerObjectEventMeetRoomAssociationChanged*>(event);
        {
            EventsLock lock(user->m_eventsMutex);
            if (m_meetRoom) {
                m_meetRoom->callDissociated(this);
                m_meetRoom->pushMeetRoomEvent(
                    new MeetRoomEventCall(MeetRoomEvent::EVENT_TYPE_CALL_REMOVED, this), __FILE__,
                    __LINE__);
                m_meetRoom->signalRelease(this, __FILE__, __LINE__);
            }
            m_meetRoom = change->m_meetRoom;
            if (m_meetRoom) {
                m_meetRoom->signalReference(this, __FILE__, __LINE__);
                m_meetRoom->callAssociated(this);
                m_meetRoom->pushMeetRoomEvent(
                    new MeetRoomEventCall(MeetRoomEvent::EVENT_TYPE_CALL_ADDED, this), __FILE__,
                    __LINE__);
            }
        }
        refreshParticipantList();
        return false;
    }
    case SERVER_OBJECT_EVENT_CONFERENCE_PARAMETERS_CHANGED: {
        auto* change = static_cast<ServerObjectEventConferenceParametersChanged*>(event);
        const unsigned long long now = zv_timer_now();
        if (change->m_parameters.m_mutedAudioRx != m_participation.m_mutedAudioRx)
            m_audioBlockedSince = change->m_parameters.m_mutedAudioRx ? now : 0;
        if (change->m_parameters.m_mutedVideoRx != m_participation.m_mutedVideoRx)
            m_videoBlockedSince = change->m_parameters.m_mutedVideoRx ? now : 0;
        {
            EventsLock lock(user->m_eventsMutex);
            m_participation = change->m_parameters;
        }
        user->refreshMuteStatus(true);
        return true;
    }
    case SERVER_OBJECT_EVENT_CONFERENCE_INFO_CHANGED:
        m_conferenceInfo = static_cast<ServerObjectEventConferenceInfoChanged*>(event)->m_info;
        return true;
    case SERVER_OBJECT_EVENT_STATE_CHANGED:
        return applyStateChange(event);
    case SERVER_OBJECT_EVENT_SESSION_CONNECTED:
    case SERVER_OBJECT_EVENT_SESSION_FAILED:
    case SERVER_OBJECT_EVENT_MEDIA_FAILED:
        return applyMediaEvent(event);
    case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED:
    case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_REMOVED:
    case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_MODIFIED:
        return applyParticipationEvent(event);
    case SERVER_OBJECT_EVENT_CUSTOM_INVITE_TEXT_CHANGED:
    case SERVER_OBJECT_EVENT_CUSTOM_INVITE_FAILURE:
        return applyCustomInviteEvent(event);
    case SERVER_OBJECT_EVENT_OUTGOING_CALL_STATE_CHANGED: {
        auto* change = static_cast<ServerObjectEventValueChanged*>(event);
        OUTGOING_CALL_STATE next;
        {
            EventsLock lock(user->m_eventsMutex);
            next = computeOutgoingCallState();
        }
        change->m_oldValue = m_outgoingState;
        change->m_newValue = next;
        m_outgoingState = next;
        return change->m_oldValue != change->m_newValue;
    }
    case SERVER_OBJECT_EVENT_ACTIVATE_FAILED:
    case SERVER_OBJECT_EVENT_CONFERENCE_LOOKUP_ALREADY_KNOWN:
    case SERVER_OBJECT_EVENT_AUTHENTICATION_FAILURE:
        return true;
    default:
        return false;
    }
}

bool Call::applyStateChange(ServerObjectEvent* base)
{
    auto* event = static_cast<ServerObjectEventStateChanged*>(base);
    ModelHub* user = getModelHub();
    const CALL_STATE old = m_state;
    CALL_STATE next;
    {
        EventsLock lock(user->m_eventsMutex);
        if (findActiveGuid(nullptr, true)) {
            m_joiningConference = false;
            next = user->m_activeCall == this ? CALL_STATE_IN_CALL : CALL_STATE_INVITED;
        } else if (!zv_guid_null(&m_instanceGuid)) {
            next = CALL_STATE_ACTIVE;
        } else if (!zv_guid_null(&m_configuredGuid)) {
            next = CALL_STATE_INACTIVE;
        } else if (m_createFailed) {
            next = CALL_STATE_FAILED_TO_CREATE;
        } else {
            next = old == CALL_STATE_CREATING && !m_sessionEnded ? CALL_STATE_CREATING
                                                                 : CALL_STATE_ENDED;
        }
        event->m_newValue = next;
        event->m_oldValue = old;
        m_state = next;
        if (next == CALL_STATE_ENDED || next == CALL_STATE_FAILED_TO_CREATE) {
            dropPendingInvitations();
            // Participations invited into a call that never ran would stay on its list, each
            // holding the call while the list holds them: they go with the call.
            if (m_participantList)
                m_participantList->clearParticipants();
        }
        if (next == CALL_STATE_ENDED) {
            m_joiningConference = false;
            if (m_inList && user->m_callList)
                user->m_callList->removeObject(this);
        }
    }
    refreshParticipantList();
    processConnections();
    if (m_shouldBeActiveCall) {
        if (next == CALL_STATE_INACTIVE || next == CALL_STATE_ACTIVE) {
            start();
        } else if (next == CALL_STATE_INVITED) {
            ZvGuid guid;
            bool found;
            {
                EventsLock lock(user->m_eventsMutex);
                found = findActiveGuid(&guid, false);
                m_shouldBeActiveCall = false;
            }
            if (found)
                publishActiveCall(&guid);
        }
    }
    if (m_mediaSession && old == CALL_STATE_IN_CALL && next != CALL_STATE_IN_CALL &&
        !m_maintainingOnHold) {
        if (!m_mediaSessionFailed) {
            m_mediaSession->advertiseMedia(false, false, false);
            m_mediaSession->requestMedia(nullptr, nullptr, 0);
            m_mediaSession->destroy(true);
            m_mediaSession = nullptr;
        }
        m_mediaSessionConnected = false;
        refreshParticipation();
    }
    return next != old;
}

MessageBoard* Call::getMessageBoard() const
{
    return m_meetRoom ? m_meetRoom->getMessageBoard() : m_messageBoard;
}

Contact* Call::findParticipantContact(const ZvGuid* participant) const
{
    iMustHaveEventsMutexLocked();
    if (m_participantList == nullptr)
        return nullptr;
    CallParticipation* participation = m_participantList->findParticipant(participant);
    return participation ? participation->getContact() : nullptr;
}

void Call::refreshParticipantList()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    ZvGuid instance;
    ZvGuid configured;
    std::string server;
    CallInfoForwarder* stale = nullptr;
    bool haveReceiver;
    {
        EventsLock lock(user->m_eventsMutex);
        instance = m_instanceGuid;
        server = m_pubsubServer;
    }
    if (m_participantList && m_participantList->instanceGuidChanged(
                                 zv_guid_null(&instance) ? nullptr : &instance, server.c_str())) {
        EventsLock lock(user->m_eventsMutex);
        m_participantList->clearParticipants();
    }
    {
        EventsLock lock(user->m_eventsMutex);
        instance = m_instanceGuid;
        configured = m_configuredGuid;
        server = m_pubsubServer;
        if (m_messageBoard) {
            if (m_meetRoom)
                m_messageBoard->disableMessageBoard();
            else if (zv_guid_null(&m_meetroomGuid))
                m_messageBoard->instanceGuidChanged(&m_instanceGuid, m_pubsubServer);
            else
                m_messageBoard->meetroomGuidChanged(zv_guid_null(&m_instanceGuid) ? &m_instanceGuid
                                                                                  : &m_meetroomGuid,
                                                    m_pubsubServer);
        }
        if (m_infoForwarder && (m_infoForwarder->m_forConfigured ? zv_guid_null(&configured)
                                                                 : zv_guid_null(&instance))) {
            stale = m_infoForwarder;
            stale->m_call = nullptr;
            m_infoForwarder = nullptr;
        }
        haveReceiver = m_infoForwarder != nullptr;
    }
    if (m_messageBoard)
        m_messageBoard->openPendingWall();
    // Deleted without the events mutex: the receiver's callback takes it; so are the walls
    // the board gave up.
    delete stale;
    user->flushRetired();
    if (haveReceiver || server.empty())
        return;
    const bool byConfigured = !zv_guid_null(&configured);
    if (!byConfigured && zv_guid_null(&instance))
        return;
    const bool suspended = user->lowTrafficInForce();
    auto* forwarder = new CallInfoForwarder(this, byConfigured);
    forwarder->m_receiver = ZvControl::createConferenceInfoReceiver(
        byConfigured ? &configured : &instance, byConfigured, forwarder, user->m_xmppClient,
        server.c_str(), suspended);
    EventsLock lock(user->m_eventsMutex);
    m_infoForwarder = forwarder;
}

} // namespace Models
} // namespace ClientCore
