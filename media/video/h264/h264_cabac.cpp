// The CABAC engines (clauses 9.3.1.1, 9.3.3.2 and 9.3.4) with 16-bit data movement, and the
// binarisations shared by the slice coders.
#include "media/video/h264/h264_cabac.h"

#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_debug.h"

namespace {

// Table 9-44.
constexpr uint8_t h264_cabac_range_lps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// Table 9-45: transIdxMPS (row 0) and transIdxLPS (row 1).
constexpr uint8_t h264_cabac_next_state[2][64] = {
    {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
     23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
     45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 62, 63},
    {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
     18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
     31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63}};

// The tables over context codes (state * 2 + MPS), built at compile time.
constexpr h264_cabac_lps_table h264_cabac_make_lps_range()
{
    h264_cabac_lps_table t{};
    for (int code = 0; code < 128; ++code) {
        for (int q = 0; q < 4; ++q) {
            t[8 * code + 4 + q] = h264_cabac_range_lps[code >> 1][q];
        }
    }
    return t;
}

// Left shifts that bring rLPS back to 256..510.
constexpr int h264_cabac_shifts_of(int rlps)
{
    int shift = 0;
    while ((rlps << shift) < 256) {
        ++shift;
    }
    return shift;
}

constexpr h264_cabac_lps_table h264_cabac_make_lps_shift()
{
    h264_cabac_lps_table t{};
    for (int code = 0; code < 128; ++code) {
        for (int q = 0; q < 4; ++q) {
            t[8 * code + 4 + q] =
                static_cast<uint8_t>(h264_cabac_shifts_of(h264_cabac_range_lps[code >> 1][q]));
        }
    }
    return t;
}

constexpr h264_cabac_renorm_table h264_cabac_make_lps_renorm()
{
    h264_cabac_renorm_table t{};
    for (int code = 0; code < 128; ++code) {
        for (int q = 0; q < 4; ++q) {
            int rlps = h264_cabac_range_lps[code >> 1][q];
            t[8 * code + 4 + q] = static_cast<uint16_t>(rlps << h264_cabac_shifts_of(rlps));
        }
    }
    return t;
}

constexpr h264_cabac_transition_table h264_cabac_make_transition()
{
    h264_cabac_transition_table t{};
    for (int code = 0; code < 128; ++code) {
        int s = code >> 1;
        int mps = code & 1;
        t[128 + code] = static_cast<uint8_t>(h264_cabac_next_state[0][s] * 2 + mps);
        // The symbols swap roles after a less probable one in state 0.
        int lps_mps = s == 0 ? 1 - mps : mps;
        t[127 - code] = static_cast<uint8_t>(h264_cabac_next_state[1][s] * 2 + lps_mps);
    }
    return t;
}

} // namespace

const h264_cabac_table_set h264_cabac_tables = {
    h264_cabac_make_lps_renorm(), h264_cabac_make_lps_range(), h264_cabac_make_lps_shift(),
    h264_cabac_make_transition()};

void h264_cabac_init_context(BiContextType* ctx, int m, int n, int qp)
{
    int pre = ((m * qp) >> 4) + n;
    pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
    ctx->code = static_cast<uint8_t>(pre <= 63 ? (63 - pre) * 2 : (pre - 64) * 2 + 1);
}

namespace {

void h264_cabac_init_set(BiContextType* ctx, const h264_cabac_init_pair* pairs, int count, int qp)
{
    for (int i = 0; i < count; ++i) {
        h264_cabac_init_context(&ctx[i], pairs[i].m, pairs[i].n, qp);
    }
}

} // namespace

void h264_encoder_init_cabac_contexts(MotionInfoContexts* motion, TextureInfoContexts* texture,
                                      bool intra_slice, int qp, int model)
{
    static_assert(sizeof(MotionInfoContexts) == 83 * sizeof(BiContextType), "motion layout");
    static_assert(sizeof(TextureInfoContexts) == 465 * sizeof(BiContextType), "texture layout");
    BiContextType* m = &motion->mb_type_contexts[0][0];
    BiContextType* t = &texture->transform_size_contexts[0];
    if (intra_slice) {
        h264_cabac_init_set(m, h264_cabac_init_motion_i, 33, qp);
        h264_cabac_init_set(t, h264_cabac_init_texture_i, 465, qp);
        return;
    }
    static const h264_cabac_init_pair* const motion_tables[3] = {
        h264_cabac_init_motion_p0, h264_cabac_init_motion_p1, h264_cabac_init_motion_p2};
    static const h264_cabac_init_pair* const texture_tables[3] = {
        h264_cabac_init_texture_p0, h264_cabac_init_texture_p1, h264_cabac_init_texture_p2};
    int k = model >= 0 && model <= 2 ? model : 0;
    h264_cabac_init_set(m, motion_tables[k], 83, qp);
    h264_cabac_init_set(t, texture_tables[k], 465, qp);
}

