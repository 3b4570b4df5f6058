// The encoder rig of the H.264 encoder tests.
#include "tests/media/video/h264/h264_encoder_test_support.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "tests/media/media_common/rtp_send_env.h"

#include <cstring>

namespace zvtest {

namespace {

void rigOutput(uint64_t user, const video_encoder_output* out)
{
    EncoderRig* rig = reinterpret_cast<EncoderRig*>(user);
    rig->outputs++;
    if (out->bytes && out->length > 0) {
        rig->annexb.append(reinterpret_cast<const char*>(out->bytes), out->length);
    }
}

rtp_output_errorcode rigPacket(void* context, rtp_packet* pkt)
{
    EncoderRig* rig = static_cast<EncoderRig*>(context);
    rig->packets.push_back(rtp_packet_reference(pkt));
    if (rig->onPacket) {
        rig->onPacket(pkt);
    }
    return RTP_OUTPUT_OK;
}

void collectMessage(void* user, const zv_media_control_header* h)
{
    auto* out = static_cast<std::vector<std::string>*>(user);
    out->emplace_back(reinterpret_cast<const char*>(h),
                      8 + zv_media_control_header_payload_length(h));
}

} // namespace

EncoderRig::EncoderRig(const EncoderRigOptions& options)
{
    env = sendEnvironment(true);
    if (options.builder) {
        pb = rtp_packet_builder_create(env);
        rtp_packet_builder_set_output_callback(pb, this, rigPacket);
        rtp_packet_builder_set_payload_type(pb, 96);
        rtp_packet_builder_set_ssrc(pb, 0x5000);
        rtp_packet_builder_set_max_size(pb, options.max_size);
    }
    video_encoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = rigOutput;
    params.output_user = reinterpret_cast<uint64_t>(this);
    params.trailing_byte = options.trailing_byte;
    params.packetization_forced = options.packetization_forced;
    params.builder = pb;
    params.environment = env;
    params.codec_name = options.codec;
    params.name = "rig";
    enc = h264_encoder_create(&params);
    std::memset(&frame, 0, sizeof(frame));
}

EncoderRig::~EncoderRig()
{
    enc->frame = nullptr;
    h264_encoder_destroy(enc);
    rtp_packet_builder_destroy(pb);
    for (rtp_packet* pkt : packets) {
        rtp_packet_destroy(pkt);
    }
}

void EncoderRig::beginFrame(bool aggregation, bool fragmentation, bool aggfrag, uint32_t timestamp)
{
    uint32_t state = frame.fc.state;
    std::memset(&frame, 0, sizeof(frame));
    frame.fc.state = state;
    frame.aggregation_allowed = aggregation;
    frame.fragmentation_allowed = fragmentation;
    frame.aggfrag_allowed = aggfrag;
    enc->rtp_timestamp = timestamp;
    enc->frame = &frame;
}

void EncoderRig::endFrame()
{
    enc->frame = nullptr;
}

void EncoderRig::unit(uint8_t header, int length, bool last, uint8_t fill)
{
    std::vector<uint8_t> payload(length > 1 ? length - 1 : 0);
    uint8_t v = fill;
    for (uint8_t& b : payload) {
        if (v == 0) {
            v = 1;
        }
        b = v++;
    }
    h264_encoder_output_slice_bytes(enc, header, payload.data(), static_cast<int>(payload.size()),
                                    last, false, nullptr);
}

void EncoderRig::advanceUs(uint64_t us)
{
    media_clock_asynchronous_mode_advance(env->clock, us);
}

std::vector<std::vector<uint8_t>> EncoderRig::payloads() const
{
    std::vector<std::vector<uint8_t>> out;
    for (const rtp_packet* pkt : packets) {
        out.emplace_back(pkt->data + pkt->header_length, pkt->data + pkt->length);
    }
    return out;
}

std::vector<bool> EncoderRig::markers() const
{
    std::vector<bool> out;
    for (const rtp_packet* pkt : packets) {
        out.push_back((pkt->flags & RTP_PACKET_MARKER) != 0);
    }
    return out;
}

std::vector<std::string> queuedMessages(h264_encoder* enc)
{
    std::vector<std::string> out;
    if (enc->mc_out) {
        zv_media_control_container_iterate(enc->mc_out, &out, collectMessage);
    }
    return out;
}

} // namespace zvtest
