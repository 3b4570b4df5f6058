// The encoder's control surface: the control record, received media-control messages (hello,
// reference picture buffer, retransmission acks, client backchannel, decoder requests, pane
// usage), application data, the queue of messages that go out in SEI, pane data, the output
// record and internal errors.
#include "media/video/h264/h264_encoder.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kInternalErrorTexts[8] = {
    "PT FU-A in STAP", "PT Too long STAP",     "Correction of aggregation state",
    "Packetization",   "Layout serialization", "Enqueue media control",
    "Packet size",     "Packetization loop"};

uint64_t controlNow90k(const h264_encoder* enc)
{
    return enc->env && enc->env->clock ? media_clock_90khz(enc->env->clock) : 0;
}

uint64_t controlNowUs(const h264_encoder* enc)
{
    return enc->env && enc->env->clock ? media_clock_microsecond(enc->env->clock) : 0;
}

void controlCheck(const h264_encoder* enc)
{
    zv_media_assertf(enc != nullptr, "enc!=0");
    zv_media_assertf(enc->marker == H264_ENCODER_MARKER_ALIVE,
                     "H264_ENCODER_MARKER_ALIVE==enc->marker");
}

void controlHeader(uint8_t* out, unsigned type, unsigned payload_length)
{
    out[0] = ZV_MEDIA_CONTROL_VERSION;
    out[1] = static_cast<uint8_t>(type);
    out[2] = static_cast<uint8_t>(payload_length >> 8);
    out[3] = static_cast<uint8_t>(payload_length);
    std::memset(out + 4, 0, 4);
}

uint16_t controlU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t controlU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void controlDecoderRequest(h264_encoder* enc, const uint8_t* payload, int n)
{
    video_encoder_receiver_feedback* fb = &enc->receiver_feedback;
    fb->cleared = 0;
    if (n < 24) {
        fb->flag_c = 0;
        return;
    }
    fb->size_request = payload[0] != 0;
    fb->bitrate_request = payload[1] != 0;
    fb->requested_width = fb->size_request ? controlU16(payload + 4) : 0;
    fb->requested_height = fb->size_request ? controlU16(payload + 6) : 0;
    fb->requested_bitrate = fb->bitrate_request ? controlU32(payload + 8) : 0;
    if (n >= 28) {
        fb->flag_c = payload[3] != 0;
        fb->value_c = controlU16(payload + 16);
        if (n >= 36) {
            fb->value_d = payload[18];
        }
    } else {
        fb->flag_c = 0;
    }
}

} // namespace

const char* h264_internal_error_to_string(int error)
{
    if (error >= 0 && error < 8) {
        return kInternalErrorTexts[error];
    }
    return "Unknown";
}

void h264_encoder_internal_error(h264_encoder* enc, h264_internal_error_t error)
{
    std::printf("h264_encoder %s internal error [%s]\n", enc->name,
                h264_internal_error_to_string(error));
    enc->internal_errors |= 1u << (static_cast<unsigned>(error) & 31);
}

int h264_encoder_prid_mask_to_lowest_temporal_layer(h264_encoder* enc, uint64_t mask)
{
    for (int i = 0; i < enc->num_temporal_layers; ++i) {
        if (mask & (uint64_t(1) << (16 + i))) {
            return i;
        }
    }
    return -1;
}

