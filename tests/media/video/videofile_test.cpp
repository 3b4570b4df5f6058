// Raw video files against files ffmpeg writes and reads, picture comparison against ffmpeg's
// psnr filter, and the bit buffer against a bit-by-bit model.
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/bitbuffer/bitbuffer.h"
#include "media/video/snr/snr.h"
#include "media/video/videofile/videofile.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/video_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string vfShellOutput(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The picture's visible planes as one yuv420p frame.
std::string frameOf(videosurface* s)
{
    std::string out;
    for (int r = 0; r < s->height; ++r) {
        out.append(reinterpret_cast<char*>(s->y + r * s->stride_y), s->width);
    }
    for (uint8_t* plane : {s->u, s->v}) {
        for (int r = 0; r < s->height / 2; ++r) {
            out.append(reinterpret_cast<char*>(plane + r * s->stride_uv), s->width / 2);
        }
    }
    return out;
}

TEST(VideoFile, ReadsWhatFfmpegWritesInALoop)
{
    zvtest::TempDir dir;
    std::string path = dir.file("x_352x288_25.yuv");
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -nostdin -f lavfi -i testsrc2=size=352x288 "
                           "-frames:v 3 -f rawvideo -pix_fmt yuv420p -y " +
                           path)
                              .c_str()),
              0);
    std::string frames = zvtest::readFile(path);
    const size_t frameSize = 352 * 288 * 3 / 2;
    ASSERT_EQ(frames.size(), 3 * frameSize);
    // A trailing partial frame is not played.
    writeBytes(path, frames + std::string(frameSize / 2, '\x55'));

    videofile* vf = videofile_open(nullptr, path.c_str(), 0, 0);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(videofile_width(vf), 352);
    EXPECT_EQ(videofile_height(vf), 288);
    EXPECT_FLOAT_EQ(videofile_framerate(vf), 25.0f);
    EXPECT_EQ(videofile_num_frames(vf), 3);
    videofile_prefetch_frames(vf, 10);
    videofile_prefetch_frames(nullptr, 10);
    const int order[] = {0, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i) {
        videosurface* s = videofile_get_frame(vf);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(frameOf(s), frames.substr(order[i] * frameSize, frameSize)) << i;
        EXPECT_EQ(s->metadata.sample_time, static_cast<uint64_t>(i) * 3600);
        EXPECT_NE(s->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET, 0u);
        videosurface_destroy(s);
    }
    videosurface* eighth = videofile_get_frame(vf, 7);
    EXPECT_EQ(frameOf(eighth), frames.substr(1 * frameSize, frameSize));
    videosurface_destroy(eighth);
    videofile_close(vf);

    // The rate argument replaces the name's.
    vf = videofile_open(nullptr, path.c_str(), 0, 30.0f);
    EXPECT_FLOAT_EQ(videofile_framerate(vf), 30.0f);
    videofile_close(vf);
    videofile_close(nullptr);
}

TEST(VideoFile, WritesWhatFfmpegReads)
{
    zvtest::TempDir dir;
    std::string path = dir.file("rec_176x144_30.yuv");
    videofile* vf = videofile_open(nullptr, path.c_str(), VIDEOFILE_FLAG_WRITE, 0);
    ASSERT_NE(vf, nullptr);
    std::string source = dir.file("source.raw");
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -nostdin -f lavfi -i testsrc2=size=176x144 "
                           "-frames:v 3 -f rawvideo -pix_fmt yuv420p -y " +
                           source)
                              .c_str()),
              0);
    std::string expected = zvtest::readFile(source);
    const size_t frameSize = 176 * 144 * 3 / 2;
    ASSERT_EQ(expected.size(), 3 * frameSize);
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame(expected.begin() + i * frameSize,
                                   expected.begin() + (i + 1) * frameSize);
        videosurface* s = videotest::yuv420FromFrame(frame, 176, 144);
        videofile_write_frame(vf, s);
        videosurface_destroy(s);
    }
    videofile_close(vf);
    std::string readBack = vfShellOutput(
        "ffmpeg -loglevel error -nostdin -f rawvideo -pix_fmt yuv420p -s 176x144 -i " + path +
        " -f rawvideo -pix_fmt yuv420p -");
    EXPECT_TRUE(readBack == expected);

    // Reading from a file opened for writing is our own mistake.
    bool killed = false;
    std::string out = videotest::childOutput(
        [&] {
            videofile* w = videofile_open(nullptr, path.c_str(), VIDEOFILE_FLAG_WRITE, 0);
            videofile_get_frame(w);
        },
        &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("vf->write==0"), std::string::npos) << out;
}

