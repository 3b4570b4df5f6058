// Parameter-set reading (clauses 7.3.2.1.1, 7.3.2.2, E.1), the LRU store and the dumps. A
// reader goes on to the end of the set after a refusal, so each refusal is judged on the set as
// coded; refused records are marked dead and freed.
#include "media/video/h264/h264_parameter_sets.h"

#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/video/h264/h264_dsp.h"

#include <cstdio>
#include <cstring>

namespace {

const unsigned H264_UE_MAX = 0xFFFFFFFEu;
// Bounds of the standard that keep later readers inside 32-bit fields.
const unsigned H264_MAX_LOG2_MINUS4 = 12;
const unsigned H264_MAX_POC_CYCLE = 16;
const unsigned H264_MAX_CPB_COUNT = 32;
const unsigned H264_MIN_MBS_MINUS1 = 3;
const unsigned H264_MAX_MBS_MINUS1 = 255;

unsigned h264_ue(bs_rd* r)
{
    return bs_rd_read_ue(r, H264_UE_MAX);
}

// hrd_parameters() of clause E.1.2: read past, nothing kept.
bool h264_skip_hrd_parameters(bs_rd* r)
{
    unsigned cpb_cnt = h264_ue(r) + 1;
    bool ok = cpb_cnt <= H264_MAX_CPB_COUNT;
    bs_rd_read(r, 4); // bit_rate_scale
    bs_rd_read(r, 4); // cpb_size_scale
    for (unsigned i = 0; i < cpb_cnt && i < H264_MAX_CPB_COUNT; ++i) {
        h264_ue(r);       // bit_rate_value_minus1
        h264_ue(r);       // cpb_size_value_minus1
        bs_rd_read(r, 1); // cbr_flag
    }
    bs_rd_read(r, 20); // the three delay lengths and time_offset_length
    return ok;
}

void h264_read_vui(bs_rd* r, h264_sps* sps, bool* ok)
{
    sps->sar_present = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->sar_present) {
        unsigned idc = bs_rd_read(r, 8);
        if (idc == 255) {
            sps->sar.num = bs_rd_read(r, 16);
            sps->sar.den = bs_rd_read(r, 16);
        } else {
            sps->sar = h264_code_to_aspect_ratio(static_cast<int>(idc));
        }
    }
    sps->overscan_info_present = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->overscan_info_present) {
        sps->overscan_appropriate_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    }
    sps->video_signal_type_present = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->video_signal_type_present) {
        sps->video_format = static_cast<uint8_t>(bs_rd_read(r, 3));
        sps->video_full_range_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
        sps->colour_description_present = static_cast<uint8_t>(bs_rd_read(r, 1));
        if (sps->colour_description_present) {
            sps->colour_primaries = static_cast<uint8_t>(bs_rd_read(r, 8));
            sps->transfer_characteristics = static_cast<uint8_t>(bs_rd_read(r, 8));
            sps->matrix_coefficients = static_cast<uint8_t>(bs_rd_read(r, 8));
        }
    }
    sps->chroma_loc_info_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->chroma_loc_info_present_flag) {
        sps->chroma_loc_sample_loc_type_top_field = static_cast<uint8_t>(h264_ue(r));
        sps->chroma_loc_sample_loc_type_bottom_field = static_cast<uint8_t>(h264_ue(r));
    }
    sps->timing_info_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->timing_info_present_flag) {
        sps->num_units_in_tick = bs_rd_read(r, 32);
        sps->time_scale = bs_rd_read(r, 32);
        sps->fixed_frame_rate_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    }
    sps->nal_hrd_present = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->nal_hrd_present && !h264_skip_hrd_parameters(r)) {
        *ok = false;
    }
    sps->vcl_hrd_present = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->vcl_hrd_present && !h264_skip_hrd_parameters(r)) {
        *ok = false;
    }
    if (sps->nal_hrd_present || sps->vcl_hrd_present) {
        bs_rd_read(r, 1); // low_delay_hrd_flag
    }
    sps->pic_struct_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    sps->bitstream_restriction_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->bitstream_restriction_flag) {
        sps->motion_vectors_over_pic_boundaries_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
        sps->max_bytes_per_pix_denom = h264_ue(r);
        sps->max_bits_per_mb_denom = h264_ue(r);
        sps->log2_max_mv_length_horizontal = static_cast<uint8_t>(h264_ue(r));
        sps->log2_max_mv_length_vertical = static_cast<uint8_t>(h264_ue(r));
        sps->num_reorder_frames = static_cast<uint8_t>(h264_ue(r));
        sps->max_dec_frame_buffering = h264_ue(r);
    }
}

