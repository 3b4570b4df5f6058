// H.264 CABAC binary arithmetic coding (ITU-T H.264 clause 9.3) for the whole codec: the
// decoding engine of the slice decoders, the encoding engine of the slice writers, the
// binarisations several syntax elements share, and context initialisation.
//
// Decoding:
// 1. h264_encoder_init_cabac_contexts(&motion, &texture, intra, qp, cabac_init_idc).
// 2. arideco_start_decoding(&dep, length, bytes, first byte, &position).
// 3. biari_decode_symbol / _eq_prob / _final and the *_decode binarisations per bin.
// 4. arideco_done_decoding(&dep).
// Encoding:
// 1. arienco_start_encoding(&eep, &writer) after the slice header (byte aligned).
// 2. biari_encode_symbol / _eq_prob / _final and the *_encode binarisations per bin.
// 3. arienco_done_encoding(&eep) after the terminating bin 1 of end_of_slice_flag.
//
// Both engines keep the standard's 9-bit range. The decoder carries up to 32 look-ahead bits
// below its offset and refills by four bytes at a time, so that a refill, whose branch the
// processor cannot foresee, comes half as often as with 16-bit words; the encoder emits 16-bit
// chunks and holds 0xFFFF chunks back as a count until a carry is settled.
//
// The decoder's offset sits at a fixed place, bits 33-41 of `value`, so that every bin compares
// with range << 33 and no bin shifts by a variable count. Below the offset are the look-ahead
// bits and one sentinel bit behind them: the sentinel's position tells how many look-ahead bits
// are left, and low 32 bits all zero mean none (the sentinel has moved into the offset), a test
// of the low half of the register.
#pragma once

#include <array>
#include <cstdint>

struct bs_wr;

// One context in one byte: the state index times 2 plus the most probable symbol, so that a bin
// reads and writes one byte and the next value comes from one table.
struct BiContextType
{
    uint8_t code; // pStateIdx * 2 + valMPS
};

inline int h264_cabac_state(const BiContextType& ctx)
{
    return ctx.code >> 1;
}

inline int h264_cabac_mps(const BiContextType& ctx)
{
    return ctx.code & 1;
}

struct DecodingEnvironment
{
    uint64_t value; // 9-bit offset at bits 33-41, look-ahead bits and the sentinel bit below
    uint32_t range;
    uint32_t marker; // H264_CABAC_MARKER while started
    int32_t length;  // bytes the engine may read
    int32_t start;   // the first byte
    const uint8_t* buffer;
    int32_t* position; // byte counter owned by the caller
};

struct EncodingEnvironment
{
    bs_wr* writer;
    uint32_t low; // 26 significant bits
    uint32_t range;
    uint32_t buffer; // up to 4 pending output bytes
    int32_t bits_to_go;
    uint32_t chunks_outstanding; // 0xFFFF chunks held back for a possible carry
    int32_t pending;             // index of the highest pending byte in buffer, -1 when empty
};

// Context sets: each entry stands for one ctxIdx of the standard (the layout is listed with the
// initialisation tables in h264_cabac_tables.cpp).
struct MotionInfoContexts
{
    BiContextType mb_type_contexts[3][11];
    BiContextType b8_type_contexts[2][9];
    BiContextType mv_res_contexts[2][10];
    BiContextType ref_no_contexts[2][6];
};

struct TextureInfoContexts
{
    BiContextType transform_size_contexts[3];
    BiContextType ipr_contexts[2];
    BiContextType cipr_contexts[4];
    BiContextType cbp_contexts[3][4];
    BiContextType bcbp_contexts[10][4];
    BiContextType delta_qp_contexts[4];
    BiContextType one_contexts[10][5];
    BiContextType abs_contexts[10][5];
    BiContextType map_contexts[10][15];
    BiContextType last_contexts[10][15];
};

static const uint32_t H264_CABAC_MARKER = 0xBEEF;

// Initialisation pairs, one per context in the layout of the sets above.
struct h264_cabac_init_pair
{
    int8_t m;
    int8_t n;
};
extern const h264_cabac_init_pair h264_cabac_init_motion_i[83];
extern const h264_cabac_init_pair h264_cabac_init_texture_i[465];
extern const h264_cabac_init_pair h264_cabac_init_motion_p0[83];
extern const h264_cabac_init_pair h264_cabac_init_texture_p0[465];
extern const h264_cabac_init_pair h264_cabac_init_motion_p1[83];
extern const h264_cabac_init_pair h264_cabac_init_texture_p1[465];
extern const h264_cabac_init_pair h264_cabac_init_motion_p2[83];
extern const h264_cabac_init_pair h264_cabac_init_texture_p2[465];

