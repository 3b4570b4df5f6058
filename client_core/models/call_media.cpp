// The call's own media participation: the media session and the streams it requests,
// presenting a window or monitor, the participation this client publishes on the user's
// personal node, the user's participations the node reports back, and the media session's
// events as the call applies them. Apart from call.cpp because a reader opens it alone: it is
// the call's side of the media engine, with the media session and client-state registration
// that only it touches.
#include "client_core/models/call.h"

#include "client_core/media/media_factory.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/media_session_events.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/user_models_events.h"
#include "client_core/models/whiteboard.h"
#include "client_core/xmpp/roster_list_interface.h"
#include "client_core/zv_control/conference_requests.h"
#include "client_core/zv_control/device_list.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"

#include <strings.h>

namespace ClientCore {
namespace Models {

using ClientCore::Xmpp::ParticipationState;

namespace {
// Whether any of the participations it sees is ringing.
class RingingInvitee : public ParticipantListEnumerator
{
public:
    void participant(CallParticipation* p) override { m_ringing = m_ringing || p->isRinging(); }
    bool m_ringing = false;
};

// The request of one participateWithMedia holds this many streams.
const unsigned MAX_REQUESTED_STREAMS = 8;
const unsigned MAX_STREAM_HANDLES = 16;
} // namespace

void Call::participateWithMedia(bool video, bool audio, void* window, bool* sessionCreated,
                                bool participationType)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    ZV_ASSERT(user->getActiveCall(nullptr) == this);
    ZV_ASSERT(m_state == CALL_STATE_IN_CALL);
    m_maintainingOnHold = false;
    m_sendingAudio = audio;
    m_sendingVideo = video;
    m_videoValue = 0;
    m_receivingPresentation = false;

    ZvControl::MediaSessionInterface::RequestedStream entries[MAX_REQUESTED_STREAMS];
    MediaStream* requested[MAX_REQUESTED_STREAMS];
    unsigned count = 0;
    for (const auto& item : m_mediaStreams) {
        MediaStream* stream = item.second;
        if (!stream->anyMediaDesired())
            continue;
        if (count == MAX_REQUESTED_STREAMS) {
            zv_printf("Stream %G not requested: a request holds %u streams\n",
                      &stream->getStreamGuid(), MAX_REQUESTED_STREAMS);
            continue;
        }
        entries[count] = stream->getDesiredConfiguration();
        stream->setRequestedConfiguration(stream->getDesired());
        if (entries[count].m_video) {
            m_videoValue = entries[count].m_layout;
            // A stream shown in a presentation layout carries the presentation.
            if (entries[count].m_layout == ZvMessages::LAYOUT_PRESENTATION ||
                entries[count].m_layout == ZvMessages::LAYOUT_COMBINED)
                m_receivingPresentation = true;
        }
        requested[count++] = stream;
    }

    if (!m_mediaSession) {
        ZvGuid active;
        bool found;
        {
            EventsLock lock(user->eventsMutex());
            found = findActiveGuid(&active, false);
        }
        if (!found) {
            stopParticipatingWithMedia();
            return;
        }
        const std::string server = controlServer();
        m_mediaSession = ZvControl::createMediaSession(
            getMediaSessionParameters(), &active, user->getXmppClient(), server.c_str(),
            user->deviceList(), mediaEvents(), user->mediaFactory(), window,
            user->serverProtocol());
        if (sessionCreated)
            *sessionCreated = true;
    } else if (sessionCreated) {
        *sessionCreated = false;
    }
    ZV_ASSERT(m_mediaSession != nullptr);
    m_mediaSession->advertiseMedia(audio, video, m_presentingStream != nullptr);
    unsigned long handles[MAX_STREAM_HANDLES] = {};
    static_assert(MAX_REQUESTED_STREAMS <= MAX_STREAM_HANDLES, "one handle per stream");
    m_mediaSession->requestMedia(count ? entries : nullptr, count ? handles : nullptr, count);
    m_mediaSession->setParticipationType(participationType ? ZvControl::PARTICIPATION_TYPE_OTHER
                                                           : ZvControl::PARTICIPATION_TYPE_NORMAL);
    for (const auto& item : m_mediaStreams) {
        unsigned long handle = 0;
        for (unsigned i = 0; i < count; ++i)
            if (requested[i] == item.second)
                handle = handles[i];
        item.second->setSession(handle);
    }
    refreshParticipation();
}

void Call::endMediaSession()
{
    if (m_mediaSessionConnected) {
        m_mediaSession->advertiseMedia(false, false, false);
        m_mediaSession->requestMedia(nullptr, nullptr, 0);
    }
    // A failed session stays until okToRetryMediaSession or the call's end.
    if (!m_mediaSessionFailed) {
        m_mediaSession->destroy(m_mediaSessionConnected);
        m_mediaSession = nullptr;
        m_mediaSessionConnected = false;
    }
}

void Call::stopParticipatingWithMedia()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    if (m_mediaSession) {
        endMediaSession();
        refreshParticipation();
        if (m_presentingStream) {
            EventsLock lock(user->eventsMutex());
            user->queueEvent(new LocalSourcePresentedEvent(nullptr));
        }
    }
    EventsLock lock(user->eventsMutex());
    m_presentingStream = nullptr;
    m_presentationRequestedByServer = false;
}