// ---------------------------------------------------------------------------------------------
// Decoding engine

namespace {

uint32_t h264_cabac_getbyte(DecodingEnvironment* dep)
{
    int at = (*dep->position)++;
    return at < dep->length ? dep->buffer[at] : 0x77;
}

} // namespace

int h264_cabac_lookahead_bits(const DecodingEnvironment* dep)
{
    return 32 - __builtin_ctzll(dep->value);
}

int h264_cabac_word_position(const DecodingEnvironment* dep)
{
    // The word engine held 1-16 look-ahead bits after every bin, and it had taken an odd number
    // of bytes (the first, then words): one such count lies within 16 bits behind the bits used.
    int used = 8 * (*dep->position - dep->start) - h264_cabac_lookahead_bits(dep);
    return dep->start + (((used + 8) >> 3) | 1);
}

void arideco_start_decoding(DecodingEnvironment* dep, int length, const uint8_t* buffer,
                            int first_position, int* position)
{
    dep->buffer = buffer;
    dep->length = length;
    dep->start = first_position;
    dep->position = position;
    *position = first_position;
    dep->marker = H264_CABAC_MARKER;
    // The 9-bit offset and 31 look-ahead bits, the sentinel bit under them.
    uint64_t value = static_cast<uint64_t>(h264_cabac_getbyte(dep)) << 34;
    value |= h264_cabac_next_chunk(dep) << 2;
    dep->value = value | 2;
    dep->range = 510;
}

void arideco_done_decoding(DecodingEnvironment* dep)
{
    zv_media_assertf(dep->marker == H264_CABAC_MARKER, "dep->marker==0xbeef");
    (*dep->position)++;
}

int biari_decode_final(DecodingEnvironment* dep)
{
    return h264_cabac_decode_final(dep);
}

// ---------------------------------------------------------------------------------------------
// Encoding engine

namespace {

// The pending bytes go out as one field, the highest first; a carry past the highest is dropped.
void h264_cabac_flush_pending(EncodingEnvironment* eep)
{
    if (eep->pending >= 0) {
        int n = 8 * (eep->pending + 1);
        uint32_t bytes = n == 32 ? eep->buffer : eep->buffer & ((1u << n) - 1);
        bs_wr_write(eep->writer, bytes, n);
        eep->pending = -1;
    }
    eep->buffer = 0;
}

void h264_cabac_put_word(EncodingEnvironment* eep, uint32_t word)
{
    if (eep->pending >= 3) {
        h264_cabac_flush_pending(eep);
    }
    eep->buffer = (eep->buffer << 16) + word;
    eep->pending += 2;
}

void h264_cabac_put_chunk(EncodingEnvironment* eep, uint32_t chunk)
{
    while (eep->chunks_outstanding > 0) {
        h264_cabac_put_word(eep, 0xFFFF);
        --eep->chunks_outstanding;
    }
    h264_cabac_put_word(eep, chunk);
}

void h264_cabac_put_byte(EncodingEnvironment* eep, uint32_t byte)
{
    if (eep->pending >= 3) {
        h264_cabac_flush_pending(eep);
    }
    eep->buffer = (eep->buffer << 8) + (byte & 0xFF);
    eep->pending += 1;
}

// A carry out of low: the held-back 0xFFFF chunks become 0x0000 and the pending bytes gain one.
void h264_cabac_carry(EncodingEnvironment* eep)
{
    eep->buffer += 1;
    while (eep->chunks_outstanding > 0) {
        h264_cabac_put_word(eep, 0);
        --eep->chunks_outstanding;
    }
}

void h264_cabac_check_carry(EncodingEnvironment* eep)
{
    if (eep->low >= H264_CABAC_ONE) {
        eep->low -= H264_CABAC_ONE;
        h264_cabac_carry(eep);
    }
}

void h264_cabac_emit(EncodingEnvironment* eep)
{
    uint32_t chunk = (eep->low >> 10) & 0xFFFF;
    eep->low = (eep->low << 16) & (H264_CABAC_ONE - 1);
    eep->bits_to_go += 16;
    if (chunk == 0xFFFF) {
        ++eep->chunks_outstanding;
    } else {
        h264_cabac_put_chunk(eep, chunk);
    }
}

} // namespace

void arienco_start_encoding(EncodingEnvironment* eep, bs_wr* writer)
{
    eep->writer = writer;
    eep->low = 0;
    eep->range = 510;
    eep->buffer = 0;
    eep->bits_to_go = 17;
    eep->chunks_outstanding = 0;
    eep->pending = -1;
}

