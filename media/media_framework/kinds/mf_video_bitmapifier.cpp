#include "media/media_framework/kinds/mf_video_bitmapifier.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_framework/media_framework.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/surface_retiming_fifo/surface_retiming_fifo.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

#define VBM_F(field) offsetof(mf_video_bitmapifier_message_t, field)
#define VBM_P(field) offsetof(mf_video_bitmapifier_message_t, field##_present)

const uint64_t VBM_PERIODIC_TICKS = 135000; // 1.5 s

const char* const vbm_format_words[4] = {"rgb32", "yuv420", "yuv422", "nv12"};
const videosurface_pixel_format_t vbm_format_values[4] = {
    VIDEOSURFACE_PIXEL_FORMAT_RGB32, VIDEOSURFACE_PIXEL_FORMAT_YUV420,
    VIDEOSURFACE_PIXEL_FORMAT_YUV422, VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12};

const mf_param_desc_t vbm_configure_params[] = {
    mf_param_words("formats", vbm_format_words, 4, VBM_F(format)),
};
const mf_param_desc_t vbm_enabled_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VBM_F(enabled), VBM_P(enabled)),
};
const mf_param_desc_t vbm_force_size_hint_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VBM_F(enabled), VBM_P(enabled)),
    mf_param("width", MF_FORM_U32, VBM_F(width), VBM_P(width)),
    mf_param("height", MF_FORM_U32, VBM_F(height), VBM_P(height)),
};

#define VBM_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))
const mf_message_desc_t vbm_messages[] = {
    {"configure", MF_FIRST_LINE_NONE, 0, 0, VBM_PARAMS(vbm_configure_params)},
    {"reset", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"diagnostics", MF_FIRST_LINE_NONE, 0, 0, VBM_PARAMS(vbm_enabled_params)},
    {"automatic_scaling", MF_FIRST_LINE_NONE, 0, 0, VBM_PARAMS(vbm_enabled_params)},
    {"force_size_hint", MF_FIRST_LINE_NONE, 0, 0, VBM_PARAMS(vbm_force_size_hint_params)},
};

mf_video_bitmapifier_context* vbmContext(mf_object_t* object)
{
    return static_cast<mf_video_bitmapifier_context*>(object->context);
}

// The input's push function, on the producer's thread.
int vbmAddSurface(void* context, videosurface* picture)
{
    auto* c = static_cast<mf_video_bitmapifier_context*>(context);
    if (picture != nullptr)
        videosurface_latency_trace(picture, 16, 0);
    zv_media_marker_check(&c->marker, "bitmapifier add surface");
    if (picture == nullptr)
        return 0;
    platform_spin_lock(&c->lock);
    if (!c->picture_seen || picture->metadata.sample_time != c->last_presentation_time)
        c->distinct_pictures++;
    c->picture_seen = true;
    c->last_presentation_time = picture->metadata.sample_time;
    videosurface_pixel_format_t target = VIDEOSURFACE_PIXEL_FORMAT_NONE;
    if (c->format_count != 0) {
        target = c->formats[0];
        for (uint32_t i = 0; i < c->format_count && i < MF_BITMAPIFIER_MAX_FORMATS; i++)
            if (c->formats[i] == picture->fmt)
                target = picture->fmt;
    }
    platform_spin_unlock(&c->lock);
    if (target == VIDEOSURFACE_PIXEL_FORMAT_NONE)
        return 0;
    videosurface* converted = videosurface_convert(picture, target);
    if (converted == nullptr)
        return 0; // dropped without a report
    surface_retiming_fifo_add_surface(c->fifo, converted);
    mf_send_reportf(c->instance, c->handle, "SurfaceReady\n");
    videosurface_destroy(converted);
    return 0;
}

// The input's backchannel function: what the interface wants of the producer.
void vbmBackchannel(void* context, video_backchannel_data* data)
{
    auto* c = static_cast<mf_video_bitmapifier_context*>(context);
    platform_spin_lock(&c->lock);
    memset(data, 0, sizeof *data);
    if (c->interface_width != 0 && c->interface_height != 0) {
        data->display_size_given = 1;
        data->display_width = uint16_t(c->interface_width);
        data->display_height = uint16_t(c->interface_height);
    }
    if (c->force_hint_enabled) {
        data->display_size_given = 1;
        data->display_width = uint16_t(c->force_width);
        data->display_height = uint16_t(c->force_height);
    }
    data->no_scaling = !c->automatic_scaling;
    data->consumer_count_given = 1;
    data->number_of_consumers = 1;
    platform_spin_unlock(&c->lock);
}

