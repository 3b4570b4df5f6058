// The H.264 decoder's entry points and NAL unit handling: Annex B framing, RTP packets carrying
// single NAL units (sequence tracking and resynchronisation), unescaping, parameter sets and
// the recovery-point SEI.
#include "media/video/h264/h264_decoder.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/layout/layout_info.h"
#include "media/video/video_passthrough/video_passthrough.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>

namespace {

// Padding after every unescaped unit, so that readers may run ahead.
const int H264_NAL_PADDING = 8;
// Largest NAL unit the decoder takes (the reassembly limit of fragmented units).
const int H264_MAX_NAL_BYTES = 1 << 20;

int h264_skipped_discardable = 0;

uint32_t h264_dec_now(h264_decoder* dec)
{
    media_environment* env = dec->params.environment;
    return env && env->clock ? static_cast<uint32_t>(media_clock_90khz(env->clock)) : 0;
}

bool h264_dec_check(h264_decoder* dec)
{
    zv_media_assertf(dec != nullptr, "dec!=0");
    zv_media_assertf(!dec->decoding, "dec->decoding==false");
    zv_media_assertf(!dec->destroying, "dec->destroying==false");
    zv_media_assertf(dec->marker == H264_DECODER_MARKER_ALIVE,
                     "dec->marker==H264_DECODER_MARKER_ALIVE");
    return true;
}

void h264_dec_drop_references(h264_decoder* dec)
{
    for (auto& layer : dec->refs) {
        for (auto& ref : layer) {
            videosurface_safe_destroy(&ref, false);
        }
    }
}

// Copies the payload without emulation prevention bytes; returns the unescaped length, or -1
// when the unit cannot be held.
int h264_dec_unescape(h264_decoder* dec, const uint8_t* src, int length)
{
    if (length > H264_MAX_NAL_BYTES) {
        return -1;
    }
    if (dec->scratch_size < length + H264_NAL_PADDING) {
        h264_mem_free(dec->scratch);
        int size = length + H264_NAL_PADDING + 1024;
        dec->scratch = static_cast<uint8_t*>(h264_mem_alloc(size));
        dec->scratch_size = dec->scratch ? size : 0;
        if (!dec->scratch) {
            return -1;
        }
    }
    uint8_t* dst = dec->scratch;
    int n = h264_remove_emulation_prevention(src, length, dst);
    std::memset(dst + n, 0xFF, H264_NAL_PADDING);
    return n;
}

void h264_dec_sei(h264_decoder* dec, bs_rd* rd)
{
    if (bs_rd_bits_left(rd) < 16) {
        return;
    }
    unsigned type = bs_rd_read(rd, 8);
    unsigned size = 0;
    while (bs_rd_bits_left(rd) >= 8) {
        unsigned b = bs_rd_read(rd, 8);
        size += b;
        if (b != 0xFF) {
            break;
        }
    }
    if (static_cast<unsigned>(bs_rd_bits_left(rd)) < 8 * size) {
        return;
    }
    if (type == 5 && size >= ZV_MEDIA_CONTROL_UUID_LENGTH && (bs_rd_bits_used(rd) & 7) == 0) {
        // Media-control messages of the far end's encoder behind their container's UUID.
        const uint8_t* body = rd->buf + bs_rd_bits_used(rd) / 8;
        if (std::memcmp(body, ZV_MEDIA_CONTROL_UUID, ZV_MEDIA_CONTROL_UUID_LENGTH) == 0) {
            zv_media_control_container_iterate_raw("h264 sei", body + ZV_MEDIA_CONTROL_UUID_LENGTH,
                                                   static_cast<int>(size) -
                                                       ZV_MEDIA_CONTROL_UUID_LENGTH,
                                                   dec, h264_decoder_media_control_message);
        }
        return;
    }
    if (type == 6) {
        dec->recovery_frames = static_cast<int16_t>(bs_rd_read_ue(rd, 0x7FFF));
    }
}

void h264_dec_parameter_set(h264_decoder* dec, h264_decoder_slice* slice, bool is_sps)
{
    if (is_sps) {
        dec->sps_seen = 1;
        dec->fu_seen = 0;
        h264_sps* sps = h264_decode_sps(&slice->rd, false);
        if (dec->dump_parameter_sets) {
            h264_dump_sps(sps);
        }
        if (!sps) {
            return;
        }
        h264_sps* old = h264_lookup_sps(&dec->parameter_sets, sps->sps_id);
        if (old && std::memcmp(old, sps, sizeof(*sps)) == 0) {
            h264_destroy_sps(sps);
            return;
        }
        if (dec->frame) {
            video_decoder_set_error(&dec->frame->error, 11);
            h264_decoder_end_of_frame(dec);
        }
        h264_store_sps(&dec->parameter_sets, sps);
        return;
    }
    h264_pps* pps = h264_decode_pps(&slice->rd, false);
    if (dec->dump_parameter_sets) {
        h264_dump_pps(pps);
    }
    if (!pps) {
        return;
    }
    h264_pps* old = h264_lookup_pps(&dec->parameter_sets, pps->pps_id);
    if (old && std::memcmp(old, pps, sizeof(*pps)) == 0) {
        h264_destroy_pps(pps);
        return;
    }
    if (dec->frame) {
        video_decoder_set_error(&dec->frame->error, 11);
        h264_decoder_end_of_frame(dec);
    }
    h264_store_pps(&dec->parameter_sets, pps);
}

void h264_dec_resynchronise(h264_decoder* dec, uint32_t ssrc)
{
    h264_decoder_end_of_frame(dec);
    if (dec->rpb) {
        dec->rpb_dropped = 1;
    }
    h264_zv_rpb_destroy(dec->rpb, "unknown");
    dec->rpb = nullptr;
    h264_reset_parameter_sets(&dec->parameter_sets);
    h264_dec_drop_references(dec);
    dec->source_width = 0;
    dec->source_height = 0;
    dec->usage_info = 0;
    dec->remote_flags = 0;
    video_decoder_set_error(&dec->error, 17);
    h264_decoder_report_status(dec);
    dec->ssrc = ssrc;
    dec->sequence_restart = 1;
}

void h264_dec_passthrough_drop(h264_decoder* dec)
{
    if (dec->passthrough) {
        video_passthrough_reset(dec->passthrough);
        video_passthrough_destroy(dec->passthrough);
        dec->passthrough = 0;
    }
}

// Offers the packet to the stream's passthrough context, made on first use.
void h264_dec_passthrough_packet(h264_decoder* dec, rtp_packet* pkt)
{
    if (!encoded_video_passthrough_enable) {
        return;
    }
    if (!h264_decode_uc_allow_passthrough(&dec->uc) || dec->frames_since_sps >= 3 ||
        dec->tip_mode) {
        h264_dec_passthrough_drop(dec);
        return;
    }
    if (!dec->passthrough) {
        dec->passthrough =
            video_passthrough_create(dec->params.environment, dec->params.stream_name);
        video_passthrough_set_trace(dec->passthrough, &dec->trace);
    }
    if (dec->reflected_flags & 0x8) {
        video_passthrough_reset(dec->passthrough);
    } else if (video_passthrough_add_packet(dec->passthrough, pkt, !dec->uc_mode)) {
        dec->concealment_mode = 0;
    }
}

void h264_dec_rtp(h264_decoder* dec, rtp_packet* pkt)
{
    h264_dec_passthrough_packet(dec, pkt);
    const uint32_t layered = 0x2000;
    uint32_t gap = 0;
    if (!dec->uc_mode && !(pkt->flags & layered)) {
        if (dec->sequence_restart) {
            dec->sequence_restart = 0;
        } else {
            gap = (pkt->sequence_number - dec->last_sequence - 1) & 0x7FFF;
        }
        dec->last_sequence = pkt->sequence_number;
    }
    // A packet's capture time here is its 90 kHz local time of reception (the builder's NTP
    // capture time stays with the sender).
    int64_t capture_delta = static_cast<int64_t>(pkt->arrival_time - dec->packet_capture_time);
    bool time_jump = !(pkt->flags & 0x40) && (capture_delta > 270000 || capture_delta < -270000);
    bool new_ssrc = !(pkt->flags & layered) && pkt->ssrc != dec->ssrc;
    if (gap > 128 || time_jump || new_ssrc) {
        h264_dec_resynchronise(dec, pkt->ssrc);
    }
    dec->lost_packets += gap;
    dec->packet_timestamp = pkt->x_timestamp ? pkt->x_timestamp : pkt->timestamp;
    dec->packet_capture_time = pkt->arrival_time;
    dec->packet_ssrc = pkt->ssrc;
    int length = pkt->length - pkt->header_length;
    if (dec->params.trailing_byte && length > 0) {
        --length;
    }
    if (length <= 0) {
        return;
    }
    const uint8_t* payload = pkt->data + pkt->header_length;
    bool reference_data = (payload[0] & 0x60) != 0 && !(pkt->flags & layered);
    if (h264_decode_rtp_payload(dec, payload, length, pkt->sequence_number, reference_data)) {
        h264_decoder_send_status(dec, 0);
    }
}

} // namespace

