#include "media/video/video_scaler/video_scaler.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/scale/scale.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>

namespace {

int vscale_push(void* context, videosurface* s)
{
    auto* sc = static_cast<video_scaler*>(context);
    platform_spin_lock(&sc->lock);
    if (s && sc->queue_length < VIDEO_SCALER_QUEUE_SIZE) {
        sc->queue[sc->queue_length++] = videosurface_reference(s);
    } else if (s) {
        std::printf("video scaler: dropped surface as fifo full\n");
    }
    int length = sc->queue_length;
    platform_spin_unlock(&sc->lock);
    return length;
}

videosurface* vscale_take(video_scaler* sc)
{
    platform_spin_lock(&sc->lock);
    videosurface* s = nullptr;
    if (sc->queue_length > 0) {
        s = sc->queue[0];
        std::memmove(sc->queue, sc->queue + 1, sizeof(sc->queue[0]) * (sc->queue_length - 1));
        sc->queue[--sc->queue_length] = nullptr;
    }
    platform_spin_unlock(&sc->lock);
    return s;
}

} // namespace

video_scaler* video_scaler_create(media_block_allocator* allocator)
{
    zv_media_assertf(allocator != nullptr, "block_allocator!=0");
    auto* sc = static_cast<video_scaler*>(media_block_alloc(allocator, sizeof(video_scaler)));
    if (!sc) {
        return nullptr;
    }
    std::memset(static_cast<void*>(sc), 0, sizeof *sc);
    sc->allocator = allocator;
    sc->width = 352;
    sc->height = 288;
    platform_spin_lock_init(&sc->lock);
    video_input_init(&sc->input);
    sc->input.consumer_context = sc;
    sc->input.push = vscale_push;
    video_output_init(&sc->output);
    return sc;
}

void video_scaler_destroy(video_scaler* sc)
{
    while (videosurface* s = vscale_take(sc)) {
        videosurface_destroy(s);
    }
    video_input_destroy(&sc->input);
    video_output_destroy(&sc->output);
    media_block_free(sc->allocator, sc);
}

video_input* video_scaler_get_input(video_scaler* sc)
{
    return &sc->input;
}

video_output* video_scaler_get_output(video_scaler* sc)
{
    return &sc->output;
}

void video_scaler_set_size(video_scaler* sc, int width, int height)
{
    sc->width = width;
    sc->height = height;
}

void video_scaler_set_behaviour(video_scaler* sc, bool preserve_aspect_ratio, bool crop)
{
    sc->preserve_aspect_ratio = preserve_aspect_ratio;
    sc->crop = crop;
}

void video_scaler_set_min_frame_period(video_scaler* sc, int period)
{
    sc->min_frame_period = period;
}

void video_scaler_process(video_scaler* sc)
{
    while (sc->output.connected_to) {
        videosurface* s = vscale_take(sc);
        if (!s) {
            break;
        }
        int32_t period = sc->min_frame_period;
        int32_t d = static_cast<int32_t>(static_cast<uint32_t>(s->metadata.sample_time) -
                                         static_cast<uint32_t>(sc->last_output_timestamp));
        if (period == 0 || d < 1 || d >= period - 50) {
            videosurface* scaled =
                videosurface_scale(s, sc->width, sc->height, sc->preserve_aspect_ratio, sc->crop);
            if (scaled) {
                if (sc->output.push) {
                    sc->output.push(sc->output.consumer_context, scaled);
                }
                sc->last_output_timestamp = s->metadata.sample_time;
                videosurface_destroy(scaled);
            }
        }
        videosurface_destroy(s);
    }
}
