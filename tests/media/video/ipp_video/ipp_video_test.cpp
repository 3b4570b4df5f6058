// The image-processing layer and the surface operations over it: argument checks, resizing and
// colour against the system's scaling library, the YUV420 scaling job as a table of states, the
// interpolation choice, and conversion next to our own converter.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/ipp_video/ipp_interface_video.h"
#include "platform/image_library/image_library.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/sws_reference.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const videosurface_pixel_format_t YUV420 = VIDEOSURFACE_PIXEL_FORMAT_YUV420;
const videosurface_pixel_format_t RGB32 = VIDEOSURFACE_PIXEL_FORMAT_RGB32;
const videosurface_pixel_format_t NV12 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12;
const videosurface_pixel_format_t NV21 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21;

uint32_t inUse()
{
    videosurface_stats stats;
    videosurface_get_stats(&stats);
    return stats.surfaces_in_use;
}

// A plane scaled by the reference library with the method our choice names.
std::vector<uint8_t> referencePlane(const uint8_t* plane, int stride, int sw, int sh, int dw,
                                    int dh)
{
    const uint8_t* src[4] = {plane, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    videotest::SwsMethod method = ipp_scale_interpolation(sw, sh, dw, dh) == IPPI_INTER_SUPER
                                      ? videotest::SWS_METHOD_AREA
                                      : videotest::SWS_METHOD_LANCZOS;
    videotest::SwsPicture p = videotest::swsRun(src, strides, AV_PIX_FMT_GRAY8, sw, sh,
                                                AV_PIX_FMT_GRAY8, dw, dh, method, false);
    return std::vector<uint8_t>(p.planes[0], p.planes[0] + dw * dh);
}

class IppVideo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
        m_baseline = inUse();
    }
    void TearDown() override
    {
        work_queue_execute_all();
        EXPECT_EQ(inUse(), m_baseline) << "every surface released";
    }

    // A picture from ffmpeg's gradients source.
    videosurface* gradients(int w, int h)
    {
        std::vector<uint8_t> frame = videotest::ffmpegFrame("gradients", w, h, "yuv420p");
        EXPECT_EQ(frame.size(), static_cast<size_t>(w * h * 3 / 2));
        return videotest::yuv420FromFrame(frame, w, h);
    }

    uint32_t m_baseline = 0;
};

// ---------------------------------------------------------------------------------------------
// The layer itself