// more_rbsp_data(): more than 16 bits, or a tail that is not the stop bit and zeros.
bool h264_more_rbsp_data(const bs_rd* reader)
{
    int left = bs_rd_bits_left(reader);
    if (left > 16) {
        return true;
    }
    if (left <= 0) {
        return false;
    }
    bs_rd peek = *reader;
    unsigned tail = bs_rd_read(&peek, left);
    return tail != (1u << (left - 1));
}

} // namespace

h264_sps* h264_decode_sps(bs_rd* r, bool)
{
    h264_sps* sps = static_cast<h264_sps*>(h264_mem_calloc(sizeof(h264_sps)));
    zv_media_assertf(sps != nullptr, "sps!=0");
    bool ok = true;
    sps->profile = static_cast<uint8_t>(bs_rd_read(r, 8));
    sps->constraint_flags = static_cast<uint8_t>(bs_rd_read(r, 4));
    if (bs_rd_read(r, 4) != 0) {
        ok = false; // constraint_set4/5 and the reserved bits
    }
    sps->level = static_cast<uint8_t>(bs_rd_read(r, 8));
    sps->sps_id = h264_ue(r);
    if (sps->profile != 66 && sps->profile != 77 && sps->profile != 88 && sps->profile != 100) {
        ok = false;
    }
    if (sps->profile == 100) {
        ok &= h264_ue(r) == 1;       // chroma_format_idc
        ok &= h264_ue(r) == 0;       // bit_depth_luma_minus8
        ok &= h264_ue(r) == 0;       // bit_depth_chroma_minus8
        ok &= bs_rd_read(r, 1) == 0; // qpprime_y_zero_transform_bypass_flag
        sps->scaling_matrix_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
        if (sps->scaling_matrix_present_flag) {
            for (int i = 0; i < 8; ++i) {
                sps->scaling_list_present_flag[i] = static_cast<uint8_t>(bs_rd_read(r, 1));
                ok &= sps->scaling_list_present_flag[i] == 0;
            }
        }
    }
    unsigned log2_frame_num = h264_ue(r);
    ok &= log2_frame_num <= H264_MAX_LOG2_MINUS4;
    sps->log2_max_frame_num_minus_4 = static_cast<uint8_t>(log2_frame_num);
    unsigned poc_type = h264_ue(r);
    sps->picture_order_cnt_type = static_cast<uint8_t>(poc_type);
    if (poc_type == 0) {
        unsigned log2_poc = h264_ue(r);
        ok &= log2_poc <= H264_MAX_LOG2_MINUS4;
        sps->log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(log2_poc);
    } else if (poc_type == 1) {
        sps->delta_pic_order_always_zero_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
        sps->offset_for_non_ref_pic = static_cast<int8_t>(bs_rd_read_se(r));
        bs_rd_read_se(r); // offset_for_top_to_bottom_field
        unsigned cycle = h264_ue(r);
        if (cycle > H264_MAX_POC_CYCLE) {
            ok = false;
            cycle = H264_MAX_POC_CYCLE;
        }
        sps->num_ref_frames_in_pic_order_cnt_cycle = static_cast<uint8_t>(cycle);
        for (unsigned i = 0; i < cycle; ++i) {
            bs_rd_read_se(r); // offset_for_ref_frame
        }
    }
    sps->num_ref_frames = static_cast<uint8_t>(h264_ue(r));
    sps->gaps_in_frame_num_value_allowed_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    unsigned width = h264_ue(r);
    unsigned height = h264_ue(r);
    ok &= width >= H264_MIN_MBS_MINUS1 && width <= H264_MAX_MBS_MINUS1;
    ok &= height >= H264_MIN_MBS_MINUS1 && height <= H264_MAX_MBS_MINUS1;
    sps->pic_width_in_mbs_minus1 = static_cast<uint16_t>(width);
    sps->pic_height_in_map_units_minus1 = static_cast<uint16_t>(height);
    sps->frame_mbs_only_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    ok &= sps->frame_mbs_only_flag == 1;
    sps->direct_8x8_inference_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    sps->frame_cropping_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->frame_cropping_flag) {
        // Judged before narrowing, so a huge offset cannot wrap into range.
        uint64_t crop[4];
        for (int i = 0; i < 4; ++i) {
            crop[i] = 2ull * h264_ue(r);
            sps->crop[i] = static_cast<uint16_t>(crop[i]);
        }
        ok &= crop[0] + crop[1] < 16ull * sps->pic_width_in_mbs_minus1;
        ok &= crop[2] + crop[3] < 16ull * sps->pic_height_in_map_units_minus1;
    }
    sps->vui_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    if (sps->vui_present_flag) {
        h264_read_vui(r, sps, &ok);
    }
    if (!ok) {
        sps->marker = H264_SPS_MARKER_DEAD;
        h264_mem_free(sps);
        return nullptr;
    }
    sps->marker = H264_SPS_MARKER_ALIVE;
    return sps;
}