TEST(VideoFile, NamesAndSizes)
{
    zvtest::TempDir dir;
    // The underscore of "a_b" is tried first and does not give a size.
    std::string folder = dir.file("a_b");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string path = folder + "/seq_640x360_25.yuv";
    const size_t frameSize = 640 * 360 * 3 / 2;
    std::string bytes;
    for (int i = 0; i < 10; ++i) {
        bytes.append(frameSize, static_cast<char>(i * 20));
    }
    bytes.append(frameSize / 2, '\x7f');
    writeBytes(path, bytes);
    videofile* vf = videofile_open(nullptr, path.c_str(), 0, 0);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(videofile_width(vf), 640);
    EXPECT_EQ(videofile_height(vf), 360);
    EXPECT_FLOAT_EQ(videofile_framerate(vf), 25.0f);
    EXPECT_EQ(videofile_num_frames(vf), 10);
    videosurface* s = videofile_get_frame(vf, 12);
    EXPECT_EQ(s->y[0], 40);
    EXPECT_EQ(s->v[179 * s->stride_uv + 319], 40);
    videosurface_destroy(s);
    videofile_close(vf);

    // Sizes from a name that no picture can have, or that overflow the frame size, and files
    // that cannot be opened: a message and null. A file without one whole frame plays nothing.
    struct Refused
    {
        const char* name;
        bool create;
    };
    const Refused refused[] = {{"big_100000x100000_25.yuv", true},
                               {"wrap_4294967295x2_25.yuv", true},
                               {"odd_33x24_25.yuv", true},
                               {"zero_0x0_25.yuv", true},
                               {"missing_64x64_25.yuv", false}};
    for (const Refused& r : refused) {
        std::string p = dir.file(r.name);
        if (r.create) {
            writeBytes(p, std::string(1000, '\0'));
        }
        EXPECT_EQ(videofile_open(nullptr, p.c_str(), 0, 0), nullptr) << r.name;
    }
    bool killed = false;
    std::string big = dir.file(refused[0].name);
    std::string out = videotest::childOutput(
        [&] { std::exit(videofile_open(nullptr, big.c_str(), 0, 0) == nullptr ? 0 : 1); }, &killed);
    EXPECT_FALSE(killed);
    EXPECT_NE(out.find("ERROR: Could not open file " + big), std::string::npos) << out;
    std::string shortFile = dir.file("short_64x64_25.yuv");
    writeBytes(shortFile, std::string(100, '\0'));
    vf = videofile_open(nullptr, shortFile.c_str(), 0, 0);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(videofile_num_frames(vf), 0);
    EXPECT_EQ(videofile_get_frame(vf), nullptr);
    videofile_close(vf);

    std::string nameless = dir.file("nosize.yuv");
    writeBytes(nameless, "x");
    out = videotest::childOutput([&] { videofile_open(nullptr, nameless.c_str(), 0, 0); }, &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("ret==0"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------------------------
// Picture comparison

// ffmpeg's psnr filter over two raw files, frame by frame: {y, u, v} per frame.
std::vector<std::vector<double>> ffmpegPsnr(const std::string& a, const std::string& b, int w,
                                            int h, const std::string& stats)
{
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::string cmd = "ffmpeg -loglevel error -nostdin -f rawvideo -pix_fmt yuv420p -s " + size +
                      " -i " + a + " -f rawvideo -pix_fmt yuv420p -s " + size + " -i " + b +
                      " -lavfi psnr=stats_file=" + stats + " -f null -";
    std::vector<std::vector<double>> frames;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << cmd;
        return frames;
    }
    std::ifstream in(stats);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("psnr_y:");
        double y = 0, u = 0, v = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "psnr_y:%lf psnr_u:%lf psnr_v:%lf", &y, &u, &v) == 3) {
            frames.push_back({y, u, v});
        }
    }
    return frames;
}