void h264_encoder_control(h264_encoder* enc, video_encoder_control_parameters* p)
{
    controlCheck(enc);
    if (p->key_frame_request) {
        bool accept = true;
        if (p->request_has_prid_mask &&
            h264_encoder_prid_mask_to_lowest_temporal_layer(enc, p->prid_mask) > 0) {
            accept = false;
        }
        if (p->request_has_sequence_number) {
            if (static_cast<int32_t>(p->sequence_number) == enc->last_key_frame_request) {
                accept = false;
            }
            enc->last_key_frame_request = static_cast<int32_t>(p->sequence_number);
        }
        if (accept) {
            enc->force_idr = 1;
        }
    }
    if (p->start_refresh && enc->refresh_step == 0) {
        enc->refresh_step = 4;
        enc->refresh_column = 0;
    }
    if (p->set_refresh_interval) {
        enc->refresh_interval_ms = p->refresh_interval_ms;
    }
    if (p->set_layers) {
        enc->num_temporal_layers = p->layers;
        enc->force_idr = 1;
    }
    if (p->set_idr_interval) {
        enc->idr_interval_ms = p->idr_interval_ms;
    }
    if (p->loss_report) {
        // A shift register of the latest reports (1: no loss); older bits fall off the top.
        enc->loss_history =
            int32_t((uint32_t(enc->loss_history) << 1) | (p->loss_count == 0 ? 1u : 0u));
    }
    if (p->set_trace) {
        enc->trace_user[0] = p->trace_user[0];
        enc->trace_user[1] = p->trace_user[1];
        enc->trace_callback = p->trace;
    }
    if (p->tune_string) {
        h264_encoder_parse_tune_string(&enc->tune, p->tune_string);
    }
}

void h264_encoder_zv_media_control(h264_encoder* enc, const uint8_t* messages, int length)
{
    controlCheck(enc);
    const uint8_t* p = messages;
    int left = messages ? length : 0;
    int count = 0;
    while (left > 0) {
        if (left < ZV_MEDIA_CONTROL_HEADER_LENGTH) {
            std::printf("H264 encoder: Bad media control message received [%d]\n", left);
            return;
        }
        if (p[0] != ZV_MEDIA_CONTROL_VERSION) {
            std::printf("H264 encoder: incorrect zv_media_control version received %x %x type=%d "
                        "count=%d len=%d\n",
                        p[0], ZV_MEDIA_CONTROL_VERSION, p[1], count, left);
            return;
        }
        int n = ZV_MEDIA_CONTROL_HEADER_LENGTH + ((p[2] << 8) | p[3]);
        if (left < n) {
            return;
        }
        const uint8_t* payload = p + ZV_MEDIA_CONTROL_HEADER_LENGTH;
        switch (p[1]) {
        case ZV_MEDIA_CONTROL_HELLO:
            if (n == 24) {
                std::memcpy(&enc->hello_token, payload, 8);
                enc->remote_flags = controlU32(payload + 8);
                enc->reflected_flags = controlU32(payload + 12);
                enc->hello_count++;
                if (enc->rtp_builder) {
                    rtp_packet_builder_reduce_target_payload_size(enc->rtp_builder, 12);
                }
                h264_encoder_send_hello_ack(enc, true);
            }
            break;
        case ZV_MEDIA_CONTROL_RPB:
            if (n == 24) {
                zv_media_control_rpb m;
                std::memcpy(&m, p, sizeof(m));
                h264_encoder_zv_rpb_receive_acknack(enc, &m);
            }
            break;
        case ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK:
            if (n == 32 && enc->rtp_builder) {
                zv_media_control_rtp_retransmission_ack ack;
                std::memcpy(&ack, payload, sizeof(ack));
                rtp_packet_builder_reliable_transmission_ack(enc->rtp_builder, &ack);
            }
            break;
        case ZV_MEDIA_CONTROL_CLIENT_BACKCHANNEL:
            if (n <= H264_ENCODER_BACKCHANNEL_SIZE) {
                platform_spin_lock(&enc->backchannel_lock);
                std::memset(enc->backchannel_data + n, 0, H264_ENCODER_BACKCHANNEL_SIZE - n);
                std::memcpy(enc->backchannel_data, p, n);
                enc->backchannel_pending = 1;
                platform_spin_unlock(&enc->backchannel_lock);
            }
            break;
        case ZV_MEDIA_CONTROL_DECODER_PREFERENCES:
            controlDecoderRequest(enc, payload, n);
            break;
        case ZV_MEDIA_CONTROL_LAYOUT_PANE_USAGE:
            if (n > ZV_MEDIA_CONTROL_HEADER_LENGTH) {
                layout_pane_usage_deserialize(payload, n - ZV_MEDIA_CONTROL_HEADER_LENGTH,
                                              &enc->receiver_feedback.pane_usage);
            }
            break;
        default:
            std::printf("received unknown media control message %d\n", p[1]);
            return;
        }
        count++;
        p += n;
        left -= n;
    }
}

