// The encoder's slice coder: one slice of the picture the frame loop is coding, macroblock row by
// macroblock row in superblocks (runs of at most `superblock` macroblocks of one row). Luma is
// decided and coded per macroblock into descriptors, chroma per superblock, then the descriptors
// are entropy coded into the slice against its byte budget; a superblock that does not fit ends
// the slice and is coded again at the start of the next one.
//
// 1. The frame loop zeroes an h264_encoder_slice, starts its bit writer and fills the members
//    marked "frame loop" below, then calls h264_encode_slice(slice, first_mb) until every
//    macroblock is coded (each call codes at least one).
// 2. h264_encode_skip_frame writes a complete picture of skipped macroblocks.
// The encoding thread only.
#pragma once

#include "media/media_common/bitstream/bitstream.h"
#include "media/video/h264/h264_cabac.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_encoder.h"

#include <cstddef>
#include <cstdint>

struct h264_cavlc_mb;
struct h264_cabac_writer;
struct h264_encoder_slice;
struct h264_input_frame_buffer;
struct videosurface;
struct h264_mb_descriptor;

// Descriptor types.
static const uint8_t H264_MB_TYPE_P16x16 = 1;
static const uint8_t H264_MB_TYPE_I4x4 = 9;
static const uint8_t H264_MB_TYPE_I16x16 = 10;
// Descriptor neighbour flags.
static const uint16_t H264_NB_LEFT = 0x1;
static const uint16_t H264_NB_TOP = 0x2;
static const uint16_t H264_NB_TOP_RIGHT = 0x4;
static const uint16_t H264_NB_TOP_LEFT = 0x8;
static const uint16_t H264_NB_OUTSIDE_ROI = 0x200;
static const int H264_DESCRIPTOR_BYTES_PER_MB = 600;
static const int H264_CHROMA_BYTES_PER_MB = 300;

// One coded macroblock; its luma level_run words follow the header (header size by type).
struct h264_mb_descriptor
{
    uint8_t type;
    uint8_t mb_x;
    uint8_t mb_y;
    uint8_t unused3;
    uint16_t neighbours;
    uint16_t cbp; // bits 0-3 luma 8x8 blocks, bits 4-5 the chroma value
    uint16_t luma_words;
    uint16_t chroma_words;
    uint8_t block_words[16]; // blkIdx order
    uint8_t chroma_dc_words[2];
    uint8_t chroma_ac_words[8]; // Cb 0-3, Cr 0-3
    uint16_t coef_map;          // bit 4 row + column: luma 4x4 blocks with coefficients
    union {
        struct
        {
            uint8_t part_count;
            uint8_t unused41;
            uint8_t skippable;
            uint8_t outside;
            uint8_t zero;
            uint8_t unused45;
            int16_t mvd_x[4];
            int16_t mvd_y[4];
            uint16_t unused62;
            uint32_t mv[4];
        } inter;
        struct
        {
            uint8_t chroma_mode;
            uint8_t modes[16]; // 255: the predicted mode, else rem_intra4x4_pred_mode
        } i4;
        struct
        {
            uint8_t dc_words;
            uint8_t luma_mode;
            uint8_t chroma_mode;
        } i16;
    };
};
static_assert(offsetof(h264_mb_descriptor, coef_map) == 38, "descriptor header layout");
static_assert(offsetof(h264_mb_descriptor, inter.mvd_x) == 46, "descriptor inter layout");
static_assert(offsetof(h264_mb_descriptor, inter.mv) == 64, "descriptor inter layout");
static_assert(sizeof(h264_mb_descriptor) == 80, "descriptor size");

inline int h264_descriptor_header_size(int type)
{
    return type == H264_MB_TYPE_I4x4 ? 58 : type == H264_MB_TYPE_I16x16 ? 44 : 80;
}
// Bytes a descriptor occupies in descriptor memory (kept 4-byte aligned).
inline int h264_descriptor_size(const h264_mb_descriptor* d)
{
    return (h264_descriptor_header_size(d->type) + 2 * d->luma_words + 3) & ~3;
}
inline uint16_t* h264_descriptor_words(h264_mb_descriptor* d)
{
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(d) +
                                       h264_descriptor_header_size(d->type));
}

