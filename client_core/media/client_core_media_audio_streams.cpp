// The audio codec table and the audio streams of a call (under mediaMutex).
#include "client_core/media/client_core_media_audio.h"

#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_factory.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "media/audio/audio_codec/audio_codec.h"
#include "media/media_framework/mf_remote.h"

#include <cstring>
#include <mutex>

namespace ClientCore {
namespace Media {

namespace {

typedef MediaCodec MC;

const CodecConfiguration k_defaultAudioCodecs[] = {
    {"G.711u", MC::MEDIA_CODEC_CODEC_PCMU, 8000, 0, 0, 0, false, false},
    {"G.711a", MC::MEDIA_CODEC_CODEC_PCMA, 8000, 8, 0, 0, false, false},
    {"G.722", MC::MEDIA_CODEC_CODEC_G722, 8000, 9, 0, 0, false, false},
    {"G.722.1", MC::MEDIA_CODEC_CODEC_G7221, 16000, 255, 0, 0, false, false},
    {"G.728", MC::MEDIA_CODEC_CODEC_G728, 8000, 15, 0, 0, false, false},
    {"G.729", MC::MEDIA_CODEC_CODEC_G729, 8000, 18, 0, 0, false, false},
    {"G.723.1", MC::MEDIA_CODEC_CODEC_G7231, 8000, 255, 0, 0, false, false},
    {"Speex NB", MC::MEDIA_CODEC_CODEC_SPEEX, 8000, 255, 0, 0, true, true},
    {"Speex WB", MC::MEDIA_CODEC_CODEC_SPEEX, 16000, 255, 0, 0, true, true},
    {"Speex UWB", MC::MEDIA_CODEC_CODEC_SPEEX, 32000, 255, 0, 0, false, false},
    {"ISAC WB", MC::MEDIA_CODEC_CODEC_ISAC, 16000, 255, 0, 0, false, false},
    {"ISAC SWB", MC::MEDIA_CODEC_CODEC_ISAC, 32000, 255, 0, 0, false, false},
    {"AAC LD", MC::MEDIA_CODEC_CODEC_MP4A_LATM, 90000, 255, 64000, 0, false, false},
    {"Opus", MC::MEDIA_CODEC_CODEC_OPUS, 48000, 255, 0, 0, true, true},
    {"DTMF", MC::MEDIA_CODEC_CODEC_TELEPHONE_EVENT, 8000, 255, 0, 0, false, false},
};

CodecTable& codecTable()
{
    static CodecTable* t = new CodecTable(k_defaultAudioCodecs); // outlives every thread
    return *t;
}

// A copy of the row of that kind and clock rate; false when there is none.
bool findCodecRow(MC::MEDIA_CODEC_CODEC kind, uint32_t clockRate, CodecConfiguration* row)
{
    CodecConfiguration rows[MAX_CODEC_CONFIGURATIONS];
    unsigned const count = codecTable().copy(rows);
    for (unsigned i = 0; i < count; ++i)
        if (rows[i].m_codec == kind && rows[i].m_clockRate == clockRate) {
            *row = rows[i];
            return true;
        }
    return false;
}

// The one receive stream that plays out (under mediaMutex).
uint64_t g_connectedDecoder = 0;
RxAudio* g_connectedStream = nullptr;

unsigned bitRateFigure(const MediaCodec* codec)
{
    switch (codec->codec) {
    case MC::MEDIA_CODEC_CODEC_G722:
        return 64000;
    case MC::MEDIA_CODEC_CODEC_G7221:
        return codec->parameters.g7221.bitrate;
    case MC::MEDIA_CODEC_CODEC_MP4A_LATM:
        return codec->parameters.aac.bitrate;
    default:
        return 0;
    }
}

// The score of a codec the far end offers, 0 when this client does not send it.
float sendScore(const MediaCodec* codec, unsigned loss)
{
    CodecConfiguration row;
    char name[17];
    if (!findCodecRow(codec->codec, codec->clockRate, &row) || !row.m_transmit ||
        !codec->toDspCodec(name, sizeof name))
        return 0.0f;
    return get_audio_codec_score(name, bitRateFigure(codec), loss);
}

} // namespace

void enumerateAudioCodecs(CodecVisitor* visitor)
{
    codecTable().visit(visitor);
}

void setAudioCodecs(const CodecConfiguration* rows, unsigned count)
{
    codecTable().set(rows, count);
}

void writeAudioDebug(TextWriter* writer)
{
    writeAudioDeviceDebug(writer, false);
    if (mediaMutex) {
        zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
        writer->printf("  Input %u: %L64u\n", 0u, g_connectedDecoder);
        if (g_connectedStream) {
            MediaStatistics statistics;
            g_connectedStream->getStatistics(&statistics);
            writer->printf("    playing back SSRC %x\n", statistics.m_ssrc);
        }
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    }
    writeAudioDeviceDebug(writer, true);
}

// RxAudio.

RxAudio::RxAudio(AudioSession* audioSession, RtpSession* session, const char* label,
                 unsigned contentFlags)
    : RxMedia(session, label, contentFlags), m_audioSession(audioSession)
{
    m_decoder = createMfObject(getLocalHandle(), "audio_decoder");
    sendMfCommand(getLocalHandle(), m_decoder, "diagnostics\nenabled yes");
    addSocket(m_decoder, session, MEDIA_TYPE_AUDIO);
}

RxAudio::~RxAudio()
{
    stopReceiveMedia();
    removeSocket(m_decoder);
    removeRxAudioObject(m_decoder);
    destroyMfObject(getLocalHandle(), m_decoder);
    m_session->removeMedia(m_decoderState);
}

void RxAudio::registerObjects()
{
    addRxAudioObject(m_decoder, m_audioSession);
}

void RxAudio::joinOutput()
{
    if (g_connectedDecoder == m_decoder)
        return;
    if (g_connectedDecoder != 0) {
        zv_printf("Couldn't connect rx audio to output; run out of slots\n");
        return;
    }
    uint64_t local = getLocalHandle();
    mf_remote_connect(local, local, m_decoder, 0, audioIoObject(), 0);
    g_connectedDecoder = m_decoder;
    g_connectedStream = this;
}

void RxAudio::receiveMedia()
{
    joinOutput();
    RxMedia::receiveMedia();
}

void RxAudio::receiveMedia(unsigned multiplexId)
{
    joinOutput();
    RxMedia::receiveMedia(multiplexId);
}

void RxAudio::stopReceiveMedia()
{
    if (g_connectedDecoder == m_decoder && m_decoder != 0) {
        uint64_t local = getLocalHandle();
        mf_remote_disconnect(local, local, m_decoder, 0, audioIoObject(), 0);
        g_connectedDecoder = 0;
        g_connectedStream = nullptr;
    }
    RxMedia::stopReceiveMedia();
}

void RxAudio::senderReport(const Rtcp::SenderReport* report)
{
    if (m_decoder == 0)
        return;
    sendMfCommand(getLocalHandle(), m_decoder,
                  "rtcp_lipsync\nntp_time %08x%08x\nrtp_time %08x\nuid 0000000000000000\n"
                  "lipsync_enabled yes\n",
                  report->ntpSeconds, report->ntpFraction, report->rtpTimestamp);
}

void RxAudio::generateCapabilities(unsigned* nextPayloadType, MediaDescription* description,
                                   bool) const
{
    CodecConfiguration rows[MAX_CODEC_CONFIGURATIONS];
    unsigned const count = codecTable().copy(rows);
    for (unsigned i = 0; i < count; ++i) {
        const CodecConfiguration& row = rows[i];
        if (!row.m_receive || description->lookupMediaCodec(row.m_codec, row.m_clockRate))
            continue;
        uint8_t payloadType = row.m_payloadType;
        if (payloadType == 255)
            payloadType = uint8_t((*nextPayloadType)++);
        MediaCodec* codec = MediaCodec::allocate(payloadType);
        codec->setCodec(row.m_codec);
        codec->clockRate = row.m_clockRate;
        if (row.m_codec == MC::MEDIA_CODEC_CODEC_MP4A_LATM) {
            codec->parameters.aac.bitrate = 64000;
            codec->parameters.aac.object = 23;
            codec->parameters.aac.profileLevelId = 24;
        } else if (row.m_codec == MC::MEDIA_CODEC_CODEC_G7221) {
            codec->parameters.g7221.bitrate = 24000;
        }
        description->addMediaCodec(codec);
    }
    if (!description->lookupMediaCodec(MC::MEDIA_CODEC_CODEC_TELEPHONE_EVENT, 8000)) {
        MediaCodec* codec = MediaCodec::allocate(uint8_t((*nextPayloadType)++));
        codec->setCodec(MC::MEDIA_CODEC_CODEC_TELEPHONE_EVENT);
        codec->clockRate = 8000;
        description->addMediaCodec(codec);
    }
    if (m_session->bandwidthEstimationEnabled(m_decoderState) &&
        !description->lookupMediaCodec(MC::MEDIA_CODEC_CODEC_X_BW, 90000)) {
        MediaCodec* codec = MediaCodec::allocate(uint8_t((*nextPayloadType)++));
        codec->setCodec(MC::MEDIA_CODEC_CODEC_X_BW);
        codec->clockRate = 90000;
        codec->parameters.bw.mtu = 1;
        description->addMediaCodec(codec);
    }
}

// TxAudio.

TxAudio::TxAudio(AudioSession* audioSession, RtpSession* session)
    : TxMedia(session), m_audioSession(audioSession)
{
    m_encoder = createMfObject(getLocalHandle(), "audio_encoder");
    sendMfCommand(m_encoderInstance, m_encoder, "rtp_configure\nssrc %x\n",
                  m_session->getSsrc(m_encoderState));
}

TxAudio::~TxAudio()
{
    if (m_sending)
        microphoneRemoveUser(m_encoder);
    removeSocket(m_encoder);
    removeTxAudioObject(m_encoder);
    destroyMfObject(m_encoderInstance, m_encoder);
    m_session->removeMedia(m_encoderState);
}

void TxAudio::registerObjects()
{
    addTxAudioObject(m_encoder, m_audioSession);
}

void TxAudio::refreshSendMedia()
{
    if (m_sending && m_session->readyToSendMedia()) {
        if (m_started)
            return;
        sendMfCommand(m_encoderInstance, m_encoder, "rtp_configure\nssrc %x\n",
                      m_session->getSsrc(m_encoderState));
        microphoneAddUser(m_encoder, m_audioSession->m_handler);
        addSocket(m_encoder, m_session, MEDIA_TYPE_AUDIO);
        m_started = true;
    } else if (m_started) {
        microphoneRemoveUser(m_encoder);
        removeSocket(m_encoder);
        m_session->newSsrc(m_encoderState);
        m_started = false;
    }
}

void TxAudio::configureEncoders()
{
    bool wasConfigured = m_canSend;
    m_canSend = false;
    const MediaDescription* remote = m_session->getRemoteMediaDescription(MEDIA_TYPE_AUDIO);
    if (remote == nullptr)
        return;
    unsigned loss = m_statistics.m_remoteLossPerMille / 4;

    struct Best : MediaCodecVisitor
    {
        unsigned m_loss = 0;
        const MediaCodec* m_codec = nullptr;
        float m_score = 0.0f;
        void visit(const MediaCodec* codec) override
        {
            float score = sendScore(codec, m_loss);
            if (score > 0.0f && score > m_score) {
                m_score = score;
                m_codec = codec;
            }
        }
    } best;
    best.m_loss = loss;
    remote->enumerateMediaCodecs(&best);

    const MediaCodec* configured =
        m_configuredCodec != MC::MEDIA_CODEC_CODEC_UNKNOWN
            ? remote->lookupMediaCodec(m_configuredCodec, m_configuredClockRate)
            : nullptr;
    char name[17];
    if (configured && configured->toDspCodec(name, sizeof name)) {
        float current = sendScore(configured, loss);
        if (best.m_codec == nullptr || !is_worth_switching_audio_codec(current, best.m_score)) {
            // The configured codec stays and the encoder keeps sending it.
            m_canSend = wasConfigured;
            return;
        }
    }
    if (best.m_codec == nullptr)
        return;
    if (best.m_codec->codec == m_configuredCodec &&
        best.m_codec->clockRate == m_configuredClockRate) {
        m_canSend = wasConfigured;
        return;
    }
    if (!best.m_codec->toDspCodec(name, sizeof name))
        return;
    m_configuredCodec = best.m_codec->codec;
    m_configuredClockRate = best.m_codec->clockRate;

    char dtmf[96] = "";
    if (const MediaCodec* events =
            remote->lookupMediaCodec(MC::MEDIA_CODEC_CODEC_TELEPHONE_EVENT, 8000))
        zv_sprintf(dtmf, sizeof dtmf, "rfc2833_payload_type %u\nrfc2833_rtp_clock_rate %u\n",
                   unsigned(events->payloadType), events->clockRate);
    const MediaCodec* c = best.m_codec;
    if (c->codec == MC::MEDIA_CODEC_CODEC_G7221 || c->codec == MC::MEDIA_CODEC_CODEC_MP4A_LATM)
        sendMfCommand(m_encoderInstance, m_encoder,
                      "configure %s\npayload_type %L8u\nbit_rate %u\n%s", name, c->payloadType,
                      bitRateFigure(c), dtmf);
    else
        sendMfCommand(m_encoderInstance, m_encoder, "configure %s\npayload_type %L8u\n%s", name,
                      c->payloadType, dtmf);
    sendMfCommand(m_encoderInstance, m_encoder, "rfc6464\nID 2");
    m_canSend = true;
    m_statistics.m_payloadType = c->payloadType;
    const char* codecName = MediaCodec::getCodecName(c->codec);
    zv_sprintf(m_statistics.m_codecName, sizeof m_statistics.m_codecName, "%s",
               codecName ? codecName : "");
    m_statistics.m_codecKind = c->codec;
}

bool TxAudio::sendDtmf(const char* digits)
{
    if (!m_session->readyToSendMedia())
        return false;
    sendMfCommand(m_encoderInstance, m_encoder, reinterpret_cast<const uint8_t*>(digits),
                  uint32_t(strlen(digits)),
                  "dtmf_string\ncharacter_duration 100\ncharacter_gap 40\nmethod rfc2833");
    return true;
}

} // namespace Media
} // namespace ClientCore
