// Frames of the H.264 decoder: start (memory, reconstruction picture, references), completion
// (concealment, loss checks, synchronisation, freeze decision, crop and output, reference
// window), concealment from the last picture and status records between frames.
#include "media/video/h264/h264_decoder.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_parser.h"
#include "media/video/h264/h264_reference_resize.h"
#include "media/video/layout/layout_info.h"
#include "media/video/mhint/mhint.h"
#include "media/video/video_passthrough/video_passthrough.h"
#include "media/video/videosurface/videosurface.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The byte each picture's working block is filled with when it is taken (-1: none).
std::atomic<int> h264_working_memory_fill(-1);

uint32_t h264_frame_now(h264_decoder* dec)
{
    media_environment* env = dec->params.environment;
    return env && env->clock ? static_cast<uint32_t>(media_clock_90khz(env->clock)) : 0;
}

void h264_frame_output(h264_decoder* dec, videosurface* picture, bool synchronised, bool intra)
{
    if (!dec->params.output) {
        return;
    }
    if (picture) {
        picture->metadata.coded_bits = dec->bits_received;
        // The pane layout the stream last carried describes this picture too.
        if (dec->layout && !picture->layout) {
            picture->layout = layout_info_reference(dec->layout);
        }
    }
    video_decoder_output out;
    std::memset(&out, 0, sizeof(out));
    out.no_picture = 0;
    out.picture = picture;
    out.error = dec->error;
    out.synchronised = synchronised;
    out.intra = intra;
    out.local_flags = dec->local_flags;
    out.remote_flags = dec->remote_flags;
    out.reflected_flags = dec->reflected_flags;
    out.uc_mode = dec->uc_mode;
    out.passthrough_usage_a = dec->passthrough_consumers;
    out.passthrough_usage_b = dec->passthrough_exact_consumers;
    out.coded_bits = dec->bits_received;
    dec->bits_received = 0;
    dec->params.output(dec->params.output_user, &out);
    dec->error = 0;
}

// The frame's statistics go to the passthrough context, which tells whether its encoders
// want a key frame and how many use it.
void h264_frame_passthrough(h264_decoder* dec, h264_decoder_frame* f, videosurface* output)
{
    videosurface_set_passthrough_id(output, dec->passthrough, output->metadata.sample_time, true,
                                    0);
    video_passthrough_extra_caps caps = {f->pps ? f->pps->entropy_coding_mode_flag : 0u,
                                         dec->fu_seen};
    video_passthrough_update_stats_from_surface(dec->passthrough, output, &caps, dec->layout,
                                                dec->reflected_flags);
    video_passthrough_usage usage;
    video_passthrough_get_usage(dec->passthrough, &usage);
    if (usage.request_key_frame) {
        if (dec->trace.trace) {
            char text[128];
            std::snprintf(text, sizeof text, "%s H264DEC downstream passthrough requested FUR",
                          dec->params.stream_name ? dec->params.stream_name : "");
            dec->trace.trace(dec->trace.user, text);
        }
        video_decoder_set_error(&dec->error, 36);
    }
    dec->local_flags = usage.num_encoders ? 0x7603 : 0x7EF7;
    dec->passthrough_consumers = static_cast<uint16_t>(usage.num_encoders);
    dec->passthrough_exact_consumers = static_cast<uint16_t>(usage.num_exact_encoders);
}

} // namespace

