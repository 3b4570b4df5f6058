// Scaling: which scaler the dispatcher chooses for each kind of request (found by comparing its
// result with each scaler's own on the same picture), its shortcuts and aspect-ratio wrappers,
// the job states, the kernels' defining values and their vector forms against the plain twins,
// and agreement with the system's scaling library on ffmpeg's pictures.
// Runs again at each lower processor level (ZV_CPU_LEVEL) down to SSSE3, which the dispatcher's
// cases presuppose.
// test-labels: cpu-levels-to-ssse3
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/h264/h264_reference_resize.h"
#include "media/video/ipp_video/ipp_interface_video.h"
#include "media/video/scale/scale.h"
#include "media/video/scale/scale_kernels.h"
#include "media/video/videoutils/videoutils.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/sws_reference.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const videosurface_pixel_format_t YUV420 = VIDEOSURFACE_PIXEL_FORMAT_YUV420;

uint32_t surfacesInUse()
{
    videosurface_stats stats;
    videosurface_get_stats(&stats);
    return stats.surfaces_in_use;
}

videosurface* randomPicture(videosurface_pixel_format_t fmt, int w, int h, uint32_t seed,
                            uint32_t flags = 0)
{
    videosurface* s = videosurface_create(fmt, w, h, 0);
    videotest::fillRandom(s, seed);
    s->metadata.flags |= flags;
    return s;
}

// The visible bytes of the three planes of a YUV420 picture, once written.
std::vector<uint8_t> pictureBytes(videosurface* s)
{
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    std::vector<uint8_t> out = videotest::planeBytes(s->y, s->stride_y, s->width, s->height);
    for (uint8_t* plane : {s->u, s->v}) {
        std::vector<uint8_t> c =
            videotest::planeBytes(plane, s->stride_uv, s->width / 2, s->height / 2);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

class Scale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
        m_baseline = surfacesInUse();
    }
    void TearDown() override
    {
        scale_override = 0;
        scale_set_kernels(nullptr);
        work_queue_execute_all();
        EXPECT_EQ(surfacesInUse(), m_baseline) << "every surface released";
    }

    uint32_t m_baseline = 0;
};

// ---------------------------------------------------------------------------------------------
// The dispatcher

enum Scaler { HALF, TWO_HALVINGS, TWO_THIRDS, FAST, IMAGE_LIBRARY, BILINEAR, POINT };

videosurface* runScaler(Scaler scaler, videosurface* s, int w, int h)
{
    switch (scaler) {
    case HALF:
        return scale_half(s, w, h);
    case TWO_HALVINGS: {
        videosurface* t = scale_half(s, (s->width >> 1) & ~1, (s->height >> 1) & ~1);
        videosurface* r = scale_half(t, w, h);
        videosurface_destroy(t);
        return r;
    }
    case TWO_THIRDS:
        return scale_two_thirds(s, w, h);
    case FAST:
        return scale_fast(s, w, h);
    case IMAGE_LIBRARY:
        return ipp_scale(s, w, h);
    case BILINEAR:
        return scale_bilinear(s, w, h);
    case POINT:
        return scale_point_sample(s, w, h);
    }
    return nullptr;
}

