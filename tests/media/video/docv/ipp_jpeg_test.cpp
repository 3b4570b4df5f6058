// JPEG through the image library: cjpeg's pictures in 2x2, 2x1 and 1x1 sampling at even and odd
// sizes against ffmpeg's MJPEG decoder, our baseline 4:2:2 encoder read back by djpeg and
// ffmpeg, hostile sizes, errors, and two threads decoding at once.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/docv/ipp_interface_image.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h261_h263/ipp_h26x_support.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool run(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

// PSNR of two byte runs of equal length.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) {
        return 100;
    }
    return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

class Jpeg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
    }
    void TearDown() override { work_queue_execute_all(); }

    // A testsrc2 picture coded by cjpeg with the sampling given. The pictures of every size the
    // tests use come from one ffmpeg run, the first time one is asked for.
    std::vector<uint8_t> cjpeg(int width, int height, const std::string& sample)
    {
        static zvtest::TempDir sources;
        static const int sizes[4][2] = {{640, 480}, {641, 481}, {320, 240}, {64, 48}};
        auto name = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
        static bool made = false;
        if (!made) {
            std::string cmd = "ffmpeg -loglevel error -nostdin";
            for (const auto& z : sizes) {
                cmd += " -f lavfi -i testsrc2=size=" + name(z[0], z[1]);
            }
            for (int i = 0; i < 4; ++i) {
                cmd += " -map " + std::to_string(i) + " -frames:v 1 -c:v ppm -f image2 -y " +
                       sources.file(name(sizes[i][0], sizes[i][1]) + ".ppm");
            }
            made = run(cmd);
        }
        std::string jpg = m_dir.file("src.jpg");
        if (!made || !run("cjpeg -quality 90 -sample " + sample + " -outfile " + jpg + " " +
                          sources.file(name(width, height) + ".ppm"))) {
            return {};
        }
        return bytesOf(zvtest::readFile(jpg));
    }

    // ffmpeg's decodes of JPEGs, each cropped to width x height, as raw bytes of the pixel
    // formats given, in one ffmpeg run.
    std::vector<std::vector<uint8_t>> ffmpegDecode(const std::vector<std::vector<uint8_t>>& jpegs,
                                                   int width, int height,
                                                   const std::vector<std::string>& pix_fmts)
    {
        std::string cmd = "ffmpeg -loglevel error -nostdin";
        for (size_t i = 0; i < jpegs.size(); ++i) {
            std::string in = "in" + std::to_string(i) + ".jpg";
            m_dir.write(in, std::string(jpegs[i].begin(), jpegs[i].end()));
            cmd += " -i " + m_dir.file(in);
        }
        for (size_t i = 0; i < jpegs.size(); ++i) {
            cmd += " -map " + std::to_string(i) + " -vf crop=" + std::to_string(width) + ":" +
                   std::to_string(height) + ":0:0 -pix_fmt " + pix_fmts[i] + " -f rawvideo -y " +
                   m_dir.file("out" + std::to_string(i) + ".raw");
        }
        std::vector<std::vector<uint8_t>> out(jpegs.size());
        if (run(cmd)) {
            for (size_t i = 0; i < jpegs.size(); ++i) {
                out[i] = bytesOf(zvtest::readFile(m_dir.file("out" + std::to_string(i) + ".raw")));
            }
        }
        return out;
    }

    zvtest::TempDir m_dir;
};

