#include "media/video/camera/camera_resolution_decider.h"

#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_decisions/media_decisions.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/scale/scale.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

// 90 kHz ticks.
const int64_t DECIDER_START_AGE = 10800000;     // 120 s
const int64_t DECIDER_CONFIRMED_AGE = 45000000; // 500 s
const int64_t DECIDER_WAIT_SHAPE_CHANGE = 10800000;
const int64_t DECIDER_WAIT_SAME_SHAPE = 5400000;
const int32_t DECIDER_DEFAULT_LIMIT = 1920 * 1080;
const float DECIDER_OVER_LIMIT = 50000000.0f;
const int64_t DECIDER_CHANNEL_SHOWN_US = 1999999;

struct DeciderText
{
    char* text;
    unsigned capacity;
    unsigned length;
};

void deciderAppendLength(DeciderText* t)
{
    t->length = static_cast<unsigned>(strnlen(t->text, t->capacity));
}

#define DECIDER_APPEND(t, ...)                                                                     \
    do {                                                                                           \
        if ((t)->length + 1 < (t)->capacity) {                                                     \
            (t)->length +=                                                                         \
                zv_text_append((t)->text + (t)->length, (t)->capacity - (t)->length, __VA_ARGS__); \
            if ((t)->length >= (t)->capacity) {                                                    \
                (t)->length = (t)->capacity - 1;                                                   \
            }                                                                                      \
        }                                                                                          \
    } while (0)

int64_t deciderNow90k(const camera_resolution_decider* d)
{
    return static_cast<int64_t>(media_clock_90khz(d->clock));
}

bool deciderIs16By9(uint32_t width, uint32_t height)
{
    if (height == 0) {
        return false;
    }
    float r = static_cast<float>(width) / static_cast<float>(height);
    return r > 1.6f && r < 1.9f;
}

void deciderAppendFlags(DeciderText* t, uint32_t flags)
{
    if (t->length + 1 < t->capacity) {
        t->length += static_cast<unsigned>(
            camera_append_flags_string(t->text + t->length, t->capacity - t->length, flags));
    }
}

// One device's passes: the index and score of the best resolution.
void deciderChoose(camera_resolution_decider* d, DeciderText* t, const camera_device* dev,
                   unsigned bit_rate, float cpu, int force_w, int force_h, float* threshold_out,
                   int* best_out, float* score_out)
{
    float threshold = 24.0f;
    float best_score = 1000000000.0f;
    int best = 0;
    bool found = false;
    for (;;) {
        DECIDER_APPEND(t, "CAM: ..looking for at least %d fps\n", static_cast<int>(threshold));
        double target = static_cast<double>(threshold) * 30.0 / 24.0;
        for (int i = 0; i < dev->resolution_count && i < CAMERA_MAX_RESOLUTIONS; ++i) {
            const camera_resolution& r = dev->resolutions[i];
            if (threshold > 5.0f && threshold > r.frame_rate) {
                continue;
            }
            float score = media_decisions_score_resolution(
                r.width, r.height, bit_rate, cpu, static_cast<float>(target), r.minbr, r.mincpu);
            if (d->control.prefer_16_9 && (r.flags & CAMERA_RESOLUTION_FLAG_16_9) == 0) {
                score *= 1.5f;
            }
            if (static_cast<int64_t>(r.width) * r.height > d->limit) {
                score += DECIDER_OVER_LIMIT;
            }
            if (r.width > d->control.max_width) {
                score += DECIDER_OVER_LIMIT;
            }
            if (r.width < d->control.min_width) {
                score += DECIDER_OVER_LIMIT;
            }
            if (r.height > d->control.max_height) {
                score += DECIDER_OVER_LIMIT;
            }
            if (r.height < d->control.min_height) {
                score += DECIDER_OVER_LIMIT;
            }
            if (r.width == force_w && r.height == force_h) {
                score = 0.0f;
            }
            DECIDER_APPEND(t, "CAM: %2d....%4d x %4d ", i, r.width, r.height);
            deciderAppendFlags(t, r.flags);
            if (r.width != r.from_width || r.height != r.from_height) {
                DECIDER_APPEND(t, "(from %4d x %4d) ", r.from_width, r.from_height);
            }
            DECIDER_APPEND(t, "@ %d = %d [mincpu %u minbr %u]\n", static_cast<int>(r.frame_rate),
                           static_cast<int>(score), static_cast<unsigned>(r.mincpu), r.minbr);
            if (score < best_score) {
                best_score = score;
                best = i;
                found = true;
            }
        }
        if (found || threshold < 5.0f) {
            break;
        }
        threshold /= 2.0f;
    }
    *threshold_out = threshold;
    *best_out = best;
    *score_out = best_score;
}

