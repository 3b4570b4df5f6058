// The call view (see call.h): participation, stream choice and call sounds.
#include "clients/pc/ui/call/call.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call_leave_dialog.h"
#include "clients/pc/ui/call/call_menus.h"
#include "clients/pc/ui/call/stream_choice.h"
#include "clients/pc/ui/settings/call_settings.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/sounds.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include "common/whiteboard/client_model.h"
#include "common/zv_timer/zv_timer.h"

#include <QMouseEvent>

#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

// Blocking changes older than this are not announced.
const unsigned long long kBlockingNoticeMilliseconds = 5000;

// Remembers the last stream of the enumeration that has audio.
class AudioStreamFinder : public ClientCore::Models::MediaStreamListEnumerator
{
public:
    void stream(ClientCore::Models::MediaStream* core) override
    {
        auto* s = dynamic_cast<Models::MediaStream*>(core);
        if (s && s->hasAudio())
            m_found = s;
    }
    Models::MediaStream* m_found = nullptr;
};

// Applies a chosen list to every stream of the call.
class StreamConfigurer : public ClientCore::Models::MediaStreamListEnumerator
{
public:
    StreamConfigurer(const QList<CallView::ChosenStream>& list, QSize displaySize)
        : m_list(list), m_displaySize(displaySize)
    {
    }

    void stream(ClientCore::Models::MediaStream* core) override
    {
        auto* s = dynamic_cast<Models::MediaStream*>(core);
        if (!s)
            return;
        bool earlierVideo = false;
        const CallView::ChosenStream* entry = nullptr;
        for (const CallView::ChosenStream& chosen : m_list) {
            if (chosen.stream == s) {
                entry = &chosen;
                break;
            }
            earlierVideo = earlierVideo || chosen.video;
        }
        if (!entry) {
            s->setMedia(false, false, false);
            return;
        }
        s->setMedia(entry->audio, entry->video, entry->whiteboard);
        if (!entry->video)
            return;
        m_videoAvailable = true;
        s->setLayout(entry->layout);
        if (earlierVideo)
            m_separate = s;
        else
            s->resize(unsigned(m_displaySize.width()), unsigned(m_displaySize.height()));
    }

    const QList<CallView::ChosenStream>& m_list;
    QSize m_displaySize;
    bool m_videoAvailable = false;
    Models::MediaStream* m_separate = nullptr;
};

class ParticipantCounter : public ClientCore::Models::ParticipantListEnumerator
{
public:
    void participant(ClientCore::Models::CallParticipation*) override { ++m_count; }
    unsigned m_count = 0;
};

Models::ParticipantList* participantListOf(Models::Call* call)
{
    return call ? static_cast<Models::ParticipantList*>(call->getParticipantList()) : nullptr;
}

// A client of this user: the same bare JID as this client's (the participation itself is gone
// by the time its removal is signalled).
bool isOwnClient(const QString& clientJid)
{
    char own[322] = {0};
    Xmpp::getBareJid(own, sizeof(own));
    const QString bare = clientJid.section('/', 0, 0);
    return own[0] && bare.compare(QString::fromUtf8(own), Qt::CaseInsensitive) == 0;
}

Models::CallParticipation* participantWithUid(Models::Call* call, uint32_t uid)
{
    Models::ParticipantList* list = participantListOf(call);
    return list ? static_cast<Models::CallParticipation*>(list->getParticipant(uid)) : nullptr;
}

} // namespace

