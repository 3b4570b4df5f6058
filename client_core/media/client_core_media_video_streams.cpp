#include "client_core/media/client_core_media_video_streams.h"

#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "common/session_description/zv_event_translator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_timer/zv_timer.h"
#include "media/media_framework/kinds/mf_video_bitmapifier.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_remote.h"

#include <algorithm>
#include <cstring>

namespace ClientCore {
namespace Media {

namespace {

enum { MAX_LEVEL = 8, ENGINE_NAME_LENGTH = 17 };

// Frame sizes in macroblocks by the table's level (1 to 8); 0 for other levels.
uint32_t h264FrameSize(uint32_t level)
{
    static const uint32_t sizes[MAX_LEVEL] = {99, 396, 1200, 1590, 3072, 3600, 8160, 32400};
    return level >= 1 && level <= MAX_LEVEL ? sizes[level - 1] : 0;
}

// Luma picture sizes in samples by level.
uint32_t h265PictureSize(uint32_t level)
{
    static const uint32_t sizes[MAX_LEVEL] = {25344,  101376, 307200,  407040,
                                              786432, 921600, 2088960, 2304000};
    return level >= 1 && level <= MAX_LEVEL ? sizes[level - 1] : 0;
}

// The frame-size cap of a level: levels 1 to 7 cap, others do not.
uint64_t levelLimit(uint32_t level)
{
    return level >= 1 && level < MAX_LEVEL ? h264FrameSize(level) : UINT64_MAX;
}

// Far-end values multiplied here can exceed 32 bits: saturate before they reach a command.
uint32_t saturate32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

bool usesMaxBitRate(MediaCodec::MEDIA_CODEC_CODEC kind)
{
    switch (kind) {
    case MediaCodec::MEDIA_CODEC_CODEC_H261:
    case MediaCodec::MEDIA_CODEC_CODEC_H263:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_1998:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_2000:
    case MediaCodec::MEDIA_CODEC_CODEC_H264:
    case MediaCodec::MEDIA_CODEC_CODEC_H265:
        return true;
    default:
        return false;
    }
}

uint32_t codecMaxBitRate(const MediaCodec* codec)
{
    const MediaCodec::Parameters& p = codec->parameters;
    switch (codec->codec) {
    case MediaCodec::MEDIA_CODEC_CODEC_H261:
        return p.h261.maxBr;
    case MediaCodec::MEDIA_CODEC_CODEC_H263:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_1998:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_2000:
        return p.h263.maxBr;
    case MediaCodec::MEDIA_CODEC_CODEC_H264:
        return p.h264.maxBr;
    case MediaCodec::MEDIA_CODEC_CODEC_H265:
        return p.h265.maxBr;
    default:
        return 0;
    }
}

// The receive capability of one table row, as offered in our description.
void fillReceiveCodec(MediaCodec* codec, const CodecConfiguration* row)
{
    MediaCodec::Parameters& p = codec->parameters;
    uint32_t level = row->m_level;
    const uint32_t feedback = MediaCodec::FEEDBACK_NACK_PLI | MediaCodec::FEEDBACK_CCM_FIR;
    switch (row->m_codec) {
    case MediaCodec::MEDIA_CODEC_CODEC_H261:
        p.h261.qcif = 1;
        if (level > 1)
            p.h261.cif = 1;
        codec->feedback = feedback;
        break;
    case MediaCodec::MEDIA_CODEC_CODEC_H263_1998: {
        if (level >= 1 && level <= MAX_LEVEL) {
            p.h263.qcif = 1;
            if (level >= 2)
                p.h263.cif = 1;
            if (level >= 4)
                p.h263.cif4 = 1;
            struct Custom
            {
                uint32_t width, height, level;
            };
            static const Custom customs[] = {
                {1280, 768, 7}, {1280, 720, 6}, {1024, 768, 5}, {1024, 576, 5}, {640, 480, 3}};
            for (const Custom& c : customs)
                if (level >= c.level && p.h263.numCustoms < MediaCodec::MAX_H263_CUSTOMS)
                    p.h263.customs[p.h263.numCustoms++] = {c.width, c.height, 1};
        }
        codec->feedback = feedback;
        break;
    }
    case MediaCodec::MEDIA_CODEC_CODEC_H264: {
        uint32_t frameSize = h264FrameSize(level);
        p.h264.profile = 1; // "42", baseline
        p.h264.profileIop = 0x80;
        p.h264.maxFs = frameSize;
        p.h264.maxMbps = 30 * frameSize;
        p.h264.maxCpb = 4000;
        p.h264.maxDpb = 4752;
        p.h264.maxBr = row->m_bitRate;
        p.h264.maxSmbps = 0;
        p.h264.packetizationMode = 0;
        codec->feedback = feedback;
        break;
    }
    case MediaCodec::MEDIA_CODEC_CODEC_H265: {
        uint32_t samples = h265PictureSize(level);
        p.h265.maxLps = 256 * samples;
        p.h265.maxLsr = 30 * samples;
        p.h265.maxBr = row->m_bitRate;
        p.h265.packetizationMode = 0;
        codec->feedback = feedback;
        break;
    }
    case MediaCodec::MEDIA_CODEC_CODEC_VP8:
        codec->feedback = feedback;
        break;
    case MediaCodec::MEDIA_CODEC_CODEC_X_RTVC1: {
        static const MediaCodec::XCapsEntry caps[] = {{263, 1920, 1080, 30.0f},
                                                      {4389, 1280, 720, 30.0f},
                                                      {8455, 640, 480, 30.0f},
                                                      {10345, 352, 288, 30.0f},
                                                      {12912, 176, 144, 30.0f}};
        for (const MediaCodec::XCapsEntry& c : caps)
            if (codec->numXCaps < MediaCodec::MAX_XCAPS)
                codec->xCaps[codec->numXCaps++] = c;
        break;
    }
    default:
        break;
    }
}

MediaCodec* allocateCodec(unsigned* nextPayloadType, uint8_t payloadType,
                          MediaCodec::MEDIA_CODEC_CODEC kind)
{
    if (payloadType == 255)
        payloadType = uint8_t((*nextPayloadType)++);
    MediaCodec* codec = MediaCodec::allocate(payloadType);
    if (codec)
        codec->setCodec(kind);
    return codec;
}

uint32_t defaultClockRate(MediaCodec::MEDIA_CODEC_CODEC kind)
{
    uint32_t clockRate = 90000, channels = 0;
    MediaCodec::getDefaultParameters(kind, &clockRate, &channels);
    return clockRate;
}

} // namespace

// RxVideo.

RxVideo::RxVideo(VideoStreamOwner* videoSession, RtpSession* session, bool frameworkDisplay,
                 const char* label, unsigned contentFlags)
    : RxMedia(session, label, contentFlags), m_videoSession(videoSession)
{
    uint64_t local = getLocalHandle();
    m_decoder = createMfObject(local, "video_decoder");
    sendMfCommand(local, m_decoder, "error_behaviour\nconcealment freeze");
    addSocket(m_decoder, session, MEDIA_TYPE_VIDEO);
    if (frameworkDisplay) {
        m_output = createMfObject(local, "video_io");
        sendMfCommand(local, m_output, "diagnostics\nenabled yes\n");
        sendMfCommand(local, m_output, "output potato\nwidth 1280\nheight 720\n");
        mf_remote_connect(local, local, m_decoder, m_output);
    } else {
        m_bitmapifier = createMfObject(local, "video_bitmapifier");
        sendMfCommand(local, m_bitmapifier, "automatic_scaling\nenabled no");
        mf_remote_connect(local, local, m_decoder, 0, m_bitmapifier, 0);
    }
}

RxVideo::~RxVideo()
{
    uint64_t local = getLocalHandle();
    stopReceiveMedia();
    if (m_bitmapifier) {
        mf_remote_disconnect(local, local, m_decoder, 0, m_bitmapifier, 0);
        removeRxVideoObject(m_bitmapifier);
        destroyMfObject(local, m_bitmapifier);
    } else if (m_output) {
        mf_remote_disconnect(local, local, m_decoder, m_output);
        destroyMfObject(local, m_output);
    }
    removeSocket(m_decoder);
    removeRxVideoObject(m_decoder);
    destroyMfObject(local, m_decoder);
    m_decoder = 0;
    m_session->removeMedia(m_decoderState);
}

void RxVideo::registerObjects()
{
    addRxVideoObject(m_decoder, m_videoSession);
    // Without a bitmapifier (framework display) there is nothing more to route.
    if (m_bitmapifier)
        addRxVideoObject(m_bitmapifier, m_videoSession);
}

void RxVideo::senderReport(const Rtcp::SenderReport* report)
{
    if (m_decoder == 0)
        return;
    sendMfCommand(getLocalHandle(), m_decoder,
                  "rtcp_lipsync\nntp_time %08x%08x\nrtp_time %08x\nuid 0000000000000000\n",
                  report->ntpSeconds, report->ntpFraction, report->rtpTimestamp);
}

void RxVideo::generateCapabilities(unsigned* nextPayloadType, MediaDescription* description,
                                   bool) const
{
    struct Visitor : CodecVisitor
    {
        unsigned* m_next;
        MediaDescription* m_description;
        void visit(const CodecConfiguration* row) override
        {
            if (!row->m_receive)
                return;
            if (m_description->lookupMediaCodec(row->m_codec, defaultClockRate(row->m_codec)))
                return;
            MediaCodec* codec = allocateCodec(m_next, row->m_payloadType, row->m_codec);
            if (codec == nullptr)
                return;
            fillReceiveCodec(codec, row);
            m_description->addMediaCodec(codec);
        }
    } visitor;
    visitor.m_next = nextPayloadType;
    visitor.m_description = description;
    m_videoSession->enumerateVideoCodecs(&visitor);
    if (!description->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_X_IO, 90000)) {
        MediaCodec* io = allocateCodec(nextPayloadType, 255, MediaCodec::MEDIA_CODEC_CODEC_X_IO);
        if (io)
            description->addMediaCodec(io);
    }
    if (m_session->bandwidthEstimationEnabled(m_decoderState) &&
        !description->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_X_BW, 90000)) {
        MediaCodec* bw = allocateCodec(nextPayloadType, 255, MediaCodec::MEDIA_CODEC_CODEC_X_BW);
        if (bw) {
            bw->parameters.bw.mtu = 1;
            description->addMediaCodec(bw);
        }
    }
    description->rtp.tias = m_session->getBandwidth(m_decoderState);
}