TEST_F(Jpeg, CjpegPicturesAgainstFfmpeg)
{
    struct Case
    {
        const char* sample;
        int width, height;
        videosurface_pixel_format_t fmt;
        double min_psnr;
    };
    // 2x2 reaches the same planes as ffmpeg up to the inverse transform's rounding; 2x1 differs
    // by the vertical chroma filter (our pair average against the scaler's); 1x1 by the colour
    // conversion's rounding.
    const Case cases[] = {{"2x2", 640, 480, VIDEOSURFACE_PIXEL_FORMAT_YUV420, 45},
                          {"2x2", 641, 481, VIDEOSURFACE_PIXEL_FORMAT_YUV420, 45},
                          {"2x1", 640, 480, VIDEOSURFACE_PIXEL_FORMAT_YUV420, 38},
                          {"2x1", 641, 481, VIDEOSURFACE_PIXEL_FORMAT_YUV420, 38},
                          {"1x1", 640, 480, VIDEOSURFACE_PIXEL_FORMAT_RGB32, 38},
                          {"1x1", 641, 481, VIDEOSURFACE_PIXEL_FORMAT_RGB32, 38}};
    std::vector<std::vector<uint8_t>> jpegs;
    std::vector<std::string> formats;
    for (const Case& c : cases) {
        jpegs.push_back(cjpeg(c.width, c.height, c.sample));
        ASSERT_FALSE(jpegs.back().empty()) << c.sample;
        formats.push_back(c.fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 ? "yuvj420p" : "rgb24");
    }
    std::vector<std::vector<uint8_t>> refs = ffmpegDecode(jpegs, 640, 480, formats);
    for (size_t k = 0; k < jpegs.size(); ++k) {
        const Case& c = cases[k];
        const std::vector<uint8_t>& jpeg = jpegs[k];
        const std::vector<uint8_t>& ref = refs[k];
        std::string title = std::string(c.sample) + " " + std::to_string(c.width);
        videosurface* s = ipp_decode_jpeg(jpeg.data(), static_cast<int>(jpeg.size()));
        ASSERT_NE(nullptr, s) << title;
        EXPECT_EQ(c.fmt, s->fmt) << title;
        EXPECT_EQ(640, s->width) << title;
        EXPECT_EQ(480, s->height) << title;
        if (c.fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
            ASSERT_EQ(640u * 480 * 3 / 2, ref.size()) << title;
            std::vector<uint8_t> y = videotest::planeBytes(s->y, s->stride_y, 640, 480);
            std::vector<uint8_t> u = videotest::planeBytes(s->u, s->stride_uv, 320, 240);
            std::vector<uint8_t> v = videotest::planeBytes(s->v, s->stride_uv, 320, 240);
            std::vector<uint8_t> ry(ref.begin(), ref.begin() + 640 * 480);
            std::vector<uint8_t> ru(ref.begin() + 640 * 480, ref.begin() + 640 * 480 * 5 / 4);
            std::vector<uint8_t> rv(ref.begin() + 640 * 480 * 5 / 4, ref.end());
            EXPECT_GT(psnr(y, ry), c.min_psnr) << title;
            EXPECT_GT(psnr(u, ru), c.min_psnr) << title;
            EXPECT_GT(psnr(v, rv), c.min_psnr) << title;
        } else {
            ASSERT_EQ(640u * 480 * 3, ref.size()) << title;
            std::vector<uint8_t> ours;
            int alpha = 0;
            for (int row = 0; row < 480; ++row) {
                for (int x = 0; x < 640; ++x) {
                    uint32_t p = s->rgb32[row * s->stride_rgb + x];
                    alpha |= static_cast<int>(p >> 24);
                    ours.push_back(static_cast<uint8_t>(p >> 16));
                    ours.push_back(static_cast<uint8_t>(p >> 8));
                    ours.push_back(static_cast<uint8_t>(p));
                }
            }
            EXPECT_EQ(0, alpha) << title;
            EXPECT_GT(psnr(ours, ref), c.min_psnr) << title;
        }
        videosurface_destroy(s);
    }
}

TEST_F(Jpeg, EncoderIsBaseline422AndDecodesElsewhere)
{
    videosurface* src = h26xtest::picture(640, 480, 0);
    std::vector<uint8_t> out(1 << 20);
    int n = ipp_encode_jpeg(src, out.data(), static_cast<int>(out.size()), 75);
    ASSERT_GT(n, 0);
    out.resize(static_cast<size_t>(n));
    // Baseline frame header: three components, luma 2x1, chroma 1x1.
    size_t sof = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == 0xFF && out[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    }
    ASSERT_NE(0u, sof);
    EXPECT_EQ(3, out[sof + 9]);
    EXPECT_EQ(0x21, out[sof + 11]);
    EXPECT_EQ(0x11, out[sof + 14]);
    EXPECT_EQ(0x11, out[sof + 17]);
    // ffmpeg reads back our luma plane; djpeg agrees with ffmpeg on the colours.
    std::vector<std::vector<uint8_t>> refs =
        ffmpegDecode({out, out}, 640, 480, {"yuvj420p", "rgb24"});
    const std::vector<uint8_t>& ref = refs[0];
    ASSERT_EQ(640u * 480 * 3 / 2, ref.size());
    std::vector<uint8_t> y = videotest::planeBytes(src->y, src->stride_y, 640, 480);
    std::vector<uint8_t> ry(ref.begin(), ref.begin() + 640 * 480);
    EXPECT_GT(psnr(y, ry), 33);
    std::string jpg = m_dir.file("ours.jpg");
    m_dir.write("ours.jpg", std::string(out.begin(), out.end()));
    ASSERT_TRUE(run("djpeg -pnm -outfile " + m_dir.file("ours.ppm") + " " + jpg));
    std::string ppm = zvtest::readFile(m_dir.file("ours.ppm"));
    ASSERT_GT(ppm.size(), 640u * 480 * 3);
    std::vector<uint8_t> djpeg(ppm.end() - 640 * 480 * 3, ppm.end());
    // The two decoders upsample 4:2:2 chroma with different filters.
    EXPECT_GT(psnr(djpeg, refs[1]), 30);
    // Our decoder takes it back through the 2x1 path.
    videosurface* back = ipp_decode_jpeg(out.data(), n);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_YUV420, back->fmt);
    EXPECT_GT(psnr(y, videotest::planeBytes(back->y, back->stride_y, 640, 480)), 33);
    videosurface_destroy(back);
    // Too small an output and modes other than baseline fail.
    EXPECT_EQ(0, ipp_encode_jpeg(src, out.data(), 100, 75));
    videosurface* yuv422 = videosurface_convert(src, VIDEOSURFACE_PIXEL_FORMAT_YUV422);
    std::vector<uint8_t> buf(1 << 20);
    CMemBuffOutput stream;
    ASSERT_EQ(0, stream.Open(buf.data(), static_cast<int>(buf.size())));
    PARAMS_JPEG params{};
    params.mode = JPEG_PROGRESSIVE;
    params.quality = 75;
    EXPECT_EQ(-10, zv_SaveImageJPEG(yuv422, params, stream));
    params.mode = JPEG_BASELINE;
    params.quality = 0;
    EXPECT_EQ(-10, zv_SaveImageJPEG(yuv422, params, stream));
    params.quality = 75;
    params.comment = "zv";
    params.comment_size = 2;
    EXPECT_EQ(0, zv_SaveImageJPEG(yuv422, params, stream));
    videosurface_destroy(yuv422);
    videosurface_destroy(src);
}

