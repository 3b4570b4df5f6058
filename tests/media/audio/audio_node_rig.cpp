#include "tests/media/audio/audio_node_rig.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/rtp/rtp.h"

#include <opus/opus.h>

#include <cmath>
#include <functional>

namespace zvtest {

const audio_codec_info kOpusInfo = {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1};
const audio_codec_info kOpusStereoInfo = {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 2};
const audio_codec_info kPcmuInfo = {"g711u", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1};
const audio_codec_info kG722Info = {"g722", 16000, 8000, 64000, 10, 2, 4, 0, 0, 0, 1};
const audio_codec_info kCn16Info = {"cn", 16000, 16000, 1000, 20, 1, 1, 0, 1, 0, 1};
const audio_codec_info kEventInfo = {"rfc2833", 8000, 8000, 1000, 20, 1, 1, 0, 2, 0, 1};
const audio_codec_info kG728Info = {"g728", 8000, 8000, 16000, 10, 1, 4, 0, 0, 0, 1};

SimulatedAudioEnvironment& nodeEnvironment()
{
    static SimulatedAudioEnvironment* sim = [] {
        auto* s = new SimulatedAudioEnvironment();
        s->env.rtp = rtp_init(nullptr, s->env.clock, "node tests");
        return s;
    }();
    return *sim;
}

rtp_packet* makeRtpPacket(unsigned payload_type, unsigned sequence, uint32_t timestamp,
                          const std::vector<uint8_t>& payload, int ext_id, int level, uint32_t ssrc)
{
    std::vector<uint8_t> bytes = {0x80,
                                  static_cast<uint8_t>(payload_type & 0x7F),
                                  static_cast<uint8_t>(sequence >> 8),
                                  static_cast<uint8_t>(sequence & 0xFF),
                                  static_cast<uint8_t>(timestamp >> 24),
                                  static_cast<uint8_t>(timestamp >> 16),
                                  static_cast<uint8_t>(timestamp >> 8),
                                  static_cast<uint8_t>(timestamp),
                                  static_cast<uint8_t>(ssrc >> 24),
                                  static_cast<uint8_t>(ssrc >> 16),
                                  static_cast<uint8_t>(ssrc >> 8),
                                  static_cast<uint8_t>(ssrc)};
    if (level >= 0) {
        bytes[0] |= 0x10;
        // RFC 5285 one-byte form: one word holding one element of one byte.
        const uint8_t extension[] = {
            0xBE, 0xDE, 0x00, 0x01, static_cast<uint8_t>(ext_id << 4), static_cast<uint8_t>(level),
            0,    0};
        bytes.insert(bytes.end(), extension, extension + sizeof extension);
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return rtp_packet_create_copy(nodeEnvironment().env.rtp, bytes.data(),
                                  static_cast<int>(bytes.size()), "test", false);
}

namespace {

// 20 ms packets of the sound `sample(t)` (t in seconds), from the encoder, which goes with them.
std::vector<std::vector<uint8_t>> encodeOpus(OpusEncoder* encoder, int count,
                                             const std::function<double(double)>& sample)
{
    std::vector<std::vector<uint8_t>> out;
    std::vector<opus_int16> pcm(960);
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < 960; ++i) {
            pcm[static_cast<size_t>(i)] =
                static_cast<opus_int16>(std::lrint(sample((p * 960 + i) / 48000.0)));
        }
        std::vector<uint8_t> packet(1500);
        int n = opus_encode(encoder, pcm.data(), 960, packet.data(), 1500);
        packet.resize(static_cast<size_t>(n > 0 ? n : 0));
        out.push_back(packet);
    }
    opus_encoder_destroy(encoder);
    return out;
}

} // namespace

std::vector<std::vector<uint8_t>> opusSpeechLikePackets(int count)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(10));
    return encodeOpus(encoder, count, [](double t) {
        return 6000 * std::sin(2 * M_PI * 370 * t) * (0.6 + 0.4 * std::sin(6 * M_PI * t)) +
               2000 * std::sin(2 * M_PI * 1100 * t);
    });
}

std::vector<std::vector<uint8_t>> opusPackets(int count, double frequency, double level_db)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    const double amplitude = toneAmplitude(level_db);
    return encodeOpus(encoder, count, [amplitude, frequency](double t) {
        return amplitude * std::sin(2.0 * M_PI * frequency * t);
    });
}

DecoderRig::DecoderRig()
{
    // The speech codecs and the tone detector take their memory from the signal kit.
    ipp_init(nullptr);
    dec = audio_decoder_create(&nodeEnvironment().env, "dec");
    audio_connect(audio_decoder_get_output(dec, 0), &rec.ai);
}

DecoderRig::~DecoderRig()
{
    audio_disconnect(audio_decoder_get_output(dec, 0));
    audio_decoder_destroy(dec);
}

void DecoderRig::send(rtp_packet* pkt)
{
    audio_decoder_packet_rx(dec, pkt);
    rtp_packet_destroy(pkt);
}

std::string DecoderRig::report(bool reset)
{
    char buffer[4096] = {};
    audio_decoder_get_report(dec, buffer, sizeof buffer, reset);
    return buffer;
}

std::vector<int> DecoderRig::frameTypes() const
{
    std::vector<int> types;
    for (audioframe* f : rec.frames) {
        types.push_back(f->metadata.frame_type);
    }
    return types;
}

} // namespace zvtest
