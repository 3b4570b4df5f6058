// The frame loop: per input picture the pacing and budget decisions, rate and source-change
// skips, the frame type (IDR, repair, reference or discardable P frame) and temporal layer, the
// headers that precede the frame, the QP limits, and then the slices that code it.
#include "media/video/h264/h264_encoder.h"
#include "media/video/layout/layout_info.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_encoder_slice.h"
#include "media/video/h264/h264_reference_resize.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const uint32_t kIdrSourceChanged = 0x1;
const uint32_t kIdrNoReference = 0x2;
const uint32_t kIdrReferenceUnusable = 0x4;
const uint32_t kIdrForced = 0x8;
const uint32_t kIdrBufferLost = 0x10;
const uint32_t kIdrRepairSize = 0x20;
const uint32_t kIdrEntropyCoder = 0x40;
const uint32_t kIdrDiscardableMode = 0x80;

const uint8_t kTemporalPattern[3][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 2, 1, 2, 0, 2, 1, 2}};

uint64_t frameNow90k(const h264_encoder* enc)
{
    return enc->env && enc->env->clock ? media_clock_90khz(enc->env->clock) : 0;
}

uint64_t frameNowUs(const h264_encoder* enc)
{
    return enc->env && enc->env->clock ? media_clock_microsecond(enc->env->clock) : 0;
}

void frameDrop(h264_encoder* enc, videosurface* picture)
{
    videosurface_destroy(picture);
    enc->frame = nullptr;
}

void frameReportErrors(h264_encoder* enc, uint64_t now_us)
{
    if (!enc->internal_errors || now_us - enc->last_error_report <= 5000000) {
        return;
    }
    char list[385];
    int used = 0;
    list[0] = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (!(enc->internal_errors & (1u << bit))) {
            continue;
        }
        int n = std::snprintf(list + used, sizeof(list) - used, "%s,",
                              h264_internal_error_to_string(bit));
        if (n < 0 || used + n >= static_cast<int>(sizeof(list))) {
            break;
        }
        used += n;
    }
    zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_WARNING,
                  "%s h264 encoder internal error [%s]\n", enc->name, list);
    std::printf("%s report h264 encoder internal error [%s]\n", enc->name, list);
    enc->internal_errors = 0;
    enc->last_error_report = now_us;
}

// Side information of the frame, all in one allocation.
struct frameInfoStorage
{
    h264_encoder_frame_info info;
    std::vector<h264_cavlc_mb> records;
    std::vector<h264_cabac_mb> cabac_records;
    std::vector<int32_t> mvs;
    std::vector<uint8_t> nz;
    std::vector<int8_t> modes;
};

struct frameStorage
{
    frameInfoStorage info;
    std::vector<uint8_t> slice_buffer;
};

frameStorage* frameStorageOf(h264_encoder* enc)
{
    if (!enc->frame_storage) {
        enc->frame_storage = new frameStorage();
    }
    return static_cast<frameStorage*>(enc->frame_storage);
}

void frameInfoInit(frameInfoStorage* st, int mb_width, int mb_height)
{
    int mbs = mb_width * mb_height;
    st->records.assign(mbs, h264_cavlc_mb{0, 0});
    // Cleared by memset: assign fills a vector of ints one element at a time.
    st->mvs.resize(16 * static_cast<size_t>(mbs));
    std::memset(st->mvs.data(), 0, st->mvs.size() * sizeof(int32_t));
    st->nz.assign(24 * mbs, 0);
    st->modes.assign(16 * mbs, 2);
    st->info.records = st->records.data();
    st->info.cabac_records = nullptr;
    st->info.mvs = st->mvs.data();
    st->info.mv_stride = 4 * mb_width;
    st->info.nz_luma = st->nz.data();
    st->info.nz_chroma[0] = st->nz.data() + 16 * mbs;
    st->info.nz_chroma[1] = st->nz.data() + 20 * mbs;
    st->info.i4_modes = st->modes.data();
}

