// The H.264 kernels: every vector form against its plain twin on random blocks, the codec's
// kernels against the image library's, and the edge cases of the residual and prediction paths.
// Runs again at each lower processor level (ZV_CPU_LEVEL), whose kernels it then checks.
// test-labels: cpu-levels
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/video/h264/h264_cavlc_lookup.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_encoder_slice.h"
#include "media/video/h264/h264_ipp.h"
#include "media/video/h264/h264_luma_internal.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/h264/ippi_h264.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h264/h264_kernel_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using h264test::Plane;

namespace {

struct alignas(16) Coefs
{
    int16_t v[16 * 16];
};

void randomCoefs(int16_t* c, int n, int range, std::mt19937* rng)
{
    std::uniform_int_distribution<int> d(-range, range);
    for (int i = 0; i < n; ++i) {
        c[i] = static_cast<int16_t>(d(*rng));
    }
}

bool haveSse41()
{
    zv_cpu_info(nullptr);
    return (zv_cpu_get_caps() & ZV_CPU_CAP_SSE41) != 0;
}

bool haveAvx2()
{
    zv_cpu_info(nullptr);
    return (zv_cpu_get_caps() & ZV_CPU_CAP_AVX2) != 0;
}

} // namespace

TEST(H264ResidualKernels, VectorFormsEqualTheirPlainTwins)
{
    std::mt19937 rng(1);
    for (int round = 0; round < 200; ++round) {
        // Magnitudes that keep the 16-bit passes exact; each kernel also sees wrap-around.
        int range = round % 2 ? 2000 : 32767;
        Coefs a, b;
        randomCoefs(a.v, 64, range, &rng);
        b = a;
        h264_inverse_transform(a.v, 4);
        h264_inverse_transform_scalar(b.v, 4);
        ASSERT_EQ(0, std::memcmp(a.v, b.v, 128)) << "inverse transform, round " << round;

        int qp = round % 52;
        randomCoefs(a.v, 32, range, &rng);
        b = a;
        h264_dequantize(a.v, 2, h264_dequant_scales[qp % 6], qp / 6);
        h264_dequantize_scalar(b.v, 2, h264_dequant_scales[qp % 6], qp / 6);
        ASSERT_EQ(0, std::memcmp(a.v, b.v, 64)) << "dequantize, qp " << qp;

        Plane pa(16, 16), pb(16, 16);
        pa.fill(&rng);
        pb = pa;
        randomCoefs(a.v, 16, range, &rng);
        h264_reconstruct_4x4(pa.at(0, 0), pa.stride(), a.v);
        h264_reconstruct_4x4_scalar(pb.at(0, 0), pb.stride(), a.v);
        ASSERT_TRUE(pa == pb) << "reconstruct, round " << round;

        Plane src(16, 16), pred(16, 16);
        src.fill(&rng);
        pred.fill(&rng);
        int threshold = round % 4 == 0 ? 0 : static_cast<int>(rng() % 2000);
        Coefs da, db;
        std::memset(&da, 0x55, sizeof(da));
        std::memset(&db, 0x55, sizeof(db));
        int ma = h264_difference_16x16(src.at(0, 0), src.stride(), pred.at(0, 0), pred.stride(),
                                       da.v, threshold);
        int mb = h264_difference_16x16_scalar(src.at(0, 0), src.stride(), pred.at(0, 0),
                                              pred.stride(), db.v, threshold);
        ASSERT_EQ(ma, mb);
        ASSERT_EQ(0, std::memcmp(da.v, db.v, sizeof(da.v)));

        // The 8x8 form at any offset (chroma rows are 8-byte aligned at best).
        int ox = static_cast<int>(rng() % 9);
        int oy = static_cast<int>(rng() % 9);
        int threshold8 = round % 4 == 0 ? 0 : static_cast<int>(rng() % 2400);
        std::memset(&da, 0x55, sizeof(da));
        std::memset(&db, 0x55, sizeof(db));
        ma = h264_difference_8x8(src.at(ox, oy), src.stride(), pred.at(oy, ox), pred.stride(), da.v,
                                 threshold8);
        mb = h264_difference_8x8_scalar(src.at(ox, oy), src.stride(), pred.at(oy, ox),
                                        pred.stride(), db.v, threshold8);
        ASSERT_EQ(ma, mb) << "8x8, round " << round;
        ASSERT_EQ(0, std::memcmp(da.v, db.v, sizeof(da.v))) << "8x8, round " << round;
    }
}

TEST(H264ResidualKernels, QuantizeVectorFormMatchesPlainWithinItsConditions)
{
    if (!haveSse41()) {
        if (std::getenv(ZV_CPU_LEVEL_VARIABLE) != nullptr) {
            // A level below SSE4.1: the codec quantizes with the plain form.
            h264_mem_free(h264_mem_alloc(16));
            EXPECT_EQ(h264_dispatch_table.quantize, h264_quantize);
            return;
        }
        GTEST_SKIP() << "no SSE4.1 on this processor";
    }
    std::mt19937 rng(2);
    for (int round = 0; round < 300; ++round) {
        int mask_bits = (round % 3 == 0) ? 16 : (round % 3 == 1 ? 8 : 1);
        uint32_t mask = static_cast<uint32_t>(rng()) & ((1u << mask_bits) - 1);
        int compact = round & 1;
        int shift = 15 + round % 6;
        int32_t rounding = static_cast<int32_t>(rng() % (1u << shift));
        alignas(16) int16_t mf[16];
        for (auto& m : mf) {
            m = static_cast<int16_t>(rng() % 13108);
        }
        // Levels stay within 16 bits: |c| mf >> shift < 2^15.
        int blocks = __builtin_popcount(mask);
        Coefs a, b;
        randomCoefs(a.v, 16 * blocks, round % 5 == 0 ? 40 : 4000, &rng);
        b = a;
        uint32_t ra = h264_quantize_sse(a.v, mask_bits, mf, rounding, shift, mask, compact);
        uint32_t rb = h264_quantize(b.v, mask_bits, mf, rounding, shift, mask, compact);
        ASSERT_EQ(ra, rb) << "round " << round;
        ASSERT_EQ(0, std::memcmp(a.v, b.v, 32 * blocks)) << "round " << round;
    }
}

