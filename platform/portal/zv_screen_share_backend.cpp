#include "platform/portal/zv_screen_share_backend.h"

#include <string.h>

bool zv_wayland_session(const char* sessionType, const char* waylandDisplay)
{
    return (sessionType != nullptr && strcmp(sessionType, "wayland") == 0) ||
           (waylandDisplay != nullptr && waylandDisplay[0] != 0);
}

ZV_SCREEN_SHARE_BACKEND zv_screen_share_backend(bool wayland, ZV_PORTAL_STATE portal, bool xServer,
                                                bool xReadable)
{
    if (!wayland)
        return xServer ? ZV_SCREEN_SHARE_BACKEND_X11 : ZV_SCREEN_SHARE_BACKEND_NONE;
    if (portal == ZV_PORTAL_STATE_UNKNOWN || portal == ZV_PORTAL_STATE_ANSWERING)
        return ZV_SCREEN_SHARE_BACKEND_PORTAL;
    return xServer && xReadable ? ZV_SCREEN_SHARE_BACKEND_X11 : ZV_SCREEN_SHARE_BACKEND_NONE;
}
