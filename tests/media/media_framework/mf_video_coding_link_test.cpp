// The video encoder and decoder objects joined through the instance's RTP data channel: every
// numbered picture comes out of the decoder in order, in the clear and under SRTP, the picture
// comes back once after a cut of the link, and the reports count what was sent.
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/kinds/mf_video_encoder.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace mftest;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcd"; // 16-byte key, 14-byte salt

class VideoCodingLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clear_recording();
        m_link = new CodingLink();
    }
    void TearDown() override { delete m_link; }
    void configure(bool srtp)
    {
        m_link->send(m_link->encoder(), "configure h264\npayload_type 96\nbit_rate 800000");
        m_link->send(m_link->encoder(), "rtp_configure\nssrc 1234abcd");
        m_link->send(m_link->decoder(), "configure h264\npayload_type 96");
        if (srtp) {
            m_link->send(m_link->encoder(),
                         "srtp_configure\nssrc 1234abcd\nprofile SRTP_AES_128_CM_SHA1_80", kKey);
            m_link->send(m_link->decoder(),
                         "srtp_configure\nssrc 1234abcd\nprofile SRTP_AES_128_CM_SHA1_80", kKey);
        }
    }
    std::vector<std::string> reports(mf_object_t* object, const char* head)
    {
        std::vector<std::string> out;
        for (const auto& l : status_lines_starting(MF_STATUS_REPORT, head)) {
            if (l.object == object->handle) {
                out.push_back(l.text);
            }
        }
        return out;
    }

    CodingLink* m_link = nullptr;
};

TEST_F(VideoCodingLink, EveryPictureArrivesInOrderInTheClearAndUnderSrtp)
{
    for (bool srtp : {false, true}) {
        SCOPED_TRACE(srtp ? "srtp" : "clear");
        delete m_link;
        m_link = new CodingLink();
        configure(srtp);
        const int frames = 30;
        for (int i = 0; i < frames; i++) {
            m_link->frame(i);
        }
        m_link->frame(-1);
        std::vector<int> expected;
        for (int i = 0; i < frames; i++) {
            expected.push_back(i);
        }
        EXPECT_EQ(expected, m_link->consumer().numbers);
        ASSERT_FALSE(m_link->consumer().sizes.empty());
        EXPECT_EQ(std::make_pair(176, 144), m_link->consumer().sizes.back());
    }
}

// A 5 s cut of the link both ways, then the stream resumes: the picture comes back once and
// stays back, with no failed repair and no second freeze.
TEST_F(VideoCodingLink, AfterACutThePictureComesBackOnceAndStays)
{
    configure(false);
    testing::internal::CaptureStdout();
    int frame = 0;
    // Frames at 30 a second up to `end`, with the objects' periodic tasks once a second.
    const auto run_to = [&](int end) {
        for (; frame < end; frame++) {
            m_link->frame(frame);
            if (frame % 30 == 29) {
                m_link->periodic_tasks();
            }
        }
    };
    run_to(90);
    m_link->set_cut(true);
    run_to(240);
    m_link->set_cut(false);
    const size_t before = m_link->consumer().numbers.size();
    run_to(450);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Until a picture of after the cut shows, the last one before it stays.
    const std::vector<int>& numbers = m_link->consumer().numbers;
    size_t back = before;
    while (back < numbers.size() && numbers[back] < 240) {
        back++;
    }
    ASSERT_LT(back, numbers.size()) << printed;
    EXPECT_LT(numbers[back], 240 + 30) << "back " << numbers[back] - 240 << " frames after";
    // From then on every picture shows: no freeze of a second (30 frames) or more.
    std::string seen;
    int longest = 0;
    for (size_t i = back; i < numbers.size(); i++) {
        seen += std::to_string(numbers[i]) + " ";
        longest = i > back ? std::max(longest, numbers[i] - numbers[i - 1]) : 0;
    }
    EXPECT_LT(longest, 30) << seen;
    EXPECT_GT(numbers.back(), 440);
    EXPECT_EQ(std::string::npos, printed.find("repair failed")) << printed;
}

// A tenth of the packets lost, evenly: forward error correction recovers some, and each picture
// the decoder cannot complete is mended by a repair frame from an acknowledged picture, so the
// picture never waits for a key frame and no repair names a picture the decoder lacks.
TEST_F(VideoCodingLink, UnderATenthOfPacketsLostRepairFramesKeepThePictureGoing)
{
    configure(false);
    m_link->set_drop([](unsigned index) { return index % 10 == 7; });
    testing::internal::CaptureStdout();
    const int frames = 450;
    for (int frame = 0; frame < frames; frame++) {
        m_link->frame(frame);
        if (frame % 30 == 29) {
            m_link->periodic_tasks();
        }
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<int>& numbers = m_link->consumer().numbers;
    std::string seen;
    int longest = 0;
    for (size_t i = 1; i < numbers.size(); i++) {
        seen += std::to_string(numbers[i]) + " ";
        longest = std::max(longest, numbers[i] - numbers[i - 1]);
    }
    // Some 80 % show: a lost picture costs itself and mostly the one before its repair.
    EXPECT_GT(numbers.size(), size_t(frames * 3 / 4)) << seen;
    EXPECT_LT(longest, 15) << seen;
    ASSERT_FALSE(numbers.empty());
    EXPECT_GT(numbers.back(), frames - 15);
    EXPECT_EQ(std::string::npos, printed.find("repair failed")) << printed;
    // The repairs are repair frames, not key frames: some 70 lost pictures, a few key frames.
    long intra = 0;
    for (const auto& l : reports(m_link->decoder(), "DecoderReport")) {
        const size_t at = l.find("\nIFrames ");
        intra += at == std::string::npos ? 0 : std::stol(l.substr(at + 9));
    }
    EXPECT_LE(intra, 5);
}

TEST_F(VideoCodingLink, ADecoderWithoutTheKeyDecodesNothing)
{
    configure(false);
    m_link->send(m_link->encoder(),
                 "srtp_configure\nssrc 1234abcd\nprofile SRTP_AES_128_CM_SHA1_80", kKey);
    for (int i = 0; i < 10; i++) {
        m_link->frame(i);
    }
    EXPECT_TRUE(m_link->consumer().numbers.empty());
}

TEST_F(VideoCodingLink, ReportsCountWhatWasSent)
{
    configure(false);
    m_link->periodic_tasks();
    EXPECT_TRUE(reports(m_link->encoder(), "EncoderReport").empty());
    for (int i = 0; i < 10; i++) {
        m_link->frame(i);
    }
    m_link->periodic_tasks();
    auto sent = reports(m_link->encoder(), "EncoderReport");
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].find("FramesSent 10\n")) << sent[0];
    EXPECT_NE(std::string::npos, sent[0].find("Ssrc 1234abcd\n")) << sent[0];
    auto received = reports(m_link->decoder(), "DecoderReport");
    // One on the first packet, one when video was first seen, one from the periodic task.
    ASSERT_EQ(3u, received.size());
    EXPECT_NE(std::string::npos, received.back().find("MaxLatency ")) << received.back();
}

} // namespace
