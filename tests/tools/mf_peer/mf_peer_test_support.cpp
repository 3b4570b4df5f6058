#include "tests/tools/mf_peer/mf_peer_test_support.h"

#include "media/video/snr/snr.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/support/test_support.h"
#include "tools/mf_peer/mf_peer_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace mfpeertest {

std::string makeClip(const std::string& path, int frames)
{
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=30 -frames:v " +
        std::to_string(frames) + " -f rawvideo -pix_fmt yuv420p " + path;
    if (system(command.c_str()) != 0) {
        return std::string();
    }
    return zvtest::readFile(path);
}

videosurface* framePicture(const uint8_t* frame)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; y++) {
        memcpy(s->y + y * s->stride_y, frame + y * kWidth, kWidth);
    }
    const uint8_t* u = frame + kWidth * kHeight;
    const uint8_t* v = u + kWidth * kHeight / 4;
    for (int y = 0; y < kHeight / 2; y++) {
        memcpy(s->u + y * s->stride_uv, u + y * kWidth / 2, kWidth / 2);
        memcpy(s->v + y * s->stride_uv, v + y * kWidth / 2, kWidth / 2);
    }
    return s;
}

Recording readRecording(const std::string& path, const std::string& clip)
{
    Recording r;
    const std::string bytes = zvtest::readFile(path);
    const size_t clip_frames = clip.size() / kFrameSize;
    double total = 0;
    for (size_t at = 0; at + kFrameSize <= bytes.size() && clip_frames > 0; at += kFrameSize) {
        videosurface* got = framePicture(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
        int number = videosurface_read_number(got);
        r.numbers.push_back(number);
        if (number >= 0) {
            videosurface* source = framePicture(reinterpret_cast<const uint8_t*>(clip.data()) +
                                                size_t(number) % clip_frames * kFrameSize);
            videosurface_write_number(source, number);
            float y = 0;
            videosurface_psnr(got, source, &y, nullptr, nullptr, false);
            r.min_psnr = std::min(r.min_psnr, y);
            total += y;
            videosurface_destroy(source);
        }
        videosurface_destroy(got);
    }
    if (getenv("MF_PEER_TEST_DUMP") != nullptr) {
        std::string list;
        for (int n : r.numbers) {
            list += std::to_string(n) + " ";
        }
        printf("%s: %s\n", path.c_str(), list.c_str());
    }
    r.mean_psnr = r.numbers.empty() ? 0.0f : float(total / double(r.numbers.size()));
    return r;
}

long long reportSum(const std::string& output, uint64_t object, const char* report, const char* key)
{
    long long sum = 0;
    for (const mf_peer_event& e : mf_peer_read_output(output)) {
        if (e.kind == MF_PEER_EVENT_STATUS && e.status_kind == MF_STATUS_REPORT &&
            e.object == object && e.text.compare(0, strlen(report), report) == 0) {
            sum += atoll(mf_peer_report_value(e.text, key).c_str());
        }
    }
    return sum;
}

int statusCount(const std::string& output, mf_status_t kind, uint64_t object, const char* prefix)
{
    int n = 0;
    for (const mf_peer_event& e : mf_peer_read_output(output)) {
        n += e.kind == MF_PEER_EVENT_STATUS && e.status_kind == kind && e.object == object &&
             e.text.compare(0, strlen(prefix), prefix) == 0;
    }
    return n;
}

namespace {

// The count of a "Mf object <kind> dropped <n> RTP packets as data queue full" error, or -1.
long long droppedOnFullQueue(const std::string& text)
{
    char kind[64];
    unsigned long long dropped = 0;
    char rest[32];
    if (sscanf(text.c_str(), "Mf object %63s dropped %llu RTP packets as data %31s", kind, &dropped,
               rest) == 3 &&
        text.find(" RTP packets as data queue full") != std::string::npos) {
        return (long long)dropped;
    }
    return -1;
}

} // namespace

long long queueDrops(const std::string& output, uint64_t object)
{
    long long sum = 0;
    for (const mf_peer_event& e : mf_peer_read_output(output)) {
        if (e.kind == MF_PEER_EVENT_STATUS && e.status_kind == MF_STATUS_ERROR &&
            e.object == object) {
            sum += std::max(0LL, droppedOnFullQueue(e.text));
        }
    }
    return sum;
}

int otherErrors(const std::string& output, uint64_t object)
{
    int n = 0;
    for (const mf_peer_event& e : mf_peer_read_output(output)) {
        n += e.kind == MF_PEER_EVENT_STATUS && e.status_kind == MF_STATUS_ERROR &&
             e.object == object && droppedOnFullQueue(e.text) < 0;
    }
    return n;
}

long long lastReportValue(const std::string& output, uint64_t object, const char* report,
                          const char* key)
{
    long long value = -1;
    for (const mf_peer_event& e : mf_peer_read_output(output)) {
        if (e.kind == MF_PEER_EVENT_STATUS && e.status_kind == MF_STATUS_REPORT &&
            e.object == object && e.text.compare(0, strlen(report), report) == 0) {
            value = atoll(mf_peer_report_value(e.text, key).c_str());
        }
    }
    return value;
}

bool waitFor(const std::function<bool()>& condition, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

size_t recordedFrames(const std::string& path, size_t frameSize)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? size_t(info.st_size) / frameSize : 0;
}

bool peerNoted(const std::string& output, const std::string& text)
{
    for (const mf_peer_event& e : mf_peer_read_output(output)) {
        if (e.kind == MF_PEER_EVENT_PEER && e.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void PeerTest::SetUp()
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    m_clip = makeClip(m_dir.file("clip_352x288_30.yuv"), kClipFrames);
    ASSERT_EQ(m_clip.size(), kClipFrames * kFrameSize);
}

void PeerTest::TearDown()
{
    if (!HasFailure() || getenv("MF_PEER_TEST_KEEP") == nullptr) {
        return;
    }
    const std::string kept = m_dir.path() + "-kept";
    std::error_code ec;
    std::filesystem::copy(m_dir.path(), kept, std::filesystem::copy_options::recursive, ec);
    std::printf("the test's folder is kept in %s\n", kept.c_str());
}

bool PeerTest::startPeer(zvtest::ChildProcess& peer, const std::string& script,
                         const std::string& name, const std::vector<std::string>& settings)
{
    m_dir.write(name + ".txt", script);
    std::vector<std::string> argv = {MF_PEER_PROGRAM, "--workers", "2", "--debug-folder",
                                     m_dir.path()};
    for (const std::string& s : settings) {
        argv.push_back("--set");
        argv.push_back(s);
    }
    argv.push_back(m_dir.file(name + ".txt"));
    return peer.start(argv, m_dir.file(name + ".log"), "");
}

} // namespace mfpeertest