CallView::CallView(PcClient::Models::Call* call, QWidget* parent)
    : QObject(parent), m_call(call), m_ringbackLoop(0),
      m_participationMode(Models::PARTICIPATION_MODE_NONE), m_doingAudio(false),
      m_doingVideo(false), m_sessionConnected(false), m_highlightedParticipant(nullptr),
      m_hoveredParticipant(nullptr), m_openParticipantMenus(0), m_userChoseLayout(false),
      m_presentationAtChoice(false), m_userLayout(ZvMessages::LAYOUT_NONE),
      m_videoMutedForAudioOnly(false), m_presentationWindow(nullptr), m_separateStreams(false)
{
    if (!m_call)
        return;
    m_call->reference(this, __FILE__, __LINE__);
    setCallState(m_call->getCallState());
    m_call->enumerateMediaStreams(this);

    connect(m_call, &Models::Call::signalStateChanged, this, &CallView::stateChanged);
    connect(m_call, &Models::Call::signalMediaStreamsChanged, this, &CallView::mediaStreamsChanged);
    connect(m_call, &Models::Call::signalCallParticipationAdded, this,
            &CallView::callParticipationAdded);
    connect(m_call, &Models::Call::signalCallParticipationRemoved, this,
            &CallView::callParticipationRemoved);
    connect(m_call, &Models::Call::signalCallParticipationModified, this,
            &CallView::callParticipationAdded);
    connect(m_call, &Models::Call::signalConnectionCreated, this, &CallView::connectionCreated);
    connect(m_call, &Models::Call::signalConnectionDestroyed, this, &CallView::connectionDestroyed);
    connect(m_call, &Models::Call::signalSessionFailed, this, &CallView::sessionFailed);
    connect(m_call, &Models::Call::signalSessionConnected, this, &CallView::sessionConnected);
    connect(m_call, &Models::Call::signalOutgoingStateChanged, this,
            &CallView::outgoingStateChanged);
    connect(m_call, &Models::Call::signalInfoChanged, this, &CallView::callInfoChanged);
    Models::ModelEventHandler* handler = Models::getEventHandler();
    connect(handler, &Models::ModelEventHandler::signalActiveEndpointChanged, this,
            &CallView::activeEndpointChanged);
    connect(handler, &Models::ModelEventHandler::signalActiveCallChanged, this,
            &CallView::activeCallChanged);
    connect(handler, &Models::ModelEventHandler::signalLocalSourcePresented, this,
            &CallView::chooseVideoStream);
    if (Models::ParticipantList* list = participantListOf(m_call))
        connect(list, &Models::ParticipantList::signalFocusChanged, this, &CallView::focusChanged);
    if (MediaSettingsObject* settings = getMediaSettingsObject()) {
        connect(settings, &MediaSettingsObject::signalVideoSourceAdded, this,
                &CallView::videoSourceAdded);
        connect(settings, &MediaSettingsObject::signalVideoSourceRemoved, this,
                &CallView::videoSourceRemoved);
    }

    bool madeHere = false;
    if (Models::getActiveCall(&madeHere) == m_call && madeHere) {
        joinConference(m_call->joinMode());
        if (m_call->createdHere())
            chooseStreamsAutomatically();
    }
    m_call->okToRetryMediaSession();
    Q_EMIT leaveOptionsChanged();
    announceBlocking();
}

CallView::~CallView()
{
    if (!m_call)
        return;
    m_call->setJoinWhenActive(Models::PARTICIPATION_MODE_NONE);
    stopRingback();
    deletePresentationWindow();
    m_call->release(this, __FILE__, __LINE__);
}

PcClient::Models::Call* CallView::call()
{
    return m_call;
}

Models::PARTICIPATION_MODE CallView::isInConference() const
{
    return m_participationMode;
}

bool CallView::isActiveCall() const
{
    return m_call && Models::getActiveCall(nullptr) == m_call;
}

bool CallView::endpointContributes(
    ZvManagementClientMessages::ResourceConnectionParameters* out) const
{
    Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr);
    std::memset(out, 0, sizeof(*out));
    return endpoint && m_call && m_call->isContributing(endpoint, out);
}

void CallView::stream(ClientCore::Models::MediaStream*)
{
    ZvManagementClientMessages::ResourceConnectionParameters parameters;
    if (endpointContributes(&parameters))
        connectionCreated(nullptr, &parameters);
}

// A change time of 0 means never blocked (the call stores 0 when a block ends): nothing to
// announce, even in the first seconds of the clock.
static bool recentChange(unsigned long long changedAt, unsigned long long now)
{
    return changedAt != 0 && changedAt + kBlockingNoticeMilliseconds > now;
}

void CallView::announceBlocking()
{
    const unsigned long long now = zv_timer_now();
    unsigned long long changedAt = 0;
    bool blocked = m_call->isAudioRemotelyBlocked(&changedAt);
    if (recentChange(changedAt, now))
        Q_EMIT audioBlockStatusChanged(blocked);
    changedAt = 0;
    blocked = m_call->isVideoRemotelyBlocked(&changedAt);
    if (recentChange(changedAt, now))
        Q_EMIT videoBlockStatusChanged(blocked);
}

// Joining and the automatic choice.

void CallView::joinConference(Models::PARTICIPATION_MODE mode)
{
    if (mode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE && m_call && m_call->shouldAlertUser())
        Models::muteAudio(false);
    if (mode != m_participationMode)
        m_userChoseLayout = false;
    m_participationMode = mode;
}