TEST(H264ResidualKernels, EdgeCases)
{
    // Slot 0 of a DC-only block gives the DC everywhere, the same as the DC-only transform, and
    // reconstruction adds (d + 32) >> 6.
    for (int d : {-4000, -33, -32, 31, 32, 100, 4000}) {
        Coefs a{}, b{};
        a.v[0] = b.v[0] = static_cast<int16_t>(d);
        h264_inverse_transform(a.v, 1);
        h264_dc_inverse_transform(b.v, 1);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(d, a.v[i]);
        }
        ASSERT_EQ(0, std::memcmp(a.v, b.v, 32));
        uint8_t pix[4 * 4];
        std::memset(pix, 100, sizeof(pix));
        h264_reconstruct_4x4(pix, 4, a.v);
        EXPECT_EQ(h264_clip_pixel(100 + ((d + 32) >> 6)), pix[5]) << d;
    }

    // Difference: nothing kept below the threshold, everything at 0 in blkIdx order.
    Plane src(16, 16), pred(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            *src.at(x, y) = static_cast<uint8_t>(16 * y + x);
            *pred.at(x, y) = 0;
        }
    }
    Coefs out;
    std::memset(&out, 0x7F, sizeof(out));
    EXPECT_EQ(0, h264_difference_16x16(src.at(0, 0), src.stride(), pred.at(0, 0), pred.stride(),
                                       out.v, 1 << 20));
    EXPECT_EQ(0x7F7F, static_cast<uint16_t>(out.v[0]));
    EXPECT_EQ(0xFFFF, h264_difference_16x16(src.at(0, 0), src.stride(), pred.at(0, 0),
                                            pred.stride(), out.v, 0));
    EXPECT_EQ(16 * 4 + 0, out.v[2 * 16]); // block 2 starts at x 0, y 4
    EXPECT_EQ(16 * 0 + 4, out.v[1 * 16]); // block 1 at x 4, y 0
    EXPECT_EQ(16 * 12 + 12, out.v[15 * 16]);
    // The 8x8 form: only the lower-right 4x4 has energy.
    Plane flat(16, 16);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            *flat.at(x, y) = (x >= 4 && y >= 4) ? 50 : 0;
        }
    }
    EXPECT_EQ(1, h264_difference_8x8(flat.at(0, 0), flat.stride(), pred.at(0, 0), pred.stride(),
                                     out.v, 1));
    EXPECT_EQ(50, out.v[0]);

    // Quantize: mask 0, and compaction of a zero block in front of a nonzero one.
    alignas(16) int16_t mf[16];
    for (auto& m : mf) {
        m = 8192;
    }
    for (auto quantize : {h264_quantize, h264_quantize_sse}) {
        if (quantize == h264_quantize_sse && !haveSse41()) {
            continue;
        }
        Coefs c{};
        EXPECT_EQ(0u, quantize(c.v, 16, mf, 1 << 14, 15, 0, 1));
        c.v[0] = 1;   // first block: quantises to 0
        c.v[16] = 40; // second block: 40 * 8192 >> 15 = 10
        c.v[17] = -8;
        EXPECT_EQ(0x4000u, quantize(c.v, 16, mf, 0, 15, 0xC000, 1));
        EXPECT_EQ(10, c.v[0]);
        EXPECT_EQ(-2, c.v[1]);
        Coefs d{};
        d.v[0] = 1;
        d.v[16] = 40;
        EXPECT_EQ(0x1u, quantize(d.v, 2, mf, 0, 15, 0x3, 0));
        EXPECT_EQ(0, d.v[0]);
        EXPECT_EQ(10, d.v[16]);
    }
}

