// Border filling, edge extension and macroblock reads against a plain reference that clamps
// coordinates into the picture, on random pictures whose sizes are not multiples of 16, for every
// form of the right-edge kernels.
// Runs again at each lower processor level (ZV_CPU_LEVEL), whose kernels it then checks.
// test-labels: cpu-levels
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videosurface/videosurface_extend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

const videosurface_extend_routines* const k_forms[] = {
    &videosurface_extend_scalar, &videosurface_extend_masked, &videosurface_extend_shuffle};

struct Size
{
    int w;
    int h;
};

const Size k_sizes[] = {{18, 18}, {1366, 768}, {30, 34}, {64, 48}, {2, 2}};
const videosurface_pixel_format_t k_yuv[] = {VIDEOSURFACE_PIXEL_FORMAT_YUV420,
                                             VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12,
                                             VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21};

int up16(int v)
{
    return (v + 15) & ~15;
}

int clampTo(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

// A random surface and a copy of its whole block, on which the reference works.
struct Picture
{
    videosurface* s = nullptr;
    std::vector<uint8_t> block;
    size_t size = 0;

    Picture(videosurface_pixel_format_t fmt, int w, int h, unsigned seed)
    {
        s = videosurface_create(fmt, w, h, 0);
        size = static_cast<size_t>(videosurface_block_size(fmt, w, h, 0));
        std::mt19937 rng(seed);
        uint8_t* mem = static_cast<uint8_t*>(s->mem);
        for (size_t i = 0; i < size; ++i) {
            mem[i] = static_cast<uint8_t>(rng());
        }
        block.assign(mem, mem + size);
    }
    ~Picture() { videosurface_destroy(s); }

    // The snapshot's byte at the same place as p in the surface.
    uint8_t& at(const uint8_t* p) { return block[static_cast<size_t>(p - base())]; }
    const uint8_t* base() const { return static_cast<const uint8_t*>(s->mem); }
    bool same() const { return std::memcmp(block.data(), base(), size) == 0; }
    bool planar() const { return s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420; }

    // Reference: the luma rows [r0, r1) and columns [c0, c1) take the snapshot's values at the
    // clamped coordinates (rows into [0, rmax], columns into [0, cmax]). The clamped positions
    // lie inside the window, where a position only ever takes its own value, so the snapshot
    // is read and written in place.
    void clampLuma(int r0, int r1, int c0, int c1, int rmax, int cmax)
    {
        std::vector<uint8_t>& src = block;
        for (int r = r0; r < r1; ++r) {
            for (int c = c0; c < c1; ++c) {
                const uint8_t* from =
                    s->y + clampTo(r, 0, rmax) * s->stride_y + clampTo(c, 0, cmax);
                at(s->y + r * s->stride_y + c) = src[static_cast<size_t>(from - base())];
            }
        }
    }
    // The same for chroma, in samples (pairs for NV12 and NV21).
    void clampChroma(int r0, int r1, int c0, int c1, int rmax, int cmax)
    {
        std::vector<uint8_t>& src = block;
        for (int r = r0; r < r1; ++r) {
            for (int c = c0; c < c1; ++c) {
                int rr = clampTo(r, 0, rmax);
                int cc = clampTo(c, 0, cmax);
                if (planar()) {
                    for (uint8_t* plane : {s->u, s->v}) {
                        const uint8_t* from = plane + rr * s->stride_uv + cc;
                        at(plane + r * s->stride_uv + c) = src[static_cast<size_t>(from - base())];
                    }
                } else {
                    for (int k = 0; k < 2; ++k) {
                        const uint8_t* from = s->uv + rr * s->stride_uv + 2 * cc + k;
                        at(s->uv + r * s->stride_uv + 2 * c + k) =
                            src[static_cast<size_t>(from - base())];
                    }
                }
            }
        }
    }
};

class ExtendKernels : public ::testing::Test
{
protected:
    void TearDown() override
    {
        videosurface_set_extend_routines(videosurface_extend_routines_for_caps(zv_cpu_get_caps()));
    }
};

TEST_F(ExtendKernels, FormsGiveIdenticalBytesForEveryWidth)
{
    std::mt19937 rng(7);
    for (int n = 1; n <= 15; ++n) {
        uint8_t luma[3][16 * 16];
        uint8_t chroma[3][16 * 8];
        for (size_t i = 0; i < sizeof(luma[0]); ++i) {
            luma[0][i] = static_cast<uint8_t>(rng());
        }
        for (size_t i = 0; i < sizeof(chroma[0]); ++i) {
            chroma[0][i] = static_cast<uint8_t>(rng());
        }
        std::memcpy(luma[1], luma[0], sizeof(luma[0]));
        std::memcpy(luma[2], luma[0], sizeof(luma[0]));
        std::memcpy(chroma[1], chroma[0], sizeof(chroma[0]));
        std::memcpy(chroma[2], chroma[0], sizeof(chroma[0]));
        for (int f = 0; f < 3; ++f) {
            k_forms[f]->right_y(luma[f], 16, 16, n);
            if (n <= 7) {
                k_forms[f]->right_uv(chroma[f], 16, 8, n);
            }
        }
        // Bytes n to 15 repeat byte n - 1; bytes before n are untouched.
        for (int r = 0; r < 16; ++r) {
            for (int c = n; c < 16; ++c) {
                ASSERT_EQ(luma[0][16 * r + n - 1], luma[0][16 * r + c]) << n;
            }
        }
        for (int f = 1; f < 3; ++f) {
            EXPECT_EQ(0, std::memcmp(luma[0], luma[f], sizeof(luma[0])))
                << k_forms[f]->name << " n=" << n;
            EXPECT_EQ(0, std::memcmp(chroma[0], chroma[f], sizeof(chroma[0])))
                << k_forms[f]->name << " n=" << n;
        }
    }
}

TEST_F(ExtendKernels, ShufflesAreChosenOnlyWithSsse3)
{
    EXPECT_EQ(&videosurface_extend_shuffle, videosurface_extend_routines_for_caps(0x1f));
    EXPECT_EQ(&videosurface_extend_masked, videosurface_extend_routines_for_caps(0x0f));
    // The capability bit this platform never sets does not select instructions it lacks.
    EXPECT_EQ(&videosurface_extend_masked, videosurface_extend_routines_for_caps(0x20f));
}

TEST_F(ExtendKernels, ExtendRightBottomMatchesClampedReference)
{
    for (const videosurface_extend_routines* form : k_forms) {
        videosurface_set_extend_routines(form);
        for (videosurface_pixel_format_t fmt : k_yuv) {
            for (const Size& size : k_sizes) {
                // The plain form is the reference's twin: the large picture tests the others.
                if (form == &videosurface_extend_scalar && size.w > 1000) {
                    continue;
                }
                Picture p(fmt, size.w, size.h, static_cast<unsigned>(size.w * 7 + fmt));
                int W = up16(size.w);
                int Hb = up16(size.h);
                p.clampLuma(0, Hb, 0, W, size.h - 1, size.w - 1);
                p.clampChroma(0, Hb / 2, 0, W / 2, (size.h + 1) / 2 - 1, (size.w + 1) / 2 - 1);
                videosurface_extend_right_bottom_16(p.s);
                EXPECT_TRUE(p.same()) << form->name << " " << videosurface_pixel_format_name(fmt)
                                      << " " << size.w << "x" << size.h;
            }
        }
    }
}

TEST_F(ExtendKernels, ExtendRgb32RepeatsLastPixelAndRow)
{
    for (const Size& size : {Size{17, 9}, Size{18, 18}, Size{1366, 768}, Size{32, 16}}) {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, size.w, size.h, 0);
        std::mt19937 rng(size.w);
        int W = up16(size.w);
        int Hb = up16(size.h);
        std::vector<uint32_t> want(static_cast<size_t>(W) * Hb);
        for (int r = 0; r < Hb; ++r) {
            for (int c = 0; c < W; ++c) {
                s->rgb32[r * s->stride_rgb + c] = static_cast<uint32_t>(rng());
            }
        }
        for (int r = 0; r < Hb; ++r) {
            for (int c = 0; c < W; ++c) {
                want[static_cast<size_t>(r) * W + c] =
                    s->rgb32[std::min(r, size.h - 1) * s->stride_rgb + std::min(c, size.w - 1)];
            }
        }
        videosurface_extend_right_bottom_16(s);
        for (int r = 0; r < Hb; ++r) {
            ASSERT_EQ(0, std::memcmp(&want[static_cast<size_t>(r) * W],
                                     s->rgb32 + r * s->stride_rgb, static_cast<size_t>(W) * 4))
                << size.w << "x" << size.h << " row " << r;
        }
        videosurface_destroy(s);
    }
}

