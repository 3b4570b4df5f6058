// The synthetic test-pattern camera: a capture device that lives behind the operations table of
// v4l2_device.h and answers the same calls as a kernel driver (capabilities, formats, sizes and
// frame intervals, format and rate setting, memory-mapped buffers, streaming). It serves 75 %
// colour bars of BT.709 studio-range values over the top three quarters of the picture and a
// white block moving across a black bottom quarter, in NV12 or YUYV, at the frame interval set.
//
// 1. path = v4l2_test_pattern_add(&config) plugs a device in (the tests' hot-plug hook);
//    v4l2_test_pattern_default_config fills the standard set of formats.
// 2. The device is listed by v4l2_list_devices(..., true) and opened through
//    v4l2_ops_for_path(path). Any number of descriptors may query it; the first one to set a
//    format or ask for buffers owns the stream, and the others' stream calls fail with EBUSY
//    until it closes. Buffer memory mapped when its descriptor closes stays until it is unmapped.
// 3. v4l2_test_pattern_remove(path) unplugs it; calls on descriptors still open then fail with
//    ENODEV, and the memory stays until the last descriptor is closed.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

static const int V4L2_TEST_PATTERN_MAX_FORMATS = 40;
static const int V4L2_TEST_PATTERN_MAX_INTERVALS = 4;

enum v4l2_test_pattern_kind {
    // White, yellow, cyan, green, magenta, red, blue, black from the left.
    V4L2_TEST_PATTERN_KIND_BARS = 0,
    // The same bars from the right, so two cameras can be told apart.
    V4L2_TEST_PATTERN_KIND_BARS_REVERSED = 1
};

struct v4l2_test_pattern_format
{
    uint32_t fourcc; // V4L2_PIX_FMT_NV12 or V4L2_PIX_FMT_YUYV
    int width;
    int height;
    // Frame intervals in seconds, numerator / denominator.
    uint32_t interval_numerator[V4L2_TEST_PATTERN_MAX_INTERVALS];
    uint32_t interval_denominator[V4L2_TEST_PATTERN_MAX_INTERVALS];
    int interval_count;
};

struct v4l2_test_pattern_config
{
    char card[128];
    v4l2_test_pattern_kind kind;
    v4l2_test_pattern_format formats[V4L2_TEST_PATTERN_MAX_FORMATS];
    int format_count;
    // Dequeued buffers report this many bytes fewer than a whole frame (a faulty driver).
    unsigned short_by;
};

// NV12 and YUYV at 320x240, 640x480, 1280x720 and 1280x1024, at 30 and 15 frames per second.
void v4l2_test_pattern_default_config(v4l2_test_pattern_config* config, const char* card,
                                      v4l2_test_pattern_kind kind);
// Returns the new device's path ("/dev/zv-test-pattern<n>").
std::string v4l2_test_pattern_add(const v4l2_test_pattern_config* config);
// False when no such device is plugged in.
bool v4l2_test_pattern_remove(const char* path);
// Removes every test-pattern device.
void v4l2_test_pattern_remove_all();
int v4l2_test_pattern_count();
bool v4l2_test_pattern_is_device(const char* path);
// How often the device started and stopped streaming; false for an unknown path.
bool v4l2_test_pattern_stream_counts(const char* path, int* starts, int* stops);
// Y, Cb, Cr of bar i (0..7, white first), and the number of bars.
void v4l2_test_pattern_bar_colour(int i, uint8_t* y, uint8_t* cb, uint8_t* cr);
static const int V4L2_TEST_PATTERN_BARS = 8;

struct v4l2_device_info;
struct v4l2_ops;
// For the device layer: the test-pattern table, and the devices plugged in, in order.
const v4l2_ops* v4l2_test_pattern_ops();
int v4l2_test_pattern_list(v4l2_device_info* out, int max);