// A level_run word: zeros before the level in scan order, magnitude, sign.
inline uint16_t h264_level_run_word(int run, int level)
{
    int magnitude = level < 0 ? -level : level;
    return static_cast<uint16_t>(run | (magnitude << 4) | (level < 0 ? 0x8000 : 0));
}
inline int h264_level_run_magnitude(uint16_t word)
{
    return (word >> 4) & 2047;
}
static const int H264_MAX_LEVEL = 2047;

// The decision of one macroblock (on the slice coder's stack).
struct h264_mb_decision
{
    uint16_t mb_x;
    uint16_t mb_y;
    uint8_t type;
    uint8_t luma_mode;
    uint8_t chroma_mode;
    uint8_t outside_roi;
    uint16_t neighbours;
    uint32_t skip_mv;
    uint32_t pred_mv;
    uint32_t mv;
    int32_t distortion;
    int32_t cost;
    int32_t inter_distortion;
    int32_t inter_cost;
    int16_t best_index;  // candidate cache entry of the best 16x16 vector
    uint32_t part_mv[4]; // partition vectors of types 2-4, in partition order
};

// One evaluated vector of the motion search: the SADs of its 8x8 quadrants (top-left, top-right,
// bottom-left, bottom-right; saturated to 16 bits) and the vector.
struct h264_mv_candidate
{
    uint16_t sad[4];
    uint32_t mv;
    uint32_t unused;
};
static_assert(sizeof(h264_mv_candidate) == 16, "candidate size");
static const int H264_CANDIDATE_CACHE = 64;

typedef void (*h264_mb_writer_fn)(h264_encoder_slice* slice, h264_mb_descriptor* d,
                                  const uint16_t* chroma_words, bool last);

struct h264_encoder_slice
{
    bs_wr bits;          // frame loop
    uint8_t intra_slice; // frame loop
    uint8_t deblock;
    h264_encoder* encoder;     // frame loop
    h264_encoder_frame* frame; // frame loop
    uint8_t qp;
    uint8_t last_qp;
    uint8_t min_qp; // frame loop
    uint8_t max_qp; // frame loop
    int8_t last_qp_delta;
    uint8_t i4_allowed;
    uint8_t slice_full;
    int16_t qp_rem;
    int16_t qp_div;
    int16_t chroma_qp_rem;
    int16_t chroma_qp_div;
    uint16_t skip_run;
    int first_mb;
    // Thresholds and lambda from the QP.
    int16_t luma_skip_threshold;
    int16_t chroma_skip_threshold;
    int16_t search_threshold;
    int16_t accept_threshold;
    int16_t intra_threshold;
    int16_t lambda;
    uint16_t mv_cost[256];
    videosurface* ref_surface;      // frame loop
    int16_t ref_present;            // frame loop
    int16_t superblock_size;        // frame loop
    uint16_t tip_slice_mbs;         // frame loop
    int32_t max_slice_bits;         // frame loop
    int16_t filter_offset_a;        // frame loop
    int16_t filter_offset_b;        // frame loop
    uint8_t* descriptor_mem_luma;   // frame loop
    uint8_t* descriptor_mem_chroma; // frame loop
    int32_t descriptor_mem_luma_used;
    int32_t descriptor_mem_luma_total; // frame loop
    int32_t descriptor_mem_chroma_used;
    int32_t descriptor_mem_chroma_total; // frame loop
    h264_mb_writer_fn write_skip;
    h264_mb_writer_fn write_inter;
    h264_mb_writer_fn write_i16;
    h264_mb_writer_fn write_i4;
    uint8_t discardable;    // frame loop
    uint16_t refresh_count; // frame loop
    uint16_t refresh_start; // frame loop
    h264_encoder_tune tune; // frame loop
    // Source of the current macroblock (the input frame buffer sets them): 16-byte aligned
    // luma rows, and 8x8 Cb and Cr blocks.
    h264_input_frame_buffer* input_buffer; // frame loop
    const uint8_t* src_y;
    const uint8_t* src_u;
    const uint8_t* src_v;
    int16_t src_stride;
    int16_t src_chroma_stride;
    // Motion search of the current macroblock.
    int16_t search_min[2]; // window in quarter samples (x, y)
    int16_t search_max[2];
    int16_t mv_min[2]; // picture-edge bounds of the macroblock in quarter samples
    int16_t mv_max[2];
    int32_t candidate_count;
    h264_mv_candidate candidates[H264_CANDIDATE_CACHE];
    // CABAC state (the slice header starts it; the flush keeps a copy per macroblock).
    h264_cabac_writer* cabac;
};

