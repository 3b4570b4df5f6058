// The screen grabber: captures the desktop, one monitor or one window of the X server on a
// thread of its own (every 33, 66 or 133 ms by the processing trade-off), turns each capture
// into a YUV 4:2:0 picture with a macroblock change map (entry flags 0: converted, 3: unchanged)
// and hands it to its owner's frame callback. Change detection compares each 16 x 16 block
// with a 4:1 vertically averaged copy of the previous capture; only changed blocks are colour
// converted (studio-range BT.709), the others are copied from the previous picture, and one
// band of 16 rows in 32 is converted anyway on every capture. The cursor can be drawn in.
//
// 1. g = screen_grab_create(environment, context, parameters, callback): starts the thread.
// 2. screen_grab_change_params / screen_grab_set_cpu_tradeoff from the owner's thread apply
//    from the next capture.
// 3. The callback runs on the grab thread with a picture it must reference to keep.
// 4. screen_grab_destroy(g): waits for the current capture, then frees everything.
// The conversion (screen_grab_converter) works on pixels already captured, for the tests and
// the benchmark as well as the grab thread.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdint>

struct media_environment;
struct videosurface;

// Handed in by the owner; the screen grab object takes it from the 16-byte attachment of its
// "input" message, so the layout is an interface.
struct screen_grab_parameters
{
    uint8_t window;      // non-zero: grab one window
    uint8_t monitor;     // non-zero: limit the desktop grab to one monitor
    uint8_t flag2;       // set by the media object, not read here
    uint8_t cursor;      // non-zero: draw the cursor
    uint32_t monitor_id; // a monitor id of the display list; 0 the primary monitor
    uint64_t window_id;  // an X window id
};
static_assert(sizeof(screen_grab_parameters) == 16, "screen grab parameters are 16 bytes");

static const int SCREEN_GRAB_MAX_SIZE = 4096;
// Change map entry flags.
static const uint8_t SCREEN_GRAB_BLOCK_CONVERTED = 0;
static const uint8_t SCREEN_GRAB_BLOCK_UNCHANGED = 3;

typedef void (*screen_grab_frame_fn)(void* context, videosurface* picture, int*, int*);

// The cursor as drawn into one capture: BGRA pixels (straight alpha), its corner relative to
// the capture, drawn at (1 << shift) times its size.
struct screen_grab_cursor
{
    const uint8_t* pixels;
    int width;
    int height;
    int stride; // bytes
    int left;
    int top;
    int shift;
};

// What the conversion keeps from one capture to the next.
struct screen_grab_converter
{
    int32_t width; // capture size: even, at most 4096
    int32_t height;
    int32_t padded_width; // rounded up to 16
    int32_t padded_height;
    uint32_t capture_count;   // pictures delivered
    videosurface* previous;   // the last picture, source of unchanged blocks
    videosurface* thumbnails; // RGB32, padded width x padded height / 4
};

struct screen_grab
{
    void* context;
    screen_grab_frame_fn callback;
    std::atomic<uint8_t> stop_requested;
    std::atomic<uint8_t> stopped;
    std::atomic<int32_t> tradeoff; // 1 high, 0, -1 low
    screen_grab_parameters parameters;
    PlatformSpinLock lock; // guards the parameters
    screen_grab_converter converter;
    uint32_t marker;
};

screen_grab* screen_grab_create(media_environment* environment, void* context,
                                const screen_grab_parameters* parameters,
                                screen_grab_frame_fn callback);
void screen_grab_change_params(screen_grab* g, const screen_grab_parameters* parameters);
void screen_grab_set_cpu_tradeoff(screen_grab* g, int tradeoff);
// Nothing to switch on this platform.
void screen_grab_set_diagnostics_enabled(screen_grab* g, bool enabled, uint64_t object);
void screen_grab_destroy(screen_grab* g);

// Milliseconds between captures for a trade-off.
unsigned screen_grab_period_ms(int tradeoff);

// Conversion. The converter starts zeroed; screen_grab_converter_release drops its pictures.
// screen_grab_convert_frame turns width x height BGRA pixels (rows stride bytes apart) into the
// next picture (presentation and capture time: time), or null when the size is not positive
// or no picture can be had. The picture is the converter's (its previous picture): the caller
// references what it keeps. The capture count rises with each picture. cursor may be null.
videosurface* screen_grab_convert_frame(screen_grab_converter* g, const uint8_t* pixels, int stride,
                                        int width, int height, const screen_grab_cursor* cursor,
                                        uint64_t time);
void screen_grab_converter_release(screen_grab_converter* g);

// One 16 x 16 block (rows stride bytes apart) at column x of band row y: updates the
// reference thumbnails' four rows of it; converts into the three plane pointers when it changed
// or forced is set. Returns 1 when converted, 0 when unchanged. cursor_x and cursor_y give the
// cursor's corner relative to the block (cursor may be null).
int screen_grab_convert_block(const uint8_t* block, int stride, uint8_t* thumbnail_rows,
                              int thumbnail_stride, bool forced, const screen_grab_cursor* cursor,
                              int cursor_x, int cursor_y, uint8_t* y_out, int y_stride,
                              uint8_t* u_out, uint8_t* v_out, int uv_stride);

// Change detection of one block (rows stride bytes apart) against its four thumbnail rows,
// which it updates: the sum of absolute differences. The vector form where the machine has one
// and the plain form, which give the same answers.
typedef unsigned (*screen_grab_detect_fn)(const uint8_t* block, int stride, uint8_t* thumbnail_rows,
                                          int thumbnail_stride);
extern const screen_grab_detect_fn screen_grab_detect;
extern const screen_grab_detect_fn screen_grab_detect_plain;
