#include "media/media_framework/kinds/mf_video_io.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_decisions/media_decisions.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_audio_io.h"
#include "media/media_framework/media_framework.h"
#include "media/video/camera/camera.h"
#include "media/video/camera/hotswap.h"
#include "media/video/display/debug_display.h"
#include "media/video/scale/scale.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videofile/videofile.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

const uint16_t VIO_SENTINEL_INDEX = 0xffff;
const uint64_t VIO_PERIOD = 45000;
const unsigned VIO_REPORT_SIZE = 16384;
const int VIO_MAX_CAMERAS = 8;

} // namespace

struct vio_output
{
    uint16_t index;
    vio_output* next;
    video_output connection;
};

struct mf_video_io_context
{
    media_environment* environment;
    uint32_t marker;
    camera* cam;
    display* disp;
    video_input input;
    std::atomic<bool> enumeration_pending;
    hotswap* hotswap_entry;
    std::atomic<bool> muted; // set by control messages, read by the camera's frame thread
    bool diagnostics_enabled;
    bool size_hint_forced;
    uint32_t forced_hint_width;
    uint32_t forced_hint_height;
    std::atomic<uint64_t> last_frame_time;
    vio_output outputs;
    mf_global_context_t* instance;
    mf_object_t* object;
    PlatformSpinLock outputs_lock;
    float template_cpu;
    uint32_t template_br;
    uint32_t template_usage;
    // The last camera picture's size (width << 16 | height), which a black picture takes: the
    // camera's thread writes it and a worker's mute makes a black picture at the same time.
    std::atomic<uint32_t> last_size;
    uint32_t black_ssrc;
    uint32_t camera_bit_rate;
    uint32_t dynamic_bit_rate;
    uint32_t in_width;
    uint32_t in_height;
    std::atomic<uint32_t> frames;
    uint32_t low_rate_seconds;
    uint32_t seconds_without_frames;
    uint64_t last_rate_time;
    int64_t last_in_time_us;
    uint32_t last_in_width;
    uint32_t last_in_height;
    camera_resolution_control_data resolution_control;
    bool recording_enabled;
    videofile* recording;
    uint64_t next_write_time;
    uint64_t first_write_time;
    uint32_t recording_width;
    uint32_t recording_height;
    uint32_t frame_period;
    char file_name[128];
};

namespace {

#define VIO_F(field) offsetof(mf_video_io_message_t, field)
#define VIO_P(field) offsetof(mf_video_io_message_t, field##_present)

const char* const vio_cpu_words[3] = {"low_cpu", "balanced", "high_cpu"};

const mf_param_desc_t vio_output_params[] = {
    mf_param("width", MF_FORM_U32, VIO_F(width), VIO_P(width)),
    mf_param("height", MF_FORM_U32, VIO_F(height), VIO_P(height)),
};
const mf_param_desc_t vio_muted_params[] = {
    mf_param_words("muted", mf_words_yes_no, 2, VIO_F(muted), VIO_P(muted)),
};
const mf_param_desc_t vio_property_params[] = {
    mf_param("parent_window_handle", MF_FORM_U64, VIO_F(parent_window_handle)),
};
const mf_param_desc_t vio_enabled_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VIO_F(enabled), VIO_P(enabled)),
};
const mf_param_desc_t vio_resolution_params[] = {
    mf_param_words("cpu_tradeoff", vio_cpu_words, 3, VIO_F(cpu_tradeoff), VIO_P(cpu_tradeoff)),
    mf_param_words("prefer_16_9", mf_words_yes_no, 2, VIO_F(prefer_16_9)),
    mf_param("max_width", MF_FORM_U32, VIO_F(max_width), VIO_P(max_width)),
    mf_param("max_height", MF_FORM_U32, VIO_F(max_height), VIO_P(max_height)),
    mf_param("min_width", MF_FORM_U32, VIO_F(min_width), VIO_P(min_width)),
    mf_param("min_height", MF_FORM_U32, VIO_F(min_height), VIO_P(min_height)),
    mf_param_words("hardware_encode_enabled", mf_words_yes_no, 2, VIO_F(hardware_encode_enabled),
                   VIO_P(hardware_encode_enabled)),
};
const mf_param_desc_t vio_camera_control_params[] = {
    mf_param("zoom_relative", MF_FORM_S32, VIO_F(zoom_relative), VIO_P(zoom_relative)),
    mf_param("pan_relative", MF_FORM_S32, VIO_F(pan_relative), VIO_P(pan_relative)),
    mf_param("tilt_relative", MF_FORM_S32, VIO_F(tilt_relative), VIO_P(tilt_relative)),
    mf_param("zoom_absolute", MF_FORM_S32, VIO_F(zoom_absolute), VIO_P(zoom_absolute)),
    mf_param("pan_absolute", MF_FORM_S32, VIO_F(pan_absolute), VIO_P(pan_absolute)),
    mf_param("tilt_absolute", MF_FORM_S32, VIO_F(tilt_absolute), VIO_P(tilt_absolute)),
    mf_param_words("face_tracking", mf_words_on_off, 2, VIO_F(face_tracking), VIO_P(face_tracking)),
};
const mf_param_desc_t vio_playback_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VIO_F(enabled), VIO_P(enabled)),
    mf_param("width", MF_FORM_U32, VIO_F(width), VIO_P(width)),
    mf_param("height", MF_FORM_U32, VIO_F(height), VIO_P(height)),
    mf_param("frame_rate", MF_FORM_U32, VIO_F(frame_rate), VIO_P(frame_rate)),
};
const mf_param_desc_t vio_hint_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VIO_F(enabled), VIO_P(enabled)),
    mf_param("width", MF_FORM_U32, VIO_F(width), VIO_P(width)),
    mf_param("height", MF_FORM_U32, VIO_F(height), VIO_P(height)),
};

