// Boundary-strength derivation (clause 8.7.2.1), batching of records per row, and the portable
// sample filters (clauses 8.7.2.3 and 8.7.2.4).
#include "media/video/h264/h264_deblocking.h"

#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint32_t* h264_mb_record(const h264_deblocking_state* s, int mb_x, int mb_y)
{
    const uint8_t* base = s->cavlc ? reinterpret_cast<const uint8_t*>(s->cavlc)
                                   : reinterpret_cast<const uint8_t*>(s->cabac);
    return reinterpret_cast<const uint32_t*>(
        base + (static_cast<long>(mb_y) * s->width_mbs + mb_x) * s->record_stride);
}

uint32_t h264_vector(const h264_deblocking_state* s, int bx, int by)
{
    return s->vectors[by * s->vector_stride + bx];
}

bool h264_vectors_differ(uint32_t a, uint32_t b)
{
    if ((a >> 28) != (b >> 28)) {
        return true;
    }
    int dx = static_cast<int16_t>(a & 0xFFFF) - static_cast<int16_t>(b & 0xFFFF);
    int dy = (static_cast<int32_t>(a << 4) >> 20) - (static_cast<int32_t>(b << 4) >> 20);
    return std::abs(dx) >= 4 || std::abs(dy) >= 4;
}

// Bits 0, 4, 8 and 12 (one column of a block mask) as bits 0-3.
unsigned h264_column_bits(unsigned mask)
{
    mask &= 0x1111;
    return (mask | (mask >> 3) | (mask >> 6) | (mask >> 9)) & 0xF;
}

// Edge words of a direction from its per-edge coefficient bits (4 bits, one a segment, in
// coded_edges) and motion differences: 2 where either side has coefficients, else 1 where the
// vectors differ, segment k in bits 12 - 4k.
void h264_inter_edge_words(uint32_t coded_edges, uint32_t differ, uint32_t words[4])
{
    // Segment bits 0-3 spread to the low bit of nibbles 3-0.
    static const uint16_t spread[16] = {0x0000, 0x1000, 0x0100, 0x1100, 0x0010, 0x1010,
                                        0x0110, 0x1110, 0x0001, 0x1001, 0x0101, 0x1101,
                                        0x0011, 0x1011, 0x0111, 0x1111};
    for (int e = 0; e < 4; ++e) {
        unsigned coded = (coded_edges >> (4 * e)) & 0xF;
        unsigned moved = (differ >> (4 * e)) & 0xF & ~coded;
        words[e] = (static_cast<uint32_t>(spread[coded]) << 1) | spread[moved];
    }
}

void h264_deblocking_reset_lists(h264_deblocking_state* s)
{
    s->luma_through = 0;
    s->chroma_through = 0;
    s->batch_count = 0;
}

void h264_deblocking_append(uint32_t* list, uint32_t* through, uint32_t max, const uint32_t* words,
                            int n, const char* what)
{
    zv_media_assertf(*through + n <= max, "%s", what);
    std::memcpy(list + *through, words, n * sizeof(uint32_t));
    *through += n;
}

// Record length from its kind word.
int h264_record_words(uint32_t kind_word, bool luma)
{
    if ((kind_word & H264_DEBLOCK_FULL) == H264_DEBLOCK_FULL) {
        return luma ? 6 : 4;
    }
    return 3;
}

struct h264_edge_thresholds
{
    int index_a;
    int index_b;
};

h264_edge_thresholds h264_thresholds(int qp_av, const h264_deblocking_state* s)
{
    return {h264_clip3(0, 51, qp_av + 2 * s->alpha_offset_div2),
            h264_clip3(0, 51, qp_av + 2 * s->beta_offset_div2)};
}

} // namespace

