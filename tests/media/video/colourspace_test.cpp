// Pixel format conversion: every routine against a plain coding of its formula on random
// pictures, the colour edge cases, derived versions and raw constructors, the vector kernels
// against their plain twins, and agreement with the system's scaling library on ffmpeg's test
// pictures.
// Runs again at each lower processor level (ZV_CPU_LEVEL), whose kernels it then checks.
// test-labels: cpu-levels
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/colourspace/colourspace_kernels.h"
#include "media/video/mhint/mhint.h"
#include "tests/fakes/fake_video_neighbours.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/sws_reference.h"
#include "tests/media/video/video_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::array<int, 4> Comps;

const videosurface_pixel_format_t YUV420 = VIDEOSURFACE_PIXEL_FORMAT_YUV420;
const videosurface_pixel_format_t RGB32 = VIDEOSURFACE_PIXEL_FORMAT_RGB32;
const videosurface_pixel_format_t RGB24 = VIDEOSURFACE_PIXEL_FORMAT_RGB24;
const videosurface_pixel_format_t RGB565 = VIDEOSURFACE_PIXEL_FORMAT_RGB565;
const videosurface_pixel_format_t YUV422 = VIDEOSURFACE_PIXEL_FORMAT_YUV422;
const videosurface_pixel_format_t UYVY = VIDEOSURFACE_PIXEL_FORMAT_UYVY;
const videosurface_pixel_format_t NV12 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12;
const videosurface_pixel_format_t NV21 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21;
const videosurface_pixel_format_t GREY = VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE;

bool isRgb(videosurface_pixel_format_t f)
{
    return f == RGB32 || f == RGB24 || f == RGB565;
}

int clamp8(int x)
{
    return std::min(255, std::max(0, x));
}

// (Y, U, V) of a pixel of any YUV format.
Comps readYuv(const videosurface* s, int x, int y)
{
    switch (s->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        return {s->y[y * s->stride_y + x], s->u[(y / 2) * s->stride_uv + x / 2],
                s->v[(y / 2) * s->stride_uv + x / 2], 0};
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21: {
        const uint8_t* pair = s->uv + (y / 2) * s->stride_uv + (x & ~1);
        int u = s->fmt == NV12 ? pair[0] : pair[1];
        int v = s->fmt == NV12 ? pair[1] : pair[0];
        return {s->y[y * s->stride_y + x], u, v, 0};
    }
    case VIDEOSURFACE_PIXEL_FORMAT_YUV422: {
        const uint8_t* p = s->yuv422 + y * s->stride_yuv422 + (x / 2) * 4;
        return {p[(x & 1) ? 2 : 0], p[1], p[3], 0};
    }
    case VIDEOSURFACE_PIXEL_FORMAT_UYVY: {
        const uint8_t* p = s->yuv422 + y * s->stride_yuv422 + (x / 2) * 4;
        return {p[(x & 1) ? 3 : 1], p[0], p[2], 0};
    }
    default:
        ADD_FAILURE() << "not a YUV format";
        return {};
    }
}

// (R, G, B, A) of a pixel of an RGB format; RGB565 widened with or without replication.
Comps readRgb(const videosurface* s, int x, int y, bool replicate)
{
    switch (s->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32: {
        uint32_t w = s->rgb32[y * s->stride_rgb + x];
        return {int(w >> 16 & 0xff), int(w >> 8 & 0xff), int(w & 0xff), int(w >> 24)};
    }
    case VIDEOSURFACE_PIXEL_FORMAT_RGB24: {
        const uint8_t* p = s->rgb24 + y * s->stride_rgb24 + 3 * x;
        return {p[0], p[1], p[2], 0};
    }
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565: {
        int w = s->rgb565[y * s->stride_rgb + x];
        int r = w >> 11;
        int g = (w >> 5) & 0x3f;
        int b = w & 0x1f;
        if (replicate) {
            return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 0};
        }
        return {r << 3, g << 2, b << 3, 0};
    }
    default:
        ADD_FAILURE() << "not an RGB format";
        return {};
    }
}

// The display formulas as written: offsets 15 and 127, float, truncation, clamping.
Comps formulaF(Comps yuv)
{
    float yy = 1.164f * (yuv[0] - 15);
    float up = static_cast<float>(yuv[1] - 127);
    float vp = static_cast<float>(yuv[2] - 127);
    return {clamp8(int(yy + 1.793f * vp)), clamp8(int(yy - 0.213f * up - 0.533f * vp)),
            clamp8(int(yy + 2.112f * up)), 0};
}

int formulaI565(Comps yuv)
{
    int y = yuv[0], u = yuv[1], v = yuv[2];
    int r = clamp8((74 * y + 115 * v - 15654) >> 6);
    int g = clamp8((74 * y - 13 * u - 33 * v + 4980) >> 6);
    int b = clamp8((37 * y + 68 * u - 9121) >> 5);
    return ((r << 8) & 0xf800) | ((g << 3) & 0x07e0) | (b >> 3);
}

