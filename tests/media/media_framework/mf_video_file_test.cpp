// The "video_file" and "video_scaler" kinds on a bare instance: the file's timing, frame order,
// slow rates, the size each consumer asks for, refused inputs, a clip written by ffmpeg read
// back frame for frame, and the scaler's configure variants.
#include "media/media_framework/kinds/mf_video_file.h"
#include "media/media_framework/kinds/mf_video_scaler.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/video_scaler/video_scaler.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace mftest;

namespace {

struct Picture
{
    int width;
    int height;
    int number;      // read back from the pixel pattern
    int centre_luma; // of the file's frame, away from the patterns
    int source_width;
    std::vector<uint8_t> yuv; // the whole picture, planes one after another
};

struct FileConsumer
{
    video_input input;
    std::mutex lock;
    std::vector<Picture> pictures;
    bool size_given = false;
    uint16_t max_w = 0;
    uint16_t max_h = 0;
    int count = -1; // consumers behind: -1 not given
    uint32_t bit_rate = 0;

    FileConsumer()
    {
        video_input_init(&input);
        input.consumer_context = this;
        input.push = push;
        input.backchannel = backchannel;
    }
    ~FileConsumer()
    {
        if (input.connected_to != nullptr) {
            video_disconnect(input.connected_to);
        }
        video_input_destroy(&input);
    }
    static int push(void* context, videosurface* s)
    {
        auto* c = static_cast<FileConsumer*>(context);
        Picture p{s->width,
                  s->height,
                  videosurface_read_number(s),
                  s->y[(s->height / 2) * s->stride_y + s->width / 2],
                  s->metadata.source_width,
                  {}};
        for (int y = 0; y < s->height; y++) {
            p.yuv.insert(p.yuv.end(), s->y + y * s->stride_y, s->y + y * s->stride_y + s->width);
        }
        for (uint8_t* plane : {s->u, s->v}) {
            for (int y = 0; y < s->height / 2; y++) {
                p.yuv.insert(p.yuv.end(), plane + y * s->stride_uv,
                             plane + y * s->stride_uv + s->width / 2);
            }
        }
        std::lock_guard<std::mutex> guard(c->lock);
        c->pictures.push_back(std::move(p));
        return 0;
    }
    static void backchannel(void* context, video_backchannel_data* d)
    {
        auto* c = static_cast<FileConsumer*>(context);
        memset(d, 0, sizeof *d);
        d->display_size_given = c->size_given;
        d->display_width = c->max_w;
        d->display_height = c->max_h;
        d->consumer_count_given = c->count >= 0;
        d->number_of_consumers = uint16_t(c->count < 0 ? 0 : c->count);
        d->bit_rate_given = c->bit_rate != 0;
        d->bit_rate = c->bit_rate;
    }
};

// A raw clip whose frame i is flat grey at 20 + 10 i.
void writeClip(const std::string& path, int width, int height, int frames)
{
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < frames; i++) {
        std::vector<char> frame(size_t(width) * height * 3 / 2, char(128));
        memset(frame.data(), 20 + 10 * i, size_t(width) * height);
        out.write(frame.data(), std::streamsize(frame.size()));
    }
}

class VideoFile : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        use_simulated_clock();
        work_queue_init(nullptr);
        ipp_init(nullptr);
        s_dir = new zvtest::TempDir();
        media_set_debug_file_path((s_dir->path() + "/").c_str());
        writeClip(s_dir->file("grey_352x288_30.yuv"), 352, 288, 8);
        writeClip(s_dir->file("wide_1280x720_30.yuv"), 1280, 720, 1);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        m_mf = bare_instance();
        m_object = new mf_object_t();
        m_object->handle = 500 + ++s_handle;
        snprintf(m_object->name, sizeof m_object->name, "clip");
        m_object->instance = m_mf;
        m_object->call_table = mf_video_file_call_table;
        mf_video_file_call_table.create(m_mf, m_object);
        clear_recording();
    }
    void TearDown() override
    {
        for (video_output* out : m_connected) {
            if (out->connected_to != nullptr) {
                video_disconnect(out);
            }
        }
        mf_video_file_call_table.destroy(m_mf, m_object);
        delete m_object;
    }
    void send(const std::string& text)
    {
        mf_video_file_call_table.process_message(m_mf, m_object, text.c_str(),
                                                 unsigned(text.size()), nullptr);
    }
    void connect(FileConsumer* c, uint16_t index)
    {
        auto* out = static_cast<video_output*>(
            mf_video_file_call_table.video_get_output(m_mf, m_object, index));
        video_connect(out, &c->input);
        m_connected.push_back(out);
    }
    uint64_t run(uint64_t due)
    {
        return mf_video_file_call_table.periodic_run(m_mf, m_object, due);
    }
    std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        for (const StatusLine& l : status_lines(MF_STATUS_ERROR)) {
            out.push_back(l.text);
        }
        return out;
    }

    static zvtest::TempDir* s_dir;
    static uint64_t s_handle;
    mf_global_context_t* m_mf = nullptr;
    mf_object_t* m_object = nullptr;
    std::vector<video_output*> m_connected;
};
zvtest::TempDir* VideoFile::s_dir = nullptr;
uint64_t VideoFile::s_handle = 0;

