// The H.264 parser's packets, pictures and hint maps. The NAL units, slice headers and slice data
// go through the decoder's readers (h264_decode_rtp_payload and what it calls) on the parser's
// core record, which turns prediction, reconstruction, deblocking and output off.
#include "media/video/h264/h264_parser.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>

namespace {

// A receive-time jump of more than 3 s (90 kHz) starts the stream over.
const int64_t H264_PARSER_TIME_JUMP = 270000;

void h264_parser_check(h264_parser* p)
{
    zv_media_assertf(p != nullptr, "dec!=0");
    zv_media_assertf(!p->decoding, "dec->decoding==false");
    zv_media_assertf(!p->destroying, "dec->destroying==false");
    zv_media_assertf(p->marker == H264_DECODER_MARKER_ALIVE,
                     "dec->marker==H264_DECODER_MARKER_ALIVE");
}

} // namespace

h264_parser* h264_parser_create(media_environment* env)
{
    ensure_media_environment(&env);
    h264_parser* p = static_cast<h264_parser*>(h264_mem_calloc(sizeof(h264_parser)));
    zv_media_assertf(p != nullptr, "h!=0");
    p->marker = H264_DECODER_MARKER_ALIVE;
    p->env = env;
    h264_decoder* core = &p->core;
    core->marker = H264_DECODER_MARKER_ALIVE;
    core->parser = p;
    core->params.environment = env;
    h264_decode_fu_init(&core->fu);
    h264_init_parameter_sets(&core->parameter_sets, env ? env->clock : nullptr);
    return p;
}

void h264_parser_destroy(h264_parser* p)
{
    zv_media_assertf(p != nullptr, "dec!=0");
    zv_media_assertf(!p->decoding, "dec->decoding==false");
    zv_media_assertf(!p->destroying, "dec->destroying==false");
    p->destroying = 1;
    h264_parser_end_of_frame(p);
    mhint_safe_destroy(&p->output_hint);
    h264_decode_fu_free(&p->core.fu);
    zv_media_assertf(p->marker == H264_DECODER_MARKER_ALIVE,
                     "dec->marker==H264_DECODER_MARKER_ALIVE");
    p->marker = H264_DECODER_MARKER_DEAD;
    p->core.marker = H264_DECODER_MARKER_DEAD;
    h264_destroy_parameter_sets(&p->core.parameter_sets);
    h264_mem_free(p->core.scratch);
    h264_mem_free(p);
    std::printf("h264 dec destroy ok\n");
}

void h264_parse(h264_parser* p, rtp_packet* pkt)
{
    h264_parser_check(p);
    p->decoding = 1;
    h264_decoder* core = &p->core;
    int64_t jump = static_cast<int64_t>(pkt->arrival_time - core->packet_capture_time);
    if (!p->stream_known || jump > H264_PARSER_TIME_JUMP || jump < -H264_PARSER_TIME_JUMP ||
        pkt->ssrc != core->ssrc) {
        // Another stream, or this one after a long gap: nothing known of it holds any more.
        h264_parser_end_of_frame(p);
        h264_reset_parameter_sets(&core->parameter_sets);
        core->ssrc = pkt->ssrc;
        p->stream_known = 1;
    }
    core->packet_timestamp = pkt->x_timestamp ? pkt->x_timestamp : pkt->timestamp;
    core->packet_capture_time = pkt->arrival_time;
    core->packet_ssrc = pkt->ssrc;
    int length = pkt->length - pkt->header_length;
    if (length >= 2 && pkt->header_length > 0) {
        const uint8_t* payload = pkt->data + pkt->header_length;
        bool reference_data = (payload[0] & 0x60) != 0 && !(pkt->flags & RTP_PACKET_NON_BASE);
        h264_decode_rtp_payload(core, payload, length, pkt->sequence_number, reference_data);
    }
    zv_media_assertf(p->marker == H264_DECODER_MARKER_ALIVE,
                     "dec->marker==H264_DECODER_MARKER_ALIVE");
    p->decoding = 0;
}