// Y of the pixel and U, V of its 2x2 block from the rows' rounded averages.
Comps formulaIyuv(const videosurface* s, int x, int y)
{
    Comps p = readRgb(s, x, y, true);
    int Y = clamp8((23 * p[0] + 78 * p[1] + 8 * p[2] + 2112) >> 7);
    int su = 0;
    int sv = 0;
    for (int i = 0; i < 2; ++i) {
        Comps a = readRgb(s, (x & ~1) + i, y & ~1, true);
        Comps b = readRgb(s, (x & ~1) + i, y | 1, true);
        int r = (a[0] + b[0] + 1) >> 1, g = (a[1] + b[1] + 1) >> 1, bl = (a[2] + b[2] + 1) >> 1;
        su += 112 * bl - 83 * g - 25 * r;
        sv += 112 * r - 101 * g - 9 * bl;
    }
    return {Y, clamp8((su + 65792) >> 9), clamp8((sv + 65792) >> 9), 0};
}

// The fourth byte of an RGB32 result: 0 from our routines, 2 from the image library, which takes
// YUV420 and NV21 once it is in use (any earlier test of the program may have started it).
int fourthByte(videosurface_pixel_format_t from, videosurface_pixel_format_t to)
{
    bool library = is_using_ipp() && to == RGB32 && (from == YUV420 || from == NV21);
    return library ? 2 : 0;
}

Comps expected(const videosurface* s, videosurface_pixel_format_t target, int x, int y)
{
    if (target == RGB32 || target == RGB24) {
        if (isRgb(s->fmt)) {
            return readRgb(s, x, y, false);
        }
        Comps c = formulaF(readYuv(s, x, y));
        c[3] = fourthByte(s->fmt, target);
        return c;
    }
    if (target == RGB565) {
        return {formulaI565(readYuv(s, x, y)), 0, 0, 0};
    }
    if (isRgb(s->fmt)) {
        return formulaIyuv(s, x, y);
    }
    bool packed = s->fmt == YUV422 || s->fmt == UYVY;
    if (packed && target != YUV422) {
        Comps a = readYuv(s, x, y & ~1);
        Comps b = readYuv(s, x, y | 1);
        return {readYuv(s, x, y)[0], (a[1] + b[1] + 1) >> 1, (a[2] + b[2] + 1) >> 1, 0};
    }
    return readYuv(s, x, y);
}

Comps actual(const videosurface* d, int x, int y)
{
    if (d->fmt == RGB565) {
        return {d->rgb565[y * d->stride_rgb + x], 0, 0, 0};
    }
    if (isRgb(d->fmt)) {
        Comps c = readRgb(d, x, y, false);
        c[3] = d->fmt == RGB32 ? c[3] : 0; // conversions into RGB32 write A = 0
        return c;
    }
    return readYuv(d, x, y);
}

struct KernelsGuard
{
    explicit KernelsGuard(const colourspace_kernels* k) : saved(colourspace_get_kernels())
    {
        colourspace_set_kernels(k);
    }
    ~KernelsGuard() { colourspace_set_kernels(saved); }
    const colourspace_kernels* saved;
};

// The vector forms this processor runs, up to the level the environment allows.
std::vector<const colourspace_kernels*> vectorForms()
{
    std::vector<const colourspace_kernels*> forms;
    zv_cpu_info(nullptr);
    uint32_t caps = zv_cpu_get_caps();
    if (caps & ZV_CPU_CAP_SSSE3) {
        forms.push_back(&colourspace_kernels_ssse3);
    }
    const uint32_t avx2 = ZV_CPU_CAP_SSSE3 | ZV_CPU_CAP_AVX2 | ZV_CPU_CAP_FMA;
    if ((caps & avx2) == avx2) {
        forms.push_back(&colourspace_kernels_avx2);
    }
    if ((caps & avx2) == avx2 && (caps & ZV_CPU_CAP_AVX512)) {
        forms.push_back(&colourspace_kernels_avx512);
    }
    return forms;
}

struct Pair
{
    videosurface_pixel_format_t from;
    videosurface_pixel_format_t to;
};

const Pair ALL_PAIRS[] = {
    {YUV420, RGB32},  {NV12, RGB32},    {NV21, RGB32},    {YUV422, RGB32},  {YUV420, RGB24},
    {RGB24, RGB32},   {RGB565, RGB32},  {YUV420, RGB565}, {YUV420, YUV422}, {RGB32, YUV420},
    {RGB565, YUV420}, {YUV422, YUV420}, {UYVY, YUV420},   {NV12, YUV420},   {NV21, YUV420},
    {NV12, NV21},     {NV21, NV12},     {RGB32, NV12},    {RGB32, NV21},    {YUV422, NV12},
    {YUV422, NV21},   {YUV420, NV12},   {YUV420, NV21},
};

// ---------------------------------------------------------------------------------------------

