// The RTP session's creation, stream registration, session-description handling, key
// negotiation and state machine.
#include "client_core/media/client_core_media_rtp_session.h"

#include "client_core/media/client_core_media_ice.h"
#include "client_core/media/client_core_media_streams.h"
#include "common/logging/logging_interface.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_random/zv_random.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

namespace ClientCore {
namespace Media {

namespace {

bool typeOf(const MediaDescription* description, MEDIA_TYPE* type)
{
    switch (description->type) {
    case MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO:
        *type = MEDIA_TYPE_VIDEO;
        return true;
    case MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO:
        *type = MEDIA_TYPE_AUDIO;
        return true;
    case MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION:
        *type = MEDIA_TYPE_APPLICATION;
        return true;
    default:
        return false;
    }
}

void logLine(const char* text)
{
    zv_printf("%s\n", text);
    if (mediaLoggingInterface)
        mediaLoggingInterface->messageError("%s", text);
}

} // namespace

RtpSession::RtpSession(const RtpSessionParameters* parameters)
    : m_parameters(*parameters), m_owner(parameters->m_owner), m_mediaDtlsHandler(this),
      m_controlDtlsHandler(this)
{
    ipAddressMakeInvalid(&m_remoteMedia);
    ipAddressMakeInvalid(&m_remoteControl);
    memset(m_localCrypto, 0, sizeof m_localCrypto);
    memset(m_remoteCrypto, 0, sizeof m_remoteCrypto);
    memset(m_localLinesInUse, 0, sizeof m_localLinesInUse);
    ++liveSessionCount();
}

std::atomic<int>& RtpSession::liveSessionCount()
{
    static std::atomic<int> count{0};
    return count;
}

int RtpSession::liveSessions()
{
    return liveSessionCount();
}

RtpSession* RtpSession::create(const RtpSessionParameters* parameters)
{
    auto* session = new RtpSession(parameters);
    if (!session->createCommon(true)) {
        session->destroy();
        return nullptr;
    }
    return session;
}

RtpSession* RtpSession::createDetached(const RtpSessionParameters* parameters)
{
    RtpSessionParameters copy = *parameters;
    copy.m_iceEnabled = false;
    copy.m_bandwidthEstimation = false;
    auto* session = new RtpSession(&copy);
    session->m_detached = true;
    session->createCommon(false);
    return session;
}

void RtpSession::deleteDetached()
{
    rtpSessionDestroyed(this);
    delete this;
}

bool RtpSession::createCommon(bool withNetwork)
{
    m_rtcp = new Rtcp::RtcpSession(this, this);
    m_txBandwidth[MEDIA_TYPE_VIDEO] = m_parameters.m_videoTransmitBandwidth;
    m_rxBandwidth[MEDIA_TYPE_VIDEO] = m_parameters.m_videoReceiveBandwidth;
    if (m_parameters.m_bandwidthEstimation) {
        m_bandwidth =
            bandwidth_init(mediaMemoryAllocator, sendBandwidthEstimationPacket, this, false,
                           bandwidthEstimationReadyFn, 30, BANDWIDTH_ALGO_PACKET_PAIR);
        m_probeSequence = uint16_t(ZvRandom::generateU32());
    }
    if (withNetwork)
        startNetwork();
    bool ok = true;
    if (m_parameters.m_iceEnabled) {
        Ice::AgentConfiguration configuration;
        memset(&configuration, 0, sizeof configuration);
        configuration.controlling = m_parameters.m_iceControlling;
        zv_sprintf(configuration.softwareName, sizeof configuration.softwareName, "Zavelin");
        configuration.lyncCompatibility = m_parameters.m_lyncCompatibility;
        configuration.candidateSetupTimeout = 3000;
        m_agent = Ice::Agent::createAgent(&configuration, this);
        if (m_agent) {
            m_agentInUse = true;
            m_mediaComponent = IceComponent::create(this, true);
            if (!m_parameters.m_multiplexRtcp)
                m_controlComponent = IceComponent::create(this, false);
            m_agent->activate();
        } else {
            ok = false;
        }
    }
    m_mediaDtls = Ssl::createDtlsSrtp(&m_mediaDtlsHandler,
                                      Ssl::DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, nullptr);
    if (m_mediaDtls)
        m_mediaDtls->accept();
    if (!m_parameters.m_multiplexRtcp) {
        m_controlDtls = Ssl::createDtlsSrtp(
            &m_controlDtlsHandler, Ssl::DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, nullptr);
        if (m_controlDtls)
            m_controlDtls->accept();
    }
    uint8_t keySalt[MediaDescription::KEY_SALT_LENGTH];
    for (unsigned i = 0; i < sizeof keySalt; i += 4) {
        uint32_t value = ZvRandom::generateU32();
        memcpy(keySalt + i, &value, std::min<size_t>(4, sizeof keySalt - i));
    }
    for (unsigned i = 0; i < 2; ++i) {
        MediaDescription::initCryptoLine(&m_localCrypto[i]);
        m_localCrypto[i].tag = i;
        m_localCrypto[i].suite = i == 0
                                     ? MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80
                                     : MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32;
        memcpy(m_localCrypto[i].keySalt, keySalt, sizeof keySalt);
    }
    m_rtcp->setReducedSizeRtcp(m_parameters.m_reducedSizeRtcp);
    m_rtcp->setFastSending(m_parameters.m_fastRtcp);
    rtpSessionCreated(this);
    return ok && m_mediaDtls != nullptr;
}

RtpSession::~RtpSession()
{
    if (m_mediaComponent)
        m_mediaComponent->destroy();
    if (m_controlComponent)
        m_controlComponent->destroy();
    if (m_agent)
        m_agent->destroy();
    if (m_bandwidth)
        bandwidth_destroy(m_bandwidth);
    for (MediaDescription*& description : m_remoteDescriptions) {
        if (description)
            MediaDescription::free(description);
        description = nullptr;
    }
    delete m_mediaDtls;
    delete m_controlDtls;
    delete m_rtcp;
    if (m_receiveLoop == nullptr)
        --liveSessionCount(); // otherwise once the receive loop is gone too
}

void RtpSession::generateSsrc(unsigned index)
{
    uint32_t ssrc;
    do
        ssrc = ZvRandom::generateU32();
    while (ssrc == 0 || ssrc == Rtcp::RtcpSession::UNSET_SSRC);
    m_ssrcs[index] = ssrc;
    m_rtcp->setSsrc(uint8_t(index), ssrc);
    m_rtcp->setCname(uint8_t(index), "Orvik");
}

void RtpSession::reinitialise()
{
    {
        std::lock_guard<std::mutex> hold(socketMutex());
        m_selected = nullptr;
    }
    for (unsigned i = 0; i < m_pairCount; ++i)
        releasePairSockets(&m_pairs[i]);
    m_pairCount = 0;
    interfacesChanged();
    for (unsigned i = 0; i < MAX_STREAMS; ++i)
        generateSsrc(i);
    for (TxSlot& slot : m_tx)
        if (slot.m_stream)
            slot.m_stream->restartStream();
}

// Stream registration.

Rtcp::RtcpSession::EncoderState* RtpSession::addMedia(TxData* stream)
{
    for (unsigned i = 0; i < MAX_STREAMS; ++i) {
        TxSlot& slot = m_tx[i];
        if (slot.m_stream)
            continue;
        if (m_ssrcs[i] == 0)
            generateSsrc(i);
        slot = TxSlot{};
        slot.m_stream = stream;
        slot.m_state = m_rtcp->addEncoder(reinterpret_cast<unsigned long>(stream), uint8_t(i));
        return slot.m_state;
    }
    return nullptr;
}

Rtcp::RtcpSession::DecoderState* RtpSession::addMedia(RxData* stream, const char* label,
                                                      unsigned contentFlags)
{
    for (unsigned i = 0; i < MAX_STREAMS; ++i) {
        RxSlot& slot = m_rx[i];
        if (slot.m_stream)
            continue;
        if (m_ssrcs[i] == 0)
            generateSsrc(i);
        slot = RxSlot{};
        slot.m_stream = stream;
        zv_sprintf(slot.m_label, sizeof slot.m_label, "%s", label ? label : "");
        slot.m_contentFlags = contentFlags;
        slot.m_state = m_rtcp->addDecoder(reinterpret_cast<unsigned long>(stream), uint8_t(i));
        return slot.m_state;
    }
    return nullptr;
}

void RtpSession::removeMedia(Rtcp::RtcpSession::EncoderState* state)
{
    for (TxSlot& slot : m_tx)
        if (state && slot.m_state == state) {
            m_rtcp->removeEncoder(state);
            slot = TxSlot{};
        }
}

void RtpSession::removeMedia(Rtcp::RtcpSession::DecoderState* state)
{
    for (RxSlot& slot : m_rx)
        if (state && slot.m_state == state) {
            m_rtcp->removeDecoder(state);
            slot = RxSlot{};
        }
}

namespace {

// Runs fn on the slot that holds the state (none for a null state).
template <typename Slot, typename State, typename Fn>
void withSlotOf(Slot (&slots)[RtpSession::MAX_STREAMS], const State* state, Fn fn)
{
    for (Slot& slot : slots)
        if (state && slot.m_state == state)
            fn(slot);
}

} // namespace

void RtpSession::setMediaFilter(Rtcp::RtcpSession::EncoderState* state, unsigned id)
{
    withSlotOf(m_tx, state, [id](TxSlot& slot) {
        slot.m_filterId = id;
        slot.m_filterOn = true;
    });
}

void RtpSession::stopReceive(Rtcp::RtcpSession::EncoderState* state)
{
    withSlotOf(m_tx, state, [](TxSlot& slot) { slot.m_filterOn = false; });
}

void RtpSession::setMediaFilter(Rtcp::RtcpSession::DecoderState* state, unsigned id)
{
    withSlotOf(m_rx, state, [id](RxSlot& slot) {
        slot.m_filterId = id;
        slot.m_filterOn = true;
        slot.m_receiving = true;
    });
}

void RtpSession::clearMediaFilter(Rtcp::RtcpSession::DecoderState* state)
{
    withSlotOf(m_rx, state, [](RxSlot& slot) {
        slot.m_filterOn = false;
        slot.m_receiving = true;
    });
}

void RtpSession::stopReceive(Rtcp::RtcpSession::DecoderState* state)
{
    withSlotOf(m_rx, state, [](RxSlot& slot) { slot.m_receiving = false; });
}

void RtpSession::newSsrc(Rtcp::RtcpSession::EncoderState* state)
{
    if (state && state->index < MAX_STREAMS)
        generateSsrc(state->index);
}

uint32_t RtpSession::getSsrc(const Rtcp::RtcpSession::EncoderState* state) const
{
    return state && state->index < MAX_STREAMS ? m_ssrcs[state->index] : 0;
}

uint32_t RtpSession::getSsrc(const Rtcp::RtcpSession::DecoderState* state) const
{
    return state && state->index < MAX_STREAMS ? m_ssrcs[state->index] : 0;
}

// Media-description consumption.

void RtpSession::resetMediaDescriptionConsumption(bool remote)
{
    m_consumedPort = 0;
    if (remote)
        m_remoteBwPayloadType = 255;
    else
        m_localBwPayloadType = 255;
    for (bool& wanted : m_wanted)
        wanted = false;
    for (TxSlot& slot : m_tx)
        if (slot.m_stream && slot.m_stream->getMediaType() < MEDIA_TYPE_NONE)
            m_wanted[slot.m_stream->getMediaType()] = true;
    for (RxSlot& slot : m_rx)
        if (slot.m_stream && slot.m_stream->getMediaType() < MEDIA_TYPE_NONE)
            m_wanted[slot.m_stream->getMediaType()] = true;
}

bool RtpSession::checkAndConsumeType(const MediaDescription* description, MEDIA_TYPE* type)
{
    if (m_consumedPort != 0 && description->port != m_consumedPort)
        return false;
    if (!typeOf(description, type) || !m_wanted[*type])
        return false;
    m_wanted[*type] = false;
    m_consumedPort = description->port;
    return true;
}

bool RtpSession::canConsumeEmptyDescription() const
{
    return m_wanted[0] || m_wanted[1] || m_wanted[2];
}

bool RtpSession::setLocalMediaDescription(const MediaDescription* description)
{
    MEDIA_TYPE type = MEDIA_TYPE_NONE;
    bool wanted[3] = {m_wanted[0], m_wanted[1], m_wanted[2]};
    if (description) {
        if (!checkAndConsumeType(description, &type))
            return false;
        m_localLinesInUseCount = description->numCryptoLines;
        memcpy(m_localLinesInUse, description->cryptoLines, sizeof m_localLinesInUse);
        const MediaCodec* bw =
            description->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_X_BW, 90000);
        if (bw)
            m_localBwPayloadType = bw->payloadType;
    } else {
        if (!canConsumeEmptyDescription())
            return false;
        m_localLinesInUseCount = 0;
    }
    refreshRtcpEncryption();
    for (RxSlot& slot : m_rx) {
        if (!slot.m_stream)
            continue;
        MEDIA_TYPE streamType = slot.m_stream->getMediaType();
        if (description ? streamType == type
                        : (streamType < MEDIA_TYPE_NONE && wanted[streamType])) {
            slot.m_stream->setLocalMediaDescription(description);
            slot.m_stream->refreshEncryption();
        }
    }
    for (TxSlot& slot : m_tx)
        if (slot.m_stream)
            slot.m_stream->refreshEncryption();
    return true;
}

void RtpSession::takeSetupClock(const std::shared_ptr<SetupClock>& clock)
{
    if (m_setupTimed)
        return;
    m_setupTimed = true;
    m_setupClock = clock;
}

bool RtpSession::setRemoteMediaDescription(const MediaDescription* description)
{
    MEDIA_TYPE type = MEDIA_TYPE_NONE;
    bool wanted[3] = {m_wanted[0], m_wanted[1], m_wanted[2]};
    if (description) {
        bool fingerprint = description->fingerprintHash != MediaDescription::FINGERPRINT_HASH_NONE;
        if (fingerprint && description->setup != MediaDescription::SETUP_ACTIVE &&
            description->setup != MediaDescription::SETUP_PASSIVE &&
            description->setup != MediaDescription::SETUP_ACTPASS) {
            // A DTLS fingerprint without a usable role: refused, nothing is sent.
            logLine("Remote description offers DTLS without an active, passive or actpass setup: "
                    "refused");
            m_negotiationFailed = true;
            return false;
        }
        if (!checkAndConsumeType(description, &type))
            return false;
        if (m_remoteDescriptions[type])
            MediaDescription::free(m_remoteDescriptions[type]);
        m_remoteDescriptions[type] = description->clone(false);
        static IceCandidate scratch[MediaDescription::MAX_CANDIDATES]; // under mediaMutex
        bool haveLocalCandidate = m_mediaComponent && m_mediaComponent->getLocalIceCandidates(
                                                          scratch, MediaDescription::MAX_CANDIDATES,
                                                          nullptr, nullptr) != 0;
        if (description->numRtpCandidates == 0 || !haveLocalCandidate)
            setRemoteAddress(&description->connectionAddress, description->port,
                             description->rtp.rtcpPort ? description->rtp.rtcpPort
                                                       : uint16_t(description->port + 1));
        if (m_agent) {
            Ice::AgentAttributes attributes;
            memset(&attributes, 0, sizeof attributes);
            memcpy(attributes.ufrag, description->iceUfrag, sizeof attributes.ufrag - 1);
            memcpy(attributes.password, description->icePwd, sizeof attributes.password - 1);
            m_agent->setRemoteAgentAttributes(&attributes);
        }
        if (m_mediaComponent)
            m_mediaComponent->configureRemoteCandidates(description->rtpCandidates,
                                                        description->numRtpCandidates);
        if (m_controlComponent)
            m_controlComponent->configureRemoteCandidates(description->rtcpCandidates,
                                                          description->numRtcpCandidates);
        m_remoteCryptoCount = description->numCryptoLines;
        memcpy(m_remoteCrypto, description->cryptoLines, sizeof m_remoteCrypto);
        m_remoteOffersKeys = fingerprint || description->numCryptoLines != 0;
        const MediaCodec* bw =
            description->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_X_BW, 90000);
        if (bw) {
            m_remoteBwPayloadType = bw->payloadType;
            if (m_bandwidth && !m_bandwidthThreadRunning && !m_detached) {
                m_bandwidthThreadRunning = true;
                if (!zv_thread_start(bandwidthEstimationThreadFn, this))
                    m_bandwidthThreadRunning = false;
            }
        }
        if (description->numRtpCandidates == 0)
            m_connected = true;
        if (!fingerprint) {
            m_mediaDtlsDone = true;
            m_controlDtlsDone = true;
            if (description->numCryptoLines == 0)
                logLine("Remote description offers no keys: media goes unencrypted");
        }
    } else {
        if (!canConsumeEmptyDescription())
            return false;
        for (unsigned t = 0; t < 3; ++t)
            if (wanted[t] && m_remoteDescriptions[t]) {
                MediaDescription::free(m_remoteDescriptions[t]);
                m_remoteDescriptions[t] = nullptr;
            }
        if (m_consumedPort == 0) {
            m_remoteCryptoCount = 0;
            m_remoteOffersKeys = false;
            m_connected = false;
            m_mediaDtlsDone = false;
            m_controlDtlsDone = false;
        }
    }
    refreshRtcpEncryption();
    for (RxSlot& slot : m_rx) {
        if (!slot.m_stream)
            continue;
        MEDIA_TYPE streamType = slot.m_stream->getMediaType();
        if (description ? streamType == type
                        : (streamType < MEDIA_TYPE_NONE && wanted[streamType])) {
            slot.m_stream->setRemoteMediaDescription(description);
            slot.m_stream->refreshEncryption();
        }
    }
    for (TxSlot& slot : m_tx) {
        if (!slot.m_stream)
            continue;
        MEDIA_TYPE streamType = slot.m_stream->getMediaType();
        if (description ? streamType == type
                        : (streamType < MEDIA_TYPE_NONE && wanted[streamType])) {
            slot.m_stream->setRemoteMediaDescription(description);
            slot.m_stream->refreshEncryption();
        }
    }
    verifyDtls();
    refreshStateMachine();
    return true;
}

