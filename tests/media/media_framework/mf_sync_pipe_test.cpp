// test-labels: threads
// The "sync_pipe" kind on a bare instance: its messages, which descriptors it takes, audio paced
// by the video timeline (51 frames after one second), a new source resetting the queues, real
// readers (ffmpeg for the pictures, sox for the tone) on FIFOs, and a reader that goes away.
#include "media/media_framework/kinds/mf_sync_pipe.h"

#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_framework/media_framework.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_status_checks.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mftest;

namespace {

mf_global_context_t* pipeInstance()
{
    static mf_global_context_t* mf = [] {
        mf_global_context_t* m = bare_instance();
        // Scaling runs on the work queues over the image library.
        work_queue_init(nullptr);
        ipp_init(nullptr);
        return m;
    }();
    return mf;
}

class SyncPipe : public testing::Test
{
protected:
    void SetUp() override
    {
        static uint64_t s_handle = 0x9400;
        m_handle = ++s_handle;
        m_object = make_kind_object(pipeInstance(), mf_sync_pipe_call_table, m_handle, "sp");
        m_c = static_cast<mf_sync_pipe_context*>(m_object->context);
        video_output_init(&m_video);
        video_connect(&m_video, static_cast<video_input*>(m_object->call_table.video_get_input(
                                    pipeInstance(), m_object, 0)));
        audio_output_init(&m_audio, this);
        audio_connect(&m_audio, static_cast<audio_input*>(m_object->call_table.audio_get_input(
                                    pipeInstance(), m_object, 0)));
        clear_recording();
    }
    void TearDown() override
    {
        if (m_object != nullptr)
            destroy();
        video_output_destroy(&m_video);
        audio_output_destroy(&m_audio);
    }
    void destroy()
    {
        video_disconnect(&m_video);
        audio_disconnect(&m_audio);
        free_kind_object(pipeInstance(), m_object);
        m_object = nullptr;
    }
    void send(const std::string& text)
    {
        m_object->call_table.process_message(pipeInstance(), m_object, text.c_str(),
                                             unsigned(text.size()), nullptr);
    }
    // A picture of the source ssrc at a 90 kHz sample time, luma level by its number.
    void picture(uint64_t sample_time, uint32_t ssrc = 1, int width = 640, int height = 360)
    {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
        for (int y = 0; y < height; y++)
            memset(s->y + y * s->stride_y, 16 + int(sample_time / 3000) % 200, size_t(width));
        for (int y = 0; y < height / 2; y++) {
            memset(s->u + y * s->stride_uv, 100, size_t(width / 2));
            memset(s->v + y * s->stride_uv, 150, size_t(width / 2));
        }
        s->metadata.sample_time = sample_time;
        s->metadata.ssrc = ssrc;
        m_video.push(m_video.consumer_context, s);
        videosurface_destroy(s);
    }
    // 20 ms of a 1 kHz tone at 48 kHz.
    void tone()
    {
        short samples[960];
        for (int i = 0; i < 960; i++)
            samples[i] = short(8000 * std::sin(2 * M_PI * 1000.0 * double(m_samples + i) / 48000));
        m_samples += 960;
        audioframe* f =
            audioframe_create_from_s16(mf_get_audioframe_context(pipeInstance()), samples, 960, 1);
        f->metadata.sample_rate = 48000;
        f->metadata.duration_ms = 20;
        if (audio_output_connected_to(&m_audio) != nullptr)
            m_audio.add_frame(m_audio.consumer_owner, f);
        audioframe_destroy(f);
    }
    void periodic() { m_object->call_table.periodic_run(pipeInstance(), m_object, 0); }
    bool drained()
    {
        return wait_until([&] {
            platform_spin_lock(&m_c->lock);
            const bool empty = m_c->audio_count == 0 && m_c->video_count == 0;
            platform_spin_unlock(&m_c->lock);
            return empty;
        });
    }
    bool errorSeen(const std::string& text) { return error_seen(m_handle, text); }