TEST(ColourspaceRoutines, EveryPairMatchesItsFormulaWithEitherKernelForm)
{
    std::vector<const colourspace_kernels*> forms = vectorForms();
    forms.insert(forms.begin(), &colourspace_kernels_scalar);
    // 36 and 66 leave tails after whole vector steps; 2x2 is the smallest picture.
    const int sizes[][2] = {{36, 20}, {66, 34}, {2, 2}};
    for (const colourspace_kernels* form : forms) {
        KernelsGuard guard(form);
        for (const Pair& p : ALL_PAIRS) {
            for (const auto& size : sizes) {
                SCOPED_TRACE(std::string(form->name) + " " +
                             videosurface_pixel_format_name(p.from) + " to " +
                             videosurface_pixel_format_name(p.to) + " " + std::to_string(size[0]) +
                             "x" + std::to_string(size[1]));
                videosurface* s = videosurface_create(p.from, size[0], size[1], 0);
                ASSERT_NE(s, nullptr);
                videotest::fillRandom(s, static_cast<uint32_t>(size[0] * 7 + p.from * 31 + p.to));
                videosurface* d = videosurface_convert(s, p.to);
                ASSERT_NE(d, nullptr);
                ASSERT_EQ(d->fmt, p.to);
                int bad = 0;
                for (int y = 0; y < s->height && bad < 3; ++y) {
                    for (int x = 0; x < s->width && bad < 3; ++x) {
                        Comps want = expected(s, p.to, x, y);
                        Comps got = actual(d, x, y);
                        if (want != got) {
                            ++bad;
                            ADD_FAILURE()
                                << "at " << x << "," << y << " want " << want[0] << " " << want[1]
                                << " " << want[2] << " " << want[3] << " got " << got[0] << " "
                                << got[1] << " " << got[2] << " " << got[3];
                        }
                    }
                }
                videosurface_destroy(d);
                videosurface_destroy(s);
            }
        }
    }
}

TEST(ColourspaceRoutines, ColourEdgeCases)
{
    struct Case
    {
        const char* title;
        videosurface_pixel_format_t from;
        uint32_t fill; // YUV420: Y | U << 8 | V << 16; RGB32: the word; RGB565: the pixel
        videosurface_pixel_format_t to;
        Comps want; // R, G, B, A or Y, U, V
    } cases[] = {
        // R = (int)(1.164 + 1.793) = 2, G = (int)(1.164 - 0.213 - 0.533) = 0, B = (int)3.276
        {"YUV420 black to RGB32", YUV420, 16 | 128 << 8 | 128 << 16, RGB32, {2, 0, 3, 0}},
        // R 257 and B 258 clamp to 255
        {"YUV420 white to RGB32", YUV420, 235 | 128 << 8 | 128 << 16, RGB32, {255, 255, 255, 0}},
        {"YUV420 white to RGB24", YUV420, 235 | 128 << 8 | 128 << 16, RGB24, {255, 255, 255, 0}},
        // Y = (109 x 255 + 2112) >> 7, U = (8 x 255 + 65792) >> 9, V = (4 x 255 + 65792) >> 9
        {"RGB32 white to YUV420", RGB32, 0xffffffu, YUV420, {233, 132, 130, 0}},
        {"RGB32 black to YUV420", RGB32, 0, YUV420, {16, 128, 128, 0}},
        {"RGB32 white to NV21", RGB32, 0xffffffu, NV21, {233, 132, 130, 0}},
        // No replication on the way to the display, replication on the way to YUV.
        {"RGB565 0xffff to RGB32", RGB565, 0xffff, RGB32, {248, 252, 248, 0}},
        {"RGB565 0xffff to YUV420", RGB565, 0xffff, YUV420, {233, 132, 130, 0}},
        {"RGB565 0 to YUV420", RGB565, 0, YUV420, {16, 128, 128, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        videosurface* s = videosurface_create(c.from, 4, 2, 0);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                if (c.from == YUV420) {
                    s->y[y * s->stride_y + x] = static_cast<uint8_t>(c.fill);
                    s->u[(y / 2) * s->stride_uv + x / 2] = static_cast<uint8_t>(c.fill >> 8);
                    s->v[(y / 2) * s->stride_uv + x / 2] = static_cast<uint8_t>(c.fill >> 16);
                } else if (c.from == RGB32) {
                    s->rgb32[y * s->stride_rgb + x] = c.fill;
                } else {
                    s->rgb565[y * s->stride_rgb + x] = static_cast<uint16_t>(c.fill);
                }
            }
        }
        videosurface* d = videosurface_convert(s, c.to);
        ASSERT_NE(d, nullptr);
        Comps want = c.want;
        want[3] = fourthByte(c.from, c.to);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(actual(d, x, 1), want) << "column " << x;
        }
        videosurface_destroy(d);
        videosurface_destroy(s);
    }
}

TEST(ColourspaceRoutines, NvSwapAndPackedRowRules)
{
    videosurface* nv12 = videosurface_create(NV12, 50, 22, 0);
    videotest::fillRandom(nv12, 5);
    videosurface* nv21 = videosurface_convert(nv12, NV21);
    videosurface* back = videosurface_create(NV21, 50, 22, 0);
    // Through a fresh NV21 (not a version of nv12) so the swap really runs twice.
    videotest::fillRandom(back, 6);
    for (int r = 0; r < 11; ++r) {
        std::memcpy(back->uv + r * back->stride_uv, nv21->uv + r * nv21->stride_uv, 50);
    }
    for (int r = 0; r < 22; ++r) {
        std::memcpy(back->y + r * back->stride_y, nv21->y + r * nv21->stride_y, 50);
    }
    videosurface* again = videosurface_convert(back, NV12);
    EXPECT_EQ(videotest::planeBytes(again->y, again->stride_y, 50, 22),
              videotest::planeBytes(nv12->y, nv12->stride_y, 50, 22));
    EXPECT_EQ(videotest::planeBytes(again->uv, again->stride_uv, 50, 11),
              videotest::planeBytes(nv12->uv, nv12->stride_uv, 50, 11));

    // YUV420 to YUV422 repeats each chroma row; back to YUV420 averages two equal rows.
    videosurface* yuv = videosurface_create(YUV420, 20, 8, 0);
    videotest::fillRandom(yuv, 7);
    videosurface* packed = videosurface_convert(yuv, YUV422);
    for (int r = 0; r < 8; r += 2) {
        const uint8_t* a = packed->yuv422 + r * packed->stride_yuv422;
        const uint8_t* b = a + packed->stride_yuv422;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(a[4 * i + 1], b[4 * i + 1]) << "U of row pair " << r;
            EXPECT_EQ(a[4 * i + 3], b[4 * i + 3]) << "V of row pair " << r;
        }
    }
    videosurface* unpacked = videosurface_create(YUV422, 20, 8, 0);
    for (int r = 0; r < 8; ++r) {
        std::memcpy(unpacked->yuv422 + r * unpacked->stride_yuv422,
                    packed->yuv422 + r * packed->stride_yuv422, 40);
    }
    videosurface* round = videosurface_convert(unpacked, YUV420);
    EXPECT_EQ(videotest::planeBytes(round->u, round->stride_uv, 10, 4),
              videotest::planeBytes(yuv->u, yuv->stride_uv, 10, 4));
    EXPECT_EQ(videotest::planeBytes(round->v, round->stride_uv, 10, 4),
              videotest::planeBytes(yuv->v, yuv->stride_uv, 10, 4));
    for (videosurface* s : {nv12, nv21, back, again, yuv, packed, unpacked, round}) {
        videosurface_destroy(s);
    }
}