const MediaDescription* RtpSession::getRemoteMediaDescription(MEDIA_TYPE type) const
{
    return type < MEDIA_TYPE_NONE ? m_remoteDescriptions[type] : nullptr;
}

// Keys.

bool RtpSession::dtlsKeys(Ssl::DtlsSrtpInterface* dtls, bool encoder,
                          MediaDescription::CryptoLine* line)
{
    Ssl::DtlsSrtpInterface::KeyBlock local, remote;
    long profile = dtls->getSrtpKeys(&local, &remote);
    MediaDescription::initCryptoLine(line);
    if (profile != Ssl::DtlsSrtpInterface::SRTP_PROFILE_AES128_CM_SHA1_80)
        return false; // no plaintext fallback
    const Ssl::DtlsSrtpInterface::KeyBlock& block = encoder ? local : remote;
    line->suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
    memcpy(line->keySalt, block.masterKey, 16);
    memcpy(line->keySalt + 16, block.masterSalt, 14);
    return true;
}

bool RtpSession::sdesKeys(bool encoder, MediaDescription::CryptoLine* line) const
{
    for (unsigned l = 0; l < m_localLinesInUseCount && l < MediaDescription::MAX_CRYPTO_LINES;
         ++l) {
        const MediaDescription::CryptoLine& local = m_localLinesInUse[l];
        for (unsigned r = 0; r < m_remoteCryptoCount && r < MediaDescription::MAX_CRYPTO_LINES;
             ++r) {
            const MediaDescription::CryptoLine& remote = m_remoteCrypto[r];
            if (remote.tag != local.tag)
                continue;
            *line = encoder ? local : remote;
            line->unencryptedSrtp = local.unencryptedSrtp || remote.unencryptedSrtp;
            line->unencryptedSrtcp = local.unencryptedSrtcp || remote.unencryptedSrtcp;
            line->unauthenticatedSrtp = local.unauthenticatedSrtp || remote.unauthenticatedSrtp;
            return true;
        }
    }
    return false;
}

