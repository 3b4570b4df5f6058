#include "tests/media/video/video_nodes/video_node_test_support.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/picture_helpers.h"

#include <cmath>
#include <cstring>

namespace videonodetest {

media_environment* env()
{
    static bool started = [] {
        zv_media_environment_init(-1);
        work_queue_init(nullptr);
        ipp_init(nullptr);
        return true;
    }();
    (void)started;
    return zv_media_get_default_media_environment();
}

videosurface* picture(int width, int height, uint32_t seed)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    videotest::fillRandom(s, seed);
    videosurface_set_source_creation_time(s, env()->clock);
    return s;
}

video_codec_info h264Info()
{
    video_codec_info info{};
    info.name = "h264";
    info.bit_rate = 800000;
    info.packetization_mode = 1;
    info.accepted_pixel_formats = 0x132;
    info.width_alignment = 16;
    info.height_alignment = 16;
    return info;
}

std::string i420(videosurface* s)
{
    work_queue_execute_all();
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    std::string out;
    auto rows = [&](const uint8_t* plane, int stride, int bytes, int count) {
        for (int r = 0; r < count; r++) {
            out.append(reinterpret_cast<const char*>(plane + r * stride), bytes);
        }
    };
    rows(s->y, s->stride_y, s->width, s->height);
    rows(s->u, s->stride_uv, s->width / 2, s->height / 2);
    rows(s->v, s->stride_uv, s->width / 2, s->height / 2);
    return out;
}

double psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    if (sum == 0) {
        return 99;
    }
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

namespace {

int consumerPush(void* context, videosurface* s)
{
    auto* c = static_cast<TestConsumer*>(context);
    c->sizes.emplace_back(s->width, s->height);
    if (c->keep) {
        c->pictures.push_back(i420(s));
    }
    return 0;
}

void consumerBackchannel(void* context, video_backchannel_data* data)
{
    auto* c = static_cast<TestConsumer*>(context);
    std::memset(data, 0, sizeof *data);
    data->display_size_given = c->size_given;
    data->display_width = c->width;
    data->display_height = c->height;
    data->no_scaling = c->no_scaling;
    data->bit_rate_given = c->bit_rate_given;
    data->bit_rate = c->bit_rate;
    data->consumer_count_given = c->count_given;
    data->number_of_consumers = c->count;
}

} // namespace

TestConsumer::TestConsumer()
{
    video_input_init(&input);
    input.consumer_context = this;
    input.push = consumerPush;
    input.backchannel = consumerBackchannel;
}

TestConsumer::~TestConsumer()
{
    if (input.connected_to) {
        video_disconnect(input.connected_to);
    }
    video_input_destroy(&input);
}

} // namespace videonodetest
