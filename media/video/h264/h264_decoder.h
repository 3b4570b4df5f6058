// The H.264 decoder behind the video decoder node: NAL units from RTP packets (single NAL unit
// payloads) or Annex B byte streams, parameter sets, slices decoded macroblock by macroblock
// (CAVLC), reconstruction and in-loop deblocking, frame completion with concealment, the
// synchronisation state and picture output in decoding order.
//
// 1. dec = h264_decoder_create(&params) (the node reaches it through h264_decoder_fns).
// 2. h264_decode(dec, &input) per packet or buffer; pictures and status records come back
//    through params.output on the calling thread, which must not call back into the decoder.
// 3. h264_decoder_control(dec, &control) between decode calls.
// 4. h264_decoder_destroy(dec).
// A decoder belongs to one thread; re-entry and destroy-while-decoding are fatal.
//
// Errors are video_decoder_error_t codes kept first-error-wins on the slice, the frame and the
// decoder; none stops decoding.
#pragma once

#include "media/media_common/bitstream/bitstream.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_parameter_sets.h"
#include "media/video/include/video_decoder.h"

#include <cstdint>
#include <cstring>

struct videosurface;
struct mhint;
struct layout_info;
struct latency_trace;
struct h264_zv_rpb;
struct h264_parser;

static const uint32_t H264_DECODER_MARKER_ALIVE = 0x00C0FFEE;
static const uint32_t H264_DECODER_MARKER_DEAD = 0xDEADDEAD;
static const uint32_t H264_FRAME_MARKER_OPEN = 0xDEADBEEF;
static const uint32_t H264_FRAME_MARKER_FREED = 0xDEAD9999;
static const uint32_t FRAME_DYNAMIC_MEM_MARKER = 0x76ABFACE;

// Picture flags owned by the decoder (metadata.flags).
static const uint32_t VIDEOSURFACE_DECODED_INTACT = 0x4;
static const uint32_t VIDEOSURFACE_DECODED_INTRA = 0x8;
static const uint32_t VIDEOSURFACE_RPB_STORED = 0x10;
static const uint32_t VIDEOSURFACE_DECODED_REPAIR = 0x20;
static const uint32_t VIDEOSURFACE_DECODED_DISCARDABLE = 0x20000;

// Macroblock kinds.
enum h264_mb_kind_t : uint8_t {
    H264_MB_P_SKIP = 0,
    H264_MB_P_16X16 = 1,
    H264_MB_P_16X8 = 2,
    H264_MB_P_8X16 = 3,
    H264_MB_SUB_8X8 = 4,
    H264_MB_SUB_8X4 = 5,
    H264_MB_SUB_4X8 = 6,
    H264_MB_SUB_4X4 = 7,
    H264_MB_P_8X8 = 8,
    H264_MB_I_NXN = 9,
    H264_MB_I_16X16 = 10,
    H264_MB_I_PCM = 14
};

// Macroblock flags word (the neighbour records keep it with the QP in bits 10-15).
static const uint16_t H264_MBF_LEFT = 0x1;
static const uint16_t H264_MBF_TOP = 0x2;
static const uint16_t H264_MBF_TOP_RIGHT = 0x4;
static const uint16_t H264_MBF_TOP_LEFT = 0x8;
static const uint16_t H264_MBF_INTRA = 0x10;
static const uint16_t H264_MBF_I_NXN = 0x20;
static const uint16_t H264_MBF_SKIP = 0x40;
static const uint16_t H264_MBF_CHROMA_MODE = 0x80;
static const uint16_t H264_MBF_ONE_VECTOR = 0x100;

// Motion word of a block of an intra macroblock (reference index 15).
static const uint32_t H264_MV_INTRA = 0xF0000000u;

// The deblocking filter reads both fields as 32-bit words.
struct h264_cavlc_mb
{
    uint32_t nonzero_blocks;
    uint32_t flags;
};

// Per-macroblock neighbour record of the CABAC slice decoder (the deblocking filter reads the
// h264_cavlc_mb records, which both slice decoders fill).
struct h264_cabac_mb
{
    uint16_t nonzero_blocks;
    uint16_t flags;
    uint16_t cbp;
    // coded_block_flag of every block: bit 0 Intra 16x16 DC, bits 1-16 luma 4x4 blocks in raster
    // order, bits 17 and 18 Cb and Cr DC, bits 19-22 Cb AC and 23-26 Cr AC (raster order).
    uint32_t coded_block_flags;
    // mvd of each 4x4 block in raster order: horizontal in the low 16 bits, vertical above.
    int32_t mvd[16];
};

