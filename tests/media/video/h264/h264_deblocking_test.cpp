// The deblocking filter: strengths and records derived per macroblock, batching per row, the
// edge filters on known edges, and the portable row kernels against the image library's.
// Runs again at each lower processor level (ZV_CPU_LEVEL), whose kernels it then checks.
// test-labels: cpu-levels
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_ipp.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/ippi_h264.h"
#include "media/video/videosurface/videosurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The two words of a macroblock record that the derivation reads.
struct MbWords
{
    uint32_t nonzero;
    uint32_t flags;
};

uint32_t mbFlags(int qp, uint32_t bits)
{
    return (static_cast<uint32_t>(qp) << 10) | bits;
}

struct Flush
{
    int row;
    std::vector<uint32_t> luma;
};

std::vector<Flush>* g_flushes = nullptr;

void recordLumaRow(h264_deblocking_state* s, int row, const uint32_t* list, int words)
{
    g_flushes->push_back({row, std::vector<uint32_t>(list, list + words)});
    h264_deblocking_state_flush_luma_row_slow(s, row, list, words);
}

// A picture of width_mbs x height_mbs macroblocks with its side information; the table's luma
// slot records every flush.
class DeblockFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h264_mem_check(); // fills the table
        m_saved = h264_dispatch_table;
        g_flushes = &m_flushes;
        h264_dispatch_table.flush_luma_row = recordLumaRow;
        h264_dispatch_table.flush_chroma_row = h264_deblocking_state_flush_chroma_row_slow;
    }
    void TearDown() override
    {
        h264_dispatch_table = m_saved;
        g_flushes = nullptr;
        if (m_picture) {
            videosurface_destroy(m_picture);
        }
    }
    void makePicture(int width_mbs, int height_mbs)
    {
        m_width = width_mbs;
        m_picture = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16 * width_mbs,
                                        16 * height_mbs, 0);
        m_mbs.assign(width_mbs * height_mbs, MbWords{0, mbFlags(26, 0x03)});
        m_vectors.assign(16 * width_mbs * height_mbs, 0);
        h264_deblocking_state_init(&m_state, m_picture, "DEC", 0);
    }
    void startSlice(int mb_x, int mb_y)
    {
        h264_deblocking_state_new_row(&m_state, mb_x, mb_y, m_vectors.data(), 4 * m_width,
                                      reinterpret_cast<const h264_cavlc_mb*>(m_mbs.data()), nullptr,
                                      sizeof(MbWords));
    }
    MbWords& mb(int x, int y) { return m_mbs[y * m_width + x]; }
    uint32_t& vector(int bx, int by) { return m_vectors[by * 4 * m_width + bx]; }
    void setMbVector(int x, int y, uint32_t mv)
    {
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                vector(4 * x + i, 4 * y + j) = mv;
            }
        }
    }
    std::vector<uint32_t> luma() const
    {
        return std::vector<uint32_t>(m_state.luma, m_state.luma + m_state.luma_through);
    }

    h264_dispatch_table_t m_saved;
    std::vector<Flush> m_flushes;
    videosurface* m_picture = nullptr;
    int m_width = 0;
    std::vector<MbWords> m_mbs;
    std::vector<uint32_t> m_vectors;
    h264_deblocking_state m_state;
};

} // namespace