// Decoder and encoder tables over context codes:
// - rLPS at code * 8 + range >> 6 (4-7 for ranges 256-510; entries 0-3 of each code are unused,
//   which saves masking the quarter out of the range);
// - the code after a most probable symbol at 128 + code and after a least probable one at
//   127 - code, so that the decoder indexes with 128 + (code ^ mask), mask all ones for the
//   less probable symbol, whose low bit is then the bin;
// - the number of left shifts after an LPS indexed by rLPS / 8;
// - the shifts that renormalise rLPS and rLPS so renormalised, at the index of rLPS, so that
//   the decoder finds them from the same index rather than from the new range.
// The four live in one object, so that a bin reaches them all from one base register: as
// four objects, the engine's loops ran short of registers and formed each table's address
// again at every bin.
typedef std::array<uint8_t, 1024> h264_cabac_lps_table;
typedef std::array<uint16_t, 1024> h264_cabac_renorm_table;
typedef std::array<uint8_t, 256> h264_cabac_transition_table;
struct h264_cabac_table_set
{
    h264_cabac_renorm_table lps_renorm;
    h264_cabac_lps_table lps_range;
    h264_cabac_lps_table lps_shift;
    h264_cabac_transition_table transition;
};
extern const h264_cabac_table_set h264_cabac_tables;

// Sets one context from (m, n) at qp (clause 9.3.1.1).
void h264_cabac_init_context(BiContextType* ctx, int m, int n, int qp);
// Intra slices set mb_type_contexts and every texture context (the other motion arrays keep
// their contents); P slices set everything from the tables of `model` (cabac_init_idc 0-2).
void h264_encoder_init_cabac_contexts(MotionInfoContexts* motion, TextureInfoContexts* texture,
                                      bool intra_slice, int qp, int model);

// Context rows of a residual block kind (0 Intra 16x16 DC, 1 Intra 16x16 AC, 5 luma 4x4, 6
// chroma DC, 7 chroma AC) in the texture contexts, shared by the slice decoder and writer.
struct h264_cabac_rows
{
    uint8_t bcbp;  // row of bcbp_contexts
    uint8_t level; // row of one_contexts and abs_contexts
    uint8_t map;   // row of map_contexts and last_contexts
    uint8_t max_abs_ctx;
};