TEST(ColourspaceVersions, SameFormatVersionsAndRefusals)
{
    videosurface* s = videosurface_create(YUV420, 16, 8, 0);
    videotest::fillRandom(s, 1);
    videosurface* same = videosurface_convert(s, YUV420);
    EXPECT_EQ(same, s);
    EXPECT_FALSE(videosurface_has_only_one_reference(s));
    videosurface_destroy(same);

    s->mh = mhint_create(16, 8, true);
    s->layout = fakevideo::makeLayout({}, 16, 8);
    videosurface* first = videosurface_convert(s, RGB32);
    videosurface* second = videosurface_convert(s, RGB32);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->mh, s->mh);
    EXPECT_EQ(first->layout, s->layout);
    videosurface_destroy(second);
    videosurface_destroy(first);

    struct Refusal
    {
        const char* title;
        videosurface_pixel_format_t from;
        int w, h;
        videosurface_pixel_format_t to;
    } refusals[] = {
        {"GREYSCALE target", YUV420, 16, 8, GREY}, {"RGB24 from RGB32", RGB32, 16, 8, RGB24},
        {"RGB24 from NV12", NV12, 16, 8, RGB24},   {"odd RGB32 to YUV420", RGB32, 17, 9, YUV420},
        {"odd RGB32 to NV12", RGB32, 16, 9, NV12}, {"odd RGB565 to YUV420", RGB565, 15, 8, YUV420},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.title);
        videosurface* from = videosurface_create(r.from, r.w, r.h, 0);
        EXPECT_EQ(videosurface_convert(from, r.to), nullptr);
        videosurface_destroy(from);
    }
    videosurface_destroy(s);
}

TEST(ColourspaceVersions, AlphaTravelsOnlyFromRgb32ToYuv420)
{
    videosurface* s = videosurface_create(RGB32, 8, 4, VIDEOSURFACE_FLAG_ALPHA);
    videotest::fillRandom(s, 3);
    videosurface* d = videosurface_convert(s, YUV420);
    ASSERT_TRUE(videosurface_has_alpha(d));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(d->alpha[y * d->stride_alpha + x], s->rgb32[y * s->stride_rgb + x] >> 24);
        }
    }
    bool killed = false;
    std::string out = videotest::childOutput([&] { videosurface_convert(s, NV12); }, &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("!videosurface_has_alpha(surf)"), std::string::npos) << out;
    videosurface_destroy(d);
    videosurface_destroy(s);
}

TEST(ColourspaceRaw, ConstructorsCopyPlanesAndMetadata)
{
    std::vector<uint8_t> y(30 * 6), u(20 * 3), v(20 * 3);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = static_cast<uint8_t>(100 + i), v[i] = static_cast<uint8_t>(200 - i);
    unsigned long long t = 123456789;
    unsigned int ssrc = 0xabcd;
    videosurface* s =
        videosurface_create_from_raw(24, 6, y.data(), u.data(), v.data(), 30, 20, 20, &t, &ssrc);
    EXPECT_EQ(s->metadata.sample_time, t);
    EXPECT_EQ(s->metadata.ssrc, ssrc);
    EXPECT_FALSE(videosurface_has_alpha(s));
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(0, std::memcmp(s->y + r * s->stride_y, y.data() + r * 30, 24));
    }
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(0, std::memcmp(s->u + r * s->stride_uv, u.data() + r * 20, 12));
        EXPECT_EQ(0, std::memcmp(s->v + r * s->stride_uv, v.data() + r * 20, 12));
    }
    std::vector<unsigned int> px(7 * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0x01020304u * static_cast<unsigned>(i + 1);
    videosurface* rgb =
        videosurface_create_from_raw_rgb(5, 3, px.data(), 7, true, nullptr, nullptr);
    EXPECT_TRUE(videosurface_has_alpha(rgb));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(0, std::memcmp(rgb->rgb32 + r * rgb->stride_rgb, px.data() + r * 7, 20));
    }
    videosurface_destroy(rgb);
    videosurface_destroy(s);
}