bool RtpSession::getEncoderCrypto(MediaDescription::CryptoLine* line)
{
    if (m_dtlsStarted)
        return m_mediaDtlsDone && !m_negotiationFailed && dtlsKeys(m_mediaDtls, true, line);
    return sdesKeys(true, line);
}

bool RtpSession::getDecoderCrypto(MediaDescription::CryptoLine* line)
{
    if (m_dtlsStarted)
        return m_mediaDtlsDone && !m_negotiationFailed && dtlsKeys(m_mediaDtls, false, line);
    return sdesKeys(false, line);
}

void RtpSession::refreshRtcpEncryption()
{
    MediaDescription::CryptoLine tx, rx;
    bool ok = false;
    if (m_dtlsStarted) {
        Ssl::DtlsSrtpInterface* dtls = m_parameters.m_multiplexRtcp ? m_mediaDtls : m_controlDtls;
        bool done = m_parameters.m_multiplexRtcp ? m_mediaDtlsDone : m_controlDtlsDone;
        if (done && dtls != nullptr) {
            ok = !m_negotiationFailed && dtlsKeys(dtls, true, &tx) && dtlsKeys(dtls, false, &rx);
            m_rtcp->setTxEncryption(ok ? &tx : nullptr);
            m_rtcp->setRxEncryption(ok ? &rx : nullptr);
        }
    } else {
        ok = sdesKeys(true, &tx) && sdesKeys(false, &rx);
        m_rtcp->setTxEncryption(ok ? &tx : nullptr);
        m_rtcp->setRxEncryption(ok ? &rx : nullptr);
    }
    // A peer that offered keys takes only SRTCP: until ours are in place (the DTLS handshake may
    // finish at the peer well before it does here) a report would reach it in the clear.
    m_rtcp->holdSending(m_remoteOffersKeys && !ok);
}