constexpr h264_cabac_rows h264_cabac_rows_of(int type)
{
    switch (type) {
    case 0:
        return {0, 0, 0, 4};
    case 1:
        return {1, 1, 1, 4};
    case 6:
        return {5, 5, 6, 3};
    case 7:
        return {6, 6, 7, 4};
    default:
        return {4, 4, 5, 4};
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding engine. Reads past `length` give 0x77 filler bytes; the engine never fails on data.

void arideco_start_decoding(DecodingEnvironment* dep, int length, const uint8_t* buffer,
                            int first_position, int* position);
void arideco_done_decoding(DecodingEnvironment* dep);

// Look-ahead bits the engine holds below its offset (0-32).
int h264_cabac_lookahead_bits(const DecodingEnvironment* dep);

// Where *position would stand had the engine read 16-bit words, taking the next word only once
// every look-ahead bit is used (the first byte, then words): the slice decoder ends a slice
// whose data runs out by that count, which the bits used so far decide alone.
int h264_cabac_word_position(const DecodingEnvironment* dep);

// No look-ahead bit left: the sentinel has left the low half.
inline bool h264_cabac_empty(uint64_t value)
{
    return static_cast<uint32_t>(value) == 0;
}

// The four bytes behind *position as two 16-bit words, each filler (0x7777) unless the two
// bytes after it are also inside the length, as when the engine read words: the same bits
// then reach the offset whatever the reads' size. One load where the two words are inside.
inline uint64_t h264_cabac_next_chunk(DecodingEnvironment* dep)
{
    int at = *dep->position;
    *dep->position = at + 4;
    if (at >= 0 && at + 4 < dep->length) {
        uint32_t bytes;
        __builtin_memcpy(&bytes, dep->buffer + at, 4);
        return __builtin_bswap32(bytes);
    }
    uint64_t chunk = 0;
    for (int w = at; w < at + 4; w += 2) {
        uint32_t word = w >= 0 && w + 2 < dep->length
                            ? static_cast<uint32_t>(dep->buffer[w] << 8 | dep->buffer[w + 1])
                            : 0x7777u;
        chunk = chunk << 16 | word;
    }
    return chunk;
}

// Called when the low 32 bits of value are zero: the sentinel is at bit 32 + i (i 0-6, the
// renormalisation's shift past the last look-ahead bit). The chunk goes in below the offset
// with a new sentinel under it; adding (chunk << 1) + 1 - 2^32 at i also clears the old one.
inline uint64_t h264_cabac_refill(DecodingEnvironment* dep, uint64_t value)
{
    int i = __builtin_ctzll(value) - 32;
    uint64_t chunk = h264_cabac_next_chunk(dep);
    return value + (((chunk << 1) + 1u - (uint64_t(1) << 32)) << i);
}

// All ones when value, the offset shifted for a bypass bin, is at least scaled (range << 33),
// that is when the bin is 1. Both are below 2^43, so the sign of scaled - 1 - value tells it:
// bypass bins (signs, suffixes) are as likely 0 as 1, and a branch on them mispredicts half the
// time, where the compiler makes one of a plain comparison.
inline uint64_t h264_cabac_bypass_mask(uint64_t value, uint64_t scaled)
{
    return static_cast<uint64_t>(static_cast<int64_t>(scaled - 1 - value) >> 63);
}

inline int biari_decode_symbol_eq_prob(DecodingEnvironment* dep)
{
    uint64_t value = dep->value << 1;
    if (h264_cabac_empty(value)) {
        value = h264_cabac_refill(dep, value);
    }
    uint64_t scaled = static_cast<uint64_t>(dep->range) << 33;
    uint64_t mask = h264_cabac_bypass_mask(value, scaled);
    dep->value = value - (scaled & mask);
    return static_cast<int>(mask & 1);
}

// The terminating bin (end_of_slice_flag, the PCM flag), inline for the CABAC slice loop, which
// reads one after every macroblock; biari_decode_final is the same bin out of line.
inline int h264_cabac_decode_final(DecodingEnvironment* dep)
{
    uint32_t range = dep->range - 2;
    uint64_t scaled = static_cast<uint64_t>(range) << 33;
    if (dep->value >= scaled) {
        return 1;
    }
    if (range >= 256) {
        dep->range = range;
        return 0;
    }
    dep->range = range << 1;
    uint64_t value = dep->value << 1;
    if (h264_cabac_empty(value)) {
        value = h264_cabac_refill(dep, value);
    }
    dep->value = value;
    return 0;
}

int biari_decode_final(DecodingEnvironment* dep);

// The decoding engine in locals for a run of bins (a residual block, an element's bins): the
// context updates are byte stores, which may alias the engine's fields in memory, so an engine
// kept in the environment would be reloaded for every bin. Load, decode, store back before the
// next use of the environment.
struct h264_cabac_engine
{
    uint64_t value;
    uint32_t range;
    DecodingEnvironment* dep;
};

inline h264_cabac_engine h264_cabac_engine_load(DecodingEnvironment* dep)
{
    return {dep->value, dep->range, dep};
}

inline void h264_cabac_engine_store(const h264_cabac_engine& e)
{
    e.dep->value = e.value;
    e.dep->range = e.range;
}

// One bin of context ctx (clause 9.3.3.2.1) without branching on the symbol: whether it is the
// less probable one is unpredictable, and a mispredicted branch costs more than computing both
// outcomes and selecting with a mask. Always inlined: a call also moves the caller's engine
// (kept in registers) out to memory, and GCC's inlining limits drop it as the readers grow.
__attribute__((always_inline)) inline int h264_cabac_engine_bin(h264_cabac_engine& e,
                                                                BiContextType* ctx)
{
    uint32_t code = ctx->code;
    uint32_t at = code * 8 + (e.range >> 6);
    uint32_t rlps = h264_cabac_tables.lps_range[at];
    uint32_t lps_shift = h264_cabac_tables.lps_shift[at];
    // The offset against range - rLPS: the look-ahead bits below it cannot change the outcome.
    // All ones for the less probable symbol, by the sign of range - 1 - offset - rLPS (all
    // below 512), which keeps the compiler from branching on it. range - 1 - offset does not
    // wait for the table.
    int32_t room = static_cast<int32_t>(e.range - 1 - static_cast<uint32_t>(e.value >> 33));
    uint32_t mask = static_cast<uint32_t>((room - static_cast<int32_t>(rlps)) >> 31);
    uint32_t range = e.range - rlps;
    uint64_t wide_mask = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mask)));
    uint64_t value = e.value - ((static_cast<uint64_t>(range) << 33) & wide_mask);
    // Renormalisation to 256..510 without a bit scan on the new range: after the more probable
    // symbol range - rLPS is at least 128 (doubled when below 256), after the less probable one
    // the table holds the shifts of rLPS.
    uint32_t lps_range = h264_cabac_tables.lps_renorm[at];
    uint32_t n;
    uint32_t new_range;
