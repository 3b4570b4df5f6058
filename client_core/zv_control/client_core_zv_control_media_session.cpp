// One call's media session: its RTP, audio and video sessions, the offers and answers, the
// request counters and the status, DTMF and debug text.
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"

#include "client_core/zv_control/client_core_zv_control_media_session_statistics.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions_map.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/sdp/sdp_writer.h"

#include <atomic>
#include <cstring>

namespace ClientCore {
namespace ZvControl {

namespace {

std::atomic<unsigned> numExistingSessions{0};

// The SDP text shown in the debug report, with ICE passwords and SDES keys as "***".
void writeMaskedSdp(TextWriter* writer, const SessionDescription* description)
{
    char text[4096];
    Sdp::writeSdp(text, sizeof(text), description);
    text[sizeof(text) - 1] = 0;
    const char* line = text;
    while (*line) {
        const char* end = strchr(line, '\n');
        size_t length = end ? static_cast<size_t>(end - line + 1) : strlen(line);
        const char* password = "a=ice-pwd:";
        const char* key = strstr(line, "inline:");
        if (strncmp(line, password, strlen(password)) == 0) {
            writer->printf("%s***\r\n", password);
        } else if (key && key < line + length) {
            writer->stringCopy(line, static_cast<unsigned long>(key - line));
            writer->stringCopyTerminated("inline:***");
            // What follows the key (lifetime, MKI) is part of the key parameter: dropped too.
            writer->stringCopyTerminated("\r\n");
        } else {
            writer->stringCopy(line, static_cast<unsigned long>(length));
        }
        line += length;
    }
}

} // namespace

unsigned MediaSession::existingSessions()
{
    return numExistingSessions.load();
}

MediaSession::MediaSession(const MediaSessionCreateParameters* parameters, const ZvGuid* callGuid,
                           ::Xmpp::CommonInterface* client, const char* mediaServerAddress,
                           DeviceListInterface* deviceList, MediaSessionEventHandler* handler,
                           Media::MediaFactoryInterface* factory, void* opaque,
                           unsigned protocolVersion)
    : m_callGuid(*callGuid), m_client(client), m_deviceList(deviceList),
      m_txBandwidth(parameters->m_transmitBandwidth), m_rxBandwidth(parameters->m_receiveBandwidth),
      m_handler(handler), m_factory(factory), m_protocolVersion(protocolVersion)
{
    ++numExistingSessions;
    m_changes = new MediaSessionChanges(this, mediaServerAddress);
    zv_mutex_lock(changesMutex, __FILE__, __LINE__);
    mediaSessionChanges()[makeSessionKey(&m_callGuid, m_client)] = m_changes;
    zv_mutex_unlock(changesMutex, __FILE__, __LINE__);

    zv_string_copy(m_clientName, sizeof(m_clientName),
                   parameters->m_clientName ? parameters->m_clientName : "");
    zv_string_copy(m_clientVersion, sizeof(m_clientVersion),
                   parameters->m_clientVersion ? parameters->m_clientVersion : "");
    zv_string_copy(m_mediaServerAddress, sizeof(m_mediaServerAddress),
                   mediaServerAddress ? mediaServerAddress : "");

    bool single = parameters->m_flagB;
    makeRtpSession(parameters, single);
    zv_guid_generate(&m_audioStreamGuid);
    Media::AudioSessionCreateParameters audio = {};
    audio.m_rtpSession = m_rtpSessions[0].m_session;
    m_audioSession = m_factory->createAudioSession(&audio, m_changes, opaque);
    if (!single)
        makeRtpSession(parameters, true);

    zv_guid_generate(&m_mainVideoStreamGuid);
    Media::VideoSessionCreateParameters video = {};
    video.m_contentFlags = 8;
    video.m_rtpSession = m_numRtpSessions ? m_rtpSessions[m_numRtpSessions - 1].m_session : nullptr;
    video.m_extended = parameters->m_firstVideoSessionOnly;
    video.m_frameworkDisplay = !clientRendersVideoFlag();
    m_videoSession = m_factory->createVideoSession(&video, m_changes, m_changes, opaque);
    if (!parameters->m_firstVideoSessionOnly) {
        zv_guid_generate(&m_extendedVideoStreamGuid);
        video.m_extended = true;
        m_extendedVideoSession = m_factory->createVideoSession(&video, nullptr, nullptr, opaque);
    }

    m_status.m_guid = m_callGuid;
    m_ownBackchannel.m_call = m_callGuid;
    m_status.m_audioMuted = m_factory->audioMuted();
    m_status.m_videoMuted = m_factory->videoMuted();
}

MediaSession::~MediaSession() = default;

void MediaSession::makeRtpSession(const MediaSessionCreateParameters* parameters,
                                  bool withBandwidth)
{
    Media::RtpSessionCreateParameters rtp = {};
    rtp.m_multiplexRtcp = parameters->m_flagA;
    rtp.m_iceEnabled = true;
    rtp.m_lyncCompatibility = false;
    rtp.m_reducedSizeRtcp = true;
    rtp.m_fastRtcp = true;
    if (withBandwidth) {
        rtp.m_videoReceiveBandwidth = parameters->m_transmitBandwidth;
        rtp.m_videoTransmitBandwidth = parameters->m_transmitBandwidth;
    }
    Media::RtpSessionInterface* session = m_factory->createRtpSession(&rtp, m_changes, nullptr);
    if (!session) {
        zv_printf("Media session %G: RTP session %u could not be made\n", &m_callGuid,
                  m_numRtpSessions);
        return;
    }
    m_rtpSessions[m_numRtpSessions++] = RtpSessionEntry{session, false, false};
}

bool MediaSession::allGathered() const
{
    for (unsigned i = 0; i < m_numRtpSessions; ++i) {
        if (!m_rtpSessions[i].m_candidatesGathered)
            return false;
    }
    return true;
}

void MediaSession::getGuid(ZvGuid* guid) const
{
    *guid = m_callGuid;
}

void MediaSession::retry()
{
    SessionsLock lock;
    for (unsigned i = 0; i < m_numRtpSessions; ++i)
        m_factory->reinitialiseRtpSession(m_rtpSessions[i].m_session);
    sendOffer();
    m_selectionPending = true;
    m_advertisementPending = true;
}

void MediaSession::configure(const MediaSessionCreateParameters* parameters)
{
    SessionsLock lock;
    zv_string_copy(m_clientName, sizeof(m_clientName),
                   parameters->m_clientName ? parameters->m_clientName : "");
    zv_string_copy(m_clientVersion, sizeof(m_clientVersion),
                   parameters->m_clientVersion ? parameters->m_clientVersion : "");
    if (parameters->m_receiveBandwidth != m_rxBandwidth) {
        m_rxBandwidth = parameters->m_receiveBandwidth;
        if (allGathered())
            sendOffer();
    }
    if (parameters->m_transmitBandwidth != m_txBandwidth) {
        m_txBandwidth = parameters->m_transmitBandwidth;
        // The last RTP session carries the video.
        if (m_numRtpSessions)
            m_factory->configureRtpSession(m_rtpSessions[m_numRtpSessions - 1].m_session,
                                           m_txBandwidth);
    }
}

void MediaSession::setParticipationType(PARTICIPATION_TYPE type)
{
    SessionsLock lock;
    m_status.m_type = type == PARTICIPATION_TYPE_OTHER
                          ? ZvMediaMessages::SESSION_STATUS_TYPE_SCREEN_SHARE
                          : ZvMediaMessages::SESSION_STATUS_TYPE_FULL;
    sendMediaSessionStatus();
}

void MediaSession::newExtendedVideoGuid()
{
    SessionsLock lock;
    if (!m_extendedVideoSession)
        return;
    zv_guid_generate(&m_extendedVideoStreamGuid);
    // The old presentation stream ends; the new one starts when the server asks for it.
    Media::TxVideoInterface* tx = m_factory->getTxVideo(m_extendedVideoSession);
    if (tx)
        tx->sendMedia(false);
    m_factory->releaseMediaObject(tx);
}

void MediaSession::sendOffer()
{
    if (m_counters.m_offersSent != m_counters.m_offerResponses) {
        m_offerPending = true;
        return;
    }
    Media::RtpSessionInterface* sessions[MAX_RTP_SESSIONS];
    for (unsigned i = 0; i < m_numRtpSessions; ++i)
        sessions[i] = m_rtpSessions[i].m_session;
    SessionDescription* description =
        m_factory->generateSessionDescription(sessions, m_numRtpSessions, nullptr, true);
    if (m_localDescription)
        SessionDescription::free(m_localDescription);
    m_localDescription = description;
    if (description) {
        description->bandwidth = m_rxBandwidth;
        m_factory->setLocalSessionDescription(description, sessions, m_numRtpSessions, nullptr);
    }

    ZvMediaMessagesV2::SessionOffer offer = {};
    offer.m_offer.m_resource = m_callGuid;
    zv_string_copy(offer.m_offer.m_clientName, sizeof(offer.m_offer.m_clientName), m_clientName);
    zv_string_copy(offer.m_offer.m_clientVersion, sizeof(offer.m_offer.m_clientVersion),
                   m_clientVersion);
    offer.m_offer.m_turnServerAddress = IpAddress();
    Media::MediaOptions options = {};
    m_factory->getMediaOptions(&options, sessions, m_numRtpSessions);
    offer.m_offer.m_latchVideoStreams = options.m_latchVideoStreams;
    offer.m_offer.m_disableDtlsAes = options.m_disableDtlsAes;
    offer.m_offer.m_sessionDescription = description;

    m_changes->awaitResponse();
    ++m_counters.m_offersSent;
    if (!offerSession(m_protocolVersion, &offer, m_changes->offerResponseHandler(), m_client,
                      m_mediaServerAddress)) {
        // Nothing went out: no answer will come, so the counters must not wait for one.
        --m_counters.m_offersSent;
        m_changes->cancelAwaitResponse();
        zv_printf("Media session %G: offer not sent\n", &m_callGuid);
    }
    m_offerPending = false;
}

void MediaSession::candidateGatheringRestart(Media::RtpSessionInterface* session)
{
    for (unsigned i = 0; i < m_numRtpSessions; ++i) {
        if (m_rtpSessions[i].m_session == session)
            m_rtpSessions[i].m_candidatesGathered = false;
    }
}

void MediaSession::candidateGatheringComplete(Media::RtpSessionInterface* session)
{
    for (unsigned i = 0; i < m_numRtpSessions; ++i) {
        if (m_rtpSessions[i].m_session == session)
            m_rtpSessions[i].m_candidatesGathered = true;
    }
    if (allGathered())
        sendOffer();
}

void MediaSession::iceComplete(Media::RtpSessionInterface* session)
{
    for (unsigned i = 0; i < m_numRtpSessions; ++i) {
        if (m_rtpSessions[i].m_session == session)
            m_rtpSessions[i].m_iceComplete = true;
    }
    for (unsigned i = 0; i < m_numRtpSessions; ++i) {
        if (!m_rtpSessions[i].m_iceComplete)
            return;
    }
    if (m_handler)
        m_handler->sessionConnected();
}

void MediaSession::lipSyncData(Media::MEDIA_TYPE type, const unsigned char* data,
                               unsigned long length)
{
    for (unsigned i = 0; i < m_numRtpSessions; ++i)
        m_rtpSessions[i].m_session->lipSyncData(type, data, length);
}

void MediaSession::updateMessageStats(const ResponseMessageStats* stats)
{
    bool outstanding = m_counters.m_offersSent != m_counters.m_offerResponses;
    m_counters.m_offerResponses += stats->m_offerResponses;
    m_counters.m_advertisementResponses += stats->m_advertisementResponses;
    m_counters.m_selectionResponses += stats->m_selectionResponses;
    m_counters.m_configureResponses += stats->m_configurationResponses;
    m_counters.m_backchannelAdvertisementResponses += stats->m_backchannelAdvertisementResponses;
    if (m_counters.m_offersSent != m_counters.m_offerResponses)
        return;
    if (m_offerPending) {
        sendOffer();
        return;
    }
    if (!m_remoteDescription)
        return;
    if (outstanding)
        sendMediaSessionStatus();
    sendPendingStreamRequests();
}

void MediaSession::serverAnswer(SessionDescription* description)
{
    ++m_counters.m_answersReceived;
    if (m_remoteDescription)
        SessionDescription::free(m_remoteDescription);
    m_remoteDescription = description;
    Media::RtpSessionInterface* sessions[MAX_RTP_SESSIONS];
    for (unsigned i = 0; i < m_numRtpSessions; ++i)
        sessions[i] = m_rtpSessions[i].m_session;
    m_factory->setRemoteSessionDescription(description, sessions, m_numRtpSessions, nullptr);
    if (!m_remoteDescription)
        return;
    // The requests held back until the session had an answer go out now.
    if (m_ownAdvertisement.m_count > 0 && m_advertisementPending) {
        sendAdvertisement();
        m_advertisementPending = false;
    }
    if (m_ownSelection.m_count > 0 && m_selectionPending) {
        sendSelection();
        m_selectionPending = false;
    }
}

void MediaSession::sendMediaSessionStatus()
{
    if (m_counters.m_offersSent == 0 || m_counters.m_offersSent != m_counters.m_offerResponses)
        return;
    ZvControl::sendSessionStatus(&m_status, m_client, m_mediaServerAddress);
}

void MediaSession::audioMuteStatus(bool muted)
{
    if (m_status.m_audioMuted == muted)
        return;
    m_status.m_audioMuted = muted;
    sendMediaSessionStatus();
}

void MediaSession::audioEchoStatus(bool echo)
{
    if (m_status.m_audioEcho == echo)
        return;
    m_status.m_audioEcho = echo;
    sendMediaSessionStatus();
}

void MediaSession::videoMuteStatus(bool muted)
{
    if (m_status.m_videoMuted == muted)
        return;
    m_status.m_videoMuted = muted;
    if (!muted && m_videoSession) {
        // The far end has nothing to decode from until the next intra frame.
        Media::TxVideoInterface* tx = m_factory->getTxVideo(m_videoSession);
        if (tx)
            tx->keyframe();
        m_factory->releaseMediaObject(tx);
    }
    sendMediaSessionStatus();
}

void MediaSession::sendDtmf(const char* digits)
{
    SessionsLock lock;
    Media::TxAudioInterface* tx = m_audioSession ? m_factory->getTxAudio(m_audioSession) : nullptr;
    bool inBand = tx && tx->sendDtmf(digits);
    if (m_audioSession)
        m_factory->releaseMediaObject(tx);
    if (inBand)
        return;
    ZvMediaMessages::DtmfData dtmf = {};
    dtmf.m_guid = m_callGuid;
    zv_string_copy(dtmf.m_digits, sizeof(dtmf.m_digits), digits ? digits : "");
    ZvControl::sendDtmf(&dtmf, m_client, m_mediaServerAddress);
}

void MediaSession::destroy(bool notifyServer)
{
    zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
    destroyLocked(notifyServer);
    zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
    delete this;
}

void MediaSession::destroyLocked(bool notifyServer)
{
    if (notifyServer) {
        ZvMediaMessagesV2::SessionOffer offer = {};
        offer.m_offer.m_resource = m_callGuid;
        zv_string_copy(offer.m_offer.m_clientName, sizeof(offer.m_offer.m_clientName),
                       m_clientName);
        zv_string_copy(offer.m_offer.m_clientVersion, sizeof(offer.m_offer.m_clientVersion),
                       m_clientVersion);
        Media::MediaOptions options = {};
        m_factory->getMediaOptions(&options, nullptr, 0);
        offer.m_offer.m_latchVideoStreams = options.m_latchVideoStreams;
        offer.m_offer.m_disableDtlsAes = options.m_disableDtlsAes;
        if (offerSession(m_protocolVersion, &offer, nullptr, m_client, m_mediaServerAddress))
            ++m_counters.m_offersSent;
    }
    --numExistingSessions;
    mediaSessions().erase(makeSessionKey(&m_callGuid, m_client));
    if (m_localDescription)
        SessionDescription::free(m_localDescription);
    if (m_remoteDescription)
        SessionDescription::free(m_remoteDescription);
    m_localDescription = m_remoteDescription = nullptr;
    if (m_audioSession)
        m_factory->deleteAudioSession(m_audioSession);
    if (m_videoSession)
        m_factory->deleteVideoSession(m_videoSession);
    if (m_extendedVideoSession)
        m_factory->deleteVideoSession(m_extendedVideoSession);
    for (unsigned i = 0; i < m_numRtpSessions; ++i)
        m_factory->deleteRtpSession(m_rtpSessions[i].m_session);
    zv_mutex_lock(changesMutex, __FILE__, __LINE__);
    mediaSessionChanges().erase(makeSessionKey(&m_callGuid, m_client));
    m_changes->scheduleDestroy();
    zv_mutex_unlock(changesMutex, __FILE__, __LINE__);
}

void MediaSession::getMediaStatistics(const MediaSessionStatistics& statistics) const
{
    SessionsLock lock;
    readMediaSessionStatistics(m_factory, m_audioSession, m_videoSession, m_extendedVideoSession,
                               statistics);
}

void MediaSession::writeDebug(TextWriter* writer)
{
    SessionsLock lock;
    writeDebugLocked(writer);
}

void MediaSession::writeDebugLocked(TextWriter* writer)
{
    writer->printf("==== Media session %p ====\n", static_cast<void*>(this));
    m_changes->writeDebug(writer);
    writer->printf("-- Message counter --\n");
    const Counters& c = m_counters;
    writer->printf("Session offers sent %u response %u, pending %u\n", c.m_offersSent,
                   c.m_offerResponses, m_offerPending ? 1u : 0u);
    writer->printf("Session answers received %u\n", c.m_answersReceived);
    writer->printf("Selections sent %u response %u, pending %u\n", c.m_selectionsSent,
                   c.m_selectionResponses, m_selectionPending ? 1u : 0u);
    writer->printf("Selections received %u\n", c.m_selectionsReceived);
    writer->printf("Advertisement sent %u response %u, pending %u\n", c.m_advertisementsSent,
                   c.m_advertisementResponses, m_advertisementPending ? 1u : 0u);
    writer->printf("Backchannel advertisement sent %u response %u, pending %u\n",
                   c.m_backchannelAdvertisementsSent, c.m_backchannelAdvertisementResponses,
                   m_backchannelPending ? 1u : 0u);
    writer->printf("Configures sent %u response %u, pending %u\n", c.m_configuresSent,
                   c.m_configureResponses, m_configurePending ? 1u : 0u);
    writer->printf("Configures received %u\n", c.m_configuresReceived);
    writer->printf("Media server %s\n", m_mediaServerAddress);
    writer->printf("Protocol Version: %u\n", m_protocolVersion);
    writeStreamsDebug(writer);
    writer->printf("Audio session: %G\n", &m_audioStreamGuid);
    if (m_audioSession)
        m_factory->writeDebug(writer, m_audioSession);
    writeAudioStatistics(writer, m_factory, m_audioSession);
    writer->printf("Video session: %G\n", &m_mainVideoStreamGuid);
    if (m_videoSession)
        m_factory->writeDebug(writer, m_videoSession);
    writeVideoStatistics(writer, m_factory, m_videoSession);
    if (m_extendedVideoSession) {
        writer->printf("Extended video session: %G\n", &m_extendedVideoStreamGuid);
        m_factory->writeDebug(writer, m_extendedVideoSession);
        writeVideoStatistics(writer, m_factory, m_extendedVideoSession);
    }
    if (m_localDescription) {
        writer->printf("-- Local session description --\n");
        writeMaskedSdp(writer, m_localDescription);
    } else {
        for (unsigned i = 0; i < m_numRtpSessions; ++i) {
            if (!m_rtpSessions[i].m_candidatesGathered)
                writer->printf("Waiting for ICE candidates on session %d\n", static_cast<int>(i));
        }
    }
    if (m_remoteDescription) {
        writer->printf("-- Remote session description --\n");
        writeMaskedSdp(writer, m_remoteDescription);
    }
}

} // namespace ZvControl
} // namespace ClientCore