#define VIO_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))
const mf_message_desc_t vio_messages[] = {
    {"output", MF_FIRST_LINE_TEXT, VIO_F(argument), 0, VIO_PARAMS(vio_output_params)},
    {"input", MF_FIRST_LINE_TEXT, VIO_F(argument), 0, VIO_PARAMS(vio_muted_params)},
    {"input_off", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"enumerate_devices", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"input_control", MF_FIRST_LINE_NONE, 0, 0, VIO_PARAMS(vio_muted_params)},
    {"show_camera_property_page", MF_FIRST_LINE_NONE, 0, 0, VIO_PARAMS(vio_property_params)},
    {"diagnostics", MF_FIRST_LINE_NONE, 0, 0, VIO_PARAMS(vio_enabled_params)},
    {"camera_resolution_control", MF_FIRST_LINE_NONE, 0, 0, VIO_PARAMS(vio_resolution_params)},
    {"camera_control", MF_FIRST_LINE_NONE, 0, 0, VIO_PARAMS(vio_camera_control_params)},
    {"write_playback", MF_FIRST_LINE_TEXT, VIO_F(argument), 0, VIO_PARAMS(vio_playback_params)},
    {"force_size_hint", MF_FIRST_LINE_NONE, 0, 0, VIO_PARAMS(vio_hint_params)},
};

mf_video_io_context* vioContext(mf_object_t* object)
{
    mf_video_io_context* v = static_cast<mf_video_io_context*>(object->context);
    zv_media_marker_check(&v->marker, "video_io");
    return v;
}

void vioActivity(mf_object_t* object, const char* text)
{
    object->activity.store(text);
}

// The standard sizes a picture may be delivered at, in the order they are tried.
const int VIO_STANDARD_SIZES[6][2] = {{352, 240}, {512, 288},  {640, 360},
                                      {848, 480}, {1024, 576}, {1280, 720}};

float vioScore(const mf_video_io_context* v, int w, int h)
{
    return media_decisions_score_resolution(
        static_cast<unsigned>(w), static_cast<unsigned>(h), v->template_br, v->template_cpu, 30.0f,
        static_cast<unsigned>(media_decisions_get_min_bit_rate(w, h)),
        media_decisions_min_cpu_by_resolution(w, h, 30.0f));
}

// The largest size worth delivering for the consumers' bit rate and the processing figure.
void vioComputeIn(mf_video_io_context* v, int width, int height)
{
    int64_t now = static_cast<int64_t>(media_clock_microsecond(v->environment->clock));
    if (now - v->last_in_time_us < 1000000 && v->last_in_width == static_cast<uint32_t>(width) &&
        v->last_in_height == static_cast<uint32_t>(height) && v->in_width != 0) {
        return;
    }
    int best_w = width;
    int best_h = height;
    float best = vioScore(v, width, height);
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    for (const auto& s : VIO_STANDARD_SIZES) {
        if (static_cast<int64_t>(s[0]) * s[1] > static_cast<int64_t>(width) * height) {
            continue;
        }
        if (std::fabs(static_cast<float>(s[0]) / static_cast<float>(s[1]) - ratio) > 0.1f) {
            continue;
        }
        float score = vioScore(v, s[0], s[1]);
        if (score < best) {
            best = score;
            best_w = s[0];
            best_h = s[1];
        }
    }
    v->in_width = static_cast<uint32_t>(best_w);
    v->in_height = static_cast<uint32_t>(best_h);
    v->last_in_time_us = now;
    v->last_in_width = static_cast<uint32_t>(width);
    v->last_in_height = static_cast<uint32_t>(height);
}

