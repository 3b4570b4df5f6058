#include "client_core/media/client_core_media_streams.h"

#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "common/session_description/zv_event_translator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "media/media_framework/mf_remote.h"

#include <cstring>

namespace ClientCore {
namespace Media {

namespace {

enum { REMOTE_INPUT_EVENT_SPACE = 996, REMOTE_INPUT_HEADER = 24 };

void putU16(unsigned char* p, unsigned value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

void putU32(unsigned char* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

unsigned perMille(uint64_t part, uint64_t other)
{
    uint64_t denominator = part + other;
    return unsigned(part * 1000 / (denominator ? denominator : 1));
}

// Programs a framework object's SRTP from the session's line. The log names the profile and a
// hash of the key, never the key bytes.
bool programEncryption(uint64_t instance, uint64_t object, bool haveLine,
                       const MediaDescription::CryptoLine* line,
                       MediaDescription::CryptoLine* programmed, bool* isProgrammed,
                       const char* what)
{
    if (!haveLine) {
        mf_remote_controlf(instance, object, "srtp_reset\n");
        *isProgrammed = false;
        return false;
    }
    if (*isProgrammed && MediaDescription::cryptoLinesEqual(line, programmed))
        return true;
    char summary[64];
    MediaDescription::writeCryptoSummary(summary, sizeof summary, line->keySalt);
    zv_printf("Programming %s with encryption %s key/salt:%s\n", what, cryptoString(line->suite),
              summary);
    mf_remote_payload_controlf(instance, object, line->keySalt, MediaDescription::KEY_SALT_LENGTH,
                               "srtp_configure\nprofile %s\n", cryptoString(line->suite));
    *programmed = *line;
    *isProgrammed = true;
    return true;
}

} // namespace

const char* cryptoString(MediaDescription::SRTP_CRYPTO_SUITE suite)
{
    switch (suite) {
    case MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80:
        return "SRTP_AES_128_CM_SHA1_80";
    case MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32:
        return "SRTP_AES_128_CM_SHA1_32";
    default:
        return "SRTP_NONE";
    }
}

// MediaSource.

MediaSource::MediaSource() : m_instance(getLocalHandle()) {}

MediaSource::MediaSource(uint64_t instance) : m_instance(instance) {}

MediaSource::~MediaSource()
{
    if (m_source)
        destroyMfObject(m_instance, m_source);
}

bool MediaSource::addUser(uint64_t user)
{
    if (m_user != 0)
        return false;
    if (m_connected)
        mf_remote_connect(m_instance, m_instance, m_source, user);
    m_user = user;
    start();
    return true;
}

bool MediaSource::removeUser(uint64_t user)
{
    if (m_user == 0) {
        stop();
        return false;
    }
    if (user != m_user)
        return false;
    if (m_connected)
        mf_remote_disconnect(m_instance, m_instance, m_source, user);
    m_user = 0;
    stop();
    return true;
}

void MediaSource::connectAllUsers()
{
    m_connected = true;
    if (m_user)
        mf_remote_connect(m_instance, m_instance, m_source, m_user);
    start();
}

void MediaSource::disconnectAllUsers()
{
    m_connected = false;
    if (m_user)
        mf_remote_disconnect(m_instance, m_instance, m_source, m_user);
    stop();
}

// RxData / RxMedia.

RxData::RxData(RtpSession* session, const char* label, unsigned contentFlags) : m_session(session)
{
    memset(&m_statistics, 0, sizeof m_statistics);
    m_decoderState = session->addMedia(this, label, contentFlags);
}

void RxData::getStatistics(MediaStatistics* statistics)
{
    *statistics = m_statistics;
}

void RxData::receiveMedia()
{
    m_statistics.m_active = true;
    m_statistics.m_multiplexed = false;
    m_session->clearMediaFilter(m_decoderState);
}

void RxData::receiveMedia(unsigned multiplexId)
{
    m_statistics.m_active = true;
    m_statistics.m_multiplexed = true;
    m_statistics.m_multiplexId = multiplexId;
    m_session->setMediaFilter(m_decoderState, multiplexId);
}

void RxData::stopReceiveMedia()
{
    m_statistics.m_active = false;
    m_session->stopReceive(m_decoderState);
}

RxMedia::RxMedia(RtpSession* session, const char* label, unsigned contentFlags)
    : RxData(session, label, contentFlags),
      m_remoteInputSequence(uint16_t(ZvRandom::generateU32())),
      m_remoteInputSsrc(ZvRandom::generateU32())
{
    memset(&m_crypto, 0, sizeof m_crypto);
}

void RxMedia::lipSyncData(const unsigned char* data, unsigned long length)
{
    if (m_decoder)
        mf_remote_payload_controlf(getLocalHandle(), m_decoder, data, uint32_t(length),
                                   "lipsync_link\n");
}

void RxMedia::setLocalMediaDescription(const MediaDescription* description)
{
    if (description == nullptr)
        return;
    struct Visitor : MediaCodecVisitor
    {
        RxMedia* m_stream;
        void visit(const MediaCodec* codec) override
        {
            char name[17];
            if (codec->toDspCodec(name, sizeof name) && m_stream->m_decoder)
                mf_remote_controlf(getLocalHandle(), m_stream->m_decoder,
                                   "configure %s\npayload_type %L8u", name, codec->payloadType);
            if (codec->payloadType >= PAYLOAD_TYPES)
                return;
            m_stream->m_feedbackFlags[codec->payloadType] = uint8_t(codec->feedback);
            const char* text = MediaCodec::getCodecName(codec->codec);
            zv_sprintf(m_stream->m_codecNames[codec->payloadType], STREAM_CODEC_NAME_LENGTH, "%s",
                       text ? text : "");
            m_stream->m_codecKinds[codec->payloadType] = codec->codec;
        }
    } visitor;
    visitor.m_stream = this;
    description->enumerateMediaCodecs(&visitor);
}

void RxMedia::setRemoteMediaDescription(const MediaDescription* description)
{
    m_remoteInputPayloadType = 0;
    if (description == nullptr)
        return;
    const MediaCodec* codec =
        description->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_X_IO, 90000);
    if (codec)
        m_remoteInputPayloadType = codec->payloadType;
}

void RxMedia::refreshEncryption()
{
    if (m_decoder == 0)
        return;
    MediaDescription::CryptoLine line;
    bool have = m_session->getDecoderCrypto(&line);
    bool encrypted = programEncryption(getLocalHandle(), m_decoder, have, &line, &m_crypto,
                                       &m_cryptoProgrammed, "decoder");
    if (!encrypted)
        m_decryption = 0;
    else if (m_decryption == 0)
        m_decryption = 1;
}

void RxMedia::sendZvEvent(const ZvEvent* event)
{
    if (m_remoteInputPayloadType == 0 || m_controlMultiplexId == 0)
        return;
    unsigned char packet[4 + REMOTE_INPUT_HEADER + REMOTE_INPUT_EVENT_SPACE];
    unsigned short channel = m_session->getTurnChannelId();
    unsigned char* rtp = packet + (channel ? 4 : 0);
    int eventLength =
        zv_event_translator_write_event(rtp + REMOTE_INPUT_HEADER, REMOTE_INPUT_EVENT_SPACE, event);
    if (eventLength < 0)
        return;
    rtp[0] = 0x90;
    rtp[1] = m_remoteInputPayloadType;
    putU16(rtp + 2, m_remoteInputSequence++);
    putU32(rtp + 4, uint32_t(zv_timer_now() * 90));
    putU32(rtp + 8, m_remoteInputSsrc);
    rtp[12] = 0xBE;
    rtp[13] = 0xDE;
    putU16(rtp + 14, 2);
    rtp[16] = 0x13;
    putU32(rtp + 17, m_controlMultiplexId);
    rtp[21] = rtp[22] = rtp[23] = 0;
    unsigned rtpLength = REMOTE_INPUT_HEADER + unsigned(eventLength);
    if (channel) {
        putU16(packet, channel);
        putU16(packet + 2, rtpLength);
    }
    m_session->sendMediaData(packet, rtpLength + (channel ? 4 : 0));
}

void RxMedia::sendBackchannelMessage(const unsigned char* data, int length)
{
    if (length < 0 || m_decoderState == nullptr)
        return;
    m_session->rtcpSession()->sendAppFeedback(m_statistics.m_ssrc, m_decoderState->index, data,
                                              size_t(length));
}

void RxMedia::handleStatus(uint64_t, const ObjectState* state)
{
    const FirPlea& fir = state->m_fir;
    if (fir.m_plea && fir.m_payloadType < PAYLOAD_TYPES && m_decoderState) {
        uint8_t flags = m_feedbackFlags[fir.m_payloadType];
        if (flags & 1)
            m_session->rtcpSession()->requestPli(fir.m_ssrc, m_decoderState->index);
        else if (flags & 2)
            m_session->rtcpSession()->requestFir(fir.m_ssrc, m_decoderState->index);
    }
    const DecoderReport& r = state->m_decoder;
    if (!r.m_seen)
        return;
    MediaStatistics& s = m_statistics;
    if (r.m_framesDecoded == 0)
        ++m_noFrameReports;
    s.m_ssrc = r.m_ssrc;
    s.m_payloadType = r.m_payloadType;
    m_payloadType = r.m_payloadType;
    if (r.m_payloadType < PAYLOAD_TYPES) {
        memcpy(s.m_codecName, m_codecNames[r.m_payloadType], STREAM_CODEC_NAME_LENGTH);
        s.m_codecKind = m_codecKinds[r.m_payloadType];
    }
    s.m_srtpRoc = r.m_srtpRoc;
    s.m_highestSeq = r.m_highestSeq;
    s.m_packetsReceived += r.m_packetsReceived;
    s.m_packetsDropped += r.m_packetsDropped;
    s.m_packetsDroppedPreRtx += r.m_packetsDroppedPreRtx;
    s.m_lossPerMille = perMille(s.m_packetsDropped, s.m_packetsReceived);
    s.m_lossPreRtxPerMille = perMille(s.m_packetsDroppedPreRtx, s.m_packetsReceived);
    s.m_fecPackets += r.m_fecPacketsReceived;
    s.m_fecRecovered += r.m_packetsFecRecovered;
    s.m_fecRecoveredPerMille = perMille(s.m_fecRecovered, s.m_packetsReceived);
    if (m_decryption != 0)
        m_decryption = r.m_packetsDroppedDecryptionFailed ? 2 : 1;
    s.m_decryption = m_decryption;
    bool optimised = r.m_decodedOptimisedWidth != 0 && r.m_decodedOptimisedHeight != 0;
    s.m_width = optimised ? r.m_decodedOptimisedWidth : r.m_decodedWidth;
    s.m_height = optimised ? r.m_decodedOptimisedHeight : r.m_decodedHeight;
    s.m_firRequests += r.m_requestFir;
    s.m_intraFrames += r.m_intraFrames;
    s.m_gainedSync += r.m_gainedSync;
    s.m_repairFrames += r.m_repairFrames;
    s.m_discardableFrames += r.m_discardableFrames;
    s.m_ltrFrames += r.m_ltrFrames;
    s.m_lostSync += r.m_lostSync;
    if (r.m_reportPeriod > 10) {
        s.m_bitRate = unsigned(r.m_octetsReceived * 1000 / (r.m_reportPeriod / 8.0));
        s.m_frameRate10 = unsigned(uint64_t(r.m_framesDecoded) * 10000 / r.m_reportPeriod);
        s.m_uniqueFrameRate10 = unsigned(uint64_t(r.m_uniqueFrames) * 10000 / r.m_reportPeriod);
    } else {
        s.m_bitRate = s.m_frameRate10 = s.m_uniqueFrameRate10 = 0;
    }
    s.m_framesDecoded += r.m_framesDecoded;
    s.m_uniqueFrames += r.m_uniqueFrames;
    s.m_gapDuration = r.m_gapDuration;
    s.m_burstDuration = r.m_burstDuration;
    s.m_gapDensity = r.m_gapDensity;
    s.m_burstDensity = r.m_burstDensity;
    s.m_passthroughConsumers = r.m_passthroughConsumers;
    s.m_passthroughExactConsumers = r.m_passthroughExactConsumers;
    s.m_originalBitRate = r.m_decodedOriginalBitrate;
    memcpy(s.m_mediaControlFeatures, r.m_mediaControlFeatures, STREAM_FEATURES_LENGTH);

    if (m_decoderState == nullptr)
        return;
    Rtcp::DecoderReport block;
    block.clear();
    block.ssrc = r.m_ssrc;
    block.lost = r.m_packetsFecRecovered + r.m_packetsDropped;
    block.received = r.m_packetsReceived;
    block.extendedHighestSequence = r.m_highestSeq;
    block.peak = uint16_t(r.m_largestPacketReceived);
    block.jitter = uint32_t(uint64_t(r.m_networkJitter) * r.m_rtpTimestampFrequency / 1000);
    m_session->rtcpSession()->addDecoderReport(m_decoderState, &block);
    m_session->rtcpSession()->sendReports(false);
}

// TxData / TxMedia.

TxData::TxData(RtpSession* session) : m_session(session)
{
    memset(&m_statistics, 0, sizeof m_statistics);
    memset(&m_crypto, 0, sizeof m_crypto);
    m_encoderState = session->addMedia(this);
}

void TxData::getStatistics(MediaStatistics* statistics)
{
    *statistics = m_statistics;
}

void TxData::sendMedia(bool on)
{
    if (on == m_sending)
        return;
    m_sending = on;
    m_statistics.m_active = on;
    refreshSendMedia();
}

void TxData::sendMediaWithMultiplexId(unsigned id)
{
    m_statistics.m_multiplexId = id;
    m_statistics.m_multiplexed = true;
}

void TxData::receiveControl(unsigned multiplexId)
{
    m_session->setMediaFilter(m_encoderState, multiplexId);
}

void TxData::stopReceiveControl()
{
    m_session->stopReceive(m_encoderState);
}

TxMedia::TxMedia(RtpSession* session) : TxData(session), m_encoderInstance(getLocalHandle()) {}

TxMedia::TxMedia(RtpSession* session, uint64_t instance)
    : TxData(session), m_encoderInstance(instance)
{
}

void TxMedia::sendMediaWithMultiplexId(unsigned id)
{
    TxData::sendMediaWithMultiplexId(id);
    unsigned char bytes[4];
    putU32(bytes, id);
    mf_remote_payload_controlf(m_encoderInstance, m_encoder, bytes, 4,
                               "rfc5285_header_extension\nID %u\n",
                               m_session->getMultiplexIdIdentifier());
    sendMedia(true);
}

void TxMedia::restartStream()
{
    if (m_encoder)
        mf_remote_controlf(m_encoderInstance, m_encoder, "rtp_configure\nssrc %x\n",
                           m_session->getSsrc(m_encoderState));
}

void TxMedia::refreshEncryption()
{
    if (m_encoder == 0)
        return;
    MediaDescription::CryptoLine line;
    bool have = m_session->getEncoderCrypto(&line);
    m_statistics.m_encrypted = programEncryption(m_encoderInstance, m_encoder, have, &line,
                                                 &m_crypto, &m_cryptoProgrammed, "encoder");
}

void TxMedia::receiverReport(const Rtcp::ReceiverReport* report)
{
    m_statistics.m_remoteLossPerMille = report->fractionLost * 1000 / 256;
    m_statistics.m_remoteCumulativeLost = report->cumulativeLost;
    m_statistics.m_roundTripTime = report->roundTripTime;
    mf_remote_controlf(m_encoderInstance, m_encoder, "encoder_hint\npacket_loss %u",
                       report->fractionLost);
}

void TxMedia::setTurnChannelId(unsigned short channel)
{
    mf_remote_controlf(m_encoderInstance, m_encoder, "turn_data\nchannel_number %u", channel);
}

void TxMedia::feedback(const unsigned char* data, unsigned long length)
{
    if (m_encoder)
        mf_remote_payload_controlf(m_encoderInstance, m_encoder, data, uint32_t(length),
                                   "zv_media_control");
}

void TxMedia::handleStatus(uint64_t, const ObjectState* state)
{
    const EncoderReport& r = state->m_encoder;
    if (r.m_reportTime == 0)
        return;
    MediaStatistics& s = m_statistics;
    s.m_ssrc = r.m_ssrc;
    s.m_packetsSent += r.m_packetsSent;
    if (r.m_reportPeriod > 10) {
        s.m_txBitRate = unsigned(r.m_octetsSent * 1000 / (r.m_reportPeriod / 8.0));
        s.m_txFrameRate10 = unsigned(uint64_t(r.m_framesSent) * 10000 / r.m_reportPeriod);
        memcpy(s.m_mediaControlFeatures, r.m_mediaControlFeatures, STREAM_FEATURES_LENGTH);
    } else {
        s.m_txBitRate = s.m_txFrameRate10 = 0;
        s.m_mediaControlFeatures[0] = 0;
    }
    s.m_pacingDelay = r.m_txPacingDelay;
    s.m_pacingTunedRate = r.m_txPacingTunedRate;
    s.m_encoderConsumers = r.m_encoderConsumers;
    s.m_encoderConsumerWidth = r.m_encoderConsumerWidth;
    s.m_encoderConsumerHeight = r.m_encoderConsumerHeight;
    s.m_encoderConsumerPeriod = r.m_encoderConsumerPeriod;
    s.m_rtxPackets = r.m_rtxPackets;
    s.m_rtxBuffered = r.m_rtxBuffered;
    s.m_rtxFailed = r.m_rtxFailed;
    s.m_rtxAcks = r.m_rtxAcksRx;
    s.m_rtxRtt = r.m_rtxRtt;
    if (m_encoderState == nullptr)
        return;
    Rtcp::SenderReport report;
    report.ssrc = r.m_ssrc;
    report.ntpSeconds = uint32_t(r.m_lipSyncNtp >> 32);
    report.ntpFraction = uint32_t(r.m_lipSyncNtp);
    report.rtpTimestamp = r.m_lipSyncRtp;
    report.packetCount = r.m_packetsSent;
    report.octetCount = uint32_t(r.m_octetsSent);
    m_session->rtcpSession()->addSenderReport(m_encoderState, &report);
    m_session->rtcpSession()->sendReports(false);
}

} // namespace Media
} // namespace ClientCore
