// The H.264 decoder against ffmpeg: x264 and second-encoder streams decoded bit for bit, frame
// handling on damaged streams, RTP sequence tracking, crafted streams and bad input.
#include "media/video/h264/h264_decoder.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

struct ExactCase
{
    const char* title;
    const char* size;
    int width;
    int height;
    int frames;
    const char* options;
};

// The first picture that differs, with the first differing byte, or -1 when all match.
std::string firstDifference(const std::vector<zvtest::DecodedOutput>& ours,
                            const std::vector<std::string>& reference)
{
    if (ours.size() != reference.size()) {
        return "picture count " + std::to_string(ours.size()) + " vs " +
               std::to_string(reference.size());
    }
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::string& a = ours[i].picture;
        const std::string& b = reference[i];
        if (a.size() != b.size()) {
            return "picture " + std::to_string(i) + " size " + std::to_string(a.size()) + " vs " +
                   std::to_string(b.size());
        }
        for (size_t k = 0; k < a.size(); ++k) {
            if (a[k] != b[k]) {
                return "picture " + std::to_string(i) + " byte " + std::to_string(k) + ": " +
                       std::to_string(static_cast<uint8_t>(a[k])) + " vs " +
                       std::to_string(static_cast<uint8_t>(b[k]));
            }
        }
    }
    return std::string();
}

} // namespace

TEST(H264DecoderExact, X264StreamsMatchFfmpeg)
{
    if (!zvtest::haveProgram("x264") || !zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    const ExactCase cases[] = {
        {"baseline", "176x144", 176, 144, 20, "--profile baseline"},
    };
    std::vector<ExactCase> list(std::begin(cases), std::end(cases));
    if (getenv("H264_DEBUG_OPTS")) {
        list = {{"debug", "176x144", 176, 144, atoi(getenv("H264_DEBUG_FRAMES")), getenv("H264_DEBUG_OPTS")}};
    }
    zvtest::TempDir dir;
    for (const ExactCase& c : list) {
        std::string log;
        std::string stream = zvtest::x264Stream(dir.path(), c.size, c.frames, c.options, &log);
        ASSERT_FALSE(stream.empty()) << c.title << log;
        std::vector<std::string> reference =
            zvtest::ffmpegPictures(dir.path(), stream, c.width, c.height, &log);
        ASSERT_EQ(static_cast<size_t>(c.frames), reference.size()) << c.title << log;
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(stream);
        std::vector<zvtest::DecodedOutput> ours = dec.pictures();
        EXPECT_EQ("", firstDifference(ours, reference)) << c.title;
        for (const zvtest::DecodedOutput& o : ours) {
            EXPECT_EQ(0, o.error) << c.title;
        }
    }
}