#if defined(__x86_64__)
    // The carry of the first compare is the more probable symbol's shift; the less probable
    // one's values replace it by conditional moves. The compiler turns such selections into
    // branches on the symbol or into longer arithmetic.
    uint32_t below = e.range - 256; // range - rLPS < 256 when below < rLPS
    n = 0;
    new_range = range;
    __asm__("cmpl %[rlps], %[below]\n\t"
            "adcl $0, %[n]\n\t"
            "shll %%cl, %[new_range]\n\t"
            "cmpl %[rlps], %[room]\n\t"
            "cmovl %[lps_range], %[new_range]\n\t"
            "cmovl %[lps_shift], %[n]"
            : [new_range] "+&r"(new_range), [n] "+&c"(n)
            : [rlps] "r"(rlps), [below] "r"(below), [room] "r"(room), [lps_range] "r"(lps_range),
              [lps_shift] "r"(lps_shift)
            : "cc");
#else
    uint32_t mps_shift = (range >> 8) ^ 1;
    n = mps_shift ^ ((mps_shift ^ lps_shift) & mask);
    new_range = range << mps_shift;
    new_range = new_range ^ ((new_range ^ lps_range) & mask);
#endif
    e.range = new_range;
    uint32_t index = code ^ mask;
    // 128 + index wraps to 127 - code for the less probable symbol.
    ctx->code = h264_cabac_tables.transition[128 + index];
    value <<= n;
    if (h264_cabac_empty(value)) {
        value = h264_cabac_refill(e.dep, value);
    }
    e.value = value;
    return static_cast<int>(index & 1);
}

// One bin of context ctx for callers that hold no engine of their own.
inline int biari_decode_symbol(DecodingEnvironment* dep, BiContextType* ctx)
{
    h264_cabac_engine e = h264_cabac_engine_load(dep);
    int bin = h264_cabac_engine_bin(e, ctx);
    h264_cabac_engine_store(e);
    return bin;
}

// The same steps as biari_decode_symbol_eq_prob; the bin as a mask (all ones for 1).
inline uint64_t h264_cabac_engine_bypass_mask(h264_cabac_engine& e)
{
    uint64_t value = e.value << 1;
    if (h264_cabac_empty(value)) {
        value = h264_cabac_refill(e.dep, value);
    }
    uint64_t scaled = static_cast<uint64_t>(e.range) << 33;
    uint64_t mask = h264_cabac_bypass_mask(value, scaled);
    e.value = value - (scaled & mask);
    return mask;
}

inline int h264_cabac_engine_bypass(h264_cabac_engine& e)
{
    return static_cast<int>(h264_cabac_engine_bypass_mask(e) & 1);
}

// magnitude with the sign of the next bypass bin (1: negative), without a branch on it.
inline int h264_cabac_engine_signed(h264_cabac_engine& e, int magnitude)
{
    int mask = static_cast<int>(h264_cabac_engine_bypass_mask(e));
    return (magnitude ^ mask) - mask;
}

// ---------------------------------------------------------------------------------------------
// Encoding engine; output goes to the bit writer as whole bytes.

void arienco_start_encoding(EncodingEnvironment* eep, bs_wr* writer);
void arienco_reset_EC(EncodingEnvironment* eep);
void biari_encode_symbol_final(EncodingEnvironment* eep, short bin);
void arienco_done_encoding(EncodingEnvironment* eep);

// low reaches this value when an interval addition carries into the bits already output.
static const uint32_t H264_CABAC_ONE = 1u << 26;

// The encoding engine in locals for a run of bins, for the same reason as the decoder's: the
// context updates are byte stores that may alias the environment. Load, encode, store back
// before the next use of the environment.
struct h264_cabac_encoder_engine
{
    uint32_t low;
    uint32_t range;
    int32_t bits_to_go;
    EncodingEnvironment* eep;
};

inline h264_cabac_encoder_engine h264_cabac_encoder_load(EncodingEnvironment* eep)
{
    return {eep->low, eep->range, eep->bits_to_go, eep};
}

inline void h264_cabac_encoder_store(const h264_cabac_encoder_engine& e)
{
    e.eep->low = e.low;
    e.eep->range = e.range;
    e.eep->bits_to_go = e.bits_to_go;
}

// The rare work after a bin, out of line: a carry into the output and a whole 16-bit chunk.
// It takes and gives back low and bits_to_go in registers (bits_to_go in the high half of the
// result), so that the caller's engine never goes through memory.
uint64_t h264_cabac_encoder_settle(EncodingEnvironment* eep, uint32_t low, int32_t bits_to_go);

