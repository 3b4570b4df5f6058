// The call: what the server's lists tell it, its queries and debug text; its construction with
// the participant list, message board and meetroom it is made of, its place on the hub's call
// list and the events that change them; its requests to the server (create, join, leave, end,
// the conference controls) with their answer handlers; its invitations, per-participant
// requests and contributions to endpoints. Its media participation (call_media.cpp) and its
// custom invitation text (Call::InviteText, call_invite_text.cpp) are parts a reader opens
// alone, with state of their own, in files of their own.
#include "client_core/models/call.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/conference_requests.h"
#include "client_core/zv_control/device_list_interface.h"
#include "client_core/zv_control/recording_whiteboard_requests.h"
#include "client_core/zv_control/resource_actions.h"
#include "client_core/zv_control/session_requests.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>

namespace ClientCore {
namespace Models {

namespace {

// A bounded copy that takes a null text as empty.
void copyText(char* out, unsigned long size, const char* text)
{
    zv_string_copy(out, unsigned(size), text ? text : "");
}

} // namespace

namespace {
const char* stateText(Call::CALL_STATE state)
{
    static const char* const texts[] = {
        "  Creating\n", "  Failed to create\n", "  Inactive\n", "  Active\n",
        "  Invited\n",  "  In call\n",          "  On hold\n",  "  Ended\n"};
    return static_cast<unsigned>(state) < 8 ? texts[state] : "";
}
} // namespace

const std::string& Call::getModelName() const
{
    static const std::string name("Call");
    return name;
}

void Call::writeDebug(TextWriter* writer) const
{
    char name[256];
    getDisplayName(name, sizeof(name));
    writer->printf("  %s\n", name);
    if (getModelHub()->getActiveCall(nullptr) == this)
        writer->printf("  Active call\n");
    else if (m_shouldBeActiveCall)
        writer->printf("  Should be active call\n");
    else if (m_maintainingOnHold)
        writer->printf("  Maintaining on hold\n");
    if (m_creating)
        writer->printf("  Attempting to create\n");
    if (m_joiningConference)
        writer->printf("  Attempting to join\n");
    writer->printf("%s", stateText(m_state));
    writer->printf("  Server call\n");
    if (m_meetRoom)
        writer->printf("  Part of meetroom %p\n", static_cast<void*>(m_meetRoom));
    else
        writer->printf("  MeetRoom GUID %G\n", &m_meetroomGuid);
    writer->printf("  Instance guid:   %G\n", &m_instanceGuid);
    ServerObject::writeDebug(writer);
    if (leaveWillEndConference())
        writer->printf("  Leaving will end conference\n");
    else
        writer->printf("  Conference will continue after leaving\n");
    if (shouldAlertUser())
        writer->printf("  Alerting the user!\n");
    writeMediaDebug(writer);
}

bool Call::getDisplayName(char* out, unsigned long size) const
{
    if (m_name[0]) {
        copyText(out, size, m_name);
        return true;
    }
    writeDisplayNameFromParticipantList(out, size);
    return false;
}

void Call::writeDisplayNameFromNames(const std::vector<std::string>& names, const char* inviterName,
                                     char* out, unsigned long size)
{
    if (size == 0)
        return;
    out[0] = 0;
    unsigned long written = 0;
    // Appends as much of text as fits, always terminated.
    auto append = [&](const char* text) {
        const unsigned long room = size - 1 - written;
        const unsigned long length = std::min<unsigned long>(std::strlen(text), room);
        std::memcpy(out + written, text, length);
        written += length;
        out[written] = 0;
    };
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        const unsigned long spaceLeft = size - written;
        if (name.size() < spaceLeft + 2) {
            if (written > 0)
                append(", ");
            append(name.c_str());
        } else {
            append("...");
        }
    }
    if (written > 0)
        return;
    if (inviterName && inviterName[0]) {
        const std::string text = std::string("Invitation from ") + inviterName;
        append(text.c_str());
    } else {
        append("Empty call");
    }
}

const CallPictureParameters* Call::getPictureParameters() const
{
    return m_meetRoom ? nullptr : &m_pictureParameters;
}

void Call::updatePictureParameters(Contact* a, Contact* b, Contact* c)
{
    if (m_pictureParameters.isMeetroomCall)
        return;
    m_pictureParameters.contacts[0] = a;
    m_pictureParameters.contacts[1] = b;
    m_pictureParameters.contacts[2] = c;
}

void Call::updateMeetroomPictureParameters()
{
    if (!m_pictureParameters.isMeetroomCall)
        return;
    m_pictureParameters.meetroom = meetRoomPictureParameters(m_name);
}

void Call::getInviterName(char* out, unsigned long size) const
{
    copyText(out, size, m_participation.m_inviterName);
}

Contact* Call::getInviter() const
{
    ModelHub* user = getModelHub();
    EventsLock lock(user->eventsMutex());
    if (!m_participation.m_inviterJid[0])
        return nullptr;
    return user->findContact(CONTACT_METHOD_TYPE_XMPP, m_participation.m_inviterJid, 0, nullptr);
}

bool Call::canEndConference() const
{
    return m_state >= CALL_STATE_IN_CALL && m_participation.m_canEndConference;
}

bool Call::isAudioRemotelyBlocked(unsigned long long* since) const
{
    if (since)
        *since = m_audioBlockedSince;
    return m_participation.m_mutedAudioRx;
}

bool Call::isVideoRemotelyBlocked(unsigned long long* since) const
{
    if (since)
        *since = m_videoBlockedSince;
    return m_participation.m_mutedVideoRx;
}

// What the server's lists say.

void Call::update(const ZvControl::ConferenceListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    ZvGuid guid;
    if (entry->getConfiguredGuid(&guid))
        setConfiguredGuid(&guid);
    if (!entry->getInstanceGuid(&m_instanceGuid))
        zv_guid_clear(&m_instanceGuid);
    setState();
    char name[256];
    name[0] = 0;
    entry->getName(name, sizeof(name));
    entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
    ZvGuid meetroomGuid;
    if (entry->getMeetRoomGuid(&meetroomGuid)) {
        m_meetroomGuid = meetroomGuid;
        m_pictureParameters.isMeetroomCall = true;
        MeetRoom* meetroom = getModelHub()->findMeetroomByGuid(&meetroomGuid);
        if (meetroom != m_meetRoom)
            setMeetRoom(meetroom);
        updateMeetroomPictureParameters();
    } else {
        m_pictureParameters.isMeetroomCall = false;
        setMeetRoom(nullptr);
    }
    pushEvent(new ServerObjectEventInfoChanged(name), __FILE__, __LINE__);
}

void Call::setConferenceInstanceGuid(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    if (guid)
        m_instanceGuid = *guid;
    else
        zv_guid_clear(&m_instanceGuid);
    setState();
}

void Call::updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate)
{
    iMustHaveEventsMutexLocked();
    ServerObject::updateDeviceList(entry, isUpdate);
    m_meetroomGuid = entry->getMeetRoomGuid();
    m_pictureParameters.isMeetroomCall = !zv_guid_null(&m_meetroomGuid);
    entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
    m_pubsubServer[sizeof(m_pubsubServer) - 1] = 0;
    ZvGuid instance;
    if (entry->getInstanceGuid(&instance) && !zv_guid_null(&instance) &&
        !sameGuid(&instance, &m_instanceGuid))
        m_instanceGuid = instance;
    ZvControlMessages::ConferenceParticipationParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    entry->getConferenceParameters(&parameters);
    if (isUpdate) {
        pushEvent(new ServerObjectEventConferenceParametersChanged(&parameters), __FILE__,
                  __LINE__);
        setState();
    } else {
        m_participation = parameters;
        const unsigned long long now = zv_timer_now();
        m_audioBlockedSince = parameters.m_mutedAudioRx ? now : 0;
        m_videoBlockedSince = parameters.m_mutedVideoRx ? now : 0;
        updateMeetroomPictureParameters();
    }
    reportShownOnDeviceList();
}