TEST_F(Scale, DispatcherChoosesTheScaler)
{
    struct Case
    {
        const char* title;
        int sw, sh, w, h;
        uint32_t flags;
        uint32_t override_bits;
        Scaler expected;
    };
    const uint32_t P = VIDEOSURFACE_PRECISE_SCALING;
    const Case cases[] = {
        {"2:1", 1280, 720, 640, 360, 0, 0, HALF},
        {"4:1 as two halvings", 1280, 720, 320, 180, 0, 0, TWO_HALVINGS},
        {"3:2", 960, 720, 640, 480, 0, 0, TWO_THIRDS},
        {"steps 1.4988 and 1.5", 1280, 720, 854, 480, 0, 0, FAST},
        {"step 0x4000", 320, 240, 1280, 960, 0, 0, FAST},
        {"step below 0x4000", 320, 240, 1600, 1200, 0, 0, IMAGE_LIBRARY},
        {"same size without shortcut and lookup", 352, 288, 352, 288, 0, 0x03, FAST},
        {"precise: exact halving", 1280, 720, 640, 360, P, 0, HALF},
        {"precise: inexact halving", 1282, 720, 640, 360, P, 0, IMAGE_LIBRARY},
        {"precise: exact 3:2", 966, 720, 644, 480, P, 0, TWO_THIRDS},
        {"precise: inexact 3:2", 964, 720, 642, 480, P, 0, IMAGE_LIBRARY},
        {"precise: never polyphase", 1280, 720, 854, 480, P, 0, IMAGE_LIBRARY},
        {"no halving pre-step", 1280, 720, 320, 180, 0, 0x80, IMAGE_LIBRARY},
        {"polyphase off", 1280, 720, 854, 480, 0, 0x08, IMAGE_LIBRARY},
        {"image library off", 320, 240, 1600, 1200, 0, 0x04, BILINEAR},
        {"bilinear off too", 320, 240, 1600, 1200, 0, 0x24, POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        videosurface* s = randomPicture(YUV420, c.sw, c.sh, 7, c.flags);
        scale_override = c.override_bits;
        videosurface* r = videosurface_scale(s, c.w, c.h);
        scale_override = 0;
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r, s);
        EXPECT_EQ(r->width, c.w);
        EXPECT_EQ(r->height, c.h);
        videosurface* twin = randomPicture(YUV420, c.sw, c.sh, 7, c.flags);
        videosurface* e = runScaler(c.expected, twin, c.w, c.h);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(pictureBytes(r) == pictureBytes(e));
        videosurface_destroy(e);
        videosurface_destroy(twin);
        videosurface_destroy(r);
        videosurface_destroy(s);
    }
}

