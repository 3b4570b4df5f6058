// Feeds what a receiver reports back into video composer runs: each record of the input is the
// whole backchannel record the output's consumer answers with (display size, flags, pane usage
// of any content, a client message of any bytes: hello, pane zoom or anything else), followed
// by one composed frame of two panes with uids in a client-side compose layout.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct FuzzConsumer
{
    video_backchannel_data record;
    unsigned pictures;
};

int fuzzComposePush(void* context, videosurface*)
{
    ++static_cast<FuzzConsumer*>(context)->pictures;
    return 0;
}

void fuzzComposeBackchannel(void* context, video_backchannel_data* out)
{
    *out = static_cast<FuzzConsumer*>(context)->record;
}

void fuzzComposePicture(video_compose* comp, int index, uint64_t sample_time)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 320, 180, 0);
    if (!s) {
        return;
    }
    std::memset(s->y, 100, size_t(s->stride_y) * 180);
    s->metadata.sample_time = sample_time;
    s->metadata.ssrc = 50 + uint32_t(index);
    s->metadata.par = aspect_ratio_make(1, 1);
    video_input* in = video_compose_get_input(comp, index);
    in->push(in->consumer_context, s);
    videosurface_destroy(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started =
        (zv_media_environment_init(-1), work_queue_init(nullptr), ipp_init(nullptr), true);
    (void)started;
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    const size_t record_size = sizeof(video_backchannel_data);
    if (size > 16 * record_size) {
        return 0;
    }
    media_environment* env = zv_media_get_default_media_environment();
    video_compose* comp = video_compose_create(env, 2, "fuzz");
    video_resolution_choice choice{};
    choice.width = 640;
    choice.height = 360;
    choice.mpi = 1;
    choice.standard = true;
    choice.frame_period = 3000;
    video_compose_resolution_chooser_add(video_compose_get_resolution_chooser(comp), &choice);
    video_compose_set_remote_flags(comp, 1);
    for (int i = 0; i < 2; ++i) {
        compose_allocate_pane(comp, i);
        compose_set_pane_position(comp, i, 2, 1, i, 0, 1, 1);
        compose_set_pane_set_significance(comp, i, true, i == 0);
        compose_set_pane_uid(comp, i, true, 11 + uint32_t(i));
        video_compose_set_pane_border(comp, i, true);
    }
    FuzzConsumer consumer{};
    video_input input;
    video_input_init(&input);
    input.consumer_context = &consumer;
    input.push = fuzzComposePush;
    input.backchannel = fuzzComposeBackchannel;
    video_connect(video_compose_get_output(comp, 0), &input);

    uint64_t now = media_clock_90khz(env->clock);
    for (size_t at = 0, frame = 1; at < size; at += record_size, ++frame) {
        size_t n = size - at < record_size ? size - at : record_size;
        std::memset(static_cast<void*>(&consumer.record), 0, record_size);
        std::memcpy(static_cast<void*>(&consumer.record), data + at, n);
        for (int i = 0; i < 2; ++i) {
            fuzzComposePicture(comp, i, 3000 * frame);
        }
        uint32_t next = 0;
        video_compose_run(comp, 0, true, &next, now + 3000 * frame);
    }

    video_disconnect(video_compose_get_output(comp, 0));
    video_input_destroy(&input);
    video_compose_destroy(comp);
    work_queue_execute_all();
    return 0;
}