void h264_decoder_alloc_frame_memory(h264_decoder_frame* f, bool cabac)
{
    // One block: motion words of the whole picture with a guard row and guard words, the
    // neighbour records, the Intra 4x4 modes, the total-coefficient counts, the two line
    // buffers, then the end marker.
    int w = f->width_in_mbs;
    int h = f->height_in_mbs;
    f->mv_stride = static_cast<int16_t>(4 * w + 4);
    f->ctx_stride = static_cast<int16_t>(w);
    f->line_stride = 16 + 16 * w + 16 + 2 * (8 + 8 * w + 8);
    size_t mv_bytes = 4u * f->mv_stride * (4 * h + 1) + 16;
    size_t rec_bytes = sizeof(h264_cavlc_mb) * w * h;
    size_t mode_bytes = 16u * w * h;
    size_t nz_bytes = 24u * w * h;
    size_t line_bytes = 2u * f->line_stride;
    // CABAC pictures add their neighbour records (coded block flags, CBP, mvd).
    size_t cabac_bytes = cabac ? sizeof(h264_cabac_mb) * w * h : 0;
    size_t total = mv_bytes + rec_bytes + mode_bytes + nz_bytes + line_bytes + cabac_bytes + 64;
    uint8_t* block = static_cast<uint8_t*>(h264_mem_alloc(static_cast<int>(total)));
    zv_media_assertf(block != nullptr, "frame block");
    int fill = h264_working_memory_fill.load(std::memory_order_relaxed);
    if (fill >= 0) {
        std::memset(block, fill, total);
    }
    f->block = block;
    f->mvs = reinterpret_cast<int32_t*>(block) + f->mv_stride + 4;
    // Only the guards around the motion words and the line buffers are cleared here. Every
    // macroblock a slice decodes writes all its motion words, records, modes and counts before
    // anything reads them, and a neighbour reads them only once it is decoded: slices come in
    // address order and a slice decoder's end address (next_mb) is behind the last macroblock
    // it wrote whole. The motion words and records of the macroblocks between two slices are
    // cleared when the second starts (h264_decode_slice_header).
    int32_t* words = reinterpret_cast<int32_t*>(block);
    std::memset(words, 0, 4u * (f->mv_stride + 4));
    for (int row = 0; row < 4 * h; ++row) {
        std::memset(f->mvs + row * f->mv_stride + 4 * w, 0, 16);
    }
    uint8_t* p = block + mv_bytes;
    f->cavlc_mbs = reinterpret_cast<h264_cavlc_mb*>(p);
    p += rec_bytes;
    f->intra_modes = p;
    p += mode_bytes;
    f->nz_counts = p;
    p += nz_bytes;
    f->line_buffers[0] = p;
    f->line_buffers[1] = p + f->line_stride;
    std::memset(p, 0, line_bytes);
    p += line_bytes;
    p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
    f->cabac_mbs = cabac_bytes ? p : nullptr;
    p += cabac_bytes;
    p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
    f->frame_markerp = reinterpret_cast<uint32_t*>(p);
    *f->frame_markerp = FRAME_DYNAMIC_MEM_MARKER;
}

void h264_decoder_fill_working_memory(int byte)
{
    h264_working_memory_fill.store(byte, std::memory_order_relaxed);
}

void h264_decoder_clear_side_information(h264_decoder_frame* f, int from, int to)
{
    int w = f->width_in_mbs;
    int total = w * f->height_in_mbs;
    to = to < total ? to : total;
    if (from >= to) {
        return;
    }
    for (int a = from; a < to;) {
        int x = a % w;
        int n = w - x < to - a ? w - x : to - a;
        int32_t* mv = f->mvs + 4 * (a / w) * f->mv_stride + 4 * x;
        for (int row = 0; row < 4; ++row) {
            std::memset(mv + row * f->mv_stride, 0, 16u * n);
        }
        a += n;
    }
    std::memset(f->cavlc_mbs + from, 0, sizeof(h264_cavlc_mb) * static_cast<size_t>(to - from));
}

h264_decoder_frame* h264_decoder_init_frame(h264_decoder* dec, const h264_decoder_slice* slice,
                                            h264_sps* sps, h264_pps* pps)
{
    zv_media_assertf(dec->frame == nullptr, "dec->frame==0");
    h264_decoder_frame* f = &dec->frame_storage;
    std::memset(f, 0, sizeof(*f));
    f->sps = sps;
    f->pps = pps;
    f->all_intra = 1;
    f->width_in_mbs = static_cast<int16_t>(sps->pic_width_in_mbs_minus1 + 1);
    f->height_in_mbs = static_cast<int16_t>(sps->pic_height_in_map_units_minus1 + 1);
    f->width = static_cast<int16_t>(16 * f->width_in_mbs);
    f->height = static_cast<int16_t>(16 * f->height_in_mbs);
    f->next_mb = 0;
    f->marker0 = H264_FRAME_MARKER_OPEN;
    f->frame_num = slice->frame_num;
    f->is_reference = slice->nal_ref_idc != 0;
    zv_media_assertf(f->width > 0, "frame->width>0");
    zv_media_assertf(f->height > 0, "frame->height>0");
    zv_media_assertf(f->width <= 4096, "frame->width<=4096");
    zv_media_assertf(f->height <= 4096, "frame->height<=4096");
    return f;
}