videosurface* vioBlackPicture(mf_video_io_context* v)
{
    const uint32_t size = v->last_size.load(std::memory_order_relaxed);
    videosurface* s =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, static_cast<int>(size >> 16),
                            static_cast<int>(size & 0xffff), 0);
    if (s == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < s->height; ++y) {
        memset(s->y + y * s->stride_y, 16, static_cast<size_t>(s->width));
    }
    for (int y = 0; y < s->height / 2; ++y) {
        memset(s->u + y * s->stride_uv, 128, static_cast<size_t>(s->width / 2));
        memset(s->v + y * s->stride_uv, 128, static_cast<size_t>(s->width / 2));
    }
    s->metadata.sample_time = mf_90khz_clock(v->instance);
    s->metadata.ssrc = v->black_ssrc;
    videosurface_set_source_creation_time(s, zv_90khz_clock());
    return s;
}

int vioDrawSurface(void* record, videosurface* s);
void vioGetBackchannel(void* record, video_backchannel_data* data);

void vioHotswapCallback(void* record)
{
    static_cast<mf_video_io_context*>(record)->enumeration_pending.store(true);
}

void vioCameraControlReport(void* record, char* text, int length)
{
    mf_video_io_context* v = static_cast<mf_video_io_context*>(record);
    if (v == nullptr) {
        return;
    }
    if (length > 16382) {
        mf_errorf(v->instance, v->object->handle, "mf report overflow %s", "CameraControlReport");
    }
    mf_send_report(v->instance, v->object->handle, text);
}

void vioReportOverflow(mf_video_io_context* v, unsigned length, const char* name)
{
    if (length > 16382) {
        mf_errorf(v->instance, v->object->handle, "mf report overflow %s", name);
    }
}

void vioEnumerate(mf_video_io_context* v)
{
    const uint64_t handle = v->object->handle;
    int count = camera_enumerate_devices(nullptr, 0);
    camera_device* devices = static_cast<camera_device*>(
        zv_calloc(sizeof(camera_device) * VIO_MAX_CAMERAS, "zv_calloc"));
    int enumerated =
        camera_enumerate_devices(devices, count < VIO_MAX_CAMERAS ? count : VIO_MAX_CAMERAS);
    char* text = static_cast<char*>(zv_malloc(VIO_REPORT_SIZE, "video io report"));
    if (enumerated > 0) {
        media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA, 0, 0, 500);
        for (int i = 0; i < enumerated; ++i) {
            const camera_device& d = devices[i];
            unsigned n = zv_text_append(text, VIO_REPORT_SIZE,
                                        "CameraDeviceEnumeration\nDevice %d/%d\nName %s\n"
                                        "FriendlyName %s\n",
                                        i, enumerated, d.name, d.friendly_name);
            for (int r = 0; r < d.resolution_count && n < VIO_REPORT_SIZE - 1; ++r) {
                const camera_resolution& res = d.resolutions[r];
                int tenths = static_cast<int>(res.frame_rate * 10.0f);
                bool cropped = res.width != res.from_width || res.height != res.from_height;
                n += zv_text_append(text + n, VIO_REPORT_SIZE - n, "Resolution %d,%d,%d.%d,%d\n",
                                    res.width, res.height, tenths / 10, tenths % 10,
                                    cropped ? 1 : 0);
            }
            mf_send_report(v->instance, handle, text);
        }
    } else {
        unsigned n = zv_text_append(text, VIO_REPORT_SIZE, "CameraDeviceEnumeration\nDevice 0/0\n");
        vioReportOverflow(v, n, "CameraDeviceEnumeration");
        mf_send_report(v->instance, handle, text);
        media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA, 2, 0, 18000000);
    }
    int displays = display_enumerate_devices(nullptr, 0);
    if (displays > 0) {
        display_device_t* list = static_cast<display_device_t*>(
            zv_calloc(sizeof(display_device_t) * displays, "zv_calloc"));
        int filled = display_enumerate_devices(list, displays);
        for (int i = 0; i < filled; ++i) {
            unsigned n =
                zv_text_append(text, VIO_REPORT_SIZE,
                               "DisplayDeviceEnumeration\nDevice %d/%d\nName %s\n"
                               "Width %d%s\nHeight %d%s\n",
                               i, filled, list[i].name, list[i].width, "", list[i].height, "");
            vioReportOverflow(v, n, "DisplayDeviceEnumeration");
            mf_send_report(v->instance, handle, text);
        }
        zv_free(list);
    }
    zv_free(text);
    zv_free(devices);
}