videosurface* RxVideo::getRxVideoSurface(unsigned long long time, int width, int height)
{
    if (m_bitmapifier == 0)
        return nullptr;
    return mf_provide_surface(getLocalHandle(), m_bitmapifier, time, width, height);
}

void RxVideo::setDisplay(RxVideoDisplay* display, BITMAPIFIER_FORMAT format)
{
    m_display = display;
    if (m_bitmapifier == 0)
        return; // framework display: the framework shows the pictures itself
    uint64_t local = getLocalHandle();
    const char* enabled = display ? "yes" : "no";
    sendMfCommand(local, m_decoder, "diagnostics\nenabled %s", enabled);
    sendMfCommand(local, m_bitmapifier, "diagnostics\nenabled %s", enabled);
    sendMfCommand(local, m_bitmapifier, "reset\n");
    if (format == BITMAPIFIER_FORMAT_RGB32) {
        zv_printf("Rx Video setting bitmapifier to rgb32\n");
        sendMfCommand(local, m_bitmapifier, "configure\nformats rgb32\n");
    } else if (format == BITMAPIFIER_FORMAT_YUV420) {
        zv_printf("Rx Video setting bitmapifier to yuv420\n");
        sendMfCommand(local, m_bitmapifier, "configure\nformats yuv420\n");
    }
}

