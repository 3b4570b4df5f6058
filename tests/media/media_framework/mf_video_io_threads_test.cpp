// test-labels: threads
// The "video_io" kind while its camera delivers on the camera's own thread: consumers are
// disconnected and connected again, the consumers' channels of the camera's resolution decider
// are read and the resolution is chosen again on the test's thread meanwhile; and the camera is
// restarted at another size while it delivers to a consumer it scales for.
#include "media/media_framework/kinds/mf_video_io.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/camera/camera.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/v4l2/v4l2_device.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace mftest;

namespace {

// Counts the pictures it is given; asks for half the camera's size when hinted.
struct Consumer
{
    explicit Consumer(uint16_t hintWidth = 0, uint16_t hintHeight = 0)
        : hint_w(hintWidth), hint_h(hintHeight)
    {
        video_input_init(&input);
        input.consumer_context = this;
        input.push = push;
        input.backchannel = backchannel;
    }
    ~Consumer() { video_input_destroy(&input); }
    static int push(void* context, videosurface* s)
    {
        Consumer* c = static_cast<Consumer*>(context);
        if (c->delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(c->delay_ms.load()));
        std::lock_guard<std::mutex> hold(c->lock);
        ++c->pictures;
        c->width = s->width;
        return 0;
    }
    static void backchannel(void* context, video_backchannel_data* d)
    {
        Consumer* c = static_cast<Consumer*>(context);
        memset(d, 0, sizeof *d);
        d->bit_rate_given = 1;
        d->bit_rate = 300000;
        if (c->hint_w != 0) {
            d->display_size_given = 1;
            d->display_width = c->hint_w;
            d->display_height = c->hint_h;
        }
    }
    unsigned count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return pictures;
    }

    video_input input;
    std::mutex lock;
    unsigned pictures = 0;
    int width = 0;
    std::atomic<int> delay_ms{0}; // a slow consumer keeps the camera's thread in its delivery
    const uint16_t hint_w;
    const uint16_t hint_h;
};

void readChannels(void* out, camera_resolution_decider* d)
{
    unsigned* used = static_cast<unsigned*>(out);
    for (const camera_scaling_channel& c : d->channels) {
        *used += c.use_width != 0 ? 1 : 0;
    }
}

} // namespace

TEST(VideoIoThreads, ConsumersComeAndGoWhileTheCameraDelivers)
{
    use_simulated_clock();
    work_queue_init(nullptr);
    ipp_init(nullptr);
    zvtest::TempDir dir;
    media_set_debug_file_path((dir.path() + "/").c_str());
    media_set_company_name("VioThreads");
    // The configuration file's test-pattern camera (320x240 among its sizes).
    dir.write("VioThreadsconfig.txt", "test_pattern_camera = yes\n");
    mf_load_io();
    camera_enumerate_devices(nullptr, 0);
    v4l2_device_info info;
    ASSERT_EQ(1, v4l2_list_devices(&info, 1, true));
    const std::string device = info.path;

    mf_global_context_t* mf = bare_instance();
    mf->cpu_usage.total_cpu.store(1.0e9f);
    mf->cpu_usage.available_cpu_filtered_low.store(1.0e9f);
    mf_object_t object{};
    object.handle = 9100;
    object.instance = mf;
    object.call_table = mf_video_io_call_table;
    mf_video_io_call_table.create(mf, &object);
    auto send = [&](const std::string& text) {
        mf_video_io_call_table.process_message(mf, &object, text.c_str(),
                                               static_cast<unsigned>(text.size()), nullptr);
    };
    auto output = [&](uint16_t index) {
        return static_cast<video_output*>(
            mf_video_io_call_table.video_get_output(mf, &object, index));
    };
    Consumer small(160, 120), plain;
    video_connect(output(0), &small.input);
    send("camera_resolution_control\nmin_width 320\nmin_height 240\nmax_width 320\n"
         "max_height 240\n");
    send("enumerate_devices\n");
    send("input " + device + "\n");
    ASSERT_TRUE(wait_until([&] { return small.count() >= 2; }, 20000));
    // Each round waits for a picture with the second consumer connected, so that the camera's
    // thread walks the outputs between the changes.
    for (int round = 0; round < 12; ++round) {
        unsigned before = plain.count();
        video_connect(output(1), &plain.input);
        ASSERT_TRUE(wait_until([&] { return plain.count() > before; }, 20000));
        unsigned used = 0;
        camera_with_decider(&used, readChannels);
        EXPECT_GE(used, 1u);
        mf_video_io_call_table.periodic_run(mf, &object, 0);
        video_disconnect(output(1));
    }
    {
        std::lock_guard<std::mutex> hold(small.lock);
        EXPECT_EQ(160, small.width);
    }
    // A new size restarts the camera from the periodic pass, which waits for the camera's thread
    // while that thread, held up by a slow consumer, goes on to scale for a second one.
    Consumer second(160, 120);
    video_connect(output(1), &second.input);
    small.delay_ms = 15;
    for (int round = 0; round < 6; ++round) {
        const std::string size = round % 2 == 0
                                     ? "640\nmin_height 480\nmax_width 640\nmax_height 480\n"
                                     : "320\nmin_height 240\nmax_width 320\nmax_height 240\n";
        send("camera_resolution_control\nmin_width " + size);
        unsigned before = small.count();
        advance_ms(61000); // past the wait before a larger size
        mf_video_io_call_table.periodic_run(mf, &object, 0);
        ASSERT_TRUE(wait_until([&] { return small.count() > before + 1; }, 20000));
    }
    video_disconnect(output(1));
    video_disconnect(output(0));
    send("input_off\n");
    mf_video_io_call_table.destroy(mf, &object);
}