// A recording name is a plain name in the media debug folder whose "_<w>x<h>_<rate>" part
// gives the recording's own size: the file reader and writer take the size from the name.
bool vioRecordingPath(const mf_video_io_context* v, char* path, int size)
{
    if (!media_debug_file_name(v->file_name, path, size)) {
        return false;
    }
    for (const char* p = strchr(v->file_name, '_'); p != nullptr; p = strchr(p + 1, '_')) {
        unsigned w = 0, h = 0, r = 0;
        if (sscanf(p + 1, "%ux%u_%u", &w, &h, &r) == 3) {
            return w == v->recording_width && h == v->recording_height;
        }
    }
    return false;
}

void vioRecord(mf_video_io_context* v, videosurface* s)
{
    const uint64_t t = s->metadata.sample_time;
    if (v->recording == nullptr) {
        char path[512];
        dbgout("create yuv file");
        if (!vioRecordingPath(v, path, sizeof path)) {
            mf_errorf(v->instance, v->object->handle,
                      "write_playback: %s is not a file name of a %ux%u recording", v->file_name,
                      v->recording_width, v->recording_height);
            return;
        }
        v->recording = videofile_open(v->environment, path, VIDEOFILE_FLAG_WRITE, 0);
        if (v->recording == nullptr) {
            return;
        }
        dbgout("create yuv file ok");
        v->next_write_time = t;
        v->first_write_time = t;
    }
    // Fill every slot due up to the picture's time; late slots repeat it.
    while (static_cast<int64_t>(t - v->next_write_time) >= 0 &&
           static_cast<int64_t>(t - v->next_write_time) <= 180000) {
        videosurface* scaled =
            videosurface_scale(s, static_cast<int>(v->recording_width),
                               static_cast<int>(v->recording_height), true, false);
        if (scaled != nullptr) {
            videofile_write_frame(v->recording, scaled);
            videosurface_destroy(scaled);
        }
        v->next_write_time += v->frame_period;
    }
    int64_t gap = static_cast<int64_t>(t - v->next_write_time);
    if (gap > 180000 || gap < -180000) {
        v->next_write_time = t;
    }
    dbgout("write yuv frame ok");
}

void vioCloseRecording(mf_video_io_context* v)
{
    if (v->recording != nullptr) {
        videofile_close(v->recording);
        v->recording = nullptr;
    }
}

int vioDrawSurface(void* record, videosurface* s)
{
    dbgout("surf draw");
    mf_video_io_context* v = static_cast<mf_video_io_context*>(record);
    zv_media_marker_check(&v->marker, "video_io");
    if (s == nullptr || !v->recording_enabled) {
        if (v->disp != nullptr) {
            display_draw(v->disp, s);
        }
        return 0;
    }
    vioRecord(v, s);
    return 0;
}

// Around the framework's connecting and disconnecting of an output: the camera's thread walks
// the outputs and calls their consumers under the outputs lock, so the connection changes under
// it too (from phase 0 to phase 1).
void vioOutputNotify(void* context, int, int phase)
{
    mf_video_io_context* v = static_cast<mf_video_io_context*>(context);
    if (phase == 0) {
        platform_spin_lock(&v->outputs_lock);
    } else {
        platform_spin_unlock(&v->outputs_lock);
    }
}

void vioGetBackchannel(void* record, video_backchannel_data* data)
{
    mf_video_io_context* v = static_cast<mf_video_io_context*>(record);
    platform_spin_lock(&v->outputs_lock);
    memset(data, 0, sizeof *data);
    if (v->size_hint_forced) {
        data->display_size_given = 1;
        data->display_width = static_cast<uint16_t>(v->forced_hint_width);
        data->display_height = static_cast<uint16_t>(v->forced_hint_height);
    }
    data->consumer_count_given = 1;
    data->number_of_consumers = 1;
    platform_spin_unlock(&v->outputs_lock);
}