void RxVideo::keyframe()
{
    if (m_decoderState)
        m_session->rtcpSession()->requestPli(m_statistics.m_ssrc, m_decoderState->index);
}

// TxVideo.

TxVideo::TxVideo(VideoStreamOwner* videoSession, RtpSession* session, bool extended)
    : TxMedia(session), m_videoSession(videoSession), m_extended(extended)
{
    init(extended);
}

TxVideo::TxVideo(VideoStreamOwner* videoSession, RtpSession* session, bool extended,
                 uint64_t instance)
    : TxMedia(session, instance), m_videoSession(videoSession), m_extended(extended)
{
    init(extended);
}

void TxVideo::init(bool extended)
{
    uint64_t instance = m_encoderInstance;
    m_encoder = createMfObject(instance, "video_encoder");
    sendMfCommand(instance, m_encoder, "rtp_configure\nssrc %x\n",
                  m_session->getSsrc(m_encoderState));
    if (extended)
        sendMfCommand(instance, m_encoder,
                      "rtp_retransmission\nheader_extension_ID 2\nenabled yes");
    m_compose = createMfObject(instance, "video_compose");
    sendMfCommand(instance, m_compose,
                  "pane create\nindex 0\nx_denominator 1\ny_denominator 1\nwidth 1\nheight 1\n"
                  "x 0\ny 0\ninput_mismatch_behaviour pad\nblanking_timeout 500\ntype %s",
                  extended ? "content" : "normal");
    sendMfCommand(instance, m_compose,
                  "input_buffering_control\nindex 0\nmin_delay_ms 0\nmax_delay_ms 0\n");
    sendMfCommand(instance, m_compose, "usage_hint\nclient_encoder\nsingle_pane\nno_overlay");
    sendMfCommand(instance, m_compose, "pane_location_report\nindex 0\nenabled yes\n");
    sendMfCommand(instance, m_compose, "quality %s\n", extended ? "sharpness" : "motion");
    m_source = m_videoSession->videoSource(extended);
}