inline void h264_cabac_encoder_settle_if_due(h264_cabac_encoder_engine& e)
{
    if (e.bits_to_go <= 0 || e.low >= H264_CABAC_ONE) {
        uint64_t settled = h264_cabac_encoder_settle(e.eep, e.low, e.bits_to_go);
        e.low = static_cast<uint32_t>(settled);
        e.bits_to_go = static_cast<int32_t>(settled >> 32);
    }
}

// One bin of context ctx (clause 9.3.4.2). The less probable symbol's shift and renormalised
// range come from the tables at rLPS's index, the more probable one's shift from the compare
// of the new range with 256 (at most one doubling). low stays below H264_CABAC_ONE between
// bins, and the more probable symbol leaves it as it is: then only a whole chunk can be due.
inline void h264_cabac_encoder_bin(h264_cabac_encoder_engine& e, unsigned bin, BiContextType* ctx)
{
    uint32_t code = ctx->code;
    uint32_t at = code * 8 + (e.range >> 6);
    uint32_t rlps = h264_cabac_tables.lps_range[at];
    uint32_t range = e.range - rlps;
    if (bin == (code & 1)) {
        ctx->code = h264_cabac_tables.transition[128 + code];
        int n = range < 256 ? 1 : 0;
        e.range = range << n;
        e.bits_to_go -= n;
        if (e.bits_to_go <= 0) {
            uint64_t settled = h264_cabac_encoder_settle(e.eep, e.low, e.bits_to_go);
            e.low = static_cast<uint32_t>(settled);
            e.bits_to_go = static_cast<int32_t>(settled >> 32);
        }
        return;
    }
    e.low += range << e.bits_to_go;
    e.range = h264_cabac_tables.lps_renorm[at];
    ctx->code = h264_cabac_tables.transition[127 - code];
    e.bits_to_go -= h264_cabac_tables.lps_shift[at];
    h264_cabac_encoder_settle_if_due(e);
}

// One bypass bin (clause 9.3.4.4).
inline void h264_cabac_encoder_bypass(h264_cabac_encoder_engine& e, unsigned bin)
{
    --e.bits_to_go;
    e.low += (e.range << e.bits_to_go) & (0u - bin);
    h264_cabac_encoder_settle_if_due(e);
}

// coeff_abs_level_minus1 behind its first bin, as unary_exp_golomb_level_encode.
h264_cabac_encoder_engine h264_cabac_encoder_level(h264_cabac_encoder_engine e, unsigned value,
                                                   BiContextType* ctx);

// One bin of context ctx for callers that hold no engine of their own.
inline void biari_encode_symbol(EncodingEnvironment* eep, short bin, BiContextType* ctx)
{
    h264_cabac_encoder_engine e = h264_cabac_encoder_load(eep);
    h264_cabac_encoder_bin(e, static_cast<unsigned>(bin), ctx);
    h264_cabac_encoder_store(e);
}

inline void biari_encode_symbol_eq_prob(EncodingEnvironment* eep, short bin)
{
    h264_cabac_encoder_engine e = h264_cabac_encoder_load(eep);
    h264_cabac_encoder_bypass(e, bin ? 1u : 0u);
    h264_cabac_encoder_store(e);
}

// ---------------------------------------------------------------------------------------------
// Binarisations. `ctx` is the context of the first bin; `offset` is added for the later bins.

unsigned unary_bin_decode(DecodingEnvironment* dep, BiContextType* ctx, int offset);
void unary_bin_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx, int offset);
// Truncated unary with cMax = max + 1 (decode) and cMax = max (encode): the decoders pass one
// less than the encoder for the same element.
unsigned unary_bin_max_decode(DecodingEnvironment* dep, BiContextType* ctx, int offset,
                              unsigned max);
void unary_bin_max_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx, int offset,
                          unsigned max);
// coeff_abs_level_minus1 behind its first bin: up to 13 bins on ctx, then Exp-Golomb(0).
unsigned unary_exp_golomb_level_decode(DecodingEnvironment* dep, BiContextType* ctx);
void unary_exp_golomb_level_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx);
// mvd magnitude behind its first bin: up to 8 prefix bins, then Exp-Golomb(3).
unsigned unary_exp_golomb_mv_decode(DecodingEnvironment* dep, BiContextType* ctx, unsigned max_bin);
void unary_exp_golomb_mv_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx,
                                unsigned max_bin);
// k-th order Exp-Golomb in bypass bins (clause 9.3.2.3).
unsigned exp_golomb_decode_eq_prob(DecodingEnvironment* dep, int k);
void exp_golomb_encode_eq_prob(EncodingEnvironment* eep, unsigned value, int k);
