// The hub's local media state: the mute statuses read from the media layer and the media
// layer's notifications, and the hub events of the active call, endpoint and pairing session.
#include "client_core/models/user_models.h"

#include "client_core/models/server_object.h"
#include "client_core/models/user_models_events.h"
#include "common/zv_environment/zv_mutex.h"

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
    if (!m_mediaFactory)
        return;
    m_audioMuteStatus = muteState(m_mediaFactory->audioMuted());
    m_videoMuteStatus = muteState(m_mediaFactory->videoMuted());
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
    if (!m_mediaFactory)
        return;
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    queueEvent(new AudioMuteChangedEvent(muteState(m_mediaFactory->audioMuted())));
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
}

void UserModels::videoMuteChange(bool)
{
    if (!m_mediaFactory)
        return;
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    queueEvent(new VideoMuteChangedEvent(muteState(m_mediaFactory->videoMuted())));
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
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

bool UserModels::processActiveStateEvent(ModelEvent* event)
{
    switch (event->getType()) {
    case USER_MODELS_EVENT_AUDIO_MUTE_CHANGED:
        m_audioMuteStatus =
            static_cast<MUTE_STATE>(static_cast<AudioMuteChangedEvent*>(event)->getStatus());
        return true;
    case USER_MODELS_EVENT_VIDEO_MUTE_CHANGED:
        m_videoMuteStatus =
            static_cast<MUTE_STATE>(static_cast<VideoMuteChangedEvent*>(event)->getStatus());
        return true;
    default:
        // The active call, endpoint, pairing session and connection events are applied by
        // the models they name.
        return true;
    }
}

// Client state: the shared state of this user's clients.
void UserModels::activeEndpointChanged(const ClientCore::Xmpp::ActiveEndpointState*) {}
void UserModels::activeCallRemoved(const ClientCore::Xmpp::ActiveCallState*, const char*) {}
void UserModels::activeCallAdded(const ClientCore::Xmpp::ActiveCallState*, const char*) {}
void UserModels::activeCallModified(const ClientCore::Xmpp::ActiveCallState*, const char*) {}
void UserModels::callParticipationRemoved(const ClientCore::Xmpp::ParticipationState*) {}
void UserModels::callParticipationAdded(const ClientCore::Xmpp::ParticipationState*) {}
void UserModels::callParticipationModified(const ClientCore::Xmpp::ParticipationState*) {}
void UserModels::meetroomMessageBoardRead(const ZvGuid*, long) {}
void UserModels::conferenceMessageBoardRead(const ZvGuid*, long) {}

} // namespace Models
} // namespace ClientCore
