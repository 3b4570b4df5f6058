// The video pipeline's debug display: a plain OpenGL window titled "OGL display" that shows a
// stream of pictures, each at its due time (a retiming FIFO), fitted into the window with black
// bars. The video I/O object opens it for its "output" message; the debug graphs make one for
// their plots once display_show_graphs has given them the display's functions.
//
// 1. d = display_create(title, width, height): the window (1024 x 576 unless both sides are
//    given) and its thread. Without an X display the display has no window and drops pictures.
// 2. display_draw(d, picture) from any thread (the display takes its own reference).
// 3. display_destroy(d): the pictures go; the window stays, idle, until the process ends.
// One display is current at a time: a newer display takes the window over.
#pragma once

struct display;
struct videosurface;

// One display device; none are listed here.
struct display_device_t
{
    char name[128];
    int width;
    int height;
};

// A keyboard or mouse event of the window; none are produced here.
struct kbm_event
{
    int type;
    int x;
    int y;
    int key;
};

display* display_create(const char* title, int width, int height);
// Nothing when either is null.
void display_draw(display* d, videosurface* s);
void display_destroy(display* d);
void display_set_mouse_event_callback(display* d, void* context,
                                      void (*callback)(void* context, kbm_event* event));
void display_set_resize_callback(display* d, void* context,
                                 void (*callback)(void* context, int width, int height));
// The number of display devices: 0.
int display_enumerate_devices(display_device_t* devices, int max);
// Lets the debug graphs (graph.h) show their plots in a display of their own: media programs
// call it once at start-up (mf_load does).
void display_show_graphs();