TxVideo::~TxVideo()
{
    uint64_t instance = m_encoderInstance;
    // Only a started stream has its compose object joined to the source and the encoder.
    if (m_started) {
        if (m_source && m_source->removeUser(m_compose) && !m_extended)
            m_videoSession->setCameraCallEventHandler(nullptr);
        mf_remote_disconnect(instance, instance, m_compose, m_encoder);
        removeSocket(m_encoder);
    }
    removeTxVideoObject(m_compose);
    destroyMfObject(instance, m_compose);
    removeTxVideoObject(m_encoder);
    destroyMfObject(instance, m_encoder);
    m_encoder = 0;
    m_session->removeMedia(m_encoderState);
}

void TxVideo::registerObjects()
{
    addTxVideoObject(m_encoder, m_videoSession);
    addTxVideoObject(m_compose, m_videoSession);
}

void TxVideo::refreshSendMedia()
{
    uint64_t instance = m_encoderInstance;
    if (m_sending && m_session->readyToSendMedia()) {
        if (!m_started && m_source) {
            sendMfCommand(instance, m_encoder, "rtp_configure\nssrc %x\n",
                          m_session->getSsrc(m_encoderState));
            if (m_source->addUser(m_compose) && !m_extended)
                m_videoSession->setCameraCallEventHandler(m_videoSession->videoEventHandler());
            mf_remote_connect(instance, instance, m_compose, m_encoder);
            addSocket(m_encoder, m_session, MEDIA_TYPE_VIDEO);
            keyframe();
            m_started = true;
        }
    } else if (m_started) {
        if (m_source && m_source->removeUser(m_compose) && !m_extended)
            m_videoSession->setCameraCallEventHandler(nullptr);
        mf_remote_disconnect(instance, instance, m_compose, m_encoder);
        removeSocket(m_encoder);
        m_session->newSsrc(m_encoderState);
        m_started = false;
        m_configuredCodec = MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN;
        m_configuredClockRate = 0;
        m_encoderConfigured = false;
    } else {
        return;
    }
    m_session->refreshTxBandwidth();
}