TEST_F(VideoFile, RunsAtTheFileRateAndCatchesUpThreeFramesAtMost)
{
    FileConsumer consumer;
    connect(&consumer, 0);
    EXPECT_EQ(run(1000000), 3003u); // no file yet
    EXPECT_TRUE(consumer.pictures.empty());
    send("input grey_352x288_30.yuv");
    EXPECT_EQ(run(1000000), 3000u); // first run: one frame, due now
    EXPECT_EQ(consumer.pictures.size(), 1u);
    EXPECT_EQ(run(1000000 + 9000), 3000u); // three frame periods late: three frames
    EXPECT_EQ(consumer.pictures.size(), 4u);
    EXPECT_EQ(run(1000000 + 9000 + 7000), 3000u); // late by more than 3 frames: three only
    EXPECT_EQ(consumer.pictures.size(), 7u);
    EXPECT_EQ(run(1000000 + 9000 + 7000), 3000u); // what was left is one frame
    EXPECT_EQ(consumer.pictures.size(), 8u);
    EXPECT_EQ(run(5000000), 3000u); // far ahead: jumps, one frame
    EXPECT_EQ(consumer.pictures.size(), 9u);
    for (size_t i = 0; i < consumer.pictures.size(); i++) {
        EXPECT_EQ(consumer.pictures[i].number, int(i));
        EXPECT_EQ(consumer.pictures[i].centre_luma, 20 + 10 * int(i % 8)) << i;
    }
}

TEST_F(VideoFile, LimitsAndReflectsTheFrameOrder)
{
    struct Case
    {
        const char* configure;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"configure\nlimit_frames 4\nreflection on", {0, 1, 2, 3, 2, 1, 0, 1, 2, 3}},
        {"configure\nlimit_frames 3\nreflection off", {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
        {"configure\nlimit_frames 1\nreflection on", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mf_video_file_frame_index(0, 4, true), 0u);
        auto* record = new mf_object_t();
        record->handle = 900;
        record->instance = m_mf;
        mf_video_file_call_table.create(m_mf, record);
        FileConsumer consumer;
        auto* out =
            static_cast<video_output*>(mf_video_file_call_table.video_get_output(m_mf, record, 3));
        video_connect(out, &consumer.input);
        std::string input = "input grey_352x288_30.yuv";
        mf_video_file_call_table.process_message(m_mf, record, input.c_str(),
                                                 unsigned(input.size()), nullptr);
        mf_video_file_call_table.process_message(m_mf, record, c.configure,
                                                 unsigned(strlen(c.configure)), nullptr);
        for (uint64_t due = 1000000; consumer.pictures.size() < c.frames.size(); due += 3000) {
            mf_video_file_call_table.periodic_run(m_mf, record, due);
        }
        for (size_t i = 0; i < c.frames.size(); i++) {
            EXPECT_EQ(consumer.pictures[i].centre_luma, 20 + 10 * c.frames[i])
                << c.configure << " frame " << i;
            EXPECT_EQ(consumer.pictures[i].number, int(i)) << c.configure;
        }
        video_disconnect(out);
        mf_video_file_call_table.destroy(m_mf, record);
        delete record;
    }
    // The largest limits stay in range.
    EXPECT_EQ(mf_video_file_frame_index(0xffffffffu, 0xffffffffu, true), 0xfffffffdu);
    EXPECT_EQ(mf_video_file_frame_index(0xfffffffeu, 0xffffffffu, false), 0xfffffffeu);
}

TEST_F(VideoFile, SlowFilesSkipCallsAndALimitOfZeroSendsNothing)
{
    FileConsumer consumer;
    connect(&consumer, 0);
    send("input grey_352x288_30.yuv\nframerate_override 50"); // 0.5 frames a second
    std::vector<size_t> counts;
    uint64_t due = 1000000;
    for (int call = 0; call < 7; call++) {
        EXPECT_EQ(run(due), 60000u) << call; // 180000 / divisor 3
        counts.push_back(consumer.pictures.size());
        due += 60000;
    }
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 1, 2, 2, 2, 3}));

    send("configure\nlimit_frames 0");
    size_t before = consumer.pictures.size();
    for (int call = 0; call < 6; call++, due += 60000) {
        run(due);
    }
    EXPECT_EQ(consumer.pictures.size(), before);
    // A new input gives the limit back: the file's frame count.
    // (The call that finds the new rate may still be one the slow rate skips.)
    send("input grey_352x288_30.yuv");
    run(due);
    run(due + 3000);
    EXPECT_GT(consumer.pictures.size(), before);
}