void vbmConfigure(mf_video_bitmapifier_context* c, const mf_video_bitmapifier_message_t& m,
                  unsigned words)
{
    c->format_count = words;
    if (words == 0)
        return;
    if (m.format >= 1 && m.format <= 4)
        c->formats[0] = vbm_format_values[m.format - 1];
    else
        printf("Unspecified surface format in bitmapifier configure message\n");
}

void vbmProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                       unsigned length, mf_data_block_t*)
{
    mf_video_bitmapifier_context* c = vbmContext(object);
    const unsigned words = mf_video_bitmapifier_count_formats(text, length);
    // The parser writes terminators into the text: it works on a copy.
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_video_bitmapifier_message_t m;
    const unsigned number =
        mf_process_video_bitmapifier_message(mf, object->handle, &m, copy.data(), length);
    zv_media_marker_check(&c->marker, "bitmapifier process message");
    platform_spin_lock(&c->lock);
    switch (number) {
    case MF_VIDEO_BITMAPIFIER_CONFIGURE:
        vbmConfigure(c, m, words);
        break;
    case MF_VIDEO_BITMAPIFIER_RESET:
        surface_retiming_fifo_flush(c->fifo);
        videosurface_safe_destroy(&c->held, false);
        break;
    case MF_VIDEO_BITMAPIFIER_DIAGNOSTICS:
        c->diagnostics_enabled = m.enabled == 1;
        break;
    case MF_VIDEO_BITMAPIFIER_AUTOMATIC_SCALING:
        c->automatic_scaling = m.enabled == 1;
        break;
    case MF_VIDEO_BITMAPIFIER_FORCE_SIZE_HINT:
        if (m.enabled_present)
            c->force_hint_enabled = m.enabled == 1;
        if (m.width_present)
            c->force_width = m.width;
        if (m.height_present)
            c->force_height = m.height;
        break;
    default:
        break;
    }
    platform_spin_unlock(&c->lock);
    if (number == 0)
        mf_errorf(mf, object->handle, "Unrecognised video bitmapifier message\n");
}

uint64_t vbmPeriodicTasks(mf_global_context_t*, mf_object_t* object, uint64_t)
{
    mf_video_bitmapifier_context* c = vbmContext(object);
    zv_media_marker_check(&c->marker, "bitmapifier");
    platform_spin_lock(&c->lock);
    const bool report = c->diagnostics_enabled && c->picture_seen;
    const uint32_t distinct = c->distinct_pictures;
    if (report)
        c->distinct_pictures = 0;
    platform_spin_unlock(&c->lock);
    if (!report)
        return VBM_PERIODIC_TICKS;
    char text[ZV_MEDIA_DEBUG_SLOT_TEXT_SIZE];
    if (surface_retiming_fifo_get_debug_string(c->fifo, text, sizeof text) > 0)
        zv_media_debug(ZV_MEDIA_DEBUG_SLOT_BITMAPIFIER, text);
    if (distinct > 0) {
        c->stale_periods = 0;
        media_diagnostic(c->handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_VIDEO_LOSS, 0, 0, 100);
    } else {
        c->stale_periods++;
        if (c->stale_periods < 4)
            media_diagnostic(c->handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_VIDEO_LOSS, 0, 0, 100);
        else
            media_diagnostic(c->handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_VIDEO_LOSS,
                             c->stale_periods <= 10 ? 2 : 3, 0, 5000);
    }
    return VBM_PERIODIC_TICKS;
}

void vbmCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("bitmapifier created 1");
    auto* c = static_cast<mf_video_bitmapifier_context*>(
        mf_malloc(mf, sizeof(mf_video_bitmapifier_context), "bitmapifier"));
    zv_media_assertf(c != nullptr, "context!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    video_input_init(&c->input);
    c->input.consumer_context = c;
    c->input.push = vbmAddSurface;
    c->input.backchannel = vbmBackchannel;
    platform_spin_lock_init(&c->lock);
    c->automatic_scaling = true;
    zv_media_marker_init(&c->marker);
    c->instance = mf;
    c->handle = object->handle;
    c->fifo = surface_retiming_fifo_create(mf_get_media_environment(mf), "bmf");
    zv_media_assertf(c->fifo != nullptr, "fifo!=0");
    object->context = c;
    object->activity.store("bitmapifier created 2");
}

void vbmDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_video_bitmapifier_context* c = vbmContext(object);
    video_input_destroy(&c->input);
    surface_retiming_fifo_destroy(c->fifo);
    videosurface_safe_destroy(&c->held, false);
    zv_media_marker_destroy(&c->marker, "bitmapifier");
    mf_free(mf, c);
    object->context = nullptr;
}

void* vbmGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &vbmContext(object)->input;
}

} // namespace

unsigned mf_video_bitmapifier_count_formats(const char* text, unsigned length)
{
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* line_end = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
        if (line_end == nullptr)
            line_end = end;
        const size_t n = size_t(line_end - line);
        if (n >= 7 && memcmp(line, "formats", 7) == 0 && (n == 7 || line[7] == ' ')) {
            unsigned words = 0;
            bool in_word = false;
            for (const char* p = line + 7; p < line_end && *p != 0; p++) {
                if (*p == ' ') {
                    in_word = false;
                } else if (!in_word) {
                    in_word = true;
                    words++;
                }
            }
            return words < 4 ? words : 4;
        }
        line = line_end + 1;
    }
    return 0;
}

videosurface* mf_video_bitmapifier_provide_surface(mf_global_context_t* mf, mf_object_t* object,
                                                   uint64_t time, int width, int height)
{
    mf_video_bitmapifier_context* c = vbmContext(object);
    platform_spin_lock(&c->lock);
    c->interface_width = width;
    c->interface_height = height;
    if (c->held == nullptr) {
        bool is_new = false;
        c->held = surface_retiming_fifo_get_surface(c->fifo, time != 0 ? time : mf_90khz_clock(mf),
                                                    time == 0 ? &is_new : nullptr, false);
        if (c->held != nullptr)
            videosurface_latency_trace(c->held, 17, 0);
    }
    zv_media_marker_check(&c->marker, "bitmapifier provide surface");
    videosurface* picture = c->held;
    c->held = nullptr;
    platform_spin_unlock(&c->lock);
    if (picture != nullptr)
        videosurface_sync(picture, VIDEOSURFACE_SYNC_ALL);
    return picture;
}

videosurface* mf_provide_surface(uint64_t instance, uint64_t handle, uint64_t time, int width,
                                 int height)
{
    return mf_provide_surface_in(mf_get_global_context(instance), handle, time, width, height);
}

videosurface* mf_provide_surface_in(mf_global_context_t* mf, uint64_t handle, uint64_t time,
                                    int width, int height)
{
    mf_object_t* object = mf_find_object(mf, handle);
    if (object == nullptr) {
        mf_errorf(mf, 0, "Unknown Object handle %llx was sent data.\n", (unsigned long long)handle);
        return nullptr;
    }
    if (object->status.load() != MF_OBJECT_NORMAL) {
        mf_errorf(mf, handle, "Provided pointer to object which is creating or destroying.\n");
        return nullptr;
    }
    // Another kind's context is no bitmapifier: refused rather than misread.
    if (object->call_table.process_message != mf_video_bitmapifier_call_table.process_message) {
        mf_errorf(mf, handle, "Provided pointer to object which is not a video_bitmapifier.\n");
        return nullptr;
    }
    return mf_video_bitmapifier_provide_surface(mf, object, time, width, height);
}

const mf_receiver_desc_t mf_video_bitmapifier_receiver = {
    "video_bitmapifier", vbm_messages, uint16_t(sizeof vbm_messages / sizeof vbm_messages[0]),
    uint32_t(sizeof(mf_video_bitmapifier_message_t))};

const mf_object_call_table_t mf_video_bitmapifier_call_table = {"video_bitmapifier",
                                                                2,
                                                                1,
                                                                1000,
                                                                vbmProcessMessage,
                                                                nullptr,
                                                                nullptr,
                                                                nullptr,
                                                                nullptr,
                                                                vbmPeriodicTasks,
                                                                vbmCreate,
                                                                vbmDestroy,
                                                                nullptr,
                                                                nullptr,
                                                                nullptr,
                                                                vbmGetInput,
                                                                1};

unsigned mf_process_video_bitmapifier_message(mf_global_context_t* mf, uint64_t object,
                                              mf_video_bitmapifier_message_t* record, char* text,
                                              unsigned length)
{
    return mf_parse_message(&mf_video_bitmapifier_receiver, mf, object, record, text, length,
                            false);
}