TEST_F(ExtendKernels, PadFillsBordersAroundWholeMacroblocks)
{
    const int B = VIDEOSURFACE_BORDER;
    for (videosurface_pixel_format_t fmt : k_yuv) {
        for (const Size& size : k_sizes) {
            Picture p(fmt, size.w, size.h, static_cast<unsigned>(size.h * 3 + fmt));
            int W = up16(size.w);
            int Hb = up16(size.h);
            // The whole picture: every border byte repeats the nearest byte of the area rounded
            // up to whole macroblocks.
            p.clampLuma(-B, Hb + B, -B, W + B, Hb - 1, W - 1);
            p.clampChroma(-B / 2, Hb / 2 + B / 2, -B / 2, W / 2 + B / 2, Hb / 2 - 1, W / 2 - 1);
            videosurface_pad(p.s);
            EXPECT_TRUE(p.same()) << videosurface_pixel_format_name(fmt) << " " << size.w << "x"
                                  << size.h;
        }
        // A band in the middle gets its side borders only.
        Picture p(fmt, 1366, 768, 99);
        p.clampLuma(32, 48, -B, 0, 767, 0);
        p.clampLuma(32, 48, 1376, 1376 + B, 767, 1375);
        p.clampChroma(16, 24, -B / 2, 0, 383, 0);
        p.clampChroma(16, 24, 688, 688 + B / 2, 383, 687);
        videosurface_pad(p.s, 32, 10);
        EXPECT_TRUE(p.same()) << videosurface_pixel_format_name(fmt) << " band";
    }
}