// The block fill writes its block and nothing beside or between its rows, for the widths with
// their own stores and others.
TEST(H264ResidualKernels, BlockFillStaysInsideItsBlock)
{
    const int stride = 40;
    for (int width : {1, 3, 4, 5, 8, 12, 16, 17}) {
        for (int height : {1, 4, 8, 16}) {
            std::vector<uint8_t> canvas(stride * 20, 7);
            h264_set_block_2d(canvas.data() + 2 * stride + 3, stride, width, height, 200);
            for (int y = 0; y < 20; ++y) {
                for (int x = 0; x < stride; ++x) {
                    bool inside = y >= 2 && y < 2 + height && x >= 3 && x < 3 + width;
                    ASSERT_EQ(inside ? 200 : 7, canvas[y * stride + x])
                        << width << "x" << height << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(H264ResidualKernels, HadamardTransformsOfTheDcBlocks)
{
    // A flat DC block concentrates in the first value; the inverse of a single first value is
    // flat again. Chroma 2x2 sums and differences, halved.
    int16_t dc[16];
    for (auto& v : dc) {
        v = 10;
    }
    h264_hadamard4x4(dc);
    EXPECT_EQ(80, dc[0]);
    for (int i = 1; i < 16; ++i) {
        EXPECT_EQ(0, dc[i]);
    }
    h264_ihadamard4x4(dc);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(80, dc[i]);
    }
    int16_t c[8] = {1, 2, 3, 4, -8, 0, 0, 0};
    hadamard_2x2(c);
    const int16_t expected[8] = {5, -1, -2, 0, -4, -4, -4, -4};
    EXPECT_EQ(0, std::memcmp(c, expected, sizeof(c)));
    // Forward core transform of a flat block: only the first value, 16 times the sample.
    Coefs f{};
    for (int i = 0; i < 16; ++i) {
        f.v[i] = 3;
    }
    h264_forward_transform(f.v, 1);
    EXPECT_EQ(48, f.v[0]);
    EXPECT_EQ(0, f.v[5]);
}

TEST(H264PredictionKernels, SadVectorFormsEqualTheirPlainTwins)
{
    std::mt19937 rng(3);
    Plane ref(48, 48), cur(16, 16);
    for (int round = 0; round < 40; ++round) {
        ref.fill(&rng);
        cur.fill(&rng);
        for (int frac = 0; frac < 16; ++frac) {
            const uint8_t* r = ref.at(round % 17, round % 13);
            h264_quadrant_sads a =
                h264_sad_16x16(r, ref.stride(), cur.at(0, 0), cur.stride(), frac & 3, frac >> 2);
            h264_quadrant_sads b = h264_sad_16x16_scalar(r, ref.stride(), cur.at(0, 0),
                                                         cur.stride(), frac & 3, frac >> 2);
            ASSERT_EQ(0, std::memcmp(&a, &b, sizeof(a))) << "fraction " << frac;
        }
        for (int k = 0; k < 16; ++k) {
            const uint8_t* r = ref.at((round + 3 * k) % 40, (7 * round + k) % 40);
            const uint8_t* c = cur.at(k % 8, k / 2);
            ASSERT_EQ(h264_sad_4x4_scalar(r, ref.stride(), c, cur.stride()),
                      h264_sad_4x4(r, ref.stride(), c, cur.stride()))
                << "4x4, round " << round << " block " << k;
            ASSERT_EQ(h264_sad_8x8_scalar(r, ref.stride(), c, cur.stride()),
                      h264_sad_8x8(r, ref.stride(), c, cur.stride()))
                << "8x8, round " << round << " block " << k;
        }
        const uint8_t* refs[4] = {ref.at(0, 0), ref.at(1, 3), ref.at(5, 2), ref.at(16, 16)};
        alignas(16) int32_t a[16], b[16];
        h264_sad_16x16_x4(refs, ref.stride(), cur.at(0, 0), cur.stride(), a);
        h264_sad_16x16_x4_scalar(refs, ref.stride(), cur.at(0, 0), cur.stride(), b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a)));
        if (haveAvx2()) {
            h264_sad_16x16_x4_avx2(refs, ref.stride(), cur.at(0, 0), cur.stride(), a);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "AVX2, round " << round;
        }
        // Intra 16x16 SADs: every mode with every neighbour availability.
        const uint8_t* mb = ref.at(1 + round % 17, 1 + round % 13);
        for (int i = 0; i < 12; ++i) {
            int mode = i % 3;
            int left = (i / 3) & 1;
            int top = i / 6;
            ASSERT_EQ(
                h264_intra16_sad_scalar(mb, ref.stride(), mode, left, top, cur.at(0, 0),
                                        cur.stride()),
                h264_intra16_sad(mb, ref.stride(), mode, left, top, cur.at(0, 0), cur.stride()))
                << "intra 16x16, round " << round << " mode " << mode << " left " << left << " top "
                << top;
        }
    }
}

TEST(H264PredictionKernels, IntraVectorFormsEqualTheirPlainTwins)
{
    // Random neighbours, then steep ramps whose plane sums reach the clip at both ends.
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        Plane a(16, 16);
        a.fill(&rng);
        if (round % 3 == 1) {
            for (int i = -1; i < 16; ++i) {
                *a.at(i, -1) = static_cast<uint8_t>(i < 7 ? 0 : 255);
                *a.at(-1, i) = static_cast<uint8_t>(i < 7 ? 255 : 0);
            }
        } else if (round % 3 == 2) {
            for (int i = -1; i < 16; ++i) {
                *a.at(i, -1) = *a.at(-1, i) = static_cast<uint8_t>(i < 7 ? 0 : 255);
            }
        }
        for (int i = 0; i < 32; ++i) {
            int mode = i & 3;
            int left = (i >> 2) & 1;
            int top = (i >> 3) & 1;
            int top_left = (i >> 4) & 1;
            Plane b = a;
            Plane c = a;
            h264_predict_i16(b.at(0, 0), b.stride(), mode, left, top, top_left);
            h264_predict_i16_scalar(c.at(0, 0), c.stride(), mode, left, top, top_left);
            ASSERT_TRUE(b == c) << "16x16, round " << round << " case " << i;
            b = a;
            c = a;
            h264_predict_intra_chroma(b.at(0, 0), b.stride(), b.at(0, -1), mode, left, top);
            h264_predict_intra_chroma_scalar(c.at(0, 0), c.stride(), c.at(0, -1), mode, left, top);
            ASSERT_TRUE(b == c) << "chroma, round " << round << " case " << i;
        }
    }
}

TEST(H264PredictionKernels, Intra4x4GathersEqualThePlainPredictions)
{
    // Every mode from the filtered edge line against the prediction from the edges, over random
    // neighbours, flat and extreme ones, and every neighbour availability (the substitutions).
    // The gathers take the processor's form (byte shuffles where it has SSSE3), chosen on the
    // codec's first memory request, which is made here first.
    h264_mem_check();
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        Plane a(8, 8);
        a.fill(&rng);
        if (round % 4 == 1) {
            for (int i = -1; i < 8; ++i) {
                *a.at(i, -1) = *a.at(-1, i) = static_cast<uint8_t>(i & 1 ? 255 : 0);
            }
        } else if (round % 4 == 2) {
            for (int i = -1; i < 8; ++i) {
                *a.at(i, -1) = static_cast<uint8_t>(255);
                *a.at(-1, i) = static_cast<uint8_t>(0);
            }
        }
        for (int avail = 0; avail < 16; ++avail) {
            int left = avail & 1;
            int top = (avail >> 1) & 1;
            int top_left = (avail >> 2) & 1;
            int top_right = (avail >> 3) & 1;
            int edges[H264_I4_EDGES];
            h264_predict_i4_edges(a.at(0, 0), a.stride(), left, top, top_left, top_right, edges);
            h264_i4_line line;
            h264_i4_line_from_edges(edges, &line);
            // The vector line straight from the picture holds the same 13 samples of each form.
            h264_i4_line built;
            h264_i4_line_build(a.at(0, 0), a.stride(), left, top, top_left, top_right, &built);
            for (int form = 0; form < 3; ++form) {
                ASSERT_EQ(0, std::memcmp(line.samples + 16 * form, built.samples + 16 * form,
                                         H264_I4_EDGES))
                    << "round " << round << " neighbours " << avail << " form " << form;
            }
            for (int mode = 0; mode < 9; ++mode) {
                uint8_t plain[16], gathered[16];
                h264_predict_i4_from_edges(edges, mode, left, top, plain, 4);
                h264_predict_i4_from_line(&line, mode, left, top, gathered);
                ASSERT_EQ(0, std::memcmp(plain, gathered, 16))
                    << "round " << round << " neighbours " << avail << " mode " << mode;
            }
        }
    }
}

TEST(H264PredictionKernels, Intra4x4DecoderFormEqualsThePlainPredictionAndReconstruction)
{
    // The decoder's vector form against slot predict_i4's plain form followed by the plain
    // reconstruction, on the whole plane: every mode, every neighbour availability (top-right
    // missing, left or top missing for DC) over random, alternating and one-sided extreme
    // neighbours, with no residual, a small one and one that saturates; nothing outside the
    // block changes, and a mode past 8 writes nothing.
    zv_cpu_info(nullptr);
    if (!(zv_cpu_get_caps() & ZV_CPU_CAP_SSSE3)) {
        if (std::getenv(ZV_CPU_LEVEL_VARIABLE) != nullptr) {
            // A level below SSSE3: the decoder predicts through slot predict_i4 and adds the
            // residual apart.
            h264_mem_free(h264_mem_alloc(16));
            EXPECT_FALSE(h264_i4_gather_ssse3);
            return;
        }
        GTEST_SKIP() << "no SSSE3 on this processor";
    }
    std::mt19937 rng(9);
    for (int round = 0; round < 300; ++round) {
        Plane a(8, 8);
        a.fill(&rng);
        if (round % 4 == 1) {
            for (int i = -1; i < 8; ++i) {
                *a.at(i, -1) = *a.at(-1, i) = static_cast<uint8_t>(i & 1 ? 255 : 0);
            }
        } else if (round % 4 == 2) {
            for (int i = -1; i < 8; ++i) {
                *a.at(i, -1) = static_cast<uint8_t>(round & 8 ? 255 : 0);
                *a.at(-1, i) = static_cast<uint8_t>(round & 8 ? 0 : 255);
            }
        }
        alignas(16) int16_t res[16] = {};
        if (round % 3 != 0) {
            randomCoefs(res, 16, round % 3 == 1 ? 2000 : 32767, &rng);
        }
        for (int avail = 0; avail < 16; ++avail) {
            int left = avail & 1;
            int top = (avail >> 1) & 1;
            int top_left = (avail >> 2) & 1;
            int top_right = (avail >> 3) & 1;
            for (int mode = 0; mode < 10; ++mode) {
                Plane plain = a, vector = a;
                h264_predict_i4(plain.at(0, 0), plain.stride(), mode, left, top, top_left,
                                top_right);
                if (mode < 9) {
                    h264_reconstruct_4x4_scalar(plain.at(0, 0), plain.stride(), res);
                }
                h264_predict_i4_add_ssse3(vector.at(0, 0), vector.stride(), mode, left, top,
                                          top_left, top_right, res);
                ASSERT_TRUE(plain == vector)
                    << "round " << round << " neighbours " << avail << " mode " << mode;
            }
        }
    }
}