void CallView::chooseStreamsAutomatically()
{
    const bool full = m_participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE;
    if (Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr)) {
        m_doingAudio = false;
        m_doingVideo = endpoint->numScreens() == 0 && full;
    } else if (m_call && m_call->phoneInCall()) {
        m_doingAudio = false;
        m_doingVideo = full;
    } else {
        m_doingAudio = full;
        m_doingVideo = full;
        m_separateStreams =
            m_separateStreams && m_participationMode != Models::PARTICIPATION_MODE_JOIN;
    }
    Q_EMIT localParticipationChanged(m_participationMode, m_doingVideo, m_doingAudio);
    chooseVideoStream();
}

// Choosing streams.

void CallView::chooseVideoStream()
{
    if (m_participationMode == Models::PARTICIPATION_MODE_NONE || !isActiveCall() ||
        m_call->getCallState() != ClientCore::Models::Call::CALL_STATE_IN_CALL)
        return;
    StreamFinder finder(ZvMessages::LAYOUT_PRESENTATION, nullptr);
    m_call->enumerateMediaStreams(&finder);
    const bool presentationNow = finder.m_found != nullptr;
    const bool userChoice = m_userChoseLayout && (m_presentationAtChoice == presentationNow ||
                                                  m_userLayout == ZvMessages::LAYOUT_NONE);
    const bool separate = Models::currentPresentingStream() && !Models::getActiveEndpoint(nullptr)
                              ? true
                              : m_separateStreams;
    StreamPicker picker(m_userLayout, userChoice, separate, m_participationMode);
    m_call->enumerateMediaStreams(&picker);
    m_mainStream.stream = picker.getStream();
    m_mainStream.layout = picker.getLayout();
    m_mainStream.video = true;
    m_mainStream.whiteboard = m_mainStream.stream && m_mainStream.stream->hasWhiteboard();
    processChosenVideoStream();
    Q_EMIT layoutChanged(m_mainStream.stream, m_mainStream.layout);
}

void CallView::processChosenVideoStream()
{
    QList<ChosenStream> list;
    Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr);
    if (endpoint && endpoint->numScreens() != 0 && endpoint->isConnected()) {
        // The room system shows the people; this computer asks at most for the presentation.
        StreamFinder finder(ZvMessages::LAYOUT_PRESENTATION, nullptr);
        m_call->enumerateMediaStreams(&finder);
        if (finder.m_found && !Models::currentPresentingStream()) {
            ChosenStream entry;
            entry.stream = finder.m_found;
            entry.video = true;
            entry.whiteboard = finder.m_found->hasWhiteboard();
            entry.layout = ZvMessages::LAYOUT_PRESENTATION;
            list.append(entry);
        }
        localVideoStreamChosen(list);
        const bool main =
            m_mainStream.stream && m_mainStream.layout != ZvMessages::LAYOUT_PRESENTATION;
        const bool extended =
            m_mainStream.stream && (m_mainStream.layout == ZvMessages::LAYOUT_PRESENTATION ||
                                    m_mainStream.layout == ZvMessages::LAYOUT_COMBINED);
        remoteVideoStreamChosen(main, m_mainStream.layout, extended);
        return;
    }
    bool audioTaken = false;
    if (m_mainStream.stream) {
        ChosenStream entry = m_mainStream;
        entry.audio = m_mainStream.stream->hasAudio() && m_doingAudio;
        audioTaken = entry.audio;
        list.append(entry);
    }
    if (!audioTaken && m_doingAudio) {
        AudioStreamFinder audio;
        m_call->enumerateMediaStreams(&audio);
        if (audio.m_found) {
            ChosenStream entry;
            entry.stream = audio.m_found;
            entry.audio = true;
            list.append(entry);
        }
    }
    if (m_separateStreams) {
        StreamFinder finder(ZvMessages::LAYOUT_PRESENTATION, m_mainStream.stream);
        m_call->enumerateMediaStreams(&finder);
        if (finder.m_found) {
            ChosenStream entry;
            entry.stream = finder.m_found;
            entry.video = true;
            entry.whiteboard = finder.m_found->hasWhiteboard();
            entry.layout = ZvMessages::LAYOUT_PRESENTATION;
            list.append(entry);
        }
    }
    localVideoStreamChosen(list);
    remoteVideoStreamChosen(true, m_mainStream.layout, true);
}