void h264_decoder_start_frame(h264_decoder* dec, h264_decoder_slice* slice, h264_sps* sps,
                              h264_pps* pps)
{
    if (dec->parser) {
        h264_parser_start_of_frame(dec->parser, slice, sps, pps);
        return;
    }
    h264_decoder_frame* f = h264_decoder_init_frame(dec, slice, sps, pps);
    f->recon = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, f->width, f->height, 0);
    zv_media_assertf(f->recon != nullptr, "frame->recon");
    f->recon->metadata.flags |= VIDEOSURFACE_DECODED_INTACT;
    if (dec->params.environment && dec->params.environment->clock) {
        videosurface_set_source_creation_time(f->recon, dec->params.environment->clock);
    }
    h264_deblocking_state_init(&f->deblocking_storage, f->recon, "DEC", 0);
    f->deblocking = &f->deblocking_storage;

    bool resize = (dec->remote_flags & dec->local_flags & 0x8) != 0;
    for (int i = 0; i < 4; ++i) {
        h264_enforce_picture_size(&dec->refs[0][i], f->width, f->height, i == 0 && resize,
                                  "ref resamp");
        f->refs[i] = dec->refs[0][i];
    }
    if (dec->repair_reference) {
        if (static_cast<uint32_t>(dec->packet_timestamp) == dec->repair_timestamp) {
            h264_enforce_picture_size(&dec->repair_reference, f->width, f->height, resize,
                                      "repair ref resamp");
            f->refs[0] = dec->repair_reference;
        } else {
            if (!dec->error) {
                std::printf("h264_decoder: repair request- wrong frame %x %x [errs are %d %d]\n",
                            static_cast<unsigned>(dec->packet_timestamp), dec->repair_timestamp, 0,
                            f->error);
            }
            video_decoder_set_error(&f->error, 10);
        }
    }
    dec->frame = f;
    f->recon->metadata.sample_time = dec->packet_timestamp;
    f->recon->metadata.source_creation_time = dec->packet_capture_time;
    f->recon->metadata.ssrc = dec->ssrc;
    dec->packet_timestamp += 3003;
    zv_media_assertf((reinterpret_cast<uintptr_t>(f->recon->y) & 15) == 0,
                     "((uintptr_t)recon->y&15)==0");
    zv_media_assertf((reinterpret_cast<uintptr_t>(f->recon->u) & 7) == 0,
                     "((uintptr_t)recon->u&7)==0");
    zv_media_assertf((reinterpret_cast<uintptr_t>(f->recon->v) & 7) == 0,
                     "((uintptr_t)recon->v&7)==0");
    zv_media_assertf((f->recon->stride_y & 15) == 0 && (f->recon->stride_uv & 15) == 0,
                     "(stride&15)==0");

    h264_decoder_alloc_frame_memory(f, pps->entropy_coding_mode_flag != 0);

    f->mh = mhint_create(f->width, f->height, true);
    f->mh->surface_sample_time = f->recon->metadata.sample_time;
    mhint_set_reference_sample_time(f->mh, f->refs[0] ? f->refs[0]->metadata.sample_time : 0);
}

void h264_decoder_free_frame(h264_decoder* dec)
{
    h264_decoder_frame* f = dec->frame;
    zv_media_assertf(f->marker0 == H264_FRAME_MARKER_OPEN, "dec->frame->marker0==0xdeadbeef");
    videosurface_safe_destroy(&f->recon, false);
    mhint_safe_destroy(&f->mh);
    zv_media_assertf(*f->frame_markerp == FRAME_DYNAMIC_MEM_MARKER,
                     "(*dec->frame->frame_markerp)==FRAME_DYNAMIC_MEM_MARKER");
    *f->frame_markerp = 0xDEADDEAD;
    h264_mem_free(f->block);
    f->block = nullptr;
    f->marker0 = H264_FRAME_MARKER_FREED;
    dec->frame = nullptr;
}