TEST_F(Scale, ShortcutsAndFormats)
{
    videosurface* s = randomPicture(YUV420, 352, 288, 3);
    EXPECT_EQ(videosurface_scale(nullptr, 16, 16), nullptr);
    // Same size: the same surface, one more reference.
    videosurface* same = videosurface_scale(s, 352, 288);
    EXPECT_EQ(same, s);
    videosurface_destroy(same);
    // A second request finds the first result; without the lookup it is made again.
    videosurface* first = videosurface_scale(s, 176, 144);
    videosurface* second = videosurface_scale(s, 176, 144);
    EXPECT_EQ(second, first);
    scale_override = 0x02;
    videosurface* third = videosurface_scale(s, 176, 144);
    scale_override = 0;
    EXPECT_NE(third, first);
    EXPECT_TRUE(pictureBytes(third) == pictureBytes(first));
    for (videosurface* r : {first, second, third}) {
        videosurface_destroy(r);
    }
    videosurface_destroy(s);

    // Source reuse: a version of another size scales on from the halving of the original
    // that is already there (3:2 from 640x360), not from itself (a halving of 854x480).
    videosurface* original = randomPicture(YUV420, 1280, 720, 4);
    videosurface_set_as_original(original);
    videosurface* halved = videosurface_scale(original, 640, 360);
    videosurface* other = videosurface_scale(original, 854, 480);
    videosurface* small = videosurface_scale(other, 426, 240);
    videosurface* expected = scale_two_thirds(halved, 426, 240);
    EXPECT_TRUE(pictureBytes(small) == pictureBytes(expected));
    for (videosurface* r : {expected, small, other, halved, original}) {
        videosurface_destroy(r);
    }

    // Formats without a scaler come back as YUV420; those without a YUV420 form give null.
    struct Format
    {
        videosurface_pixel_format_t fmt;
        bool scaled;
    };
    const Format formats[] = {{VIDEOSURFACE_PIXEL_FORMAT_YUV422, true},
                              {VIDEOSURFACE_PIXEL_FORMAT_UYVY, true},
                              {VIDEOSURFACE_PIXEL_FORMAT_RGB565, true},
                              {VIDEOSURFACE_PIXEL_FORMAT_RGB24, false},
                              {VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE, false}};
    for (const Format& f : formats) {
        SCOPED_TRACE(videosurface_pixel_format_name(f.fmt));
        videosurface* p = randomPicture(f.fmt, 64, 48, 5);
        videosurface* r = videosurface_scale(p, 32, 24);
        if (f.scaled) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->fmt, YUV420);
            EXPECT_EQ(r->width, 32);
            EXPECT_EQ(r->height, 24);
            videosurface_sync(r, VIDEOSURFACE_SYNC_ALL);
        } else {
            EXPECT_EQ(r, nullptr);
        }
        videosurface_safe_destroy(&r, false);
        videosurface_destroy(p);
    }

    // RGB32 and NV12 by point sampling once the image library is off, through a halving:
    // top-left aligned for RGB32 and NV12 chroma, centred for luma (so 3 -> 7 -> 15).
    scale_override = 0x24;
    videosurface* rgb = randomPicture(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 64, 48, 6);
    videosurface* rr = videosurface_scale(rgb, 16, 12);
    EXPECT_EQ(rr->fmt, VIDEOSURFACE_PIXEL_FORMAT_RGB32);
    EXPECT_EQ(rr->rgb32[2 * rr->stride_rgb + 3], rgb->rgb32[8 * rgb->stride_rgb + 12]);
    videosurface* nv = randomPicture(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, 64, 48, 6);
    videosurface* nr = videosurface_scale(nv, 16, 12);
    EXPECT_EQ(nr->y[2 * nr->stride_y + 3], nv->y[11 * nv->stride_y + 15]);
    EXPECT_EQ(nr->uv[1 * nr->stride_uv + 2 * 3 + 1], nv->uv[4 * nv->stride_uv + 2 * 12 + 1]);
    for (videosurface* r : {nr, nv, rr, rgb}) {
        videosurface_destroy(r);
    }

    bool killed = false;
    std::string out = videotest::childOutput(
        [] {
            videosurface* odd = videosurface_create(YUV420, 64, 48, 0);
            videosurface_scale(odd, 33, 24);
        },
        &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("scale failed dimension check YUV420 33x24"), std::string::npos) << out;
}

