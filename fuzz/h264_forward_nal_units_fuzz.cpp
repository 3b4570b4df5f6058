// Arbitrary RTP payloads through the encoder's passthrough forwarding: each record is a 2-byte
// length, a flag byte (bit 0: last payload of the picture, bit 1: aggregation allowed, bit 2:
// fragmentation allowed) and the payload. The walk over aggregation packets must stay inside
// each payload; the recording packetiser checks that every packet it is handed is well formed.
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_encoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

size_t g_forwarded_bytes = 0;

rtp_output_errorcode recordPacket(void*, rtp_packet* pkt)
{
    zv_media_assertf(pkt->length >= pkt->header_length, "packet shorter than its header");
    g_forwarded_bytes += static_cast<size_t>(pkt->length - pkt->header_length);
    return RTP_OUTPUT_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static rtp_packet_builder* builder = [] {
        zv_media_environment_init(-1);
        rtp_packet_builder* pb = rtp_packet_builder_create(nullptr);
        rtp_packet_builder_set_output_callback(pb, nullptr, recordPacket);
        rtp_packet_builder_set_max_size(pb, 1212);
        return pb;
    }();
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 200000) {
        return 0;
    }
    video_encoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.builder = builder;
    params.codec_name = "h264";
    params.name = "fuzz";
    h264_encoder* enc = h264_encoder_create(&params);
    h264_encoder_frame frame;
    std::memset(&frame, 0, sizeof(frame));
    enc->frame = &frame;
    size_t at = 0;
    uint32_t ts = 9000;
    std::vector<uint8_t> payload;
    while (at + 3 <= size) {
        size_t n = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        uint8_t flags = data[at + 2];
        at += 3;
        if (n > size - at) {
            n = size - at;
        }
        // A copy of exactly the payload, so that reading past it is caught.
        payload.assign(data + at, data + at + n);
        at += n;
        frame.aggregation_allowed = (flags & 2) != 0;
        frame.fragmentation_allowed = (flags & 4) != 0;
        enc->rtp_timestamp = ts;
        rtp_packet_builder_set_timestamp(builder, ts, 0);
        h264_encoder_forward_nal_units(enc, payload.data(), static_cast<int>(payload.size()),
                                       (flags & 1) != 0);
        if (flags & 1) {
            h264_encoder_flush_packetization_state(enc);
            ts += 3000;
        }
    }
    h264_encoder_flush_packetization_state(enc);
    enc->frame = nullptr;
    h264_encoder_destroy(enc);
    return 0;
}