// The per-macroblock vector history of the motion search: this frame's vectors go to
// mb_mvs_cur, the previous frame's are read from mb_mvs_prev; an IDR or a new size forgets them.
void frameHistoryStart(h264_encoder* enc, int mbs, bool idr)
{
    if (enc->mb_mvs_size != mbs) {
        h264_mem_free(enc->mb_mvs_mem);
        enc->mb_mvs_mem = static_cast<int32_t*>(h264_mem_calloc(8 * mbs));
        enc->mb_mvs_size = enc->mb_mvs_mem ? mbs : 0;
        enc->mb_mvs_prev = enc->mb_mvs_mem;
        enc->mb_mvs_cur = enc->mb_mvs_mem ? enc->mb_mvs_mem + mbs : nullptr;
    } else if (idr && enc->mb_mvs_mem) {
        std::memset(enc->mb_mvs_mem, 0, 8 * static_cast<size_t>(mbs));
    }
    if (enc->mb_mvs_cur) {
        std::memset(enc->mb_mvs_cur, 0, 4 * static_cast<size_t>(mbs));
    }
}

} // namespace

void h264_encoder_free_frame_storage(h264_encoder* enc)
{
    delete static_cast<frameStorage*>(enc->frame_storage);
    enc->frame_storage = nullptr;
}

namespace {

struct frameQpLimits
{
    int min_qp;
    int max_qp;
};

frameQpLimits frameLimits(const h264_encoder* enc, int mbs, bool idr, bool latency_tolerant,
                          bool skip_allowed)
{
    int range = mbs < 577 ? 0 : (mbs < 1591 ? 1 : (mbs <= 3600 ? 2 : 3));
    static const int kBase[4] = {8, 12, 16, 20};
    static const int kMax[4] = {32, 34, 36, 38};
    int offset = idr ? h264_intra_min_qp_offset : h264_inter_min_qp_offset;
    frameQpLimits l;
    l.min_qp = latency_tolerant ? 8 : kBase[range] + (idr ? 8 : 0);
    l.min_qp += offset;
    l.max_qp = 50;
    if (skip_allowed) {
        int m = kMax[range] + (latency_tolerant ? 12 : 0) + (idr ? 6 : 0) + offset;
        if (enc->rtx_active) {
            m -= enc->rtx_qp_adjust;
        }
        l.max_qp = m > 50 ? 50 : m;
    }
    return l;
}

} // namespace

int h264_encoder_superblock(int size, int mb_width)
{
    static const int kSizes[3] = {24, 22, 20};
    for (int candidate : kSizes) {
        if (candidate <= size && mb_width % candidate == 0) {
            return candidate;
        }
    }
    return size;
}