TEST_F(Jpeg, BadDataAndHostileSizes)
{
    std::vector<uint8_t> jpeg = cjpeg(64, 48, "2x2");
    ASSERT_FALSE(jpeg.empty());
    // The frame header's height and width claim 65535 x 65535: refused before any pixels.
    std::vector<uint8_t> huge = jpeg;
    for (size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
            break;
        }
    }
    EXPECT_EQ(nullptr, ipp_decode_jpeg(huge.data(), static_cast<int>(huge.size())));
    std::vector<uint8_t> garbage(300, 0x5A);
    EXPECT_EQ(nullptr, ipp_decode_jpeg(garbage.data(), static_cast<int>(garbage.size())));
    EXPECT_EQ(nullptr, ipp_decode_jpeg(jpeg.data(), 20));
    EXPECT_EQ(nullptr, ipp_decode_jpeg(nullptr, 0));
    // A 1x1 picture rounds to nothing.
    m_dir.write("one.ppm", std::string("P6\n1 1\n255\n\x10\x80\xf0", 14));
    ASSERT_TRUE(run("cjpeg -outfile " + m_dir.file("one.jpg") + " " + m_dir.file("one.ppm")));
    std::vector<uint8_t> tiny = bytesOf(zvtest::readFile(m_dir.file("one.jpg")));
    ASSERT_FALSE(tiny.empty());
    EXPECT_EQ(nullptr, ipp_decode_jpeg(tiny.data(), static_cast<int>(tiny.size())));
    // Cut short inside the scan: the library fills the rest; still a picture.
    videosurface* cut = ipp_decode_jpeg(jpeg.data(), static_cast<int>(jpeg.size()) - 200);
    if (cut != nullptr) {
        EXPECT_EQ(64, cut->width);
        videosurface_destroy(cut);
    }
}

TEST_F(Jpeg, TwoThreadsDecodeAtOnce)
{
    std::vector<uint8_t> a = cjpeg(640, 480, "2x2");
    std::vector<uint8_t> b = cjpeg(320, 240, "2x1");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    auto decodeMany = [](const std::vector<uint8_t>* jpeg, int width, std::vector<int>* sums) {
        for (int i = 0; i < 6; ++i) {
            videosurface* s = ipp_decode_jpeg(jpeg->data(), static_cast<int>(jpeg->size()));
            if (s == nullptr || s->width != width) {
                sums->push_back(-1);
            } else {
                int sum = 0;
                for (int y = 0; y < s->height; ++y) {
                    sum += s->y[y * s->stride_y + y % s->width] + s->u[(y / 2) * s->stride_uv];
                }
                sums->push_back(sum);
            }
            if (s != nullptr) {
                videosurface_destroy(s);
            }
        }
    };
    std::vector<int> sa;
    std::vector<int> sb;
    std::thread ta(decodeMany, &a, 640, &sa);
    std::thread tb(decodeMany, &b, 320, &sb);
    ta.join();
    tb.join();
    ASSERT_EQ(6u, sa.size());
    ASSERT_EQ(6u, sb.size());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sa[0], sa[i]);
        EXPECT_EQ(sb[0], sb[i]);
    }
    EXPECT_NE(-1, sa[0]);
    EXPECT_NE(-1, sb[0]);
}

} // namespace