void vioStartInput(mf_video_io_context* v, const mf_video_io_message_t& m)
{
    if (m.muted_present) {
        v->muted = m.muted == 1;
    }
    if (v->cam == nullptr) {
        v->cam = camera_create(v->environment, v, video_io_frame_callback, v->muted);
    }
    camera_set_control_report_callback(v->cam, v, vioCameraControlReport);
    camera_resolution_control(v->cam, &v->resolution_control);
    camera_mute(v->cam, v->muted);
    camera_set_diagnostics_enabled(v->cam, v->diagnostics_enabled, v->object->handle);
    const char* name = m.argument != nullptr && m.argument[0] != 0 ? m.argument : nullptr;
    camera_set_device(v->cam, name);
    camera_set_best_resolution(v->cam, v->camera_bit_rate, mf_get_total_cpu(v->instance), false);
}

void vioApply(mf_video_io_context* v, mf_object_t* object, unsigned number,
              const mf_video_io_message_t& m)
{
    switch (number) {
    case MF_VIDEO_IO_OUTPUT:
        vioActivity(object, "video io output");
        if (v->disp == nullptr) {
            bool sized = m.width != 0 && m.height != 0;
            v->disp = display_create(m.argument, sized ? static_cast<int>(m.width) : 0,
                                     sized ? static_cast<int>(m.height) : 0);
        }
        break;
    case MF_VIDEO_IO_INPUT:
        vioActivity(object, "video io set input");
        vioStartInput(v, m);
        break;
    case MF_VIDEO_IO_INPUT_OFF:
        vioActivity(object, "video io input off");
        if (v->cam != nullptr) {
            camera* c = v->cam;
            platform_spin_lock(&v->outputs_lock);
            v->cam = nullptr;
            platform_spin_unlock(&v->outputs_lock);
            camera_destroy(c);
        }
        break;
    case MF_VIDEO_IO_ENUMERATE_DEVICES:
        vioActivity(object, "video io enumerate");
        vioEnumerate(v);
        break;
    case MF_VIDEO_IO_INPUT_CONTROL:
        vioActivity(object, "video io control");
        v->muted = m.muted == 1;
        if (v->cam != nullptr) {
            camera_mute(v->cam, v->muted);
            if (v->muted) {
                video_io_frame_callback(v, nullptr);
            }
        }
        break;
    case MF_VIDEO_IO_SHOW_CAMERA_PROPERTY_PAGE:
        vioActivity(object, "video io property page");
        break;
    case MF_VIDEO_IO_DIAGNOSTICS:
        vioActivity(object, "video io diagnostics");
        v->diagnostics_enabled = m.enabled == 1;
        break;
    case MF_VIDEO_IO_CAMERA_RESOLUTION_CONTROL: {
        camera_resolution_control_data& c = v->resolution_control;
        if (m.max_width_present) {
            c.max_width = m.max_width;
        }
        if (m.max_height_present) {
            c.max_height = m.max_height;
        }
        if (m.min_width_present) {
            c.min_width = m.min_width;
        }
        if (m.min_height_present) {
            c.min_height = m.min_height;
        }
        if (m.cpu_tradeoff >= 1 && m.cpu_tradeoff <= 3) {
            c.cpu_tradeoff = static_cast<int32_t>(m.cpu_tradeoff) - 2;
        }
        if (m.hardware_encode_enabled_present) {
            c.hardware_encode_enabled = 1;
        }
        if (v->cam != nullptr) {
            camera_resolution_control(v->cam, &c);
        }
        break;
    }
    case MF_VIDEO_IO_CAMERA_CONTROL:
        vioActivity(object, "video io camera control");
        if (v->cam != nullptr) {
            camera_control_data c{};
            c.zoom_absolute_given = m.zoom_absolute_present;
            c.zoom_relative_given = m.zoom_relative_present;
            c.pan_absolute_given = m.pan_absolute_present;
            c.pan_relative_given = m.pan_relative_present;
            c.tilt_absolute_given = m.tilt_absolute_present;
            c.tilt_relative_given = m.tilt_relative_present;
            c.face_tracking_given = m.face_tracking_present;
            c.face_tracking_on = m.face_tracking == 1;
            c.zoom = m.zoom_absolute_present ? m.zoom_absolute : m.zoom_relative;
            c.pan = m.pan_absolute_present ? m.pan_absolute : m.pan_relative;
            c.tilt = m.tilt_absolute_present ? m.tilt_absolute : m.tilt_relative;
            camera_control(v->cam, &c);
        }
        break;
    case MF_VIDEO_IO_WRITE_PLAYBACK: {
        bool enabled = m.enabled == 1;
        char name[sizeof v->file_name];
        snprintf(name, sizeof name, "%s", m.argument != nullptr ? m.argument : "");
        bool changed = strcmp(name, v->file_name) != 0 || m.width != v->recording_width ||
                       m.height != v->recording_height;
        // A recording of another name or size is a new file; switching off closes it.
        if (!enabled || changed) {
            vioCloseRecording(v);
        }
        v->recording_enabled = enabled;
        memcpy(v->file_name, name, sizeof name);
        v->recording_width = m.width;
        v->recording_height = m.height;
        v->frame_period = m.frame_rate != 0 ? 90000 / m.frame_rate : 3000;
        break;
    }
    case MF_VIDEO_IO_FORCE_SIZE_HINT:
        platform_spin_lock(&v->outputs_lock);
        if (m.enabled_present) {
            v->size_hint_forced = m.enabled == 1;
        }
        if (m.width_present) {
            v->forced_hint_width = m.width;
        }
        if (m.height_present) {
            v->forced_hint_height = m.height;
        }
        platform_spin_unlock(&v->outputs_lock);
        break;
    default:
        break;
    }
}