void Call::removeDeviceList(const ZvControl::DeviceListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    ServerObject::removeDeviceList(entry);
    if (!findActiveGuid(nullptr, false) && zv_guid_null(&m_configuredGuid)) {
        zv_guid_clear(&m_instanceGuid);
        setState();
    }
    pushEvent(new ServerObjectEventConferenceParametersChanged(nullptr), __FILE__, __LINE__);
}

void Call::setMeetRoom(MeetRoom* meetroom)
{
    iMustHaveEventsMutexLocked();
    pushEvent(new ServerObjectEventMeetRoomAssociationChanged(meetroom), __FILE__, __LINE__);
}

void Call::infoReceived(const ZvManagementClientMessages::ConferenceInfo* info)
{
    EventsLock lock(getModelHub()->eventsMutex());
    pushEvent(new ServerObjectEventConferenceInfoChanged(*info), __FILE__, __LINE__);
}

void Call::sessionEnded()
{
    iMustHaveEventsMutexLocked();
    clearConferenceJoinActiveGuids();
    if (m_createdHere && !m_onConferenceList) {
        zv_guid_clear(&m_configuredGuid);
        zv_guid_clear(&m_instanceGuid);
        m_shouldBeActiveCall = false;
        m_sessionEnded = true;
    }
    setState();
}