void arienco_reset_EC(EncodingEnvironment*) {}

uint64_t h264_cabac_encoder_settle(EncodingEnvironment* eep, uint32_t low, int32_t bits_to_go)
{
    eep->low = low;
    eep->bits_to_go = bits_to_go;
    h264_cabac_check_carry(eep);
    if (eep->bits_to_go <= 0) {
        h264_cabac_emit(eep);
    }
    return static_cast<uint64_t>(static_cast<uint32_t>(eep->bits_to_go)) << 32 | eep->low;
}

void biari_encode_symbol_final(EncodingEnvironment* eep, short bin)
{
    uint32_t range = eep->range - 2;
    if (!bin) {
        eep->range = range;
        if (range >= 256) {
            return;
        }
        eep->range <<= 1;
        if (--eep->bits_to_go > 0) {
            return;
        }
    } else {
        eep->low += range << eep->bits_to_go;
        eep->range = 256;
        eep->bits_to_go -= 7;
        h264_cabac_check_carry(eep);
        if (eep->bits_to_go > 0) {
            return;
        }
    }
    h264_cabac_emit(eep);
}

void arienco_done_encoding(EncodingEnvironment* eep)
{
    int r = 16 - eep->bits_to_go;
    uint32_t low = eep->low;
    if (r <= 5) {
        uint32_t b = ((low >> 18) & (0xFFFFFFFFu << (6 - r))) & 0xFF;
        b |= 1u << (5 - r);
        while (eep->chunks_outstanding > 0) {
            h264_cabac_put_word(eep, 0xFFFF);
            --eep->chunks_outstanding;
        }
        h264_cabac_put_byte(eep, b);
        h264_cabac_flush_pending(eep);
    } else if (r <= 13) {
        while (eep->chunks_outstanding > 0) {
            h264_cabac_put_word(eep, 0xFFFF);
            --eep->chunks_outstanding;
        }
        h264_cabac_put_byte(eep, (low >> 18) & 0xFF);
        h264_cabac_flush_pending(eep);
        uint32_t last =
            r == 6 ? 0x80 : ((low >> 10) & (0xFFFFFFFFu << (14 - r))) + (1u << (13 - r));
        bs_wr_write(eep->writer, last & 0xFF, 8);
    } else {
        h264_cabac_put_chunk(eep, (low >> 10) & 0xFFFF);
        h264_cabac_flush_pending(eep);
        uint32_t last =
            r == 14 ? 0x80 : ((low >> 2) & (0xFFFFFFFFu << (22 - r))) + (1u << (21 - r));
        bs_wr_write(eep->writer, last & 0xFF, 8);
    }
    eep->bits_to_go = 8;
}

// ---------------------------------------------------------------------------------------------
// Binarisations

// The decoding binarisations keep the engine in locals over their bins (h264_cabac_engine).

unsigned unary_bin_decode(DecodingEnvironment* dep, BiContextType* ctx, int offset)
{
    h264_cabac_engine e = h264_cabac_engine_load(dep);
    unsigned value = 0;
    if (h264_cabac_engine_bin(e, ctx)) {
        BiContextType* next = ctx + offset;
        value = 1;
        while (h264_cabac_engine_bin(e, next)) {
            ++value;
        }
    }
    h264_cabac_engine_store(e);
    return value;
}

void unary_bin_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx, int offset)
{
    // No value reaches the largest unsigned, so its closing 0 is always written.
    unary_bin_max_encode(eep, value, ctx, offset, ~0u);
}

unsigned unary_bin_max_decode(DecodingEnvironment* dep, BiContextType* ctx, int offset,
                              unsigned max)
{
    h264_cabac_engine e = h264_cabac_engine_load(dep);
    unsigned value = static_cast<unsigned>(h264_cabac_engine_bin(e, ctx));
    if (value != 0 && max != 0) {
        BiContextType* next = ctx + offset;
        while (value <= max && h264_cabac_engine_bin(e, next)) {
            ++value;
        }
    }
    h264_cabac_engine_store(e);
    return value;
}

void unary_bin_max_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx, int offset,
                          unsigned max)
{
    h264_cabac_encoder_engine e = h264_cabac_encoder_load(eep);
    if (value == 0) {
        h264_cabac_encoder_bin(e, 0, ctx);
    } else {
        h264_cabac_encoder_bin(e, 1, ctx);
        BiContextType* next = ctx + offset;
        for (unsigned i = 1; i < value; ++i) {
            h264_cabac_encoder_bin(e, 1, next);
        }
        if (value < max) {
            h264_cabac_encoder_bin(e, 0, next);
        }
    }
    h264_cabac_encoder_store(e);
}