void deciderWriteChannels(camera_resolution_decider* d)
{
    int64_t now = static_cast<int64_t>(media_clock_microsecond(d->clock));
    char text[CAMERA_DECIDER_TEXT_SIZE];
    text[0] = 0;
    DeciderText t = {text, d->channel_text_capacity, 0};
    bool any = false;
    for (int i = 0; i < CAMERA_SCALING_CHANNELS; ++i) {
        const camera_scaling_channel& c = d->channels[i];
        if (c.key == 0 || now - c.last_use_us > DECIDER_CHANNEL_SHOWN_US) {
            continue;
        }
        any = true;
        DECIDER_APPEND(&t,
                       "CAMD: chan %d in %ux%u hint %ux%u hintr %ux%u br %u cpu %u cons %d "
                       "allsq %d use %ux%u\n",
                       i, c.in_width, c.in_height, c.hint_width, c.hint_height, c.hintr_width,
                       c.hintr_height, c.br, static_cast<unsigned>(c.cpu), c.cons, c.allsq,
                       c.use_width, c.use_height);
    }
    if (any) {
        memcpy(d->channel_text, text, t.length + 1);
    }
}

} // namespace

void camera_resolution_decider_init(camera_resolution_decider* d)
{
    memset(d, 0, sizeof *d);
    ensure_media_environment(&d->environment);
    d->clock = d->environment->clock;
    d->last_ok = deciderNow90k(d) - DECIDER_START_AGE;
    d->decision_text_capacity = CAMERA_DECIDER_TEXT_SIZE;
    d->channel_text_capacity = CAMERA_DECIDER_TEXT_SIZE;
    d->limit = DECIDER_DEFAULT_LIMIT;
    d->control.min_width = 176;
    d->control.min_height = 144;
    d->control.max_width = 1920;
    d->control.max_height = 1080;
    d->control.cpu_tradeoff = 0;
    d->control.prefer_16_9 = 1;
    d->control.hardware_encode_enabled = 1;
}

void camera_resolution_decider_set_devices(camera_resolution_decider* d,
                                           const camera_device* devices, int count)
{
    if (count > CAMERA_MAX_DEVICES) {
        count = CAMERA_MAX_DEVICES;
    }
    if (count < 0 || devices == nullptr) {
        count = 0;
    }
    for (int i = 0; i < count; ++i) {
        d->devices[i] = devices[i];
        d->devices[i].name[sizeof d->devices[i].name - 1] = 0;
        d->devices[i].friendly_name[sizeof d->devices[i].friendly_name - 1] = 0;
        camera_device_ensure_flags_set(&d->devices[i]);
    }
    d->device_count = count;
}

void camera_resolution_decider_control(camera_resolution_decider* d,
                                       const camera_resolution_control_data* data)
{
    if (d == nullptr || data == nullptr) {
        return;
    }
    d->control = *data;
}

