// On-video debug graphs. The media engine records named series of values; when the media
// configuration file has the key "graph", the series whose names are substrings of its value are
// kept and drawn as small plots over video pictures, and a thread of the module shows them in a
// debug window of their own.
//
// 1. check_graph_config() once at start-up (media programs do it before anything else runs).
// 2. real_graph_data / real_graph_dataset from any thread; both return at once for series that
//    are not wanted.
// 3. overlay_graphs(picture, copy) where a picture should carry the plots.
// The window comes from the debug display, above this library: media programs register it at
// start-up (display_show_graphs, debug_display.h); until then the thread draws nothing.
#pragma once

struct videosurface;

static const int GRAPH_MAX_POINTS = 512;

// Dataset flags.
enum graph_flag_t {
    // The vertical range includes 0; the zero line is drawn.
    GRAPH_FLAG_ZERO = 0x01,
    // Each stored point aggregates the samples of an interval: maximum, minimum, average, sum.
    GRAPH_FLAG_MAX = 0x04,
    GRAPH_FLAG_MIN = 0x08,
    GRAPH_FLAG_AVERAGE = 0x10,
    GRAPH_FLAG_SUM = 0x20,
    // Points are drawn as bars from the zero line.
    GRAPH_FLAG_BARS = 0x40,
    // Set as a whole, x by index, always shown.
    GRAPH_FLAG_STATIC = 0x80,
    // A vertical marker where the interval lo..hi crosses 0.
    GRAPH_FLAG_ZERO_MARKER = 0x100
};

// The debug window's functions: create one titled title, show a picture in it (the window takes
// its own reference). Any thread; the thread takes them at its next drawing.
typedef void* (*graph_window_create_fn)(const char* title);
typedef void (*graph_window_draw_fn)(void* window, videosurface* picture);
void graph_set_window(graph_window_create_fn create, graph_window_draw_fn draw);

// Reads the configuration parameter "graph" and sets up the debug graphs accordingly. Media
// programs call it at start-up, before anything else of the application runs.
void check_graph_config();

// One sample of the series name (per object when object is not null); window is the time shown,
// in seconds.
void real_graph_data(const char* name, const void* object, float value, unsigned flags,
                     unsigned window);
// Replaces the static series name with num (at most 512) values; lo..hi is the interval of the
// zero marker.
void real_graph_dataset(const char* name, const void* object, const float* values, float lo,
                        float hi, int num, unsigned flags);

// The picture with the visible graphs drawn on it (one new reference; null for null). YUV420
// pictures are drawn on in place unless copy is set; others get a YUV420 copy.
videosurface* overlay_graphs(videosurface* s, bool copy);