TEST_F(DeblockFixture, StrengthsOfOneMacroblock)
{
    struct Case
    {
        const char* title;
        uint32_t cur_flags, left_flags, above_flags;
        uint32_t cur_nonzero, left_nonzero;
        uint32_t cur_mv, left_mv, above_mv;
        std::vector<uint32_t> words; // edge words of the record after position and QPs
    };
    const uint32_t one = H264_MB_ONE_VECTOR | 0x03;
    const Case cases[] = {
        {"intra beside inter",
         H264_MB_INTRA | 0x03,
         one,
         one,
         0,
         0,
         0,
         0,
         0,
         {0x44444444, 0x33333333, 0x33333333, 0x33333333}},
        {"inter beside intra", one, H264_MB_INTRA | 0x03, one, 0, 0, 0, 0, 0, {0x4444}},
        {"coefficients in block (0,0)",
         one,
         one,
         one,
         0x1,
         0,
         0,
         0,
         0,
         {0x20002000, 0x20002000, 0, 0}},
        {"coefficients across the left edge", one, one, one, 0, 0x8, 0, 0, 0, {0x2000}},
        {"vectors a sample apart", one, one, one, 0, 0, h264_mv_pack(4, 0, 0), 0, 0, {0x11111111}},
        {"vectors under a sample apart", one, one, one, 0, 0, h264_mv_pack(3, -3, 0), 0, 0, {0}},
        {"other reference",
         one,
         one,
         one,
         0,
         0,
         h264_mv_pack(0, 0, 1),
         0,
         h264_mv_pack(0, 0, 1),
         {0x1111}},
    };
    for (const Case& c : cases) {
        makePicture(3, 3);
        mb(1, 1) = {c.cur_nonzero, mbFlags(30, c.cur_flags)};
        mb(0, 1) = {c.left_nonzero, mbFlags(20, c.left_flags)};
        mb(1, 0) = {0, mbFlags(40, c.above_flags)};
        setMbVector(1, 1, c.cur_mv);
        setMbVector(0, 1, c.left_mv);
        setMbVector(1, 0, c.above_mv);
        startSlice(1, 1);
        h264_deblock_mb(&m_state, 1, 1, 0, 0);
        std::vector<uint32_t> got = luma();
        ASSERT_EQ(c.words.size() + 2, got.size()) << c.title;
        EXPECT_EQ((1u << 16) | 1u, got[0]) << c.title;
        uint32_t kind = c.words.size() == 4 ? H264_DEBLOCK_FULL : H264_DEBLOCK_OUTER;
        EXPECT_EQ(kind | 30 | (40 << 8) | (20 << 16), got[1]) << c.title;
        EXPECT_EQ(c.words, std::vector<uint32_t>(got.begin() + 2, got.end())) << c.title;
        videosurface_destroy(m_picture);
        m_picture = nullptr;
    }
}

// A macroblock of several vectors: its inner edges compare block by block, between vectors,
// and coefficients on either side win over motion.
TEST_F(DeblockFixture, StrengthsOfAPartitionedMacroblock)
{
    makePicture(3, 3);
    const uint32_t partitioned = 0x03;
    mb(1, 1) = {0x0200, mbFlags(30, partitioned)}; // coefficients in block (1, 2)
    mb(0, 1) = {0, mbFlags(20, H264_MB_ONE_VECTOR | 0x03)};
    mb(1, 0) = {0, mbFlags(40, H264_MB_ONE_VECTOR | 0x03)};
    // Left half still, right half four samples to the right; the lowest row of the left half on
    // another reference; the above macroblock a quarter sample up (no difference).
    for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
            uint32_t mv = bx >= 2 ? h264_mv_pack(16, 0, 0) : h264_mv_pack(0, 0, by == 3 ? 1 : 0);
            vector(4 + bx, 4 + by) = mv;
        }
    }
    setMbVector(1, 0, h264_mv_pack(0, -1, 0));
    startSlice(1, 1);
    h264_deblock_mb(&m_state, 1, 1, 0, 0);
    std::vector<uint32_t> got = luma();
    ASSERT_EQ(6u, got.size());
    // Per edge: horizontal word above, vertical below; segment k in bits 12 - 4k.
    // Vertical: edge 0 differs from the left only in row 3 (reference); edge 1 has the
    // coefficients of (1, 2) in row 2; edge 2 is the step of four samples in every row, and
    // edge 2 row 2 has the coefficients on its p side; edge 3 nothing.
    // Horizontal: edge 0 differs in columns 2 and 3 (the moved half); edge 2 has the
    // coefficients of (1, 2) in column 1, as edge 3 has on its p side, beside the reference
    // change in column 0.
    const uint32_t expected[4] = {
        (0x0011u << 16) | 0x0001u,
        (0x0000u << 16) | 0x0020u,
        (0x0200u << 16) | 0x1121u,
        (0x1200u << 16) | 0x0000u,
    };
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(expected[e], got[2 + e]) << "edge " << e;
    }
}

