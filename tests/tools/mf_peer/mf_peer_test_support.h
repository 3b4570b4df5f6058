// What the tests of mf_peer runs share: test clips made by ffmpeg, recordings read back
// (frame numbers and quality against the clip), and sums over the reports a peer printed.
#pragma once

#include "media/media_framework/media_framework.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct videosurface;

namespace mfpeertest {

const int kWidth = 352;
const int kHeight = 288;
const size_t kFrameSize = size_t(kWidth) * kHeight * 3 / 2;

// testsrc2 at 352x288, 30 frames a second, as raw YUV 4:2:0; empty when ffmpeg fails.
std::string makeClip(const std::string& path, int frames);

// A 352x288 picture of one raw frame (the caller destroys it).
videosurface* framePicture(const uint8_t* frame);

struct Recording
{
    std::vector<int> numbers; // read back from each picture (-1: none)
    float min_psnr = 1000.0f; // luma, against the clip's frame with its number drawn in
    float mean_psnr = 0.0f;
};

// Reads a raw 352x288 recording; clip holds the source frames (frame n is clip frame n mod
// count). Set MF_PEER_TEST_DUMP to print the numbers.
Recording readRecording(const std::string& path, const std::string& clip);

// The sum of "key value" over the reports named report that object sent.
long long reportSum(const std::string& output, uint64_t object, const char* report,
                    const char* key);
// Status texts of that kind from object starting with prefix.
int statusCount(const std::string& output, mf_status_t kind, uint64_t object, const char* prefix);
// The RTP packets the framework dropped on arrival because the object's data queue was full
// (a receiver that a loaded machine starved), summed over its error reports.
long long queueDrops(const std::string& output, uint64_t object);
// The object's error texts other than those reports.
int otherErrors(const std::string& output, uint64_t object);
// The value of key in the last report named report that object sent, or -1 when there is none.
long long lastReportValue(const std::string& output, uint64_t object, const char* report,
                          const char* key);
// Polls the condition (real time) for up to `seconds`.
bool waitFor(const std::function<bool()>& condition, int seconds = 60);
// The whole pictures (352x288 unless told) a raw recording holds so far.
size_t recordedFrames(const std::string& path, size_t frameSize = kFrameSize);
// True when the peer printed a note containing text ("waiting go", "summary ...").
bool peerNoted(const std::string& output, const std::string& text);

// A test with a temporary folder holding a 30-frame clip "clip_352x288_30.yuv" (skipped
// without ffmpeg), from which it starts mf_peer programs.
class PeerTest : public testing::Test
{
protected:
    void SetUp() override;
    // With MF_PEER_TEST_KEEP set, a failed test's folder (scripts, peer logs, recordings) is
    // copied to /tmp and its path printed.
    void TearDown() override;
    // Writes script as <name>.txt and starts mf_peer on it with the NAME=VALUE settings; its
    // output goes to <name>.log.
    bool startPeer(zvtest::ChildProcess& peer, const std::string& script, const std::string& name,
                   const std::vector<std::string>& settings);

    static const int kClipFrames = 30;
    zvtest::TempDir m_dir;
    std::string m_clip;
};

} // namespace mfpeertest