TEST_F(IppVideo, LayerRefusesBadArguments)
{
    std::vector<Ipp8u> a(64 * 64 * 4), b(64 * 64 * 4);
    Ipp8u buffer[64];
    IppiRect whole{0, 0, 16, 16};
    IppiRect half{0, 0, 8, 8};
    IppiSize size{16, 16};
    struct Case
    {
        const char* title;
        std::function<IppStatus()> call;
        IppStatus want;
    } cases[] = {
        {"good",
         [&] {
             return ippiResizeSqrPixel_8u_C1R(a.data(), size, 16, whole, b.data(), 8, half, 0.5,
                                              0.5, 0, 0, IPPI_INTER_SUPER, buffer);
         },
         ippStsNoErr},
        {"null source",
         [&] {
             return ippiResizeSqrPixel_8u_C1R(nullptr, size, 16, whole, b.data(), 8, half, 0.5, 0.5,
                                              0, 0, IPPI_INTER_SUPER, buffer);
         },
         ippStsNullPtrErr},
        {"no buffer",
         [&] {
             return ippiResizeSqrPixel_8u_C1R(a.data(), size, 16, whole, b.data(), 8, half, 0.5,
                                              0.5, 0, 0, IPPI_INTER_SUPER, nullptr);
         },
         ippStsNullPtrErr},
        {"rectangle outside",
         [&] {
             return ippiResizeSqrPixel_8u_C1R(a.data(), size, 16, IppiRect{8, 0, 16, 16}, b.data(),
                                              8, half, 0.5, 0.5, 0, 0, IPPI_INTER_SUPER, buffer);
         },
         ippStsSizeErr},
        {"short step",
         [&] {
             return ippiResizeSqrPixel_8u_AC4R(a.data(), size, 32, whole, b.data(), 32, half, 0.5,
                                               0.5, 0, 0, IPPI_INTER_SUPER, buffer);
         },
         ippStsStepErr},
        {"nearest neighbour",
         [&] {
             return ippiResizeSqrPixel_8u_C1R(a.data(), size, 16, whole, b.data(), 8, half, 0.5,
                                              0.5, 0, 0, 1, buffer);
         },
         ippStsInterpolationErr},
        {"factor off",
         [&] {
             return ippiResizeSqrPixel_8u_C1R(a.data(), size, 16, whole, b.data(), 8, half, 0.5,
                                              0.4, 0, 0, IPPI_INTER_LANCZOS, buffer);
         },
         ippStsResizeFactorErr},
        {"shifted",
         [&] {
             return ippiResizeSqrPixel_8u_C1R(a.data(), size, 16, whole, b.data(), 8, half, 0.5,
                                              0.5, 1, 0, IPPI_INTER_LANCZOS, buffer);
         },
         ippStsNotSupportedModeErr},
        {"odd 4:2:0",
         [&] {
             return ippiResizeYUV420_8u_P2R(a.data(), 16, b.data(), 16, IppiSize{15, 16}, a.data(),
                                            16, b.data(), 16, IppiSize{8, 8}, IPPI_INTER_SUPER,
                                            buffer);
         },
         ippStsSizeErr},
        {"odd colour",
         [&] {
             return ippiYCbCr420ToRGB_8u_P2C4R(a.data(), 16, b.data(), 16, a.data(), 64,
                                               IppiSize{15, 4}, 0);
         },
         ippStsSizeErr},
        {"empty copy",
         [&] {
             return ippiCopy_8u_C1R(a.data(), 16, b.data(), 16, IppiSize{0, 4});
         },
         ippStsSizeErr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.want) << c.title;
    }
    int bytes = 0;
    EXPECT_EQ(ippiResizeGetBufSize(whole, half, 4, IPPI_INTER_LANCZOS, &bytes), ippStsNoErr);
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(ippiResizeGetBufSize(whole, half, 2, IPPI_INTER_LANCZOS, &bytes), ippStsSizeErr);
    EXPECT_EQ(ippiResizeYUV420GetBufSize(size, IppiSize{8, 8}, 2, &bytes), ippStsInterpolationErr);
}