void Call::publishActiveCall(const ZvGuid* guid)
{
    iMustNotHaveEventsMutexLocked();
    if (ClientCore::Xmpp::ClientStateInterface* state = getModelHub()->clientState())
        state->setActiveCall(guid);
}

// The call with the models it is made of and tied to: the participant list and message board
// made with it and released with it, its meetroom, its place on the hub's call list, the
// conference-information receiver, and the events that change them.

// The conference-information receiver's handler for one call. The call pointer is guarded
// by the events mutex; deleting the forwarder deletes (and so deregisters) its receiver.
class CallInfoForwarder : public ZvControl::ConferenceInfoEventHandler, public Retirement::Retired
{
public:
    CallInfoForwarder(Call* call, bool forConfigured)
        : m_call(call), m_user(call->getModelHub()), m_forConfigured(forConfigured)
    {
    }
    ~CallInfoForwarder() override { ZvControl::deleteConferenceInfoReceiver(m_receiver); }
    void infoReceived(const ZvManagementClientMessages::ConferenceInfo* info) override
    {
        EventsLock lock(m_user->eventsMutex());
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
      m_maintainingOnHold(false), m_participantList(nullptr), m_registration(nullptr),
      m_lastPublished(), m_presentingStream(nullptr), m_presentationRequestedByServer(false),
      m_receivingPresentation(false), m_sendingVideo(false), m_sendingAudio(false), m_videoValue(0),
      m_contributionSettings()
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
    user->enterCall(this);
    const ParticipantList::CreateAttributes listAttributes = {this};
    m_participantList =
        createParticipantList(getModelHub(), {this, __FILE__, __LINE__}, &listAttributes);
    const MessageBoard::CreateAttributes boardAttributes = {this, nullptr};
    m_messageBoard =
        createMessageBoard(getModelHub(), {this, __FILE__, __LINE__}, &boardAttributes);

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
    user->forgetActiveCall(this);
    retireMediaSession(m_mediaSessionConnected);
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
    user->leaveCall(this);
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
    if (ServerObjectList* list = getModelHub()->getCallList())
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
            EventsLock lock(user->eventsMutex());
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
            EventsLock lock(user->eventsMutex());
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
            EventsLock lock(user->eventsMutex());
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
        return m_inviteText.apply(event);
    case SERVER_OBJECT_EVENT_OUTGOING_CALL_STATE_CHANGED: {
        auto* change = static_cast<ServerObjectEventValueChanged*>(event);
        OUTGOING_CALL_STATE next;
        {
            EventsLock lock(user->eventsMutex());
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
        EventsLock lock(user->eventsMutex());
        if (findActiveGuid(nullptr, true)) {
            m_joiningConference = false;
            next = user->getActiveCall(nullptr) == this ? CALL_STATE_IN_CALL : CALL_STATE_INVITED;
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
        // The outgoing state is 0 outside the call: entering or leaving it changes the state
        // even when no participation changes after (alone in a conference whose participant
        // list came while it was still invited, nothing else would).
        if ((old == CALL_STATE_IN_CALL) != (next == CALL_STATE_IN_CALL))
            setOutgoingCallState();
        reportActivity(old, next);
        if (next == CALL_STATE_ENDED || next == CALL_STATE_FAILED_TO_CREATE) {
            dropPendingInvitations();
            // Participations invited into a call that never ran would stay on its list, each
            // holding the call while the list holds them: they go with the call.
            if (m_participantList)
                m_participantList->clearParticipants();
        }
        if (next == CALL_STATE_ENDED) {
            m_joiningConference = false;
            if (m_inList && user->getCallList())
                user->getCallList()->removeObject(this);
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
                EventsLock lock(user->eventsMutex());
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
        EventsLock lock(user->eventsMutex());
        instance = m_instanceGuid;
        server = m_pubsubServer;
    }
    if (m_participantList && m_participantList->instanceGuidChanged(
                                 zv_guid_null(&instance) ? nullptr : &instance, server.c_str())) {
        EventsLock lock(user->eventsMutex());
        m_participantList->clearParticipants();
    }
    {
        EventsLock lock(user->eventsMutex());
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
        byConfigured ? &configured : &instance, byConfigured, forwarder, user->getXmppClient(),
        server.c_str(), suspended);
    EventsLock lock(user->eventsMutex());
    m_infoForwarder = forwarder;
}

// The call's requests to the server: create, join, leave, end, the control-server notices and
// the conference controls, with the answer handlers of create and join.

// The answer to a create request. References the call from creation until it deletes itself.
class Call::CallCreator : public ZvControl::CreateConferenceResponseHandler
{
public:
    // Events mutex held.
    explicit CallCreator(Call* call) : m_call(call)
    {
        m_call->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::ConferenceCreateResponse* response) override
    {
        EventsLock lock(m_call->getModelHub()->eventsMutex());
        m_call->setConfiguredGuid(&response->m_configuredGuid);
        m_call->setState();
        m_call->addToCallList();
        m_call->m_creating = false;
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        EventsLock lock(m_call->getModelHub()->eventsMutex());
        m_call->m_createFailed = true;
        m_call->m_creating = false;
        m_call->setState();
        finish();
    }
    // Events mutex held: drops the reference and deletes the handler.
    void finish()
    {
        m_call->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    Call* m_call;
};

// The answer to a join request. References the call from creation until it deletes itself.
class Call::ConferenceJoinObject : public ZvControl::JoinConferenceResponseHandler
{
public:
    // Events mutex held.
    ConferenceJoinObject(ModelHub* user, Call* call) : m_user(user), m_call(call)
    {
        m_call->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::CallConferenceResponse* response) override
    {
        EventsLock lock(m_user->eventsMutex());
        const ZvGuid* guid = &response->m_participantGuid;
        ServerObject* known = m_user->findCallByActiveGuid(guid);
        if (!known) {
            m_call->addConferenceJoinActiveGuid(guid);
            m_call->addToCallList();
        } else if (known == m_call) {
            m_call->addConferenceJoinActiveGuid(guid);
        } else {
            m_call->pushEvent(new ServerObjectEventConferenceLookupAlreadyKnown(known), __FILE__,
                              __LINE__);
        }
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION condition) override
    {
        EventsLock lock(m_user->eventsMutex());
        m_call->m_joiningConference = false;
        if (condition == ::Xmpp::ERROR_CONDITION_NOT_AUTHORIZED) {
            m_call->pushEvent(
                new ServerObjectEventSimple(SERVER_OBJECT_EVENT_AUTHENTICATION_FAILURE), __FILE__,
                __LINE__);
        } else {
            m_call->m_createFailed = true;
            m_call->m_shouldBeActiveCall = false;
            m_call->setState();
        }
        finish();
    }
    // Events mutex held.
    void finish()
    {
        m_call->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    ModelHub* m_user;
    Call* m_call;
};

std::string Call::managementServer() const
{
    return getModelHub()->managementServer();
}

std::string Call::controlServer() const
{
    ModelHub* user = getModelHub();
    EventsLock lock(user->eventsMutex());
    return user->controlServer();
}

ZvGuid Call::instanceGuidCopy()
{
    EventsLock lock(getModelHub()->eventsMutex());
    return m_instanceGuid;
}

void Call::start()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    CallCreator* creator = nullptr;
    ZvManagementClientMessages::ConferenceParameters parameters;
    {
        EventsLock lock(user->eventsMutex());
        // The count moves on the XMPP thread too (the answers' handlers reference the call).
        ZV_ASSERT(!isDestroyed());
        if (m_joiningConference)
            return;
        if (m_state == CALL_STATE_INACTIVE || m_state == CALL_STATE_ACTIVE) {
            if (zv_guid_null(&m_configuredGuid))
                return;
        } else if (m_state != CALL_STATE_CREATING || m_creating) {
            return;
        } else if (!zv_guid_null(&m_joiningGuid)) {
            // Made for a join the server refused for its passcode: the passcode sends the next
            // join (providePasscode). Started after that answer, as the UI may once its device
            // is ready, it would otherwise ask the server to create a conference without
            // parameters, and the refusal would fail the call under the passcode page.
            return;
        } else if (m_createFailed || !zv_guid_null(&m_configuredGuid)) {
            // Created (or refused) already, the state not yet derived from the answer: the
            // state change joins it (or fails it). Another create would make a second
            // conference, and the call would join the first.
            return;
        }
        if (m_state == CALL_STATE_CREATING) {
            m_creating = true;
            creator = new CallCreator(this);
            parameters = m_createParameters;
        }
    }
    if (!creator) {
        sendJoin(false, nullptr);
        return;
    }
    const std::string server = managementServer();
    if (ZvControl::createConference(&parameters, creator, user->getXmppClient(), server.c_str()))
        return;
    // Never sent: the handler is never called, so it goes now with its reference.
    EventsLock lock(user->eventsMutex());
    m_creating = false;
    creator->finish();
}

void Call::setJoinTarget(const ZvGuid* joiningGuid, const char* uri, const char* numericId)
{
    iMustHaveEventsMutexLocked();
    if (joiningGuid)
        m_joiningGuid = *joiningGuid;
    else
        zv_guid_clear(&m_joiningGuid);
    m_joinUri = uri ? uri : "";
    m_joinNumericId = numericId ? numericId : "";
}

void Call::providePasscode(const char* passcode)
{
    // The passcode page waits on the user while the lists go on: the conference may have started
    // meanwhile (its instance known: active), which is joined as an inactive one is, or it may
    // have ended, and then there is nothing left to join.
    const CALL_STATE state = m_state;
    if (state != CALL_STATE_CREATING && state != CALL_STATE_INACTIVE &&
        state != CALL_STATE_ACTIVE) {
        zv_printf("Call: no join with the passcode in call state %d\n", int(state));
        return;
    }
    sendJoin(true, passcode);
}

void Call::sendJoin(bool byJoinTarget, const char* passcode)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    ConferenceJoinObject* join;
    ZvGuid guid;
    std::string uri;
    std::string numericId;
    {
        EventsLock lock(user->eventsMutex());
        if (byJoinTarget) {
            ZV_ASSERT(!zv_guid_null(&m_joiningGuid));
            guid = m_joiningGuid;
            uri = m_joinUri;
            numericId = m_joinNumericId;
        } else {
            guid = m_configuredGuid;
        }
        join = new ConferenceJoinObject(user, this);
        m_joiningConference = true;
    }
    const std::string server = managementServer();
    bool sent;
    if (!numericId.empty())
        sent = ZvControl::joinConferenceByNumericId(&guid, numericId.c_str(), passcode, join,
                                                    user->getXmppClient(), server.c_str());
    else
        sent = ZvControl::joinConference(&guid, byJoinTarget ? uri.c_str() : nullptr, passcode,
                                         join, user->getXmppClient(), server.c_str());
    if (sent)
        return;
    // Never sent: without this the call would stay held and marked joining for ever.
    EventsLock lock(user->eventsMutex());
    m_joiningConference = false;
    join->finish();
}

void Call::cancel()
{
    ZV_ASSERT(m_state == CALL_STATE_CREATING);
    EventsLock lock(getModelHub()->eventsMutex());
    dropPendingInvitations();
}

void Call::leave(bool keepEndpoint)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    if (user->getActiveCall(nullptr) == this)
        publishActiveCall(nullptr);
    if (m_mediaSession) {
        endMediaSession();
        refreshParticipation();
    }
    if (!keepEndpoint && user->getActiveEndpoint(nullptr))
        user->setActiveEndpoint(nullptr);
    const uint32_t type = callType();
    zv_printf("Call type is %u\n", type);
    bool configured;
    {
        EventsLock lock(user->eventsMutex());
        configured = !zv_guid_null(&m_configuredGuid);
    }
    if (type == ZvControlMessages::CALL_TYPE_POINT_TO_POINT ||
        type == ZvControlMessages::CALL_TYPE_INVITATION_TRANSIENT ||
        (type == ZvControlMessages::CALL_TYPE_INVITATION_PERSISTENT && configured))
        cancelInvite();
    // Left while the server is lost: no list will say that this device went, nor who stayed.
    if (m_participantList && user->connectionLost())
        m_participantList->stopFollowing();
}

void Call::end()
{
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::deinstantiateConference(&instance, nullptr, getModelHub()->getXmppClient(),
                                       server.c_str());
}

void Call::deleteCall()
{
    ZvGuid configured;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        configured = m_configuredGuid;
    }
    const std::string server = managementServer();
    ZvControl::destroyConference(&configured, nullptr, getModelHub()->getXmppClient(),
                                 server.c_str());
}

namespace {
using ResourceNotice = bool (*)(const ZvGuid*, ::Xmpp::CommonInterface*, const char*);

// A notice about the call's active GUID to the control server; nothing without one.
void sendResourceNotice(Call* call, ZvMutex* mutex, ::Xmpp::CommonInterface* client,
                        const std::string& server, ResourceNotice notice)
{
    ZvGuid guid;
    bool found;
    {
        EventsLock lock(mutex);
        found = call->findActiveGuid(&guid, false);
    }
    if (found)
        notice(&guid, client, server.c_str());
}
} // namespace

void Call::ignore()
{
    ModelHub* user = getModelHub();
    sendResourceNotice(this, user->eventsMutex(), user->getXmppClient(), controlServer(),
                       ZvControl::ignoreResource);
}

void Call::ringing()
{
    ModelHub* user = getModelHub();
    sendResourceNotice(this, user->eventsMutex(), user->getXmppClient(), controlServer(),
                       ZvControl::sendResourceRinging);
}

void Call::cancelInvite()
{
    ModelHub* user = getModelHub();
    sendResourceNotice(this, user->eventsMutex(), user->getXmppClient(), controlServer(),
                       ZvControl::cancelResource);
}

void Call::hold()
{
    m_maintainingOnHold = true;
    if (m_mediaSession) {
        m_mediaSession->advertiseMedia(false, false, false);
        m_mediaSession->requestMedia(nullptr, nullptr, 0);
    }
    if (getModelHub()->getActiveCall(nullptr) == this)
        publishActiveCall(nullptr);
}

void Call::startRecording()
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::startRecording(instance, nullptr, getModelHub()->getXmppClient(),
                              managementServer().c_str());
}

void Call::stopRecording()
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::stopRecording(instance, nullptr, getModelHub()->getXmppClient(),
                             managementServer().c_str());
}