TEST(H264PredictionKernels, SadEdgeCases)
{
    // (0,0) is the plain SAD in quadrant order lower-left, lower-right, upper-left, upper-right;
    // (2,0) compares against the rounded average of neighbours.
    Plane ref(32, 32), cur(16, 16);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            *ref.at(x, y) = static_cast<uint8_t>(x & 1 ? 11 : 0);
        }
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            *cur.at(x, y) = static_cast<uint8_t>(y < 8 ? (x < 8 ? 1 : 2) : (x < 8 ? 3 : 4));
        }
    }
    h264_quadrant_sads s =
        h264_sad_16x16(ref.at(0, 0), ref.stride(), cur.at(0, 0), cur.stride(), 0, 0);
    // Each quadrant: 32 samples at 0 and 32 at 11 against a constant c.
    auto plain = [](int c) { return 32 * c + 32 * (11 - c); };
    EXPECT_EQ(plain(3), s.q[0]);
    EXPECT_EQ(plain(4), s.q[1]);
    EXPECT_EQ(plain(1), s.q[2]);
    EXPECT_EQ(plain(2), s.q[3]);
    s = h264_sad_16x16(ref.at(0, 0), ref.stride(), cur.at(0, 0), cur.stride(), 2, 0);
    // avg(0, 11) = 6 everywhere.
    EXPECT_EQ(64 * 3, s.q[0]);
    EXPECT_EQ(64 * 2, s.q[1]);
    EXPECT_EQ(64 * 5, s.q[2]);
    EXPECT_EQ(64 * 4, s.q[3]);
    // Each row of the 4x4: |0 - 1| + |11 - 1| twice.
    EXPECT_EQ(4 * 22, h264_sad_4x4(ref.at(0, 0), ref.stride(), cur.at(0, 0), cur.stride()));
    // The largest sums: every sample 255 apart.
    Plane black(8, 8), white(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            *black.at(x, y) = 0;
            *white.at(x, y) = 255;
        }
    }
    EXPECT_EQ(16 * 255,
              h264_sad_4x4(black.at(0, 0), black.stride(), white.at(0, 0), white.stride()));
    EXPECT_EQ(64 * 255,
              h264_sad_8x8(white.at(0, 0), white.stride(), black.at(0, 0), black.stride()));
}

TEST(H264PredictionKernels, LumaVectorStepsEqualPlainInterpolators)
{
    // The codec's first memory request picks the steps for this processor (h264_luma_avx2).
    h264_mem_free(h264_mem_alloc(16));
    std::mt19937 rng(9);
    videosurface* ref = h264test::randomSurface(64, 64, &rng);
    videosurface* refs[16] = {ref};
    const int sizes[][2] = {{16, 16}, {8, 16}, {8, 8}, {16, 8}, {8, 4}, {4, 4}, {24, 16}};
    for (const auto& size : sizes) {
        for (int frac = 0; frac < 16; ++frac) {
            uint32_t mv = h264_mv_pack(frac - 8, 3 * frac - 20, 0);
            alignas(16) uint8_t a[32 * 16], b[32 * 16];
            h264_luma_prediction(refs, 0, 24, 16, mv, a, 32, size[0], size[1]);
            h264_luma_prediction_scalar(refs, 0, 24, 16, mv, b, 32, size[0], size[1]);
            for (int y = 0; y < size[1]; ++y) {
                ASSERT_EQ(0, std::memcmp(a + 32 * y, b + 32 * y, size[0]))
                    << size[0] << "x" << size[1] << " fraction " << frac;
            }
        }
    }
    videosurface_destroy(ref);
}

// The AVX2 half-sample steps of 16- and 8-wide blocks against the plain interpolators (b is
// position 2 of the table, h position 8, the centre j position 10), at every height a partition
// of that width has and on a random reference.
TEST(H264PredictionKernels, LumaAvx2StepsEqualPlain)
{
    zv_cpu_info(nullptr);
    if (!(zv_cpu_get_caps() & ZV_CPU_CAP_AVX2)) {
        std::printf("no AVX2 here: its half-sample steps are not compared\n");
        return;
    }
    std::mt19937 rng(12);
    videosurface* ref = h264test::randomSurface(64, 64, &rng);
    struct Step
    {
        const char* name;
        int width;
        void (*fn)(const uint8_t*, int, uint8_t*, int, int);
        int table_index;
    };
    // The centre step also leaves its horizontal sums, which the quarter positions beside it
    // average with; the table's comparison above covers those.
    auto centre16 = [](const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int h) {
        int16_t sums[(H264_LUMA_TILE + 5) * H264_LUMA_TILE];
        h264_luma_j16_avx2(src, stride, sums, dst, dst_stride, h);
    };
    auto centre8 = [](const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int h) {
        int16_t sums[(H264_LUMA_TILE + 5) * H264_LUMA_TILE];
        h264_luma_j8_avx2(src, stride, sums, dst, dst_stride, h);
    };
    const Step steps[] = {
        {"b", 16, h264_luma_b16_avx2, 2}, {"h", 16, h264_luma_h16_avx2, 8}, {"j", 16, centre16, 10},
        {"b", 8, h264_luma_b8_avx2, 2},   {"h", 8, h264_luma_h8_avx2, 8},   {"j", 8, centre8, 10},
    };
    for (const Step& step : steps) {
        for (int height : {4, 8, 16}) {
            for (int at = 0; at < 12; ++at) {
                // Positions from the corner of the padding to its far side.
                int x = -29 + 7 * at;
                int y = -29 + 5 * at;
                const uint8_t* src = ref->y + y * ref->stride_y + x;
                alignas(16) uint8_t a[16 * 32], b[16 * 32];
                std::memset(a, 0, sizeof(a));
                std::memset(b, 0, sizeof(b));
                step.fn(src, ref->stride_y, a, 32, height);
                h264_luma_interpolators_scalar[step.table_index](src, ref->stride_y, b, 32,
                                                                 step.width, height, 0, 0);
                ASSERT_EQ(0, std::memcmp(a, b, sizeof(a)))
                    << step.name << " width " << step.width << " height " << height << " at " << x
                    << "," << y;
            }
        }
    }
    videosurface_destroy(ref);
}