// The vector comparison across a macroblock's edges against its plain twin, on vectors that
// straddle the 4-quarter-sample threshold and the reference field, with and without the
// neighbours; a border row and column around the block as in the decoder's layout.
TEST(H264DeblockingStrengths, VectorDifferencesEqualPlain)
{
    std::mt19937 rng(21);
    const int stride = 8;
    std::vector<uint32_t> area(5 * stride);
    int differing = 0;
    for (int round = 0; round < 20000; ++round) {
        int spread = round % 4 == 3 ? 2000 : 1 + round % 7;
        for (uint32_t& v : area) {
            int x = static_cast<int>(rng() % (2 * spread + 1)) - spread;
            int y = static_cast<int>(rng() % (2 * spread + 1)) - spread;
            int ref =
                round % 5 == 0 ? static_cast<int>(rng() % 16) : static_cast<int>(rng() % 8 == 0);
            v = h264_mv_pack(x, y, ref);
        }
        const uint32_t* q = area.data() + stride + 1;
        bool left = rng() % 2;
        bool top = rng() % 2;
        uint32_t vertical = 0, horizontal = 0, vertical_plain = 0, horizontal_plain = 0;
        h264_vector_differences(q, stride, left, top, &vertical, &horizontal);
        h264_vector_differences_scalar(q, stride, left, top, &vertical_plain, &horizontal_plain);
        ASSERT_EQ(vertical_plain, vertical) << "round " << round;
        ASSERT_EQ(horizontal_plain, horizontal) << "round " << round;
        differing += vertical != 0 && vertical != 0xFFFF;
    }
    EXPECT_GT(differing, 1000);
}

TEST_F(DeblockFixture, PictureEdgesSlicesAndSkippedMacroblocks)
{
    makePicture(3, 3);
    // The first macroblock of a picture: only its inner edges.
    mb(0, 0).flags = mbFlags(30, H264_MB_INTRA);
    startSlice(0, 0);
    h264_deblock_mb(&m_state, 0, 0, 0, 0);
    std::vector<uint32_t> first = luma();
    ASSERT_EQ(6u, first.size());
    EXPECT_EQ(0x33330000u | 0x3333, first[3]);
    EXPECT_EQ(0u, first[2]);
    h264_deblocking_state_flush(&m_state);

    // With idc 2 a macroblock whose upper neighbour lies in another slice keeps its top edge;
    // idc 0 filters across slices.
    for (int idc : {2, 0}) {
        mb(1, 1).flags = mbFlags(30, H264_MB_INTRA | H264_MB_LEFT_AVAILABLE);
        startSlice(1, 1);
        h264_deblocking_state_dbf_info(&m_state, idc, 0, 0, 0);
        h264_deblock_mb(&m_state, 1, 1, 0, 0);
        std::vector<uint32_t> got = luma();
        ASSERT_EQ(6u, got.size());
        EXPECT_EQ(idc == 2 ? 0x00004444u : 0x44444444u, got[2]) << "idc " << idc;
        h264_deblocking_state_flush(&m_state);
    }
    // idc 1: nothing at all.
    h264_deblocking_state_dbf_info(&m_state, 1, 0, 0, 0);
    startSlice(2, 2);
    h264_deblock_mb(&m_state, 2, 2, 0, 0);
    EXPECT_TRUE(luma().empty());
    h264_deblocking_state_dbf_info(&m_state, 0, 0, 0, 0);

    // Skipped macroblocks moving together: no record.
    const uint32_t skipped = H264_MB_NO_RESIDUAL | H264_MB_ONE_VECTOR | 0x03;
    mb(1, 2).flags = mbFlags(30, skipped);
    mb(0, 2).flags = mbFlags(30, skipped);
    mb(1, 1).flags = mbFlags(30, skipped);
    startSlice(1, 2);
    h264_deblock_mb(&m_state, 1, 2, 0, 0);
    EXPECT_TRUE(luma().empty());
    // ... but one that moves apart from its left neighbour gets its edge.
    setMbVector(1, 2, h264_mv_pack(8, 0, 0));
    setMbVector(1, 1, h264_mv_pack(8, 0, 0));
    startSlice(1, 2);
    h264_deblock_mb(&m_state, 1, 2, 0, 0);
    std::vector<uint32_t> moved = luma();
    ASSERT_EQ(3u, moved.size());
    EXPECT_EQ(0x1111u, moved[2]);
}

