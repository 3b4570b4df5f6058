// Reads arbitrary bytes as the content of a PACSI NAL unit into a layer state (twice, so the
// second pass meets the layout of the first), and as an RTP payload through the receiver's
// look-ahead.
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 65536) {
        return 0;
    }
    h264_decode_uc_stuff state;
    h264_decode_uc_init_stuff(&state);
    // An exact-size copy lets the sanitizers see any read past the end.
    std::vector<uint8_t> content(data, data + size);
    h264_decode_uc_pacsi_nalu(content.data(), static_cast<int>(size), &state, 0x11, 3000);
    h264_decode_uc_pacsi_nalu(content.data(), static_cast<int>(size), &state, 0x22, 6000);
    h264_decode_uc_ssrc_to_layer(&state, 0x22);
    h264_decode_uc_allow_passthrough(&state);

    std::vector<uint8_t> bytes(12, 0);
    bytes[0] = 0x80;
    bytes.insert(bytes.end(), data, data + size);
    rtp_packet packet;
    std::memset(static_cast<void*>(&packet), 0, sizeof(packet));
    packet.data = bytes.data();
    packet.length = static_cast<int32_t>(bytes.size());
    packet.header_length = 12;
    packet.ssrc = 0x33;
    uint8_t record[16] = {};
    h264_decode_uc_packet_peek(&packet, reinterpret_cast<rtp_rx_look_ahead_data*>(record));
    return 0;
}
