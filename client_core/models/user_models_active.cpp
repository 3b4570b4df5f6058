// The hub's local media state: the mute statuses read from the media layer and the media
// layer's notifications, and the hub events of the active call, endpoint and pairing session.
#include "client_core/models/user_models.h"
#include "protocols/xmpp/xmpp_client.h"

#include "client_core/models/call.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/user_models_events.h"
#include "common/zv_environment/zv_mutex.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace ClientCore {
namespace Models {

namespace {
MUTE_STATE muteState(bool muted)
{
    return muted ? MUTE_STATE_MUTED : MUTE_STATE_UNMUTED;
}
} // namespace

void UserModels::readMuteStatus()
{
    refreshMuteStatus(false);
}

void UserModels::refreshMuteStatus(bool signal)
{
    if (!m_mediaFactory)
        return;
    if (signal)
        zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    // A connected active endpoint carries the media instead of the local devices; a phone has
    // no screen, so the local video stays in use.
    const bool endpointCarries = m_activeEndpoint && m_activeEndpoint->isConnected();
    MUTE_STATE video = muteState(m_mediaFactory->videoMuted());
    if (endpointCarries && m_activeEndpoint->numScreens() != 0)
        video = MUTE_STATE_DISABLED_FOR_ENDPOINT;
    if (video != m_videoMuteStatus) {
        if (signal)
            queueEvent(new VideoMuteChangedEvent(video));
        else
            m_videoMuteStatus = video;
    }
    MUTE_STATE audio = muteState(m_mediaFactory->audioMuted());
    if (endpointCarries)
        audio = MUTE_STATE_DISABLED_FOR_ENDPOINT;
    if (audio != m_audioMuteStatus) {
        if (signal)
            queueEvent(new AudioMuteChangedEvent(audio));
        else
            m_audioMuteStatus = audio;
    }
    if (signal)
        zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
}

void UserModels::muteAudioSource(bool mute)
{
    ClientCore::Media::muteAudioSource(mute);
}

void UserModels::muteAudioSink(bool mute)
{
    ClientCore::Media::muteAudioSink(mute);
}

void UserModels::muteVideo(bool mute)
{
    ClientCore::Media::muteVideo(mute);
}

void UserModels::audioMuteChange(bool)
{
    refreshMuteStatus(true);
}

void UserModels::videoMuteChange(bool)
{
    refreshMuteStatus(true);
}

void UserModels::audioVolumeChanged(uint8_t volume)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    if (m_eventHandler)
        queueEvent(new AudioVolumeChangedEvent(volume));
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
}

void UserModels::audioEchoStatus(bool echo)
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    if (m_eventHandler)
        queueEvent(new AudioEchoStatusChangedEvent(echo));
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
}