void h264_encoder_send_hello_ack(h264_encoder* enc, bool force)
{
    if (!(enc->remote_flags & H264_FEATURE_HELLO_ACK)) {
        return;
    }
    uint64_t now = controlNow90k(enc);
    if (enc->reflected_flags != enc->local_flags) {
        if (enc->trace_callback) {
            enc->trace_callback(enc->trace_user[0], enc->trace_user[1],
                                "%s H264E send hello ack for refl caps %x %x", enc->name,
                                enc->reflected_flags, enc->local_flags);
        }
        if (now - enc->last_hello_ack > 9000) {
            force = true;
        }
    }
    if (!force) {
        return;
    }
    enc->last_hello_ack = now;
    uint8_t ack[24];
    controlHeader(ack, ZV_MEDIA_CONTROL_HELLO_ACK, 16);
    std::memcpy(ack + 8, &enc->hello_token, 8);
    std::memcpy(ack + 16, &enc->local_flags, 4);
    std::memcpy(ack + 20, &enc->remote_flags, 4);
    h264_encoder_enqueue_media_control(enc, ack, sizeof(ack), "hello ack");
    if (h264_encoder_feature(enc, H264_FEATURE_RELIABLE_TRANSMISSION)) {
        int mode = 0;
        bool reliable = false;
        uint32_t ssrc = 0;
        if (enc->rtp_builder) {
            reliable = rtp_packet_builder_get_reliable_transmission(enc->rtp_builder, &mode);
            ssrc = rtp_packet_builder_get_ssrc(enc->rtp_builder);
        }
        uint8_t msg[16];
        controlHeader(msg, ZV_MEDIA_CONTROL_RELIABLE_TRANSMISSION, 8);
        std::memcpy(msg + 8, &ssrc, 4);
        msg[12] = reliable ? 1 : 0;
        msg[13] = reliable ? static_cast<uint8_t>(mode) : 0;
        msg[14] = 0;
        msg[15] = 0;
        h264_encoder_enqueue_media_control(enc, msg, sizeof(msg), "reliable transmission");
        enc->reliable_transmission = reliable ? 1 : 0;
    } else {
        enc->reliable_transmission = 0;
    }
}

void h264_encoder_application_data(h264_encoder* enc, const char* data, int length)
{
    controlCheck(enc);
    zv_media_assertf(length < ZV_MEDIA_CONTROL_MAX_MESSAGE_PAYLOAD_LENGTH,
                     "length<ZV_MEDIA_CONTROL_MAX_MESSAGE_PAYLOAD_LENGTH");
    if (length < 0) {
        return;
    }
    uint8_t message[ZV_MEDIA_CONTROL_HEADER_LENGTH + ZV_MEDIA_CONTROL_MAX_MESSAGE_PAYLOAD_LENGTH];
    controlHeader(message, ZV_MEDIA_CONTROL_APPLICATION_DATA, static_cast<unsigned>(length));
    if (length > 0) {
        std::memcpy(message + ZV_MEDIA_CONTROL_HEADER_LENGTH, data, length);
    }
    h264_encoder_enqueue_media_control(enc, message, ZV_MEDIA_CONTROL_HEADER_LENGTH + length,
                                       "application data");
}

bool h264_encoder_get_client_backchannel_data(h264_encoder* enc, uint8_t* out, int size)
{
    controlCheck(enc);
    zv_media_assertf(out != nullptr, "buf");
    bool copied = false;
    platform_spin_lock(&enc->backchannel_lock);
    if (enc->backchannel_pending && size >= H264_ENCODER_BACKCHANNEL_SIZE) {
        std::memcpy(out, enc->backchannel_data, H264_ENCODER_BACKCHANNEL_SIZE);
        enc->backchannel_pending = 0;
        copied = true;
    }
    platform_spin_unlock(&enc->backchannel_lock);
    return copied;
}