TEST(PictureCompare, PsnrAgreesWithFfmpeg)
{
    zvtest::TempDir dir;
    std::vector<uint8_t> frame = videotest::ffmpegFrame("testsrc2", 176, 144, "yuv420p");
    ASSERT_EQ(frame.size(), 176u * 144 * 3 / 2);
    videosurface* a = videotest::yuv420FromFrame(frame, 176, 144);
    float y = 0, u = 0, v = 0;
    videosurface_psnr(a, a, &y, &u, &v, false);
    EXPECT_EQ(y, 1000.0f);
    EXPECT_EQ(u, 1000.0f);
    EXPECT_EQ(v, 1000.0f);

    // Noise of several strengths, more in the chroma.
    const int strengths[] = {2, 9, 40};
    std::string original;
    std::string noisyFrames;
    std::vector<videosurface*> noisySurfaces;
    for (int strength : strengths) {
        std::vector<uint8_t> noisy = frame;
        std::mt19937 gen(static_cast<uint32_t>(strength));
        for (size_t i = 0; i < noisy.size(); ++i) {
            int amplitude = i < 176u * 144 ? strength : 2 * strength;
            int d = static_cast<int>(gen() % (2 * amplitude + 1)) - amplitude;
            noisy[i] = static_cast<uint8_t>(std::min(255, std::max(0, noisy[i] + d)));
        }
        noisySurfaces.push_back(videotest::yuv420FromFrame(noisy, 176, 144));
        original.append(frame.begin(), frame.end());
        noisyFrames.append(noisy.begin(), noisy.end());
    }
    writeBytes(dir.file("a.yuv"), original);
    writeBytes(dir.file("b.yuv"), noisyFrames);
    std::vector<std::vector<double>> ref =
        ffmpegPsnr(dir.file("a.yuv"), dir.file("b.yuv"), 176, 144, dir.file("stats.txt"));
    ASSERT_EQ(ref.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(strengths[i]);
        videosurface_psnr(a, noisySurfaces[i], &y, &u, &v, false);
        EXPECT_NEAR(y, ref[i][0], 0.01);
        EXPECT_NEAR(u, ref[i][1], 0.01);
        EXPECT_NEAR(v, ref[i][2], 0.01);
        // Only the planes asked for.
        float onlyU = -1;
        videosurface_psnr(a, noisySurfaces[i], nullptr, &onlyU, nullptr, false);
        EXPECT_EQ(onlyU, u);
        videosurface_destroy(noisySurfaces[i]);
    }

    // Different sizes: a message, the outputs stay as they were.
    videosurface* other = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 64, 0);
    y = u = v = -5;
    videosurface_psnr(a, other, &y, &u, &v, false);
    EXPECT_EQ(y, -5.0f);
    EXPECT_EQ(v, -5.0f);
    bool killed = false;
    std::string out = videotest::childOutput(
        [&] { videosurface_psnr(a, other, &y, nullptr, nullptr, false); }, &killed);
    EXPECT_FALSE(killed);
    EXPECT_NE(out.find("videosurface_psnr: size error 176x144 and 64x64"), std::string::npos)
        << out;
    videosurface_destroy(other);
    videosurface_destroy(a);
}