TEST(H264PredictionKernels, ChromaVectorFormEqualsPlain)
{
    std::mt19937 rng(4);
    videosurface* ref = h264test::randomSurface(64, 64, &rng);
    videosurface* refs[16] = {};
    refs[3] = ref;
    zv_cpu_info(nullptr);
    struct Form
    {
        const char* name;
        h264_chroma_prediction_fn fn;
    };
    std::vector<Form> forms = {{"SSSE3", h264_chroma_prediction_sse}};
    if (zv_cpu_get_caps() & ZV_CPU_CAP_AVX2) {
        forms.push_back({"AVX2", h264_chroma_prediction_avx2});
    } else {
        std::printf("no AVX2 here: its chroma prediction is not compared\n");
    }
    for (const Form& form : forms) {
        for (int width : {2, 4, 8}) {
            for (int height : {2, 4, 8}) {
                for (int f = 0; f < 64; ++f) {
                    int mvx = (f & 7) + 8 * (f % 3 - 1);
                    int mvy = (f >> 3) - 8 * (f % 2);
                    uint32_t mv = h264_mv_pack(mvx, mvy, 3);
                    alignas(16) uint8_t a[2][8 * 16] = {}, b[2][8 * 16] = {};
                    ASSERT_EQ(1, form.fn(refs, 0, 16, 24, mv, a[0], a[1], 16, width, height));
                    ASSERT_EQ(1, h264_chroma_prediction(refs, 0, 16, 24, mv, b[0], b[1], 16, width,
                                                        height));
                    ASSERT_EQ(0, std::memcmp(a, b, sizeof(a)))
                        << form.name << " " << width << "x" << height << " fraction " << f;
                }
            }
        }
    }
    // The bilinear weights of one sample by hand: A..D at eighth positions (3, 5).
    uint8_t* u = ref->u + 12 * ref->stride_uv + 8;
    int expect = ((8 - 3) * (8 - 5) * u[0] + 3 * (8 - 5) * u[1] + (8 - 3) * 5 * u[ref->stride_uv] +
                  3 * 5 * u[ref->stride_uv + 1] + 32) >>
                 6;
    alignas(16) uint8_t du[16 * 8], dv[16 * 8];
    h264_chroma_prediction(refs, 0, 16, 24, h264_mv_pack(3, 5, 3), du, dv, 16, 4, 4);
    EXPECT_EQ(expect, du[0]);
    videosurface_destroy(ref);
}

// The whole-macroblock copy must give the slots' samples for every whole-sample vector, up to
// the edge of the padding, and leave chroma alone when its vector is fractional there.
TEST(H264PredictionKernels, WholeMacroblockCopyEqualsTheSlots)
{
    std::mt19937 rng(9);
    videosurface* ref = h264test::randomSurface(64, 64, &rng);
    videosurface* refs[16] = {};
    refs[5] = ref;
    const int samples[] = {-32, -17, -8, -1, 0, 1, 6, 16, 32};
    for (int dx : samples) {
        for (int dy : samples) {
            uint32_t mv = h264_mv_pack(4 * dx, 4 * dy, 5);
            ASSERT_TRUE(h264_mv_whole_luma(mv));
            alignas(16) uint8_t y[2][16 * 32];
            alignas(16) uint8_t c[2][2][8 * 16];
            std::memset(y, 1, sizeof(y));
            std::memset(c, 1, sizeof(c));
            bool chroma =
                h264_predict_whole_macroblock(ref, 16, 16, mv, y[0], 32, c[0][0], c[0][1], 16);
            ASSERT_EQ(1, h264_luma_prediction_scalar(refs, 0, 16, 16, mv, y[1], 32, 16, 16));
            EXPECT_EQ(0, std::memcmp(y[0], y[1], sizeof(y[0]))) << dx << "," << dy;
            bool whole_chroma = dx % 2 == 0 && dy % 2 == 0;
            EXPECT_EQ(whole_chroma, chroma) << dx << "," << dy;
            if (whole_chroma) {
                ASSERT_EQ(1,
                          h264_chroma_prediction(refs, 0, 16, 16, mv, c[1][0], c[1][1], 16, 8, 8));
            }
            EXPECT_EQ(0, std::memcmp(c[0], c[1], sizeof(c[0]))) << dx << "," << dy;
        }
    }
    for (uint32_t mv : {h264_mv_pack(1, 0, 0), h264_mv_pack(0, 2, 0), h264_mv_pack(-3, -4, 0),
                        h264_mv_pack(-8, 5, 0)}) {
        EXPECT_FALSE(h264_mv_whole_luma(mv)) << std::hex << mv;
    }
    videosurface_destroy(ref);
}

