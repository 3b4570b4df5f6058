// The camera resolution decider: which of a camera's resolutions to capture, from the processing
// budget, the encoder's bit rate, the device's resolutions, the controlling side's limits, a
// preference for 16:9 and an optional size forced by the media configuration file
// ("camera_width", "camera_height"). Switches to larger pictures wait on a timer; every decision
// leaves a readable account. It also scales captured pictures per consumer (dynamic output
// scaling), remembering up to four consumers.
//
// 1. camera_resolution_decider_init(&d) once (a zeroed record with defaults).
// 2. camera_resolution_decider_set_devices after each device enumeration; _control with the
//    controlling side's limits.
// 3. camera_resolution_decider_decide(&d, device, bit_rate, cpu, force); the result is
//    d.current.
// 4. camera_resolution_decider_dynamic_output_scaling per delivered picture and consumer.
// A plain record without locks: the caller serialises every call.
#pragma once

#include <cstdint>

struct media_environment;
struct media_clock;
struct videosurface;

// camera_resolution flags, with the words of the debug texts.
static const uint32_t CAMERA_RESOLUTION_FLAG_I420 = 0x01;
static const uint32_t CAMERA_RESOLUTION_FLAG_YUYV = 0x02;
static const uint32_t CAMERA_RESOLUTION_FLAG_RGB = 0x04;
static const uint32_t CAMERA_RESOLUTION_FLAG_MJPG = 0x08;
static const uint32_t CAMERA_RESOLUTION_FLAG_16_9 = 0x10;
static const uint32_t CAMERA_RESOLUTION_FLAG_MADEUP = 0x20;

static const int CAMERA_MAX_RESOLUTIONS = 32;
static const int CAMERA_MAX_DEVICES = 32;
static const int CAMERA_SCALING_CHANNELS = 4;
static const unsigned CAMERA_DECIDER_TEXT_SIZE = 3840;

struct camera_resolution
{
    uint16_t width;
    uint16_t height;
    uint16_t from_width;
    uint16_t from_height;
    uint32_t flags;
    float mincpu;
    uint32_t minbr;
    float frame_rate;
};

struct camera_device
{
    char name[192];
    char friendly_name[128];
    int32_t resolution_count;
    camera_resolution resolutions[CAMERA_MAX_RESOLUTIONS];
};

struct camera_resolution_control_data
{
    uint32_t min_width;
    uint32_t min_height;
    uint32_t max_width;
    uint32_t max_height;
    int32_t cpu_tradeoff;
    uint8_t prefer_16_9;
    uint8_t hardware_encode_enabled;
};

struct camera_dynamic_scaling_data
{
    uint64_t key;
    uint32_t in_width;
    uint32_t in_height;
    uint32_t hint_width;
    uint32_t hint_height;
    float cpu;
    uint32_t br;
    uint32_t usage;
    uint8_t allsq;
    int32_t cons;
};

struct camera_scaling_channel
{
    uint64_t key;
    int64_t last_use_us;
    uint32_t hint_width, hint_height;
    uint32_t hintr_width, hintr_height;
    uint32_t use_width, use_height;
    uint32_t in_width, in_height;
    uint32_t br;
    int32_t cons;
    uint8_t allsq;
    float cpu;
};

struct camera_current_resolution
{
    uint32_t width;
    uint32_t height;
    uint32_t from_width;
    uint32_t from_height;
    uint32_t flags;
    float threshold;
};

struct camera_resolution_decider
{
    media_environment* environment;
    media_clock* clock;
    int64_t last_ok;
    uint32_t decision_count;
    int32_t limit;
    camera_current_resolution current;
    uint32_t switch_count;
    int32_t device_count;
    bool diagnostics_enabled;
    uint64_t diagnostics_object_id;
    camera_resolution_control_data control;
    camera_scaling_channel channels[CAMERA_SCALING_CHANNELS];
    camera_device devices[CAMERA_MAX_DEVICES];
    unsigned decision_text_capacity;
    unsigned channel_text_capacity;
    char decision_text[CAMERA_DECIDER_TEXT_SIZE];
    char channel_text[CAMERA_DECIDER_TEXT_SIZE];
};

void camera_resolution_decider_init(camera_resolution_decider* d);
void camera_resolution_decider_set_devices(camera_resolution_decider* d,
                                           const camera_device* devices, int count);
void camera_resolution_decider_control(camera_resolution_decider* d,
                                       const camera_resolution_control_data* data);
void camera_resolution_decider_decide(camera_resolution_decider* d, const char* device,
                                      unsigned bit_rate, float cpu, bool force);
// A new reference (null for a null surface): the picture scaled for the consumer data->key.
videosurface* camera_resolution_decider_dynamic_output_scaling(
    camera_resolution_decider* d, videosurface* surface, const camera_dynamic_scaling_data* data);
// The same in two steps, so that only the first needs the caller's lock: records the consumer's
// channel and gives the size to deliver a width x height picture at (false: deliver it as it
// is); then camera_scaled_output makes the picture.
bool camera_resolution_decider_output_size(camera_resolution_decider* d, int width, int height,
                                           const camera_dynamic_scaling_data* data, int* out_width,
                                           int* out_height);
videosurface* camera_scaled_output(videosurface* surface, bool scale, int width, int height,
                                   uint32_t usage);
// Appends the decision text and the channel text; returns the characters written.
int camera_resolution_decider_get_debug(camera_resolution_decider* d, char* buffer, unsigned size);
void camera_resolution_decider_set_diagnostics_enabled(camera_resolution_decider* d, bool enabled,
                                                       uint64_t object_id);
void camera_resolution_decider_limit_resolution(camera_resolution_decider* d, int pixels);
// The next upgrade is not delayed.
void camera_resolution_decider_reset_timer(camera_resolution_decider* d);
// The first device's name, when there is a device; else the buffer stays as it is.
void camera_resolution_decider_get_default_device(camera_resolution_decider* d, char* buffer,
                                                  int size);

void camera_device_add_cropped_resolution(camera_device* device, int width, int height,
                                          int crop_width, int crop_height);
void camera_device_ensure_flags_set(camera_device* device);
void camera_resolution_ensure_flags_set(camera_resolution* resolution);
// Returns the characters appended.
int camera_append_flags_string(char* buffer, unsigned size, uint32_t flags);
