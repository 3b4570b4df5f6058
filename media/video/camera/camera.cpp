#include "media/video/camera/camera.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/camera/camera_stream.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/audio_device/audio_device_pulse.h"
#include "platform/spin_lock/spin_lock.h"
#include "platform/v4l2/v4l2_device.h"
#include "platform/v4l2/v4l2_test_pattern.h"

#include <linux/videodev2.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

struct camera
{
    camera_stream* stream;
    void* context;
    camera_frame_callback callback;
    int32_t output_width;
    int32_t output_height;
    int32_t device_width;
    int32_t device_height;
    bool muted;
    bool diagnostics_enabled;
    uint64_t diagnostics_object_id;
    char device_name[128];
    int last_error;
};

namespace {

camera_resolution_decider g_camera_decider;
PlatformSpinLock g_camera_lock = PLATFORM_SPIN_LOCK_INIT;
// Guards g_camera_decider alone. The camera's thread takes it for each picture it delivers, so
// it is never held across a camera restart (which waits for that thread), and g_camera_lock is
// never taken under it.
PlatformSpinLock g_decider_lock = PLATFORM_SPIN_LOCK_INIT;
std::atomic<uint32_t> g_camera_init_claimed{0};
std::atomic<uint32_t> g_camera_init_done{0};
const unsigned CAMERA_DEBUG_TEXT_SIZE = 3840;
const int CAMERA_ENUM_MAX_DEVICES = 8;

void camera_global_init()
{
    uint32_t expected = 0;
    if (g_camera_init_claimed.compare_exchange_strong(expected, 1)) {
        platform_spin_lock_init(&g_camera_lock);
        platform_spin_lock_init(&g_decider_lock);
        camera_resolution_decider_init(&g_camera_decider);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_camera_init_done.store(1);
        return;
    }
    while (g_camera_init_done.load() == 0) {
        zv_sleep(1);
    }
}

// The test-pattern device, when the media configuration file asks for it: "yes" or "bars" for
// the bars, "bars_reversed" for the mirrored bars. The device is plugged in on first use.
bool cameraTestPatternWanted()
{
    char value[32];
    if (!zv_configfile_get_string_parameter("test_pattern_camera", value, sizeof value)) {
        return false;
    }
    v4l2_test_pattern_kind kind;
    if (strcmp(value, "yes") == 0 || strcmp(value, "bars") == 0) {
        kind = V4L2_TEST_PATTERN_KIND_BARS;
    } else if (strcmp(value, "bars_reversed") == 0) {
        kind = V4L2_TEST_PATTERN_KIND_BARS_REVERSED;
    } else {
        return false;
    }
    static std::atomic<bool> plugged{false};
    bool was = false;
    if (plugged.compare_exchange_strong(was, true)) {
        v4l2_test_pattern_config config;
        v4l2_test_pattern_default_config(&config, "Test pattern camera", kind);
        v4l2_test_pattern_add(&config);
    }
    return true;
}

int cameraListDevices(v4l2_device_info* out, int max)
{
    return v4l2_list_devices(out, max, cameraTestPatternWanted());
}

// Under the camera lock.
void camera_reset(camera* c, const char* reason)
{
    if (reason != nullptr) {
        printf("camera_mac: reset reason %s\n", reason);
    }
    if (c->stream != nullptr) {
        camera_stream_destroy(c->stream);
        c->stream = nullptr;
    }
}

// Under the camera lock.
void camera_restart(camera* c, int output_width, int output_height, int device_width,
                    int device_height)
{
    if (c->stream != nullptr) {
        camera_reset(c, nullptr);
    }
    c->output_width = output_width;
    c->output_height = output_height;
    c->device_width = device_width;
    c->device_height = device_height;
    int error = 0;
    v4l2_device_info devices[CAMERA_ENUM_MAX_DEVICES];
    int count = cameraListDevices(devices, CAMERA_ENUM_MAX_DEVICES);
    int listed = std::min(count, CAMERA_ENUM_MAX_DEVICES);
    const char* path = nullptr;
    for (int i = 0; i < listed && path == nullptr; ++i) {
        if (strcmp(devices[i].path, c->device_name) == 0) {
            path = devices[i].path;
        }
    }
    if (path == nullptr) {
        error = count == 0 ? CAMERA_START_ERROR_NO_DEVICES : CAMERA_START_ERROR_NOT_FOUND;
    } else {
        c->stream = camera_stream_create(c->callback, c->context, path, device_width, device_height,
                                         output_width, output_height, c->muted, &error);
    }
    c->last_error = error;
    if (!c->diagnostics_enabled) {
        return;
    }
    if (c->stream != nullptr) {
        for (auto type : {MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA,
                          MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_RUN_FAILED,
                          MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_SET_FORMAT_FAILED}) {
            media_diagnostic(c->diagnostics_object_id, type, 0, 0, 5000);
        }
        return;
    }
    media_diagnostic_message_type type = MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NONE;
    switch (error) {
    case CAMERA_START_ERROR_BUSY:
        type = MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_RUN_FAILED;
        break;
    case CAMERA_START_ERROR_NO_DEVICES:
        type = MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA;
        break;
    case CAMERA_START_ERROR_NOT_FOUND:
    case CAMERA_START_ERROR_FORMAT:
    case CAMERA_START_ERROR_INPUT:
        type = MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_SET_FORMAT_FAILED;
        break;
    default:
        return;
    }
    media_diagnostic(c->diagnostics_object_id, type, 3, 0, 5000);
}

// One device's resolutions: NV12 and YUYV sizes with their highest frame rates.
int cameraReadResolutions(const v4l2_device_info& info, camera_device* dev)
{
    const v4l2_ops* ops = v4l2_ops_for_path(info.path);
    int fd = ops->open(info.path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    int count = 0;
    for (uint32_t fi = 0; fi < 64; ++fi) {
        v4l2_fmtdesc fmt;
        memset(&fmt, 0, sizeof fmt);
        fmt.index = fi;
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ops->ioctl(fd, VIDIOC_ENUM_FMT, &fmt) != 0) {
            break;
        }
        // Only the formats a camera can capture are listed.
        if (fmt.pixelformat != V4L2_PIX_FMT_NV12 && fmt.pixelformat != V4L2_PIX_FMT_YUYV) {
            continue;
        }
        for (uint32_t si = 0; si < 64; ++si) {
            v4l2_frmsizeenum fs;
            memset(&fs, 0, sizeof fs);
            fs.index = si;
            fs.pixel_format = fmt.pixelformat;
            if (ops->ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) != 0) {
                break;
            }
            int w = static_cast<int>(fs.type == V4L2_FRMSIZE_TYPE_DISCRETE ? fs.discrete.width
                                                                           : fs.stepwise.max_width);
            int h =
                static_cast<int>(fs.type == V4L2_FRMSIZE_TYPE_DISCRETE ? fs.discrete.height
                                                                       : fs.stepwise.max_height);
            double shortest = 1000.0;
            for (uint32_t ii = 0; ii < 64; ++ii) {
                v4l2_frmivalenum iv;
                memset(&iv, 0, sizeof iv);
                iv.index = ii;
                iv.pixel_format = fmt.pixelformat;
                iv.width = static_cast<uint32_t>(w);
                iv.height = static_cast<uint32_t>(h);
                if (ops->ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) != 0) {
                    break;
                }
                v4l2_fract f =
                    iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
                if (f.numerator != 0 && f.denominator != 0) {
                    double seconds = static_cast<double>(f.numerator) / f.denominator;
                    if (seconds > 0 && seconds < shortest) {
                        shortest = seconds;
                    }
                }
                if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
                    break;
                }
            }
            double rate = 1.0 / shortest;
            bool listed = false;
            for (int k = 0; k < count; ++k) {
                camera_resolution& r = dev->resolutions[k];
                if (r.width == w && r.height == h) {
                    listed = true;
                    float whole = static_cast<float>(static_cast<int>(rate));
                    if (whole > r.frame_rate) {
                        r.frame_rate = whole;
                    }
                }
            }
            // Sizes beyond the last slot are ignored.
            if (count >= CAMERA_MAX_RESOLUTIONS) {
                continue;
            }
            camera_resolution& r = dev->resolutions[count];
            memset(&r, 0, sizeof r);
            r.width = static_cast<uint16_t>(w);
            r.height = static_cast<uint16_t>(h);
            r.from_width = r.width;
            r.from_height = r.height;
            r.frame_rate = static_cast<float>(rate);
            if (!listed && rate > 14.0) {
                ++count;
            }
            if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
                break;
            }
        }
    }
    ops->close(fd);
    dev->resolution_count = count;
    static const int crops[5][4] = {{1280, 1024, 1280, 720},
                                    {1024, 768, 1024, 576},
                                    {800, 600, 800, 450},
                                    {640, 480, 640, 360},
                                    {352, 288, 352, 216}};
    for (const auto& c : crops) {
        camera_device_add_cropped_resolution(dev, c[0], c[1], c[2], c[3]);
    }
    return dev->resolution_count;
}