TEST(H264PredictionKernels, MissingReferencesAndNeighbours)
{
    videosurface* refs[16] = {};
    alignas(16) uint8_t dst[16 * 16], dv[16 * 16];
    std::memset(dst, 7, sizeof(dst));
    EXPECT_EQ(0, h264_luma_prediction(refs, 0, 0, 0, h264_mv_pack(5, 6, 2), dst, 16, 16, 16));
    EXPECT_EQ(0, ipp_h264_luma_prediction(refs, 0, 0, 0, h264_mv_pack(5, 6, 2), dv, 16, 16, 16));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(128, dst[i]);
        ASSERT_EQ(128, dv[i]);
    }
    std::memset(dst, 7, sizeof(dst));
    std::memset(dv, 7, sizeof(dv));
    EXPECT_EQ(0, h264_chroma_prediction(refs, 0, 0, 0, 0, dst, dv, 16, 8, 8));
    EXPECT_EQ(128, dst[7 * 16 + 7]);
    EXPECT_EQ(128, dv[0]);

    // Mode 3 without the above-right samples repeats the last sample above.
    Plane p(8, 8);
    for (int x = -1; x < 8; ++x) {
        *p.at(x, -1) = static_cast<uint8_t>(10 * (x + 2));
    }
    EXPECT_EQ(0, h264_predict_i4(p.at(0, 0), p.stride(), 3, 1, 1, 1, 0));
    EXPECT_EQ(50, *p.at(3, 3)); // every sample past the row above is 50
    EXPECT_EQ((20 + 2 * 30 + 40 + 2) >> 2, *p.at(0, 0));
    // Mode 4 without the above-left sample reports the substitution; DC never does; a mode
    // above 8 writes nothing.
    EXPECT_NE(0, h264_predict_i4(p.at(0, 0), p.stride(), 4, 1, 1, 0, 1));
    EXPECT_EQ(0, h264_predict_i4(p.at(0, 0), p.stride(), 2, 0, 0, 0, 0));
    EXPECT_EQ(128, *p.at(2, 2));
    EXPECT_EQ(1, h264_predict_i4(p.at(0, 0), p.stride(), 9, 1, 1, 1, 1));
    EXPECT_EQ(128, *p.at(2, 2));

    // Intra 16x16: vertical without the row above is grey; plane with the corner missing uses
    // 128 for it.
    Plane m(16, 16);
    std::mt19937 rng(5);
    m.fill(&rng);
    h264_predict_i16(m.at(0, 0), m.stride(), 0, 1, 0, 1);
    EXPECT_EQ(128, *m.at(9, 9));
    Plane n1(16, 16), n2(16, 16);
    n1.fill(&rng);
    n2 = n1;
    *n2.at(-1, -1) = 128;
    h264_predict_i16(n1.at(0, 0), n1.stride(), 3, 1, 1, 0);
    h264_predict_i16(n2.at(0, 0), n2.stride(), 3, 1, 1, 1);
    for (int y = 0; y < 16; ++y) {
        ASSERT_EQ(0, std::memcmp(n1.at(0, y), n2.at(0, y), 16));
    }

    // Chroma SAD: DC is always evaluated, plane needs all three neighbours.
    Plane c(8, 8), src(8, 8);
    c.fill(&rng);
    src.fill(&rng);
    const uint8_t* top = c.at(0, -1);
    EXPECT_LT(h264_intra_chroma_sad(c.at(0, 0), c.stride(), top, 0, 0, 0, 0, src.at(0, 0),
                                    static_cast<int16_t>(src.stride())),
              0xFFFFFF);
    EXPECT_EQ(0xFFFFFF, h264_intra_chroma_sad(c.at(0, 0), c.stride(), top, 3, 1, 1, 0, src.at(0, 0),
                                              static_cast<int16_t>(src.stride())));
    EXPECT_EQ(0xFFFFFF, h264_intra_chroma_sad(c.at(0, 0), c.stride(), top, 1, 0, 1, 1, src.at(0, 0),
                                              static_cast<int16_t>(src.stride())));
    EXPECT_EQ(0xFFFFFF, h264_intra_chroma_sad(c.at(0, 0), c.stride(), top, 2, 1, 0, 1, src.at(0, 0),
                                              static_cast<int16_t>(src.stride())));
}

TEST(H264KernelDispatch, LibraryVectorFormsEqualPlain)
{
    std::mt19937 rng(6);
    Plane ref(48, 48);
    for (int round = 0; round < 4; ++round) {
        ref.fill(&rng);
        for (int frac = 0; frac < 16; ++frac) {
            for (int width : {8, 16}) {
                alignas(16) uint8_t a[16 * 16], b[16 * 16];
                ippiInterpolateLuma_H264_8u_C1R(ref.at(3, 5), ref.stride(), a, 16, frac & 3,
                                                frac >> 2, IppiSize{width, 16});
                ippiInterpolateLuma_H264_8u_C1R_scalar(ref.at(3, 5), ref.stride(), b, 16, frac & 3,
                                                       frac >> 2, IppiSize{width, 16});
                for (int y = 0; y < 16; ++y) {
                    ASSERT_EQ(0, std::memcmp(a + 16 * y, b + 16 * y, width))
                        << "fraction " << frac << " width " << width;
                }
            }
        }
    }
    // Dequantise, transform and add: every QP, with and without AC and a separate DC.
    for (int qp = 0; qp <= 51; ++qp) {
        for (int variant = 0; variant < 4; ++variant) {
            Plane pred(4, 4), da(4, 4), db(4, 4);
            pred.fill(&rng);
            alignas(16) int16_t ca[16], cb[16];
            randomCoefs(ca, 16, qp < 24 ? 60 : 3, &rng);
            std::memcpy(cb, ca, sizeof(ca));
            const int16_t dc[1] = {static_cast<int16_t>(rng() % 2000)};
            const int16_t* dc_arg = (variant & 2) ? dc : nullptr;
            int ac = variant & 1;
            ippiDequantTransformResidualAndAdd_H264_16s_C1I(pred.at(0, 0), ca, dc_arg, da.at(0, 0),
                                                            pred.stride(), da.stride(), qp, ac);
            ippiDequantTransformResidualAndAdd_H264_16s_C1I_scalar(
                pred.at(0, 0), cb, dc_arg, db.at(0, 0), pred.stride(), db.stride(), qp, ac);
            for (int y = 0; y < 4; ++y) {
                ASSERT_EQ(0, std::memcmp(da.at(0, y), db.at(0, y), 4))
                    << "qp " << qp << " variant " << variant;
            }
        }
    }
}

