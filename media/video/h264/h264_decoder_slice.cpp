// Slice header and slice set-up of the H.264 decoder (clause 7.3.3), the QP update, the motion
// vector predictor (clause 8.4.1.3) and the per-macroblock hint entries.
#include "media/video/h264/h264_decoder.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_parser.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

const unsigned H264_SLICE_UE_MAX = 0x40000000;

// Availability of the 4x4 block at (x, y) (block units, -1..4) from the neighbour bits.
bool h264_mvp_available(unsigned neighbours, int x, int y)
{
    static const unsigned masks[2][3] = {{8, 2, 4}, {1, 0, 255}};
    unsigned mask = masks[(y >> 2) + 1][(x >> 2) + 1];
    return (neighbours & mask) == mask;
}

int h264_median3(int a, int b, int c)
{
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    return c < lo ? lo : (c > hi ? hi : c);
}

uint32_t h264_mvp_median(uint32_t a, uint32_t b, uint32_t c)
{
    int x = h264_median3(h264_mv_x(a), h264_mv_x(b), h264_mv_x(c));
    int y = h264_median3(h264_mv_y(a), h264_mv_y(b), h264_mv_y(c));
    return (static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFF) << 16) |
           (a & 0xF0000000u);
}

// Reads and ignores the reordering commands; true when they are harmless.
bool h264_read_reordering(bs_rd* rd)
{
    if (!bs_rd_read(rd, 1)) {
        return true;
    }
    int commands = 0;
    bool harmless = true;
    for (int i = 0; i < 100 && bs_rd_bits_left(rd) > 0; ++i) {
        unsigned idc = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        if (idc == 3) {
            break;
        }
        unsigned value = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        ++commands;
        if (idc != 0 || value != 0 || commands > 1) {
            harmless = false;
        }
    }
    return harmless;
}

void h264_read_ref_pic_marking(bs_rd* rd, bool idr)
{
    if (idr) {
        bs_rd_read(rd, 2);
        return;
    }
    if (!bs_rd_read(rd, 1)) {
        return;
    }
    for (int i = 0; i < 100 && bs_rd_bits_left(rd) > 0; ++i) {
        unsigned op = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        if (op == 0) {
            break;
        }
        if (op == 1 || op == 3) {
            bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        }
        if (op == 2) {
            bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        }
        if (op == 3 || op == 6) {
            bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        }
        if (op == 4) {
            bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        }
    }
}

} // namespace

void h264_decoder_delta_qp(h264_decoder_slice* slice, int delta)
{
    int qp = (slice->qp + delta) % 52;
    if (qp < 0) {
        qp += 52;
    }
    slice->qp = static_cast<uint8_t>(qp);
    int index = h264_clip3(0, 83, qp + slice->pps->chroma_qp_index_offset + 16) - 16;
    int qpc = index < 0 ? 0 : (index > 51 ? 39 : h264_chroma_qp_table[index]);
    slice->qpc = static_cast<uint8_t>(qpc);
    slice->qp_mod6 = static_cast<uint8_t>(qp % 6);
    slice->qp_div6 = static_cast<uint8_t>(qp / 6);
    slice->qpc_mod6 = static_cast<uint8_t>(qpc % 6);
    slice->qpc_div6 = static_cast<uint8_t>(qpc / 6);
}