void CallView::remoteVideoStreamChosen(bool main, ZvMessages::Layout layout, bool extended)
{
    printf("remoteVideoStreamChosen main: %d, mainLayout: %d, extended: %d \n", int(main),
           int(layout), int(extended));
    fflush(stdout);
    Models::setLayoutToRemoteEndpoint(main, layout, extended);
}

void CallView::localVideoStreamChosen(const QList<ChosenStream>& list)
{
    if (!isActiveCall())
        return;
    m_chosenStreams = list;
    StreamConfigurer configurer(m_chosenStreams, getVideoDisplaySize());
    m_call->enumerateMediaStreams(&configurer);
    if (configurer.m_separate) {
        openPresentationWindow(configurer.m_separate);
    } else {
        m_separateStreams = false;
        closePresentationWindow();
    }
    Models::participateWithMedia(m_doingVideo, m_doingAudio, nullptr,
                                 m_participationMode == Models::PARTICIPATION_MODE_JOIN);
    updateScreenSaveDisable();
    Q_EMIT videoAvailable(configurer.m_videoAvailable);
}

Models::MediaStream* CallView::getVideoStream()
{
    for (const ChosenStream& chosen : m_chosenStreams)
        if (chosen.video)
            return chosen.stream;
    return nullptr;
}

Models::MediaStream* CallView::getSecondaryVideoStream()
{
    bool first = true;
    for (const ChosenStream& chosen : m_chosenStreams) {
        if (!chosen.video)
            continue;
        if (!first)
            return chosen.stream;
        first = false;
    }
    return nullptr;
}

bool CallView::hasRequestedVideo()
{
    return getVideoStream() != nullptr;
}

// Call state, sounds and the media session.

void CallView::stateChanged(ClientCore::Models::Call::CALL_STATE state,
                            ClientCore::Models::Call::CALL_STATE)
{
    setCallState(state);
}

void CallView::setCallState(ClientCore::Models::Call::CALL_STATE state)
{
    using ClientCore::Models::Call;
    if (state != Call::CALL_STATE_IN_CALL)
        m_sessionConnected = false;
    if (state == Call::CALL_STATE_ACTIVE || state == Call::CALL_STATE_INVITED) {
        Q_EMIT videoAvailable(false);
    } else if (state == Call::CALL_STATE_ON_HOLD) {
        m_doingAudio = false;
        m_doingVideo = false;
        Q_EMIT videoAvailable(false);
        Q_EMIT localParticipationChanged(m_participationMode, false, false);
    } else if (state == Call::CALL_STATE_ENDED) {
        m_participationMode = Models::PARTICIPATION_MODE_NONE;
        Q_EMIT localParticipationChanged(m_participationMode, m_doingVideo, m_doingAudio);
    }
    chooseVideoStream();
}

void CallView::stopRingback()
{
    if (m_ringbackLoop) {
        stopLoop(m_ringbackLoop);
        m_ringbackLoop = 0;
    }
}

void CallView::outgoingStateChanged(ClientCore::Models::OUTGOING_CALL_STATE state,
                                    ClientCore::Models::OUTGOING_CALL_STATE oldState)
{
    printf("Outgoing state change %u->%u\n", unsigned(oldState), unsigned(state));
    fflush(stdout);
    switch (state) {
    case ClientCore::Models::OUTGOING_CALL_STATE_NONE:
    case ClientCore::Models::OUTGOING_CALL_STATE_CALLING:
        stopRingback();
        break;
    case ClientCore::Models::OUTGOING_CALL_STATE_RINGING:
        stopRingback();
        m_ringbackLoop = loopSound(SOUND_RESOURCE_RINGBACK);
        break;
    case ClientCore::Models::OUTGOING_CALL_STATE_CONNECTED:
        stopRingback();
        if (m_participationMode != Models::PARTICIPATION_MODE_NONE)
            playSound(SOUND_RESOURCE_JOIN_CALL);
        break;
    default:
        break;
    }
}

void CallView::sessionConnected()
{
    if (m_call->getOutgoingCallState() == ClientCore::Models::OUTGOING_CALL_STATE_CONNECTED &&
        !m_sessionConnected)
        playSound(SOUND_RESOURCE_JOIN_CALL);
    m_sessionConnected = true;
}