TEST_F(Scale, AspectPreservingWrappers)
{
    videosurface* s = randomPicture(YUV420, 1280, 720, 9);
    videosurface* black = videosurface_create(YUV420, 16, 16, 0);
    videosurface_clear(black);
    uint8_t blackY = black->y[0];
    uint8_t blackU = black->u[0];
    videosurface_destroy(black);

    // Letterbox: 640x360 in the middle of black.
    videosurface* box = videosurface_scale(s, 640, 480, true, false);
    ASSERT_EQ(box->width, 640);
    ASSERT_EQ(box->height, 480);
    videosurface* inner = videosurface_scale(s, 640, 360);
    videosurface_sync(inner, VIDEOSURFACE_SYNC_ALL);
    for (int y : {0, 59, 420, 479}) {
        EXPECT_EQ(videotest::planeBytes(box->y + y * box->stride_y, 0, 640, 1),
                  std::vector<uint8_t>(640, blackY))
            << y;
    }
    EXPECT_EQ(box->u[10 * box->stride_uv], blackU);
    EXPECT_EQ(videotest::planeBytes(box->y + 60 * box->stride_y, box->stride_y, 640, 360),
              videotest::planeBytes(inner->y, inner->stride_y, 640, 360));
    EXPECT_EQ(videotest::planeBytes(box->v + 30 * box->stride_uv, box->stride_uv, 320, 180),
              videotest::planeBytes(inner->v, inner->stride_uv, 320, 180));

    // Crop: 852x480 (853 rounded down to even), the window from x = 106.
    videosurface* cropped = videosurface_scale(s, 640, 480, true, true);
    videosurface* wide = videosurface_scale(s, 852, 480);
    videosurface_sync(wide, VIDEOSURFACE_SYNC_ALL);
    EXPECT_EQ(videotest::planeBytes(cropped->y, cropped->stride_y, 640, 480),
              videotest::planeBytes(wide->y + 106, wide->stride_y, 640, 480));
    EXPECT_EQ(videotest::planeBytes(cropped->u, cropped->stride_uv, 320, 240),
              videotest::planeBytes(wide->u + 53, wide->stride_uv, 320, 240));
    for (videosurface* r : {wide, cropped, inner, box}) {
        videosurface_destroy(r);
    }

    // Within 3 %: scaled directly (the registered version), without bars.
    videosurface* near = videosurface_scale(s, 1248, 720, true, false);
    videosurface* plain = videosurface_scale(s, 1248, 720);
    EXPECT_EQ(near, plain);
    videosurface_destroy(plain);
    videosurface_destroy(near);

    // One factor for both axes: the smaller (fit) or the larger.
    videosurface* fit = videosurface_scale_approx_preserve_aspect_ratio(s, 640, 480, true);
    EXPECT_EQ(fit->width, 640);
    EXPECT_EQ(fit->height, 360);
    videosurface* cover = videosurface_scale_approx_preserve_aspect_ratio(s, 640, 480, false);
    EXPECT_EQ(cover->width, 852);
    EXPECT_EQ(cover->height, 480);
    EXPECT_EQ(videosurface_scale_approx_preserve_aspect_ratio(nullptr, 640, 480, true), nullptr);
    EXPECT_EQ(videosurface_scale(nullptr, 640, 480, true, true), nullptr);
    for (videosurface* r : {cover, fit, s}) {
        videosurface_destroy(r);
    }

    // Pictures too long for the covering size, or too thin for a letterboxed row: the window
    // comes from the middle of the source, the box stays black; nothing stops.
    videosurface* strip = randomPicture(YUV420, 4096, 16, 10);
    videosurface* stripCrop = videosurface_scale(strip, 640, 480, true, true);
    ASSERT_NE(stripCrop, nullptr);
    EXPECT_EQ(stripCrop->width, 640);
    videosurface* line = randomPicture(YUV420, 4096, 2, 11);
    videosurface* lineBox = videosurface_scale(line, 640, 480, true, false);
    EXPECT_EQ(videotest::planeBytes(lineBox->y + 240 * lineBox->stride_y, 0, 640, 1),
              std::vector<uint8_t>(640, blackY));
    for (videosurface* r : {lineBox, line, stripCrop, strip}) {
        videosurface_destroy(r);
    }
}

// ---------------------------------------------------------------------------------------------
// Jobs

struct JobBench
{
    JobBench(int sw, int sh, int dw, int dh)
    {
        src = randomPicture(YUV420, sw, sh, 12);
        videosurface_set_asynchronous(src);
        dest = videosurface_create(YUV420, dw, dh, 0);
        videosurface_set_asynchronous(dest);
        job = scale_async_job{0, 0, videosurface_reference(src), videosurface_reference(dest)};
    }
    int run(int (*fn)(unsigned char*, int))
    {
        return fn(reinterpret_cast<unsigned char*>(&job), sizeof(job));
    }
    videosurface* src;
    videosurface* dest;
    scale_async_job job;
};

