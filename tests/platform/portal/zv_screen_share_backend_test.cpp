#include "platform/portal/zv_screen_share_backend.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenShareBackend, TheSessionTypeOrAWaylandDisplayMakesAWaylandSession)
{
    EXPECT_TRUE(zv_wayland_session("wayland", nullptr));
    EXPECT_TRUE(zv_wayland_session(nullptr, "wayland-0"));
    EXPECT_TRUE(zv_wayland_session("x11", "/run/user/1000/wayland-1"));
    EXPECT_FALSE(zv_wayland_session("x11", nullptr));
    EXPECT_FALSE(zv_wayland_session("x11", ""));
    EXPECT_FALSE(zv_wayland_session("Wayland ", nullptr));
    EXPECT_FALSE(zv_wayland_session(nullptr, nullptr));
}

TEST(ScreenShareBackend, PortalOnWaylandThenAReadableXScreenThenNothing)
{
    struct Case
    {
        bool wayland;
        ZV_PORTAL_STATE portal;
        bool xServer;
        bool xReadable;
        ZV_SCREEN_SHARE_BACKEND expected;
    };
    const Case cases[] = {
        {true, ZV_PORTAL_STATE_ANSWERING, true, true, ZV_SCREEN_SHARE_BACKEND_PORTAL},
        {true, ZV_PORTAL_STATE_ANSWERING, false, false, ZV_SCREEN_SHARE_BACKEND_PORTAL},
        // Not answered yet: the chooser's own answer decides when the user asks.
        {true, ZV_PORTAL_STATE_UNKNOWN, true, true, ZV_SCREEN_SHARE_BACKEND_PORTAL},
        {true, ZV_PORTAL_STATE_ABSENT, true, true, ZV_SCREEN_SHARE_BACKEND_X11},
        {true, ZV_PORTAL_STATE_ABSENT, false, false, ZV_SCREEN_SHARE_BACKEND_NONE},
        // A rootless XWayland lists its outputs but gives no pixels: nothing to share.
        {true, ZV_PORTAL_STATE_ABSENT, true, false, ZV_SCREEN_SHARE_BACKEND_NONE},
        // A portal whose last share gave no picture is not offered again.
        {true, ZV_PORTAL_STATE_REFUSED, true, false, ZV_SCREEN_SHARE_BACKEND_NONE},
        {true, ZV_PORTAL_STATE_REFUSED, true, true, ZV_SCREEN_SHARE_BACKEND_X11},
        // Off Wayland the portal is never asked, and the X server's screen is the desktop.
        {false, ZV_PORTAL_STATE_ANSWERING, true, false, ZV_SCREEN_SHARE_BACKEND_X11},
        {false, ZV_PORTAL_STATE_UNKNOWN, false, false, ZV_SCREEN_SHARE_BACKEND_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv_screen_share_backend(c.wayland, c.portal, c.xServer, c.xReadable), c.expected)
            << c.wayland << " " << c.portal << " " << c.xServer << " " << c.xReadable;
}

} // namespace