void Call::blockAllAudioButSelf(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelyBlockConferenceAudio(
        &instance, block, nullptr, getModelHub()->getXmppClient(), managementServer().c_str());
}

void Call::blockAllVideoButSelf(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelyBlockConferenceVideo(
        &instance, block, nullptr, getModelHub()->getXmppClient(), managementServer().c_str());
}

void Call::remotelyBlockSelfAudio(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelySelfBlockAudio(&instance, block, nullptr, getModelHub()->getXmppClient(),
                                      managementServer().c_str());
}

void Call::remotelyBlockSelfVideo(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelySelfBlockVideo(&instance, block, nullptr, getModelHub()->getXmppClient(),
                                      managementServer().c_str());
}

bool Call::getReconnectGuid(ZvGuid* out)
{
    EventsLock lock(getModelHub()->eventsMutex());
    return findActiveGuid(out, false);
}

// Invitations and per-participant requests: an invitation from here is a participation the
// participant list adds at once and the server then answers (ParticipantInvitor, one per
// invitation); before the conference runs it waits on the pending list. Then the call's
// contributions to room and SIP endpoints.

// The answer to one invitation. References the participation until it deletes itself.
class ParticipantInvitor : public ZvControl::ParticipantInviteResponseHandler
{
public:
    // Events mutex held.
    explicit ParticipantInvitor(CallParticipation* participation) : m_participation(participation)
    {
        ZV_ASSERT(participation);
        m_participation->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::AddConferenceParticipantResponse* r) override
    {
        EventsLock lock(m_participation->getModelHub()->eventsMutex());
        m_participation->invitationAccepted(r->m_participantGuid);
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        EventsLock lock(m_participation->getModelHub()->eventsMutex());
        m_participation->invitationRefused();
        finish();
    }
    // Events mutex held: drops the reference and deletes the handler.
    void finish()
    {
        m_participation->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    CallParticipation* m_participation;
};

void Call::setOutgoingCallState()
{
    iMustHaveEventsMutexLocked();
    pushEvent(new ServerObjectEventOutgoingCallStateChanged(), __FILE__, __LINE__);
}

void Call::handToCaller(CallParticipation* participation, const ReferenceDetails& details)
{
    iMustHaveEventsMutexLocked();
    participation->signalReference(details.referrer, details.file, details.line);
    participation->handOverCreationReference();
}

void Call::invite(const ReferenceDetails& details, const ParticipantInvitation* invitations,
                  CallParticipation** out, int count)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    bool running;
    {
        EventsLock lock(user->eventsMutex());
        running = !zv_guid_null(&m_instanceGuid);
        if (!running) {
            for (int i = 0; i < count; ++i) {
                const ParticipantInvitation& invitation = invitations[i];
                CallParticipation* participation = m_participantList->addParticipant(
                    {this, __FILE__, __LINE__}, invitation.contact, invitation.contactMethod,
                    nullptr);
                participation->setInvitedHere();
                m_pendingInvitations.push_back({invitation, participation});
                if (out) {
                    handToCaller(participation, details);
                    out[i] = participation;
                }
                m_participantList->queue(
                    ParticipantListEvent::EVENT_TYPE_PARTICIPANT_INVITED_LOCALLY, participation);
            }
            return;
        }
    }
    for (int i = 0; i < count; ++i) {
        const ParticipantInvitation& invitation = invitations[i];
        CallParticipation* participation;
        {
            EventsLock lock(user->eventsMutex());
            const ReferenceDetails creator =
                out ? details : ReferenceDetails{this, __FILE__, __LINE__};
            participation = m_participantList->addParticipant(creator, invitation.contact,
                                                              invitation.contactMethod, nullptr);
            participation->setInvitedHere();
            if (out) {
                // The creation reference is the caller's: only the desktop count keeps it.
                participation->handOverCreationReference();
                out[i] = participation;
            }
            m_participantList->queue(ParticipantListEvent::EVENT_TYPE_PARTICIPANT_INVITED_LOCALLY,
                                     participation);
        }
        performInvite(invitation, participation);
        if (!out) {
            EventsLock lock(user->eventsMutex());
            participation->signalRelease(this, __FILE__, __LINE__);
        }
    }
}