TEST_F(IppVideo, LayerAgreesWithTheScalingLibrary)
{
    videosurface* s = gradients(320, 240);
    Ipp8u buffer[128];
    // One plane, reduced (area) and enlarged (Lanczos), exactly the library's result.
    for (auto dims : {std::pair<int, int>{160, 120}, std::pair<int, int>{400, 300}}) {
        int dw = dims.first, dh = dims.second;
        std::vector<Ipp8u> out(static_cast<size_t>(dw) * dh);
        int method = ipp_scale_interpolation(320, 240, dw, dh);
        ASSERT_EQ(ippiResizeSqrPixel_8u_C1R(
                      s->y, IppiSize{320, 240}, s->stride_y, IppiRect{0, 0, 320, 240}, out.data(),
                      dw, IppiRect{0, 0, dw, dh}, dw / 320.0, dh / 240.0, 0, 0, method, buffer),
                  ippStsNoErr);
        EXPECT_EQ(out, referencePlane(s->y, s->stride_y, 320, 240, dw, dh)) << dw << "x" << dh;
    }
    // 32-bit pixels: colour bytes as the library's, the fourth byte left alone.
    videosurface* rgb = videosurface_convert(s, RGB32);
    std::vector<Ipp8u> px(200 * 150 * 4, 0x5a);
    ASSERT_EQ(ippiResizeSqrPixel_8u_AC4R(reinterpret_cast<Ipp8u*>(rgb->rgb32), IppiSize{320, 240},
                                         4 * rgb->stride_rgb, IppiRect{0, 0, 320, 240}, px.data(),
                                         800, IppiRect{0, 0, 200, 150}, 200 / 320.0, 150 / 240.0, 0,
                                         0, IPPI_INTER_SUPER, buffer),
              ippStsNoErr);
    const uint8_t* rsrc[4] = {reinterpret_cast<uint8_t*>(rgb->rgb32), nullptr, nullptr, nullptr};
    int rstride[4] = {4 * rgb->stride_rgb, 0, 0, 0};
    videotest::SwsPicture ref =
        videotest::swsRun(rsrc, rstride, AV_PIX_FMT_BGRA, 320, 240, AV_PIX_FMT_BGRA, 200, 150,
                          videotest::SWS_METHOD_AREA, false);
    int mismatches = 0;
    for (int i = 0; i < 200 * 150; ++i) {
        EXPECT_EQ(px[4 * i + 3], 0x5a);
        for (int c = 0; c < 3; ++c) {
            mismatches += px[4 * i + c] != ref.planes[0][4 * i + c];
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Copy.
    std::vector<Ipp8u> copy(100 * 10, 0);
    ASSERT_EQ(ippiCopy_8u_C1R(s->y, s->stride_y, copy.data(), 100, IppiSize{90, 10}), ippStsNoErr);
    EXPECT_EQ(copy[9 * 100 + 89], s->y[9 * s->stride_y + 89]);
    EXPECT_EQ(copy[9 * 100 + 90], 0);
    videosurface_destroy(rgb);
    videosurface_destroy(s);
}

// ---------------------------------------------------------------------------------------------
// Scaling

TEST_F(IppVideo, InterpolationByDestinationSize)
{
    struct Case
    {
        int dw, dh, want;
    } cases[] = {
        {320, 240, IPPI_INTER_SUPER},    {320, 480, IPPI_INTER_LANCZOS},
        {1280, 720, IPPI_INTER_LANCZOS}, {640, 240, IPPI_INTER_LANCZOS},
        {638, 478, IPPI_INTER_SUPER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipp_scale_interpolation(640, 480, c.dw, c.dh), c.want) << c.dw << "x" << c.dh;
    }
}

// The job's record and surfaces as ipp_scale makes them, for running the job by hand.
struct JobBench
{
    videosurface* src = nullptr;
    videosurface* dest = nullptr;
    ipp_scale_job job{};

    JobBench(int sw, int sh, int dw, int dh, bool alpha)
    {
        unsigned flags = alpha ? VIDEOSURFACE_FLAG_ALPHA : 0;
        src = videosurface_create(YUV420, sw, sh, flags);
        videotest::fillRandom(src, 99);
        videosurface_set_asynchronous(src);
        dest = videosurface_create(YUV420, dw, dh, flags);
        videosurface_set_asynchronous(dest);
        videosurface_set_as_derivation(dest, src);
        job = ipp_scale_job{0, 0, videosurface_reference(src), videosurface_reference(dest)};
    }
    int run()
    {
        return ipp_scale_yuv420_async(reinterpret_cast<unsigned char*>(&job), sizeof(job));
    }
};

TEST_F(IppVideo, ScalingJobStates)
{
    {
        SCOPED_TRACE("nothing written yet, then abandoned");
        JobBench b(64, 32, 32, 16, false);
        EXPECT_EQ(b.run(), 0);
        EXPECT_EQ(b.job.luma_done, 0);
        videosurface_destroy(b.dest);
        EXPECT_EQ(b.run(), 3);
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_ALL);
        videosurface_destroy(b.src);
    }
    {
        SCOPED_TRACE("luma, then chroma only");
        JobBench b(64, 32, 48, 24, false);
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_LUMA);
        EXPECT_EQ(b.run(), 1);
        EXPECT_TRUE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_LUMA));
        EXPECT_FALSE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_CHROMA));
        EXPECT_EQ(videotest::planeBytes(b.dest->y, b.dest->stride_y, 48, 24),
                  referencePlane(b.src->y, b.src->stride_y, 64, 32, 48, 24));
        EXPECT_EQ(b.run(), 0) << "still waiting for chroma: nothing done this time";
        b.dest->y[0] = static_cast<uint8_t>(b.dest->y[0] ^ 0xff);
        uint8_t mark = b.dest->y[0];
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_CHROMA);
        EXPECT_EQ(b.run(), 2);
        EXPECT_EQ(b.dest->y[0], mark) << "luma is not scaled twice";
        EXPECT_TRUE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_ALL));
        EXPECT_EQ(videotest::planeBytes(b.dest->v, b.dest->stride_uv, 24, 12),
                  referencePlane(b.src->v, b.src->stride_uv, 32, 16, 24, 12));
        videosurface_destroy(b.dest);
        videosurface_destroy(b.src);
    }
    {
        SCOPED_TRACE("alpha after chroma");
        JobBench b(32, 32, 64, 64, true);
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_LUMA | VIDEOSURFACE_SYNC_CHROMA);
        EXPECT_EQ(b.run(), 1);
        EXPECT_TRUE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_CHROMA));
        EXPECT_FALSE(videosurface_check_sync(b.dest, VIDEOSURFACE_SYNC_ALPHA));
        videosurface_set_finished(b.src, VIDEOSURFACE_SYNC_ALPHA);
        EXPECT_EQ(b.run(), 2);
        EXPECT_EQ(videotest::planeBytes(b.dest->alpha, b.dest->stride_alpha, 64, 64),
                  referencePlane(b.src->alpha, b.src->stride_alpha, 32, 32, 64, 64));
        videosurface_destroy(b.dest);
        videosurface_destroy(b.src);
    }
    bool killed = false;
    std::string out = videotest::childOutput(
        [] {
            ipp_scale_job job{0, 0, videosurface_create(NV12, 8, 8, 0),
                              videosurface_create(YUV420, 8, 8, 0)};
            ipp_scale_yuv420_async(reinterpret_cast<unsigned char*>(&job), sizeof(job));
        },
        &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("surf->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420"), std::string::npos) << out;
}