unsigned cameraHashText(char* text, unsigned length)
{
    // Padded with spaces to whole words, the terminating NUL included in the hash.
    while (length % 4 != 0) {
        text[length++] = ' ';
    }
    text[length] = 0;
    return zv_media_util_block_hash(reinterpret_cast<unsigned char*>(text),
                                    static_cast<int>(length + 1));
}

void cameraAppendName(char* text, unsigned size, unsigned* length, const char* name, int* unnamed)
{
    char buffer[128];
    if (name == nullptr || name[0] == 0) {
        snprintf(buffer, sizeof buffer, "Unnamed Device %d", ++*unnamed);
    } else {
        v4l2_copy_name(buffer, sizeof buffer, name);
    }
    if (*length + 1 < size) {
        *length += zv_text_append(text + *length, size - *length, "%s", buffer);
        if (*length >= size) {
            *length = size - 1;
        }
    }
}

} // namespace

camera* camera_create(media_environment*, void* context, camera_frame_callback callback, bool muted)
{
    camera_global_init();
    camera* c = static_cast<camera*>(zv_calloc(sizeof(camera), "zv_calloc"));
    c->context = context;
    c->callback = callback;
    c->output_width = 352;
    c->output_height = 288;
    c->muted = muted;
    return c;
}

void camera_destroy(camera* c)
{
    if (c == nullptr) {
        return;
    }
    camera_stream_destroy(c->stream);
    c->stream = nullptr;
    zv_free(c);
}