bool RtpSession::readyToSendMedia() const
{
    if (!m_connected || !m_mediaDtlsDone || m_negotiationFailed)
        return false;
    if (!m_remoteOffersKeys)
        return true; // plain, as the remote asked (warned when the description came)
    MediaDescription::CryptoLine line;
    if (m_dtlsStarted)
        return true; // keys checked at completion
    return sdesKeys(true, &line);
}

// State machine.

void RtpSession::refreshStateMachine()
{
    const MediaDescription* remote = nullptr;
    for (MediaDescription* description : m_remoteDescriptions)
        if (description && !remote)
            remote = description;
    if (remote == nullptr || !m_connected || m_negotiationFailed)
        return;
    if (m_mediaDtlsDone) {
        for (TxSlot& slot : m_tx)
            if (slot.m_stream)
                slot.m_stream->refreshSendMedia();
        return;
    }
    if (m_dtlsStarted)
        return;
    if (remote->setup == MediaDescription::SETUP_ACTIVE) {
        // Already accepting since creation.
    } else {
        // The negotiators accept from creation; a client role needs fresh ones.
        delete m_mediaDtls;
        m_mediaDtls = Ssl::createDtlsSrtp(&m_mediaDtlsHandler,
                                          Ssl::DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, nullptr);
        if (m_controlDtls) {
            delete m_controlDtls;
            m_controlDtls = Ssl::createDtlsSrtp(
                &m_controlDtlsHandler, Ssl::DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, nullptr);
        }
        m_dtlsStarted = true;
        if (m_mediaDtls)
            m_mediaDtls->connect();
        if (m_controlDtls)
            m_controlDtls->connect();
        return;
    }
    m_dtlsStarted = true;
}