void CallView::sessionFailed()
{
    // A session that never connected is retried by the core; only a lost one is reported.
    // A view whose call is no longer the active one has no media left to stop: what it would
    // stop and leave is the call that is active now (a failure reported after the user took
    // another call ended the new call's session before its answer and sent the user home).
    if (!m_sessionConnected || !isActiveCall())
        return;
    // The call is left, not only its media: a participant without media stayed in the call,
    // which the other side then waited in alone, and which this side could only return to.
    leaveCommon();
    m_call->leave(false);
    updateScreenSaveDisable();
    showHomeScreen();
    Q_EMIT showSessionFailedDialog();
}

// Other clients of the same user.

void CallView::callParticipationAdded(QString clientJid, bool phone, bool audio, bool video, bool)
{
    printf("%s %u %u %u\n", "callParticipationAdded", unsigned(phone), unsigned(audio),
           unsigned(video));
    fflush(stdout);
    char own[322] = {0};
    Xmpp::getFullJid(own, sizeof(own));
    const QByteArray jid = clientJid.toUtf8();
    if (jid == QByteArray(own))
        return;
    bool ours = false;
    if (!m_call->getCallParticipation(nullptr, &ours, jid.constData()) || !ours)
        return;
    bool changed = false;
    if (audio && m_doingAudio) {
        m_doingAudio = false;
        changed = true;
    }
    if (video && m_doingVideo) {
        m_doingVideo = false;
        changed = true;
    }
    if (m_participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE && !m_doingAudio &&
        !m_doingVideo) {
        // The other client took over everything: this computer goes home.
        stopSeparateStreams();
        m_participationMode = Models::PARTICIPATION_MODE_NONE;
        Models::stopParticipatingWithMedia();
        updateScreenSaveDisable();
        showHomeScreen();
        Q_EMIT localParticipationChanged(Models::PARTICIPATION_MODE_NONE, false, false);
        return;
    }
    if (changed) {
        chooseVideoStream();
        Q_EMIT localParticipationChanged(m_participationMode, m_doingVideo, m_doingAudio);
    }
    Q_EMIT leaveOptionsChanged();
}

void CallView::callParticipationRemoved(QString clientJid, bool phone, bool, bool, bool)
{
    // Only the user's own phone hands the audio back: another participant's phone leaving must
    // not switch this computer's microphone on while the user's phone still carries the call.
    if (phone && isOwnClient(clientJid) &&
        m_participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE && m_doingVideo &&
        !m_doingAudio) {
        Models::muteAudio(false);
        m_doingAudio = true;
        chooseVideoStream();
        Q_EMIT localParticipationChanged(m_participationMode, m_doingVideo, m_doingAudio);
    }
    Q_EMIT leaveOptionsChanged();
}

// Streams and connections.

void CallView::mediaStreamsChanged()
{
    if (m_presentationWindow) {
        StreamFinder finder(ZvMessages::LAYOUT_PRESENTATION, nullptr);
        m_call->enumerateMediaStreams(&finder);
        if (!finder.m_found)
            Q_EMIT presentationStreamDestroyed();
    }
    chooseVideoStream();
    ZvManagementClientMessages::ResourceConnectionParameters parameters;
    if (endpointContributes(&parameters))
        connectionCreated(nullptr, &parameters);
}

void CallView::connectionCreated(
    Models::SipEndpoint*,
    const ZvManagementClientMessages::ResourceConnectionParameters* parameters)
{
    ZvMessages::Layout layout = ZvMessages::LAYOUT_NONE;
    if (parameters->m_mainVideo)
        layout = ZvMessages::Layout(parameters->m_layout);
    else if (parameters->m_presentation)
        layout = ZvMessages::LAYOUT_PRESENTATION;
    StreamFinder finder(layout, nullptr);
    m_call->enumerateMediaStreams(&finder);
    m_mainStream.stream = finder.m_found;
    m_mainStream.layout = layout;
    Q_EMIT layoutChanged(m_mainStream.stream, m_mainStream.layout);
}

void CallView::connectionDestroyed(Models::SipEndpoint*) {}

void CallView::callInfoChanged()
{
    Q_EMIT leaveOptionsChanged();
    announceBlocking();
}

void CallView::focusChanged(Models::CallParticipation*)
{
    chooseVideoStream();
}

void CallView::videoSourceAdded()
{
    if (isActiveCall() && m_call->getCallState() == ClientCore::Models::Call::CALL_STATE_IN_CALL)
        processChosenVideoStream();
}

void CallView::videoSourceRemoved()
{
    videoSourceAdded();
}

// Active call and endpoint.