// ----- the kind's entries

void vioProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                       unsigned length, mf_data_block_t*)
{
    vioActivity(object, "video io process msg");
    mf_video_io_context* v = vioContext(object);
    // The parser writes terminators into the text: work on a copy.
    char* copy = static_cast<char*>(zv_malloc(length + 1, "video io message"));
    memcpy(copy, text, length);
    copy[length] = 0;
    mf_video_io_message_t m;
    unsigned number = mf_process_video_io_message(mf, object->handle, &m, copy, length);
    dbgout("mf video io msg", number);
    if (number == 0) {
        mf_errorf(mf, object->handle, "Unrecognised video I/O message\n");
    } else {
        vioApply(v, object, number, m);
        dbgout("mf video io msg ok");
    }
    zv_free(copy);
}

uint64_t vioPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    vioActivity(object, "video io periodic run");
    mf_video_io_context* v = vioContext(object);
    const uint64_t now = mf_90khz_clock(mf);
    const uint64_t handle = object->handle;
    if (now - v->last_rate_time > 90000) {
        uint32_t frames = v->frames.exchange(0);
        float rate =
            static_cast<float>(frames) * 90000.0f / static_cast<float>(now - v->last_rate_time);
        char text[64];
        snprintf(text, sizeof text, "video_io: cam %f fps\n", static_cast<double>(rate));
        zv_media_debug(ZV_MEDIA_DEBUG_SLOT_VIDEO_IO, text);
        v->low_rate_seconds = rate > 0 && rate < 10 ? v->low_rate_seconds + 1 : 0;
        v->seconds_without_frames = rate == 0 && !v->muted ? v->seconds_without_frames + 1 : 0;
        if (v->cam == nullptr) {
            media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_MUTED, 0, 0, 500);
            media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_LOW_FRAMERATE, 0, 0,
                             10000);
        } else if (v->muted) {
            media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_MUTED, 1, 0, 10000);
            media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_LOW_FRAMERATE, 0, 0, 500);
        } else {
            media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_MUTED, 0, 0, 500);
            media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_LOW_FRAMERATE,
                             v->low_rate_seconds >= 4 ? 2 : 0, static_cast<unsigned>(rate), 10000);
        }
        v->last_rate_time = now;
    }
    if (v->cam != nullptr) {
        vioActivity(object, "video io media diagnostics");
        float available = mf_get_available_cpu_filtered_low(mf);
        float total = mf_get_total_cpu(mf);
        if (v->diagnostics_enabled) {
            media_diagnostic(handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_LOW_CPU,
                             available < 1000 ? 2 : 0, static_cast<unsigned>(available), 500);
        }
        vioActivity(object, "video io reselect resolution");
        platform_spin_lock(&v->outputs_lock);
        v->template_cpu = available;
        uint32_t bit_rate = v->camera_bit_rate;
        uint32_t dynamic = v->dynamic_bit_rate;
        platform_spin_unlock(&v->outputs_lock);
        // A camera that has delivered nothing for 5 s, 13 s, 21 s ... is restarted.
        bool force = v->seconds_without_frames % 8 == 5;
        camera_set_best_resolution(v->cam, bit_rate, total, force);
        camera_set_dynamic_bitrate(v->cam, dynamic);
        vioActivity(object, "video io reselect resolution ok");
    }
    if (v->enumeration_pending.exchange(false)) {
        vioActivity(object, "video io camera enumerate");
        vioEnumerate(v);
    }
    vioActivity(object, "video io periodic run ok");
    return VIO_PERIOD;
}