struct h264_level_run_t
{
    int16_t level;
    uint16_t run;
};

struct h264_decoder;

struct h264_decoder_frame
{
    int16_t width;
    int16_t height;
    int16_t width_in_mbs;
    int16_t height_in_mbs;
    h264_pps* pps;
    h264_sps* sps;
    int32_t reserved;
    h264_deblocking_state* deblocking;
    videosurface* refs[16];
    videosurface* recon;
    h264_cavlc_mb* cavlc_mbs;
    void* cabac_mbs;
    int16_t ctx_stride;
    int32_t* mvs;
    int16_t mv_stride;
    uint32_t marker0;
    void* block;
    int32_t next_mb;
    int32_t frame_num;
    int32_t layer;
    uint8_t all_intra;
    int32_t slice_count;
    uint8_t is_reference;
    mhint* mh;
    video_decoder_error_t error;
    h264_deblocking_state deblocking_storage;
    uint32_t* frame_markerp;
    int32_t mb_kind_counts[7];
    // Per-picture working rows of the slice decoders (inside block): Intra 4x4 modes and
    // total-coefficient counts, 16 + 4 + 4 bytes per macroblock, and the two line buffers of
    // unfiltered bottom rows selected by row parity.
    uint8_t* intra_modes;
    uint8_t* nz_counts;
    uint8_t* line_buffers[2];
    int32_t line_stride;
};

// Layer state of a layered ("h264uc") stream: which SSRC carries which temporal layer, from the
// PACSI units announcing each access unit and the scalability SEIs they carry.
struct h264_decode_uc_layer
{
    uint8_t ssrc_known;
    uint8_t described; // the latest scalability SEI lists this entry
    uint8_t present;   // the layout's presence bit of this priority id
    uint32_t ssrc;
    uint32_t prid;
    uint32_t layer;
};

static const int H264_UC_MAX_LAYERS = 8;

struct h264_decode_uc_stuff
{
    uint8_t layout_seen;
    uint8_t frame_gap; // a base-layer frame was missed
    uint32_t layer_count;
    uint32_t ssrc;
    uint32_t prid;
    uint32_t tid;
    uint32_t base_prid;
    uint8_t ref_frm_cnt;
    uint64_t timestamp;
    uint8_t info_seen;
    uint8_t num_of_nalu;
    uint8_t spare;
    h264_decode_uc_layer layers[H264_UC_MAX_LAYERS];
};

// FU-A reassembly of one decoder: one buffer, 64 KiB at first, doubled on demand up to 1 MiB.
struct h264_decode_fu_state
{
    uint32_t capacity;
    uint32_t length; // bytes so far; 0 when no unit is in progress
    int32_t last_sequence;
    uint8_t* buffer;
    uint8_t* complete_nal; // the unit completed by this call (valid until the next call)
    uint32_t complete_length;
    uint8_t reference; // the unit in progress carries reference data
    video_decoder_error_t frame_error;
    video_decoder_error_t stream_error;
};

static const uint32_t H264_FU_INITIAL_CAPACITY = 65536;
static const uint32_t H264_FU_MAX_CAPACITY = 1048576;