// UI thread, inside processEvent: applies the hub events of this file; false consumes one.
bool UserModels::processActiveStateEvent(ModelEvent* event)
{
    switch (event->getType()) {
    case USER_MODELS_EVENT_AUDIO_MUTE_CHANGED:
    case USER_MODELS_EVENT_VIDEO_MUTE_CHANGED: {
        const bool audio = event->getType() == USER_MODELS_EVENT_AUDIO_MUTE_CHANGED;
        const int32_t status = audio ? static_cast<AudioMuteChangedEvent*>(event)->getStatus()
                                     : static_cast<VideoMuteChangedEvent*>(event)->getStatus();
        if (status == MUTE_STATE_DISABLED_FOR_ENDPOINT && !m_activeEndpoint) {
            // The endpoint went before this arrived: read the devices again.
            refreshMuteStatus(true);
            return false;
        }
        EventsLock lock(m_eventsMutex);
        (audio ? m_audioMuteStatus : m_videoMuteStatus) = static_cast<MUTE_STATE>(status);
        return true;
    }
    case USER_MODELS_EVENT_ACTIVE_CALL_CHANGED: {
        auto* change = static_cast<ActiveCallChangedEvent*>(event);
        Call* call = change->getCall();
        if (call != m_activeCall) {
            processUnsetActiveCall(change->setByThisClient());
            processSetActiveCall(call, change->setByThisClient());
            return true;
        }
        if (call) {
            EventsLock lock(m_eventsMutex);
            call->setState();
        }
        return false;
    }
    case USER_MODELS_EVENT_ACTIVE_ENDPOINT_CHANGED: {
        auto* change = static_cast<ActiveEndpointChangedEvent*>(event);
        if (change->getEndpoint() != m_activeEndpoint) {
            processUnsetActiveEndpoint(change->endpointLost(), change->setByThisClient());
            processSetActiveEndpoint(change->getEndpoint(), change->setByThisClient());
        }
        return true;
    }
    case USER_MODELS_EVENT_ACTIVE_PAIRING_SESSION_CHANGED: {
        auto* change = static_cast<ActivePairingSessionChangedEvent*>(event);
        PairingSession* session = change->getPairingSession();
        {
            EventsLock lock(m_eventsMutex);
            if (!change->isSet()) {
                if (session != m_activePairingSession || !session)
                    return false;
                m_activePairingSession->signalRelease(this, __FILE__, __LINE__);
                m_activePairingSession = nullptr;
                return true;
            }
            if (session == m_activePairingSession)
                return false;
            if (m_activePairingSession)
                m_activePairingSession->signalRelease(this, __FILE__, __LINE__);
            m_activePairingSession = session;
            if (!session)
                return true;
            session->signalReference(this, __FILE__, __LINE__);
        }
        // The participant list subscribes through the XMPP stack: without the events mutex.
        session->createParticipantList();
        return true;
    }
    case USER_MODELS_EVENT_CONNECTION_CREATED: {
        auto* created = static_cast<ConnectionCreatedEvent*>(event);
        EventsLock lock(m_eventsMutex);
        created->getSource()->addOutgoingConnection(&created->getConnectionGuid(),
                                                    created->getSink(), &created->getParameters());
        created->getSink()->addIncomingConnection(created->getSource());
        return true;
    }
    case USER_MODELS_EVENT_CONNECTION_DESTROYED: {
        auto* destroyed = static_cast<ConnectionDestroyedEvent*>(event);
        EventsLock lock(m_eventsMutex);
        destroyed->getSource()->removeOutgoingConnection(&destroyed->getConnectionGuid(),
                                                         destroyed->getSink());
        destroyed->getSink()->removeIncomingConnection(destroyed->getSource());
        return true;
    }
    default:
        return true;
    }
}

// Requests from the UI.

bool UserModels::setActiveCall(Call* call)
{
    iMustNotHaveEventsMutexLocked();
    if (call == m_activeCall)
        return true;
    ZvGuid guid;
    if (call) {
        bool found;
        {
            EventsLock lock(m_eventsMutex);
            found = call->findActiveGuid(&guid, false);
            if (!found) {
                // The state derivation joins the call first.
                call->setShouldBeActiveCall(true);
                call->setState();
            }
        }
        if (!found)
            return true;
    }
    if (m_clientState)
        m_clientState->setActiveCall(call ? &guid : nullptr);
    return true;
}

bool UserModels::setActiveEndpoint(SipEndpoint* endpoint)
{
    iMustNotHaveEventsMutexLocked();
    if (endpoint == m_activeEndpoint)
        return true;
    ZvGuid guid;
    bool found = false;
    if (endpoint) {
        EventsLock lock(m_eventsMutex);
        found = endpoint->findActiveGuid(&guid, false);
    }
    if (endpoint && !found) {
        // Once active, the endpoint publishes itself as the active endpoint.
        endpoint->activate();
        EventsLock lock(m_eventsMutex);
        endpoint->setBecomingActiveEndpoint(true);
        return true;
    }
    if (m_clientState)
        m_clientState->setActiveEndpoint(endpoint ? &guid : nullptr, false, false);
    return true;
}