TEST(ColourspaceRaw, SingleColours)
{
    struct Case
    {
        int r, g, b, y, u, v;
    } cases[] = {
        {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},   {255, 0, 0, 63, 102, 240},
        {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
    };
    for (const Case& c : cases) {
        unsigned char y, u, v;
        convert_rgb_to_yuv_one(c.r, c.g, c.b, &y, &u, &v);
        EXPECT_EQ((std::array<int, 3>{y, u, v}), (std::array<int, 3>{c.y, c.u, c.v}))
            << c.r << "," << c.g << "," << c.b;
        unsigned char r, g, b;
        convert_yuv_to_rgb_one(y, u, v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 3);
        EXPECT_NEAR(g, c.g, 3);
        EXPECT_NEAR(b, c.b, 3);
    }
}

// ---------------------------------------------------------------------------------------------
// Kernel forms

TEST(ColourspaceKernels, VectorFormsMatchPlainTwinsAndStayInsideTheWidth)
{
    const colourspace_kernels& a = colourspace_kernels_scalar;
    for (const colourspace_kernels* vec : vectorForms()) {
        SCOPED_TRACE(vec->name);
        const colourspace_kernels& b = *vec;
        std::mt19937 gen(11);
        auto randomBytes = [&](std::vector<uint8_t>& v) {
            for (uint8_t& x : v)
                x = static_cast<uint8_t>(gen());
        };
        for (int w = 2; w <= 70; w += 2) {
            SCOPED_TRACE(w);
            std::vector<uint8_t> r0(4 * w), r1(4 * w), y565(w), u(w / 2), v(w / 2);
            randomBytes(r0);
            randomBytes(r1);
            randomBytes(y565);
            randomBytes(u);
            randomBytes(v);
            std::vector<uint8_t> out[2][4];
            const colourspace_kernels* forms[2] = {&a, &b};
            for (int f = 0; f < 2; ++f) {
                // One sentinel byte past each output row catches writes beyond the width.
                out[f][0].assign(w + 1, 0xa5);
                out[f][1].assign(w + 1, 0xa5);
                out[f][2].assign(w / 2 + 1, 0xa5);
                out[f][3].assign(w / 2 + 1, 0xa5);
                forms[f]->rgb32_to_yuv420(r0.data(), r1.data(), w, out[f][0].data(),
                                          out[f][1].data(), out[f][2].data(), out[f][3].data());
            }
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(out[0][k], out[1][k]) << "yuv420 plane " << k;
                EXPECT_EQ(out[1][k].back(), 0xa5);
            }
            for (bool vFirst : {false, true}) {
                std::vector<uint8_t> nv[2];
                for (int f = 0; f < 2; ++f) {
                    std::vector<uint8_t> y0(w + 1, 0xa5), y1(w + 1, 0xa5);
                    nv[f].assign(w + 1, 0xa5);
                    forms[f]->rgb32_to_nv(r0.data(), r1.data(), w, y0.data(), y1.data(),
                                          nv[f].data(), vFirst);
                    EXPECT_EQ(y0, out[0][0]);
                }
                EXPECT_EQ(nv[0], nv[1]);
                EXPECT_EQ(nv[1].back(), 0xa5);
            }
            std::vector<uint16_t> px(w);
            for (uint16_t& p : px)
                p = static_cast<uint16_t>(gen());
            std::vector<uint8_t> wide[2];
            for (int f = 0; f < 2; ++f) {
                wide[f].assign(4 * w + 1, 0xa5);
                forms[f]->rgb565_expand(px.data(), w, wide[f].data());
            }
            EXPECT_EQ(wide[0], wide[1]);
            std::vector<uint16_t> d[2][2];
            for (int f = 0; f < 2; ++f) {
                d[f][0].assign(w + 1, 0xa5a5);
                d[f][1].assign(w + 1, 0xa5a5);
                forms[f]->yuv420_to_rgb565(y565.data(), r0.data(), u.data(), v.data(), w,
                                           d[f][0].data(), d[f][1].data());
            }
            EXPECT_EQ(d[0][0], d[1][0]);
            EXPECT_EQ(d[0][1], d[1][1]);
            EXPECT_EQ(d[1][0].back(), 0xa5a5);
            std::vector<uint32_t> words[2];
            std::vector<uint8_t> first[2], second[2];
            for (int f = 0; f < 2; ++f) {
                words[f].assign(2 * w + 1, 0xa5a5a5a5u);
                forms[f]->yuv_to_rgb32(y565.data(), r0.data(), u.data(), v.data(), w,
                                       words[f].data(), words[f].data() + w);
                first[f].assign(w + 1, 0xa5);
                second[f].assign(w + 1, 0xa5);
                forms[f]->split_pairs(r0.data(), w, first[f].data(), second[f].data());
            }
            EXPECT_EQ(words[0], words[1]);
            EXPECT_EQ(words[1].back(), 0xa5a5a5a5u);
            EXPECT_EQ(first[0], first[1]);
            EXPECT_EQ(second[0], second[1]);
            EXPECT_EQ(second[1].back(), 0xa5);
        }
    }
    EXPECT_EQ(colourspace_kernels_for_caps(0), &colourspace_kernels_scalar);
    EXPECT_EQ(colourspace_kernels_for_caps(ZV_CPU_CAP_SSSE3), &colourspace_kernels_ssse3);
    const uint32_t avx2 = ZV_CPU_CAP_SSSE3 | ZV_CPU_CAP_AVX2 | ZV_CPU_CAP_FMA;
    EXPECT_EQ(colourspace_kernels_for_caps(avx2), &colourspace_kernels_avx2);
    EXPECT_EQ(colourspace_kernels_for_caps(avx2 | ZV_CPU_CAP_AVX512), &colourspace_kernels_avx512);
    EXPECT_EQ(colourspace_kernels_for_caps(avx2 & ~ZV_CPU_CAP_FMA), &colourspace_kernels_ssse3);
    EXPECT_EQ(colourspace_kernels_for_caps(ZV_CPU_CAP_SSSE3 | ZV_CPU_CAP_AVX512),
              &colourspace_kernels_ssse3);
}