void CallView::activeCallChanged(Models::Call* call, bool setLocally)
{
    if (call != m_call) {
        Models::muteAudio(false);
        Models::muteVideo(false);
        m_participationMode = Models::PARTICIPATION_MODE_NONE;
        m_doingAudio = false;
        m_doingVideo = false;
        if (m_presentationWindow)
            stopSeparateStreams();
        Q_EMIT presentationStreamDestroyed();
    } else {
        if (setLocally)
            m_participationMode = m_call->joinMode();
        m_doingAudio = false;
        m_doingVideo = m_call->getCallState() == ClientCore::Models::Call::CALL_STATE_IN_CALL &&
                       m_participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE;
    }
    Q_EMIT localParticipationChanged(m_participationMode, m_doingVideo, m_doingAudio);
    chooseVideoStream();
}

void CallView::activeEndpointChanged(Models::SipEndpoint* endpoint, bool setLocally)
{
    if (endpoint) {
        if (setLocally)
            m_participationMode = Models::PARTICIPATION_MODE_JOIN_ALTERNATE;
        connect(endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
                &CallView::endpointConnectionStatusChanged, Qt::UniqueConnection);
        const bool full = m_participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE;
        const bool video = endpoint->numScreens() != 0;
        m_doingAudio = m_doingAudio && !endpoint->isConnected() && full;
        if (video && m_presentationWindow)
            stopSeparateStreams();
        m_doingVideo = m_doingVideo && full && !(video && endpoint->isConnected());
    } else {
        m_doingVideo = m_participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE;
    }
    if (setLocally) {
        if (!endpoint)
            m_doingAudio = m_participationMode == Models::PARTICIPATION_MODE_JOIN_ALTERNATE;
        chooseVideoStream();
    } else if (endpoint) {
        ZvManagementClientMessages::ResourceConnectionParameters parameters;
        if (endpointContributes(&parameters))
            connectionCreated(nullptr, &parameters);
        if (m_participationMode != Models::PARTICIPATION_MODE_NONE)
            chooseVideoStream();
    }
    Q_EMIT localParticipationChanged(m_participationMode, m_doingVideo, m_doingAudio);
}

void CallView::endpointConnectionStatusChanged(bool connected)
{
    Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr);
    if (!endpoint || !connected)
        return;
    m_doingAudio = false;
    m_doingVideo = m_doingVideo && endpoint->numScreens() == 0;
    Q_EMIT localParticipationChanged(m_participationMode, m_doingVideo, m_doingAudio);
    if (endpoint->numScreens() != 0 && m_userLayout == ZvMessages::LAYOUT_NONE)
        m_userChoseLayout = false;
    if (m_participationMode != Models::PARTICIPATION_MODE_NONE)
        chooseVideoStream();
}

// User choices.

void CallView::videoStreamChosenByUser(ZvMessages::Layout layout)
{
    m_userChoseLayout = true;
    m_userLayout = layout;
    StreamFinder finder(ZvMessages::LAYOUT_PRESENTATION, nullptr);
    if (m_call)
        m_call->enumerateMediaStreams(&finder);
    m_presentationAtChoice = finder.m_found != nullptr;
    if (layout == ZvMessages::LAYOUT_NONE) {
        stopSeparateStreams();
        if (Models::videoMuted() == ClientCore::Models::MUTE_STATE_UNMUTED) {
            Models::muteVideo(true);
            m_videoMutedForAudioOnly = true;
        }
    } else if (m_videoMutedForAudioOnly) {
        Models::muteVideo(false);
        m_videoMutedForAudioOnly = false;
    }
    chooseVideoStream();
}

void CallView::separateStreams(bool popout)
{
    if (popout) {
        m_userChoseLayout = false;
        m_separateStreams = true;
    } else {
        stopSeparateStreams();
    }
    chooseVideoStream();
}

void CallView::stopSeparateStreams()
{
    m_separateStreams = false;
    if (!m_presentationWindow)
        return;
    closePresentationWindow();
    chooseVideoStream();
}

void CallView::doVideo(bool on)
{
    m_doingVideo = on;
    Q_EMIT localParticipationChanged(m_participationMode, on, m_doingAudio);
    chooseVideoStream();
}

bool CallView::isDoingVideo()
{
    return m_doingVideo;
}

void CallView::doAudio(bool on)
{
    if (Models::getActiveEndpoint(nullptr))
        Models::setActiveEndpoint(nullptr);
    m_doingAudio = on;
    chooseVideoStream();
}

bool CallView::isDoingAudio()
{
    return m_doingAudio;
}

// Leaving.