// DTLS.

void RtpSession::sendDtlsPending(Ssl::DtlsSrtpInterface* dtls, bool media)
{
    unsigned char buffer[4 + 1516];
    std::lock_guard<std::mutex> hold(socketMutex());
    for (;;) {
        unsigned short channel = m_turnChannel;
        unsigned char* record = buffer + (channel ? 4 : 0);
        int length = dtls->readPacket(record, 1516);
        if (length <= 0)
            return;
        if (channel) {
            buffer[0] = uint8_t(channel >> 8);
            buffer[1] = uint8_t(channel);
            buffer[2] = uint8_t(length >> 8);
            buffer[3] = uint8_t(length);
        }
        unsigned total = unsigned(length) + (channel ? 4 : 0);
        if (media || m_parameters.m_multiplexRtcp)
            sendMediaDataLocked(buffer, total);
        else if (m_selected && m_selected->m_control && ipAddressIsValid(&m_remoteControl))
            sendOnSocket(m_selected->m_control, buffer, total, &m_remoteControl,
                         m_remoteControlPort);
    }
}

void RtpSession::MediaDtlsSrtpHandler::packetReadyToSend()
{
    m_session->sendDtlsPending(m_session->m_mediaDtls, true);
}

void RtpSession::ControlDtlsSrtpHandler::packetReadyToSend()
{
    m_session->sendDtlsPending(m_session->m_controlDtls, false);
}