void Call::presentStream(LocalVideoSource* source)
{
    iMustNotHaveEventsMutexLocked();
    if (source == m_presentingStream)
        return;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        m_presentingStream = source;
        m_presentationRequestedByServer = false;
    }
    if (!m_mediaSession)
        return;
    refreshParticipation();
    if (!source) {
        m_mediaSession->advertiseMedia(m_sendingAudio, m_sendingVideo, false);
        return;
    }
    Media::ScreenScraperConfiguration grab;
    grab.m_windowId = source->getWindowId();
    grab.m_windowGiven = grab.m_windowId != 0;
    grab.m_monitorId = source->getMonitorId();
    grab.m_monitorGiven = grab.m_monitorId != 0;
    Media::configureScreenScraper(&grab);
    m_mediaSession->newExtendedVideoGuid();
    m_mediaSession->advertiseMedia(m_sendingAudio, m_sendingVideo, true);
}

bool Call::presentWhiteboard(Whiteboard* whiteboard)
{
    if (!whiteboard || !whiteboard->existsOnServer())
        return false;
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    return ZvControl::presentWhiteboard(instance, whiteboard->getServerGuid(), nullptr,
                                        getModelHub()->getXmppClient(), server.c_str());
}

void Call::sendDtmf(const char* digits)
{
    if (m_mediaSession)
        m_mediaSession->sendDtmf(digits);
}

bool Call::okToRetryMediaSession()
{
    if (!m_mediaSession || !m_mediaSessionFailed)
        return false;
    m_mediaSession->destroy(m_mediaSessionConnected);
    m_mediaSession = nullptr;
    m_mediaSessionConnected = false;
    m_mediaSessionFailed = false;
    return true;
}

bool Call::canRequestSeparatePresentation() const
{
    for (const auto& main : m_mediaStreams) {
        if (!(main.second->getAvailableLayouts() & 0x1E))
            continue;
        for (const auto& other : m_mediaStreams)
            if (other.second != main.second && (other.second->getAvailableLayouts() & 0x20))
                return true;
    }
    return false;
}

bool Call::serverRequestedStreams(bool, bool, bool presentation, bool, bool)
{
    EventsLock lock(getModelHub()->eventsMutex());
    reportRequestedStreams(presentation);
    return true;
}

void Call::reportRequestedStreams(bool presentation)
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    user->queueEvent(new LocalSourcePresentedEvent(presentation ? m_presentingStream : nullptr));
    if (presentation) {
        m_presentationRequestedByServer = true;
    } else if (m_presentationRequestedByServer) {
        m_presentationRequestedByServer = false;
        m_presentingStream = nullptr;
    }
}

// Publishing this client's participation.

std::string Call::thisClientJid() const
{
    char full[322];
    full[0] = 0;
    getModelHub()->getXmppClient()->getFullJid(full, sizeof(full));
    full[sizeof(full) - 1] = 0;
    return full;
}

bool Call::isOurResource(const std::string& jid) const
{
    ClientCore::Xmpp::RosterListInterface* roster = getModelHub()->rosterList();
    const size_t slash = jid.find('/');
    if (!roster || slash == std::string::npos)
        return false;
    const std::string resource = jid.substr(slash + 1);
    return roster->findOurResource(resource.c_str(), resource.size());
}

void Call::withdrawParticipation()
{
    ModelHub* user = getModelHub();
    if (m_registration && user->clientState())
        user->clientState()->removeCallParticipation(m_registration);
    m_registration = nullptr;
}

void Call::refreshParticipation()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    if (!m_mediaSession) {
        withdrawParticipation();
        return;
    }
    if (!m_mediaSessionConnected || !user->clientState())
        return;
    ParticipationState state;
    state.jid = thisClientJid();
    state.phone = user->participationMarker() != 0;
    m_mediaSession->getGuid(&state.conference);
    state.mainAudio = m_sendingAudio;
    state.mainVideo = m_sendingVideo;
    state.layout = static_cast<ZvMessages::Layout>(m_videoValue);
    state.viewingPresentation = m_receivingPresentation;
    state.presenting = m_presentingStream != nullptr;
    if (m_registration) {
        const ParticipationState& last = m_lastPublished;
        if (last.phone == state.phone && last.mainAudio == state.mainAudio &&
            last.mainVideo == state.mainVideo && last.layout == state.layout &&
            last.presenting == state.presenting &&
            last.viewingPresentation == state.viewingPresentation)
            return;
        user->clientState()->updateCallParticipation(m_registration, &state);
    } else {
        m_registration = user->clientState()->addCallParticipation(&state);
    }
    m_lastPublished = state;
}

// The user's participations.

unsigned Call::enumerateCallParticipations(ClientCore::Xmpp::ParticipationEnumerator* enumerator)
{
    unsigned count = 0;
    for (const ParticipationState& state : m_participations) {
        if (!isOurResource(state.jid))
            continue;
        if (enumerator)
            enumerator->participation(&state);
        ++count;
    }
    return count;
}