bool Call::performInvite(const ParticipantInvitation& invitation, CallParticipation* participation)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    Contact* contact = invitation.contact;
    ContactMethod* method = invitation.contactMethod;
    if (contact == user->getSelfContact() &&
        (!method || method->getType() != CONTACT_METHOD_TYPE_XMPP))
        return false;
    if (!method || method->getType() == CONTACT_METHOD_TYPE_EMAIL) {
        ContactMethod* best = contact->getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!best)
            best = contact->getContactMethod(CONTACT_METHOD_TYPE_SIP);
        if (!best)
            best = contact->getContactMethod(CONTACT_METHOD_TYPE_PHONE);
        if (!best)
            best = contact->getContactMethod();
        method = best;
    }
    if (!method)
        return false;
    if (method->getType() == CONTACT_METHOD_TYPE_MEETING) {
        zv_printf("Not inviting %s: a meeting is no address to invite\n",
                  method->getAddress().c_str());
        return false;
    }
    const ZvManagementClientMessages::INVITATION_TYPE type =
        invitationTypeFromType(method->getType());
    ZvGuid instance;
    ParticipantInvitor* invitor;
    {
        EventsLock lock(user->eventsMutex());
        instance = m_instanceGuid;
        invitor = new ParticipantInvitor(participation);
    }
    const std::string server = managementServer();
    if (!ZvControl::inviteParticipant(&instance, type, method->getAddress().c_str(), invitor,
                                      user->getXmppClient(), server.c_str())) {
        EventsLock lock(user->eventsMutex());
        invitor->finish();
    }
    return true;
}