TEST_F(DeblockFixture, BatchesFlushOnOffsetChangeRowChangeAndTheThirtyThirdMacroblock)
{
    makePicture(40, 2);
    for (auto& m : m_mbs) {
        m.flags = mbFlags(30, H264_MB_INTRA | 0x03);
    }
    startSlice(0, 0);
    for (int x = 0; x < 33; ++x) {
        h264_deblock_mb(&m_state, x, 0, 0, 0);
    }
    // The 33rd macroblock flushed the first 32 and starts the next batch.
    ASSERT_EQ(1u, m_flushes.size());
    EXPECT_EQ(32u * 6, m_flushes[0].luma.size());
    EXPECT_EQ(31u << 16, m_flushes[0].luma[31 * 6]);
    EXPECT_EQ(6u, m_state.luma_through);
    EXPECT_EQ(32u << 16, m_state.luma[0]);

    // An offset change mid-row flushes first and the new offsets filter the rest.
    h264_deblock_mb(&m_state, 33, 0, 0, 0);
    h264_deblock_mb(&m_state, 34, 0, 2, -1);
    ASSERT_EQ(2u, m_flushes.size());
    EXPECT_EQ(2u * 6, m_flushes[1].luma.size());
    EXPECT_EQ(2, m_state.alpha_offset_div2);
    EXPECT_EQ(-1, m_state.beta_offset_div2);
    EXPECT_EQ(34u << 16, m_state.luma[0]);

    // The next row flushes the rest of this one.
    startSlice(0, 1);
    ASSERT_EQ(3u, m_flushes.size());
    EXPECT_EQ(0, m_flushes[2].row);
    h264_deblock_mb(&m_state, 0, 1, 2, -1);
    EXPECT_EQ(1u, m_state.luma[0]);
    h264_deblocking_state_flush(&m_state);
    EXPECT_EQ(-1, m_state.row);
    h264_deblocking_state_flush(nullptr);
}