bool h264_encoder_enqueue_media_control(h264_encoder* enc, const uint8_t* bytes, int length,
                                        const char* label)
{
    (void)label;
    if (!enc->mc_out) {
        enc->mc_out = zv_media_control_container_create(enc->env, enc->name, 2048);
        if (!enc->mc_out) {
            return false;
        }
    }
    return zv_media_control_container_append_raw(enc->mc_out, bytes, length);
}

void h264_encoder_enqueue_media_control_from_surface_pane_data(h264_encoder* enc,
                                                               videosurface* surface)
{
    zv_media_control_container_destroy(enc->pane_data);
    enc->pane_data = nullptr;
    if (surface && surface->pane_data && (enc->remote_flags & H264_FEATURE_PANE_DATA)) {
        enc->pane_data = zv_media_control_container_reference(surface->pane_data);
    }
}

void h264_encoder_enqueue_media_control_from_passthrough_surface_pane_data(h264_encoder* enc,
                                                                           videosurface* surface)
{
    zv_media_control_container_destroy(enc->passthrough_pane_data);
    enc->passthrough_pane_data = nullptr;
    if (surface && surface->pane_data && (enc->remote_flags & H264_FEATURE_PANE_DATA)) {
        enc->passthrough_pane_data = zv_media_control_container_reference(surface->pane_data);
    }
}

void h264_encoder_move_pane_data(h264_encoder* enc)
{
    uint64_t now = controlNowUs(enc);
    if (now - enc->last_pane_move < 2000000) {
        return;
    }
    enc->last_pane_move = now;
    if (!enc->pane_data && !enc->passthrough_pane_data) {
        return;
    }
    if (!enc->mc_out) {
        enc->mc_out = zv_media_control_container_create(enc->env, enc->name, 2048);
    }
    if (enc->mc_out) {
        if (enc->passthrough_pane_data) {
            zv_media_control_container_concatenate(enc->mc_out, enc->passthrough_pane_data);
        }
        if (enc->pane_data) {
            zv_media_control_container_concatenate(enc->mc_out, enc->pane_data);
        }
    }
    zv_media_control_container_destroy(enc->passthrough_pane_data);
    zv_media_control_container_destroy(enc->pane_data);
    enc->passthrough_pane_data = nullptr;
    enc->pane_data = nullptr;
}

void h264_encoder_do_output_callback(h264_encoder* enc, const uint8_t* bytes, int length,
                                     videosurface* surface)
{
    if (!enc->output_callback) {
        return;
    }
    video_encoder_output out;
    std::memset(&out, 0, sizeof(out));
    out.bytes = bytes;
    out.length = length;
    out.surface = surface;
    out.local_flags = enc->local_flags;
    out.remote_flags = enc->remote_flags;
    out.reflected_flags = enc->reflected_flags;
    out.receiver_feedback = enc->receiver_feedback;
    out.passthrough_joined = enc->passthrough_state == 4 ? 1 : 0;
    out.passthrough_flags = enc->passthrough_flags;
    out.key_frame = surface && (surface->metadata.flags & VIDEOSURFACE_KEY_FRAME) ? 1 : 0;
    enc->output_callback(enc->output_user_data, &out);
}

void h264_encoder_update_packetization_flags(h264_encoder* enc)
{
    h264_encoder_frame* f = enc->frame;
    if (!f) {
        return;
    }
    bool far_aggregation = (enc->remote_flags & H264_FEATURE_HELLO_ACK) != 0;
    bool frag = h264_encoder_feature(enc, H264_FEATURE_FRAGMENTATION);
    f->aggregation_allowed = enc->packetization_forced || far_aggregation || enc->uc;
    f->fragmentation_allowed = enc->packetization_forced || frag;
    f->aggfrag_allowed = frag;
    f->pan_search_wide = far_aggregation;
}