struct h264_decoder
{
    uint32_t marker;
    video_decoder_parameters params;
    uint8_t in_sync[4];
    uint8_t skip_discardable;
    uint8_t uc_mode;
    uint8_t tip_mode;
    uint8_t overlay_mhint;
    uint8_t sps_seen;
    uint8_t sequence_restart;
    uint8_t rpb_allowed;
    // A resynchronisation dropped the reference picture buffer: the next answer to the far
    // encoder says out of sync.
    uint8_t rpb_dropped;
    uint32_t concealment_mode;
    uint32_t frames_completed;
    uint32_t ssrc;
    uint32_t packet_ssrc;
    uint32_t last_sequence;
    uint64_t packet_timestamp;
    uint64_t packet_capture_time;
    int16_t recovery_frames;
    video_decoder_error_t error;
    video_decoder_error_t rpb_error;
    uint32_t prev_ref_frame_num;
    uint32_t lost_packets;
    uint32_t remote_flags;
    uint32_t local_flags;
    uint32_t reflected_flags;
    uint8_t destroying;
    uint8_t decoding;
    uint8_t dump_parameter_sets;
    int16_t throttle;
    int16_t source_width;
    int16_t source_height;
    uint32_t usage_info;
    uint32_t usage_info_extra;
    uint32_t last_sync_report;
    uint32_t frames_since_sps;
    uint32_t bits_received;
    h264_parameter_sets parameter_sets;
    h264_decoder_frame* frame;
    h264_zv_rpb* rpb;
    uint32_t repair_timestamp;
    videosurface* last_picture;
    videosurface* last_output;
    videosurface* repair_reference;
    videosurface* refs[4][4];
    uint64_t passthrough;
    h264_decoder_frame frame_storage;
    latency_trace* latency;
    layout_info* layout;
    zv_trace_stuff trace;
    uint8_t fu_seen;
    // Unescaped NAL unit scratch, grown to the largest unit seen (plus padding).
    uint8_t* scratch;
    int32_t scratch_size;
    // Levels decoded with a level_prefix of 16 or more.
    uint32_t long_levels;
    h264_decode_fu_state fu;
    h264_decode_uc_stuff uc;
    // Set when this record is the parsing core of an h264_parser: slices are read but nothing
    // is predicted, reconstructed, filtered or output, and pictures start and end in the parser.
    h264_parser* parser;
    // What the passthrough context said after the last output picture.
    uint16_t passthrough_consumers;
    uint16_t passthrough_exact_consumers;
};

struct h264_decoder_slice
{
    bs_rd rd;
    uint8_t nal_unit_type;
    uint8_t nal_ref_idc;
    h264_decoder* dec;
    video_decoder_error_t error;
    uint16_t frame_num;
    int16_t idr_pic_id;
    uint8_t num_ref_idx_active;
    uint8_t disable_deblocking_filter_idc;
    uint8_t cabac_init_idc;
    int16_t alpha_offset_div2;
    int16_t beta_offset_div2;
    int16_t skip_run;
    uint8_t is_intra;
    int16_t width_in_mbs;
    uint16_t first_mb;
    uint8_t qp;
    uint8_t qpc;
    uint8_t qp_mod6;
    uint8_t qp_div6;
    uint8_t qpc_mod6;
    uint8_t qpc_div6;
    int32_t* mvs;
    int16_t mv_stride;
    int16_t mv_min_x;
    int16_t mv_min_y;
    int16_t mv_max_x;
    int16_t mv_max_y;
    int16_t slice_type;
    h264_pps* pps;
    // Bits read past the unit's end are tolerated up to this many before the slice is cut.
    int32_t overrun_limit;
    // The slice belongs to a parser: the reconstruction steps return at once.
    uint8_t parse_only;
};

struct h264_decoder_mb
{
    uint16_t mb_x;
    uint16_t mb_y;
    uint8_t kind;
    uint8_t intra;
    uint8_t num_ref;
    uint8_t i16_pred_mode;
    uint8_t intra_chroma_pred_mode;
    int8_t qp_delta;
    uint16_t cbp;
    uint16_t flags;
    uint16_t neighbours;
    uint16_t nonzero_blocks;
};

// ---------------------------------------------------------------------------------------------
// Entry points (function table order)

void* h264_decoder_create(const video_decoder_parameters* params);
void h264_decoder_destroy(void* context);
void h264_decode(void* context, const video_decoder_input* input);
void h264_decoder_control(void* context, const struct video_decoder_control* control);

extern const video_decoder_fns h264_decoder_fns;
extern const video_decoder_fns software_h264_decoder_fns;

// ---------------------------------------------------------------------------------------------
// Internal operations shared by the decoder's files

// RTP payloads (single NAL unit, STAP-A, FU-A). h264_decode_fu runs for every payload of at
// least 2 bytes before it is dispatched; it leaves a completed unit in complete_nal.
void h264_decode_fu_init(h264_decode_fu_state* s);
void h264_decode_fu_free(h264_decode_fu_state* s);
void h264_decode_fu(h264_decode_fu_state* s, bool is_fu, const uint8_t* payload, int size,
                    unsigned sequence, bool reference_data);