// ---------------------------------------------------------------------------------------------
// Slice coding (h264_encoder_slice.cpp)

// Codes from macroblock first_mb; returns the macroblocks coded (at least 1).
int h264_encode_slice(h264_encoder_slice* slice, int first_mb);
// QP (float) rounded and clamped to [4, 50]; recomputes the thresholds when it changes.
void h264_encoder_slice_set_qp(h264_encoder_slice* slice, bool discardable, bool rate_capped,
                               float qp);
// Vector predictor of a partition at 4x4 block (x, y) of the macroblock, width in blocks, shape
// 2 for 16x8 and 4 for 8x16; mvs points at the macroblock's block (0, 0); availability mask of
// H264_NB_* bits. x in the low and y in the high 16 bits, no reference index.
uint32_t h264_encoder_get_mv_predictor(const int32_t* mvs, int stride, unsigned ref, int x, int y,
                                       int width, int shape, unsigned available);
// The same for the whole macroblock (x, y 0, width 4, reference 0, no shape).
uint32_t h264_encoder_get_mv_predictor_16x16(const int32_t* mvs, int stride, unsigned available);
// P_Skip predictor: zero when the left or upper neighbour is missing or still.
uint32_t h264_encoder_get_skip_predictor(const int32_t* mvs, int stride, unsigned available);

// ---------------------------------------------------------------------------------------------
// Input frame buffer (h264_encoder_input.cpp): how the slice coder reads source macroblocks.
// Direct access to a YUV420 source whose luma is 16-byte aligned with a stride that is a
// multiple of 16 and whose chroma is 8-byte aligned with a stride that is a multiple of 8 (edge
// macroblocks copied and extended); otherwise a cache of converted macroblocks filled from the
// missed macroblock on, up to the capacity (the superblock size).
struct h264_input_frame_buffer
{
    videosurface* source;
    uint8_t* luma;   // cache: 256 bytes per macroblock; direct: one edge macroblock
    uint8_t* chroma; // cache: 128 bytes per macroblock (Cb, Cr side by side, stride 16)
    int16_t luma_col, luma_row, luma_count;
    int16_t chroma_col, chroma_row, chroma_count;
    int16_t capacity;
    int16_t mb_width;
    uint8_t direct;
};
int h264_encoder_input_frame_buffer_memreq(const videosurface* source, int capacity);
// memory: memreq bytes, 64-byte aligned, for the life of the frame.
h264_input_frame_buffer* h264_encoder_input_frame_buffer_init(videosurface* source, int capacity,
                                                              void* memory);
// src_y and src_stride (and, for an edge macroblock in direct mode, the chroma pointers).
void h264_encoder_input_frame_buffer_set_y_pointers(h264_input_frame_buffer* b, int mb_x, int mb_y,
                                                    h264_encoder_slice* slice);
// src_u, src_v and src_chroma_stride.
void h264_encoder_input_frame_buffer_set_uv_pointers(h264_input_frame_buffer* b, int mb_x, int mb_y,
                                                     h264_encoder_slice* slice);

// ---------------------------------------------------------------------------------------------
// Motion search (h264_encoder_search.cpp). The windows and bounds are set by
// h264_encode_search_start; the source is the slice's src_y; the decision holds skip_mv and
// pred_mv.