// Rows of 1024 pixels and more whose outputs start on a vector boundary are streamed past the
// caches: the same bytes as the plain form, nothing written past the width, and the unaligned
// rows of the same width take the cached stores.
TEST(ColourspaceKernels, WideRowsMatchThePlainFormAlignedOrNot)
{
    std::mt19937 gen(5);
    for (const colourspace_kernels* form : vectorForms()) {
        for (int w : {1024, 1030, 1920}) {
            for (int shift : {0, 1}) {
                SCOPED_TRACE(std::string(form->name) + " width " + std::to_string(w) + " shift " +
                             std::to_string(shift));
                std::vector<uint8_t> y0(w), y1(w), u(w / 2), v(w / 2);
                for (auto* plane : {&y0, &y1, &u, &v}) {
                    for (uint8_t& b : *plane) {
                        b = static_cast<uint8_t>(gen());
                    }
                }
                // Each output row starts shift pixels past a 64-byte boundary, with a sentinel
                // after it.
                const size_t row = (size_t(w) + 16 + 15) / 16 * 16;
                std::vector<uint32_t> want(2 * row, 0xa5a5a5a5u);
                alignas(64) static uint32_t got[2 * 1952];
                ASSERT_LE(2 * row, sizeof got / sizeof got[0]);
                std::fill(std::begin(got), std::end(got), 0xa5a5a5a5u);
                colourspace_kernels_scalar.yuv_to_rgb32(y0.data(), y1.data(), u.data(), v.data(), w,
                                                        want.data() + shift,
                                                        want.data() + row + shift);
                form->yuv_to_rgb32(y0.data(), y1.data(), u.data(), v.data(), w, got + shift,
                                   got + row + shift);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
            }
        }
    }
}

