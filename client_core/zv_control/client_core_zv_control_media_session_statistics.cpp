// The statistics of a media session's streams: the records for the models and the blocks of the
// debug text.
#include "client_core/zv_control/client_core_zv_control_media_session_statistics.h"

#include "client_core/media/client_core_media_streams.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "common/text_utils/text_writer.h"

#include <cstring>

namespace ClientCore {
namespace ZvControl {

namespace {

using Media::MediaStatistics;

enum STREAM { STREAM_TX_AUDIO, STREAM_RX_AUDIO, STREAM_TX_VIDEO, STREAM_RX_VIDEO };

// A stream the factory's getter returned (holding the media lock): its record, and the lock
// back.
template <typename Stream>
void copyStatistics(Media::MediaFactoryInterface* factory, Stream* stream, MediaStatistics* out)
{
    if (stream)
        stream->getStatistics(out);
    factory->releaseMediaObject(stream);
}

// One stream's record; cleared when the session or the stream is missing. The getters of a
// session always return holding the media lock.
void streamStatistics(Media::MediaFactoryInterface* factory, Media::AudioSessionInterface* audio,
                      Media::VideoSessionInterface* video, STREAM which, MediaStatistics* out)
{
    memset(out, 0, sizeof(*out));
    switch (which) {
    case STREAM_TX_AUDIO:
        if (audio)
            copyStatistics(factory, factory->getTxAudio(audio), out);
        return;
    case STREAM_RX_AUDIO:
        if (audio)
            copyStatistics(factory, factory->getRxAudio(audio), out);
        return;
    case STREAM_TX_VIDEO:
        if (video)
            copyStatistics(factory, factory->getTxVideo(video), out);
        return;
    case STREAM_RX_VIDEO:
        if (video)
            copyStatistics(factory, factory->getRxVideo(video), out);
        return;
    }
}

// Bits per second as kbit/s with one decimal.
void printKbps(TextWriter* writer, const char* label, uint32_t rate)
{
    writer->printf("%s%u.%u Kbps\n", label, rate / 1000, (rate / 100) % 10);
}

void writeLossLines(TextWriter* writer, const MediaStatistics& s, bool transmit)
{
    const uint64_t lost = s.m_packetsDropped;
    const uint64_t recovered = s.m_fecRecovered;
    const uint64_t total = transmit ? s.m_packetsSent : s.m_packetsReceived;
    // Tenths of a percent.
    const int averagePreFec = int((lost + recovered) * 1000 / (lost + total + 1));
    const int averagePostFec = int(lost * 1000 / (lost + total + 1));
    const int current = int(s.m_lossPerMille);
    const int preRtx = int(s.m_lossPreRtxPerMille);
    const int withFec = current + int(s.m_fecRecoveredPerMille);
    if (current == preRtx) {
        if (recovered) {
            writer->printf("\t\t\tDropped\t%u\tLossPreFEC\tAvg %2d.%d%%\tCur %2d.%d%%\n",
                           unsigned(lost + recovered), averagePreFec / 10, averagePreFec % 10,
                           withFec / 10, withFec % 10);
            writer->printf("\t\t\tRecovered\t%u\tLossPostFEC\tAvg %2d.%d%%\tCur %2d.%d%%\n",
                           unsigned(recovered), averagePostFec / 10, averagePostFec % 10,
                           current / 10, current % 10);
        } else {
            writer->printf("\t\t\tDropped\t%u\tPacketLoss\tAvg %2d.%d%%\tCur %2d.%d%%\n",
                           unsigned(lost), averagePreFec / 10, averagePreFec % 10, withFec / 10,
                           withFec % 10);
        }
    } else {
        writer->printf("\t\t\tDropped\t%u\tLoss\tAvg %2d.%d%%\tCur %2d.%d%%\tPreRtx %2d.%d%%\n",
                       unsigned(lost), averagePreFec / 10, averagePreFec % 10, current / 10,
                       current % 10, preRtx / 10, preRtx % 10);
    }
}

// The block every stream shows; false (after "Disabled") when the stream is off.
bool writeCommonBlock(TextWriter* writer, const MediaStatistics& s, bool transmit)
{
    if (!s.m_active) {
        writer->printf("\t\tDisabled\n");
        return false;
    }
    if (s.m_multiplexed)
        writer->printf("\t\tMultiplex ID\t\t%u\n", s.m_multiplexId);
    writer->printf("\t\tSSRC\t\t%08x\n", s.m_ssrc);
    if (s.m_highestSeq || s.m_srtpRoc)
        writer->printf("\t\tSeq\t\t%04x\tROC\t%x\n", s.m_highestSeq, s.m_srtpRoc);
    writer->printf("\t\tPayload type\t%u\n", unsigned(s.m_payloadType));
    char codec[sizeof(s.m_codecName) + 1];
    memcpy(codec, s.m_codecName, sizeof(s.m_codecName));
    codec[sizeof(s.m_codecName)] = 0;
    writer->printf("\t\tCodec\t\t%s\n", codec);
    static const char* const ENCRYPTION[] = {"Off", "On", "Failure"};
    unsigned encryption = transmit ? (s.m_encrypted ? 1u : 0u) : s.m_decryption;
    writer->printf("\t\tEncryption\t\t%s\n", ENCRYPTION[encryption < 3 ? encryption : 2]);
    printKbps(writer, "\t\tBitrate\t\t", transmit ? s.m_txBitRate : s.m_bitRate);
    writer->printf("\t\tPackets\tTotal\t%u\n", transmit ? s.m_packetsSent : s.m_packetsReceived);
    if (s.m_fecPackets)
        writer->printf("\t\t\tFEC\t%u\n", s.m_fecPackets);
    writeLossLines(writer, s, transmit);
    if (s.m_gapDuration)
        writer->printf("\t\tGap\t\t%4.2f%%\t%ums\n", s.m_gapDensity / 100.0, s.m_gapDuration);
    if (s.m_burstDuration)
        writer->printf("\t\tBurst\t\t%4.2f%%\t%ums\n", s.m_burstDensity / 100.0, s.m_burstDuration);
    if (s.m_roundTripTime)
        writer->printf("\t\tRound trip time\t%ums\n", s.m_roundTripTime);
    return true;
}

void writeVideoBlock(TextWriter* writer, const MediaStatistics& s)
{
    writer->printf("\t\tResolution\t\t%ux%u\n", s.m_width, s.m_height);
    if (s.m_framesDecoded)
        writer->printf("\t\tFramesDecoded\t%u\tFramerate\t\t%u.%u fps\n", s.m_framesDecoded,
                       s.m_frameRate10 / 10, s.m_frameRate10 % 10);
    if (s.m_uniqueFrames)
        writer->printf("\t\tUniqueframes\t%u\tDisplay\t\t%u.%u fps\n", s.m_uniqueFrames,
                       s.m_uniqueFrameRate10 / 10, s.m_uniqueFrameRate10 % 10);
    if (s.m_intraFrames || s.m_repairFrames)
        writer->printf("\t\tIntraFrames\t%u\tRepairFrames\t%u\t\n", s.m_intraFrames,
                       s.m_repairFrames);
    if (s.m_ltrFrames || s.m_discardableFrames)
        writer->printf("\t\tLTRFrames\t%u\tDiscardableFrames\t%u\t\n", s.m_ltrFrames,
                       s.m_discardableFrames);
    if (s.m_lostSync || s.m_gainedSync || s.m_firRequests)
        writer->printf("\t\tLostSync\t\t%u\tGainedSync\t%u\tRepairRequests\t%u\n", s.m_lostSync,
                       s.m_gainedSync, s.m_firRequests);
    if (s.m_passthroughConsumers || s.m_passthroughExactConsumers)
        writer->printf("\t\tPassthoughConsumers\t%u\tExact %u\n",
                       unsigned(s.m_passthroughConsumers), unsigned(s.m_passthroughExactConsumers));
    if (s.m_encoderConsumers)
        writer->printf("\t\tConsumers\t%d MaxSize\t%dx%d\tPeriod\t%d\n", int(s.m_encoderConsumers),
                       int(s.m_encoderConsumerWidth), int(s.m_encoderConsumerHeight),
                       int(s.m_encoderConsumerPeriod));
    writer->printf("\t\tPacket pacing rate \t%u.%u Kbps\tdelay\t%ums\n", s.m_pacingTunedRate / 1000,
                   (s.m_pacingTunedRate / 100) % 10, s.m_pacingDelay);
    if (s.m_rtxPackets || s.m_rtxBuffered)
        writer->printf("\t\tRtxPackets %u\tRtxBuffered %u\n", s.m_rtxPackets, s.m_rtxBuffered);
    if (s.m_rtxFailed)
        writer->printf("\t\tRtxFailed %u\n", s.m_rtxFailed);
    if (s.m_rtxRtt || s.m_rtxAcks)
        writer->printf("\t\tRtxRtt %u\t\tRtxAcks %u\n", s.m_rtxRtt, s.m_rtxAcks);
    char features[sizeof(s.m_mediaControlFeatures) + 1];
    memcpy(features, s.m_mediaControlFeatures, sizeof(s.m_mediaControlFeatures));
    features[sizeof(s.m_mediaControlFeatures)] = 0;
    if (features[0])
        writer->printf("\t\tZvMediaControl\t%s\n", features);
}

} // namespace

void readMediaSessionStatistics(Media::MediaFactoryInterface* factory,
                                Media::AudioSessionInterface* audio,
                                Media::VideoSessionInterface* video,
                                Media::VideoSessionInterface* extendedVideo,
                                const MediaSessionStatistics& statistics)
{
    // Main audio tx, rx, main video tx, rx, two never filled, extended video tx, rx.
    struct Slot
    {
        Media::VideoSessionInterface* m_video;
        bool m_audio;
        STREAM m_stream;
    } const slots[8] = {
        {nullptr, true, STREAM_TX_AUDIO},        {nullptr, true, STREAM_RX_AUDIO},
        {video, false, STREAM_TX_VIDEO},         {video, false, STREAM_RX_VIDEO},
        {nullptr, false, STREAM_TX_VIDEO},       {nullptr, false, STREAM_RX_VIDEO},
        {extendedVideo, false, STREAM_TX_VIDEO}, {extendedVideo, false, STREAM_RX_VIDEO},
    };
    for (unsigned i = 0; i < 8; ++i) {
        MediaStatistics* record = statistics.m_statistics[i];
        if (record)
            streamStatistics(factory, slots[i].m_audio ? audio : nullptr, slots[i].m_video,
                             slots[i].m_stream, record);
    }
}

void writeAudioStatistics(TextWriter* writer, Media::MediaFactoryInterface* factory,
                          Media::AudioSessionInterface* audio)
{
    MediaStatistics s;
    streamStatistics(factory, audio, nullptr, STREAM_TX_AUDIO, &s);
    writer->printf("\tTx statistics:\n");
    writeCommonBlock(writer, s, true);
    streamStatistics(factory, audio, nullptr, STREAM_RX_AUDIO, &s);
    writer->printf("\tRx statistics:\n");
    writeCommonBlock(writer, s, false);
}

void writeVideoStatistics(TextWriter* writer, Media::MediaFactoryInterface* factory,
                          Media::VideoSessionInterface* video)
{
    MediaStatistics s;
    streamStatistics(factory, nullptr, video, STREAM_TX_VIDEO, &s);
    writer->printf("\tTx video statistics:\n");
    if (writeCommonBlock(writer, s, true))
        writeVideoBlock(writer, s);
    streamStatistics(factory, nullptr, video, STREAM_RX_VIDEO, &s);
    writer->printf("\tRx video statistics:\n");
    if (writeCommonBlock(writer, s, false))
        writeVideoBlock(writer, s);
}

} // namespace ZvControl
} // namespace ClientCore