uint32_t h264_get_mv_predictor(const int32_t* mvs_at_block, int mv_stride, unsigned ref, int x,
                               int y, int width, int height, unsigned neighbours)
{
    const uint32_t* mvs = reinterpret_cast<const uint32_t*>(mvs_at_block);
    bool has_a = h264_mvp_available(neighbours, x - 1, y);
    bool has_b = h264_mvp_available(neighbours, x, y - 1);
    bool has_c = h264_mvp_available(neighbours, x + width, y - 1);
    if (has_c && y > 0) {
        if ((x > 1 && x + width == 4) || (x <= 1 && y == 2 && width == 4) ||
            (x <= 1 && y != 2 && x + width == 2)) {
            has_c = false;
        }
    }
    uint32_t a = has_a ? mvs[y * mv_stride + x - 1] : 0;
    uint32_t b = has_b ? mvs[(y - 1) * mv_stride + x] : 0;
    uint32_t c = 0;
    if (has_c) {
        c = mvs[(y - 1) * mv_stride + x + width];
    } else {
        has_c = h264_mvp_available(neighbours, x - 1, y - 1);
        c = has_c ? mvs[(y - 1) * mv_stride + x - 1] : 0;
    }
    bool ma = has_a && (a >> 28) == ref;
    bool mb = has_b && (b >> 28) == ref;
    bool mc = has_c && (c >> 28) == ref;
    if (ma + mb + mc == 1) {
        return ma ? a : (mb ? b : c);
    }
    if (width == 2 && height == 4) {
        if (x > 0 && mc) {
            return c;
        }
        if (x == 0 && ma) {
            return a;
        }
    } else if (width == 4 && height == 2) {
        if (y == 0 && mb) {
            return b;
        }
        if (y > 0 && ma) {
            return a;
        }
    }
    if (!has_b && !has_c) {
        return a;
    }
    return h264_mvp_median(a, b, c);
}

uint32_t h264_get_mv_predictor_fast(const int32_t* mvs_at_block, int mv_stride, unsigned ref,
                                    unsigned neighbours)
{
    return h264_get_mv_predictor(mvs_at_block, mv_stride, ref, 0, 0, 4, 4, neighbours);
}

void h264_decoder_set_macroblock_info(h264_decoder_frame* frame, h264_decoder_slice* slice,
                                      int mb_x, int mb_y, const h264_decoder_mb* mb,
                                      const int32_t* mv_of_first_block)
{
    if (!frame->mh) {
        return;
    }
    mhint_mb* e = mh_mb_ptr_xy(frame->mh, mb_x, mb_y);
    e->flags = 16;
    e->qp = slice->qp;
    e->mv[0] = 0;
    e->mv[1] = 0;
    uint32_t word = static_cast<uint32_t>(*mv_of_first_block);
    int counter = -1;
    uint8_t mode = 0;
    switch (mb->kind) {
    case H264_MB_P_SKIP:
        mode = (word & 0x0FFFFFFF) ? MHINT_MODE_SKIP_MV : MHINT_MODE_SKIP_ZERO_MV;
        counter = 0;
        break;
    case H264_MB_P_16X16:
        mode = MHINT_MODE_INTER_16X16;
        counter = 1;
        break;
    case H264_MB_P_8X16:
        mode = MHINT_MODE_INTER_8X16;
        counter = 2;
        break;
    case H264_MB_P_16X8:
        mode = MHINT_MODE_INTER_16X8;
        counter = 3;
        break;
    case H264_MB_P_8X8:
        mode = MHINT_MODE_INTER_8X8;
        counter = 4;
        break;
    case H264_MB_I_16X16:
        mode = MHINT_MODE_INTRA_16X16;
        counter = 5;
        break;
    case H264_MB_I_NXN:
        mode = MHINT_MODE_INTRA_4X4;
        counter = 6;
        break;
    default:
        return;
    }
    e->mode = mode;
    if (counter <= 4) {
        e->mv[0] = static_cast<int16_t>(word & 0xFFFF);
        e->mv[1] = static_cast<int16_t>(static_cast<int32_t>(word << 4) >> 20);
    } else {
        e->intra_modes = static_cast<uint8_t>(16 * mb->i16_pred_mode + mb->intra_chroma_pred_mode);
    }
    frame->mb_kind_counts[counter]++;
}

