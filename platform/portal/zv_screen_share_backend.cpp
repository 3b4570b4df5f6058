#include "platform/portal/zv_screen_share_backend.h"

#include <string.h>

bool zv_wayland_session(const char* sessionType, const char* waylandDisplay)
{
    return (sessionType != nullptr && strcmp(sessionType, "wayland") == 0) ||
           (waylandDisplay != nullptr && waylandDisplay[0] != 0);
}

ZV_SCREEN_SHARE_BACKEND zv_screen_share_backend(bool wayland, ZV_PORTAL_STATE portal, bool xServer)
{
    if (wayland && portal != ZV_PORTAL_STATE_ABSENT)
        return ZV_SCREEN_SHARE_BACKEND_PORTAL;
    return xServer ? ZV_SCREEN_SHARE_BACKEND_X11 : ZV_SCREEN_SHARE_BACKEND_NONE;
}