TEST_F(IppVideo, ScaleByFormat)
{
    videosurface* s = gradients(640, 480);
    // YUV420: returned at once, written by the job, registered as a version of the source.
    videosurface* d = ipp_scale(s, 320, 240);
    ASSERT_NE(d, nullptr);
    videosurface_sync(d, VIDEOSURFACE_SYNC_ALL);
    EXPECT_EQ(videotest::planeBytes(d->y, d->stride_y, 320, 240),
              referencePlane(s->y, s->stride_y, 640, 480, 320, 240));
    EXPECT_EQ(videotest::planeBytes(d->u, d->stride_uv, 160, 120),
              referencePlane(s->u, s->stride_uv, 320, 240, 160, 120));
    videosurface* found = videosurface_find_version(s, 320, 240, YUV420);
    EXPECT_EQ(found, d);
    videosurface_destroy(found);
    videosurface_destroy(d);

    // RGB32: the colour bytes of the library's area reduction.
    videosurface* rgb = videosurface_convert(s, RGB32);
    videosurface* rd = ipp_scale(rgb, 200, 100);
    ASSERT_NE(rd, nullptr);
    EXPECT_TRUE(videosurface_check_sync(rd, VIDEOSURFACE_SYNC_ALL));
    const uint8_t* rsrc[4] = {reinterpret_cast<uint8_t*>(rgb->rgb32), nullptr, nullptr, nullptr};
    int rstride[4] = {4 * rgb->stride_rgb, 0, 0, 0};
    videotest::SwsPicture ref =
        videotest::swsRun(rsrc, rstride, AV_PIX_FMT_BGRA, 640, 480, AV_PIX_FMT_BGRA, 200, 100,
                          videotest::SWS_METHOD_AREA, false);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            ASSERT_EQ(rd->rgb32[y * rd->stride_rgb + x] & 0xffffff,
                      (reinterpret_cast<uint32_t*>(ref.planes[0])[y * 200 + x]) & 0xffffff)
                << x << "," << y;
        }
    }
    videosurface_destroy(rd);
    videosurface_destroy(rgb);

    // NV12 and NV21: luma and interleaved chroma together, as the library scales NV12.
    for (videosurface_pixel_format_t f : {NV12, NV21}) {
        videosurface* nv = videosurface_convert(s, f);
        videosurface* nd = ipp_scale(nv, 800, 600);
        ASSERT_NE(nd, nullptr);
        const uint8_t* nsrc[4] = {nv->y, nv->uv, nullptr, nullptr};
        int nstride[4] = {nv->stride_y, nv->stride_uv, 0, 0};
        videotest::SwsPicture nref =
            videotest::swsRun(nsrc, nstride, AV_PIX_FMT_NV12, 640, 480, AV_PIX_FMT_NV12, 800, 600,
                              videotest::SWS_METHOD_LANCZOS, false);
        EXPECT_EQ(videotest::planeBytes(nd->y, nd->stride_y, 800, 600),
                  std::vector<uint8_t>(nref.planes[0], nref.planes[0] + 800 * 600));
        EXPECT_EQ(videotest::planeBytes(nd->uv, nd->stride_uv, 800, 300),
                  std::vector<uint8_t>(nref.planes[1], nref.planes[1] + 800 * 300));
        videosurface_destroy(nd);
        videosurface_destroy(nv);
    }

    // Formats the library does not serve.
    for (videosurface_pixel_format_t f :
         {VIDEOSURFACE_PIXEL_FORMAT_RGB565, VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE}) {
        videosurface* other = videosurface_create(f, 16, 16, 0);
        EXPECT_EQ(ipp_scale(other, 8, 8), nullptr);
        videosurface_destroy(other);
    }
    videosurface_destroy(s);
}