// Every (Y, U, V) triple through each form's display conversion against the one-pixel formula:
// the vector forms truncate and clamp their float lanes in their own way (the AVX2 and AVX-512
// forms clamp with saturating packs; a product fused into its sum rounds once instead of
// twice), and a difference shows only at the few triples whose sum lies next to a whole number
// or beyond the range.
TEST(ColourspaceKernels, DisplayConversionMatchesTheFormulaForEveryTriple)
{
    const std::vector<const colourspace_kernels*> forms = vectorForms();
    // One call: for each of the 256 U values a pixel pair in each row, so 4 luma values per
    // (U, V); 64 calls per V cover every luma value.
    const int w = 512;
    std::vector<uint8_t> y0(w), y1(w), u(w / 2), v(w / 2);
    std::vector<uint32_t> out0(w), out1(w);
    for (const colourspace_kernels* form : forms) {
        SCOPED_TRACE(form->name);
        int bad = 0;
        for (int cv = 0; cv < 256 && bad < 3; ++cv) {
            for (int step = 0; step < 64 && bad < 3; ++step) {
                for (int cu = 0; cu < 256; ++cu) {
                    u[cu] = static_cast<uint8_t>(cu);
                    v[cu] = static_cast<uint8_t>(cv);
                    y0[2 * cu] = static_cast<uint8_t>(4 * step);
                    y0[2 * cu + 1] = static_cast<uint8_t>(4 * step + 1);
                    y1[2 * cu] = static_cast<uint8_t>(4 * step + 2);
                    y1[2 * cu + 1] = static_cast<uint8_t>(4 * step + 3);
                }
                form->yuv_to_rgb32(y0.data(), y1.data(), u.data(), v.data(), w, out0.data(),
                                   out1.data());
                for (int x = 0; x < w && bad < 3; ++x) {
                    for (int row = 0; row < 2; ++row) {
                        int luma = row == 0 ? y0[x] : y1[x];
                        uint32_t got = row == 0 ? out0[x] : out1[x];
                        uint32_t want = colourspace_display_word(luma, u[x / 2], cv);
                        if (got != want) {
                            ++bad;
                            ADD_FAILURE() << "Y " << luma << " U " << int(u[x / 2]) << " V " << cv
                                          << ": want " << std::hex << want << " got " << got;
                        }
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Agreement with the system's scaling library

using videotest::SwsPicture;

// A same-size conversion with the library set to studio-range BT.709. Towards RGB it takes each
// pixel's chroma sample as it is (as ours does); towards 4:2:0 it averages areas.
SwsPicture swsConvert(const uint8_t* const src[], const int srcStride[], AVPixelFormat from,
                      AVPixelFormat to, int w, int h)
{
    bool toPlanar = to == AV_PIX_FMT_YUV420P;
    SwsPicture out = videotest::swsRun(
        src, srcStride, from, w, h, to, w, h,
        toPlanar ? videotest::SWS_METHOD_AREA : videotest::SWS_METHOD_POINT_ACCURATE, true);
    EXPECT_FALSE(out.bytes.empty());
    return out;
}

// Differences ours - theirs of one channel over a picture.
struct DiffRange
{
    int lo = 0;
    int hi = 0;
    void add(int d)
    {
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
};

TEST(ColourspaceReference, AgreesWithTheScalingLibraryOnTestPictures)
{
    ASSERT_TRUE(zvtest::haveProgram("ffmpeg"));
    const int sizes[][2] = {{352, 288}, {1280, 720}};
    for (const auto& size : sizes) {
        int w = size[0];
        int h = size[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<uint8_t> frame = videotest::ffmpegFrame("testsrc2", w, h, "yuv420p");
        ASSERT_EQ(frame.size(), static_cast<size_t>(w * h * 3 / 2));
        videosurface* s = videotest::yuv420FromFrame(frame, w, h);
        const uint8_t* src[4] = {s->y, s->u, s->v, nullptr};
        int srcStride[4] = {s->stride_y, s->stride_uv, s->stride_uv, 0};

        // Our display formulas use offsets 15 and 127 where the standard has 16 and 128, and
        // truncate: R sits 1.164 + 1.793 = 2.96 and B 1.164 + 2.112 = 3.28 levels above the
        // standard (less up to one for truncation), G 0.42 above (so truncation takes it to
        // 0 or -1). Bounds: R and B from -1 to +4, G from -2 to +1.
        {
            videosurface* d = videosurface_convert(s, RGB32);
            SwsPicture ref = swsConvert(src, srcStride, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, w, h);
            videosurface* d24 = videosurface_convert(s, RGB24);
            SwsPicture ref24 =
                swsConvert(src, srcStride, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, w, h);
            DiffRange r, g, b, r24, g24, b24;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    uint32_t ours = d->rgb32[y * d->stride_rgb + x];
                    const uint8_t* theirs = &ref.bytes[(y * w + x) * 4];
                    b.add(int(ours & 0xff) - theirs[0]);
                    g.add(int(ours >> 8 & 0xff) - theirs[1]);
                    r.add(int(ours >> 16 & 0xff) - theirs[2]);
                    const uint8_t* o24 = d24->rgb24 + y * d24->stride_rgb24 + 3 * x;
                    const uint8_t* t24 = &ref24.bytes[(y * w + x) * 3];
                    r24.add(o24[0] - t24[0]);
                    g24.add(o24[1] - t24[1]);
                    b24.add(o24[2] - t24[2]);
                }
            }
            for (const DiffRange* rb : {&r, &b, &r24, &b24}) {
                EXPECT_GE(rb->lo, -1);
                EXPECT_LE(rb->hi, 4);
            }
            for (const DiffRange* gg : {&g, &g24}) {
                EXPECT_GE(gg->lo, -2);
                EXPECT_LE(gg->hi, 1);
            }
            std::printf("YUV420 to RGB32: R %d..%d G %d..%d B %d..%d\n", r.lo, r.hi, g.lo, g.hi,
                        b.lo, b.hi);
            videosurface_destroy(d24);
            videosurface_destroy(d);
        }
        // RGB565: the fixed-point formulas sit about 3.5 levels above the standard in R and B;
        // compared in the 8-bit scale of each field (steps of 8, 4, 8), one step either way.
        {
            videosurface* d = videosurface_convert(s, RGB565);
            SwsPicture ref =
                swsConvert(src, srcStride, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB565LE, w, h);
            DiffRange r, g, b;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int ours = d->rgb565[y * d->stride_rgb + x];
                    int theirs = ref.bytes[(y * w + x) * 2] | ref.bytes[(y * w + x) * 2 + 1] << 8;
                    r.add(((ours >> 11) - (theirs >> 11)) * 8);
                    g.add((((ours >> 5) & 63) - ((theirs >> 5) & 63)) * 4);
                    b.add(((ours & 31) - (theirs & 31)) * 8);
                }
            }
            std::printf("YUV420 to RGB565: R %d..%d G %d..%d B %d..%d\n", r.lo, r.hi, g.lo, g.hi,
                        b.lo, b.hi);
            for (const DiffRange* c : {&r, &b}) {
                EXPECT_GE(c->lo, -8);
                EXPECT_LE(c->hi, 8);
            }
            // The library dithers its 565 output: green may land one more step away.
            EXPECT_GE(g.lo, -8);
            EXPECT_LE(g.hi, 8);
            videosurface_destroy(d);
        }
        // YUV422 and the semi-planar formats only move samples: exact.
        {
            videosurface* d = videosurface_convert(s, YUV422);
            SwsPicture ref =
                swsConvert(src, srcStride, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, w, h);
            EXPECT_EQ(videotest::planeBytes(d->yuv422, d->stride_yuv422, 2 * w, h),
                      std::vector<uint8_t>(ref.bytes.begin(), ref.bytes.begin() + 2 * w * h));
            videosurface_destroy(d);
        }
        for (videosurface_pixel_format_t nvFmt : {NV12, NV21}) {
            videosurface* nv = videosurface_convert(s, nvFmt);
            AVPixelFormat theirsFmt = nvFmt == NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_NV21;
            SwsPicture ref = swsConvert(src, srcStride, AV_PIX_FMT_YUV420P, theirsFmt, w, h);
            EXPECT_EQ(videotest::planeBytes(nv->y, nv->stride_y, w, h),
                      std::vector<uint8_t>(ref.planes[0], ref.planes[0] + w * h));
            EXPECT_EQ(videotest::planeBytes(nv->uv, nv->stride_uv, w, h / 2),
                      std::vector<uint8_t>(ref.planes[1], ref.planes[1] + w * h / 2));
            // And back: a fresh copy of the NV picture, so the version registry is not asked.
            videosurface* fresh = videosurface_create(nvFmt, w, h, 0);
            for (int r = 0; r < h; ++r)
                std::memcpy(fresh->y + r * fresh->stride_y, ref.planes[0] + r * w, w);
            for (int r = 0; r < h / 2; ++r)
                std::memcpy(fresh->uv + r * fresh->stride_uv, ref.planes[1] + r * w, w);
            videosurface* planar = videosurface_convert(fresh, YUV420);
            EXPECT_EQ(videotest::planeBytes(planar->u, planar->stride_uv, w / 2, h / 2),
                      videotest::planeBytes(s->u, s->stride_uv, w / 2, h / 2));
            EXPECT_EQ(videotest::planeBytes(planar->v, planar->stride_uv, w / 2, h / 2),
                      videotest::planeBytes(s->v, s->stride_uv, w / 2, h / 2));
            videosurface_destroy(planar);
            videosurface_destroy(fresh);
            videosurface_destroy(nv);
        }
        // RGB32 to YUV420 from ffmpeg's own RGB picture. Our 7-bit luma weights (23, 78, 8)/128
        // with 16.5 put Y within 3 levels of the standard's; chroma is the 2x2 average, as the
        // library's area averaging, with 7- and 8-bit weights and a bias of 128.5: from -2 to
        // +6 levels, under 2 on average.
        {
            std::vector<uint8_t> bgra = videotest::ffmpegFrame("testsrc2", w, h, "bgra");
            ASSERT_EQ(bgra.size(), static_cast<size_t>(w * h * 4));
            videosurface* rgb = videosurface_create_from_raw_rgb(
                w, h, reinterpret_cast<const unsigned int*>(bgra.data()), w, false, nullptr,
                nullptr);
            videosurface* d = videosurface_convert(rgb, YUV420);
            const uint8_t* rsrc[4] = {bgra.data(), nullptr, nullptr, nullptr};
            int rstride[4] = {4 * w, 0, 0, 0};
            SwsPicture ref = swsConvert(rsrc, rstride, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, w, h);
            DiffRange yd, cd;
            double chromaSum = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    yd.add(d->y[y * d->stride_y + x] - ref.planes[0][y * w + x]);
                }
            }
            for (int y = 0; y < h / 2; ++y) {
                for (int x = 0; x < w / 2; ++x) {
                    int du = d->u[y * d->stride_uv + x] - ref.planes[1][y * (w / 2) + x];
                    int dv = d->v[y * d->stride_uv + x] - ref.planes[2][y * (w / 2) + x];
                    cd.add(du);
                    cd.add(dv);
                    chromaSum += std::abs(du) + std::abs(dv);
                }
            }
            double chromaMean = chromaSum / (w * h / 2);
            std::printf("RGB32 to YUV420: Y %d..%d chroma %d..%d mean %.3f\n", yd.lo, yd.hi, cd.lo,
                        cd.hi, chromaMean);
            EXPECT_GE(yd.lo, -3);
            EXPECT_LE(yd.hi, 3);
            EXPECT_LT(chromaMean, 2.0);
            EXPECT_GE(cd.lo, -2);
            EXPECT_LE(cd.hi, 6);
            videosurface_destroy(d);
            videosurface_destroy(rgb);
        }
        // YUV422 to YUV420: luma copied, chroma of two rows averaged.
        {
            std::vector<uint8_t> yuyv = videotest::ffmpegFrame("testsrc2", w, h, "yuyv422");
            ASSERT_EQ(yuyv.size(), static_cast<size_t>(w * h * 2));
            videosurface* p = videosurface_create(YUV422, w, h, 0);
            for (int r = 0; r < h; ++r) {
                std::memcpy(p->yuv422 + r * p->stride_yuv422, yuyv.data() + r * 2 * w, 2 * w);
            }
            videosurface* d = videosurface_convert(p, YUV420);
            const uint8_t* psrc[4] = {yuyv.data(), nullptr, nullptr, nullptr};
            int pstride[4] = {2 * w, 0, 0, 0};
            SwsPicture ref =
                swsConvert(psrc, pstride, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P, w, h);
            EXPECT_EQ(videotest::planeBytes(d->y, d->stride_y, w, h),
                      std::vector<uint8_t>(ref.planes[0], ref.planes[0] + w * h));
            DiffRange cd;
            for (int y = 0; y < h / 2; ++y) {
                for (int x = 0; x < w / 2; ++x) {
                    cd.add(d->u[y * d->stride_uv + x] - ref.planes[1][y * (w / 2) + x]);
                    cd.add(d->v[y * d->stride_uv + x] - ref.planes[2][y * (w / 2) + x]);
                }
            }
            std::printf("YUV422 to YUV420: chroma %d..%d\n", cd.lo, cd.hi);
            EXPECT_GE(cd.lo, -1);
            EXPECT_LE(cd.hi, 1);
            videosurface_destroy(d);
            videosurface_destroy(p);
        }
        videosurface_destroy(s);
    }
}

} // namespace