TEST_F(Scale, JobStates)
{
    {
        SCOPED_TRACE("waiting for the source, then abandoned");
        JobBench b(64, 32, 32, 16);
        EXPECT_EQ(b.run(scale_half_yuv420_async), 0);
        videosurface_destroy(b.dest);
        EXPECT_EQ(b.run(scale_half_yuv420_async), 3);
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_ALL);
        videosurface_destroy(b.src);
    }
    {
        SCOPED_TRACE("luma first, chroma later");
        JobBench b(96, 48, 64, 32);
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_LUMA);
        EXPECT_EQ(b.run(scale_two_thirds_yuv420_async), 1);
        EXPECT_TRUE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_LUMA));
        EXPECT_FALSE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_CHROMA));
        EXPECT_EQ(b.run(scale_two_thirds_yuv420_async), 0);
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_CHROMA);
        EXPECT_EQ(b.run(scale_two_thirds_yuv420_async), 2);
        EXPECT_TRUE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_ALL));
        videosurface* direct = scale_two_thirds(b.src, 64, 32);
        EXPECT_TRUE(pictureBytes(direct) == pictureBytes(b.dest));
        videosurface_destroy(direct);
        videosurface_destroy(b.dest);
        videosurface_destroy(b.src);
    }
    // Through the dispatcher: a destination dropped before its job runs costs no scaling, and
    // a chain of halvings unwinds.
    videosurface* s = randomPicture(YUV420, 1280, 720, 13);
    videosurface_destroy(videosurface_scale(s, 320, 180));
    videosurface_destroy(videosurface_scale(s, 854, 480));
    work_queue_execute_all();
    videosurface_destroy(s);

    bool killed = false;
    std::string out = videotest::childOutput(
        [] {
            scale_async_job job{0, 0, videosurface_create(YUV420, 64, 32, 0),
                                videosurface_create(YUV420, 30, 16, 0)};
            scale_half_yuv420_async(reinterpret_cast<unsigned char*>(&job), sizeof(job));
        },
        &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("dest->width ==((surf->width >>1)&~1)"), std::string::npos) << out;
}

TEST_F(Scale, H264ReferencePictureSize)
{
    videosurface* ref = randomPicture(YUV420, 352, 288, 14);
    ref->metadata.history = 0x1234;
    videosurface* kept = ref;
    h264_enforce_picture_size(&ref, 352, 288, true, "same");
    EXPECT_EQ(ref, kept);
    h264_enforce_picture_size(nullptr, 176, 144, true, "none");
    videosurface* empty = nullptr;
    h264_enforce_picture_size(&empty, 176, 144, true, "empty");
    EXPECT_EQ(empty, nullptr);

    // Resized: complete, padded for motion compensation, with a history of its own.
    h264_enforce_picture_size(&ref, 176, 144, true, "resize");
    ASSERT_NE(ref, nullptr);
    EXPECT_NE(ref, kept);
    EXPECT_EQ(ref->width, 176);
    EXPECT_TRUE(videosurface_check_sync(ref, VIDEOSURFACE_SYNC_ALL));
    EXPECT_EQ(ref->metadata.history, videosurface_history_hash(0xC0FFEE, 0x1234, "unknown"));
    EXPECT_EQ(ref->y[-1], ref->y[0]);
    EXPECT_EQ(ref->y[-ref->stride_y + 175], ref->y[175]);
    EXPECT_EQ(ref->u[87 + 1], ref->u[87]);

    // Without resizing, a picture of another size is dropped.
    h264_enforce_picture_size(&ref, 352, 288, false, "drop");
    EXPECT_EQ(ref, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Kernels

// A plane with room around it for the kernels' reads and writes past the edges.
struct Plane
{
    Plane(int w, int h, int margin = 32) : width(w), height(h), stride(w + 2 * margin)
    {
        bytes.assign(static_cast<size_t>(stride) * (h + 2 * margin), 0);
        origin = margin * stride + margin;
    }
    uint8_t* at() { return bytes.data() + origin; }
    void fill(uint8_t v)
    {
        for (int y = 0; y < height; ++y) {
            std::fill(at() + y * stride, at() + y * stride + width, v);
        }
    }
    void random(uint32_t seed)
    {
        std::mt19937 gen(seed);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                at()[y * stride + x] = static_cast<uint8_t>(gen());
            }
        }
    }
    std::vector<uint8_t> visible() { return videotest::planeBytes(at(), stride, width, height); }
    int width;
    int height;
    int stride;
    size_t origin;
    std::vector<uint8_t> bytes;
};

typedef scale_plane_fn scale_kernels::*KernelSlot;