// The inline shortcut for quiet macroblocks against the full derivation, on random records,
// vectors and batch states: where it answers, h264_deblock_mb queues nothing, flushes nothing
// and ends in the same state; where it declines, it changed nothing.
TEST_F(DeblockFixture, UnchangedShortcutAgreesWithTheFullDerivation)
{
    makePicture(3, 3);
    std::mt19937 rng(7);
    const uint32_t bit_choices[] = {H264_MB_NO_RESIDUAL | H264_MB_ONE_VECTOR,
                                    H264_MB_NO_RESIDUAL | H264_MB_ONE_VECTOR,
                                    H264_MB_NO_RESIDUAL,
                                    H264_MB_ONE_VECTOR,
                                    H264_MB_INTRA,
                                    0};
    const uint32_t vector_choices[] = {
        0, 0, 0, h264_mv_pack(1, 0, 0), h264_mv_pack(0, -4, 0), h264_mv_pack(0, 0, 1)};
    int answered = 0;
    int declined = 0;
    for (int round = 0; round < 20000; ++round) {
        for (auto& m : m_mbs) {
            m.nonzero = rng() % 4 == 0 ? 0x8421 : 0;
            m.flags = mbFlags(20 + rng() % 3, bit_choices[rng() % 6] | (rng() & 3));
        }
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                setMbVector(x, y, vector_choices[rng() % 6]);
            }
        }
        // Now and then one block of an edge column or row moves on its own.
        if (rng() % 4 == 0) {
            vector(rng() % 12, rng() % 12) = vector_choices[rng() % 6];
        }
        int mb_x = static_cast<int>(rng() % 3);
        int mb_y = static_cast<int>(rng() % 3);
        // The offsets of the call, now and then other than those of the batch.
        int alpha = rng() % 8 ? 0 : 1;
        int beta = rng() % 8 ? -1 : 0;
        startSlice(0, rng() % 5 == 0 ? (mb_y + 1) % 3 : mb_y);
        h264_deblocking_state_dbf_info(&m_state, static_cast<int>(rng() % 3), rng() % 8 ? 0 : 1,
                                       rng() % 8 ? -1 : 0, 0);
        const int batch_choices[] = {0, 3, 31, 32};
        m_state.batch_count = batch_choices[rng() % 4];
        h264_deblocking_state before = m_state;
        h264_deblocking_state quick = m_state;
        size_t flushes = m_flushes.size();
        bool unchanged = h264_deblock_mb_unchanged(&quick, mb_x, mb_y, alpha, beta);
        h264_deblock_mb(&m_state, mb_x, mb_y, alpha, beta);
        if (unchanged) {
            ++answered;
            ASSERT_EQ(flushes, m_flushes.size()) << round;
            ASSERT_EQ(before.luma_through, m_state.luma_through) << round;
            ASSERT_EQ(before.chroma_through, m_state.chroma_through) << round;
            ASSERT_EQ(0, std::memcmp(&quick, &m_state, sizeof(quick))) << round;
        } else {
            ++declined;
            ASSERT_EQ(0, std::memcmp(&quick, &before, sizeof(quick))) << round;
        }
    }
    EXPECT_GT(answered, 500);
    EXPECT_GT(declined, 3000);
    EXPECT_FALSE(h264_deblock_mb_unchanged(nullptr, 0, 0, 0, 0));
}

TEST_F(DeblockFixture, RemoveAllAfterTruncatesBothLists)
{
    makePicture(8, 1);
    mb(2, 0).flags = mbFlags(30, H264_MB_INTRA | 0x03);
    startSlice(0, 0);
    for (int x = 0; x < 6; ++x) {
        h264_deblock_mb(&m_state, x, 0, 0, 0);
    }
    // Records: outer-only for 0, 1, 3.. and full for the intra macroblock 2.
    uint32_t luma_all = m_state.luma_through;
    EXPECT_EQ(3u * 5 + 6, luma_all);
    h264_deblocking_state_remove_all_after(&m_state, 3, 0);
    EXPECT_EQ(3u * 2 + 6, m_state.luma_through);
    EXPECT_EQ(3u * 2 + 4, m_state.chroma_through);
    h264_deblocking_state_remove_all_after(&m_state, 0, 0);
    EXPECT_EQ(0u, m_state.luma_through);
    EXPECT_EQ(0u, m_state.chroma_through);
}

TEST(H264DeblockingFilter, KnownEdges)
{
    struct Case
    {
        const char* title;
        uint8_t line[8]; // p3 p2 p1 p0 | q0 q1 q2 q3
        uint32_t strengths;
        int index;
        uint8_t expected[8];
    };
    const Case cases[] = {
        {"strong filter on a step",
         {10, 10, 10, 10, 20, 20, 20, 20},
         0x4444,
         40,
         {10, 11, 13, 14, 16, 18, 19, 20}},
        {"normal filter, bS 2",
         {10, 10, 10, 10, 14, 14, 14, 14},
         0x2222,
         30,
         {10, 10, 11, 12, 12, 13, 14, 14}},
        {"edge above alpha stays",
         {10, 10, 10, 10, 200, 200, 200, 200},
         0x4444,
         30,
         {10, 10, 10, 10, 200, 200, 200, 200}},
        {"bS 0 stays", {10, 10, 10, 10, 14, 14, 14, 14}, 0, 51, {10, 10, 10, 10, 14, 14, 14, 14}},
    };
    for (const Case& c : cases) {
        uint8_t rows[16][8];
        for (auto& row : rows) {
            std::memcpy(row, c.line, 8);
        }
        h264_deblocking_filter_luma_edge(&rows[0][4], 1, 8, c.strengths, c.index, c.index);
        for (auto& row : rows) {
            EXPECT_EQ(0, std::memcmp(row, c.expected, 8)) << c.title;
        }
    }
    // Chroma bS < 4 moves p0 and q0 by at most tC0 + 1.
    uint8_t chroma[8][4];
    for (auto& row : chroma) {
        const uint8_t line[4] = {10, 10, 20, 20};
        std::memcpy(row, line, 4);
    }
    h264_deblocking_filter_chroma_edge(&chroma[0][2], 1, 4, 0x1111, 30, 30);
    EXPECT_EQ(12, chroma[0][1]); // tC0 1 at bS 1 plus 1
    EXPECT_EQ(18, chroma[7][2]);
}

