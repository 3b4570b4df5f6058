#include "platform/x11/zv_x11_window_icon.h"

#include <string.h>

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The largest property read: one picture of the largest accepted size and a few smaller ones.
const long kMaxIconLongs = 2 * (ZV_X11_ICON_MAX_SIDE * ZV_X11_ICON_MAX_SIDE + 2);

// Ignores the errors of a window that vanished meanwhile, instead of Xlib's exit.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

uint32_t distance(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

bool zv_x11_icon_choose(const uint32_t* values, size_t count, uint32_t wanted, ZvX11Icon* out)
{
    bool found = false;
    ZvX11Icon best = {0, 0, nullptr};
    size_t at = 0;
    while (count - at >= 2) {
        const uint32_t width = values[at];
        const uint32_t height = values[at + 1];
        at += 2;
        // Both sides are checked before multiplying, so the product cannot overflow.
        if (width > ZV_X11_ICON_MAX_SIDE || height > ZV_X11_ICON_MAX_SIDE) {
            const uint64_t area = uint64_t(width) * height;
            if (area > count - at)
                break;
            at += size_t(area);
            continue;
        }
        const size_t area = size_t(width) * height;
        if (area > count - at)
            break;
        if (area > 0) {
            const uint32_t side = width > height ? width : height;
            const uint32_t bestSide = best.width > best.height ? best.width : best.height;
            if (!found || distance(side, wanted) < distance(bestSide, wanted) ||
                (distance(side, wanted) == distance(bestSide, wanted) && side > bestSide)) {
                best = {width, height, values + at};
                found = true;
            }
        }
        at += area;
    }
    if (found)
        *out = best;
    return found;
}

bool zv_x11_window_icon(uint64_t window, uint32_t wanted, uint32_t* width, uint32_t* height,
                        uint32_t* pixels, size_t capacity)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    Atom property = XInternAtom(display, "_NET_WM_ICON", True);
    bool ok = false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (property != None &&
        XGetWindowProperty(display, Window(window), property, 0, kMaxIconLongs, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const long* longs = reinterpret_cast<const long*>(data);
        std::vector<uint32_t> values(items);
        for (unsigned long i = 0; i < items; ++i)
            values[i] = uint32_t(longs[i]);
        ZvX11Icon icon;
        if (zv_x11_icon_choose(values.data(), values.size(), wanted, &icon) &&
            size_t(icon.width) * icon.height <= capacity) {
            memcpy(pixels, icon.pixels, size_t(icon.width) * icon.height * sizeof(uint32_t));
            *width = icon.width;
            *height = icon.height;
            ok = true;
        }
    }
    if (data)
        XFree(data);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return ok;
}
