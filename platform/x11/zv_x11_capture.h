// Screen capture from the X server named by $DISPLAY: the root window (the whole desktop or one
// RandR monitor's bounds) or one window, as 32-bit BGRA pixels, through a shared-memory image
// (MIT-SHM; a plain XGetImage where the extension is missing), and the cursor image with its
// hot spot from XFixes.
//
// 1. c = zv_x11_capture_open(): one connection of its own; null without an X server.
// 2. zv_x11_capture_desktop / zv_x11_capture_window per capture, zv_x11_capture_cursor when the
//    cursor is wanted. The pixels stay valid until the next capture on c.
// 3. zv_x11_capture_close(c).
// One thread at a time per capture. X errors on the capture connection (a window that vanished:
// BadWindow, BadMatch, BadDrawable) are caught by an error handler and fail the capture instead
// of ending the process; errors of other connections go on to the handler installed before.
#pragma once

#include <stdint.h>

#include <vector>

struct ZvX11Capture;

// One capture. pixels: width x height pixels of 4 bytes (blue, green, red, alpha or padding),
// rows stride bytes apart. x, y: the top-left corner of the captured area in root coordinates.
struct ZvX11Image
{
    const uint8_t* pixels;
    int width;
    int height;
    int stride;
    int x;
    int y;
};

// The cursor: width x height BGRA pixels (straight, not premultiplied, alpha), its top-left
// corner in root coordinates (position minus hot spot).
struct ZvX11Cursor
{
    std::vector<uint8_t> pixels;
    int width;
    int height;
    int left;
    int top;
};

ZvX11Capture* zv_x11_capture_open();
void zv_x11_capture_close(ZvX11Capture* c);

// The whole root window, or with monitor set the bounds of the RandR monitor of that id (the id
// zv_x11_enumerate_displays reports; 0 is the primary monitor, else the first). False when the
// monitor is unknown or the server refuses.
bool zv_x11_capture_desktop(ZvX11Capture* c, bool monitor, uint32_t monitorId, ZvX11Image* out);
// One window by X window id (its contents as shown on the screen). False when the window does
// not exist, is not viewable or the server refuses.
bool zv_x11_capture_window(ZvX11Capture* c, uint64_t window, ZvX11Image* out);
// The current cursor image. False without XFixes or without a cursor.
bool zv_x11_capture_cursor(ZvX11Capture* c, ZvX11Cursor* out);
// Why the last desktop capture on c failed ("" after one that succeeded): the lookup of the
// monitor, or the read of the root window, which a rootless XWayland refuses although it lists
// its outputs.
const char* zv_x11_capture_failure(const ZvX11Capture* c);
// Whether the X server of $DISPLAY lets its root window be read: one pixel through a plain
// image, on a connection of its own. False without an X server.
bool zv_x11_screen_readable();