void Call::invitePendingParticipants()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    std::vector<PendingInvitation> pending;
    {
        EventsLock lock(user->eventsMutex());
        pending.swap(m_pendingInvitations);
    }
    for (const PendingInvitation& one : pending) {
        performInvite(one.invitation, one.participation);
        EventsLock lock(user->eventsMutex());
        one.participation->signalRelease(this, __FILE__, __LINE__);
    }
}

void Call::dropPendingInvitations()
{
    iMustHaveEventsMutexLocked();
    for (const PendingInvitation& one : m_pendingInvitations)
        one.participation->signalRelease(this, __FILE__, __LINE__);
    m_pendingInvitations.clear();
}

void Call::uninvite(const CallParticipation* participation)
{
    ModelHub* user = getModelHub();
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::uninviteParticipant(&instance, &participation->getGuid(), nullptr,
                                   user->getXmppClient(), server.c_str());
}

void Call::remotelyBlockAudio(const CallParticipation* participation, bool block)
{
    ModelHub* user = getModelHub();
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::remotelyBlockParticipantAudio(&instance, &participation->getGuid(), block, nullptr,
                                             user->getXmppClient(), server.c_str());
}

void Call::remotelyBlockVideo(const CallParticipation* participation, bool block)
{
    ModelHub* user = getModelHub();
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::remotelyBlockParticipantVideo(&instance, &participation->getGuid(), block, nullptr,
                                             user->getXmppClient(), server.c_str());
}