TEST(H264KernelDispatch, CodecAndLibraryKernelsGiveTheSameSamples)
{
    std::mt19937 rng(7);
    videosurface* ref = h264test::randomSurface(64, 64, &rng);
    videosurface* refs[16] = {};
    refs[5] = ref;
    // Luma interpolation: all 16 fractions, several block sizes and integer offsets.
    const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {4, 4}, {4, 8}, {32, 16}};
    for (const auto& size : sizes) {
        for (int frac = 0; frac < 16; ++frac) {
            uint32_t mv =
                h264_mv_pack((frac & 3) - 8 * (frac % 3), (frac >> 2) + 4 * (frac % 2), 5);
            alignas(16) uint8_t a[32 * 16], b[32 * 16];
            ASSERT_EQ(1, h264_luma_prediction(refs, 0, 16, 16, mv, a, 32, size[0], size[1]));
            ASSERT_EQ(1, ipp_h264_luma_prediction(refs, 0, 16, 16, mv, b, 32, size[0], size[1]));
            for (int y = 0; y < size[1]; ++y) {
                ASSERT_EQ(0, std::memcmp(a + 32 * y, b + 32 * y, size[0]))
                    << size[0] << "x" << size[1] << " fraction " << frac;
            }
        }
    }
    videosurface_destroy(ref);

    // Reconstruction of a macroblock: every QP, random masks, compacted coefficients.
    for (int qp = 0; qp <= 51; ++qp) {
        Plane pa(16, 16);
        pa.fill(&rng);
        Plane pb = pa;
        uint32_t mask = qp == 0 ? 0xFFFF : (static_cast<uint32_t>(rng()) & 0xFFFF);
        Coefs ca, cb;
        // Levels of a conforming stream: dequantised values and transform sums stay within
        // 16 bits (at most 2000 per dequantised value; one value per block at high QP).
        randomCoefs(ca.v, 256, 60, &rng);
        for (int i = 0; i < 256; ++i) {
            int scaled = std::abs(ca.v[i] * h264_dequant_scales[qp % 6][i % 16]) << (qp / 6);
            if (scaled > 2000 && !(qp >= 30 && i % 16 == i / 16 % 16)) {
                ca.v[i] = 0;
            } else if (scaled > 2000) {
                ca.v[i] = ca.v[i] < 0 ? -1 : 1;
            }
        }
        cb = ca;
        h264_idct_recon_16x16(pa.at(0, 0), pa.stride(), ca.v, mask, qp);
        ipp_h264_idct_recon_16x16(pb.at(0, 0), pb.stride(), cb.v, mask, qp);
        ASSERT_TRUE(pa == pb) << "qp " << qp << " mask " << mask;
    }

    // Intra prediction: every mode with every combination of neighbours.
    for (int avail = 0; avail < 16; ++avail) {
        int left = avail & 1, top = (avail >> 1) & 1, top_left = (avail >> 2) & 1,
            top_right = (avail >> 3) & 1;
        for (int mode = 0; mode < 9; ++mode) {
            Plane pa(4, 4);
            pa.fill(&rng);
            Plane pb = pa;
            h264_predict_i4(pa.at(0, 0), pa.stride(), mode, left, top, top_left, top_right);
            ipp_h264_predict_i4(pb.at(0, 0), pb.stride(), mode, left, top, top_left, top_right);
            ASSERT_TRUE(pa == pb) << "4x4 mode " << mode << " neighbours " << avail;
        }
        for (int mode = 0; mode < 4; ++mode) {
            Plane pa(16, 16);
            pa.fill(&rng);
            Plane pb = pa;
            h264_predict_i16(pa.at(0, 0), pa.stride(), mode, left, top, top_left);
            ipp_h264_predict_i16(pb.at(0, 0), pb.stride(), mode, left, top, top_left);
            ASSERT_TRUE(pa == pb) << "16x16 mode " << mode << " neighbours " << avail;
        }
    }
}