void h264_decoder_conceal_macroblock(videosurface* source, videosurface* recon, int address)
{
    int w = (recon->width + 15) >> 4;
    int mx = address % w;
    int my = address / w;
    uint8_t* planes[3] = {recon->y + 16 * my * recon->stride_y + 16 * mx,
                          recon->u + 8 * my * recon->stride_uv + 8 * mx,
                          recon->v + 8 * my * recon->stride_uv + 8 * mx};
    int strides[3] = {recon->stride_y, recon->stride_uv, recon->stride_uv};
    for (int p = 0; p < 3; ++p) {
        int size = p == 0 ? 16 : 8;
        const uint8_t* src = nullptr;
        if (source) {
            const uint8_t* base = p == 0 ? source->y : (p == 1 ? source->u : source->v);
            int stride = p == 0 ? source->stride_y : source->stride_uv;
            src = base + size * my * stride + size * mx;
            for (int y = 0; y < size; ++y) {
                std::memcpy(planes[p] + y * strides[p], src + y * stride, size);
            }
        } else {
            for (int y = 0; y < size; ++y) {
                std::memset(planes[p] + y * strides[p], 128, size);
            }
        }
    }
}

void h264_decoder_conceal_macroblocks(h264_decoder* dec, int from, int to, const char* label)
{
    h264_decoder_frame* f = dec->frame;
    if (!f || !f->recon) {
        return;
    }
    int total = ((f->recon->width + 15) >> 4) * ((f->recon->height + 15) >> 4);
    if (from > total || from < 0 || to < 0 || to > total) {
        return;
    }
    if (to < from) {
        std::printf("H.264 decoder backwards conceal fn=%d [%s] %d->%d\n", f->frame_num, label,
                    from, to);
        return;
    }
    h264_enforce_picture_size(&dec->last_picture, f->width, f->height, true, "conceal resize");
    for (int a = from; a < to; ++a) {
        h264_decoder_conceal_macroblock(dec->last_picture, f->recon, a);
    }
}

void h264_decoder_send_status(h264_decoder* dec, video_decoder_error_t error)
{
    if (!dec->params.output) {
        return;
    }
    video_decoder_output out;
    std::memset(&out, 0, sizeof(out));
    out.no_picture = 1;
    out.error = error;
    out.local_flags = dec->local_flags;
    out.remote_flags = dec->remote_flags;
    out.reflected_flags = dec->reflected_flags;
    out.uc_mode = dec->uc_mode;
    dec->params.output(dec->params.output_user, &out);
}

void h264_decoder_report_status(h264_decoder* dec)
{
    if (!dec->error || dec->frame || !dec->params.output) {
        return;
    }
    h264_decoder_send_status(dec, dec->error);
    dec->error = 0;
    std::memset(dec->in_sync, 0, sizeof(dec->in_sync));
    videosurface_safe_destroy(&dec->repair_reference, false);
    dec->repair_timestamp = 0;
}