TEST(H264DeblockingFilter, PortableAndLibraryRowKernelsAgree)
{
    h264_mem_check();
    h264_dispatch_table_t saved = h264_dispatch_table;
    std::mt19937 rng(8);
    const int width_mbs = 8, height_mbs = 4;
    for (int round = 0; round < 6; ++round) {
        // Blocky but smooth samples, so that most edges pass the alpha and beta tests.
        videosurface* pictures[2];
        for (auto& p : pictures) {
            p = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16 * width_mbs,
                                    16 * height_mbs, 0);
        }
        // The two rows and columns around the picture are compared too (the kernels must not
        // write there): both pictures start with the same border, whatever memory they reuse.
        for (auto* p : pictures) {
            for (int y = -2; y < 16 * height_mbs + 2; ++y) {
                std::memset(p->y + y * p->stride_y - 2, 0x55, 16 * width_mbs + 4);
            }
        }
        std::vector<int> offsets(64 * 64);
        for (auto& o : offsets) {
            o = static_cast<int>(rng() % 9) - 4;
        }
        for (int y = 0; y < 16 * height_mbs; ++y) {
            for (int x = 0; x < 16 * width_mbs; ++x) {
                int v =
                    60 + x + y + offsets[(y / 4) * 64 + x / 4] * 3 + static_cast<int>(rng() % 3);
                for (auto* p : pictures) {
                    p->y[y * p->stride_y + x] = static_cast<uint8_t>(v);
                    if (x < 8 * width_mbs && y < 8 * height_mbs) {
                        p->u[y * p->stride_uv + x] = static_cast<uint8_t>(v + 7);
                        p->v[y * p->stride_uv + x] = static_cast<uint8_t>(200 - v);
                    }
                }
            }
        }
        std::vector<MbWords> mbs(width_mbs * height_mbs);
        for (auto& m : mbs) {
            uint32_t bits = 0x03;
            int kind = static_cast<int>(rng() % 4);
            bits |= kind == 0 ? H264_MB_INTRA : 0;
            bits |= kind == 1 ? H264_MB_ONE_VECTOR : 0;
            m = {kind == 2 ? static_cast<uint32_t>(rng()) & 0xFFFF : 0,
                 mbFlags(24 + static_cast<int>(rng() % 28), bits)};
        }
        std::vector<uint32_t> vectors(16 * width_mbs * height_mbs);
        for (auto& v : vectors) {
            v = h264_mv_pack(static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9) - 4,
                             static_cast<int>(rng() % 2));
        }
        std::vector<uint8_t> before(pictures[0]->y,
                                    pictures[0]->y + 16 * height_mbs * pictures[0]->stride_y);
        for (int which = 0; which < 2; ++which) {
            h264_dispatch_table.flush_luma_row = which == 0
                                                     ? h264_deblocking_state_flush_luma_row_slow
                                                     : h264_deblocking_ipp_luma_row;
            h264_dispatch_table.flush_chroma_row = which == 0
                                                       ? h264_deblocking_state_flush_chroma_row_slow
                                                       : h264_deblocking_ipp_chroma_row;
            h264_deblocking_state s;
            h264_deblocking_state_init(&s, pictures[which], "DEC", 0);
            h264_deblocking_state_dbf_info(&s, 0, 0, 0, round - 3);
            for (int y = 0; y < height_mbs; ++y) {
                h264_deblocking_state_new_row(&s, 0, y, vectors.data(), 4 * width_mbs,
                                              reinterpret_cast<const h264_cavlc_mb*>(mbs.data()),
                                              nullptr, sizeof(MbWords));
                for (int x = 0; x < width_mbs; ++x) {
                    int a = round % 3 - 1;
                    h264_deblock_mb(&s, x, y, x < 4 ? a : -a, round % 2);
                }
            }
            h264_deblocking_state_flush(&s);
        }
        // The filter did work: a good share of the samples moved.
        int moved = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            moved += before[i] != pictures[0]->y[i];
        }
        EXPECT_GT(moved, 16 * 16 * width_mbs * height_mbs / 10) << "round " << round;
        for (int y = -2; y < 16 * height_mbs + 2; ++y) {
            ASSERT_EQ(0, std::memcmp(pictures[0]->y + y * pictures[0]->stride_y - 2,
                                     pictures[1]->y + y * pictures[1]->stride_y - 2,
                                     16 * width_mbs + 4))
                << "round " << round << " luma row " << y;
        }
        for (int y = 0; y < 8 * height_mbs; ++y) {
            ASSERT_EQ(0, std::memcmp(pictures[0]->u + y * pictures[0]->stride_uv,
                                     pictures[1]->u + y * pictures[1]->stride_uv, 8 * width_mbs));
            ASSERT_EQ(0, std::memcmp(pictures[0]->v + y * pictures[0]->stride_uv,
                                     pictures[1]->v + y * pictures[1]->stride_uv, 8 * width_mbs));
        }
        for (auto* p : pictures) {
            videosurface_destroy(p);
        }
    }
    h264_dispatch_table = saved;
}