// ---------------------------------------------------------------------------------------------
// Conversion

TEST_F(IppVideo, ConvertMatchesOurConverter)
{
    std::vector<uint8_t> frame = videotest::ffmpegFrame("testsrc2", 352, 288, "yuv420p");
    videosurface* s = videotest::yuv420FromFrame(frame, 352, 288);
    videosurface* nv = videosurface_convert(s, NV21);
    for (videosurface* src : {s, nv}) {
        SCOPED_TRACE(videosurface_pixel_format_name(src->fmt));
        videosurface* lib = ipp_videosurface_convert(src, RGB32);
        ASSERT_NE(lib, nullptr);
        // Our converter, reached through NV12 (which the library declines).
        videosurface* nv12 = videosurface_convert(src, NV12);
        videosurface* ours = videosurface_convert(nv12, RGB32);
        videosurface_destroy(nv12);
        ASSERT_NE(ours, nullptr);
        // The same colours (a picture looks the same whichever path converted it); only the
        // fourth byte tells them apart.
        int differ = 0;
        for (int y = 0; y < 288; ++y) {
            for (int x = 0; x < 352; ++x) {
                uint32_t a = lib->rgb32[y * lib->stride_rgb + x];
                uint32_t b = ours->rgb32[y * ours->stride_rgb + x];
                ASSERT_EQ(a >> 24, 2u) << "fourth byte";
                if ((a & 0xffffffu) != b && ++differ <= 3) {
                    ADD_FAILURE() << "at " << x << "," << y << std::hex << " library " << a
                                  << " ours " << b;
                }
            }
        }
        EXPECT_EQ(differ, 0);
        videosurface_destroy(ours);
        videosurface_destroy(lib);
    }
    EXPECT_EQ(ipp_videosurface_convert(s, YUV420), nullptr);
    EXPECT_EQ(ipp_videosurface_convert(s, NV12), nullptr);
    videosurface* nv12 = videosurface_convert(s, NV12);
    EXPECT_EQ(ipp_videosurface_convert(nv12, RGB32), nullptr);
    // The converter hands YUV420 to the library while it is in use (its fourth byte shows).
    videosurface* another = videotest::yuv420FromFrame(frame, 352, 288);
    videosurface* viaConvert = videosurface_convert(another, RGB32);
    EXPECT_EQ(viaConvert->rgb32[0] >> 24, 2u);
    videosurface_destroy(viaConvert);
    videosurface_destroy(another);
    videosurface_destroy(nv12);
    videosurface_destroy(nv);
    videosurface_destroy(s);
}

} // namespace