int h264_deblocking_state_init(h264_deblocking_state* s, videosurface* picture, const char* name,
                               int flag)
{
    zv_media_assertf(s != nullptr, "s!=0");
    std::memset(s, 0, sizeof(*s));
    s->picture = picture;
    s->width_mbs = picture ? (picture->width + 15) >> 4 : 0;
    s->last_mb_x = -1;
    s->row = -1;
    s->luma_max = H264_DEBLOCK_LUMA_WORDS;
    s->chroma_max = H264_DEBLOCK_CHROMA_WORDS;
    s->name = name;
    s->flag = flag;
    return s->width_mbs;
}

void h264_deblocking_state_new_row(h264_deblocking_state* s, int mb_x, int mb_y,
                                   const uint32_t* vectors, int vector_stride,
                                   const h264_cavlc_mb* cavlc, const h264_cabac_mb* cabac,
                                   int record_stride)
{
    if (!s) {
        return;
    }
    if (mb_y == s->row && mb_x == s->last_mb_x + 1) {
        return;
    }
    if (s->row != -1 && s->row != mb_y) {
        h264_deblocking_state_flush(s);
    }
    s->row = mb_y;
    s->last_mb_x = mb_x - 1;
    s->vectors = vectors;
    s->vector_stride = vector_stride;
    s->cavlc = cavlc;
    s->cabac = cabac;
    s->record_stride = record_stride;
    h264_deblocking_reset_lists(s);
}

void h264_deblocking_state_dbf_info(h264_deblocking_state* s, int disable_deblocking_filter_idc,
                                    int alpha_offset_div2, int beta_offset_div2,
                                    int chroma_qp_index_offset)
{
    if (!s) {
        return;
    }
    s->disable_deblocking_filter_idc = static_cast<int8_t>(disable_deblocking_filter_idc);
    s->alpha_offset_div2 = static_cast<int8_t>(alpha_offset_div2);
    s->beta_offset_div2 = static_cast<int8_t>(beta_offset_div2);
    s->chroma_qp_index_offset = static_cast<int8_t>(chroma_qp_index_offset);
}