void h264_parse(h264_parser* p, videosurface* s, bool* parameter_set_missing)
{
    h264_parser_check(p);
    p->core.error = 0;
    zv_media_assertf(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RTP,
                     "s->fmt==VIDEOSURFACE_PIXEL_FORMAT_RTP");
    const videosurface_rtp_packets* table = static_cast<const videosurface_rtp_packets*>(s->mem);
    if (table) {
        int n = table->num_packets;
        zv_media_assertf(n >= 0 && n <= MAX_RTP_SURFACE_PACKETS,
                         "rtp_surf->num_packets<=MAX_RTP_SURFACE_PACKETS");
        for (int i = 0; i < n; ++i) {
            if (table->packets[i]) {
                h264_parse(p, table->packets[i]);
            }
        }
    }
    zv_media_assertf(s->mh == nullptr, "s->mh==0");
    if (p->output_hint) {
        s->mh = mhint_reference(p->output_hint);
        mhint_safe_destroy(&p->output_hint);
    }
    if (p->parameter_set_missing) {
        if (parameter_set_missing) {
            *parameter_set_missing = true;
        }
        p->parameter_set_missing = 0;
    }
    mhint_check(s->mh);
}

void h264_parser_note_missing_parameter_set(h264_parser* p)
{
    p->parameter_set_missing = 1;
}

void h264_parser_start_of_frame(h264_parser* p, h264_decoder_slice* slice, h264_sps* sps,
                                h264_pps* pps)
{
    h264_decoder* core = &p->core;
    h264_decoder_frame* f = h264_decoder_init_frame(core, slice, sps, pps);
    f->mh = mhint_create(f->width, f->height, true);
    f->mh->surface_sample_time = core->packet_timestamp;
    mhint_set_reference_sample_time(f->mh, p->reference_sample_time);
    h264_decoder_alloc_frame_memory(f, pps->entropy_coding_mode_flag != 0);
    core->frame = f;
}

void h264_parser_free_frame(h264_parser* p)
{
    h264_decoder_frame* f = p->core.frame;
    zv_media_assertf(f->marker0 == H264_FRAME_MARKER_OPEN, "dec->frame->marker0==0xdeadbeef");
    zv_media_assertf(*f->frame_markerp == FRAME_DYNAMIC_MEM_MARKER,
                     "(*dec->frame->frame_markerp)==FRAME_DYNAMIC_MEM_MARKER");
    *f->frame_markerp = 0xDEADDEAD;
    mhint_safe_destroy(&f->mh);
    h264_mem_free(f->block);
    f->block = nullptr;
    f->marker0 = H264_FRAME_MARKER_FREED;
    p->core.frame = nullptr;
}

void h264_parser_end_of_frame(h264_parser* p)
{
    h264_decoder* core = &p->core;
    h264_decoder_frame* f = core->frame;
    if (!f) {
        return;
    }
    zv_media_assertf(f->marker0 == H264_FRAME_MARKER_OPEN, "frame->marker0==0xdeadbeef");
    zv_media_assertf(*f->frame_markerp == FRAME_DYNAMIC_MEM_MARKER,
                     "(*frame->frame_markerp)==FRAME_DYNAMIC_MEM_MARKER");
    if (p->destroying) {
        h264_parser_free_frame(p);
        return;
    }
    if (f->next_mb < f->width_in_mbs * f->height_in_mbs) {
        video_decoder_set_error(&f->error, 29);
    }
    bool good = f->error == 0 && core->error == 0;
    if (f->is_reference) {
        p->reference_sample_time = core->packet_timestamp;
    }
    mhint_safe_destroy(&p->output_hint);
    f->mh->is_reference = f->is_reference;
    if (good) {
        f->mh->intra_frame = f->all_intra;
        if (f->all_intra) {
            mhint_set_reference_sample_time(f->mh, 0);
        }
        zv_media_assertf(p->output_hint == nullptr, "dec->mhint==0");
        p->output_hint = mhint_reference(f->mh);
    }
    h264_parser_free_frame(p);
}
