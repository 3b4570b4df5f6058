// Windows and displays that can be shared, from the X server (platform/x11).
#include "client_core/os/os.h"

#include <string.h>
#include <unistd.h>

#include "platform/x11/zv_x11_windows.h"

namespace ClientCore {
namespace Os {

namespace {

void visitWindow(uint64_t window, const char* title, int pid, void* user)
{
    if (pid == getpid() || !title[0])
        return; // our own windows, and windows without a title, are not offered
    WindowInformation information;
    // Re-cut at a character boundary to the record's size.
    zv_x11_title_to_utf8(reinterpret_cast<const unsigned char*>(title), strlen(title), false,
                         information.title, sizeof information.title);
    information.windowNumber = window;
    static_cast<WindowVisitor*>(user)->window(&information);
}

struct MonitorWalk
{
    MonitorVisitor* visitor;
    unsigned count;
};

void visitDisplay(uint32_t id, int x, int y, int width, int height, void* user)
{
    auto* walk = static_cast<MonitorWalk*>(user);
    if (walk->count >= MAX_MONITORS)
        return;
    walk->count++;
    MonitorInformation information = {id, x, x + width, y, y + height};
    walk->visitor->monitor(&information);
}

} // namespace

bool enumerateWindows(WindowVisitor* visitor)
{
    if (visitor)
        zv_x11_enumerate_windows(visitWindow, visitor);
    return true;
}

bool enumerateMonitors(MonitorVisitor* visitor)
{
    MonitorWalk walk = {visitor, 0};
    if (visitor)
        zv_x11_enumerate_displays(visitDisplay, &walk);
    return true;
}

void setWindowEventHandler(WindowEventHandler*) {}

void setMonitorEventHandler(MonitorEventHandler*) {}

} // namespace Os
} // namespace ClientCore