void RtpSession::MediaDtlsSrtpHandler::dtlsComplete()
{
    m_session->mediaDtlsComplete();
}

void RtpSession::ControlDtlsSrtpHandler::dtlsComplete()
{
    m_session->controlDtlsComplete();
}

bool RtpSession::fingerprintMatches(Ssl::DtlsSrtpInterface* dtls) const
{
    const MediaDescription* remote = nullptr;
    for (MediaDescription* description : m_remoteDescriptions)
        if (description && description->fingerprintHash != MediaDescription::FINGERPRINT_HASH_NONE)
            remote = description;
    unsigned char fingerprint[Ssl::DtlsSrtpInterface::MAX_FINGERPRINT_LENGTH];
    int length = dtls->getRemoteFingerprint(fingerprint, sizeof fingerprint);
    return remote && remote->fingerprintHash == MediaDescription::FINGERPRINT_HASH_SHA256 &&
           length == int(MediaDescription::FINGERPRINT_LENGTH) &&
           CRYPTO_memcmp(fingerprint, remote->fingerprint, MediaDescription::FINGERPRINT_LENGTH) ==
               0;
}

bool RtpSession::remoteFingerprintKnown() const
{
    for (MediaDescription* description : m_remoteDescriptions)
        if (description && description->fingerprintHash != MediaDescription::FINGERPRINT_HASH_NONE)
            return true;
    return false;
}

void RtpSession::mediaDtlsComplete()
{
    m_mediaHandshakeDone = true;
    m_dtlsStarted = true;
    verifyDtls();
}

void RtpSession::controlDtlsComplete()
{
    m_controlHandshakeDone = true;
    m_dtlsStarted = true;
    verifyDtls();
}