TEST(H264DeblockingFilter, LibraryVectorEdgesEqualPlain)
{
    std::mt19937 rng(10);
    int changed = 0;
    for (int round = 0; round < 400; ++round) {
        // A 24x24 area around one macroblock: smooth with small steps, so most lines filter.
        std::vector<uint8_t> a(24 * 24);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                a[y * 24 + x] = static_cast<uint8_t>(100 + 3 * (x / 4) - 2 * (y / 4) +
                                                     static_cast<int>(rng() % (1 + round % 9)));
            }
        }
        std::vector<uint8_t> b = a;
        const std::vector<uint8_t> before = a;
        uint8_t alpha[2], beta[2], thresholds[16], bs[16];
        for (int k = 0; k < 2; ++k) {
            alpha[k] = static_cast<uint8_t>(rng() % 40);
            beta[k] = static_cast<uint8_t>(rng() % 18);
        }
        for (int i = 0; i < 16; ++i) {
            thresholds[i] = static_cast<uint8_t>(rng() % 26);
            // Strength 4 on the macroblock edge (luma and chroma) in every other round.
            bs[i] = static_cast<uint8_t>(i < 4 && round % 2 ? 4 : rng() % 4);
        }
        bool vertical = round % 4 < 2;
        bool chroma = round % 8 >= 4;
        uint8_t* pa = a.data() + 4 * 24 + 4;
        uint8_t* pb = b.data() + 4 * 24 + 4;
        if (chroma && vertical) {
            ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR(pa, 24, alpha, beta, thresholds, bs);
            ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR_scalar(pb, 24, alpha, beta, thresholds,
                                                                   bs);
        } else if (chroma) {
            ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR(pa, 24, alpha, beta, thresholds, bs);
            ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR_scalar(pb, 24, alpha, beta, thresholds,
                                                                   bs);
        } else if (vertical) {
            ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR(pa, 24, alpha, beta, thresholds, bs);
            ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR_scalar(pb, 24, alpha, beta, thresholds,
                                                                 bs);
        } else {
            ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR(pa, 24, alpha, beta, thresholds, bs);
            ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR_scalar(pb, 24, alpha, beta, thresholds,
                                                                 bs);
        }
        ASSERT_EQ(a, b) << "round " << round;
        changed += a != before;
    }
    EXPECT_GT(changed, 200); // most rounds filter something
}