void TxVideo::configureEncoders()
{
    m_canSend = false;
    if (!m_sending)
        return;
    const MediaDescription* remote = m_session->getRemoteMediaDescription(MEDIA_TYPE_VIDEO);
    if (remote == nullptr)
        return;
    struct Visitor : CodecVisitor
    {
        const MediaDescription* m_remote;
        const MediaCodec* m_codec = nullptr;
        uint32_t m_level = 0;
        void visit(const CodecConfiguration* row) override
        {
            if (m_codec || !row->m_transmit)
                return;
            m_codec = m_remote->lookupMediaCodec(row->m_codec, row->m_clockRate);
            m_level = row->m_level;
        }
    } visitor;
    visitor.m_remote = remote;
    m_videoSession->enumerateVideoCodecs(&visitor);
    const MediaCodec* codec = visitor.m_codec;
    if (codec == nullptr)
        return;
    if (codec->codec == m_configuredCodec && codec->clockRate == m_configuredClockRate) {
        // Already configured for this codec: it still can send (a later pass, such as the
        // session's bandwidth refresh, must not leave the stream looking unable to).
        m_canSend = m_encoderConfigured;
        return;
    }
    m_configuredCodec = codec->codec;
    m_configuredClockRate = codec->clockRate;
    m_encoderConfigured = false;
    char engine[ENGINE_NAME_LENGTH];
    if (!codec->toDspCodec(engine, sizeof engine))
        return;
    zv_printf("Configuring video encoder to %s\n", engine);

    unsigned maximum = 0, third = 0;
    int maximumPacketSize = 0;
    unsigned bitRate =
        m_session->getBandwidth(m_encoderState, &maximum, &maximumPacketSize, &third);
    // A far end that states no bandwidth (0) lowers nothing.
    if (remote->rtp.tias != 0 && remote->rtp.tias < maximum)
        maximum = remote->rtp.tias;
    bitRate = std::min(bitRate, maximum);
    uint32_t codecMaximum = codecMaxBitRate(codec);
    if (usesMaxBitRate(codec->codec) && codecMaximum != 0 && codecMaximum < maximum) {
        maximum = codecMaximum;
        bitRate = std::min(bitRate, maximum);
    }
    uint64_t instance = m_encoderInstance;
    switch (codec->codec) {
    case MediaCodec::MEDIA_CODEC_CODEC_H264:
    case MediaCodec::MEDIA_CODEC_CODEC_H265: {
        uint32_t mode = codec->codec == MediaCodec::MEDIA_CODEC_CODEC_H264
                            ? codec->parameters.h264.packetizationMode
                            : codec->parameters.h265.packetizationMode;
        sendMfCommand(instance, m_encoder,
                      "configure %s\npayload_type %L8u\nbit_rate %u\npacketization_mode %u", engine,
                      codec->payloadType, bitRate, mode == 1 ? 1u : 0u);
        break;
    }
    case MediaCodec::MEDIA_CODEC_CODEC_H261:
    case MediaCodec::MEDIA_CODEC_CODEC_H263:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_1998:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_2000:
    case MediaCodec::MEDIA_CODEC_CODEC_VP8:
    case MediaCodec::MEDIA_CODEC_CODEC_X_RTVC1:
        sendMfCommand(instance, m_encoder, "configure %s\npayload_type %L8u\nbit_rate %u\n", engine,
                      codec->payloadType, bitRate);
        break;
    default:
        break;
    }
    sendMfCommand(instance, m_encoder, "rtp_configure\nmax_packet_size %d\n", maximumPacketSize);
    m_canSend = true;
    m_encoderConfigured = true;
    m_maximumBitRate = maximum;
    m_statistics.m_payloadType = codec->payloadType;
    zv_sprintf(m_statistics.m_codecName, STREAM_CODEC_NAME_LENGTH, "%s",
               MediaCodec::getCodecName(codec->codec) ? MediaCodec::getCodecName(codec->codec)
                                                      : "");
    m_statistics.m_codecKind = codec->codec;
    m_statistics.m_txBitRate = bitRate;
    m_downspeeding.initialise(maximum, 1420);
    zv_printf("\n\n\n\n\n\n\n\nInitialising media downspeeding on %p to %u\n", (void*)this,
              maximum);
    m_bitRate = maximum;
    m_pacingRate = maximum;
    m_maxPacketSize = uint32_t(maximumPacketSize);
    if (m_source == nullptr || !m_source->sourceAvailable()) {
        zv_printf("No video input\n");
        return;
    }
    sendMfCommand(instance, m_compose, "resolution reset\n");
    sendResolutionChoices(codec, visitor.m_level);
    sendMfCommand(instance, m_compose,
                  "resolution_selection_hint\nbit_rate %u\nstable_bit_rate %u\n", bitRate, maximum);
}