void vioCreate(mf_global_context_t* mf, mf_object_t* object)
{
    vioActivity(object, "video io created1");
    mf_video_io_context* v =
        static_cast<mf_video_io_context*>(mf_malloc(mf, sizeof(mf_video_io_context), "video io"));
    zv_media_assertf(v != nullptr, "video_io!=0");
    memset(static_cast<void*>(v), 0, sizeof *v);
    v->environment = mf_get_media_environment(mf);
    zv_media_marker_init(&v->marker);
    video_input_init(&v->input);
    v->input.consumer_context = v;
    v->input.push = vioDrawSurface;
    v->input.backchannel = vioGetBackchannel;
    v->outputs.index = VIO_SENTINEL_INDEX;
    v->instance = mf;
    v->object = object;
    platform_spin_lock_init(&v->outputs_lock);
    v->last_size.store(352u << 16 | 288u);
    v->black_ssrc = zv_rand();
    v->camera_bit_rate = 1000000;
    v->dynamic_bit_rate = 1000000;
    v->template_br = 1000000;
    v->last_rate_time = mf_90khz_clock(mf);
    v->last_in_time_us = -1000000000;
    v->resolution_control.min_width = 176;
    v->resolution_control.min_height = 144;
    v->resolution_control.max_width = 1920;
    v->resolution_control.max_height = 1080;
    v->resolution_control.cpu_tradeoff = 0;
    v->resolution_control.prefer_16_9 = 1;
    v->resolution_control.hardware_encode_enabled = 1;
    v->frame_period = 3000;
    object->context = v;
    v->hotswap_entry = hotswap_notify_create(v, vioHotswapCallback, true);
    vioActivity(object, "video io created2");
}

void vioDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_video_io_context* v = vioContext(object);
    zv_media_assertf(v->input.connected_to == nullptr, "i->connected_to==0");
    // The camera goes first: its thread calls into the outputs.
    if (v->cam != nullptr) {
        camera_destroy(v->cam);
        v->cam = nullptr;
    }
    video_input_destroy(&v->input);
    for (vio_output* o = v->outputs.next; o != nullptr;) {
        vio_output* next = o->next;
        video_output_destroy(&o->connection);
        mf_free(mf, o);
        o = next;
    }
    if (v->hotswap_entry != nullptr) {
        hotswap_notify_destroy(v->hotswap_entry);
    }
    if (v->disp != nullptr) {
        display_destroy(v->disp);
    }
    vioCloseRecording(v);
    zv_media_marker_destroy(&v->marker, "video_io");
    object->context = nullptr;
    mf_free(mf, v);
}

void* vioGetOutput(mf_global_context_t* mf, mf_object_t* object, uint16_t index)
{
    mf_video_io_context* v = vioContext(object);
    for (vio_output* o = v->outputs.next; o != nullptr; o = o->next) {
        if (o->index == index) {
            return &o->connection;
        }
    }
    vio_output* c = static_cast<vio_output*>(mf_malloc(mf, sizeof(vio_output), "video io output"));
    zv_media_assertf(c != nullptr, "c!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->index = index;
    video_output_init(&c->connection);
    c->connection.notify_context = v;
    c->connection.notify = vioOutputNotify;
    platform_spin_lock(&v->outputs_lock);
    c->next = v->outputs.next;
    v->outputs.next = c;
    platform_spin_unlock(&v->outputs_lock);
    return &c->connection;
}

void* vioGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &vioContext(object)->input;
}

} // namespace

const mf_receiver_desc_t mf_video_io_receiver = {
    "video_io", vio_messages, uint16_t(sizeof(vio_messages) / sizeof(vio_messages[0])),
    uint32_t(sizeof(mf_video_io_message_t))};