void Call::focusParticipant(const CallParticipation* participation)
{
    ModelHub* user = getModelHub();
    ZvGuid active;
    {
        EventsLock lock(user->eventsMutex());
        if (!findActiveGuid(&active, false))
            return;
    }
    const std::string server = managementServer();
    ZvControl::focusParticipant(&active, participation ? &participation->getGuid() : nullptr,
                                nullptr, user->getXmppClient(), server.c_str());
}

void Call::clearFocusedParticipant()
{
    focusParticipant(nullptr);
}

// Contributions.

bool Call::canContribute(const ServerObject* target) const
{
    return target && target->getObjectType() == OBJECT_TYPE_RESOURCE;
}

void Call::getContributingOptions(ZvManagementClientMessages::ResourceConnectionParameters* out,
                                  const ServerObject* endpoint) const
{
    *out = m_contributionSettings;
    if (!endpoint || endpoint->getObjectType() != OBJECT_TYPE_RESOURCE)
        return;
    const SipEndpoint* sip = dynamic_cast<const SipEndpoint*>(endpoint);
    if (!sip)
        return;
    switch (sip->numScreens()) {
    case 2:
        out->m_mainVideo = true;
        out->m_presentation = true;
        out->m_alwaysCombineStreams = false;
        break;
    case 1:
        out->m_alwaysCombineStreams = true;
        break;
    case 0:
        out->m_mainVideo = false;
        out->m_presentation = false;
        break;
    default:
        break;
    }
}