const video_decoder_fns h264_decoder_fns = {h264_decoder_create, h264_decoder_destroy, h264_decode,
                                            h264_decoder_control};
const video_decoder_fns software_h264_decoder_fns = {h264_decoder_create, h264_decoder_destroy,
                                                     h264_decode, h264_decoder_control};

void* h264_decoder_create(const video_decoder_parameters* params)
{
    h264_decoder* dec = static_cast<h264_decoder*>(h264_mem_calloc(sizeof(h264_decoder)));
    zv_media_assertf(dec != nullptr, "h!=0");
    dec->params = *params;
    dec->marker = H264_DECODER_MARKER_ALIVE;
    dec->local_flags = 0x7EF7;
    dec->rpb_allowed = 1;
    dec->concealment_mode = 0;
    const char* name = params->codec_name ? params->codec_name : "";
    dec->uc_mode = std::strcmp(name, "h264uc") == 0;
    dec->tip_mode = std::strcmp(name, "h264_tip") == 0;
    dec->last_sync_report = h264_dec_now(dec);
    dec->sequence_restart = 1;
    h264_decode_fu_init(&dec->fu);
    h264_decode_uc_init_stuff(&dec->uc);
    h264_init_parameter_sets(&dec->parameter_sets,
                             params->environment ? params->environment->clock : nullptr);
    return dec;
}