TEST_F(VideoFile, ScalesForEachConsumer)
{
    FileConsumer unscaled, halved, fitted, zero;
    halved.size_given = true;
    halved.max_w = 400;
    halved.max_h = 300;
    fitted.size_given = true;
    fitted.max_w = 400;
    fitted.max_h = 300;
    fitted.count = 1;
    zero.size_given = true;
    zero.count = 4;
    fitted.bit_rate = 256000;
    send("trace\nenabled yes");
    connect(&zero, 3); // outputs go in at the head: the last connected is served first
    connect(&unscaled, 2);
    connect(&fitted, 1);
    connect(&halved, 0);
    send("input wide_1280x720_30.yuv");
    run(1000000);
    ASSERT_EQ(halved.pictures.size(), 1u);
    EXPECT_EQ(halved.pictures[0].width, 640);
    EXPECT_EQ(halved.pictures[0].height, 360);
    EXPECT_EQ(halved.pictures[0].source_width, 1280);
    EXPECT_EQ(halved.pictures[0].number, 0);
    ASSERT_EQ(fitted.pictures.size(), 1u);
    EXPECT_LE(fitted.pictures[0].width, 400);
    EXPECT_LE(fitted.pictures[0].height, 300);
    EXPECT_GE(fitted.pictures[0].width, 384);
    // Later outputs get the picture as the earlier ones left it.
    ASSERT_EQ(unscaled.pictures.size(), 1u);
    EXPECT_EQ(unscaled.pictures[0].width, fitted.pictures[0].width);
    ASSERT_EQ(zero.pictures.size(), 1u);
    EXPECT_EQ(zero.pictures[0].width, fitted.pictures[0].width);

    std::vector<std::string> traces;
    for (const StatusLine& l : status_lines(MF_STATUS_TRACE)) {
        traces.push_back(l.text);
    }
    EXPECT_NE(std::find(traces.begin(), traces.end(), "[clip] size hint 400x300"), traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(), "[clip] bitrate hint 256000"), traces.end());

    int w = 0, h = 0;
    mf_video_file_halved_size(1280, 720, 2, 100, 100, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 180));
    mf_video_file_halved_size(352, 288, 2, 400, 300, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(352, 288));
}

TEST_F(VideoFile, RefusesInputsItCannotPlay)
{
    struct Case
    {
        const char* message;
        const char* error;
    };
    const Case cases[] = {
        {"input ../grey_352x288_30.yuv",
         "Video file name refused: a plain name in the debug folder is needed."},
        {"input", "Video file name refused: a plain name in the debug folder is needed."},
        {"input clip.yuv", "Video file name clip.yuv carries no _<width>x<height>_<rate>."},
        {"input still_352x288_0.yuv", "Video file still_352x288_0.yuv has no frame rate."},
        {"input absent_352x288_30.yuv", "Video file absent_352x288_30.yuv does not open."},
        {"play", "Unrecognised video file message\n"},
    };
    FileConsumer consumer;
    connect(&consumer, 0);
    for (const Case& c : cases) {
        send("input grey_352x288_30.yuv");
        clear_recording();
        send(c.message);
        std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.message;
        EXPECT_EQ(e.back(), c.error) << c.message;
        if (strcmp(c.message, "play") != 0) {
            EXPECT_EQ(run(1000000), 3003u) << c.message; // the earlier file is closed too
        }
    }
    EXPECT_TRUE(consumer.pictures.empty());
}

