// test-labels: threads
// The video encoder and decoder objects on a started instance's workers, driven only by control
// messages and mf_data as the client drives them: numbered pictures go into the encoder, its RTP
// comes back in through mf_data, and a codec-less encoder connected to the decoder records what
// it is given; the recording holds every number in order.
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_objects.h"
#include "media/video/videofile/videofile.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mftest;

namespace {

void control(uint64_t instance, uint64_t object, const std::string& text)
{
    mf_control(instance, object, text.data(), unsigned(text.size()), nullptr);
}

mf_object_t* live_object(mf_global_context_t* mf, uint64_t handle)
{
    mf_object_t* object = nullptr;
    wait_until([&] {
        object = mf_find_object(mf, handle);
        return object != nullptr && object->status.load() == MF_OBJECT_NORMAL;
    });
    return object;
}

TEST(VideoCodingThreads, NumberedPicturesCrossTheWorkersInOrder)
{
    zvtest::TempDir dir;
    media_set_debug_file_path((dir.path() + "/").c_str());
    mf_load();
    uint64_t instance = started_instance();
    mf_global_context_t* mf = mf_get_global_context(instance);
    const uint64_t enc = 0x83b1;
    const uint64_t dec = 0x83b2;
    const uint64_t rec = 0x83b3;
    control(instance, 0, "create video_encoder sender\nhandle " + std::to_string(enc));
    control(instance, 0, "create video_decoder receiver\nhandle " + std::to_string(dec));
    control(instance, 0, "create video_encoder recorder\nhandle " + std::to_string(rec));
    mf_object_t* encoder = live_object(mf, enc);
    ASSERT_NE(nullptr, encoder);
    ASSERT_NE(nullptr, live_object(mf, dec));
    ASSERT_NE(nullptr, live_object(mf, rec));
    PictureProducer producer;
    video_connect(&producer.output,
                  static_cast<video_input*>(encoder->call_table.video_get_input(mf, encoder, 0)));
    control(instance, enc, "configure h264\npayload_type 96\nbit_rate 600000");
    control(instance, enc, "rtp_configure\nssrc 83b1");
    control(instance, dec, "configure h264\npayload_type 96");
    control(instance, rec, "record_input_video received_176x144_30");
    control(instance, 0,
            "connect\nproducer_handle " + std::to_string(dec) +
                "\nproducer_index 0\nconsumer_handle " + std::to_string(rec) +
                "\nconsumer_index 0");
    run_instance_for(mf, 50);

    const int frames = 20;
    size_t forwarded = 0;
    for (int i = 0; i < frames + 3; i++) {
        if (i < frames) {
            producer.push(176, 144, i);
            mf_object_post_run(mf, encoder);
        }
        run_instance_for(mf, 33);
        std::vector<std::string> packets;
        {
            std::lock_guard<std::mutex> lock(recording().lock);
            for (; forwarded < recording().data.size(); forwarded++) {
                const DataLine& d = recording().data[forwarded];
                if (d.object == enc && d.channel.compare(0, 3, "RTP") == 0) {
                    packets.emplace_back(d.bytes.begin(), d.bytes.end());
                }
            }
        }
        for (const std::string& p : packets) {
            mf_data(instance, dec, reinterpret_cast<const uint8_t*>(p.data()), unsigned(p.size()),
                    true);
        }
    }
    run_instance_for(mf, 100);
    control(instance, rec, "record_input_video");
    control(instance, 0,
            "disconnect\nproducer_handle " + std::to_string(dec) +
                "\nproducer_index 0\nconsumer_handle " + std::to_string(rec) +
                "\nconsumer_index 0");
    run_instance_for(mf, 50);
    video_disconnect(&producer.output);
    for (uint64_t handle : {enc, dec, rec}) {
        control(instance, 0, "destroy\nhandle " + std::to_string(handle));
    }
    run_instance_for(mf, 50);

    videofile* file = videofile_open(nullptr, dir.file("received_176x144_30").c_str(), 0, 0);
    ASSERT_NE(nullptr, file);
    std::vector<int> numbers;
    for (int i = 0; i < videofile_num_frames(file); i++) {
        videosurface* s = videofile_get_frame(file, i);
        numbers.push_back(videosurface_read_number(s));
        videosurface_destroy(s);
    }
    videofile_close(file);
    std::vector<int> expected;
    for (int i = 0; i < frames; i++) {
        expected.push_back(i);
    }
    EXPECT_EQ(expected, numbers);
    auto reports = status_lines_starting(MF_STATUS_REPORT, "DecoderReport\n");
    EXPECT_FALSE(reports.empty());
}

} // namespace