void camera_resolution_decider_decide(camera_resolution_decider* d, const char* device,
                                      unsigned bit_rate, float cpu, bool force)
{
    dbgout("camera reselect");
    ++d->decision_count;
    d->decision_text[0] = 0;
    DeciderText t = {d->decision_text, d->decision_text_capacity, 0};
    float cpuscale = d->control.cpu_tradeoff == 1    ? 3.0f
                     : d->control.cpu_tradeoff == -1 ? 0.3f
                                                     : 1.0f;
    cpu *= cpuscale;
    DECIDER_APPEND(&t, "CAM: resel %d cpu=%d bitrate=%d\n", d->decision_count,
                   static_cast<int>(cpu), static_cast<int>(bit_rate));
    DECIDER_APPEND(&t, "CAM: resel min %dx%d max %dx%d cpuscale %3.1f prefer_16_9 %d limit %d\n",
                   d->control.min_width, d->control.min_height, d->control.max_width,
                   d->control.max_height, static_cast<double>(cpuscale), d->control.prefer_16_9,
                   d->limit);
    int force_w = 0;
    int force_h = 0;
    zv_configfile_get_int_parameter("camera_width", &force_w);
    zv_configfile_get_int_parameter("camera_height", &force_h);
    if (force_w != 0 && force_h != 0) {
        DECIDER_APPEND(&t, "CAM: attempting to force %d x %d\n", force_w, force_h);
    } else {
        // Only both together force a size.
        force_w = force_h = -1;
    }
    if (d->diagnostics_enabled) {
        if (d->device_count == 0) {
            media_diagnostic(d->diagnostics_object_id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA, 2,
                             0, 5000);
        } else {
            media_diagnostic(d->diagnostics_object_id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA, 0,
                             0, 100);
        }
    }
    for (int n = 0; n < d->device_count && device != nullptr; ++n) {
        const camera_device* dev = &d->devices[n];
        if (strcmp(dev->name, device) != 0 && strcmp(dev->friendly_name, device) != 0) {
            continue;
        }
        float threshold = 0;
        int best = 0;
        float score = 0;
        deciderChoose(d, &t, dev, bit_rate, cpu, force_w, force_h, &threshold, &best, &score);
        camera_resolution choice = dev->resolutions[best];
        DECIDER_APPEND(&t, "CAM:  best is %4d x %4d S=%d ", choice.width, choice.height,
                       static_cast<int>(score));
        deciderAppendFlags(&t, choice.flags);
        DECIDER_APPEND(&t, "curr %4d x %4d ", d->current.width, d->current.height);
        deciderAppendFlags(&t, d->current.flags);
        DECIDER_APPEND(&t, "\n");
        bool change = choice.width != d->current.width || choice.height != d->current.height ||
                      choice.flags != d->current.flags || force;
        int64_t now = deciderNow90k(d);
        uint32_t elapsed = static_cast<uint32_t>(now - d->last_ok);
        DECIDER_APPEND(&t, "CAM: switches %4d; time since last ok %u\n", d->switch_count, elapsed);
        if (!change) {
            d->last_ok = now;
            continue;
        }
        bool current_wide =
            d->current.height > 0 && deciderIs16By9(d->current.width, d->current.height);
        bool choice_wide = deciderIs16By9(choice.width, choice.height);
        int64_t wait =
            current_wide != choice_wide ? DECIDER_WAIT_SHAPE_CHANGE : DECIDER_WAIT_SAME_SHAPE;
        uint64_t choice_pixels = static_cast<uint64_t>(choice.width) * choice.height;
        uint64_t current_pixels = static_cast<uint64_t>(d->current.width) * d->current.height;
        bool now_switch =
            choice_pixels <= current_pixels || static_cast<int32_t>(elapsed) > wait || force;
        if (!now_switch) {
            DECIDER_APPEND(&t, "CAM: Waiting for switch timer (%d)\n",
                           static_cast<int32_t>(elapsed));
            continue;
        }
        dbgout("camera switch", choice.width, choice.height);
        DECIDER_APPEND(&t, "CAM: New best!\n");
        d->current.width = choice.width;
        d->current.height = choice.height;
        d->current.from_width = choice.from_width;
        d->current.from_height = choice.from_height;
        d->current.flags = choice.flags;
        d->current.threshold = threshold;
        ++d->switch_count;
        d->last_ok = now - DECIDER_CONFIRMED_AGE;
    }
    deciderWriteChannels(d);
}