    uint64_t m_handle = 0;
    mf_object_t* m_object = nullptr;
    mf_sync_pipe_context* m_c = nullptr;
    video_output m_video{};
    audio_output m_audio{};
    int64_t m_samples = 0;
};

TEST_F(SyncPipe, ControlMessagesChangeOnlyWhatTheyName)
{
    struct Step
    {
        const char* text;
        bool enabled;
        uint32_t width, height;
    } steps[] = {
        {"control\nenabled yes", true, 0, 0},
        {"control\nwidth 640", true, 640, 0},
        {"control\nframe_period 3000", true, 640, 0},
        {"control\nheight 360\nenabled maybe", false, 640, 360},
        {"control\nenabled yes", true, 640, 360},
        {"control\nenabled", false, 640, 360},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        send(s.text);
        EXPECT_EQ(m_c->enabled.load(), s.enabled);
        EXPECT_EQ(m_c->width.load(), s.width);
        EXPECT_EQ(m_c->height.load(), s.height);
    }
    send("control\nwidth wide");
    EXPECT_TRUE(errorSeen("Unable to parse wide for parameter control.width"));
    send("flush");
    EXPECT_TRUE(errorSeen("Unrecognised message flush to sync_pipe."));
    EXPECT_TRUE(errorSeen("Unrecognised sync_pipe message."));
}

TEST_F(SyncPipe, TakesOnlyWritableFifosAndSockets)
{
    zvtest::TempDir dir;
    dir.write("plain", "x");
    const int read_only = open(dir.file("plain").c_str(), O_RDONLY);
    const int write_only = open(dir.file("plain").c_str(), O_WRONLY);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct Case
    {
        const char* title;
        int fd;
        bool taken;
    } cases[] = {
        {"read-only regular file", read_only, false},
        {"writable regular file", write_only, false},
        {"read end of a pipe", ends[0], false},
        {"write end of a pipe", ends[1], true},
        {"socket", pair[0], true},
        {"closed descriptor", 999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        clear_recording();
        send("pipe_fd\naudio " + std::to_string(c.fd) + "\nvideo " + std::to_string(ends[1]));
        EXPECT_EQ(m_c->audio_fd.load(), c.taken ? c.fd : -1);
        EXPECT_EQ(m_c->video_fd.load(), ends[1]);
        EXPECT_EQ(errorSeen("Sync pipe audio descriptor"), !c.taken);
    }
    // Without a video parameter the video descriptor is 0, which is no writable FIFO here.
    send("pipe_fd\naudio " + std::to_string(ends[1]));
    EXPECT_EQ(m_c->audio_fd.load(), ends[1]);
    EXPECT_EQ(m_c->video_fd.load(), mf_sync_pipe_descriptor_acceptable(0) ? 0 : -1);
    for (int fd : {read_only, write_only, ends[0], ends[1], pair[0], pair[1]})
        close(fd);
}

TEST_F(SyncPipe, AudioFollowsTheVideoTimelineAndANewSourceResets)
{
    // Writing off: everything is taken and dropped.
    for (int i = 0; i < 60; i++)
        tone();
    for (uint64_t t = 0; t <= 90000; t += 3000) {
        picture(500000 + t);
        periodic();
    }
    // One second of video: positions 0 to 90000 in steps of 1800.
    EXPECT_EQ(m_c->audio_frames_taken, 51u);
    EXPECT_EQ(m_c->audio_position, 51u * 1800);
    EXPECT_EQ(m_c->pictures, 31u);
    EXPECT_TRUE(drained());
    // A picture of another source: dropped, queues emptied, the timeline restarts.
    testing::internal::CaptureStdout();
    picture(800000, 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("sync_pipe reset"), std::string::npos);
    EXPECT_EQ(m_c->pictures, 0u);
    EXPECT_EQ(m_c->video_count, 0u);
    EXPECT_EQ(m_c->audio_count, 0u);
    picture(800000, 2);
    EXPECT_EQ(m_c->pictures, 1u);
    EXPECT_EQ(m_c->first_sample_time, 800000u);
}

TEST_F(SyncPipe, RealReadersGetThePicturesAndTheTone)
{
    if (!zvtest::haveProgram("ffmpeg") || !zvtest::haveProgram("sox"))
        GTEST_SKIP() << "ffmpeg and sox are needed";
    zvtest::TempDir dir;
    const std::string vfifo = dir.file("video.fifo"), afifo = dir.file("audio.fifo");
    ASSERT_EQ(mkfifo(vfifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(afifo.c_str(), 0600), 0);
    zvtest::ChildProcess ffmpeg, sox;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo",
                              "-pix_fmt", "yuv420p", "-s", "640x360", "-i", vfifo, "-f", "rawvideo",
                              "-y", dir.file("out.yuv")},
                             dir.file("ffmpeg.log")));
    ASSERT_TRUE(sox.start({"sox", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "1",
                           afifo, "-t", "raw", dir.file("out.raw")},
                          dir.file("sox.log")));
    const int vfd = open(vfifo.c_str(), O_WRONLY);
    const int afd = open(afifo.c_str(), O_WRONLY);
    ASSERT_GE(vfd, 0);
    ASSERT_GE(afd, 0);
    send("pipe_fd\naudio " + std::to_string(afd) + "\nvideo " + std::to_string(vfd));
    // Pictures come at 320 x 180 and are scaled to what the reader expects.
    send("control\nenabled yes\nwidth 640\nheight 360");
    for (int i = 0; i < 10; i++)
        tone();
    const int pictures = 30;
    for (int i = 0; i < pictures; i++) {
        advance_ms(33);
        tone();
        tone();
        picture(uint64_t(i) * 3000, 7, 320, 180);
        periodic();
    }
    EXPECT_TRUE(drained());
    destroy(); // stops the writers
    close(vfd);
    close(afd);
    ASSERT_EQ(ffmpeg.waitExit(std::chrono::seconds(30)), 0) << ffmpeg.log();
    ASSERT_EQ(sox.waitExit(std::chrono::seconds(30)), 0) << sox.log();
    struct stat st;
    ASSERT_EQ(stat(dir.file("out.yuv").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t(pictures) * 640 * 360 * 3 / 2);
    // 29 picture periods: 1 + 29 x 3000 / 1800 frames of 20 ms.
    std::ifstream in(dir.file("out.raw"), std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t samples = raw.size() / 2;
    EXPECT_EQ(samples, size_t(1 + 29 * 3000 / 1800) * 960);
    // The tone is there once the FIFO has warmed up: 1 kHz by its zero crossings.
    const short* s = reinterpret_cast<const short*>(raw.data());
    int crossings = 0, peak = 0;
    const size_t from = samples / 2;
    for (size_t i = from + 1; i < samples; i++) {
        crossings += (s[i - 1] < 0) != (s[i] < 0);
        peak = std::max(peak, std::abs(int(s[i])));
    }
    const double seconds = double(samples - from) / 48000;
    EXPECT_NEAR(crossings / 2 / seconds, 1000.0, 50.0);
    EXPECT_GT(peak, 4000);
}

TEST_F(SyncPipe, AReaderThatGoesAwayGivesWriteFailsAndTheProcessLives)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    send("pipe_fd\naudio " + std::to_string(ends[1]) + "\nvideo " + std::to_string(ends[1]));
    send("control\nenabled yes");
    close(ends[0]);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++) {
        tone();
        picture(uint64_t(i) * 3000, 3, 64, 48);
        periodic();
    }
    EXPECT_TRUE(drained());
    destroy(); // the writers have finished with their items
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("sync_pipe_video_empty_thread: write fail " + std::to_string(EPIPE)),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("sync_pipe_audio_empty_thread: write fail " + std::to_string(EPIPE)),
              std::string::npos)
        << printed;
    close(ends[1]);
}

} // namespace