void h264_encode_search_start(h264_encoder_slice* slice, h264_mb_decision* d);
// Edge-clamps the vector, caches its quadrant SADs; true when it lowered the best inter cost.
bool h264_encode_try_mv(h264_encoder_slice* slice, h264_mb_decision* d, uint32_t mv);
// Four full-sample candidates (clamped in place into the window and edge bounds); the index of
// the last one that improved, or -1.
int h264_encode_try_mv4(h264_encoder_slice* slice, h264_mb_decision* d, uint32_t mvs[4]);
// The 16x16 search; the decision ends as type 1 with its best vector and cost.
void h264_encode_motion_search(h264_encoder_slice* slice, h264_mb_decision* d);
// 16x8, 8x16 and 8x8 from the cached SADs; may turn the decision into type 2-4 (vectors written
// to the frame's vector field).
void h264_encode_partition_search(h264_encoder_slice* slice, h264_mb_decision* d);
// The vector clamped into the macroblock's picture-edge bounds (what prediction uses).
uint32_t h264_encode_edge_clamp(const h264_encoder_slice* slice, uint32_t mv);
// Partition rectangles by descriptor type 1-4: count, then x, y, width, height in samples.
struct h264_partition_layout
{
    int count;
    uint8_t rect[4][4];
};
extern const h264_partition_layout h264_partition_layouts[5];

// ---------------------------------------------------------------------------------------------
// Mode decision and residual coding (h264_encoder_mb.cpp)

// Packs the quantised levels of one 4x4 block (raster order) in zig-zag order from `start` into
// level_run words; returns the count and the decimation score.
int h264_run_level_encode(const int16_t levels[16], int start, uint16_t* words, int* score);
int h264_run_level_encode_scalar(const int16_t levels[16], int start, uint16_t* words, int* score);
// Decides and codes the luma of the macroblock at the slice's current position into a new
// descriptor at the end of descriptor memory.
void h264_encode_macroblock(h264_encoder_slice* slice, h264_mb_decision* decision);
// Chroma of one descriptor: prediction, residual and reconstruction, chroma words appended.
void h264_encode_chroma(h264_encoder_slice* slice, h264_mb_descriptor* d);

// ---------------------------------------------------------------------------------------------
// Entropy coding (h264_encoder_cavlc.cpp, h264_encoder_slice_header.cpp)

extern const h264_mb_writer_fn cavlc_encode_functions[4];
extern const h264_mb_writer_fn cabac_encode_functions[4];
// The arithmetic coder and its contexts: copied whole to take back a macroblock.
struct h264_cabac_writer
{
    EncodingEnvironment eep;
    MotionInfoContexts mot;
    TextureInfoContexts tex;
};
// Bits of the slice so far, the coder's pending output included.
int h264_cabac_writer_bits(const h264_cabac_writer* w);
// One CAVLC residual block from its level_run words (scan order); returns total_coeff.
int h264_cavlc_write_block(bs_wr* w, const uint16_t* words, int count, int max_coeff, int nc);
// Macroblock columns per superblock: the largest of 24, 22 and 20 not above size that divides
// mb_width, else size.
int h264_encoder_superblock(int size, int mb_width);
void h264_encode_slice_header(h264_encoder_slice* slice, int first_mb);
// 0: the superblock is discarded; n > 0: the slice ended after n descriptors; -1: all written.
int h264_encoder_flush_descriptors(h264_encoder_slice* slice, bool row_end);
void h264_encode_slice_end(h264_encoder_slice* slice);
void h264_encode_skip_frame(h264_encoder* enc);

// Frame-wide side information of the picture being coded (h264_encoder_frame.mb_info_mem): the
// neighbour record of every macroblock, the vector of every 4x4 block, and the CAVLC total
// coefficient count of every luma and chroma 4x4 block.
struct h264_encoder_frame_info
{
    h264_cavlc_mb* records; // mb_width x mb_height
    int32_t* mvs;           // (4 mb_width) x (4 mb_height), stride mv_stride
    int mv_stride;
    uint8_t* nz_luma;             // (4 mb_width) x (4 mb_height)
    uint8_t* nz_chroma[2];        // (2 mb_width) x (2 mb_height) per plane
    int8_t* i4_modes;             // per luma 4x4 block
    h264_cabac_mb* cabac_records; // mb_width x mb_height (CABAC slices)
};
inline h264_encoder_frame_info* h264_frame_info(const h264_encoder_frame* f)
{
    return static_cast<h264_encoder_frame_info*>(f->mb_info_mem);
}