// The SSE2 edge filters (and the AVX2 luma filter and chroma filter of both planes where the
// processor has AVX2) give the bytes of their plain twins: luma and chroma, vertical and horizontal
// edges, every strength (also above 4) and threshold index, on areas smooth enough that most lines
// filter and on noise.
TEST(H264DeblockingFilter, Sse2EdgesEqualPlain)
{
    zv_cpu_info(nullptr);
    const bool avx2 = (zv_cpu_get_caps() & ZV_CPU_CAP_AVX2) != 0;
    if (!avx2) {
        std::printf("no AVX2 here: its edge filters are not compared\n");
    }
    std::mt19937 rng(11);
    int changed = 0;
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> a(32 * 32);
        int noise = round % 3 == 2 ? 256 : 1 + round % 12;
        int base = static_cast<int>(rng() % 256);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                int v = base + 5 * (x / 4) - 4 * (y / 4) + static_cast<int>(rng() % noise);
                a[y * 32 + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
        std::vector<uint8_t> b = a;
        const std::vector<uint8_t> before = a;
        uint32_t strengths = 0;
        for (int k = 0; k < 4; ++k) {
            uint32_t bs = round % 16 == 15 ? rng() % 16 : (round % 2 ? rng() % 5 : 1 + rng() % 3);
            strengths |= bs << (12 - 4 * k);
        }
        int index_a = static_cast<int>(rng() % 52);
        int index_b = static_cast<int>(rng() % 52);
        bool vertical = round % 4 < 2;
        bool chroma = round % 8 >= 4;
        uint8_t* pa = a.data() + 8 * 32 + 8;
        uint8_t* pb = b.data() + 8 * 32 + 8;
        int step = vertical ? 1 : 32;
        int along = vertical ? 32 : 1;
        if (chroma) {
            std::vector<uint8_t> c = a;
            h264_deblocking_filter_chroma_edge_sse2(pa, step, along, strengths, index_a, index_b);
            h264_deblocking_filter_chroma_edge(pb, step, along, strengths, index_a, index_b);
            if (avx2) {
                // Both planes at once: Cb is this picture, Cr the same one turned by half a
                // turn, so that the two halves of each register differ.
                std::vector<uint8_t> cr(c.size());
                for (size_t i = 0; i < c.size(); ++i) {
                    cr[i] = c[c.size() - 1 - i];
                }
                std::vector<uint8_t> cr_plain = cr;
                h264_deblocking_filter_chroma_pair_avx2(c.data() + 8 * 32 + 8,
                                                        cr.data() + 8 * 32 + 8, step, along,
                                                        strengths, index_a, index_b);
                h264_deblocking_filter_chroma_edge(cr_plain.data() + 8 * 32 + 8, step, along,
                                                   strengths, index_a, index_b);
                ASSERT_EQ(b, c) << "AVX2 Cb, round " << round
                                << (vertical ? " vertical" : " horizontal");
                ASSERT_EQ(cr_plain, cr)
                    << "AVX2 Cr, round " << round << (vertical ? " vertical" : " horizontal");
            }
        } else {
            std::vector<uint8_t> c = a;
            h264_deblocking_filter_luma_edge_sse2(pa, step, along, strengths, index_a, index_b);
            h264_deblocking_filter_luma_edge(pb, step, along, strengths, index_a, index_b);
            if (avx2) {
                h264_deblocking_filter_luma_edge_avx2(c.data() + 8 * 32 + 8, step, along, strengths,
                                                      index_a, index_b);
                ASSERT_EQ(b, c) << "AVX2, round " << round
                                << (vertical ? " vertical" : " horizontal") << " strengths "
                                << std::hex << strengths << std::dec << " index " << index_a << "/"
                                << index_b;
            }
        }
        ASSERT_EQ(b, a) << "round " << round << (chroma ? " chroma" : " luma")
                        << (vertical ? " vertical" : " horizontal") << " strengths " << std::hex
                        << strengths << std::dec << " index " << index_a << "/" << index_b;
        changed += a != before;
    }
    EXPECT_GT(changed, rounds / 3); // most rounds filter something
}