h264_pps* h264_decode_pps(bs_rd* r, bool)
{
    h264_pps* pps = static_cast<h264_pps*>(h264_mem_calloc(sizeof(h264_pps)));
    zv_media_assertf(pps != nullptr, "pps!=0");
    bool ok = true;
    pps->pps_id = h264_ue(r);
    pps->sps_id = h264_ue(r);
    pps->entropy_coding_mode_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    pps->pic_order_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    unsigned slice_groups = h264_ue(r);
    pps->num_slice_groups_minus_1 = static_cast<uint8_t>(slice_groups);
    // Slice-group maps are not decoded, and the fields behind them would be misread.
    ok &= slice_groups == 0;
    pps->num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(h264_ue(r));
    pps->num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(h264_ue(r));
    pps->weighted_pred_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    pps->weighted_bipred_idc = static_cast<uint8_t>(bs_rd_read(r, 2));
    pps->pic_init_qp_minus26 = static_cast<int8_t>(bs_rd_read_se(r));
    pps->pic_init_qs_minus26 = static_cast<int8_t>(bs_rd_read_se(r));
    pps->chroma_qp_index_offset = static_cast<int8_t>(bs_rd_read_se(r));
    pps->deblocking_filter_control_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    pps->constrained_intra_pred_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
    bs_rd_read(r, 1); // redundant_pic_cnt_present_flag
    ok &= pps->pic_init_qp_minus26 >= -26 && pps->pic_init_qp_minus26 <= 25;
    ok &= pps->chroma_qp_index_offset >= -12 && pps->chroma_qp_index_offset <= 12;
    ok &= pps->weighted_pred_flag == 0 && pps->weighted_bipred_idc == 0;
    if (h264_more_rbsp_data(r)) {
        pps->transform_8x8_mode_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
        pps->scaling_matrix_present_flag = static_cast<uint8_t>(bs_rd_read(r, 1));
        if (pps->scaling_matrix_present_flag) {
            ok = false;
            int lists = 6 + 2 * pps->transform_8x8_mode_flag;
            for (int i = 0; i < lists; ++i) {
                pps->scaling_list_present_flag[i] = static_cast<uint8_t>(bs_rd_read(r, 1));
            }
        }
        pps->second_chroma_qp_index_offset = static_cast<int8_t>(bs_rd_read_se(r));
        ok &= !h264_more_rbsp_data(r);
    } else {
        pps->second_chroma_qp_index_offset = pps->chroma_qp_index_offset;
    }
    if (!ok) {
        pps->marker = H264_PPS_MARKER_DEAD;
        h264_mem_free(pps);
        return nullptr;
    }
    pps->marker = H264_PPS_MARKER_ALIVE;
    return pps;
}