TEST_F(ExtendKernels, ExtendedMacroblockReadsMatchClampedReference)
{
    for (const videosurface_extend_routines* form : k_forms) {
        videosurface_set_extend_routines(form);
        for (videosurface_pixel_format_t fmt : k_yuv) {
            for (const Size& size : k_sizes) {
                Picture p(fmt, size.w, size.h, static_cast<unsigned>(size.w + size.h + fmt));
                videosurface* s = p.s;
                int cw = (size.w + 1) / 2;
                int ch = (size.h + 1) / 2;
                bool nv21 = fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21;
                const int mb_w = up16(size.w) / 16;
                const int mb_h = up16(size.h) / 16;
                for (int mby = 0; mby < mb_h; ++mby) {
                    for (int mbx = 0; mbx < mb_w; ++mbx) {
                        // Inner macroblocks need no extension: a few of them suffice.
                        if (mbx % 7 != 0 && mby % 5 != 0 && mbx != mb_w - 1 && mby != mb_h - 1) {
                            continue;
                        }
                        uint8_t want_y[256];
                        uint8_t want_c[128];
                        for (int r = 0; r < 16; ++r) {
                            for (int c = 0; c < 16; ++c) {
                                want_y[16 * r + c] =
                                    s->y[std::min(16 * mby + r, size.h - 1) * s->stride_y +
                                         std::min(16 * mbx + c, size.w - 1)];
                            }
                        }
                        for (int r = 0; r < 8; ++r) {
                            int rr = std::min(8 * mby + r, ch - 1);
                            for (int c = 0; c < 8; ++c) {
                                int cc = std::min(8 * mbx + c, cw - 1);
                                if (p.planar()) {
                                    want_c[16 * r + c] = s->u[rr * s->stride_uv + cc];
                                    want_c[16 * r + 8 + c] = s->v[rr * s->stride_uv + cc];
                                } else {
                                    const uint8_t* pair = s->uv + rr * s->stride_uv + 2 * cc;
                                    want_c[16 * r + c] = pair[nv21 ? 1 : 0];
                                    want_c[16 * r + 8 + c] = pair[nv21 ? 0 : 1];
                                }
                            }
                        }
                        uint8_t got_y[256];
                        uint8_t got_c[128];
                        std::memset(got_y, 0xaa, sizeof(got_y));
                        std::memset(got_c, 0xaa, sizeof(got_c));
                        videosurface_get_extended_mb(s, mbx, mby, got_y, got_c);
                        ASSERT_EQ(0, std::memcmp(want_y, got_y, 256))
                            << form->name << " " << videosurface_pixel_format_name(fmt) << " "
                            << size.w << "x" << size.h << " mb " << mbx << "," << mby;
                        ASSERT_EQ(0, std::memcmp(want_c, got_c, 128))
                            << form->name << " " << videosurface_pixel_format_name(fmt) << " "
                            << size.w << "x" << size.h << " mb " << mbx << "," << mby;
                        if (p.planar()) {
                            std::memset(got_y, 0xaa, sizeof(got_y));
                            std::memset(got_c, 0xaa, sizeof(got_c));
                            videosurface_get_extended_mb_luma(s, mbx, mby, got_y);
                            videosurface_get_extended_mb_chroma(s, mbx, mby, got_c);
                            ASSERT_EQ(0, std::memcmp(want_y, got_y, 256)) << form->name;
                            ASSERT_EQ(0, std::memcmp(want_c, got_c, 128)) << form->name;
                        }
                    }
                }
                EXPECT_TRUE(p.same()) << "the reads leave the picture as it was";
            }
        }
    }
}

TEST_F(ExtendKernels, HeightOfWholeMacroblocksLeavesRowsBelowAlone)
{
    // 18 wide: columns 18 to 31 come from column 17; nothing below row 31 changes.
    Picture p(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 18, 32, 5);
    videosurface* s = p.s;
    std::vector<uint8_t> below(s->y + 32 * s->stride_y, s->y + 40 * s->stride_y);
    videosurface_extend_right_bottom_16(s);
    for (int r = 0; r < 32; ++r) {
        for (int c = 18; c < 32; ++c) {
            ASSERT_EQ(s->y[r * s->stride_y + 17], s->y[r * s->stride_y + c]);
        }
    }
    EXPECT_EQ(0, std::memcmp(below.data(), s->y + 32 * s->stride_y, below.size()));
}

} // namespace