void h264_decode_slice_header(h264_decoder_slice* slice)
{
    h264_decoder* dec = slice->dec;
    bs_rd* rd = &slice->rd;
    unsigned first_mb = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
    unsigned slice_type = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
    unsigned pps_id = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
    h264_pps* pps = pps_id < MAX_PPS ? h264_lookup_pps(&dec->parameter_sets, pps_id) : nullptr;
    h264_sps* sps = pps ? h264_lookup_sps(&dec->parameter_sets, pps->sps_id) : nullptr;
    if (!pps || !sps) {
        video_decoder_set_error(&slice->error, 1);
        if (dec->parser) {
            h264_parser_note_missing_parameter_set(dec->parser);
        }
        return;
    }
    zv_media_assertf(H264_PPS_MARKER_ALIVE == pps->marker, "H264_PPS_MARKER_ALIVE==pps->marker");
    zv_media_assertf(H264_SPS_MARKER_ALIVE == sps->marker, "H264_SPS_MARKER_ALIVE==sps->marker");
    if (slice_type > 9) {
        video_decoder_set_error(&slice->error, 23);
        return;
    }
    slice->slice_type = static_cast<int16_t>(slice_type % 5);
    slice->is_intra = slice->slice_type == 2;
    if (slice->slice_type != 0 && slice->slice_type != 2) {
        // B, SP and SI slices have no decoding process here: drop them rather than misread
        // their data as P slice data.
        video_decoder_set_error(&slice->error, 23);
        return;
    }
    slice->pps = pps;
    slice->frame_num = static_cast<uint16_t>(bs_rd_read(rd, sps->log2_max_frame_num_minus_4 + 4));
    bool idr = slice->nal_unit_type == 5;
    if (idr) {
        slice->idr_pic_id = static_cast<int16_t>(bs_rd_read_ue(rd, H264_SLICE_UE_MAX));
    }
    if (sps->picture_order_cnt_type == 0) {
        bs_rd_read(rd, sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (pps->pic_order_present_flag) {
            bs_rd_read_se(rd);
        }
    } else if (sps->picture_order_cnt_type == 1) {
        if (!sps->delta_pic_order_always_zero_flag) {
            bs_rd_read_se(rd);
            if (pps->pic_order_present_flag) {
                bs_rd_read_se(rd);
            }
        }
    } else if (sps->picture_order_cnt_type != 2) {
        video_decoder_set_error(&slice->error, 3);
    }
    slice->num_ref_idx_active = static_cast<uint8_t>(pps->num_ref_idx_l0_active_minus1 + 1);
    if (!slice->is_intra) {
        if (bs_rd_read(rd, 1)) {
            unsigned n = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
            slice->num_ref_idx_active = static_cast<uint8_t>(n > 31 ? 32 : n + 1);
        }
        if (!h264_read_reordering(rd) && !dec->uc_mode) {
            video_decoder_set_error(&slice->error, 40);
        }
    }
    if (slice->nal_ref_idc) {
        h264_read_ref_pic_marking(rd, idr);
    }
    if (!slice->is_intra && pps->entropy_coding_mode_flag) {
        slice->cabac_init_idc = static_cast<uint8_t>(bs_rd_read_ue(rd, H264_SLICE_UE_MAX));
    }
    slice->qp = static_cast<uint8_t>(h264_clip3(0, 51, pps->pic_init_qp_minus26 + 26));
    int slice_qp_delta = bs_rd_read_se(rd);
    if (pps->deblocking_filter_control_present_flag) {
        unsigned idc = bs_rd_read_ue(rd, H264_SLICE_UE_MAX);
        slice->disable_deblocking_filter_idc = static_cast<uint8_t>(idc > 2 ? 0 : idc);
        if (idc != 1) {
            slice->alpha_offset_div2 = static_cast<int16_t>(h264_clip3(-6, 6, bs_rd_read_se(rd)));
            slice->beta_offset_div2 = static_cast<int16_t>(h264_clip3(-6, 6, bs_rd_read_se(rd)));
        }
    }
    if (pps->transform_8x8_mode_flag) {
        video_decoder_set_error(&slice->error, 41);
    }
    if (bs_rd_bits_left(rd) < 0) {
        video_decoder_set_error(&slice->error, 20);
        return;
    }

    h264_decoder_frame* frame = dec->frame;
    if (frame && (slice->frame_num != frame->frame_num || h264_sps_width(sps) != frame->width ||
                  h264_sps_height(sps) != frame->height ||
                  (slice->nal_ref_idc != 0) != (frame->is_reference != 0))) {
        video_decoder_set_error(&frame->error, 7);
        h264_decoder_end_of_frame(dec);
        frame = nullptr;
    }
    int total = (sps->pic_width_in_mbs_minus1 + 1) * (sps->pic_height_in_map_units_minus1 + 1);
    if (first_mb >= static_cast<unsigned>(total)) {
        video_decoder_set_error(&slice->error, 9);
        return;
    }
    if (!frame) {
        if (first_mb != 0) {
            video_decoder_set_error(&slice->error, 9);
        }
        h264_decoder_start_frame(dec, slice, sps, pps);
        frame = dec->frame;
    } else if (static_cast<int>(first_mb) < frame->next_mb) {
        video_decoder_set_error(&slice->error, 9);
        return;
    }
    if (!slice->parse_only && !slice->is_intra &&
        (!frame->refs[0] ||
         // The reference may also be on its way to the display, whose retiming sets a bit of
         // this word.
         !(__atomic_load_n(&frame->refs[0]->metadata.flags, __ATOMIC_RELAXED) &
           VIDEOSURFACE_DECODED_INTACT))) {
        frame->recon->metadata.flags &= ~VIDEOSURFACE_DECODED_INTACT;
    }
    if (static_cast<int>(first_mb) > frame->next_mb) {
        video_decoder_set_error(&slice->error, 6);
        h264_decoder_conceal_macroblocks(dec, frame->next_mb, first_mb, "slice start");
        // The filter and the predictors at this slice's edges read their side information.
        h264_decoder_clear_side_information(frame, frame->next_mb, static_cast<int>(first_mb));
    }
    h264_decoder_delta_qp(slice, slice_qp_delta);
    if (slice_qp_delta < -26 || slice_qp_delta > 25) {
        video_decoder_set_error(&slice->error, 5);
    }

    // Slice set-up.
    int w = frame->width_in_mbs;
    int x0 = static_cast<int>(first_mb) % w;
    int y0 = static_cast<int>(first_mb) / w;
    slice->first_mb = static_cast<uint16_t>(first_mb);
    slice->width_in_mbs = static_cast<int16_t>(w);
    slice->mvs = frame->mvs;
    slice->mv_stride = frame->mv_stride;
    slice->skip_run = -1;
    if (frame->deblocking) {
        h264_deblocking_state_new_row(
            frame->deblocking, x0, y0, reinterpret_cast<const uint32_t*>(frame->mvs),
            frame->mv_stride, frame->cavlc_mbs, nullptr, sizeof(h264_cavlc_mb));
        h264_deblocking_state_dbf_info(frame->deblocking, slice->disable_deblocking_filter_idc,
                                       slice->alpha_offset_div2, slice->beta_offset_div2,
                                       pps->chroma_qp_index_offset);
    }
    frame->all_intra &= slice->is_intra;
    frame->slice_count++;
    video_decoder_set_error(&frame->error, slice->error);
    slice->error = 0;
    zv_media_assertf(x0 < frame->width_in_mbs, "mb_x<width_in_mbs");
    zv_media_assertf(y0 < frame->height_in_mbs, "mb_y<height_in_mbs");
    zv_media_assertf(*frame->frame_markerp == FRAME_DYNAMIC_MEM_MARKER,
                     "(*frame->frame_markerp)==FRAME_DYNAMIC_MEM_MARKER");

    int next;
    if (pps->entropy_coding_mode_flag) {
        // A picture started under a CAVLC parameter set has no CABAC neighbour records.
        if (!frame->cabac_mbs) {
            video_decoder_set_error(&frame->error, 39);
            return;
        }
        next = h264_decode_slice_cabac(slice, x0, y0);
    } else {
        next = h264_decode_slice_cavlc(slice, x0, y0);
    }

    zv_media_assertf(*frame->frame_markerp == FRAME_DYNAMIC_MEM_MARKER,
                     "(*frame->frame_markerp)==FRAME_DYNAMIC_MEM_MARKER");
    frame->next_mb = next;
    if (next >= frame->width_in_mbs * frame->height_in_mbs) {
        video_decoder_set_error(&frame->error, slice->error);
        slice->error = 0;
        h264_decoder_end_of_frame(dec);
    }
}