void h264_deblock_mb(h264_deblocking_state* s, int mb_x, int mb_y, int alpha_offset_div2,
                     int beta_offset_div2)
{
    if (!s) {
        return;
    }
    if (alpha_offset_div2 != s->alpha_offset_div2 || beta_offset_div2 != s->beta_offset_div2) {
        dbgout("deblock offset change", s->alpha_offset_div2, alpha_offset_div2,
               s->beta_offset_div2, beta_offset_div2);
        h264_deblocking_state_flush(s);
        s->alpha_offset_div2 = static_cast<int8_t>(alpha_offset_div2);
        s->beta_offset_div2 = static_cast<int8_t>(beta_offset_div2);
        s->row = mb_y;
    } else if (mb_y != s->row || s->batch_count >= H264_DEBLOCK_BATCH) {
        h264_deblocking_state_flush(s);
        s->row = mb_y;
    }
    s->last_mb_x = mb_x;
    if (s->disable_deblocking_filter_idc == 1) {
        return;
    }
    s->batch_count++;

    const uint32_t* cur = h264_mb_record(s, mb_x, mb_y);
    const uint32_t* left = mb_x > 0 ? h264_mb_record(s, mb_x - 1, mb_y) : nullptr;
    const uint32_t* above = mb_y > 0 ? h264_mb_record(s, mb_x, mb_y - 1) : nullptr;
    bool idc0 = s->disable_deblocking_filter_idc == 0;
    bool filter_left = left && (idc0 || (cur[1] & H264_MB_LEFT_AVAILABLE));
    bool filter_top = above && (idc0 || (cur[1] & H264_MB_TOP_AVAILABLE));
    int bx = 4 * mb_x;
    int by = 4 * mb_y;

    // Skipped macroblocks moving with their neighbours have no edge to filter.
    if (cur[1] & H264_MB_NO_RESIDUAL) {
        uint32_t v = h264_vector(s, bx, by);
        const uint32_t uniform = H264_MB_NO_RESIDUAL | H264_MB_ONE_VECTOR;
        bool left_same =
            !filter_left || ((left[1] & uniform) == uniform && h264_vector(s, bx - 1, by) == v);
        bool top_same =
            !filter_top || ((above[1] & uniform) == uniform && h264_vector(s, bx, by - 1) == v);
        if (left_same && top_same && (cur[1] & H264_MB_ONE_VECTOR)) {
            return;
        }
    }

    uint32_t vertical[4] = {0, 0, 0, 0};
    uint32_t horizontal[4] = {0, 0, 0, 0};
    if (cur[1] & H264_MB_INTRA) {
        vertical[0] = filter_left ? 0x4444 : 0;
        horizontal[0] = filter_top ? 0x4444 : 0;
        for (int e = 1; e < 4; ++e) {
            vertical[e] = horizontal[e] = 0x3333;
        }
    } else {
        // Coefficient bits (bit 4 row + column) of the q block or its p neighbour per edge,
        // gathered as 4 bits an edge (one a segment).
        unsigned nz = cur[0] & 0xFFFF;
        unsigned across_columns = nz | (nz << 1);
        unsigned across_rows = nz | (nz << 4);
        const uint32_t* q = s->vectors + static_cast<long>(by) * s->vector_stride + bx;
        bool left_inter = filter_left && !(left[1] & H264_MB_INTRA);
        bool top_inter = filter_top && !(above[1] & H264_MB_INTRA);
        uint32_t coded_vertical = 0;
        uint32_t coded_horizontal = across_rows & 0xFFF0;
        for (int e = 1; e < 4; ++e) {
            coded_vertical |= h264_column_bits(across_columns >> e) << (4 * e);
        }
        if (left_inter) {
            coded_vertical |= h264_column_bits(nz | (((left[0] & 0xFFFF) >> 3) & 0x1111));
        }
        if (top_inter) {
            coded_horizontal |= (nz | ((above[0] & 0xFFFF) >> 12)) & 0xF;
        }
        uint32_t differ_vertical = 0;
        uint32_t differ_horizontal = 0;
        if (!(cur[1] & H264_MB_ONE_VECTOR)) {
            h264_vector_differences(q, s->vector_stride, left_inter, top_inter, &differ_vertical,
                                    &differ_horizontal);
        } else if (left_inter || top_inter) {
            // One vector for the whole macroblock: only the outer edges can see a difference.
            uint32_t v = q[0];
            int stride = s->vector_stride;
            for (int k = 0; k < 4 && left_inter; ++k) {
                differ_vertical |= h264_vectors_differ(v, q[k * stride - 1]) ? 1u << k : 0;
            }
            for (int k = 0; k < 4 && top_inter; ++k) {
                differ_horizontal |= h264_vectors_differ(v, q[k - stride]) ? 1u << k : 0;
            }
        }
        h264_inter_edge_words(coded_vertical, differ_vertical, vertical);
        h264_inter_edge_words(coded_horizontal, differ_horizontal, horizontal);
        if (filter_left && !left_inter) {
            vertical[0] = 0x4444;
        } else if (!filter_left) {
            vertical[0] = 0;
        }
        if (filter_top && !top_inter) {
            horizontal[0] = 0x4444;
        } else if (!filter_top) {
            horizontal[0] = 0;
        }
    }

    int qp = h264_mb_flags_qp(cur[1]);
    int qp_above = above ? h264_mb_flags_qp(above[1]) : qp;
    int qp_left = left ? h264_mb_flags_qp(left[1]) : qp;
    int off = s->chroma_qp_index_offset;
    uint32_t position = (static_cast<uint32_t>(mb_x) << 16) | static_cast<uint32_t>(mb_y);
    uint32_t qps = static_cast<uint32_t>(qp | (qp_above << 8) | (qp_left << 16));
    uint32_t cqps =
        static_cast<uint32_t>(h264_chroma_qp(qp, off) | (h264_chroma_qp(qp_above, off) << 8) |
                              (h264_chroma_qp(qp_left, off) << 16));
    bool inner = false;
    for (int e = 1; e < 4; ++e) {
        inner |= (vertical[e] | horizontal[e]) != 0;
    }
    if (inner) {
        uint32_t luma[6] = {position, qps | H264_DEBLOCK_FULL};
        for (int e = 0; e < 4; ++e) {
            luma[2 + e] = (horizontal[e] << 16) | vertical[e];
        }
        uint32_t chroma[4] = {position, cqps | H264_DEBLOCK_FULL, luma[2], luma[4]};
        h264_deblocking_append(s->luma, &s->luma_through, s->luma_max, luma, 6,
                               "s->luma_through+6<=s->luma_max");
        h264_deblocking_append(s->chroma, &s->chroma_through, s->chroma_max, chroma, 4,
                               "s->chroma_through+4<=s->chroma_max");
    } else {
        uint32_t word = (horizontal[0] << 16) | vertical[0];
        uint32_t luma[3] = {position, qps | H264_DEBLOCK_OUTER, word};
        uint32_t chroma[3] = {position, cqps | H264_DEBLOCK_OUTER, word};
        h264_deblocking_append(s->luma, &s->luma_through, s->luma_max, luma, 3,
                               "s->luma_through+3<=s->luma_max");
        h264_deblocking_append(s->chroma, &s->chroma_through, s->chroma_max, chroma, 3,
                               "s->chroma_through+3<=s->chroma_max");
    }
}