void camera_set_device(camera* c, const char* name)
{
    camera_global_init();
    if (c == nullptr) {
        return;
    }
    if (name == nullptr || strcmp(name, "default") == 0) {
        name = CAMERA_DEFAULT_DEVICE;
    }
    char cut[sizeof c->device_name];
    v4l2_copy_name(cut, sizeof cut, name);
    platform_spin_lock(&g_camera_lock);
    if (strcmp(cut, c->device_name) != 0) {
        memcpy(c->device_name, cut, sizeof cut);
        camera_reset(c, "device changed");
    }
    platform_spin_unlock(&g_camera_lock);
}

void camera_set_best_resolution(camera* c, unsigned bit_rate, float cpu, bool force)
{
    camera_global_init();
    if (c == nullptr) {
        return;
    }
    platform_spin_lock(&g_camera_lock);
    force = force || c->stream == nullptr;
    platform_spin_lock(&g_decider_lock);
    camera_resolution_decider_decide(&g_camera_decider, c->device_name, bit_rate, cpu, force);
    const camera_current_resolution cur = g_camera_decider.current;
    platform_spin_unlock(&g_decider_lock);
    if (static_cast<int>(cur.width) != c->output_width ||
        static_cast<int>(cur.height) != c->output_height || force) {
        camera_restart(c, static_cast<int>(cur.width), static_cast<int>(cur.height),
                       static_cast<int>(cur.from_width), static_cast<int>(cur.from_height));
    }
    char text[CAMERA_DEBUG_TEXT_SIZE];
    unsigned length = zv_text_append(text, sizeof text, "CAM: dev %s\n", c->device_name);
    if (length < sizeof text) {
        platform_spin_lock(&g_decider_lock);
        camera_resolution_decider_get_debug(&g_camera_decider, text + length,
                                            static_cast<unsigned>(sizeof text) - length);
        platform_spin_unlock(&g_decider_lock);
    }
    platform_spin_unlock(&g_camera_lock);
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_CAMERA_RESELECT, text);
}

void camera_set_resolution(camera* c, int output_width, int output_height, int device_width,
                           int device_height, float)
{
    camera_global_init();
    if (c == nullptr) {
        return;
    }
    platform_spin_lock(&g_camera_lock);
    camera_restart(c, output_width, output_height, device_width, device_height);
    platform_spin_unlock(&g_camera_lock);
}

void camera_resolution_control(camera*, const camera_resolution_control_data* data)
{
    camera_global_init();
    platform_spin_lock(&g_decider_lock);
    camera_resolution_decider_control(&g_camera_decider, data);
    platform_spin_unlock(&g_decider_lock);
}

videosurface* camera_dynamic_output_scaling(camera*, videosurface* surface,
                                            const camera_dynamic_scaling_data* data)
{
    if (surface == nullptr) {
        return nullptr;
    }
    // Pictures arrive on the camera's thread while decisions and their debug texts read the
    // channels elsewhere: the channel is updated under the decider's lock (not the camera's,
    // which a restart holds while it waits for this thread), the scaling is done outside.
    camera_global_init();
    int width = 0;
    int height = 0;
    platform_spin_lock(&g_decider_lock);
    bool scale = camera_resolution_decider_output_size(&g_camera_decider, surface->width,
                                                       surface->height, data, &width, &height);
    platform_spin_unlock(&g_decider_lock);
    return camera_scaled_output(surface, scale, width, height, data->usage);
}

void camera_mute(camera* c, bool muted)
{
    if (c == nullptr) {
        return;
    }
    c->muted = muted;
    if (c->stream != nullptr) {
        camera_stream_mute(c->stream, muted);
    }
}