void CallView::leaveCommon()
{
    m_participationMode = Models::PARTICIPATION_MODE_NONE;
    m_doingAudio = false;
    m_doingVideo = false;
    Models::muteAudio(false);
    Models::muteVideo(false);
    Q_EMIT localParticipationChanged(Models::PARTICIPATION_MODE_NONE, false, false);
}

void CallView::leave(bool maintainSlaveEndpoint)
{
    leaveCommon();
    m_call->leave(maintainSlaveEndpoint);
    playSound(SOUND_RESOURCE_LEAVE_CALL);
}

void CallView::leave()
{
    leave(false);
}

void CallView::end()
{
    leaveCommon();
    m_call->leave(false);
    m_call->end();
    playSound(SOUND_RESOURCE_LEAVE_CALL);
}

void CallView::stopParticipating()
{
    leaveCommon();
    Models::stopParticipatingWithMedia();
    updateScreenSaveDisable();
    showHomeScreen();
}

void CallView::hold()
{
    m_call->hold();
}

CallLeaveDialog* CallView::getLeaveOptions(bool* leaveEndsConference)
{
    const bool other = m_call->otherClientInCall();
    const bool willEnd = m_call->leaveWillEndConference();
    const bool canEnd = m_call->canEndConference() || willEnd;
    const bool meetroom = m_call->getMeetRoom() != nullptr;
    const int actions = int(other) + int(!willEnd) + int(canEnd);
    if (actions == 1) {
        if (leaveEndsConference)
            *leaveEndsConference = willEnd && !other;
        return nullptr;
    }
    if (leaveEndsConference)
        *leaveEndsConference = false;
    ParticipantCounter counter;
    if (Models::ParticipantList* list = participantListOf(m_call))
        list->enumerateParticipants(&counter);
    CallLeaveDialog* dialog = new CallLeaveDialog(counter.m_count, !willEnd, meetroom, canEnd,
                                                  other, getMainWindowWidget());
    connect(dialog, &CallLeaveDialog::leavePressed, this, qOverload<>(&CallView::leave));
    connect(dialog, &CallLeaveDialog::callLeaveDialogOptionClicked, this,
            &CallView::callLeaveDialogOptionClicked);
    if (willEnd)
        connect(dialog, &CallLeaveDialog::endPressed, this, qOverload<>(&CallView::leave));
    else
        connect(dialog, &CallLeaveDialog::endPressed, this, &CallView::end);
    connect(dialog, &CallLeaveDialog::disconnectPressed, this, &CallView::stopParticipating);
    return dialog;
}

// Participants.

ParticipantMenu* CallView::getParticipantMenu(Models::CallParticipation* participant,
                                              bool withTitle) const
{
    if (!participant || !m_call)
        return nullptr;
    const bool local = participant->isLocal();
    const bool canBlockAudio = local ? m_call->canBlockOwnAudio() : m_call->canBlockOthersAudio();
    const bool canBlockVideo = local ? m_call->canBlockOwnVideo() : m_call->canBlockOthersVideo();
    if (!withTitle && !m_call->canModifyParticipants() && !m_call->canBlockOthersAudio() &&
        !m_call->canBlockOthersVideo())
        return nullptr;
    ParticipantMenu* menu =
        new ParticipantMenu(participant, withTitle, m_call->canModifyParticipants(), canBlockAudio,
                            canBlockVideo, nullptr);
    connect(menu, &ParticipantMenu::remove, this, &CallView::removePressed);
    connect(menu, &ParticipantMenu::focus, this, &CallView::focusPressed);
    connect(menu, &ParticipantMenu::audioMuteParticipant, this, &CallView::audioMutePressed);
    connect(menu, &ParticipantMenu::videoMuteParticipant, this, &CallView::videoMutePressed);
    if (Models::ParticipantList* list = participantListOf(m_call)) {
        connect(list, &Models::ParticipantList::signalParticipantRemoved, menu,
                &ParticipantMenu::participantLeft);
        connect(list, &Models::ParticipantList::signalParticipantLeft, menu,
                &ParticipantMenu::participantLeft);
    }
    return menu;
}

void CallView::removePressed(Models::CallParticipation* participant)
{
    participant->removeFromCall();
}

void CallView::focusPressed(Models::CallParticipation* participant, bool checked)
{
    if (checked)
        participant->setActiveSpeaker();
    else
        m_call->clearFocusedParticipant();
}