void h264_decoder_destroy(void* context)
{
    zv_media_assertf(context != nullptr, "context!=0");
    h264_decoder* dec = static_cast<h264_decoder*>(context);
    zv_media_assertf(!dec->decoding, "dec->decoding==false");
    zv_media_assertf(!dec->destroying, "dec->destroying==false");
    dec->destroying = 1;
    h264_decoder_end_of_frame(dec);
    zv_media_assertf(dec->marker == H264_DECODER_MARKER_ALIVE,
                     "dec->marker==H264_DECODER_MARKER_ALIVE");
    dec->marker = H264_DECODER_MARKER_DEAD;
    h264_destroy_parameter_sets(&dec->parameter_sets);
    videosurface_safe_destroy(&dec->last_picture, false);
    videosurface_safe_destroy(&dec->last_output, false);
    videosurface_safe_destroy(&dec->repair_reference, false);
    h264_zv_rpb_destroy(dec->rpb, "decoder destroy");
    dec->rpb = nullptr;
    h264_dec_drop_references(dec);
    h264_mem_free(dec->scratch);
    h264_decode_fu_free(&dec->fu);
    if (dec->layout) {
        layout_info_destroy(dec->layout);
    }
    h264_dec_passthrough_drop(dec);
    h264_mem_free(dec);
}

void h264_decode(void* context, const video_decoder_input* input)
{
    h264_decoder* dec = static_cast<h264_decoder*>(context);
    h264_dec_check(dec);
    dec->decoding = 1;
    h264_mem_check();
    if (input->packet) {
        h264_dec_rtp(dec, input->packet);
    } else if (input->bytes) {
        const uint8_t* p = input->bytes;
        int left = input->length;
        int n;
        while ((n = h264_decoder_find_slice_boundary(p, left)) > 0) {
            h264_decode_slice(dec, p, n, true);
            p += n;
            left -= n;
        }
    }
    if (dec->uc.frame_gap) {
        video_decoder_set_error(&dec->error, 19);
        dec->uc.frame_gap = 0;
    }
    zv_media_assertf(dec->marker == H264_DECODER_MARKER_ALIVE,
                     "dec->marker==H264_DECODER_MARKER_ALIVE");
    dec->decoding = 0;
}

void h264_decoder_control(void* context, const video_decoder_control* control)
{
    h264_decoder* dec = static_cast<h264_decoder*>(context);
    h264_dec_check(dec);
    if (control->concealment_present) {
        dec->concealment_mode = control->concealment_mode;
    }
    if (control->skip_discardable_present) {
        dec->skip_discardable = control->skip_discardable;
    }
    if (control->overlay_present) {
        dec->overlay_mhint = control->overlay;
    }
    if (control->throttle_present) {
        dec->throttle = control->throttle;
    }
    bool dump = false;
    if (control->parameters &&
        parse_packed_parameter_string_bool(control->parameters, "parameter_sets", &dump)) {
        dec->dump_parameter_sets = dump;
    }
    if (control->trace_present) {
        dec->trace = control->trace;
    }
}

namespace {

// The first position from `from` on where the three bytes 0, 0, `last` start, or -1. A third
// byte that is neither 0 nor `last` rules out a start at any of the three positions it
// belongs to, so most of the buffer is passed three bytes a step.
int h264_find_zero_zero(const uint8_t* bytes, int from, int length, uint8_t last)
{
    int i = from;
    while (i + 3 <= length) {
        uint8_t c = bytes[i + 2];
        if (c == 0) {
            ++i;
        } else if (c == last && bytes[i] == 0 && bytes[i + 1] == 0) {
            return i;
        } else {
            i += 3;
        }
    }
    return -1;
}

} // namespace