// A handshake that finished before the remote description arrived waits here for its
// fingerprint; the peer's certificate must be the one the description vouched for.
void RtpSession::verifyDtls()
{
    if (!remoteFingerprintKnown())
        return;
    if (m_controlHandshakeDone && !m_controlDtlsDone && m_controlDtls) {
        m_controlDtlsDone = true;
        if (!fingerprintMatches(m_controlDtls)) {
            logLine("DTLS peer certificate of the control path does not match the signalled "
                    "fingerprint: no media");
            m_negotiationFailed = true;
        }
        refreshRtcpEncryption();
    }
    if (!m_mediaHandshakeDone || m_mediaDtlsDone)
        return;
    bool ok = fingerprintMatches(m_mediaDtls);
    MediaDescription::CryptoLine line;
    if (!ok) {
        logLine("DTLS peer certificate does not match the signalled fingerprint: no media");
    } else if (!dtlsKeys(m_mediaDtls, true, &line)) {
        logLine("DTLS negotiated an SRTP profile other than AES_CM_128_HMAC_SHA1_80: no media");
        ok = false;
    }
    m_mediaDtlsDone = true;
    if (!ok)
        m_negotiationFailed = true;
    for (RxSlot& slot : m_rx)
        if (slot.m_stream) {
            slot.m_stream->refreshEncryption();
            auto* media = dynamic_cast<RxMedia*>(slot.m_stream);
            if (media && !ok)
                media->m_decryption = media->m_statistics.m_decryption = 2;
        }
    for (TxSlot& slot : m_tx)
        if (slot.m_stream)
            slot.m_stream->refreshEncryption();
    if (m_parameters.m_multiplexRtcp || !ok)
        refreshRtcpEncryption();
    if (ok)
        refreshStateMachine();
}

int RtpSession::getDtlsFingerprint(unsigned char* buffer, unsigned long size)
{
    if (m_mediaDtls == nullptr || size < unsigned(Ssl::DtlsSrtpInterface::MAX_FINGERPRINT_LENGTH))
        return 0;
    return m_mediaDtls->getLocalFingerprint(buffer);
}

// Capabilities.

MediaDescription* RtpSession::createMediaDescription(bool withFingerprint)
{
    MediaDescription* description = MediaDescription::allocate();
    if (description == nullptr)
        return nullptr;
    description->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    IpAddress address;
    unsigned short rtpPort = 0, rtcpPort = 0;
    if (!getLocalAddress(&address, &rtpPort, &rtcpPort))
        getIceCandidates(nullptr, &address, &rtpPort, &rtcpPort);
    description->connectionAddress = address;
    description->port = rtpPort;
    description->rtp.rtcpPort = rtcpPort;
    getIceAttributes(description);
    getIceCandidates(description, nullptr, nullptr, nullptr);
    description->rtp.rtcpRsize = 1;
    description->rtp.receive = 1;
    description->rtp.rtcpMux = rtcpPort == rtpPort && rtpPort != 0;
    description->rtp.headerExtensions[0].id = 1;
    description->rtp.headerExtensions[0].type =
        MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE_MULTIPLEX_ID;
    description->rtp.numHeaderExtensions = 1;
    description->cryptoLines[0] = m_localCrypto[0];
    description->cryptoLines[1] = m_localCrypto[1];
    description->numCryptoLines = 2;
    unsigned char fingerprint[Ssl::DtlsSrtpInterface::MAX_FINGERPRINT_LENGTH];
    if (withFingerprint && getDtlsFingerprint(fingerprint, sizeof fingerprint) ==
                               int(MediaDescription::FINGERPRINT_LENGTH)) {
        memcpy(description->fingerprint, fingerprint, MediaDescription::FINGERPRINT_LENGTH);
        description->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
        description->setup = MediaDescription::SETUP_ACTPASS;
    }
    return description;
}

void RtpSession::generateCapabilities(SessionDescription* session, bool withFingerprint)
{
    MediaDescription* made[3] = {};
    unsigned nextPayloadType = 96;
    static const MediaDescription::MEDIA_DESCRIPTION_TYPE kinds[3] = {
        MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO,
        MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO,
        MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION};
    for (RxSlot& slot : m_rx) {
        if (!slot.m_stream)
            continue;
        MEDIA_TYPE type = slot.m_stream->getMediaType();
        if (type >= MEDIA_TYPE_NONE)
            continue;
        if (made[type] == nullptr) {
            made[type] = createMediaDescription(withFingerprint);
            if (made[type] == nullptr)
                continue;
            made[type]->type = kinds[type];
            session->addMediaDescription(made[type]);
        }
        slot.m_stream->generateCapabilities(&nextPayloadType, made[type], withFingerprint);
        if (made[type]->label[0] == 0 && slot.m_label[0] != 0) {
            zv_sprintf(made[type]->label, sizeof made[type]->label, "%s", slot.m_label);
            made[type]->rtp.contentFlags = slot.m_contentFlags;
        }
    }
}

// ICE.

void RtpSession::configureIceAttributes(const Ice::AgentAttributes* attributes)
{
    if (m_agent)
        m_agent->setRemoteAgentAttributes(attributes);
}

void RtpSession::configureRemoteRtpCandidates(const IceCandidate* candidates, unsigned count)
{
    if (m_mediaComponent)
        m_mediaComponent->configureRemoteCandidates(candidates, count);
}