void h264_destroy_sps(h264_sps* sps)
{
    zv_media_assertf(sps != nullptr, "sps");
    zv_media_assertf(H264_SPS_MARKER_ALIVE == sps->marker, "H264_SPS_MARKER_ALIVE==sps->marker");
    sps->marker = H264_SPS_MARKER_DEAD;
    h264_mem_free(sps);
}

void h264_destroy_pps(h264_pps* pps)
{
    zv_media_assertf(pps != nullptr, "pps");
    zv_media_assertf(H264_PPS_MARKER_ALIVE == pps->marker, "H264_PPS_MARKER_ALIVE==pps->marker");
    pps->marker = H264_PPS_MARKER_DEAD;
    h264_mem_free(pps);
}

// ---------------------------------------------------------------------------------------------
// Store

namespace {

uint64_t h264_store_now(const h264_parameter_sets* store)
{
    return store->clock ? media_clock_millisecond(store->clock) : 0;
}

// One slot table of either kind: the id of a record and its destruction differ.
template <typename Record, int N>
void h264_store_record(h264_parameter_sets* store, Record* (&slots)[N], uint64_t (&last_use)[N],
                       Record* record, uint32_t id, uint32_t (*id_of)(const Record*),
                       void (*destroy)(Record*), const char* oldest_text)
{
    uint64_t now = h264_store_now(store);
    int slot = -1;
    for (int i = 0; i < N && slot < 0; ++i) {
        if (slots[i] && id_of(slots[i]) == id) {
            slot = i;
        }
    }
    for (int i = 0; i < N && slot < 0; ++i) {
        if (!slots[i]) {
            slot = i;
        }
    }
    if (slot < 0) {
        int oldest = -1;
        uint64_t oldest_age = 0;
        for (int i = 0; i < N; ++i) {
            uint64_t age = now - last_use[i];
            if (oldest < 0 || age > oldest_age) {
                oldest = i;
                oldest_age = age;
            }
        }
        zv_media_assertf(oldest >= 0 && oldest < N, "%s", oldest_text);
        slot = oldest;
    }
    if (slots[slot]) {
        destroy(slots[slot]);
    }
    slots[slot] = record;
    last_use[slot] = now;
}

uint32_t h264_sps_id_of(const h264_sps* sps)
{
    return sps->sps_id;
}

uint32_t h264_pps_id_of(const h264_pps* pps)
{
    return pps->pps_id;
}

} // namespace

void h264_init_parameter_sets(h264_parameter_sets* store, media_clock* clock)
{
    std::memset(store, 0, sizeof(*store));
    store->clock = clock;
}

void h264_reset_parameter_sets(h264_parameter_sets* store)
{
    for (int i = 0; i < MAX_PPS; ++i) {
        if (store->pps[i]) {
            h264_destroy_pps(store->pps[i]);
            store->pps[i] = nullptr;
        }
    }
    for (int i = 0; i < MAX_SPS; ++i) {
        if (store->sps[i]) {
            h264_destroy_sps(store->sps[i]);
            store->sps[i] = nullptr;
        }
    }
}

void h264_destroy_parameter_sets(h264_parameter_sets* store)
{
    h264_reset_parameter_sets(store);
}

h264_sps* h264_lookup_sps(h264_parameter_sets* store, int id)
{
    for (int i = 0; i < MAX_SPS; ++i) {
        h264_sps* sps = store->sps[i];
        if (sps && sps->sps_id == static_cast<uint32_t>(id)) {
            zv_media_assertf(H264_SPS_MARKER_ALIVE == sps->marker,
                             "H264_SPS_MARKER_ALIVE==sps->marker");
            store->sps_last_use[i] = h264_store_now(store);
            return sps;
        }
    }
    return nullptr;
}

