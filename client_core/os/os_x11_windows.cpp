// Windows and displays that can be shared: from the X server (platform/x11), or on a Wayland
// desktop the portal's chooser (platform/portal), which lists what may be shared itself.
#include "client_core/os/os.h"

#include <atomic>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/portal/zv_portal_screencast.h"
#include "platform/x11/zv_x11_capture.h"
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

void countDisplay(uint32_t, int, int, int, int, void*) {}

bool xServer()
{
    return zv_x11_enumerate_displays(countDisplay, nullptr);
}

bool waylandSession()
{
    return zv_wayland_session(getenv("XDG_SESSION_TYPE"), getenv("WAYLAND_DISPLAY"));
}

static_assert(int(SCREEN_SHARE_MISSING_X_SCREEN) == int(ZV_SCREEN_SHARE_MISSING_X_SCREEN) &&
                  int(SCREEN_SHARE_MISSING_PIPEWIRE) == int(ZV_SCREEN_SHARE_MISSING_PIPEWIRE),
              "the platform's reasons are the layer's");

// What the last look or share found missing: NOTHING while something can be shared.
std::atomic<int> missing{SCREEN_SHARE_MISSING_NOTHING};

// Nothing can be shared: the portal's reason where it was asked, else the X screen's.
void noteUnavailable(bool wayland, ZV_SCREEN_SHARE_MISSING portalMissing)
{
    missing = wayland && portalMissing != ZV_SCREEN_SHARE_MISSING_NOTHING
                  ? int(portalMissing)
                  : int(SCREEN_SHARE_MISSING_X_SCREEN);
}

// On Wayland the X server is shared only where its screen can be read: XWayland lists the
// outputs of a rootless desktop but has no pixels of its root window to give.
bool readableXScreen(bool wayland)
{
    return wayland ? zv_x11_screen_readable() : xServer();
}

// What can be shared with the portal in this state.
ZV_SCREEN_SHARE_BACKEND backendFor(bool wayland, ZV_PORTAL_STATE portal)
{
    const bool asksPortal =
        wayland && (portal == ZV_PORTAL_STATE_UNKNOWN || portal == ZV_PORTAL_STATE_ANSWERING);
    const bool x = asksPortal ? false : readableXScreen(wayland);
    return zv_screen_share_backend(wayland, portal, x, x);
}

// A look, the monitors' walk that every refresh of the sources begins with. A portal found
// absent or refused is asked again after its state and reason are read: the answer decides the
// next look, so the look just after a refusal tells of it (the probe may answer before the X
// screen is tried).
ZV_SCREEN_SHARE_BACKEND look()
{
    const bool wayland = waylandSession();
    const ZV_PORTAL_STATE portal = zv_portal_state();
    const ZV_SCREEN_SHARE_MISSING portalMissing = zv_portal_missing();
    if (wayland)
        zv_portal_probe();
    const ZV_SCREEN_SHARE_BACKEND b = backendFor(wayland, portal);
    if (b == ZV_SCREEN_SHARE_BACKEND_NONE)
        noteUnavailable(wayland, portalMissing);
    else
        missing = SCREEN_SHARE_MISSING_NOTHING;
    return b;
}

struct Chosen
{
    ScreenShareChosenFn done;
    void* user;
};

void portalDone(ZV_PORTAL_OUTCOME outcome, void* user)
{
    auto* chosen = static_cast<Chosen*>(user);
    SCREEN_SHARE_CHOICE choice = SCREEN_SHARE_CHOICE_STARTED;
    if (outcome == ZV_PORTAL_OUTCOME_CANCELLED)
        choice = SCREEN_SHARE_CHOICE_CANCELLED;
    else if (outcome != ZV_PORTAL_OUTCOME_STARTED)
        choice = readableXScreen(waylandSession()) ? SCREEN_SHARE_CHOICE_X11
                                                   : SCREEN_SHARE_CHOICE_UNAVAILABLE;
    printf("screen share: the chooser answered %d, choice %d\n", int(outcome), int(choice));
    if (choice == SCREEN_SHARE_CHOICE_UNAVAILABLE)
        noteUnavailable(true, zv_portal_missing());
    chosen->done(choice, chosen->user);
    delete chosen;
}

struct EndedHandler
{
    ScreenShareEndedFn ended = nullptr;
    void* user = nullptr;
};

EndedHandler endedHandler;

void portalEnded(ZV_SCREEN_SHARE_MISSING why, void*)
{
    if (why != ZV_SCREEN_SHARE_MISSING_NOTHING) {
        printf("screen share: no picture can come, missing %d\n", int(why));
        missing = int(why);
    }
    if (endedHandler.ended != nullptr)
        endedHandler.ended(SCREEN_SHARE_MISSING(why), endedHandler.user);
}

} // namespace

bool enumerateWindows(WindowVisitor* visitor)
{
    // The portal's chooser lists the windows where it is asked. This walk, after the monitors'
    // look, neither asks the portal again nor changes what the look found missing: a probe
    // answering in between would have left the menu with neither a row nor the notice.
    if (visitor && backendFor(waylandSession(), zv_portal_state()) == ZV_SCREEN_SHARE_BACKEND_X11)
        zv_x11_enumerate_windows(visitWindow, visitor);
    return true;
}

bool enumerateMonitors(MonitorVisitor* visitor)
{
    if (!visitor)
        return true;
    const ZV_SCREEN_SHARE_BACKEND b = look();
    if (b == ZV_SCREEN_SHARE_BACKEND_PORTAL) {
        MonitorInformation chooser = {ZV_PORTAL_CHOOSER_DISPLAY_ID, 0, 0, 0, 0};
        visitor->monitor(&chooser);
    } else if (b == ZV_SCREEN_SHARE_BACKEND_X11) {
        MonitorWalk walk = {visitor, 0};
        zv_x11_enumerate_displays(visitDisplay, &walk);
    }
    return true;
}

bool isChooserSource(uint32_t displayId)
{
    return displayId == ZV_PORTAL_CHOOSER_DISPLAY_ID;
}

void chooseScreenShare(ScreenShareChosenFn done, void* user)
{
    zv_portal_share_start(portalDone, new Chosen{done, user});
}

bool screenSharingAvailable()
{
    return missing == SCREEN_SHARE_MISSING_NOTHING;
}

SCREEN_SHARE_MISSING screenShareMissing()
{
    return SCREEN_SHARE_MISSING(missing.load());
}

void setScreenShareRestoreToken(const char* token)
{
    zv_portal_set_restore_token(token);
}

void screenShareRestoreToken(char* out, unsigned size)
{
    zv_portal_restore_token(out, size);
}

void setScreenShareEndedHandler(ScreenShareEndedFn ended, void* user)
{
    // Set once at start-up, before any share can end.
    endedHandler = {ended, user};
    zv_portal_set_ended_handler(ended != nullptr ? portalEnded : nullptr, nullptr);
}

void setWindowEventHandler(WindowEventHandler*) {}

void setMonitorEventHandler(MonitorEventHandler*) {}

} // namespace Os
} // namespace ClientCore