namespace {
bool anyStreamHasVideo(const std::map<ZvGuid, MediaStream*, GuidLess>& streams)
{
    for (const auto& item : streams)
        if (item.second->hasVideo())
            return true;
    return false;
}
} // namespace

bool Call::contribute(SipEndpoint* endpoint, bool mainVideo, ZvMessages::Layout layout,
                      bool presentation)
{
    iMustNotHaveEventsMutexLocked();
    const bool video = anyStreamHasVideo(m_mediaStreams);
    m_contributionSettings.m_audioMute = false;
    m_contributionSettings.m_videoMute = false;
    m_contributionSettings.m_mainVideo = video ? mainVideo : true;
    m_contributionSettings.m_layout = video ? layout : ZvMessages::LAYOUT_OVERLAID;
    m_contributionSettings.m_presentation = presentation;
    m_contributionSettings.m_alwaysCombineStreams = false;
    if (!canContribute(endpoint))
        return false;
    bool bothActive;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        bothActive = findActiveGuid(nullptr, false) && endpoint->findActiveGuid(nullptr, false);
    }
    if (!bothActive)
        zv_printf("Todo: %s @ %s:%u\n", "contribute", __FILE__, __LINE__);
    return ServerObject::contribute(endpoint);
}

void Call::setContributingLayout(bool mainVideo, ZvMessages::Layout layout, bool presentation)
{
    iMustNotHaveEventsMutexLocked();
    if (!anyStreamHasVideo(m_mediaStreams)) {
        mainVideo = true;
        layout = ZvMessages::LAYOUT_OVERLAID;
    }
    if (m_contributionSettings.m_mainVideo == mainVideo &&
        m_contributionSettings.m_layout == static_cast<int32_t>(layout) &&
        m_contributionSettings.m_presentation == presentation)
        return;
    m_contributionSettings.m_mainVideo = mainVideo;
    m_contributionSettings.m_layout = layout;
    m_contributionSettings.m_presentation = presentation;
    ModelHub* user = getModelHub();
    std::vector<std::pair<ZvGuid, ZvManagementClientMessages::ResourceConnectionParameters>> out;
    {
        EventsLock lock(user->eventsMutex());
        for (const auto& connection : m_outgoingConnections) {
            ZvManagementClientMessages::ResourceConnectionParameters parameters;
            getContributingOptions(&parameters, connection.second.destination);
            out.push_back({connection.first, parameters});
        }
    }
    const std::string server = managementServer();
    for (const auto& connection : out)
        ZvControl::configureConnection(&connection.first, &connection.second, nullptr,
                                       user->getXmppClient(), server.c_str());
}

// A call's single remote contact and its search match.
Contact* Call::getContact() const
{
    if (!zv_guid_null(&m_meetroomGuid))
        return nullptr;
    // The participant list's drain fills the picture's slots from the remote participations it
    // knows (local ones left out): exactly one filled slot is one remote participation.
    const CallPictureParameters& picture = m_pictureParameters;
    if (!picture.contacts[0] || picture.contacts[1] || picture.contacts[2])
        return nullptr;
    return picture.contacts[0];
}

bool Call::matchesSearchString(const char* text) const
{
    if (m_meetRoom && m_meetRoom->matchesSearchString(text))
        return true;
    if (Contact* contact = getContact())
        if (contact->matchesSearchString(text))
            return true;
    return text && zv_string_compare_case_insensitive(getName(), text) == 0;
}

// What the call tells the hub's activity list: that it started for the user (invited or in
// it) or ended, so that the Calls list shows a call while it runs.

namespace {

bool takingPart(Call::CALL_STATE state)
{
    return state >= Call::CALL_STATE_INVITED && state <= Call::CALL_STATE_ON_HOLD;
}

} // namespace

void Call::reportActivity(CALL_STATE old, CALL_STATE next)
{
    iMustHaveEventsMutexLocked();
    ActivityList* activity = getModelHub()->getActivityList();
    if (!activity)
        return;
    const bool started = next == CALL_STATE_INVITED || next == CALL_STATE_IN_CALL;
    if (started && !takingPart(old)) {
        activity->callStarted(this);
    } else if (takingPart(old) && !started) {
        // The participant list tells the end itself once its last participant leaves.
        if (!m_participantList || m_participantList->enumerateParticipants(nullptr) == 0)
            activity->callEnded(this);
    }
}

void Call::reportShownOnDeviceList()
{
    iMustHaveEventsMutexLocked();
    if (ActivityList* activity = getModelHub()->getActivityList())
        activity->callStarted(this);
}

} // namespace Models
} // namespace ClientCore