TEST(H264KernelDispatch, TableFollowsTheProcessorAndTheImageLibrary)
{
    void* block = h264_mem_alloc(100);
    ASSERT_NE(nullptr, block);
    h264_mem_check(block);
    h264_mem_free(block);
    ASSERT_NE(nullptr, h264_dispatch_table.inverse_transform_4x4);
    ipp_init(nullptr);
    h264_setup_dispatch();
    EXPECT_EQ(h264_inverse_transform, h264_dispatch_table.inverse_transform_4x4);
    EXPECT_EQ((zv_cpu_get_caps() & ZV_CPU_CAP_AVX2) ? h264_sad_16x16_x4_avx2 : h264_sad_16x16_x4,
              h264_dispatch_table.sad_16x16_x4);
    EXPECT_EQ(ipp_h264_luma_prediction, h264_dispatch_table.luma_prediction);
    EXPECT_EQ(ipp_h264_idct_recon_16x16, h264_dispatch_table.idct_recon_16x16);
    EXPECT_EQ(ipp_h264_predict_i16, h264_dispatch_table.predict_i16);
    EXPECT_EQ(ipp_h264_predict_i4, h264_dispatch_table.predict_i4);
    uint32_t caps = zv_cpu_get_caps();
    h264_chroma_prediction_fn chroma = h264_chroma_prediction;
    if (caps & ZV_CPU_CAP_SSSE3) {
        chroma =
            (caps & ZV_CPU_CAP_AVX2) ? h264_chroma_prediction_avx2 : h264_chroma_prediction_sse;
    }
    EXPECT_EQ(chroma, h264_dispatch_table.chroma_prediction);
    bool sse41 = (caps & ZV_CPU_CAP_SSSE3) && (caps & ZV_CPU_CAP_SSE41);
    EXPECT_EQ(sse41 ? h264_quantize_sse : h264_quantize, h264_dispatch_table.quantize);
    // A processor limited to SSSE3 keeps the plain quantiser. The limit lasts for the process:
    // it is tried in a child, and the tests after this one keep the processor's own kernels.
    int status = zvtest::runInChild([] {
        zv_cpu_info_limit_caps("ssse3");
        h264_setup_dispatch();
        _exit(h264_dispatch_table.quantize == h264_quantize ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Every 16-bit window of the stream finds the same code, of the same length, through each CAVLC
// lookup as by scanning its table.
TEST(H264CavlcLookups, EveryWindowMatchesTheTableScan)
{
    ASSERT_TRUE(h264_cavlc_build_lookups());
    struct Table
    {
        const char* name;
        const h264_vlc_lookup* lookup;
        const h264_vlc_code* codes;
        int count;
    };
    std::vector<Table> tables;
    for (int t = 0; t < 4; ++t) {
        tables.push_back(
            {"coeff_token", &h264_cavlc_lookups.coeff_token[t], h264_coeff_token_tables[t], 68});
    }
    tables.push_back({"coeff_token fixed", &h264_cavlc_lookups.coeff_token[4],
                      h264_coeff_token_fixed.codes, 68});
    for (int t = 0; t < 15; ++t) {
        tables.push_back(
            {"total_zeros", &h264_cavlc_lookups.total_zeros[t], h264_total_zeros_tables[t], 16});
    }
    for (int t = 0; t < 3; ++t) {
        tables.push_back({"total_zeros_dc", &h264_cavlc_lookups.total_zeros_dc[t],
                          h264_total_zeros_dc_tables[t], 4});
    }
    for (int t = 0; t < 7; ++t) {
        tables.push_back(
            {"run_before", &h264_cavlc_lookups.run_before[t], h264_run_before_tables[t], 15});
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        int found = 0;
        for (unsigned bits = 0; bits < 65536; ++bits) {
            int scan_length = 0;
            int lookup_length = 0;
            int scanned =
                h264_vlc_lookup_scan(tables[t].codes, tables[t].count, bits, &scan_length);
            int looked = h264_vlc_lookup_match(tables[t].lookup, bits, &lookup_length);
            ASSERT_EQ(scanned, looked) << tables[t].name << " " << t << " bits " << bits;
            ASSERT_EQ(scan_length, lookup_length) << tables[t].name << " " << t << " bits " << bits;
            found += looked >= 0;
        }
        EXPECT_GT(found, 0) << tables[t].name << " " << t;
    }
}

// run_before as the residual decoder reads it (short codes from a 3-bit table, longer runs from
// the leading zeros) against the table scan, for every 16-bit window and every zerosLeft class.
// The decoder takes a short code's run without comparing it with the zeros left: no short code
// may give more (zerosLeft is t + 1, or 7 and more for the last class).
TEST(H264CavlcLookups, RunBeforeMatchesTheTableScan)
{
    ASSERT_TRUE(h264_cavlc_build_lookups());
    for (int t = 0; t < 7; ++t) {
        for (unsigned v = 0; v < 8; ++v) {
            unsigned e = h264_cavlc_lookups.run_before_short[t][v];
            EXPECT_LE(static_cast<int>(e & 15), t + 1)
                << "zerosLeft class " << t + 1 << " bits " << v;
        }
        for (unsigned bits = 0; bits < 65536; ++bits) {
            int scan_length = 0;
            int fast_length = 0;
            int scanned = h264_vlc_lookup_scan(h264_run_before_tables[t], 15, bits, &scan_length);
            int fast = h264_run_before_match(t, bits, &fast_length);
            ASSERT_EQ(scanned, fast) << "zerosLeft class " << t + 1 << " bits " << bits;
            if (scanned >= 0) {
                ASSERT_EQ(scan_length, fast_length)
                    << "zerosLeft class " << t + 1 << " bits " << bits;
            }
        }
    }
}

// Every level whose code fits 8 bits, written as its prefix zeros, a one and the low
// suffix_length bits of level_code and followed by any bits, against the level lookups: the
// level, the code's length and the next suffix_length; windows that start no such code give
// length 0. The first level after fewer than three trailing ones (suffix_length 0 or 1) is coded
// as level_code - 2, and its lookup holds that offset.
TEST(H264CavlcLookups, LevelTableReadsEveryShortLevelCode)
{
    ASSERT_TRUE(h264_cavlc_build_lookups());
    struct Lookup
    {
        const char* title;
        int suffix_length;
        int offset;
        const h264_level_entry* entries;
    };
    std::vector<Lookup> lookups;
    for (int suffix_length = 0; suffix_length < 7; ++suffix_length) {
        lookups.push_back({"levels", suffix_length, 0, h264_cavlc_lookups.levels[suffix_length]});
    }
    for (int suffix_length = 0; suffix_length < 2; ++suffix_length) {
        lookups.push_back(
            {"first levels", suffix_length, 2, h264_cavlc_lookups.first_levels[suffix_length]});
    }
    for (const Lookup& t : lookups) {
        SCOPED_TRACE(testing::Message() << t.title << " suffix_length " << t.suffix_length);
        int suffix_length = t.suffix_length;
        bool coded[256] = {};
        for (int level = -200; level <= 200; ++level) {
            int magnitude = level < 0 ? -level : level;
            int level_code = 2 * magnitude - (level < 0 ? 1 : 2) - t.offset;
            if (magnitude == 0 || level_code < 0) {
                continue;
            }
            int length = (level_code >> suffix_length) + 1 + suffix_length;
            if (length > 8) {
                continue;
            }
            unsigned code = (1u << suffix_length) | (level_code & ((1u << suffix_length) - 1));
            int next = suffix_length == 0 ? 1 : suffix_length;
            if (magnitude > (3 << (next - 1)) && next < 6) {
                ++next;
            }
            for (unsigned rest = 0; rest < (1u << (8 - length)); ++rest) {
                unsigned window = code << (8 - length) | rest;
                const h264_level_entry& e = t.entries[window];
                ASSERT_EQ(level, e.level) << "bits " << window;
                ASSERT_EQ(length, e.length) << "level " << level;
                ASSERT_EQ(next, e.next_suffix_length) << "level " << level;
                coded[window] = true;
            }
        }
        for (unsigned window = 0; window < 256; ++window) {
            if (!coded[window]) {
                EXPECT_EQ(0, t.entries[window].length) << "bits " << window;
            }
        }
    }
}

// The encoder's forward transform and block quantisation against their plain twins on random
// blocks: the transform over the whole 16-bit range (wrapping alike), the quantiser over every
// factor, rounding and shift the encoder may give and beyond.
TEST(H264ResidualKernels, EncoderVectorFormsEqualTheirPlainTwins)
{
    std::mt19937 rng(12);
    for (int round = 0; round < 2000; ++round) {
        Coefs a, b;
        randomCoefs(a.v, 64, round % 2 ? 255 : 32767, &rng);
        b = a;
        h264_forward_transform(a.v, 4);
        h264_forward_transform_scalar(b.v, 4);
        ASSERT_EQ(0, std::memcmp(a.v, b.v, 128)) << "forward transform, round " << round;

        randomCoefs(a.v, 16, round % 3 ? 4000 : 32767, &rng);
        a.v[round % 16] = static_cast<int16_t>(round % 5 ? a.v[round % 16] : -32768);
        b = a;
        int32_t factor[16];
        for (int32_t& f : factor) {
            f = static_cast<int32_t>(rng() % (round % 4 ? 13108 : 32768));
        }
        int shift = 15 + static_cast<int>(rng() % 9);
        int32_t rounding = static_cast<int32_t>((1 << shift) / (round % 2 ? 3 : 6));
        int max_level = round % 7 ? 2047 : 32767;
        h264_quantize_block(a.v, factor, rounding, shift, max_level);
        h264_quantize_block_scalar(b.v, factor, rounding, shift, max_level);
        ASSERT_EQ(0, std::memcmp(a.v, b.v, 32)) << "quantize, round " << round;

        // Run/level words of sparse and dense blocks, from the DC and from the first AC position.
        int16_t levels[16] = {};
        int density = round % 17;
        for (int16_t& v : levels) {
            int r = static_cast<int>(rng() % 16);
            v = static_cast<int16_t>(r < density ? (r % 2 ? -1 : 1) * (1 + r * r * r) : 0);
        }
        for (int start = 0; start < 2; ++start) {
            uint16_t words_a[16], words_b[16];
            int score_a = -1;
            int score_b = -2;
            int count_a = h264_run_level_encode(levels, start, words_a, &score_a);
            int count_b = h264_run_level_encode_scalar(levels, start, words_b, &score_b);
            ASSERT_EQ(count_b, count_a) << "run/level, round " << round;
            ASSERT_EQ(score_b, score_a) << "run/level, round " << round;
            ASSERT_EQ(0, std::memcmp(words_a, words_b, 2 * count_a))
                << "run/level, round " << round;
        }
    }
}