// The tables this processor can run: the plain twins and every vector table it has the
// instruction sets of.
std::vector<const scale_kernels*> runnableKernels()
{
    zv_cpu_info(nullptr);
    std::vector<const scale_kernels*> out{&scale_kernels_plain};
    for (const scale_kernels* k : {&scale_kernels_vector, &scale_kernels_wide}) {
        if ((zv_cpu_get_caps() & k->caps) == k->caps) {
            out.push_back(k);
        }
    }
    return out;
}

std::vector<uint8_t> runKernel(scale_plane_fn fn, Plane& src, int dw, int dh)
{
    Plane dst(dw, dh);
    fn(src.at(), src.width, src.height, src.stride, dst.at(), dw, dh, dst.stride);
    return dst.visible();
}

TEST_F(Scale, KernelDefiningValues)
{
    for (const scale_kernels* k : runnableKernels()) {
        SCOPED_TRACE(k->name);
        for (uint8_t v : {0, 1, 128, 255}) {
            Plane flat(90, 60);
            flat.fill(v);
            EXPECT_EQ(runKernel(k->half, flat, 45, 30), std::vector<uint8_t>(45 * 30, v));
            EXPECT_EQ(runKernel(k->two_thirds, flat, 60, 40),
                      std::vector<uint8_t>(60 * 40, static_cast<uint8_t>((v * 127) >> 7)));
            for (int dw : {46, 64, 100, 360}) {
                EXPECT_EQ(runKernel(k->fast, flat, dw, 45), std::vector<uint8_t>(dw * 45, v)) << dw;
            }
        }
        // The box rounds up at both steps.
        Plane block(2, 2);
        block.at()[1] = block.at()[block.stride] = block.at()[block.stride + 1] = 1;
        EXPECT_EQ(runKernel(k->half, block, 1, 1), std::vector<uint8_t>{1});
    }
    // Bilinear weights of 0xffff - f and f: halfway between 255 and 0 is 127, not 128.
    Plane ramp(2, 2);
    ramp.at()[0] = ramp.at()[ramp.stride] = 255;
    EXPECT_EQ(runKernel(scale_plane_bilinear, ramp, 4, 2)[1], 127);
    // Point sampling takes the centre of each step.
    Plane row(8, 2);
    row.random(1);
    std::vector<uint8_t> point = runKernel(scale_plane_point_sample, row, 2, 1);
    EXPECT_EQ(point, (std::vector<uint8_t>{row.at()[row.stride + 2], row.at()[row.stride + 6]}));
}

TEST_F(Scale, PolyphaseCoefficientSets)
{
    for (int step : {0x4000, 0x8000, 0xaaab, 0x10000, 0x17fb0, 0x18000, 0x1ffff}) {
        SCOPED_TRACE(step);
        scale_set* set = create_scale_set(step);
        for (int p = 0; p < SCALE_PHASES; ++p) {
            for (int q = 0; q < SCALE_PHASES; ++q) {
                for (int m = 0; m < 4; ++m) {
                    int sum = 0;
                    for (int t = 0; t < 4; ++t) {
                        sum += set->coefficients[63 - p][q][4 * m + t] +
                               set->coefficients[p][q][4 * m + t];
                    }
                    ASSERT_EQ(sum, 64) << p << " " << q << " " << m;
                }
            }
        }
    }
    EXPECT_EQ(create_scale_set(0x18000), create_scale_set(0x18100));
    EXPECT_NE(create_scale_set(0x18000), create_scale_set(0x18400));
    const float* w = get_base_coefficient(0.5f);
    EXPECT_FLOAT_EQ(w[0] + w[1] + w[2] + w[3], 1.0f);
    EXPECT_FLOAT_EQ(w[1], 0.5625f);
    EXPECT_EQ(get_base_coefficient(2.999f), get_base_coefficient(0.999f));

    bool killed = false;
    std::string out = videotest::childOutput([] { create_scale_set(0x3fff); }, &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("xx_fact>=(1<<14)"), std::string::npos) << out;
}

