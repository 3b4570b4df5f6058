// Helpers of the audio decoder and encoder node tests: codec descriptions as the media
// framework gives them, RTP packets made by hand, Opus packets from the system library, and a
// decoder with a recording consumer on a simulated clock.
#pragma once

#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/audio_decoder/audio_decoder.h"
#include "tests/media/audio/audio_sim_env.h"

#include <cstdint>
#include <string>
#include <vector>

struct rtp_packet;

namespace zvtest {

extern const audio_codec_info kOpusInfo;
extern const audio_codec_info kOpusStereoInfo;
extern const audio_codec_info kPcmuInfo;
extern const audio_codec_info kG722Info;
extern const audio_codec_info kCn16Info;
extern const audio_codec_info kEventInfo;
extern const audio_codec_info kG728Info;

// A parsed packet of the simulated environment's RTP context; level >= 0 adds a one-byte
// header element (id ext_id) with that byte.
rtp_packet* makeRtpPacket(unsigned payload_type, unsigned sequence, uint32_t timestamp,
                          const std::vector<uint8_t>& payload, int ext_id = 0, int level = -1,
                          uint32_t ssrc = 0x1234);

// Opus packets (20 ms, 48 kHz mono) of a speech-like sound (a tone under a slow tremolo and a
// second tone), coded as our encoder codes them once the far end reports a tenth lost: voice
// application, 64 kbit/s constant rate, in-band FEC.
std::vector<std::vector<uint8_t>> opusSpeechLikePackets(int count);

// Opus packets (20 ms, 48 kHz mono) of a sine.
std::vector<std::vector<uint8_t>> opusPackets(int count, double frequency, double level_db);

// The simulated environment with an RTP context on its clock, shared by the node tests.
SimulatedAudioEnvironment& nodeEnvironment();

struct DecoderRig
{
    DecoderRig();
    ~DecoderRig();
    DecoderRig(const DecoderRig&) = delete;
    DecoderRig& operator=(const DecoderRig&) = delete;

    // Hands the packet to the decoder and drops the rig's reference.
    void send(rtp_packet* pkt);
    std::string report(bool reset = false);
    std::vector<int> frameTypes() const;

    audio_decoder* dec = nullptr;
    Recorder rec;
};

} // namespace zvtest