// Returns whether the packet earns a status record (not after FU-A payloads).
bool h264_decode_rtp_payload(h264_decoder* dec, const uint8_t* payload, int size, unsigned sequence,
                             bool reference_data);

// Layered streams and in-band control (the PACSI reader never leaves the given bytes).
struct rtp_packet;
struct rtp_rx_look_ahead_data;
struct zv_media_control_header;
void h264_decode_uc_init_stuff(h264_decode_uc_stuff* s);
// A PACSI NAL unit (the bytes after its header byte) into the layer state.
void h264_decode_uc_pacsi_nalu(const uint8_t* payload, int length, h264_decode_uc_stuff* s,
                               unsigned ssrc, uint64_t timestamp);
// The RTP receiver's look-ahead: reads a packet's PACSI into the record only (any thread).
void h264_decode_uc_packet_peek(rtp_packet* packet, rtp_rx_look_ahead_data* data);
// Temporal layer 0-3 of an SSRC; -1 when a layout is known and the SSRC is not in it.
int h264_decode_uc_ssrc_to_layer(h264_decode_uc_stuff* s, unsigned ssrc);
bool h264_decode_uc_allow_passthrough(h264_decode_uc_stuff* s);
// Applies one media-control message from the far end's encoder (walker callback; user is the
// decoder).
void h264_decoder_media_control_message(void* user, const zv_media_control_header* header);

// Length of the first NAL unit of an Annex B buffer that begins with a start code.
int h264_decoder_find_slice_boundary(const uint8_t* bytes, int length);
// Copies a NAL unit's payload to dst (at least length bytes) without its emulation prevention
// bytes; returns the length copied.
int h264_remove_emulation_prevention(const uint8_t* src, int length, uint8_t* dst);
void h264_decode_slice(h264_decoder* dec, const uint8_t* bytes, int length, bool start_code_mode);
void h264_decode_slice_header(h264_decoder_slice* slice);
void h264_decoder_end_of_frame(h264_decoder* dec);
void h264_decoder_free_frame(h264_decoder* dec);
void h264_decoder_conceal_macroblocks(h264_decoder* dec, int from, int to, const char* label);
void h264_decoder_conceal_macroblock(videosurface* source, videosurface* recon, int address);
void h264_decoder_report_status(h264_decoder* dec);
void h264_decoder_send_status(h264_decoder* dec, video_decoder_error_t error);
// Starts a frame for the slice (header already read); false when it cannot.
// A parser's core hands both steps to the parser.
void h264_decoder_start_frame(h264_decoder* dec, h264_decoder_slice* slice, h264_sps* sps,
                              h264_pps* pps);

// Clears the decoder's frame record and fills it from the slice and its parameter sets.
h264_decoder_frame* h264_decoder_init_frame(h264_decoder* dec, const h264_decoder_slice* slice,
                                            h264_sps* sps, h264_pps* pps);
// The picture's working block (motion words, neighbour records, intra modes, total-coefficient
// counts, line buffers, end marker) for a record whose sizes are set; zeroed.
void h264_decoder_alloc_frame_memory(h264_decoder_frame* f, bool cabac);
// Clears the motion words and records of macroblocks from .. to - 1, which no slice decoded:
// the deblocking filter and the next slice's decoding see them as inter macroblocks without
// coefficients or motion.
void h264_decoder_clear_side_information(h264_decoder_frame* f, int from, int to);
// For tests: each picture's working block is filled with this byte when it is taken (-1, the
// default: left as the allocator gives it, which is the previous picture's). No decoded sample
// may depend on it.
void h264_decoder_fill_working_memory(int byte);

void h264_decoder_delta_qp(h264_decoder_slice* slice, int delta);
uint32_t h264_get_mv_predictor(const int32_t* mvs_at_block, int mv_stride, unsigned ref, int x,
                               int y, int width, int height, unsigned neighbours);
uint32_t h264_get_mv_predictor_fast(const int32_t* mvs_at_block, int mv_stride, unsigned ref,
                                    unsigned neighbours);