void CallView::audioMutePressed(Models::CallParticipation* participant)
{
    const bool blocked = !participant->isAudioRemotelyBlocked();
    if (participant->isLocal())
        m_call->remotelyBlockSelfAudio(blocked);
    else
        participant->remotelyBlockAudio(blocked);
}

void CallView::videoMutePressed(Models::CallParticipation* participant)
{
    const bool blocked = !participant->isVideoRemotelyBlocked();
    if (participant->isLocal())
        m_call->remotelyBlockSelfVideo(blocked);
    else
        participant->remotelyBlockVideo(blocked);
}

void CallView::dtmfPressed(char key)
{
    const char digits[2] = {key, 0};
    m_call->sendDtmf(digits);
}

void CallView::highlightParticipant(Models::CallParticipation* participant, bool highlight)
{
    if (highlight) {
        m_highlightedParticipant = participant;
    } else if (participant == m_highlightedParticipant) {
        m_highlightedParticipant = nullptr;
        Q_EMIT clearHighlightPane();
        return;
    }
    if (m_highlightedParticipant)
        Q_EMIT highlightPane(m_highlightedParticipant->uid());
    else
        Q_EMIT clearHighlightPane();
}

void CallView::displayPaneMouseOver(uint32_t uid, bool)
{
    if (Models::CallParticipation* participant = participantWithUid(m_call, uid)) {
        m_hoveredParticipant = participant;
        Q_EMIT participantHighlighted(participant);
    }
}

void CallView::displayPaneMouseOut(uint32_t, bool)
{
    m_hoveredParticipant = nullptr;
    if (m_openParticipantMenus == 0)
        Q_EMIT participantHighlighted(nullptr);
}

void CallView::participantMenuDestroyed()
{
    --m_openParticipantMenus;
}

void CallView::displayPaneClicked(QMouseEvent* event, Models::MediaStream* stream,
                                  const client_side_compose_lookup_result* paneInfo)
{
    if (!paneInfo)
        return;
    QPoint local;
    QPoint screen;
    if (event) {
        local = event->localPos().toPoint();
        screen = event->screenPos().toPoint();
    }
    if (paneInfo->pane_flags & 0x10) {
        PopupMenu menu(m_presentationWindow != nullptr, m_call, stream, paneInfo, local, nullptr);
        connect(&menu, &PopupMenu::separateStreams, this, &CallView::separateStreams);
        connectZoom(&menu);
        connect(&menu, &PopupMenu::requestAnnotationPressed, this, &CallView::requestAnnotation);
        connect(&menu,
                qOverload<Models::MediaStream*, uint32_t, float, float>(
                    &PopupMenu::annotateButtonPressed),
                this,
                [this](Models::MediaStream* s, uint32_t, float, float) { fakeAnnotation(s); });
        connect(this, &CallView::presentationStreamDestroyed, &menu, &QMenu::close);
        connect(this, &CallView::displayHidden, &menu, &QMenu::close);
        menu.move(screen);
        menu.exec();
        return;
    }
    Models::CallParticipation* participant = participantWithUid(m_call, paneInfo->uid);
    if (!participant)
        return;
    ParticipantMenu* menu = getParticipantMenu(participant, event != nullptr);
    if (!menu)
        return;
    connect(this, &CallView::displayHidden, menu, &QMenu::close);
    connect(menu, &QObject::destroyed, this, &CallView::participantMenuDestroyed);
    ++m_openParticipantMenus;
    Q_EMIT participantHighlighted(participant);
    menu->exec(screen);
    menu->deleteLater();
}

// Annotation.

void CallView::requestAnnotation(Models::MediaStream* stream)
{
    if (stream)
        stream->requestAnnotation(true);
}

void CallView::fakeAnnotation(Models::MediaStream* stream)
{
    if (!stream)
        return;
    const unsigned long long time = zv_timer_now();
    whiteboard::PenDownEvent down;
    down.attrs.set_width(1.0f);
    down.attrs.set_simplify(false);
    down.pen = -1;
    whiteboard::PenEvent event = down;
    stream->annotate(event, time);
    const int pen = std::get<whiteboard::PenDownEvent>(event).pen;
    const float points[3][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 2.0f}};
    for (const auto& point : points) {
        whiteboard::AddPointEvent add;
        add.x = point[0];
        add.y = point[1];
        add.pen = pen;
        event = add;
        stream->annotate(event, time);
    }
    whiteboard::PenUpEvent up;
    up.pen = pen;
    event = up;
    stream->annotate(event, time);
}

} // namespace Ui
} // namespace PcClient