void camera_set_diagnostics_enabled(camera* c, bool enabled, uint64_t object_id)
{
    camera_global_init();
    platform_spin_lock(&g_camera_lock);
    if (c != nullptr) {
        c->diagnostics_enabled = enabled;
        c->diagnostics_object_id = object_id;
    }
    platform_spin_lock(&g_decider_lock);
    camera_resolution_decider_set_diagnostics_enabled(&g_camera_decider, enabled, object_id);
    platform_spin_unlock(&g_decider_lock);
    platform_spin_unlock(&g_camera_lock);
}

int camera_enumerate_devices(camera_device* devices, int max)
{
    camera_global_init();
    v4l2_device_info found[CAMERA_ENUM_MAX_DEVICES];
    int listed =
        std::min(cameraListDevices(found, CAMERA_ENUM_MAX_DEVICES), CAMERA_ENUM_MAX_DEVICES);
    int count = 0;
    int unnamed_names = 0;
    int unnamed_friendly = 0;
    for (int i = 0; i < listed; ++i) {
        if (devices == nullptr) {
            ++count;
            continue;
        }
        if (count >= max) {
            break;
        }
        camera_device* dev = &devices[count];
        memset(dev, 0, sizeof *dev);
        if (found[i].path[0] == 0) {
            snprintf(dev->name, sizeof dev->name, "Unnamed Device %d", ++unnamed_names);
        } else {
            v4l2_copy_name(dev->name, 128, found[i].path);
        }
        if (found[i].card[0] == 0) {
            snprintf(dev->friendly_name, sizeof dev->friendly_name, "Unnamed Device %d",
                     ++unnamed_friendly);
        } else {
            v4l2_copy_name(dev->friendly_name, sizeof dev->friendly_name, found[i].card);
        }
        if (cameraReadResolutions(found[i], dev) > 0) {
            ++count;
        }
    }
    if (devices != nullptr) {
        platform_spin_lock(&g_decider_lock);
        camera_resolution_decider_set_devices(&g_camera_decider, devices, count);
        platform_spin_unlock(&g_decider_lock);
    }
    return count;
}

void camera_set_control_report_callback(camera*, void*, void (*)(void*, char*, int)) {}

void camera_control(camera*, camera_control_data*) {}

void camera_set_dynamic_bitrate(camera*, unsigned) {}

int camera_last_error(camera* c)
{
    return c != nullptr ? c->last_error : 0;
}

bool camera_is_capturing(camera* c)
{
    return c != nullptr && c->stream != nullptr;
}

void camera_get_output_size(camera* c, int* width, int* height)
{
    *width = c->output_width;
    *height = c->output_height;
}

const char* camera_get_device(camera* c)
{
    return c->device_name;
}

void camera_with_decider(void* context, void (*fn)(void*, camera_resolution_decider*))
{
    camera_global_init();
    platform_spin_lock(&g_decider_lock);
    fn(context, &g_camera_decider);
    platform_spin_unlock(&g_decider_lock);
}

void osx_av_device_hash(unsigned* audio_hash, unsigned* video_hash)
{
    // Words for the hash: 4-byte aligned, with room for padding and the NUL.
    alignas(4) char audio[1024 + 8];
    alignas(4) char video[1024 + 8];
    const unsigned size = 1024;
    unsigned audio_length = 0;
    unsigned video_length = 0;
    audio[0] = 0;
    video[0] = 0;
    {
        AudioDevicePulse pulse;
        if (pulse.Init() == 0) {
            int unnamed = 0;
            char name[AUDIO_DEVICE_NAME_SIZE];
            char guid[AUDIO_DEVICE_NAME_SIZE];
            int16_t sources = pulse.RecordingDevices();
            for (int16_t i = 0; i < sources; ++i) {
                if (pulse.RecordingDeviceName(static_cast<uint16_t>(i), name, guid) == 0) {
                    cameraAppendName(audio, size, &audio_length, guid, &unnamed);
                }
            }
            int16_t sinks = pulse.PlayoutDevices();
            for (int16_t i = 0; i < sinks; ++i) {
                if (pulse.PlayoutDeviceName(static_cast<uint16_t>(i), name, guid) == 0) {
                    cameraAppendName(audio, size, &audio_length, guid, &unnamed);
                }
            }
        }
    }
    v4l2_device_info devices[CAMERA_ENUM_MAX_DEVICES];
    int listed =
        std::min(cameraListDevices(devices, CAMERA_ENUM_MAX_DEVICES), CAMERA_ENUM_MAX_DEVICES);
    int unnamed = 0;
    for (int i = 0; i < listed; ++i) {
        cameraAppendName(video, size, &video_length, devices[i].path, &unnamed);
        cameraAppendName(video, size, &video_length, devices[i].card, &unnamed);
    }
    *audio_hash = cameraHashText(audio, audio_length);
    *video_hash = cameraHashText(video, video_length);
}