TEST_F(Scale, ThreadsBuildingOneCoefficientSlotAtOnceShareOneSet)
{
    // Threads released together on slots nothing has asked for yet: whichever set is published
    // first is the one every thread gets, and the other copies are given back (the leak check
    // of the sanitizer build sees any that are not).
    constexpr int kThreads = 8;
    for (int slot = 0; slot < 16; ++slot) {
        const int step = 0x1c000 + slot * 0x400;
        std::atomic<int> waiting{kThreads};
        scale_set* got[kThreads] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                got[i] = create_scale_set(step);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 1; i < kThreads; ++i)
            ASSERT_EQ(got[i], got[0]) << "step " << step << ", thread " << i;
        EXPECT_EQ(create_scale_set(step), got[0]);
    }
}

TEST_F(Scale, VectorKernelsMatchTheirTwins)
{
    struct Case
    {
        KernelSlot slot;
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {&scale_kernels::half, 38, 26, 19, 13},       {&scale_kernels::half, 70, 46, 35, 23},
        {&scale_kernels::half, 352, 288, 176, 144},   {&scale_kernels::two_thirds, 57, 33, 38, 22},
        {&scale_kernels::two_thirds, 99, 75, 66, 50}, {&scale_kernels::two_thirds, 30, 18, 20, 12},
        {&scale_kernels::fast, 37, 29, 53, 41},       {&scale_kernels::fast, 101, 67, 60, 40},
        {&scale_kernels::fast, 16, 16, 64, 64},       {&scale_kernels::fast, 63, 31, 32, 16},
        {&scale_kernels::fast, 5, 3, 7, 5},           {&scale_kernels::fast, 640, 360, 427, 240},
        {&scale_kernels::fast, 176, 144, 350, 286},   {&scale_kernels::fast, 354, 290, 178, 146},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        Plane src(c.sw, c.sh);
        src.random(static_cast<uint32_t>(c.sw * 31 + c.dw));
        std::vector<uint8_t> plain = runKernel(scale_kernels_plain.*c.slot, src, c.dw, c.dh);
        for (const scale_kernels* k : runnableKernels()) {
            EXPECT_EQ(runKernel(k->*c.slot, src, c.dw, c.dh), plain) << k->name;
        }
    }
    // The polyphase kernel reads nothing outside its plane: bytes around it do not matter.
    Plane a(48, 40, 32);
    a.random(3);
    Plane b = a;
    std::mt19937 gen(4);
    for (int i = 0; i < static_cast<int>(b.bytes.size()); ++i) {
        int y = i / b.stride - 32;
        int x = i % b.stride - 32;
        if (y < 0 || y >= b.height || x < 0 || x >= b.width) {
            b.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(gen());
        }
    }
    for (const scale_kernels* k : runnableKernels()) {
        for (int dw : {192, 100, 30}) {
            EXPECT_EQ(runKernel(k->fast, a, dw, 37), runKernel(k->fast, b, dw, 37))
                << k->name << " " << dw;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Against the system's scaling library

std::vector<uint8_t> swsPlane(const uint8_t* plane, int stride, int sw, int sh, int dw, int dh,
                              videotest::SwsMethod method)
{
    const uint8_t* src[4] = {plane, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    videotest::SwsPicture p = videotest::swsRun(src, strides, AV_PIX_FMT_GRAY8, sw, sh,
                                                AV_PIX_FMT_GRAY8, dw, dh, method, false);
    return std::vector<uint8_t>(p.planes[0], p.planes[0] + dw * dh);
}

double planePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0 ? 1000.0 : 10.0 * std::log10(65025.0 / (sum / static_cast<double>(a.size())));
}

// Half a sample to the right and down: each pixel the mean of its 2x2 neighbourhood.
std::vector<uint8_t> shiftedHalfSample(const std::vector<uint8_t>& p, int w, int h)
{
    std::vector<uint8_t> out(p.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int x1 = x + 1 < w ? x + 1 : x;
            int y1 = y + 1 < h ? y + 1 : y;
            out[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(
                (p[static_cast<size_t>(y * w + x)] + p[static_cast<size_t>(y * w + x1)] +
                 p[static_cast<size_t>(y1 * w + x)] + p[static_cast<size_t>(y1 * w + x1)] + 2) /
                4);
        }
    }
    return out;
}

// Eight fixed colours along the diagonal: smooth, yet with enough change that a shift shows.
const char* const kGradients = "gradients=n=8:c0=red:c1=blue:c2=green:c3=yellow:c4=white:"
                               "c5=black:c6=cyan:c7=magenta:x0=0:y0=0:x1=351:y1=287";

TEST_F(Scale, AgreesWithTheScalingLibrary)
{
    std::vector<uint8_t> frame = videotest::ffmpegFrame(kGradients, 352, 288, "yuv420p");
    ASSERT_EQ(frame.size(), 352u * 288 * 3 / 2);
    videosurface* s = videotest::yuv420FromFrame(frame, 352, 288);
    std::vector<uint8_t> tsrc = videotest::ffmpegFrame("testsrc2", 352, 288, "yuv420p");
    ASSERT_EQ(tsrc.size(), 352u * 288 * 3 / 2);
    videosurface* t = videotest::yuv420FromFrame(tsrc, 352, 288);

    // The box is area averaging, off by at most the rounding.
    for (videosurface* p : {s, t}) {
        videosurface* half = scale_half(p, 176, 144);
        videosurface_sync(half, VIDEOSURFACE_SYNC_ALL);
        struct
        {
            uint8_t* ours;
            int ourStride;
            uint8_t* src;
            int srcStride;
            int w, h;
        } planes[] = {{half->y, half->stride_y, p->y, p->stride_y, 176, 144},
                      {half->u, half->stride_uv, p->u, p->stride_uv, 88, 72}};
        for (const auto& pl : planes) {
            std::vector<uint8_t> ours = videotest::planeBytes(pl.ours, pl.ourStride, pl.w, pl.h);
            std::vector<uint8_t> ref = swsPlane(pl.src, pl.srcStride, 2 * pl.w, 2 * pl.h, pl.w,
                                                pl.h, videotest::SWS_METHOD_AREA);
            int worst = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                worst = std::max(worst, std::abs(ours[i] - ref[i]));
            }
            EXPECT_LE(worst, 1);
        }
        videosurface_destroy(half);
    }

    // The polyphase filter is a cubic like the library's bicubic: on the smooth picture the two
    // agree within the bound, which a half-sample shift of our result misses by far (54 dB:
    // ours 57 to 63 dB, shifted 40 to 50 dB).
    const double bound = 54.0;
    const int sizes[][2] = {{264, 216}, {240, 160}, {528, 432}, {704, 576}};
    for (const auto& size : sizes) {
        int dw = size[0];
        int dh = size[1];
        SCOPED_TRACE(std::to_string(dw) + "x" + std::to_string(dh));
        videosurface* r = scale_fast(s, dw, dh);
        ASSERT_NE(r, nullptr);
        videosurface_sync(r, VIDEOSURFACE_SYNC_ALL);
        std::vector<uint8_t> ours = videotest::planeBytes(r->y, r->stride_y, dw, dh);
        std::vector<uint8_t> ref =
            swsPlane(s->y, s->stride_y, 352, 288, dw, dh, videotest::SWS_METHOD_BICUBIC);
        double psnr = planePsnr(ours, ref);
        double shifted = planePsnr(shiftedHalfSample(ours, dw, dh), ref);
        EXPECT_GE(psnr, bound);
        EXPECT_LT(shifted, bound);
        std::printf("polyphase %dx%d: %.2f dB against bicubic, %.2f dB shifted\n", dw, dh, psnr,
                    shifted);
        videosurface_destroy(r);
    }
    videosurface_destroy(t);
    videosurface_destroy(s);
}

} // namespace