SipEndpoint* UserModels::getActiveEndpoint(bool* setByThisClient) const
{
    if (setByThisClient)
        *setByThisClient = m_activeEndpointSetByThisClient;
    return m_activeEndpoint;
}

// Applying the shared state (UI thread).

void UserModels::processUnsetActiveCall(bool setByThisClient)
{
    Call* call = m_activeCall;
    if (!call)
        return;
    if (setByThisClient && m_activeEndpoint) {
        m_activeEndpoint->stopContributing(call);
        call->stopContributing(m_activeEndpoint);
        call->removeAllIncomingConnections(RESOURCE_TYPE_SIP);
    }
    // The sharing bar closes only on this event: a call that stops being active takes its
    // presentation with it.
    if (call->currentPresentingStream()) {
        call->presentStream(nullptr);
        EventsLock lock(m_eventsMutex);
        queueEvent(new LocalSourcePresentedEvent(nullptr));
    }
    if (ParticipantList* list = call->getParticipantList())
        list->registerForSpeakerAndPresenter(false);
    if (!call->maintainingOnHold())
        call->stopParticipatingWithMedia();
    EventsLock lock(m_eventsMutex);
    m_activeCall = nullptr;
    call->setState();
}

void UserModels::processSetActiveCall(Call* call, bool setByThisClient)
{
    {
        // The call set and the core counts change on the XMPP thread, under the lock.
        EventsLock lock(m_eventsMutex);
        if (call && (m_calls.count(call) == 0 || call->isDestroyed()))
            return;
        m_activeCall = call;
        m_activeCallSetByThisClient = setByThisClient;
        if (call)
            call->setState();
    }
    if (call && call->getParticipantList())
        call->getParticipantList()->registerForSpeakerAndPresenter(true);
    if (setByThisClient && m_activeEndpoint) {
        if (m_activeEndpoint->currentPresentingStream()) {
            {
                EventsLock lock(m_eventsMutex);
                queueEvent(new LocalSourcePresentedEvent(nullptr));
            }
            m_activeEndpoint->presentStream(nullptr);
        }
        if (call) {
            m_activeEndpoint->contribute(call);
            call->contribute(m_activeEndpoint);
        }
    }
}

void UserModels::processUnsetActiveEndpoint(bool, bool setByThisClient)
{
    SipEndpoint* endpoint = m_activeEndpoint;
    if (!endpoint)
        return;
    if (setByThisClient && m_activeCall) {
        endpoint->stopContributing(m_activeCall);
        m_activeCall->stopContributing(endpoint);
    }
    if (endpoint->currentPresentingStream()) {
        {
            EventsLock lock(m_eventsMutex);
            queueEvent(new LocalSourcePresentedEvent(nullptr));
        }
        endpoint->presentStream(nullptr);
    }
    endpoint->deactivate();
    {
        EventsLock lock(m_eventsMutex);
        m_activeEndpoint = nullptr;
    }
    refreshMuteStatus(true);
}

void UserModels::processSetActiveEndpoint(SipEndpoint* endpoint, bool setByThisClient)
{
    {
        EventsLock lock(m_eventsMutex);
        if (endpoint && endpoint->getResourceState() > 3) {
            m_activeEndpoint = endpoint;
            m_activeEndpointSetByThisClient = setByThisClient;
        } else {
            m_activeEndpoint = nullptr;
        }
    }
    if (m_activeEndpoint && m_activeEndpoint->isConnected() && setByThisClient && m_activeCall) {
        m_activeEndpoint->contribute(m_activeCall);
        m_activeCall->contribute(m_activeEndpoint);
    }
    refreshMuteStatus(true);
}

// Client state: the shared state of this user's clients (XMPP receive thread).

