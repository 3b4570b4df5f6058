// Decodes arbitrary bytes as a sequence of RTP packets: each record is a 2-byte payload length,
// a flag byte (bit 0: skip a sequence number, bit 1: layered-stream packet, bit 2: marker) and
// the payload, so single NAL units, STAP-A and FU-A payloads arrive in any order and size. The
// first byte chooses the plain or the layered ("h264uc") decoder.
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/h264/h264_decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void fuzz_rtp_output(void* user, const video_decoder_output* output)
{
    if (output->picture) {
        ++*static_cast<unsigned*>(user);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of another size are rescaled on the work queues, as in the program.
    static const bool queues = (work_queue_init(nullptr), true);
    (void)queues;
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 300000) {
        return 0;
    }
    unsigned pictures = 0;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = fuzz_rtp_output;
    params.output_user = &pictures;
    params.codec_name = (data[0] & 1) ? "h264uc" : "h264";
    params.stream_name = "fuzz";
    void* dec = h264_decoder_fns.create(&params);
    size_t at = 1;
    uint16_t seq = 100;
    uint32_t ts = 0;
    std::vector<uint8_t> bytes;
    while (at + 3 <= size) {
        size_t n = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        uint8_t flags = data[at + 2];
        at += 3;
        if (n > size - at) {
            n = size - at;
        }
        seq = static_cast<uint16_t>(seq + 1 + (flags & 1));
        ts += 3000;
        bytes.assign(12, 0);
        bytes[0] = 0x80;
        bytes.insert(bytes.end(), data + at, data + at + n);
        at += n;
        rtp_packet packet;
        std::memset(static_cast<void*>(&packet), 0, sizeof(packet));
        packet.data = bytes.data();
        packet.length = static_cast<int32_t>(bytes.size());
        packet.header_length = 12;
        packet.sequence_number = seq;
        packet.timestamp = ts;
        packet.capture_time = 90000 + ts;
        packet.ssrc = 0x1234;
        packet.flags = (flags & 2 ? uint32_t(RTP_PACKET_NON_BASE) : 0u) |
                       (flags & 4 ? uint32_t(RTP_PACKET_MARKER) : 0u);
        video_decoder_input input;
        std::memset(&input, 0, sizeof(input));
        input.packet = &packet;
        h264_decoder_fns.decode(dec, &input);
    }
    h264_decoder_fns.destroy(dec);
    return 0;
}