void RtpSession::configureRemoteRtcpCandidates(const IceCandidate* candidates, unsigned count)
{
    if (m_controlComponent)
        m_controlComponent->configureRemoteCandidates(candidates, count);
}

void RtpSession::getIceAttributes(MediaDescription* description)
{
    if (m_agent == nullptr)
        return;
    Ice::AgentAttributes attributes;
    m_agent->getLocalAgentAttributes(&attributes);
    memcpy(description->iceUfrag, attributes.ufrag, sizeof description->iceUfrag);
    memcpy(description->icePwd, attributes.password, sizeof description->icePwd);
}

unsigned RtpSession::getIceCandidates(MediaDescription* description, IpAddress* address,
                                      unsigned short* rtpPort, unsigned short* rtcpPort)
{
    static IceCandidate scratch[MediaDescription::MAX_CANDIDATES]; // under mediaMutex
    unsigned count = 0;
    if (m_mediaComponent) {
        IceCandidate* out = description ? description->rtpCandidates : scratch;
        count = m_mediaComponent->getLocalIceCandidates(out, MediaDescription::MAX_CANDIDATES,
                                                        address, rtpPort);
        if (description)
            description->numRtpCandidates = count;
    }
    if (m_controlComponent) {
        IceCandidate* out = description ? description->rtcpCandidates : scratch;
        unsigned n = m_controlComponent->getLocalIceCandidates(
            out, MediaDescription::MAX_CANDIDATES, nullptr, rtcpPort);
        if (description)
            description->numRtcpCandidates = n;
    } else if (rtcpPort && rtpPort) {
        *rtcpPort = *rtpPort;
    }
    return count;
}

void RtpSession::iceComplete(const Ice::NominatedCandidateInformation* information)
{
    zv_printf("******* ICE COMPLETE *******\n");
    unsigned expected = m_parameters.m_multiplexRtcp ? 1 : 2;
    if (information->count != expected) {
        zv_printf("unexpected number of components signalled by ICE stack %u\n",
                  unsigned(information->count));
        return;
    }
    const IpAddress* remote = &information->candidates[0].destinationAddress;
    for (unsigned i = 1; i < information->count; ++i)
        if (!ipAddressesEqual(remote, &information->candidates[i].destinationAddress)) {
            zv_printf("ice remote address mismatch\n");
            return;
        }
    if (!ipAddressIsValid(remote)) {
        logLine("ICE completed with an invalid remote address: not connected");
        return;
    }
    uint16_t rtpPort = 0, rtcpPort = 0, rtpChannel = 0, rtcpChannel = 0;
    for (unsigned i = 0; i < information->count; ++i) {
        const Ice::NominatedCandidate& c = information->candidates[i];
        setLocalAddress(&c.localAddress);
        if (c.viaChannel)
            zv_printf("  component %u.  %I:%u  (channel:0x%X, %I:%u)\n", c.componentId,
                      &c.peerAddress, c.peerPort, c.channelNumber, &c.destinationAddress,
                      c.destinationPort);
        else
            zv_printf("  component %u.  %I:%u\n", c.componentId, &c.destinationAddress,
                      c.destinationPort);
        if (c.rttEstimate)
            zv_printf("   estimated RTT %ums\n", c.rttEstimate);
        uint16_t channel = c.viaChannel ? c.channelNumber : 0;
        if (c.componentId == 1) {
            rtpPort = c.destinationPort;
            rtpChannel = channel;
        } else {
            rtcpPort = c.destinationPort;
            rtcpChannel = channel;
        }
    }
    if (m_parameters.m_multiplexRtcp) {
        rtcpPort = rtpPort;
        rtcpChannel = rtpChannel;
    }
    if (rtcpChannel)
        m_rtcp->enablePrependChannelData(rtcpChannel);
    else
        m_rtcp->disablePrependChannelData();
    {
        std::lock_guard<std::mutex> hold(socketMutex());
        m_turnChannel = rtpChannel;
    }
    for (TxSlot& slot : m_tx)
        if (slot.m_stream)
            slot.m_stream->setTurnChannelId(rtpChannel);
    setRemoteAddress(remote, rtpPort, rtcpPort);
    m_connected = true;
    if (m_owner)
        m_owner->iceComplete(this);
    refreshStateMachine();
}

void RtpSession::iceCandidateInformationGathered(bool)
{
    if (m_owner)
        m_owner->candidateGatheringComplete(this);
}

void RtpSession::iceLogMessage(const char* text)
{
    if (mediaLoggingInterface)
        mediaLoggingInterface->messageTrace("%s", text);
}

} // namespace Media
} // namespace ClientCore