bool UserModels::isThisClient(const char* jid) const
{
    char full[322];
    full[0] = 0;
    m_xmppClient->getFullJid(full, sizeof(full));
    full[sizeof(full) - 1] = 0;
    return jid && std::strcmp(jid, full) == 0;
}

void UserModels::activeEndpointChanged(const ClientCore::Xmpp::ActiveEndpointState* state)
{
    const bool thisClient = isThisClient(state->setBy.c_str());
    EventsLock lock(m_eventsMutex);
    SipEndpoint* endpoint = nullptr;
    if (!zv_guid_null(&state->activeGuid))
        endpoint = static_cast<SipEndpoint*>(
            findServerObjectByActiveGuid(&state->activeGuid, &m_sipEndpoints));
    queueEvent(new ActiveEndpointChangedEvent(endpoint, false, thisClient));
}

void UserModels::activeCallAdded(const ClientCore::Xmpp::ActiveCallState* state, const char* setBy)
{
    const bool thisClient = isThisClient(setBy);
    EventsLock lock(m_eventsMutex);
    Call* call = findCallByActiveGuid(&state->guid);
    if (call && call != m_activeCall)
        queueEvent(new ActiveCallChangedEvent(call, thisClient));
}

void UserModels::activeCallModified(const ClientCore::Xmpp::ActiveCallState* state,
                                    const char* setBy)
{
    activeCallAdded(state, setBy);
}

void UserModels::activeCallRemoved(const ClientCore::Xmpp::ActiveCallState* state,
                                   const char* setBy)
{
    const bool thisClient = isThisClient(setBy);
    EventsLock lock(m_eventsMutex);
    Call* call = findCallByActiveGuid(&state->guid);
    if (call && call == m_activeCall)
        queueEvent(new ActiveCallChangedEvent(nullptr, thisClient));
}

namespace {
// Events mutex held.
void pushParticipation(Call* call, int32_t type, const ClientCore::Xmpp::ParticipationState* state)
{
    if (call)
        call->pushEvent(new ServerObjectEventCallParticipation(type, *state), __FILE__, __LINE__);
}
} // namespace

void UserModels::callParticipationAdded(const ClientCore::Xmpp::ParticipationState* state)
{
    // The constructor takes the events mutex: its end is waited for before the mutex.
    waitForInitialisationComplete();
    EventsLock lock(m_eventsMutex);
    // Not while the hub is being destroyed; after its constructor has finished.
    if (!waitForInitialisationCompleteAndCheckDestroying())
        return;
    pushParticipation(findCallByActiveGuid(&state->conference),
                      SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED, state);
    unlockDestroyingMutex();
}

void UserModels::callParticipationModified(const ClientCore::Xmpp::ParticipationState* state)
{
    EventsLock lock(m_eventsMutex);
    pushParticipation(findCallByActiveGuid(&state->conference),
                      SERVER_OBJECT_EVENT_CALL_PARTICIPATION_MODIFIED, state);
}

void UserModels::callParticipationRemoved(const ClientCore::Xmpp::ParticipationState* state)
{
    EventsLock lock(m_eventsMutex);
    pushParticipation(findCallByActiveGuid(&state->conference),
                      SERVER_OBJECT_EVENT_CALL_PARTICIPATION_REMOVED, state);
}

// The active call's media, forwarded from the UI.

void UserModels::participateWithMedia(bool video, bool audio, void* window, bool* sessionCreated,
                                      bool participationType)
{
    if (m_activeCall)
        m_activeCall->participateWithMedia(video, audio, window, sessionCreated, participationType);
}

void UserModels::stopParticipatingWithMedia()
{
    if (m_activeCall)
        m_activeCall->stopParticipatingWithMedia();
}

bool UserModels::presentWhiteboard(Whiteboard* whiteboard)
{
    return m_activeCall && m_activeCall->presentWhiteboard(whiteboard);
}

void UserModels::setLayoutToRemoteEndpoint(bool mainVideo, ZvMessages::Layout layout,
                                           bool presentation)
{
    if (m_activeCall && m_activeEndpoint)
        m_activeCall->setContributingLayout(mainVideo, layout, presentation);
}