namespace {

unsigned h264_cabac_engine_exp_golomb(h264_cabac_engine& e, int k)
{
    unsigned value = 0;
    while (k < 32 && h264_cabac_engine_bypass(e)) {
        value += 1u << k;
        ++k;
    }
    unsigned binary = 0;
    while (k-- > 0) {
        binary = (binary << 1) | static_cast<unsigned>(h264_cabac_engine_bypass(e));
    }
    return value + binary;
}

} // namespace

unsigned exp_golomb_decode_eq_prob(DecodingEnvironment* dep, int k)
{
    h264_cabac_engine e = h264_cabac_engine_load(dep);
    unsigned value = h264_cabac_engine_exp_golomb(e, k);
    h264_cabac_engine_store(e);
    return value;
}

namespace {

void h264_cabac_encoder_exp_golomb(h264_cabac_encoder_engine& e, unsigned value, int k)
{
    while (k < 32 && value >= (1u << k)) {
        h264_cabac_encoder_bypass(e, 1);
        value -= 1u << k;
        ++k;
    }
    h264_cabac_encoder_bypass(e, 0);
    while (k-- > 0) {
        h264_cabac_encoder_bypass(e, (value >> k) & 1);
    }
}

} // namespace

void exp_golomb_encode_eq_prob(EncodingEnvironment* eep, unsigned value, int k)
{
    h264_cabac_encoder_engine e = h264_cabac_encoder_load(eep);
    h264_cabac_encoder_exp_golomb(e, value, k);
    h264_cabac_encoder_store(e);
}

unsigned unary_exp_golomb_level_decode(DecodingEnvironment* dep, BiContextType* ctx)
{
    h264_cabac_engine e = h264_cabac_engine_load(dep);
    unsigned value = 0;
    if (h264_cabac_engine_bin(e, ctx)) {
        value = 1;
        while (value < 13 && h264_cabac_engine_bin(e, ctx)) {
            ++value;
        }
        if (value == 13) {
            value += h264_cabac_engine_exp_golomb(e, 0);
        }
    }
    h264_cabac_engine_store(e);
    return value;
}

h264_cabac_encoder_engine h264_cabac_encoder_level(h264_cabac_encoder_engine e, unsigned value,
                                                   BiContextType* ctx)
{
    unsigned ones = value < 13 ? value : 13;
    for (unsigned i = 0; i < ones; ++i) {
        h264_cabac_encoder_bin(e, 1, ctx);
    }
    if (value < 13) {
        h264_cabac_encoder_bin(e, 0, ctx);
    } else {
        h264_cabac_encoder_exp_golomb(e, value - 13, 0);
    }
    return e;
}

void unary_exp_golomb_level_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx)
{
    h264_cabac_encoder_store(h264_cabac_encoder_level(h264_cabac_encoder_load(eep), value, ctx));
}

unsigned unary_exp_golomb_mv_decode(DecodingEnvironment* dep, BiContextType* ctx, unsigned max_bin)
{
    h264_cabac_engine e = h264_cabac_engine_load(dep);
    unsigned value = 0;
    if (h264_cabac_engine_bin(e, ctx)) {
        ++ctx;
        unsigned bin = 1;
        value = 1;
        bool more = true;
        while (more && value < 8) {
            ++bin;
            more = h264_cabac_engine_bin(e, ctx) != 0;
            if (bin == 2 || bin == max_bin) {
                ++ctx;
            }
            value += more ? 1 : 0;
        }
        if (more) {
            value += h264_cabac_engine_exp_golomb(e, 3);
        }
    }
    h264_cabac_engine_store(e);
    return value;
}

void unary_exp_golomb_mv_encode(EncodingEnvironment* eep, unsigned value, BiContextType* ctx,
                                unsigned max_bin)
{
    h264_cabac_encoder_engine e = h264_cabac_encoder_load(eep);
    if (value == 0) {
        h264_cabac_encoder_bin(e, 0, ctx);
        h264_cabac_encoder_store(e);
        return;
    }
    h264_cabac_encoder_bin(e, 1, ctx);
    ++ctx;
    unsigned ones = value < 8 ? value : 8;
    unsigned bin = 1;
    for (unsigned i = 1; i < ones; ++i) {
        ++bin;
        h264_cabac_encoder_bin(e, 1, ctx);
        if (bin == 2 || bin == max_bin) {
            ++ctx;
        }
    }
    if (value < 8) {
        h264_cabac_encoder_bin(e, 0, ctx);
    } else {
        h264_cabac_encoder_exp_golomb(e, value - 8, 3);
    }
    h264_cabac_encoder_store(e);
}