bool camera_resolution_decider_output_size(camera_resolution_decider* d, int width, int height,
                                           const camera_dynamic_scaling_data* data, int* out_width,
                                           int* out_height)
{
    int64_t now = static_cast<int64_t>(media_clock_microsecond(d->clock));
    camera_scaling_channel* c = nullptr;
    for (auto& ch : d->channels) {
        if (ch.key == data->key) {
            c = &ch;
            break;
        }
    }
    if (c == nullptr) {
        for (auto& ch : d->channels) {
            if (ch.key == 0) {
                c = &ch;
                break;
            }
        }
    }
    if (c == nullptr) {
        c = &d->channels[0];
        for (auto& ch : d->channels) {
            if (now - ch.last_use_us > now - c->last_use_us) {
                c = &ch;
            }
        }
        memset(c, 0, sizeof *c);
    }
    c->key = data->key;
    c->last_use_us = now;
    if (data->hint_width == 0 || data->hint_height == 0) {
        c->hint_width = data->hint_width;
        c->hint_height = data->hint_height;
        return false;
    }
    int w = width;
    int h = height;
    while (w > 32 && h > 32) {
        int nw = (w >> 1) & ~1;
        int nh = (h >> 1) & ~1;
        if (nw < static_cast<int>(data->hint_width) || nh < static_cast<int>(data->hint_height)) {
            break;
        }
        w = nw;
        h = nh;
    }
    if (data->cons == 1 && data->allsq && data->hint_width >= 33 && data->hint_height >= 33) {
        if (static_cast<int>(data->hint_width) < w) {
            int nw = (static_cast<int>(data->hint_width) + 1) & ~1;
            h = ((h * nw / w) + 1) & ~1;
            w = nw;
        }
        if (static_cast<int>(data->hint_height) < h) {
            int nh = (static_cast<int>(data->hint_height) + 1) & ~1;
            w = ((w * nh / h) + 1) & ~1;
            h = nh;
        }
    }
    c->hintr_width = static_cast<uint32_t>(w);
    c->hintr_height = static_cast<uint32_t>(h);
    c->in_width = data->in_width;
    c->in_height = data->in_height;
    c->cons = data->cons;
    c->allsq = data->allsq;
    c->hint_width = data->hint_width;
    c->hint_height = data->hint_height;
    c->br = data->br;
    c->cpu = data->cpu;
    if (static_cast<uint64_t>(w) * h > static_cast<uint64_t>(data->in_width) * data->in_height) {
        w = static_cast<int>(data->in_width);
        h = static_cast<int>(data->in_height);
    }
    c->use_width = static_cast<uint32_t>(w);
    c->use_height = static_cast<uint32_t>(h);
    *out_width = w;
    *out_height = h;
    return true;
}

videosurface* camera_scaled_output(videosurface* surface, bool scale, int width, int height,
                                   uint32_t usage)
{
    if (surface == nullptr) {
        return nullptr;
    }
    if (!scale) {
        return videosurface_reference(surface);
    }
    videosurface_set_as_original(surface);
    videosurface* scaled = videosurface_scale(surface, width, height);
    if (scaled != nullptr) {
        scaled->metadata.usage_info = usage;
    }
    return scaled;
}

videosurface* camera_resolution_decider_dynamic_output_scaling(
    camera_resolution_decider* d, videosurface* surface, const camera_dynamic_scaling_data* data)
{
    if (surface == nullptr) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    bool scale = camera_resolution_decider_output_size(d, surface->width, surface->height, data,
                                                       &width, &height);
    return camera_scaled_output(surface, scale, width, height, data->usage);
}

int camera_resolution_decider_get_debug(camera_resolution_decider* d, char* buffer, unsigned size)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    DeciderText t = {buffer, size, 0};
    deciderAppendLength(&t);
    unsigned start = t.length;
    DECIDER_APPEND(&t, "%s", d->decision_text);
    DECIDER_APPEND(&t, "%s", d->channel_text);
    return static_cast<int>(t.length - start);
}