bool Call::getCallParticipation(ParticipationState* out, bool* isOurs, const char* jid)
{
    for (const ParticipationState& state : m_participations) {
        if (strcasecmp(state.jid.c_str(), jid) != 0)
            continue;
        if (out)
            *out = state;
        if (isOurs)
            *isOurs = isOurResource(state.jid);
        return true;
    }
    return false;
}

bool Call::getLocalParticipation(ParticipationState* out)
{
    return getCallParticipation(out, nullptr, thisClientJid().c_str());
}

bool Call::phoneInCall()
{
    for (const ParticipationState& state : m_participations)
        if (state.phone && state.mainAudio && isOurResource(state.jid))
            return true;
    return false;
}

bool Call::otherClientInCall()
{
    const std::string self = thisClientJid();
    for (const ParticipationState& state : m_participations)
        if (state.jid != self && isOurResource(state.jid))
            return true;
    return false;
}

// Applying the media session's and the personal node's events (UI thread).

bool Call::applyMediaEvent(ServerObjectEvent* event)
{
    ModelHub* user = getModelHub();
    switch (event->getType()) {
    case SERVER_OBJECT_EVENT_SESSION_CONNECTED:
        m_mediaSessionConnected = true;
        refreshParticipation();
        invitePendingParticipants();
        return true;
    case SERVER_OBJECT_EVENT_SESSION_FAILED: {
        const auto* failed = static_cast<ServerObjectEventCondition*>(event);
        if (m_mediaSession) {
            if (failed->m_condition == ::Xmpp::ERROR_CONDITION_NO_RESPONSE) {
                m_mediaSessionFailed = true;
            } else if (failed->m_condition == ::Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST) {
                m_mediaSessionConnected = false;
                m_mediaSession->retry();
            }
        }
        withdrawParticipation();
        return true;
    }
    case SERVER_OBJECT_EVENT_MEDIA_FAILED: {
        const auto* failed = static_cast<ServerObjectEventMediaFailed*>(event);
        m_mediaSessionFailed = true;
        m_mediaSessionConnected = !failed->m_fatal;
        withdrawParticipation();
        return true;
    }
    default:
        (void)user;
        return false;
    }
}

bool Call::applyParticipationEvent(ServerObjectEvent* event)
{
    ModelHub* user = getModelHub();
    const ParticipationState& state =
        static_cast<ServerObjectEventCallParticipation*>(event)->m_participation;
    bool notify = false;
    {
        EventsLock lock(user->eventsMutex());
        switch (event->getType()) {
        case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED:
            m_participations.insert(state);
            notify = m_participations.size() == 1;
            break;
        case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_REMOVED:
            m_participations.erase(state);
            notify = m_participations.empty();
            break;
        default:
            m_participations.erase(state);
            m_participations.insert(state);
            break;
        }
        if (notify)
            pushEvent(new ServerObjectEventStateChanged(), __FILE__, __LINE__);
    }
    user->refreshMuteStatus(true);
    return true;
}

void Call::writeMediaDebug(TextWriter* writer) const
{
    m_inviteText.writeDebug(writer);
    if (!m_pendingInvitations.empty()) {
        writer->printf("  Waiting to invite:\n");
        for (const PendingInvitation& pending : m_pendingInvitations)
            writer->printf("    %p using participation %p\n",
                           static_cast<void*>(pending.invitation.contact),
                           static_cast<void*>(pending.participation));
    }
    for (const ParticipationState& state : m_participations) {
        if (!isOurResource(state.jid)) {
            writer->printf("  Offline participation %s\n", state.jid.c_str());
            continue;
        }
        writer->printf("  %s %sparticipating with ", state.jid.c_str(),
                       state.phone ? "(phone) " : "");
        bool any = false;
        if (state.mainAudio) {
            writer->printf("audio; ");
            any = true;
        }
        if (state.mainVideo) {
            writer->printf("video: %u; ", static_cast<unsigned>(state.layout));
            any = true;
        }
        if (state.presenting) {
            writer->printf("presenting; ");
            any = true;
        }
        if (state.viewingPresentation) {
            writer->printf("receiving presentation; ");
            any = true;
        }
        if (!any)
            writer->printf("no media");
        writer->printf("\n");
    }
}

OUTGOING_CALL_STATE Call::computeOutgoingCallState() const
{
    if (m_state != CALL_STATE_IN_CALL)
        return OUTGOING_CALL_STATE_NONE;
    if (!m_participantList)
        return OUTGOING_CALL_STATE_CONNECTED;
    if (m_participantList->enumerateParticipants(nullptr) < 2) {
        RingingInvitee ringing;
        if (m_participantList->enumerateInvitedHereParticipants(&ringing) > 0)
            return ringing.m_ringing ? OUTGOING_CALL_STATE_RINGING : OUTGOING_CALL_STATE_CALLING;
    }
    return OUTGOING_CALL_STATE_CONNECTED;
}

} // namespace Models
} // namespace ClientCore