void TxVideo::sendResolutionChoices(const MediaCodec* codec, uint32_t level)
{
    uint64_t instance = m_encoderInstance;
    uint32_t maximum = m_maximumBitRate;
    const MediaCodec::Parameters& p = codec->parameters;
    auto size = [&](unsigned width, unsigned height, unsigned mpi) {
        if (mpi != 0)
            sendMfCommand(instance, m_compose,
                          "resolution add_choice\nwidth %u\nheight %u\nmax_bitrate %u\nmpi %u\n",
                          width, height, maximum, mpi);
    };
    auto macroblocks = [&](uint64_t frameSize, uint64_t perSecond, bool matchSource) {
        uint32_t fs = saturate32(std::min(frameSize, levelLimit(level)));
        uint32_t mbps = saturate32(perSecond);
        if (matchSource)
            sendMfCommand(instance, m_compose,
                          "resolution add_choice\nmax_framesize_in_macroblocks %u\n"
                          "max_macroblocks_per_second %u\nmax_bitrate %u\nmagic_match_source_size",
                          fs, mbps, maximum);
        else
            sendMfCommand(instance, m_compose,
                          "resolution add_choice\nmax_framesize_in_macroblocks %u\n"
                          "max_macroblocks_per_second %u\nmax_bitrate %u\n",
                          fs, mbps, maximum);
    };
    switch (codec->codec) {
    case MediaCodec::MEDIA_CODEC_CODEC_H261:
        size(352, 288, p.h261.cif);
        size(176, 144, p.h261.qcif);
        break;
    case MediaCodec::MEDIA_CODEC_CODEC_H263_1998: {
        if (level >= 7)
            size(1408, 1152, p.h263.cif16);
        if (level >= 4)
            size(704, 576, p.h263.cif4);
        size(352, 288, p.h263.cif);
        size(176, 144, p.h263.qcif);
        size(88, 72, p.h263.sqcif);
        uint32_t count = std::min<uint32_t>(p.h263.numCustoms, MediaCodec::MAX_H263_CUSTOMS);
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t frameSize = uint64_t(p.h263.customs[i].width) * p.h263.customs[i].height / 256;
            uint64_t capped = std::min(frameSize, levelLimit(level));
            macroblocks(capped, 30 * capped, true);
        }
        break;
    }
    case MediaCodec::MEDIA_CODEC_CODEC_H264:
        macroblocks(p.h264.maxFs, p.h264.maxMbps, true);
        break;
    case MediaCodec::MEDIA_CODEC_CODEC_H265:
        macroblocks(p.h265.maxLps / 256, p.h265.maxLsr / 256, false);
        break;
    case MediaCodec::MEDIA_CODEC_CODEC_VP8:
        sendMfCommand(instance, m_compose,
                      "resolution add_choice\nwidth 640\nheight 480\nmax_bitrate %u\nmpi 1\n",
                      maximum);
        break;
    default:
        break;
    }
}

void TxVideo::receiverReport(const Rtcp::ReceiverReport* report)
{
    TxMedia::receiverReport(report);
    if (m_maximumBitRate == 0)
        return;
    uint64_t now = zv_timer_now();
    unsigned raw = 0, estimate = 0;
    int mtu = 0;
    unsigned bandwidth = m_session->getBandwidth(m_encoderState, &raw, &mtu, &estimate);
    unsigned limit = bandwidth ? std::min(m_maximumBitRate, bandwidth) : m_maximumBitRate;
    unsigned elapsed = m_lastReportTime ? unsigned(now - m_lastReportTime) : 0;
    MediaDownspeeding::Result result;
    // The last argument is the round trip in milliseconds.
    m_downspeeding.update(&result, elapsed, report, m_statistics.m_txBitRate, limit, 0,
                          report->roundTripTime);
    m_session->downspeedingResult(this, &result, unsigned(mtu), raw);
    m_lastReportTime = now;
}

