#include "platform/x11/zv_x11_capture.h"

#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

struct ZvX11Capture
{
    Display* display = nullptr;
    bool shmAvailable = false;
    bool fixesAvailable = false;
    // The shared-memory image, remade when the size or the visual changes.
    XImage* shmImage = nullptr;
    XShmSegmentInfo shm{};
    Visual* shmVisual = nullptr;
    int shmDepth = 0;
    // Without MIT-SHM (or when attaching failed): the last plain image.
    XImage* plainImage = nullptr;
    const char* failure = "";
};

namespace {

// Xlib's error handler is one per process: the capture connections note their errors here and
// hand every other connection's errors to the handler that was there before.
std::mutex g_handlerLock;
XErrorHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;
std::vector<std::pair<Display*, bool>> g_connections; // display, error seen

int captureErrorHandler(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard<std::mutex> guard(g_handlerLock);
        for (auto& entry : g_connections) {
            if (entry.first == display) {
                entry.second = true;
                return 0;
            }
        }
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

void registerConnection(Display* display)
{
    std::lock_guard<std::mutex> guard(g_handlerLock);
    if (!g_handlerInstalled) {
        g_previousHandler = XSetErrorHandler(captureErrorHandler);
        g_handlerInstalled = true;
    }
    g_connections.emplace_back(display, false);
}

void unregisterConnection(Display* display)
{
    std::lock_guard<std::mutex> guard(g_handlerLock);
    g_connections.erase(std::remove_if(g_connections.begin(), g_connections.end(),
                                       [display](const std::pair<Display*, bool>& entry) {
                                           return entry.first == display;
                                       }),
                        g_connections.end());
}

// Clears the connection's error note and returns whether it was set.
bool takeError(Display* display)
{
    std::lock_guard<std::mutex> guard(g_handlerLock);
    for (auto& entry : g_connections) {
        if (entry.first == display) {
            bool seen = entry.second;
            entry.second = false;
            return seen;
        }
    }
    return false;
}

void releaseShmImage(ZvX11Capture* c)
{
    if (!c->shmImage)
        return;
    XShmDetach(c->display, &c->shm);
    XSync(c->display, False);
    XDestroyImage(c->shmImage); // frees the XImage record only: data is the segment
    shmdt(c->shm.shmaddr);
    c->shmImage = nullptr;
    c->shmVisual = nullptr;
    c->shmDepth = 0;
}

void releasePlainImage(ZvX11Capture* c)
{
    if (c->plainImage)
        XDestroyImage(c->plainImage);
    c->plainImage = nullptr;
}

// A shared-memory image of at least width x height for that visual; false when it cannot be
// had (the caller falls back to XGetImage).
bool ensureShmImage(ZvX11Capture* c, Visual* visual, int depth, int width, int height)
{
    if (c->shmImage && c->shmVisual == visual && c->shmDepth == depth &&
        c->shmImage->width == width && c->shmImage->height == height)
        return true;
    releaseShmImage(c);
    XImage* image =
        XShmCreateImage(c->display, visual, depth, ZPixmap, nullptr, &c->shm, width, height);
    if (!image)
        return false;
    const size_t bytes = size_t(image->bytes_per_line) * height;
    c->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (c->shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    c->shm.shmaddr = static_cast<char*>(shmat(c->shm.shmid, nullptr, 0));
    if (c->shm.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(c->shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    image->data = c->shm.shmaddr;
    c->shm.readOnly = False;
    takeError(c->display);
    bool attached = XShmAttach(c->display, &c->shm);
    XSync(c->display, False);
    attached = !takeError(c->display) && attached;
    // Marked for removal now: it goes when both sides have detached, even after a crash.
    shmctl(c->shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        XDestroyImage(image);
        shmdt(c->shm.shmaddr);
        c->shmAvailable = false; // a remote server: plain images from now on
        return false;
    }
    c->shmImage = image;
    c->shmVisual = visual;
    c->shmDepth = depth;
    return true;
}

bool fillImage(const XImage* image, int x, int y, ZvX11Image* out)
{
    if (image->bits_per_pixel != 32 || image->width <= 0 || image->height <= 0)
        return false;
    out->pixels = reinterpret_cast<const uint8_t*>(image->data);
    out->width = image->width;
    out->height = image->height;
    out->stride = image->bytes_per_line;
    out->x = x;
    out->y = y;
    return true;
}

// The area (x, y, width, height) of drawable as BGRA; rootX, rootY name its corner on the
// screen.
bool grab(ZvX11Capture* c, Drawable drawable, Visual* visual, int depth, int x, int y, int width,
          int height, int rootX, int rootY, ZvX11Image* out)
{
    if (width <= 0 || height <= 0 || (depth != 24 && depth != 32))
        return false;
    takeError(c->display);
    if (c->shmAvailable && ensureShmImage(c, visual, depth, width, height)) {
        const Bool ok = XShmGetImage(c->display, drawable, c->shmImage, x, y, AllPlanes);
        if (!ok || takeError(c->display))
            return false;
        return fillImage(c->shmImage, rootX, rootY, out);
    }
    releasePlainImage(c);
    c->plainImage = XGetImage(c->display, drawable, x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!c->plainImage || takeError(c->display)) {
        releasePlainImage(c);
        return false;
    }
    return fillImage(c->plainImage, rootX, rootY, out);
}

struct Rect
{
    int x, y, width, height;
};

// The bounds of the monitor of that id (0: the primary, else the first).
bool monitorBounds(Display* display, uint32_t id, Rect* bounds)
{
    int eventBase, errorBase, count = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    bool found = false;
    for (int i = 0; i < count && !found; i++) {
        const XRRMonitorInfo& m = monitors[i];
        const uint32_t mid = m.noutput > 0 ? uint32_t(m.outputs[0]) : uint32_t(i);
        if ((id != 0 && mid == id) || (id == 0 && m.primary)) {
            *bounds = {m.x, m.y, m.width, m.height};
            found = true;
        }
    }
    if (!found && id == 0 && count > 0) {
        *bounds = {monitors[0].x, monitors[0].y, monitors[0].width, monitors[0].height};
        found = true;
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return found;
}

} // namespace

ZvX11Capture* zv_x11_capture_open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    auto* c = new ZvX11Capture;
    c->display = display;
    registerConnection(display);
    c->shmAvailable = XShmQueryExtension(display) == True;
    int eventBase, errorBase;
    c->fixesAvailable = XFixesQueryExtension(display, &eventBase, &errorBase) == True;
    return c;
}

void zv_x11_capture_close(ZvX11Capture* c)
{
    if (!c)
        return;
    releaseShmImage(c);
    releasePlainImage(c);
    XCloseDisplay(c->display);
    unregisterConnection(c->display);
    delete c;
}

bool zv_x11_capture_desktop(ZvX11Capture* c, bool monitor, uint32_t monitorId, ZvX11Image* out)
{
    Display* display = c->display;
    Screen* screen = DefaultScreenOfDisplay(display);
    Rect area{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
    c->failure = "";
    if (monitor) {
        Rect bounds;
        if (!monitorBounds(display, monitorId, &bounds)) {
            c->failure = "no such monitor";
            return false;
        }
        // A monitor reaching past the screen is cut to it.
        const int right = std::min(bounds.x + bounds.width, area.width);
        const int bottom = std::min(bounds.y + bounds.height, area.height);
        area = {std::max(bounds.x, 0), std::max(bounds.y, 0), 0, 0};
        area.width = right - area.x;
        area.height = bottom - area.y;
    }
    if (grab(c, RootWindowOfScreen(screen), DefaultVisualOfScreen(screen),
             DefaultDepthOfScreen(screen), area.x, area.y, area.width, area.height, area.x, area.y,
             out))
        return true;
    c->failure = "the server does not let its root window be read";
    return false;
}

bool zv_x11_capture_window(ZvX11Capture* c, uint64_t window, ZvX11Image* out)
{
    Display* display = c->display;
    takeError(display);
    XWindowAttributes attributes;
    if (window == 0 || !XGetWindowAttributes(display, Window(window), &attributes) ||
        takeError(display) || attributes.map_state != IsViewable)
        return false;
    int rootX = 0, rootY = 0;
    Window child;
    if (!XTranslateCoordinates(display, Window(window), attributes.root, 0, 0, &rootX, &rootY,
                               &child) ||
        takeError(display))
        return false;
    // Only the part on the screen can be read back.
    Screen* screen = attributes.screen;
    const int left = std::max(rootX, 0), top = std::max(rootY, 0);
    const int right = std::min(rootX + attributes.width, WidthOfScreen(screen));
    const int bottom = std::min(rootY + attributes.height, HeightOfScreen(screen));
    return grab(c, Window(window), attributes.visual, attributes.depth, left - rootX, top - rootY,
                right - left, bottom - top, left, top, out);
}

bool zv_x11_capture_cursor(ZvX11Capture* c, ZvX11Cursor* out)
{
    if (!c->fixesAvailable)
        return false;
    XFixesCursorImage* image = XFixesGetCursorImage(c->display);
    if (!image)
        return false;
    const int width = image->width, height = image->height;
    out->width = width;
    out->height = height;
    out->left = image->x - image->xhot;
    out->top = image->y - image->yhot;
    out->pixels.resize(size_t(width) * height * 4);
    for (int i = 0; i < width * height; i++) {
        // 32 bits of premultiplied ARGB in each long.
        const unsigned long argb = image->pixels[i];
        const unsigned a = (argb >> 24) & 0xff;
        unsigned rgb[3] = {unsigned(argb & 0xff), unsigned((argb >> 8) & 0xff),
                           unsigned((argb >> 16) & 0xff)};
        uint8_t* p = &out->pixels[size_t(i) * 4];
        for (int k = 0; k < 3; k++)
            p[k] = a == 0 ? 0 : uint8_t(std::min(255u, (rgb[k] * 255 + a / 2) / a));
        p[3] = uint8_t(a);
    }
    XFree(image);
    return width > 0 && height > 0;
}

const char* zv_x11_capture_failure(const ZvX11Capture* c)
{
    return c->failure;
}

bool zv_x11_screen_readable()
{
    ZvX11Capture* c = zv_x11_capture_open();
    if (!c)
        return false;
    // A plain image: a shared-memory read could fail for reasons of its own.
    takeError(c->display);
    XImage* image =
        XGetImage(c->display, DefaultRootWindow(c->display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    const bool readable = image != nullptr && !takeError(c->display);
    if (image)
        XDestroyImage(image);
    zv_x11_capture_close(c);
    return readable;
}
