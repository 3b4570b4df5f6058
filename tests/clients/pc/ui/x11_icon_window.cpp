#include "x11_icon_window.h"

#include "tests/support/xvfb_display.h"

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace icontest {

namespace {

Display* g_display = nullptr;
std::unique_ptr<zvtest::XvfbDisplay> g_server;

} // namespace

bool startServer(std::string* why)
{
    g_server.reset(new zvtest::XvfbDisplay());
    if (g_server->start())
        return true;
    *why = g_server->why();
    g_server.reset();
    return false;
}

void stopServer()
{
    closeDisplay();
    g_server.reset();
}

unsigned long makeIconWindow(const std::vector<uint32_t>& values)
{
    if (!g_display)
        g_display = XOpenDisplay(nullptr);
    if (!g_display)
        return 0;
    Window w = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 50, 50, 0, 0, 0);
    if (!values.empty()) {
        std::vector<long> longs(values.begin(), values.end()); // Xlib's format-32 items
        XChangeProperty(g_display, w, XInternAtom(g_display, "_NET_WM_ICON", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(longs.data()),
                        int(longs.size()));
    }
    XSync(g_display, False);
    return w;
}

void closeDisplay()
{
    if (g_display)
        XCloseDisplay(g_display);
    g_display = nullptr;
}

} // namespace icontest