void h264_decoder_end_of_frame(h264_decoder* dec)
{
    if (dec->parser) {
        h264_parser_end_of_frame(dec->parser);
        return;
    }
    h264_decoder_frame* f = dec->frame;
    if (!f) {
        return;
    }
    zv_media_assertf(f->marker0 == H264_FRAME_MARKER_OPEN, "frame->marker0==0xdeadbeef");
    zv_media_assertf(*f->frame_markerp == FRAME_DYNAMIC_MEM_MARKER,
                     "(*frame->frame_markerp)==FRAME_DYNAMIC_MEM_MARKER");
    zv_media_assertf(f->recon != nullptr, "recon!=0");
    dec->frames_since_sps = dec->sps_seen ? dec->frames_since_sps + 1 : 0;
    h264_deblocking_state_flush(f->deblocking);
    f->deblocking = nullptr;
    int total = f->width_in_mbs * f->height_in_mbs;
    if (dec->destroying) {
        // The stream ended inside this picture: it is dropped, and the application learns of
        // the loss by a status record as of any other lost picture.
        if (f->next_mb < total) {
            video_decoder_set_error(&f->error, 29);
            video_decoder_set_error(&dec->error, f->error);
        }
        h264_decoder_free_frame(dec);
        h264_decoder_report_status(dec);
        return;
    }
    if (f->next_mb < total) {
        video_decoder_set_error(&f->error, 29);
        h264_decoder_conceal_macroblocks(dec, f->next_mb, total, "end of frame");
    }
    // Borders after concealment, so that the padding holds the final samples.
    if (f->is_reference) {
        videosurface_pad(f->recon);
    }
    videosurface* recon = f->recon;
    if (f->all_intra) {
        recon->metadata.flags |= VIDEOSURFACE_DECODED_INTRA;
    }
    if (dec->repair_reference) {
        recon->metadata.flags |= VIDEOSURFACE_DECODED_REPAIR;
    }
    if (!f->is_reference) {
        recon->metadata.flags |= VIDEOSURFACE_DECODED_DISCARDABLE;
    }
    unsigned time32 = static_cast<unsigned>(recon->metadata.sample_time);
    if (f->all_intra) {
        recon->metadata.history = videosurface_history_hash(0, time32, "dec intra frame");
    } else if (f->refs[0]) {
        recon->metadata.history =
            videosurface_history_hash(f->refs[0]->metadata.history, time32, "dec p frame");
    }
    bool key = f->all_intra || dec->repair_reference != nullptr;

    const h264_sps* sps = f->sps;
    if (sps && sps->gaps_in_frame_num_value_allowed_flag) {
        if (!key && dec->lost_packets > 0) {
            video_decoder_set_error(&f->error, 8);
        }
    } else if (sps) {
        uint32_t modulo = 1u << (sps->log2_max_frame_num_minus_4 + 4);
        if (!key && ((f->frame_num - 1 - dec->prev_ref_frame_num) & (modulo - 1)) != 0) {
            video_decoder_set_error(&f->error, 19);
        }
        if (dec->lost_packets > 8) {
            video_decoder_set_error(&f->error, 8);
        }
    }
    dec->lost_packets = 0;
    if (f->is_reference) {
        dec->prev_ref_frame_num = f->frame_num;
    }

    bool good = f->error == 0 && dec->error == 0 &&
                (recon->metadata.flags & VIDEOSURFACE_DECODED_INTACT) != 0;
    if (!good) {
        recon->metadata.flags &= ~VIDEOSURFACE_DECODED_INTACT;
    }
    bool recovery_reached = false;
    if (dec->recovery_frames > 0) {
        if (f->is_reference) {
            dec->recovery_frames--;
        }
        if (good) {
            recovery_reached = dec->recovery_frames == 0;
        } else {
            dec->recovery_frames = 0;
        }
    }
    bool sync_point = key || recovery_reached;

    int layer = f->layer;
    bool synchronised = false;
    if (layer > 0) {
        if (f->is_reference && !good) {
            dec->in_sync[layer] = 0;
        }
    } else {
        if (dec->in_sync[0]) {
            if ((!good && (f->is_reference || dec->error)) || dec->rpb_error) {
                std::memset(dec->in_sync, 0, sizeof(dec->in_sync));
            } else if (f->is_reference &&
                       h264_decoder_zv_rpb_check_for_end_of_frame_error(&dec->rpb, recon, true)) {
                // The picture differs from what the encoder's reference buffer announced.
                std::memset(dec->in_sync, 0, sizeof(dec->in_sync));
            }
            dec->last_sync_report = h264_frame_now(dec);
        }
        if (sync_point && good) {
            dec->in_sync[0] = 1;
            synchronised = true;
        } else if (f->is_reference) {
            video_decoder_set_error(&dec->error, f->error);
        }
        dec->rpb_error = 0;
    }
    for (int l = layer + 1; l < 4; ++l) {
        dec->in_sync[l] = dec->in_sync[layer];
    }

    bool frozen;
    if (dec->in_sync[layer]) {
        frozen = !f->is_reference && f->error != 0;
    } else if (layer > 0 || !f->is_reference) {
        frozen = true;
    } else if (dec->concealment_mode == 0) {
        frozen = false;
    } else if (dec->concealment_mode == 1) {
        frozen = !sync_point && f->refs[0] &&
                 !(f->refs[0]->metadata.flags & VIDEOSURFACE_DECODED_INTACT);
    } else {
        frozen = true;
    }

    videosurface* picture =
        frozen ? (dec->last_output ? videosurface_reference(dec->last_output) : nullptr)
               : videosurface_reference(recon);
    videosurface* output = nullptr;
    if (picture) {
        if (frozen || !sps) {
            output = videosurface_reference(picture);
        } else {
            int left = sps->crop[0];
            int right = sps->crop[1];
            int top = sps->crop[2];
            int bottom = sps->crop[3];
            output = videosurface_crop(picture, left, top, picture->width - left - right,
                                       picture->height - top - bottom);
        }
        if (!frozen) {
            videosurface_safe_destroy(&dec->last_picture, false);
            dec->last_picture = videosurface_reference(picture);
            videosurface_safe_destroy(&dec->last_output, false);
            dec->last_output = videosurface_reference(output);
        }
        videosurface_safe_destroy(&picture, false);
    }
    if (dec->rpb_dropped && dec->rpb && dec->rpb->ltr_pending) {
        // The pictures the far encoder may name for a repair went with the resynchronisation (a
        // stream that stopped for seconds resumes): out of sync makes it drop its own buffer and
        // send a key frame, where a repair from one of them fails and the picture stays frozen.
        dec->rpb->out_of_sync = 1;
        dec->rpb_dropped = 0;
    }
    h264_decoder_zv_rpb_end_of_frame(&dec->rpb, &dec->params, dec->local_flags, dec->remote_flags,
                                     recon, dec->in_sync[0] != 0, dec->ssrc);
    if (output) {
        if (sps && sps->sar_present) {
            output->metadata.par = sps->sar;
            output->metadata.flags &= ~VIDEOSURFACE_PAR_MADE_UP;
        }
        if (dec->source_width) {
            output->metadata.source_width = static_cast<uint16_t>(dec->source_width);
            output->metadata.source_height = static_cast<uint16_t>(dec->source_height);
        }
        if (dec->usage_info) {
            output->metadata.usage_info = dec->usage_info;
        }
        if (dec->usage_info_extra) {
            output->metadata.usage_info_extra = dec->usage_info_extra;
        }
        if (good && f->mh && !output->mh) {
            f->mh->is_reference = f->is_reference;
            f->mh->intra_frame = f->all_intra;
            if (f->all_intra) {
                mhint_set_reference_sample_time(f->mh, 0);
            }
            output->mh = mhint_reference(f->mh);
        }
        output->metadata.flags |= recon->metadata.flags & VIDEOSURFACE_RPB_STORED;
        h264_frame_passthrough(dec, f, output);
    }
    h264_frame_output(dec, output, synchronised, f->all_intra != 0);
    videosurface_safe_destroy(&output, false);

    if (f->is_reference) {
        int n = f->pps ? f->pps->num_ref_idx_l0_active_minus1 + 1 : 1;
        videosurface** refs = dec->refs[layer];
        videosurface_safe_destroy(&refs[3], false);
        for (int i = 2; i >= 0; --i) {
            refs[i + 1] = refs[i];
            refs[i] = nullptr;
        }
        for (int i = n; i < 4; ++i) {
            videosurface_safe_destroy(&refs[i], false);
        }
        refs[0] = f->recon;
        f->recon = nullptr;
    }
    videosurface_safe_destroy(&dec->repair_reference, false);
    dec->repair_timestamp = 0;
    // The recon may have moved into the references.
    if (f->recon) {
        videosurface_safe_destroy(&f->recon, false);
    }
    h264_decoder_free_frame(dec);
    dec->frames_completed++;
}
