#include "platform/x11/zv_x11_windows.h"

#include <string.h>

#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace {

const unsigned kReplacement = 0xFFFD;
// Longest property we read (a window list or a title), in 32-bit units.
const long kMaxPropertyLongs = 65536;

// Decodes one UTF-8 character (RFC 3629 section 4); returns its length, 0 when invalid.
size_t decodeUtf8(const unsigned char* p, size_t n, unsigned* cp)
{
    unsigned char c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t need;
    unsigned lo = 0x80, hi = 0xBF, value;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        value = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        value = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (n < need + 1)
        return 0;
    for (size_t i = 1; i <= need; i++) {
        unsigned char b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
            return 0;
        value = (value << 6) | (b & 0x3F);
    }
    *cp = value;
    return need + 1;
}

size_t encodeUtf8(unsigned cp, unsigned char* out)
{
    if (cp < 0x80) {
        out[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (cp >> 12));
        out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (cp >> 18));
    out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

struct Property
{
    unsigned char* data = nullptr;
    unsigned long count = 0;
    Atom type = None;
    int format = 0;
    ~Property()
    {
        if (data)
            XFree(data);
    }
};

bool readProperty(Display* display, Window window, Atom name, Atom wanted, Property* out)
{
    unsigned long after = 0;
    if (XGetWindowProperty(display, window, name, 0, kMaxPropertyLongs, False, wanted, &out->type,
                           &out->format, &out->count, &after, &out->data) != Success)
        return false;
    return out->data && out->type != None;
}

std::string titleOf(Display* display, Window window, Atom netWmName, Atom utf8String)
{
    char buffer[1024];
    Property utf8;
    if (readProperty(display, window, netWmName, utf8String, &utf8) && utf8.format == 8 &&
        utf8.type == utf8String && utf8.count > 0) {
        zv_x11_title_to_utf8(utf8.data, utf8.count, false, buffer, sizeof buffer);
        return buffer;
    }
    Property legacy;
    if (readProperty(display, window, XA_WM_NAME, AnyPropertyType, &legacy) && legacy.format == 8 &&
        legacy.count > 0) {
        // STRING is Latin-1 (ICCCM section 2.7.1); other encodings are read as UTF-8.
        zv_x11_title_to_utf8(legacy.data, legacy.count, legacy.type == XA_STRING, buffer,
                             sizeof buffer);
        return buffer;
    }
    return std::string();
}

int pidOf(Display* display, Window window, Atom netWmPid)
{
    Property pid;
    if (!readProperty(display, window, netWmPid, XA_CARDINAL, &pid) || pid.format != 32 ||
        pid.count < 1)
        return 0;
    return (int)reinterpret_cast<unsigned long*>(pid.data)[0];
}

std::vector<Window> clientWindows(Display* display, Window root)
{
    std::vector<Window> windows;
    Property list;
    Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    if (readProperty(display, root, clientList, XA_WINDOW, &list) && list.format == 32) {
        const unsigned long* ids = reinterpret_cast<unsigned long*>(list.data);
        windows.assign(ids, ids + list.count);
        return windows;
    }
    // No window manager: the mapped children of the root window, bottom to top.
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return windows;
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect)
            windows.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return windows;
}

// Xlib's default handler ends the process on a protocol error, such as a window that went away
// between listing and reading it; here such a window is just skipped.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

struct ServerConnection
{
    Display* display = XOpenDisplay(nullptr);
    XErrorHandler previous = nullptr;
    ServerConnection()
    {
        if (display)
            previous = XSetErrorHandler(ignoreErrors);
    }
    ~ServerConnection()
    {
        if (display) {
            XCloseDisplay(display);
            XSetErrorHandler(previous);
        }
    }
};

} // namespace

size_t zv_x11_title_to_utf8(const unsigned char* text, size_t length, bool latin1, char* out,
                            size_t capacity)
{
    if (capacity == 0)
        return 0;
    size_t written = 0;
    size_t i = 0;
    while (i < length) {
        unsigned cp;
        size_t used = latin1 ? 1 : decodeUtf8(text + i, length - i, &cp);
        if (latin1)
            cp = text[i];
        if (used == 0) {
            cp = kReplacement;
            used = 1;
        }
        if (cp < 0x20 || cp == 0x7F)
            cp = ' ';
        unsigned char encoded[4];
        size_t n = encodeUtf8(cp, encoded);
        if (written + n > capacity - 1)
            break;
        memcpy(out + written, encoded, n);
        written += n;
        i += used;
    }
    out[written] = 0;
    return written;
}

bool zv_x11_enumerate_windows(ZvX11WindowCallback callback, void* user)
{
    ServerConnection connection;
    Display* display = connection.display;
    if (!display)
        return false;
    Window root = DefaultRootWindow(display);
    Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    for (Window window : clientWindows(display, root)) {
        std::string title = titleOf(display, window, netWmName, utf8String);
        callback(window, title.c_str(), pidOf(display, window, netWmPid), user);
    }
    return true;
}

bool zv_x11_enumerate_displays(ZvX11DisplayCallback callback, void* user)
{
    ServerConnection connection;
    Display* display = connection.display;
    if (!display)
        return false;
    Window root = DefaultRootWindow(display);
    int eventBase, errorBase, count = 0;
    XRRMonitorInfo* monitors = nullptr;
    if (XRRQueryExtension(display, &eventBase, &errorBase))
        monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors && count > 0) {
        for (int i = 0; i < count; i++) {
            const XRRMonitorInfo& m = monitors[i];
            uint32_t id = m.noutput > 0 ? (uint32_t)m.outputs[0] : (uint32_t)i;
            callback(id, m.x, m.y, m.width, m.height, user);
        }
    } else {
        Screen* screen = DefaultScreenOfDisplay(display);
        callback(0, 0, 0, WidthOfScreen(screen), HeightOfScreen(screen), user);
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return true;
}