int h264_remove_emulation_prevention(const uint8_t* src, int length, uint8_t* dst)
{
    // A 3 goes when exactly two zero bytes come before it since the start or the last 3
    // removed; a third zero before the pair keeps it.
    int n = 0;
    int kept_from = 0;
    int i = 0;
    for (;;) {
        int at = h264_find_zero_zero(src, i, length, 3);
        if (at < 0) {
            break;
        }
        if (at > kept_from && src[at - 1] == 0) {
            i = at + 1;
            continue;
        }
        std::memcpy(dst + n, src + kept_from, static_cast<size_t>(at + 2 - kept_from));
        n += at + 2 - kept_from;
        kept_from = at + 3;
        i = at + 3;
    }
    if (length > kept_from) {
        std::memcpy(dst + n, src + kept_from, static_cast<size_t>(length - kept_from));
        n += length - kept_from;
    }
    return n;
}

int h264_decoder_find_slice_boundary(const uint8_t* bytes, int length)
{
    // The unit runs from its start code to the next start code; zero bytes before that one
    // (trailing_zero_8bits, or the first byte of a four-byte start code) belong to neither.
    int start = h264_find_zero_zero(bytes, 0, length, 1);
    bool started = start >= 0;
    int body = started ? start + 3 : length;
    int next = h264_find_zero_zero(bytes, body > 3 ? body : 3, length, 1);
    int end = next >= 0 ? next : length;
    while (end > body && bytes[end - 1] == 0) {
        --end;
    }
    if (end == length && !started) {
        // No start code left: only zero bytes end the call.
        while (end > 0 && bytes[end - 1] == 0) {
            --end;
        }
    }
    return end;
}

void h264_decode_slice(h264_decoder* dec, const uint8_t* bytes, int length, bool start_code_mode)
{
    if (start_code_mode) {
        int i = 0;
        while (i < length && bytes[i] == 0) {
            ++i;
        }
        if (i >= length || bytes[i] != 1) {
            return;
        }
        bytes += i + 1;
        length -= i + 1;
    }
    // An empty unit (a start code followed by another) is skipped.
    if (length < 1) {
        return;
    }
    int type = bytes[0] & 0x1F;
    int ref_idc = (bytes[0] >> 5) & 3;
    if (type == 30 && !dec->parser) {
        h264_decode_uc_pacsi_nalu(bytes + 1, length - 1, &dec->uc, dec->packet_ssrc,
                                  dec->packet_timestamp);
        return;
    }
    h264_decoder_slice slice;
    std::memset(&slice, 0, sizeof(slice));
    int n = h264_dec_unescape(dec, bytes + 1, length - 1);
    if (n < 0) {
        // Without an open picture the unit may have held a whole one: the status record tells
        // the application now, not at the next unit (there may be none). An open picture
        // carries the error into its own record.
        video_decoder_set_error(dec->frame ? &dec->frame->error : &dec->error, 20);
        h264_decoder_report_status(dec);
        return;
    }
    bs_rd_init(&slice.rd, dec->scratch, 8 * n);
    slice.nal_unit_type = static_cast<uint8_t>(type);
    slice.nal_ref_idc = static_cast<uint8_t>(ref_idc);
    slice.dec = dec;
    slice.parse_only = dec->parser != nullptr;
    uint32_t now = h264_dec_now(dec);
    if (!slice.parse_only && !dec->in_sync[0] && !dec->frame &&
        now - dec->last_sync_report > 90000) {
        video_decoder_set_error(&dec->error, 17);
        dec->last_sync_report = now;
    }
    h264_decoder_report_status(dec);
    dec->bits_received += 8 * n;
    switch (type) {
    case 1:
    case 5:
        if (dec->skip_discardable && !dec->uc_mode && ref_idc == 0 && !dec->frame) {
            if (++h264_skipped_discardable % 32 == 0) {
                std::printf("h264 %s: skipped %d discardable slices\n",
                            dec->params.stream_name ? dec->params.stream_name : "",
                            h264_skipped_discardable);
            }
            return;
        }
        // A layered stream's slice from an SSRC outside the known layout is dropped.
        if (dec->uc_mode && h264_decode_uc_ssrc_to_layer(&dec->uc, dec->packet_ssrc) < 0) {
            return;
        }
        h264_decode_slice_header(&slice);
        break;
    case 6:
        // A parser reads no SEI: it keeps no recovery state and applies no control messages.
        if (!slice.parse_only) {
            h264_dec_sei(dec, &slice.rd);
        }
        break;
    case 7:
    case 8:
        h264_dec_parameter_set(dec, &slice, type == 7);
        break;
    default:
        return;
    }
    video_decoder_set_error(dec->frame ? &dec->frame->error : &dec->error, slice.error);
}