h264_pps* h264_lookup_pps(h264_parameter_sets* store, int id)
{
    for (int i = 0; i < MAX_PPS; ++i) {
        h264_pps* pps = store->pps[i];
        if (pps && pps->pps_id == static_cast<uint32_t>(id)) {
            zv_media_assertf(H264_PPS_MARKER_ALIVE == pps->marker,
                             "H264_PPS_MARKER_ALIVE==pps->marker");
            store->pps_last_use[i] = h264_store_now(store);
            return pps;
        }
    }
    return nullptr;
}

void h264_store_sps(h264_parameter_sets* store, h264_sps* sps)
{
    h264_store_record(store, store->sps, store->sps_last_use, sps, sps->sps_id, h264_sps_id_of,
                      h264_destroy_sps, "oldest>=0 && oldest<MAX_SPS");
}

void h264_store_pps(h264_parameter_sets* store, h264_pps* pps)
{
    h264_store_record(store, store->pps, store->pps_last_use, pps, pps->pps_id, h264_pps_id_of,
                      h264_destroy_pps, "oldest>=0 && oldest<MAX_PPS");
}

// ---------------------------------------------------------------------------------------------
// Dumps

void h264_dump_sps(const h264_sps* sps)
{
    if (!sps) {
        std::printf("null SPS\n");
        return;
    }
    std::printf("sps->sps_id=%d\n", sps->sps_id);
    std::printf("sps->profile=%d\n", sps->profile);
    std::printf("sps->level=%d\n", sps->level);
    std::printf("sps->constraint flags %d\n", sps->constraint_flags);
    std::printf("sps->scaling_matrix_present_flag=%d\n", sps->scaling_matrix_present_flag);
    if (sps->scaling_matrix_present_flag) {
        for (int i = 0; i < 8; ++i) {
            std::printf("sps->scaling_list_present_flag[i]=%d\n",
                        sps->scaling_list_present_flag[i]);
        }
    }
    std::printf("sps->log2_max_frame_num_minus_4 %d\n", sps->log2_max_frame_num_minus_4);
    std::printf("sps->picture_order_cnt_type %d\n", sps->picture_order_cnt_type);
    std::printf("sps->num_ref_frames %d\n", sps->num_ref_frames);
    std::printf("sps->gaps_in_frame_num_value_allowed_flag %d\n",
                sps->gaps_in_frame_num_value_allowed_flag);
    std::printf("sps: size %d x %d\n", h264_sps_width(sps), h264_sps_height(sps));
    std::printf("sps->frame_cropping_flag %d\n", sps->frame_cropping_flag);
    if (sps->frame_cropping_flag) {
        std::printf("sps: crop %d %d %d %d\n", sps->crop[0], sps->crop[1], sps->crop[2],
                    sps->crop[3]);
    }
    std::printf("sps->vui_present_flag %d\n", sps->vui_present_flag);
    if (!sps->vui_present_flag) {
        return;
    }
    std::printf("sps->sar_present %d\n", sps->sar_present);
    std::printf("sps->sar.num %d sps->sar.denom %d\n", sps->sar.num, sps->sar.den);
    const struct
    {
        const char* format;
        unsigned value;
    } lines[] = {
        {"sps->overscan_info_present %u\n", sps->overscan_info_present},
        {"sps->overscan_appropriate_flag %u\n", sps->overscan_appropriate_flag},
        {"sps->video_signal_type_present %u\n", sps->video_signal_type_present},
        {"sps->video_format %u\n", sps->video_format},
        {"sps->video_full_range_flag %u\n", sps->video_full_range_flag},
        {"sps->colour_description_present %u\n", sps->colour_description_present},
        {"sps->colour_primaries %u\n", sps->colour_primaries},
        {"sps->transfer_characteristics %u\n", sps->transfer_characteristics},
        {"sps->matrix_coefficients %u\n", sps->matrix_coefficients},
        {"sps->chroma_loc_info_present_flag %u\n", sps->chroma_loc_info_present_flag},
        {"sps->chroma_loc_sample_loc_type_top_field %u\n",
         sps->chroma_loc_sample_loc_type_top_field},
        {"sps->chroma_loc_sample_loc_type_bottom_field %u\n",
         sps->chroma_loc_sample_loc_type_bottom_field},
        {"sps->timing_info_present_flag %u\n", sps->timing_info_present_flag},
        {"sps->num_units_in_tick %u\n", sps->num_units_in_tick},
        {"sps->time_scale %u\n", sps->time_scale},
        {"sps->fixed_frame_rate_flag %u\n", sps->fixed_frame_rate_flag},
        {"sps->nal_hrd_present %u\n", sps->nal_hrd_present},
        {"sps->vcl_hrd_present %u\n", sps->vcl_hrd_present},
        {"sps->pic_struct_present_flag %u\n", sps->pic_struct_present_flag},
        {"sps->bitstream_restriction_flag %u\n", sps->bitstream_restriction_flag},
        {"sps->motion_vectors_over_pic_boundaries_flag %u\n",
         sps->motion_vectors_over_pic_boundaries_flag},
        {"sps->max_bytes_per_pix_denom %u\n", sps->max_bytes_per_pix_denom},
        {"sps->max_bits_per_mb_denom %u\n", sps->max_bits_per_mb_denom},
        {"sps->log2_max_mv_length_horizontal %u\n", sps->log2_max_mv_length_horizontal},
        {"sps->log2_max_mv_length_vertical %u\n", sps->log2_max_mv_length_vertical},
        {"sps->num_reorder_frames %u\n", sps->num_reorder_frames},
        {"sps->max_dec_frame_buffering %u\n", sps->max_dec_frame_buffering},
    };
    for (const auto& line : lines) {
        std::printf(line.format, line.value);
    }
}