void UserModels::presentStream(LocalVideoSource* source)
{
    if (m_activeCall) {
        m_activeCall->presentStream(source);
        if (!source) {
            EventsLock lock(m_eventsMutex);
            queueEvent(new LocalSourcePresentedEvent(nullptr));
        }
        return;
    }
    if (m_activeEndpoint) {
        // The endpoint's own presenting comes with the SIP endpoint's media.
        EventsLock lock(m_eventsMutex);
        queueEvent(new LocalSourcePresentedEvent(source));
    }
}

void UserModels::meetroomMessageBoardRead(const ZvGuid* guid, long timestamp)
{
    EventsLock lock(m_eventsMutex);
    if (MeetRoom* meetroom = findMeetroomByGuid(guid))
        meetroom->getMessageBoard()->lastSeenTimestampChanged(timestamp);
}

void UserModels::conferenceMessageBoardRead(const ZvGuid* guid, long timestamp)
{
    EventsLock lock(m_eventsMutex);
    for (ServerObject* object : m_calls) {
        Call* call = static_cast<Call*>(object);
        if (zv_guids_equal(call->getConferenceInstanceGuid(), guid) && call->getOwnMessageBoard())
            call->getOwnMessageBoard()->lastSeenTimestampChanged(timestamp);
    }
}

void UserModels::markAllAsRead()
{
    std::printf("Marking all message boards as read\n");
    const long now = static_cast<long>(std::time(nullptr));
    std::vector<MessageBoard*> boards;
    {
        EventsLock lock(m_eventsMutex);
        for (ServerObject* object : m_calls) {
            Call* call = static_cast<Call*>(object);
            if (!call->isMeetRoomCall() && call->getOwnMessageBoard())
                boards.push_back(call->getOwnMessageBoard());
        }
        for (auto& entry : m_meetrooms)
            boards.push_back(entry.second->getMessageBoard());
    }
    // UI thread: no board goes meanwhile.
    for (MessageBoard* board : boards)
        board->markSeenUpTo(now);
}

void UserModels::writeMessageBoardReadState()
{
    iMustNotHaveEventsMutexLocked();
    {
        EventsLock lock(m_eventsMutex);
        if (!m_conferenceListServerKnown || !m_meetroomListServerKnown || m_guest || !m_clientState)
            return;
    }
    if (!m_clientState->hasMessageBoardHistory())
        markAllAsRead();
    // The client state takes its own lock: what it is given is read under ours first.
    std::vector<std::pair<ZvGuid, long>> conferences;
    std::vector<std::pair<ZvGuid, long>> meetrooms;
    {
        EventsLock lock(m_eventsMutex);
        for (ServerObject* object : m_calls) {
            Call* call = static_cast<Call*>(object);
            MessageBoard* board = call->getOwnMessageBoard();
            if (!call->isMeetRoomCall() && !zv_guid_null(call->getConferenceInstanceGuid()) &&
                board && board->getLastSeenTimestamp())
                conferences.emplace_back(*call->getConferenceInstanceGuid(),
                                         board->getLastSeenTimestamp());
        }
        for (auto& entry : m_meetrooms) {
            const long seen = entry.second->getMessageBoard()->getLastSeenTimestamp();
            if (seen && !zv_guid_null(entry.second->getGuid()))
                meetrooms.emplace_back(*entry.second->getGuid(), seen);
        }
    }
    if (!m_clientState->startMessageBoardHistory())
        return;
    for (const auto& conference : conferences)
        m_clientState->conferenceMessageBoardHistory(&conference.first, conference.second);
    for (const auto& meetroom : meetrooms)
        m_clientState->meetroomMessageBoardHistory(&meetroom.first, meetroom.second);
    m_clientState->endMessageBoardHistory();
}

} // namespace Models
} // namespace ClientCore