const mf_object_call_table_t mf_video_io_call_table = {
    "video_io",  5,          0,       3000,           vioProcessMessage,
    nullptr,     nullptr,    nullptr, vioPeriodicRun, nullptr,
    vioCreate,   vioDestroy, nullptr, nullptr,        vioGetOutput,
    vioGetInput, 1};

unsigned mf_process_video_io_message(mf_global_context_t* mf, uint64_t object,
                                     mf_video_io_message_t* record, char* text, unsigned length)
{
    return mf_parse_message(&mf_video_io_receiver, mf, object, record, text, length, false);
}

void video_io_frame_callback(void* record, videosurface* surface)
{
    dbgout("video_io_frame_callback");
    mf_video_io_context* v = static_cast<mf_video_io_context*>(record);
    zv_media_marker_check(&v->marker, "video_io");
    v->last_frame_time.store(mf_90khz_clock(v->instance));
    v->frames.fetch_add(1);
    videosurface* picture;
    if (surface != nullptr && !v->muted) {
        picture = videosurface_reference(surface);
        v->last_size.store(static_cast<uint32_t>(surface->width & 0xffff) << 16 |
                               static_cast<uint32_t>(surface->height & 0xffff),
                           std::memory_order_relaxed);
    } else {
        picture = vioBlackPicture(v);
        if (picture == nullptr) {
            return;
        }
    }
    videosurface_latency_trace(picture, 5, 0);
    platform_spin_lock(&v->outputs_lock);
    vioComputeIn(v, picture->width, picture->height);
    uint32_t least_br = 0;
    uint32_t least_stable = 0;
    for (vio_output* o = v->outputs.next; o != nullptr; o = o->next) {
        video_output& out = o->connection;
        if (out.connected_to == nullptr) {
            continue;
        }
        uint32_t hint_w = 0, hint_h = 0;
        int32_t consumers = -1;
        if (out.backchannel != nullptr) {
            video_backchannel_data b;
            memset(&b, 0, sizeof b);
            out.backchannel(out.consumer_context, &b);
            if (b.bit_rate_given && (least_br == 0 || b.bit_rate < least_br)) {
                least_br = b.bit_rate;
            }
            if (b.stable_bit_rate_given &&
                (least_stable == 0 || b.stable_bit_rate < least_stable)) {
                least_stable = b.stable_bit_rate;
            }
            if (b.display_size_given) {
                hint_w = b.display_width;
                hint_h = b.display_height;
            }
            if (b.consumer_count_given) {
                consumers = b.number_of_consumers;
            }
        }
        if (v->cam == nullptr) {
            continue;
        }
        videosurface* delivered;
        if (hint_w != 0 && hint_h != 0) {
            camera_dynamic_scaling_data d{};
            d.key = reinterpret_cast<uint64_t>(o);
            d.in_width = v->in_width;
            d.in_height = v->in_height;
            d.hint_width = hint_w;
            d.hint_height = hint_h;
            d.cpu = v->template_cpu;
            d.br = v->template_br;
            d.usage = v->template_usage;
            d.allsq = 1;
            d.cons = consumers;
            delivered = camera_dynamic_output_scaling(v->cam, picture, &d);
        } else {
            delivered = videosurface_reference(picture);
        }
        if (delivered != nullptr) {
            out.push(out.consumer_context, delivered);
            videosurface_destroy(delivered);
        }
    }
    uint32_t br = least_br != 0 ? least_br : 1000000;
    uint32_t camera_rate = least_stable > br ? least_stable : br;
    v->camera_bit_rate = camera_rate;
    v->dynamic_bit_rate = br;
    v->template_br = br;
    v->template_usage = camera_rate;
    platform_spin_unlock(&v->outputs_lock);
    mf_object_notify(v->instance, v->object);
    videosurface_destroy(picture);
}

void mf_load_io()
{
    static std::atomic<int> state{0}; // 0 not started, 1 registering, 2 done
    int expected = 0;
    if (!state.compare_exchange_strong(expected, 1)) {
        while (state.load() != 2) {
            zv_sleep(1);
        }
        return;
    }
    bool registered = mf_register_object(&mf_audio_io_call_table);
    zv_media_assertf(registered, "mf_register_object(&mf_audio_io_call_table)");
    registered = mf_register_object(&mf_video_io_call_table);
    zv_media_assertf(registered, "mf_register_object(&mf_video_io_call_table)");
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.store(2);
}
