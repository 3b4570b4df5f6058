// Sequence and picture parameter sets (ITU-T H.264 clauses 7.3.2.1, 7.3.2.2 and Annex E): the
// readers, which refuse every set asking for a tool the decoder lacks, a store of up to 32 of
// each kind keyed by id with least-recently-used replacement, and field-by-field dumps.
//
// 1. h264_init_parameter_sets(&store, clock) once (the store is embedded in its owner).
// 2. sps = h264_decode_sps(&reader, false) over the unescaped payload behind the NAL header;
//    null when refused. The caller owns the record until h264_store_sps hands it to the store.
// 3. h264_lookup_sps / h264_lookup_pps by id; a pointer stays valid until the next store into,
//    or reset of, the same store.
// 4. h264_destroy_parameter_sets(&store) at the end.
// A store belongs to one decoder or parser thread.
#pragma once

#include "media/video/videosurface/aspect_ratio.h"

#include <cstdint>

struct bs_rd;
struct media_clock;

static const uint32_t H264_SPS_MARKER_ALIVE = 0x28258239;
static const uint32_t H264_SPS_MARKER_DEAD = 0x78893582;
static const uint32_t H264_PPS_MARKER_ALIVE = 0x48295839;
static const uint32_t H264_PPS_MARKER_DEAD = 0x35647839;
static const int MAX_SPS = 32;
static const int MAX_PPS = 32;

// Zero-filled at allocation: fields a set does not code stay 0, so two reads of one set compare
// equal byte for byte.
struct h264_sps
{
    uint32_t sps_id;
    uint8_t profile;
    uint8_t constraint_flags; // constraint_set0..3, set0 in bit 3
    uint8_t level;
    uint8_t scaling_matrix_present_flag;
    uint8_t scaling_list_present_flag[8];
    uint8_t log2_max_frame_num_minus_4;
    uint8_t picture_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    int8_t offset_for_non_ref_pic;
    uint8_t num_ref_frames_in_pic_order_cnt_cycle;
    uint8_t num_ref_frames;
    uint8_t gaps_in_frame_num_value_allowed_flag;
    uint8_t frame_mbs_only_flag;
    uint8_t direct_8x8_inference_flag;
    uint16_t pic_width_in_mbs_minus1;
    uint16_t pic_height_in_map_units_minus1;
    uint8_t frame_cropping_flag;
    uint8_t vui_present_flag;
    uint16_t crop[4]; // left, right, top, bottom in luma samples
    uint8_t sar_present;
    aspect_ratio sar;
    uint8_t overscan_info_present;
    uint8_t overscan_appropriate_flag;
    uint8_t video_signal_type_present;
    uint8_t video_format;
    uint8_t video_full_range_flag;
    uint8_t colour_description_present;
    uint8_t colour_primaries;
    uint8_t transfer_characteristics;
    uint8_t matrix_coefficients;
    uint8_t chroma_loc_info_present_flag;
    uint8_t chroma_loc_sample_loc_type_top_field;
    uint8_t chroma_loc_sample_loc_type_bottom_field;
    uint8_t timing_info_present_flag;
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    uint8_t fixed_frame_rate_flag;
    uint8_t nal_hrd_present;
    uint8_t vcl_hrd_present;
    uint8_t pic_struct_present_flag;
    uint8_t bitstream_restriction_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint32_t max_bytes_per_pix_denom;
    uint32_t max_bits_per_mb_denom;
    uint8_t log2_max_mv_length_horizontal;
    uint8_t log2_max_mv_length_vertical;
    uint8_t num_reorder_frames;
    uint32_t max_dec_frame_buffering;
    uint32_t marker;
};

struct h264_pps
{
    uint32_t pps_id;
    uint32_t sps_id;
    uint8_t entropy_coding_mode_flag;
    uint8_t pic_order_present_flag;
    uint8_t num_slice_groups_minus_1;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;
    int8_t pic_init_qp_minus26;
    int8_t pic_init_qs_minus26;
    int8_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t transform_8x8_mode_flag;
    uint8_t scaling_matrix_present_flag;
    uint8_t scaling_list_present_flag[8];
    int8_t second_chroma_qp_index_offset;
    uint32_t marker;
};

struct h264_parameter_sets
{
    media_clock* clock;
    h264_pps* pps[MAX_PPS];
    uint64_t pps_last_use[MAX_PPS];
    h264_sps* sps[MAX_SPS];
    uint64_t sps_last_use[MAX_SPS];
};

inline int h264_sps_width(const h264_sps* sps)
{
    return 16 * (sps->pic_width_in_mbs_minus1 + 1);
}
inline int h264_sps_height(const h264_sps* sps)
{
    return 16 * (sps->pic_height_in_map_units_minus1 + 1);
}

// Readers: a new record, or null when the set is refused. Only `strict` false is supported.
h264_sps* h264_decode_sps(bs_rd* reader, bool strict);
h264_pps* h264_decode_pps(bs_rd* reader, bool strict);
void h264_destroy_sps(h264_sps* sps);
void h264_destroy_pps(h264_pps* pps);

void h264_init_parameter_sets(h264_parameter_sets* store, media_clock* clock);
void h264_reset_parameter_sets(h264_parameter_sets* store);
void h264_destroy_parameter_sets(h264_parameter_sets* store);
// The stored record with that id, stamped as used now; null when none.
h264_sps* h264_lookup_sps(h264_parameter_sets* store, int id);
h264_pps* h264_lookup_pps(h264_parameter_sets* store, int id);
// Takes ownership; replaces the record of the same id, else fills the first empty slot, else
// replaces the least recently used.
void h264_store_sps(h264_parameter_sets* store, h264_sps* sps);
void h264_store_pps(h264_parameter_sets* store, h264_pps* pps);

// Print the record to standard output ("null SPS" / "null PPS" for null).
void h264_dump_sps(const h264_sps* sps);
void h264_dump_pps(const h264_pps* pps);