// Motion word of a P_Skip macroblock (reference 0) with its left and upper neighbours, from the
// words of the block left of it (a), above it (b) and above right, or above left where that
// macroblock is missing (c, 0 when neither exists: has_c false). a and b are not 0 (zero motion
// of reference 0), where the prediction is 0 without this step. Equal to the general predictor
// for a 16x16 partition of reference 0, with the reference index cleared.
inline uint32_t h264_skip_mv_predictor(uint32_t a, uint32_t b, uint32_t c, bool has_c)
{
    bool ma = (a >> 28) == 0;
    bool mb = (b >> 28) == 0;
    bool mc = has_c && (c >> 28) == 0;
    if (ma + mb + mc == 1) {
        return (ma ? a : (mb ? b : c)) & 0x0FFFFFFF;
    }
    // Median of each component; the vertical one in bits 16-27.
    int ax = static_cast<int16_t>(a & 0xFFFF);
    int bx = static_cast<int16_t>(b & 0xFFFF);
    int cx = static_cast<int16_t>(c & 0xFFFF);
    int ay = static_cast<int32_t>(a << 4) >> 20;
    int by = static_cast<int32_t>(b << 4) >> 20;
    int cy = static_cast<int32_t>(c << 4) >> 20;
    int lo = ax < bx ? ax : bx;
    int hi = ax < bx ? bx : ax;
    int x = cx < lo ? lo : (cx > hi ? hi : cx);
    lo = ay < by ? ay : by;
    hi = ay < by ? by : ay;
    int y = cy < lo ? lo : (cy > hi ? hi : cy);
    return (static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFF) << 16);
}
void h264_decoder_set_macroblock_info(h264_decoder_frame* frame, h264_decoder_slice* slice,
                                      int mb_x, int mb_y, const h264_decoder_mb* mb,
                                      const int32_t* mv_of_first_block);

// Reconstruction of one macroblock from its level/run lists.
void h264_reconstruct_inter_luma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                 const h264_level_run_t* list, int count);
void h264_reconstruct_inter_chroma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                   const h264_level_run_t* list, int count_cb_dc, int count_cr_dc,
                                   int count_ac);
void h264_reconstruct_intra_chroma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                   const h264_level_run_t* list, int count_cb_dc, int count_cr_dc,
                                   int count_ac);
void h264_reconstruct_i16_macroblock_luma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                          const h264_level_run_t* list, int count_dc, int count_ac);
void h264_reconstruct_i4_macroblock_luma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                         const h264_level_run_t* list, int count);
// The same from coefficient blocks already placed and dequantised (the values are consumed):
// inter and Intra 4x4 luma one 64-value run per coded 8x8 quadrant, compacted in quadrant
// order; Intra 16x16 luma all 16 blocks (first values unused) and its 16 DC levels in raster
// order, not dequantised; chroma the 4 Cb then 4 Cr blocks (first values unused) and the 8 DC
// values dequantised (intra chroma with blocks null: prediction only).
void h264_reconstruct_inter_luma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                        int16_t* blocks);
void h264_reconstruct_inter_chroma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                          int16_t* blocks, int16_t dc[8]);
void h264_reconstruct_intra_chroma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                          int16_t* blocks, int16_t dc[8]);
void h264_reconstruct_i16_luma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                      int16_t dc[16], int16_t* blocks);
void h264_reconstruct_i4_luma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                     int16_t* blocks);
void h264_decoder_unpack_coeffs(int16_t* blocks, const h264_level_run_t* list, int qp_mod6,
                                int qp_div6, int count, unsigned limit);
void h264_unpack_chroma_dc(int16_t dc[4], const h264_level_run_t* list, int qp_mod6, int qp_div6,
                           int count);
// Writes the macroblock's I_PCM samples into the picture.
void h264_reconstruct_pcm(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                          const uint8_t samples[384]);

int h264_decode_slice_cavlc(h264_decoder_slice* slice, int mb_x, int mb_y);
// CABAC slice data; returns the address after the last macroblock decoded.
int h264_decode_slice_cabac(h264_decoder_slice* slice, int mb_x, int mb_y);