void TxVideo::applyDownspeedingResult(const MediaDownspeeding::Result* result)
{
    uint64_t instance = m_encoderInstance;
    uint32_t bitRate = std::min(result->targetBitrate, m_maximumBitRate);
    if (bitRate != m_bitRate) {
        zv_printf("Changing tx video bitrate from %u to %u\n", m_bitRate, bitRate);
        sendMfCommand(instance, m_encoder, "ratecontrol\nbit_rate %u\n", bitRate);
        sendMfCommand(instance, m_compose,
                      "resolution_selection_hint\nbit_rate %u\nstable_bit_rate %u\n", bitRate,
                      m_maximumBitRate);
        m_statistics.m_txBitRate = bitRate;
    }
    if (m_discoveredMtu == 0 && result->maxPacketSize != m_maxPacketSize) {
        zv_printf("Changing tx video max packet size from %u to %u\n", m_maxPacketSize,
                  result->maxPacketSize);
        sendMfCommand(instance, m_encoder, "rtp_configure\nmax_packet_size %u\n",
                      result->maxPacketSize);
    }
    if (result->pacingBitrate != m_pacingRate) {
        zv_printf("Changing tx video packet pacing rate from %u to %u\n", m_pacingRate,
                  result->pacingBitrate);
        sendMfCommand(instance, m_encoder, "packet_pacing\nbit_rate %u\n", result->pacingBitrate);
    }
    m_bitRate = bitRate;
    m_pacingRate = result->pacingBitrate;
    m_maxPacketSize = result->maxPacketSize;
}

void TxVideo::setDiscoveredMtu(unsigned mtu)
{
    if (mtu == m_discoveredMtu)
        return;
    m_discoveredMtu = mtu;
    sendMfCommand(m_encoderInstance, m_encoder, "rtp_configure\nmax_packet_size %u\n", mtu);
    zv_printf("Changing tx video max packet to new discovered value %u\n", mtu);
}

void TxVideo::setRawChannelBandwidth(unsigned bandwidth)
{
    if (bandwidth == m_rawChannelBandwidth)
        return;
    m_rawChannelBandwidth = bandwidth;
    zv_printf("Changing tx rawChannelBandwidth to %u\n", bandwidth);
    sendMfCommand(m_encoderInstance, m_encoder, "packet_pacing\nauto_tune yes\nmax_bit_rate %u",
                  bandwidth);
}

void TxVideo::handleStatus(uint64_t object, const ObjectState* state)
{
    if (object != m_compose) {
        TxMedia::handleStatus(object, state);
        return;
    }
    const ComposePaneReport& pane = state->m_composePane;
    if (!pane.m_seen)
        return;
    m_statistics.m_width = pane.m_composeSurfaceWidth;
    m_statistics.m_height = pane.m_composeSurfaceHeight;
    m_paneX = pane.m_paneSurfaceX;
    m_paneY = pane.m_paneSurfaceY;
    m_paneWidth = pane.m_paneSurfaceWidth;
    m_paneHeight = pane.m_paneSurfaceHeight;
    m_paneSourceWidth = pane.m_paneSourceWidth;
    m_paneSourceHeight = pane.m_paneSourceHeight;
}

void TxVideo::keyframe()
{
    if (m_encoder)
        sendMfCommand(m_encoderInstance, m_encoder, "control\niframe\n");
}

void TxVideo::keyframeRequest()
{
    ++m_statistics.m_firRequests;
    keyframe();
}

bool TxVideo::mapZvEventToSourceSize(ZvEvent* event) const
{
    if (event->type != ZV_EVENT_TYPE_MOUSE)
        return true;
    if (m_paneWidth == 0 || m_paneHeight == 0)
        return false;
    uint64_t x = event->mouse.x, y = event->mouse.y;
    if (x < m_paneX || x > uint64_t(m_paneX) + m_paneWidth || y < m_paneY ||
        y > uint64_t(m_paneY) + m_paneHeight)
        return false;
    x -= m_paneX;
    y -= m_paneY;
    event->mouse.x = uint16_t(uint64_t(m_paneSourceWidth) * x / m_paneWidth);
    event->mouse.y = uint16_t(uint64_t(m_paneSourceHeight) * y / m_paneHeight);
    return true;
}

void TxVideo::handleZvEvent(const ZvEvent* event)
{
    // Remote input on shared content is only mapped to source coordinates: nothing of it
    // reaches the operating system.
    if (!m_extended)
        return;
    ZvEvent copy = *event;
    mapZvEventToSourceSize(&copy);
}

} // namespace Media
} // namespace ClientCore
