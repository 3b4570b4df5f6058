// Arbitrary bytes as the media-control messages an H.264 encoder receives from the far end
// (hello, reference picture buffer, retransmission acks, backchannel, decoder requests, pane
// usage). The walk must stay inside the input and never assert; whatever it queued is then
// written out in SEI through the packetiser.
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_encoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

rtp_output_errorcode dropPacket(void*, rtp_packet*)
{
    return RTP_OUTPUT_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static rtp_packet_builder* builder = [] {
        zv_media_environment_init(-1);
        rtp_packet_builder* pb = rtp_packet_builder_create(nullptr);
        rtp_packet_builder_set_output_callback(pb, nullptr, dropPacket);
        rtp_packet_builder_set_max_size(pb, 1212);
        return pb;
    }();
    if (size > 20000) {
        return 0;
    }
    video_encoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.builder = builder;
    params.codec_name = "h264";
    params.name = "fuzz";
    h264_encoder* enc = h264_encoder_create(&params);
    enc->remote_flags = H264_ENCODER_LOCAL_FLAGS;
    enc->rtp_timestamp = 900000;
    std::vector<uint8_t> bytes(data, data + size);
    h264_encoder_zv_media_control(enc, bytes.data(), static_cast<int>(bytes.size()));
    uint8_t back[64];
    h264_encoder_get_client_backchannel_data(enc, back, sizeof(back));

    h264_encoder_frame frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.aggregation_allowed = 1;
    frame.fragmentation_allowed = 1;
    enc->frame = &frame;
    h264_encoder_write_zv_media_control_sei(enc);
    const uint8_t slice[4] = {0x88, 0x84, 0x21, 0xa0};
    h264_encoder_output_slice_bytes(enc, 0x65, slice, sizeof(slice), true, true, nullptr);
    enc->frame = nullptr;
    h264_encoder_destroy(enc);
    return 0;
}