// Macroblock steps shared by both slice decoders.
// How many macroblocks ahead of the one being decoded the prefetches of the picture and of the
// reference reach (chroma twice as far): some microseconds, more than a miss to memory takes.
const int H264_PICTURE_PREFETCH_AHEAD = 8;
// Starts fetching, for writing, a share of the picture rows that the macroblock
// H264_PICTURE_PREFETCH_AHEAD places on from (mb_x, mb_y) will write, and its side information:
// the picture's memory was last written frames ago, and a store that misses holds the stores
// behind it.
void h264_decoder_prefetch_picture(const h264_decoder_frame* f, int mb_x, int mb_y);
// Clears the record, sets the motion-vector clamp window and the availability bits (inline:
// both slice decoders run it for every macroblock).
inline void h264_decoder_start_mb(h264_decoder_slice* slice, h264_decoder_mb* mb, int mb_x,
                                  int mb_y, int addr)
{
    h264_decoder_frame* f = slice->dec->frame;
    int w = f->width_in_mbs;
    h264_decoder_prefetch_picture(f, mb_x, mb_y);
    std::memset(mb, 0, sizeof(*mb));
    mb->mb_x = static_cast<uint16_t>(mb_x);
    mb->mb_y = static_cast<uint16_t>(mb_y);
    mb->num_ref = slice->num_ref_idx_active;
    slice->mv_min_x = static_cast<int16_t>(-(64 * mb_x + 76));
    slice->mv_min_y = static_cast<int16_t>(-(64 * mb_y + 76));
    slice->mv_max_x = static_cast<int16_t>(4 * f->width - 64 * mb_x + 8);
    slice->mv_max_y = static_cast<int16_t>(4 * f->height - 64 * mb_y + 8);
    int k = addr - slice->first_mb;
    if (mb_x > 0 && k > 0) {
        mb->flags |= H264_MBF_LEFT;
    }
    if (k >= w) {
        mb->flags |= H264_MBF_TOP;
    }
    if (mb_x > 0 && k > w) {
        mb->flags |= H264_MBF_TOP_LEFT;
    }
    if (k >= w - 1 && mb_x < w - 1) {
        mb->flags |= H264_MBF_TOP_RIGHT;
    }
}

// Saves the unfiltered bottom rows and queues the macroblock for deblocking.
void h264_decoder_finish_mb(h264_decoder_slice* slice, int mb_x, int mb_y);
// The same for a P_Skip macroblock whose record holds flags, when the caller knows whether its
// left neighbour (where there is one) is a skipped macroblock of the same motion (left_same).
void h264_decoder_finish_skipped_mb(h264_decoder_slice* slice, int mb_x, int mb_y, uint32_t flags,
                                    bool left_same);
// Motion-compensated prediction of a partition (4x4-block units) into the picture, with the
// vector clamped to the window; error 10 on a missing reference.
void h264_decoder_predict_partition(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                    uint32_t word, int bx, int by, int bw, int bh);
void h264_decoder_store_mv(int32_t* mvs, int stride, int bx, int by, int bw, int bh, uint32_t word);
// A P_Skip macroblock started by h264_decoder_start_mb (flags: its flags word): its motion word
// from the neighbours into all its blocks, its prediction, its Intra 4x4 modes and its hint
// entry (h264_decoder_set_macroblock_info's part). Returns the motion word.
uint32_t h264_decoder_skip_macroblock(h264_decoder_slice* slice, int mb_x, int mb_y, unsigned flags,
                                      int32_t* mvs);
// Availability bits for intra prediction: those of the flags, less the inter neighbours under
// constrained intra prediction.
void h264_decoder_intra_neighbours(h264_decoder_slice* slice, h264_decoder_mb* mb, int addr);
// Predicted Intra 4x4 mode of block (x, y) from the modes left of and above it.
int h264_decoder_predicted_intra_mode(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                      int addr, const uint8_t* modes, int x, int y);

// Position helpers over the picture's working rows.
inline uint8_t* h264_frame_intra_modes(h264_decoder_frame* f, int mb_x, int mb_y)
{
    return f->intra_modes + 16 * (mb_y * f->width_in_mbs + mb_x);
}
// Column 0 of a line buffer: plane 0 luma (16 per macroblock, 16 slack bytes either side),
// 1 Cb and 2 Cr (8 per macroblock, 8 slack bytes either side).
inline uint8_t* h264_frame_line(h264_decoder_frame* f, int parity, int plane)
{
    uint8_t* line = f->line_buffers[parity & 1];
    int w = f->width_in_mbs;
    if (plane == 0) {
        return line + 16;
    }
    return line + 16 * w + 32 + 8 + (plane == 2 ? 8 * w + 16 : 0);
}
inline uint8_t* h264_frame_nz(h264_decoder_frame* f, int mb_x, int mb_y)
{
    return f->nz_counts + 24 * (mb_y * f->width_in_mbs + mb_x);
}