void h264_deblocking_state_flush(h264_deblocking_state* s)
{
    if (!s) {
        return;
    }
    if (s->luma_through > 0) {
        h264_dispatch_table.flush_luma_row(s, s->row, s->luma, static_cast<int>(s->luma_through));
    }
    if (s->chroma_through > 0) {
        h264_dispatch_table.flush_chroma_row(s, s->row, s->chroma,
                                             static_cast<int>(s->chroma_through));
    }
    h264_deblocking_reset_lists(s);
    s->row = -1;
}

void h264_deblocking_state_remove_all_after(h264_deblocking_state* s, int mb_x, int mb_y)
{
    if (!s) {
        return;
    }
    uint32_t* lists[2] = {s->luma, s->chroma};
    uint32_t* through[2] = {&s->luma_through, &s->chroma_through};
    for (int l = 0; l < 2; ++l) {
        uint32_t at = 0;
        while (at < *through[l]) {
            uint32_t pos = lists[l][at];
            int row = static_cast<int>(pos & 0xFFFF);
            int x = static_cast<int>(pos >> 16);
            if (row > mb_y || (row == mb_y && x >= mb_x)) {
                break;
            }
            at += h264_record_words(lists[l][at + 1], l == 0);
        }
        *through[l] = at;
    }
    s->last_mb_x = mb_x - 1;
}

// ---------------------------------------------------------------------------------------------
// Sample filters

