// A rig for the H.264 encoder tests: an encoder on the send-path test environment (simulated
// clock), optionally with a real RTP packet builder whose packets are recorded, the Annex B bytes
// of the output function, and an open frame record so that NAL units from the tests themselves
// can be pushed through the packetiser.
#pragma once

#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_encoder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvtest {

struct EncoderRigOptions
{
    const char* codec = "h264";
    bool builder = true;
    unsigned max_size = 1212; // 1200 payload bytes
    bool trailing_byte = false;
    bool packetization_forced = false;
};

class EncoderRig
{
public:
    explicit EncoderRig(const EncoderRigOptions& options = EncoderRigOptions());
    ~EncoderRig();
    EncoderRig(const EncoderRig&) = delete;
    EncoderRig& operator=(const EncoderRig&) = delete;

    // Opens a zeroed frame record with the given permissions (enc->frame points to it).
    void beginFrame(bool aggregation, bool fragmentation, bool aggfrag, uint32_t timestamp = 3000);
    void endFrame();
    // One NAL unit of `length` bytes: the header byte, then payload bytes fill, fill + 1, ...
    // skipping zeros, so that nothing needs escaping.
    void unit(uint8_t header, int length, bool last, uint8_t fill = 1);
    // Advances the simulated clock.
    void advanceUs(uint64_t us);

    // RTP payloads of the recorded packets, and their marker bits.
    std::vector<std::vector<uint8_t>> payloads() const;
    std::vector<bool> markers() const;

    h264_encoder* enc = nullptr;
    rtp_packet_builder* pb = nullptr;
    media_environment* env = nullptr;
    h264_encoder_frame frame;
    std::vector<rtp_packet*> packets;
    std::string annexb;
    int outputs = 0;
    // Called for every packet the builder sends (after it is recorded).
    std::function<void(rtp_packet*)> onPacket;
};

// The media-control messages queued in the encoder's SEI queue, one string per message.
std::vector<std::string> queuedMessages(h264_encoder* enc);

} // namespace zvtest