void camera_resolution_decider_set_diagnostics_enabled(camera_resolution_decider* d, bool enabled,
                                                       uint64_t object_id)
{
    d->diagnostics_enabled = enabled;
    d->diagnostics_object_id = object_id;
}

void camera_resolution_decider_limit_resolution(camera_resolution_decider* d, int pixels)
{
    d->limit = pixels;
}

void camera_resolution_decider_reset_timer(camera_resolution_decider* d)
{
    d->last_ok = deciderNow90k(d) - DECIDER_CONFIRMED_AGE;
}

void camera_resolution_decider_get_default_device(camera_resolution_decider* d, char* buffer,
                                                  int size)
{
    if (d->device_count > 0 && buffer != nullptr && size > 0) {
        size_t n = strnlen(d->devices[0].name, static_cast<size_t>(size - 1));
        memcpy(buffer, d->devices[0].name, n);
        buffer[n] = 0;
    }
}

void camera_device_add_cropped_resolution(camera_device* device, int width, int height,
                                          int crop_width, int crop_height)
{
    if (device == nullptr || device->resolution_count < 1 ||
        device->resolution_count > CAMERA_MAX_RESOLUTIONS - 1) {
        return;
    }
    int source = -1;
    bool cropped_exists = false;
    for (int i = 0; i < device->resolution_count; ++i) {
        const camera_resolution& r = device->resolutions[i];
        if (r.width == width && r.height == height && r.frame_rate > 0.0f &&
            (source < 0 || r.frame_rate > device->resolutions[source].frame_rate)) {
            source = i;
        }
        if (r.width == crop_width && r.height == crop_height) {
            cropped_exists = true;
        }
    }
    if (source < 0 || cropped_exists) {
        return;
    }
    camera_resolution r = device->resolutions[source];
    r.width = static_cast<uint16_t>(crop_width);
    r.height = static_cast<uint16_t>(crop_height);
    device->resolutions[device->resolution_count++] = r;
}

void camera_device_ensure_flags_set(camera_device* device)
{
    for (int i = 0; i < device->resolution_count && i < CAMERA_MAX_RESOLUTIONS; ++i) {
        camera_resolution_ensure_flags_set(&device->resolutions[i]);
    }
}

void camera_resolution_ensure_flags_set(camera_resolution* r)
{
    if (r->height != 0 && deciderIs16By9(r->width, r->height)) {
        r->flags |= CAMERA_RESOLUTION_FLAG_16_9;
    }
    if (r->width != r->from_width || r->height != r->from_height) {
        r->flags |= CAMERA_RESOLUTION_FLAG_MADEUP;
    }
    float factor = (r->flags & CAMERA_RESOLUTION_FLAG_MADEUP) ? 1.3f : 1.0f;
    if (r->flags & CAMERA_RESOLUTION_FLAG_MJPG) {
        factor += 0.7f;
    }
    r->mincpu = media_decisions_min_cpu_by_resolution(r->width, r->height, 30.0f) * factor;
    r->minbr = static_cast<uint32_t>(media_decisions_get_min_bit_rate(r->width, r->height));
}

int camera_append_flags_string(char* buffer, unsigned size, uint32_t flags)
{
    static const struct
    {
        uint32_t flag;
        const char* word;
    } words[] = {{CAMERA_RESOLUTION_FLAG_I420, "I420"}, {CAMERA_RESOLUTION_FLAG_YUYV, "YUYV"},
                 {CAMERA_RESOLUTION_FLAG_RGB, "RGB"},   {CAMERA_RESOLUTION_FLAG_MJPG, "MJPG"},
                 {CAMERA_RESOLUTION_FLAG_16_9, "16:9"}, {CAMERA_RESOLUTION_FLAG_MADEUP, "MADEUP"}};
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    unsigned length = 0;
    for (const auto& w : words) {
        if ((flags & w.flag) == 0 || length + 1 >= size) {
            continue;
        }
        length += zv_text_append(buffer + length, size - length, "%s ", w.word);
        if (length >= size) {
            length = size - 1;
        }
    }
    return static_cast<int>(length);
}