void h264_deblocking_filter_luma_lines(uint8_t* pix, int step, int along,
                                       const h264_deblocking_edge& edge)
{
    int alpha = edge.alpha;
    int beta = edge.beta;
    for (int i = 0; i < 16; ++i) {
        int bs = edge.bs[i >> 2];
        if (bs == 0) {
            continue;
        }
        uint8_t* q = pix + i * along;
        int p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
        int q0 = q[0], q1 = q[step], q2 = q[2 * step];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) {
            continue;
        }
        int ap = std::abs(p2 - p0);
        int aq = std::abs(q2 - q0);
        if (bs < 4) {
            int tc0 = edge.tc0[i >> 2];
            int tc = tc0 + (ap < beta) + (aq < beta);
            int delta = h264_clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            q[-step] = h264_clip_pixel(p0 + delta);
            q[0] = h264_clip_pixel(q0 - delta);
            if (ap < beta) {
                q[-2 * step] = static_cast<uint8_t>(
                    p1 + h264_clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
            }
            if (aq < beta) {
                q[step] = static_cast<uint8_t>(
                    q1 + h264_clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
            }
            continue;
        }
        int p3 = q[-4 * step];
        int q3 = q[3 * step];
        bool strong = std::abs(p0 - q0) < ((alpha >> 2) + 2);
        if (ap < beta && strong) {
            q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
            q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
        } else {
            q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        }
        if (aq < beta && strong) {
            q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
            q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
        } else {
            q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

void h264_deblocking_filter_chroma_lines(uint8_t* pix, int step, int along,
                                         const h264_deblocking_edge& edge)
{
    int alpha = edge.alpha;
    int beta = edge.beta;
    if (alpha <= 1 && beta <= 1) {
        return; // no sample can change
    }
    for (int i = 0; i < 8; ++i) {
        int bs = edge.bs[i >> 1];
        if (bs == 0) {
            continue;
        }
        uint8_t* q = pix + i * along;
        int p0 = q[-step], p1 = q[-2 * step];
        int q0 = q[0], q1 = q[step];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) {
            continue;
        }
        if (bs < 4) {
            int tc = edge.tc0[i >> 1] + 1;
            int delta = h264_clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            q[-step] = h264_clip_pixel(p0 + delta);
            q[0] = h264_clip_pixel(q0 - delta);
        } else {
            q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

void h264_deblocking_filter_luma_edge(uint8_t* pix, int step, int along, uint32_t strengths,
                                      int index_a, int index_b)
{
    h264_deblocking_filter_luma_lines(pix, step, along,
                                      h264_deblocking_edge_at(strengths, index_a, index_b));
}

void h264_deblocking_filter_chroma_edge(uint8_t* pix, int step, int along, uint32_t strengths,
                                        int index_a, int index_b)
{
    h264_deblocking_filter_chroma_lines(pix, step, along,
                                        h264_deblocking_edge_at(strengths, index_a, index_b));
}

namespace {

typedef void (*h264_edge_filter_fn)(uint8_t* pix, int step, int along, uint32_t strengths,
                                    int index_a, int index_b);

template <h264_edge_filter_fn filter_edge>
void h264_flush_luma_row(h264_deblocking_state* s, const uint32_t* list, int words)
{
    int stride = s->picture->stride_y;
    for (int at = 0; at < words;) {
        uint32_t pos = list[at];
        uint32_t qps = list[at + 1];
        bool full = (qps & H264_DEBLOCK_FULL) == H264_DEBLOCK_FULL;
        int row = static_cast<int>(pos & 0xFFFF);
        int mb_x = static_cast<int>(pos >> 16);
        uint8_t* mb = s->picture->y + row * 16 * stride + mb_x * 16;
        int qp = qps & 0xFF;
        int qp_above = (qps >> 8) & 0xFF;
        int qp_left = (qps >> 16) & 0xFF;
        int edges = full ? 4 : 1;
        for (int dir = 0; dir < 2; ++dir) {
            for (int e = 0; e < edges; ++e) {
                uint32_t word = list[at + 2 + e];
                uint32_t strengths = dir == 0 ? (word & 0xFFFF) : (word >> 16);
                if (strengths == 0) {
                    continue;
                }
                int qp_av = e != 0 ? qp : (qp + (dir == 0 ? qp_left : qp_above) + 1) >> 1;
                h264_edge_thresholds t = h264_thresholds(qp_av, s);
                if (dir == 0) {
                    filter_edge(mb + 4 * e, 1, stride, strengths, t.index_a, t.index_b);
                } else {
                    filter_edge(mb + 4 * e * stride, stride, 1, strengths, t.index_a, t.index_b);
                }
            }
        }
        at += full ? 6 : 3;
    }
}

typedef void (*h264_pair_filter_fn)(uint8_t* u, uint8_t* v, int step, int along, uint32_t strengths,
                                    int index_a, int index_b);

// A one-plane edge filter on the same edge of both chroma planes.
template <h264_edge_filter_fn filter_edge>
void h264_filter_each_plane(uint8_t* u, uint8_t* v, int step, int along, uint32_t strengths,
                            int index_a, int index_b)
{
    filter_edge(u, step, along, strengths, index_a, index_b);
    filter_edge(v, step, along, strengths, index_a, index_b);
}

template <h264_pair_filter_fn filter_edges>
void h264_flush_chroma_row(h264_deblocking_state* s, const uint32_t* list, int words)
{
    int stride = s->picture->stride_uv;
    for (int at = 0; at < words;) {
        uint32_t pos = list[at];
        uint32_t qps = list[at + 1];
        bool full = (qps & H264_DEBLOCK_FULL) == H264_DEBLOCK_FULL;
        int row = static_cast<int>(pos & 0xFFFF);
        int mb_x = static_cast<int>(pos >> 16);
        int offset = row * 8 * stride + mb_x * 8;
        uint8_t* u = s->picture->u + offset;
        uint8_t* v = s->picture->v + offset;
        int qp = qps & 0xFF;
        int qp_above = (qps >> 8) & 0xFF;
        int qp_left = (qps >> 16) & 0xFF;
        int edges = full ? 2 : 1;
        for (int dir = 0; dir < 2; ++dir) {
            for (int e = 0; e < edges; ++e) {
                uint32_t word = list[at + 2 + e];
                uint32_t strengths = dir == 0 ? (word & 0xFFFF) : (word >> 16);
                if (strengths == 0) {
                    continue;
                }
                int qp_av = e != 0 ? qp : (qp + (dir == 0 ? qp_left : qp_above) + 1) >> 1;
                h264_edge_thresholds t = h264_thresholds(qp_av, s);
                if (dir == 0) {
                    filter_edges(u + 4 * e, v + 4 * e, 1, stride, strengths, t.index_a, t.index_b);
                } else {
                    filter_edges(u + 4 * e * stride, v + 4 * e * stride, stride, 1, strengths,
                                 t.index_a, t.index_b);
                }
            }
        }
        at += full ? 4 : 3;
    }
}

} // namespace

void h264_deblocking_state_flush_luma_row_slow(h264_deblocking_state* s, int, const uint32_t* list,
                                               int words)
{
    h264_flush_luma_row<h264_deblocking_filter_luma_edge>(s, list, words);
}

void h264_deblocking_state_flush_chroma_row_slow(h264_deblocking_state* s, int,
                                                 const uint32_t* list, int words)
{
    h264_flush_chroma_row<h264_filter_each_plane<h264_deblocking_filter_chroma_edge>>(s, list,
                                                                                      words);
}

void h264_deblocking_flush_luma_row_sse2(h264_deblocking_state* s, int, const uint32_t* list,
                                         int words)
{
    h264_flush_luma_row<h264_deblocking_filter_luma_edge_sse2>(s, list, words);
}

void h264_deblocking_flush_chroma_row_sse2(h264_deblocking_state* s, int, const uint32_t* list,
                                           int words)
{
    h264_flush_chroma_row<h264_filter_each_plane<h264_deblocking_filter_chroma_edge_sse2>>(s, list,
                                                                                           words);
}

void h264_deblocking_flush_luma_row_avx2(h264_deblocking_state* s, int, const uint32_t* list,
                                         int words)
{
    h264_flush_luma_row<h264_deblocking_filter_luma_edge_avx2>(s, list, words);
}

void h264_deblocking_flush_chroma_row_avx2(h264_deblocking_state* s, int, const uint32_t* list,
                                           int words)
{
    h264_flush_chroma_row<h264_deblocking_filter_chroma_pair_avx2>(s, list, words);
}

void h264_vector_differences_scalar(const uint32_t* q, int stride, bool left, bool top,
                                    uint32_t* vertical, uint32_t* horizontal)
{
    uint32_t v = 0;
    uint32_t h = 0;
    for (int e = 0; e < 4; ++e) {
        for (int k = 0; k < 4; ++k) {
            if ((e > 0 || left) && h264_vectors_differ(q[k * stride + e], q[k * stride + e - 1])) {
                v |= 1u << (4 * e + k);
            }
            if ((e > 0 || top) && h264_vectors_differ(q[e * stride + k], q[(e - 1) * stride + k])) {
                h |= 1u << (4 * e + k);
            }
        }
    }
    *vertical = v;
    *horizontal = h;
}