void h264_dump_pps(const h264_pps* pps)
{
    if (!pps) {
        std::printf("null PPS\n");
        return;
    }
    std::printf("pps->pps_id=%d\n", pps->pps_id);
    std::printf("pps->sps_id=%d\n", pps->sps_id);
    std::printf("pps->entropy_coding_mode_flag=%d\n", pps->entropy_coding_mode_flag);
    std::printf("pps->pic_order_present_flag=%d\n", pps->pic_order_present_flag);
    std::printf("pps->num_slice_groups_minus_1=%d\n", pps->num_slice_groups_minus_1);
    std::printf("pps->num_ref_idx_l0_active_minus1=%d\n", pps->num_ref_idx_l0_active_minus1);
    std::printf("pps->num_ref_idx_l1_active_minus=%d\n", pps->num_ref_idx_l1_active_minus1);
    std::printf("pps->weighted_pred_flag=%d\n", pps->weighted_pred_flag);
    std::printf("pps->weighted_bipred_idc=%d\n", pps->weighted_bipred_idc);
    std::printf("pps->pic_init_qp_minus26=%d\n", pps->pic_init_qp_minus26);
    std::printf("pps->pic_init_qs_minus26=%d\n", pps->pic_init_qs_minus26);
    std::printf("pps->chroma_qp_index_offset=%d\n", pps->chroma_qp_index_offset);
    std::printf("pps->deblocking_filter_control_present_flag=%d\n",
                pps->deblocking_filter_control_present_flag);
    std::printf("pps->constrained_intra_pred_flag=%d\n", pps->constrained_intra_pred_flag);
    std::printf("pps->transform_8x8_mode_flag=%d\n", pps->transform_8x8_mode_flag);
    std::printf("pps->scaling_matrix_present_flag=%d\n", pps->scaling_matrix_present_flag);
    if (pps->scaling_matrix_present_flag) {
        int lists = 6 + 2 * (pps->transform_8x8_mode_flag ? 1 : 0);
        for (int i = 0; i < lists; ++i) {
            std::printf("pps->scaling_list_present_flag[i]=%d\n",
                        pps->scaling_list_present_flag[i]);
        }
    }
    std::printf("pps->second_chroma_qp_index_offset=%d\n", pps->second_chroma_qp_index_offset);
}