void h264_encode_frame(h264_encoder* enc, video_encoder_input* input)
{
    // 1-3: the record, the size check, the permissions.
    h264_encoder_frame frame;
    std::memset(&frame, 0, sizeof(frame));
    zv_media_assertf(input != nullptr, "input!=0");
    zv_media_assertf(input->surface != nullptr, "input->surf!=0");
    if (enc->rtp_builder) {
        rtp_packet_builder_assert_no_packet(enc->rtp_builder);
    }
    videosurface* surf = input->surface;
    if (surf->width < 32 || surf->height < 32) {
        std::printf("h264_encoder: bad input frame size %dx%d\n", surf->width, surf->height);
        return;
    }
    enc->frame = &frame;
    h264_encoder_update_packetization_flags(enc);
    h264_encoder_move_pane_data(enc);

    // 4-5: the picture, its pane data and the refresh state.
    videosurface* picture = videosurface_reference(surf);
    h264_encoder_enqueue_media_control_from_surface_pane_data(enc, picture);
    enc->ntp_time = picture->metadata.ntp_time;
    const bool latency_tolerant = (picture->metadata.flags & 0x80) != 0;
    const bool refresh_at_start = enc->refresh_step != 0 && enc->refresh_column == 0;
    const uint64_t ts = picture->metadata.sample_time;
    const uint64_t now_us = frameNowUs(enc);

    // 6: internal errors.
    frameReportErrors(enc, now_us);

    // 7: pacing.
    if (enc->last_input_ts == 0) {
        enc->last_input_ts = ts - 3003;
    }
    uint64_t interval = ts - enc->last_input_ts;
    if (interval < enc->min_frame_interval) {
        frameDrop(enc, picture);
        return;
    }
    enc->last_input_ts = ts;

    // 8: budget.
    float duration = static_cast<float>(interval < 180000 ? interval : 180000) / 90000.0f;
    if (enc->rtp_builder) {
        unsigned extra = rtp_packet_builder_get_and_clear_extra_sent_bytes(enc->rtp_builder);
        if (extra) {
            h264_encoder_ratecontrol_remove_bits(&enc->rc, 8 * extra);
        }
    }
    unsigned cap = 20000000;
    bool capped = false;
    if (enc->receiver_feedback.requested_bitrate > 64000) {
        cap = enc->receiver_feedback.requested_bitrate;
        capped = true;
    }
    if (picture->metadata.compose_hint) {
        cap =
            picture->metadata.compose_hint_value < cap ? picture->metadata.compose_hint_value : cap;
        capped = true;
    }
    h264_encoder_ratecontrol_add_bits(&enc->rc, duration, static_cast<int>(input->throttle_level),
                                      capped, cap);

    // 9-11: a copy of a received stream may be forwarded in place of coding.
    bool passthrough_attached = false;
    bool hint_changed = false;
    uint64_t source_time = 0;
    if (!enc->tip) {
        enc->passthrough_flags = 0;
        if (h264_encoder_try_passthrough(enc, picture, &passthrough_attached, &hint_changed,
                                         &source_time)) {
            if (enc->mc_out && !zv_media_control_container_empty(enc->mc_out)) {
                h264_encoder_write_zv_media_control_sei(enc);
            }
            h264_encoder_flush_packetization_state(enc);
            frame.fc.state = 0;
            mhint_safe_destroy(&enc->hint);
            frameDrop(enc, picture);
            return;
        }
    }
    if (!h264_encoder_feature(enc, H264_FEATURE_RPB) && enc->zv_rpb) {
        h264_zv_rpb_destroy(enc->zv_rpb, "rpb off");
        enc->zv_rpb = nullptr;
        frame.ltr = 0;
        enc->force_idr = 1;
    }
    h264_encoder_update_packetization_flags(enc);

    // 12-14: timestamp, source and size changes.
    enc->rtp_timestamp = static_cast<uint32_t>(ts);
    enc->passthrough_last_ts = ts;
    bool source_changed = false;
    if (picture->metadata.ssrc != enc->source_id) {
        dbgout("H264 enc SSRC change", picture->metadata.ssrc, enc->source_id);
        h264_zv_rpb_destroy(enc->zv_rpb, "source change");
        enc->zv_rpb = nullptr;
        enc->out_of_sync_level = 0;
        source_changed = true;
    }
    enc->source_id = picture->metadata.ssrc;
    if (!h264_encoder_feature(enc, H264_FEATURE_RPB_KEEP_ON_RESIZE) &&
        (picture->width != enc->width || picture->height != enc->height) && enc->zv_rpb) {
        dbgout("H264 enc resolution change", picture->width, picture->height);
        h264_zv_rpb_destroy(enc->zv_rpb, "resolution change");
        enc->zv_rpb = nullptr;
    }

    // 15: macroblock-rate cap.
    const uint32_t* choice = picture->metadata.choice_values;
    if (choice[1] && choice[2]) {
        float mbs = static_cast<float>(picture->width * picture->height) / 256.0f;
        float shortest = mbs * 90000.0f *
                         (enc->still_fraction / choice[2] + (1 - enc->still_fraction) / choice[1]);
        if (static_cast<float>(ts - enc->last_coded_ts) < shortest) {
            enc->prev_was_p = 0;
            frameDrop(enc, picture);
            return;
        }
        frame.rate_capped = 1;
    }

    // 16: rate skip.
    const bool skip_allowed = enc->rc.fixed_qp == 0 && enc->frame_skip_allowed;
    float level = passthrough_attached && !enc->hint ? enc->rc.bitrate_tenth / 2 : 0;
    if (skip_allowed && level > enc->rc.budget) {
        enc->high_motion = 1;
        enc->prev_was_p = 0;
        mhint_safe_destroy(&enc->hint);
        if (ts - enc->last_coded_ts > 22000 && !enc->uc && enc->refs[0]) {
            // The frame record stays set: the packetiser reads its permissions.
            h264_encode_skip_frame(enc);
            enc->last_coded_ts = ts;
        }
        frameDrop(enc, picture);
        dbgout("H264E skip frame");
        return;
    }

    // 17-18: retransmission pressure is read from the builder's statistics when it has them.
    enc->rtx_active =
        enc->rtp_builder && rtp_packet_builder_reliable_transmission_is_active(enc->rtp_builder);
    enc->last_coded_ts = ts;

    // 20-22: format, sizes, periodic refresh.
    zv_media_assertf(picture->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 ||
                         picture->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 ||
                         picture->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21,
                     "format");
    videosurface_sync(picture, VIDEOSURFACE_SYNC_ALL);
    bool size_changed = picture->width != enc->width || picture->height != enc->height;
    enc->width = static_cast<int16_t>(picture->width);
    enc->height = static_cast<int16_t>(picture->height);
    enc->aligned_width = static_cast<int16_t>((enc->width + 15) & ~15);
    enc->aligned_height = static_cast<int16_t>((enc->height + 15) & ~15);
    if (enc->refresh_interval_ms && enc->refresh_step == 0 &&
        now_us - enc->last_refresh_start > 1000ull * enc->refresh_interval_ms) {
        enc->refresh_step = enc->width >= 1280 ? 4 : (enc->width >= 640 ? 3 : 2);
        enc->refresh_column = 0;
        enc->last_refresh_start = now_us;
    }

    // 23: IDR decision.
    uint32_t reasons = 0;
    videosurface* ref0 = enc->refs[0];
    bool usable =
        h264_encoder_feature(enc, H264_FEATURE_RPB_KEEP_ON_RESIZE) ||
        (ref0 && ref0->width == enc->aligned_width && ref0->height == enc->aligned_height);
    if (!usable) {
        dbgout(ref0 ? "H264E bad ref size" : "H264E no ref");
    }
    uint64_t now90 = frameNow90k(enc);
    if (source_changed) {
        reasons |= kIdrSourceChanged;
    }
    if (!ref0) {
        reasons |= kIdrNoReference;
    }
    if (!usable) {
        reasons |= kIdrReferenceUnusable;
    }
    if (enc->force_idr && now90 != enc->last_idr_time) {
        reasons |= kIdrForced;
    }
    if (enc->idr_interval_ms && now90 - enc->last_idr_time > 90ull * enc->idr_interval_ms) {
        reasons |= kIdrForced;
    }
    if (enc->rpb_lost && now90 - enc->last_idr_time > 40000) {
        reasons |= kIdrBufferLost;
    }
    bool idr = reasons != 0;

    // 24: the reconstructed picture (macroblock-aligned, as decoders keep it).
    videosurface* recon = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, enc->aligned_width,
                                              enc->aligned_height, 0);
    zv_media_assertf(recon != nullptr, "recon");
    recon->metadata.sample_time = ts;
    recon->metadata.flags |= 0x4 | (idr ? VIDEOSURFACE_KEY_FRAME : 0);
    videosurface_set_source_creation_time(recon, now90);

    // 25-27: reference picture buffer, FEC and repair.
    bool allow_ltr = idr || enc->prev_prev_was_p;
    if (h264_encoder_feature(enc, H264_FEATURE_RPB)) {
        h264_encoder_zv_rpb_handling(enc, &frame, recon, idr, enc->force_idr, allow_ltr);
    }
    enc->fec_mode = 0;
    if (h264_encoder_feature(enc, H264_FEATURE_FEC) && !enc->rtx_active) {
        enc->fec_mode = (idr || enc->repair_ref) ? 2 : 1;
    }
    bool repair = false;
    frame.qp_offset = 0;
    if (enc->repair_ref) {
        if (h264_encoder_feature(enc, H264_FEATURE_RPB_KEEP_ON_RESIZE) ||
            (enc->repair_ref->width == enc->aligned_width &&
             enc->repair_ref->height == enc->aligned_height)) {
            videosurface_safe_destroy(&enc->refs[0], false);
            enc->refs[0] = enc->repair_ref;
            enc->repair_ref = nullptr;
            enc->force_idr = 0;
            idr = false;
            reasons = 0;
            repair = true;
            frame.qp_offset = static_cast<uint8_t>(
                enc->out_of_sync_level < 16 ? 0 : enc->out_of_sync_level / 4 - 4);
        } else {
            dbgout("h264enc bad repref size");
            std::printf("H264 encoder: Bad repair ref size %dx%d / %dx%d\n", enc->repair_ref->width,
                        enc->repair_ref->height, enc->width, enc->height);
            videosurface_safe_destroy(&enc->repair_ref, false);
            reasons |= kIdrRepairSize;
            idr = true;
        }
    }
    if (enc->rtp_builder) {
        rtp_packet_builder_set_latency_tolerant(enc->rtp_builder, latency_tolerant);
    }

    // 29-30: entropy coder; discardable mode.
    bool param_sets = false;
    bool cabac = enc->cabac_requested || h264_encoder_feature(enc, H264_FEATURE_CABAC);
    if (cabac != (enc->cabac != 0)) {
        enc->cabac = cabac;
        reasons |= kIdrEntropyCoder;
        idr = true;
        param_sets = true;
    }
    bool discardable_mode =
        (enc->discardable_requested || h264_encoder_feature(enc, H264_FEATURE_DISCARDABLE)) &&
        !enc->tip && !latency_tolerant;
    if (discardable_mode != (enc->discardable_frames != 0)) {
        enc->discardable_frames = discardable_mode;
        reasons |= kIdrDiscardableMode;
        idr = true;
        param_sets = true;
    }
    if (idr) {
        recon->metadata.flags |= VIDEOSURFACE_KEY_FRAME;
    }
    if (idr || refresh_at_start) {
        param_sets = true;
    }

    // 31-33: IDR state and the reference.
    bool new_param_set_id = false;
    if (idr) {
        dbgout("encode h.264 ");
        for (videosurface*& r : enc->refs) {
            videosurface_safe_destroy(&r, false);
        }
        enc->frame_num = 0;
        enc->frames_since_idr = 0;
        enc->poc = 0;
        int level = (enc->out_of_sync_level - 4) >> 1;
        frame.qp_offset = static_cast<uint8_t>(level > 0 ? level : 0);
    }
    videosurface* ref = idr ? nullptr : enc->refs[0];
    if (ref && size_changed) {
        new_param_set_id = true;
    }
    recon->metadata.history = videosurface_history_hash(ref ? ref->metadata.history : 0,
                                                        static_cast<unsigned>(ts), "enc dest");
    if (h264_encoder_feature(enc, H264_FEATURE_RPB)) {
        h264_encoder_zv_rpb_process_ltr_indication(enc, &frame, recon);
    }

    // 36: the layout of a composed picture goes with key and repair frames and when it changes.
    bool write_layout = false;
    if (h264_encoder_feature(enc, H264_FEATURE_LAYOUT_INFO) && picture->layout) {
        layout_info_set_hash(picture->layout, false);
        write_layout = idr || repair || picture->layout->hash != enc->layout_hash;
    }
    // 37: discardable frames alternate with reference frames.
    frame.discardable = !enc->uc && enc->discardable_frames && !idr && !repair && !frame.ltr &&
                        enc->prev_was_p && !write_layout && !frame.rate_capped;
    if (idr || repair) {
        dbgout("H264E I SP IR", idr, repair, reasons);
    }

    // 39-41: headers.
    if (enc->uc) {
        if (enc->rtp_builder) {
            rtp_packet_builder_start_deferring_packets(enc->rtp_builder);
        }
        frame.aggregation_allowed = 1;
        frame.fragmentation_allowed = 0;
        enc->temporal_layer =
            kTemporalPattern[enc->num_temporal_layers - 1][enc->frames_since_idr % 8];
        h264_encoder_ratecontrol_configure_layers(&enc->rc, enc->num_temporal_layers);
        if (enc->rtp_builder) {
            rtp_packet_builder_set_layer(enc->rtp_builder, enc->temporal_layer);
        }
        frame.discardable =
            enc->num_temporal_layers > 1 && enc->temporal_layer == enc->num_temporal_layers - 1;
        if (idr) {
            zv_media_assertf(enc->temporal_layer == 0, "enc->temporal_layer==0");
            h264_encoder_write_PACSI(enc, enc->width, enc->height, enc->rc.bitrate, true, 0, true,
                                     0, enc->num_temporal_layers, false);
            if (new_param_set_id) {
                enc->param_set_id = static_cast<uint8_t>((enc->param_set_id + 1) % 4);
            }
            h264_encoder_write_sps(enc, picture->metadata.par, false);
            frame.slice_count = 2;
        } else {
            h264_encoder_write_PACSI(enc, enc->width, enc->height, enc->rc.bitrate, false, 0, false,
                                     enc->temporal_layer, enc->num_temporal_layers,
                                     frame.discardable);
            frame.slice_count = 1;
        }
        h264_encoder_write_pps(enc);
        h264_encoder_flush_packetization_state(enc);
        frame.aggregation_allowed = 0;
        frame.fragmentation_allowed = 1;
    } else {
        enc->temporal_layer = 0;
        h264_encoder_ratecontrol_configure_layers(&enc->rc, enc->discardable_frames ? 2 : 1);
        h264_encoder_send_hello_ack(enc, false);
        if (param_sets) {
            enc->trailing_byte_value = 1;
            if (new_param_set_id) {
                enc->param_set_id = static_cast<uint8_t>((enc->param_set_id + 1) % 4);
            }
            h264_encoder_write_sps(enc, picture->metadata.par, false);
            h264_encoder_write_pps(enc);
        }
    }
    if ((enc->remote_flags & H264_FEATURE_RPB) && refresh_at_start) {
        h264_encoder_write_recovery_point_sei(enc);
    }
    if (write_layout) {
        h264_encoder_write_layout_information(enc, picture->layout);
    }
    // 42: a discardable frame of a still or hinted picture stays a reference.
    if (!enc->uc && frame.discardable && enc->high_motion && !enc->hint) {
        frame.discardable = 0;
    }
    if (!frame.discardable) {
        enc->passthrough_out = source_time;
    }
    if (h264_encoder_feature(enc, H264_FEATURE_USAGE_DATA) && (idr || repair || frame.ltr)) {
        h264_encoder_write_usage_data(enc, picture);
    }

    // 45: slice size.
    int slice_size = enc->tune.max_slice_size_bytes;
    if (!frame.fragmentation_allowed && enc->rtp_builder) {
        int target = rtp_packet_target_bytes_left(enc->rtp_builder);
        if (target > 0 && target < slice_size) {
            slice_size = target;
        }
    }
    int buffer_size = slice_size + 1024 < 3200 ? 3200 : slice_size + 1024;
    zv_media_assertf(buffer_size < 64 * 1024, "slice_bs_buffer_size<64*1024");

    // 46: the reference of a higher layer.
    if (enc->uc && enc->temporal_layer >= 1 && enc->refs[0] && !idr) {
        ref = enc->refs[0];
        for (int l = 1; l <= enc->temporal_layer; ++l) {
            if (enc->refs[l] && enc->refs[l]->metadata.sample_time > ref->metadata.sample_time) {
                ref = enc->refs[l];
            }
        }
    }

    // 47-51: the frame record.
    frame.width = enc->width;
    frame.height = enc->height;
    frame.aligned_width = enc->aligned_width;
    frame.aligned_height = enc->aligned_height;
    frame.mb_width = static_cast<int16_t>(enc->aligned_width / 16);
    frame.mb_height = static_cast<int16_t>(enc->aligned_height / 16);
    frame.input = picture;
    frame.recon = recon;
    frame.ref = ref;
    frame.reference_run_before = enc->reference_run;
    enc->reference_run = frame.discardable ? 0 : enc->reference_run + 1;
    frame.no_ltr = !frame.discardable && !idr && !repair;
    frame.tip_slice_mbs = static_cast<int16_t>(enc->tip_restricted ? frame.mb_width : 0);
    if (frame.discardable) {
        recon->metadata.flags |= 0x20001;
        enc->fec_mode = 0;
    }
    uint64_t distance = ref ? recon->metadata.sample_time - ref->metadata.sample_time : 0;
    frame.ref_distance_scale =
        static_cast<uint16_t>(enc->ref_ts_delta == 0 ? 256
                                                     : (256 * distance / enc->ref_ts_delta > 1024
                                                            ? 1024
                                                            : 256 * distance / enc->ref_ts_delta));
    frame.mb_row_stride = static_cast<int16_t>(frame.mb_width + 2);
    frame.mv_row_stride = static_cast<int16_t>(frame.mb_width * 4 + 4);
    // The large per-frame arrays keep their memory in the encoder, so that a frame costs no
    // page faults for them.
    frameStorage* storage = frameStorageOf(enc);
    frameInfoStorage& info = storage->info;
    frameInfoInit(&info, frame.mb_width, frame.mb_height);
    if (enc->cabac) {
        info.cabac_records.assign(static_cast<size_t>(frame.mb_width) * frame.mb_height,
                                  h264_cabac_mb());
        info.info.cabac_records = info.cabac_records.data();
    }
    frameHistoryStart(enc, frame.mb_width * frame.mb_height, idr);
    frame.mb_info_mem = &info.info;
    frame.cavlc_mb_row = info.info.records;
    frame.mv_row = info.info.mvs;
    frame.deblock = enc->tune.dbf && !enc->tip_restricted;
    h264_deblocking_state_init(&frame.deblock_storage, recon, "ENC", 0);
    frame.deblock_state = frame.discardable ? nullptr : &frame.deblock_storage;
    frame.superblock =
        static_cast<int16_t>(h264_encoder_superblock(enc->tune.superblock_size, frame.mb_width));
    int sb = frame.superblock > 0 ? frame.superblock : 1;
    std::vector<uint8_t> luma_mem(static_cast<size_t>(sb) * H264_DESCRIPTOR_BYTES_PER_MB + 64);
    std::vector<uint8_t> chroma_mem(static_cast<size_t>(sb) * H264_CHROMA_BYTES_PER_MB + 64);
    std::vector<uint8_t>& slice_buffer = storage->slice_buffer;
    slice_buffer.resize(static_cast<size_t>(buffer_size) + 64);
    std::vector<uint8_t> input_mem(
        static_cast<size_t>(h264_encoder_input_frame_buffer_memreq(picture, sb)) + 64);
    void* input_at =
        input_mem.data() + ((64 - (reinterpret_cast<uintptr_t>(input_mem.data()) & 63)) & 63);
    h264_input_frame_buffer* input_buffer =
        h264_encoder_input_frame_buffer_init(picture, sb, input_at);

    // 53: rate control.
    int layer = enc->temporal_layer + (frame.discardable && enc->num_temporal_layers == 1 ? 1 : 0);
    h264_encoder_ratecontrol_start_frame(&enc->rc, enc->width, enc->height, idr, repair,
                                         latency_tolerant, layer, enc->prev_discardable,
                                         frame.superblock, enc->rtx_active);
    if (enc->tip_restricted) {
        h264_encoder_ratecontrol_set_max_bits_per_slice(&enc->rc, slice_size * 8);
    }

    // 54: slices.
    const int total = frame.mb_width * frame.mb_height;
    int max_bits = (slice_size > 64 ? slice_size : 64) * 8 - 160;
    frameQpLimits limits = frameLimits(enc, total, idr, latency_tolerant, skip_allowed);
    for (int mb = 0; mb < total;) {
        if (enc->mc_out) {
            h264_encoder_write_zv_media_control_sei(enc);
        }
        h264_encoder_slice slice;
        std::memset(&slice, 0, sizeof(slice));
        bs_wr_init(&slice.bits, slice_buffer.data(), buffer_size);
        slice.intra_slice = idr;
        slice.encoder = enc;
        slice.frame = &frame;
        slice.min_qp = static_cast<uint8_t>(limits.min_qp);
        slice.max_qp = static_cast<uint8_t>(limits.max_qp);
        h264_encoder_ratecontrol_start_slice(&enc->rc, limits.min_qp, limits.max_qp);
        slice.ref_surface = ref;
        slice.ref_present = ref ? 1 : 0;
        slice.input_buffer = input_buffer;
        slice.superblock_size = frame.superblock;
        slice.tip_slice_mbs = static_cast<uint16_t>(frame.tip_slice_mbs);
        slice.max_slice_bits = max_bits;
        int offset =
            frame.discardable ? enc->tune.deblock_offset_discardable : enc->tune.deblock_offset;
        slice.filter_offset_a = static_cast<int16_t>(enc->tip ? 0 : offset);
        slice.filter_offset_b = static_cast<int16_t>(enc->tip ? 0 : offset);
        slice.descriptor_mem_luma = luma_mem.data();
        slice.descriptor_mem_luma_total = sb * H264_DESCRIPTOR_BYTES_PER_MB;
        slice.descriptor_mem_chroma = chroma_mem.data();
        slice.descriptor_mem_chroma_total = sb * H264_CHROMA_BYTES_PER_MB;
        slice.discardable = frame.discardable;
        slice.refresh_count = enc->refresh_step;
        slice.refresh_start = enc->refresh_column;
        slice.tune = enc->tune;
        if (enc->tip ||
            (enc->cabac && !h264_encoder_feature(enc, H264_FEATURE_PARTITIONS_WITH_CABAC))) {
            slice.tune.partition_search = false;
        }
        if (frame.fc.state == H264_PACKETIZATION_STATE_AGGREGATING && !frame.aggfrag_allowed &&
            enc->rtp_builder) {
            int left = rtp_packet_target_bytes_left(enc->rtp_builder);
            if (left > 400 && mb == 0 && left * 8 - 112 < slice.max_slice_bits) {
                slice.max_slice_bits = left * 8 - 112;
            }
        }
        mb += h264_encode_slice(&slice, mb);
    }

    // 55-60: end of frame.
    h264_encoder_ratecontrol_end_frame(&enc->rc);
    std::swap(enc->mb_mvs_prev, enc->mb_mvs_cur);
    if (total > 0) {
        int threshold = frame.discardable ? enc->tune.high_motion_discardable
                                          : enc->tune.high_motion_non_discardable;
        enc->high_motion = static_cast<float>(frame.high_motion_mbs + frame.intra_mbs) / total >
                           threshold / 1000.0f;
        enc->still_fraction = static_cast<float>(frame.still_mbs) / total;
    }
    if (h264_encoder_feature(enc, H264_FEATURE_RPB)) {
        h264_encoder_zv_rpb_end_of_frame(enc, ref);
    }
    enc->prev_prev_was_p = enc->prev_was_p;
    enc->prev_was_p = !frame.discardable && !idr;
    if (frame.discardable) {
        enc->prev_discardable = 1;
        videosurface_destroy(recon);
    } else {
        enc->ref_ts_delta = static_cast<uint32_t>(distance);
        videosurface_safe_destroy(&enc->refs[enc->temporal_layer], false);
        enc->refs[enc->temporal_layer] = recon;
        enc->prev_discardable = 0;
        enc->frame_num++;
    }
    enc->poc += 2;
    enc->frames_since_idr++;
    if (idr) {
        enc->force_idr = 0;
        enc->refresh_step = 0;
        enc->refresh_column = 0;
        enc->last_idr_time = now90;
        enc->rpb_lost = 0;
        if (enc->uc) {
            enc->idr_count++;
        }
    }
    if (!frame.discardable && enc->refresh_step) {
        enc->refresh_column = static_cast<uint16_t>(enc->refresh_column + enc->refresh_step - 1);
        if (enc->refresh_column >= frame.mb_width) {
            enc->refresh_step = 0;
            enc->refresh_column = 0;
        }
    }
    enc->max_mb_bits *= 0.9f;
    if (enc->uc && enc->rtp_builder) {
        rtp_packet_builder_stop_deferring_packets_and_flush(enc->rtp_builder);
    }
    mhint_safe_destroy(&enc->hint);
    videosurface_destroy(picture);
    enc->frame = nullptr;
    if (enc->rtp_builder) {
        rtp_packet_builder_assert_no_packet(enc->rtp_builder);
    }
}