TEST(PictureCompare, EqualityAndMismatchDump)
{
    std::vector<uint8_t> frame = videotest::ffmpegFrame("testsrc2", 64, 48, "yuv420p");
    ASSERT_EQ(frame.size(), 64u * 48 * 3 / 2);
    videosurface* a = videotest::yuv420FromFrame(frame, 64, 48);
    videosurface* b = videotest::yuv420FromFrame(frame, 64, 48);
    EXPECT_TRUE(videosurface_compare_eq(a, b, true, true, true));
    b->u[5 * b->stride_uv + 31] ^= 1;
    b->y[20 * b->stride_y + 17] ^= 4;
    struct Case
    {
        bool luma, u, v, expected;
    };
    const Case cases[] = {{true, false, false, false},
                          {false, true, false, false},
                          {false, false, true, true},
                          {false, false, false, true},
                          {true, true, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(videosurface_compare_eq(a, b, c.luma, c.u, c.v), c.expected)
            << c.luma << c.u << c.v;
    }
    EXPECT_EQ(frameOf(a), std::string(frame.begin(), frame.end())) << "pictures unchanged";

    bool killed = false;
    std::string out = videotest::childOutput(
        [&] {
            float y = 0;
            float v = 0;
            videosurface_psnr(a, b, &y, nullptr, &v, true);
        },
        &killed);
    EXPECT_FALSE(killed);
    EXPECT_NE(out.find("[Y:] mismatch @ 16 16\n"), std::string::npos) << out;
    EXPECT_NE(out.find("berr "), std::string::npos) << out;
    EXPECT_EQ(out.find("[V:]"), std::string::npos) << out;
    EXPECT_EQ(out.find("[U:]"), std::string::npos) << "U was not asked for";

    out = videotest::childOutput(
        [&] {
            videosurface* small = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 32, 48, 0);
            videosurface_compare_eq(a, small, true, true, true);
        },
        &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(out.find("a->width==b->width"), std::string::npos) << out;
    videosurface_destroy(b);
    videosurface_destroy(a);
}

// ---------------------------------------------------------------------------------------------
// Bit buffer

int bitAt(const uint8_t* p, int i)
{
    return (p[i >> 3] >> (7 - (i & 7))) & 1;
}

TEST(BitBuffer, AppendsExactBitRanges)
{
    bitbuffer* bb = bitbuffer_create(8);
    const uint8_t src[] = {0xb3, 0x5c, 0xff, 0x00};
    bitbuffer_add(bb, src, 3, 13);
    EXPECT_EQ(bb->num_bits, 10);
    EXPECT_EQ(bitbuffer_get_length(bb), 2);
    EXPECT_EQ(bitbuffer_get_start(bb)[0], 0x9a);
    EXPECT_EQ(bitbuffer_get_start(bb)[1] & 0xc0, 0xc0);
    EXPECT_FALSE(bitbuffer_check_overflow(bb));
    bitbuffer_reset(bb);
    std::vector<uint8_t> big(16, 0xaa);
    bitbuffer_add(bb, big.data(), 0, 65);
    EXPECT_TRUE(bitbuffer_check_overflow(bb));
    EXPECT_EQ(bb->num_bits, 0);
    bitbuffer_reset(bb);
    EXPECT_FALSE(bitbuffer_check_overflow(bb));
    bitbuffer_destroy(bb);

    // Random pieces, each from a source block of exactly its own length (so that ASan sees any
    // read past the last byte that holds a bit), against a bit-by-bit model.
    std::mt19937 gen(5);
    for (int round = 0; round < 200; ++round) {
        bitbuffer* b = bitbuffer_create(13 + round % 40);
        EXPECT_EQ(b->num_bytes % 8, 0);
        std::vector<int> model;
        for (;;) {
            int start = static_cast<int>(gen() % 20);
            int length = static_cast<int>(gen() % 70);
            int bytes = (start + length + 7) / 8;
            std::unique_ptr<uint8_t[]> piece(new uint8_t[bytes > 0 ? bytes : 1]);
            for (int i = 0; i < bytes; ++i) {
                piece[i] = static_cast<uint8_t>(gen());
            }
            bitbuffer_add(b, piece.get(), start, start + length);
            if (bitbuffer_check_overflow(b)) {
                EXPECT_EQ(b->num_bits, static_cast<int>(model.size()));
                break;
            }
            for (int i = start; i < start + length; ++i) {
                model.push_back(bitAt(piece.get(), i));
            }
        }
        ASSERT_EQ(b->num_bits, static_cast<int>(model.size()));
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(bitAt(bitbuffer_get_start(b), static_cast<int>(i)), model[i])
                << round << " bit " << i;
        }
        bitbuffer_destroy(b);
    }
}

TEST(BitBuffer, BrokenUseStops)
{
    struct Case
    {
        const char* text;
        void (*body)();
    };
    const Case cases[] = {
        {"start_bit_offset<=end_bit_offset",
         [] {
             bitbuffer* bb = bitbuffer_create(8);
             uint8_t src[4] = {};
             bitbuffer_add(bb, src, 9, 3);
         }},
        {"bitbuffer->buf[bitbuffer->num_bytes]==END_MARKER_BYTE",
         [] {
             bitbuffer* bb = bitbuffer_create(8);
             bitbuffer_get_start(bb)[8] = 0;
             bitbuffer_reset(bb);
         }},
    };
    for (const Case& c : cases) {
        bool killed = false;
        std::string out = videotest::childOutput(c.body, &killed);
        EXPECT_TRUE(killed) << c.text;
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

} // namespace