TEST_F(VideoFile, PlaysAClipWrittenByFfmpegFrameForFrame)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string name = "testsrc2_352x288_30.yuv";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=30"
        " -frames:v 6 -f rawvideo -pix_fmt yuv420p " +
        s_dir->file(name);
    ASSERT_EQ(system(command.c_str()), 0);
    FileConsumer consumer;
    connect(&consumer, 0);
    send("input " + name);
    for (uint64_t due = 1000000; consumer.pictures.size() < 8; due += 3000) {
        run(due);
    }
    const size_t frame_size = 352 * 288 * 3 / 2;
    const std::string raw = zvtest::readFile(s_dir->file(name));
    ASSERT_EQ(raw.size(), 6 * frame_size);
    for (size_t i = 0; i < consumer.pictures.size(); i++) {
        // The expected picture: ffmpeg's frame with the frame number written as we write it.
        videosurface* expected = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 352, 288, 0);
        const uint8_t* frame = reinterpret_cast<const uint8_t*>(raw.data()) + (i % 6) * frame_size;
        for (int y = 0; y < 288; y++) {
            memcpy(expected->y + y * expected->stride_y, frame + y * 352, 352);
        }
        for (int y = 0; y < 144; y++) {
            memcpy(expected->u + y * expected->stride_uv, frame + 352 * 288 + y * 176, 176);
            memcpy(expected->v + y * expected->stride_uv, frame + 352 * 288 * 5 / 4 + y * 176, 176);
        }
        videosurface_write_number(expected, int(i));
        FileConsumer copy;
        FileConsumer::push(&copy, expected);
        videosurface_destroy(expected);
        EXPECT_TRUE(consumer.pictures[i].yuv == copy.pictures[0].yuv) << "frame " << i;
        EXPECT_EQ(consumer.pictures[i].number, int(i));
    }
}

// ---------------------------------------------------------------------------------------------

TEST(VideoScalerObject, AppliesConfigureVariants)
{
    struct Case
    {
        const char* message;
        int width, height;
        uint8_t preserve, crop;
        int min_frame_period;
        const char* error; // the last error, or null
    };
    // Each case starts from a scaler set to 640 x 360, pad, period 1.
    const Case cases[] = {
        {"configure\nwidth 320\nheight 180\npreserve_aspect_ratio crop", 320, 180, 1, 1, 0,
         nullptr},
        {"configure\nwidth 320\nheight 180\npreserve_aspect_ratio pad\nmin_frame_period", 320, 180,
         1, 0, 1, nullptr},
        {"configure\nwidth 320\nheight 180", 320, 180, 0, 0, 0, nullptr},
        {"configure\nwidth 320\nheight 180\npreserve_aspect_ratio stretch", 320, 180, 1, 0, 0,
         nullptr},
        {"configure\nwidth 320\npreserve_aspect_ratio crop", 640, 360, 1, 1, 0,
         "Width and height not set in scaler configure"},
        {"configure", 640, 360, 0, 0, 0, "Width and height not set in scaler configure"},
        {"resize\nwidth 320", 640, 360, 1, 0, 1, "Unrecognised video I/O message\n"},
    };
    mf_global_context_t* mf = bare_instance();
    mf_load();
    ASSERT_NE(mf_find_object_kind("video_scaler"), nullptr);
    ASSERT_NE(mf_find_object_kind("video_file"), nullptr);
    for (const Case& c : cases) {
        mf_object_t object{};
        object.handle = 77;
        object.instance = mf;
        mf_video_scaler_call_table.create(mf, &object);
        auto* node = static_cast<video_scaler*>(object.context);
        EXPECT_EQ(node->width, 352); // the node's own start
        const char* start =
            "configure\nwidth 640\nheight 360\npreserve_aspect_ratio pad\nmin_frame_period";
        mf_video_scaler_call_table.process_message(mf, &object, start, unsigned(strlen(start)),
                                                   nullptr);
        clear_recording();
        mf_video_scaler_call_table.process_message(mf, &object, c.message,
                                                   unsigned(strlen(c.message)), nullptr);
        EXPECT_EQ(node->width, c.width) << c.message;
        EXPECT_EQ(node->height, c.height) << c.message;
        EXPECT_EQ(node->preserve_aspect_ratio, c.preserve) << c.message;
        EXPECT_EQ(node->crop, c.crop) << c.message;
        EXPECT_EQ(node->min_frame_period, c.min_frame_period) << c.message;
        auto errors = status_lines(MF_STATUS_ERROR);
        if (c.error == nullptr) {
            EXPECT_TRUE(errors.empty()) << c.message;
        } else {
            ASSERT_FALSE(errors.empty()) << c.message;
            EXPECT_EQ(errors.back().text, c.error) << c.message;
        }
        EXPECT_EQ(mf_video_scaler_call_table.video_get_input(mf, &object, 5),
                  video_scaler_get_input(node));
        EXPECT_EQ(mf_video_scaler_call_table.video_get_output(mf, &object, 9),
                  video_scaler_get_output(node));
        mf_video_scaler_call_table.destroy(mf, &object);
    }
}

} // namespace
