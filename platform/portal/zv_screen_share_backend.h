// Which way this session shares its screen: the desktop portal on a Wayland desktop (its own
// chooser, pictures over PipeWire), the X server's windows and displays otherwise, or none.
// Plain decisions over facts the callers gather, so any thread may call.
#pragma once

enum ZV_PORTAL_STATE {
    ZV_PORTAL_STATE_UNKNOWN = 0, // not asked yet, or no answer yet
    ZV_PORTAL_STATE_ANSWERING,   // the portal offers screen casts
    ZV_PORTAL_STATE_ABSENT,      // no portal, or one without screen casts
    ZV_PORTAL_STATE_REFUSED,     // the portal answers, but its last share gave no picture
};

// What a look or a share found missing, for the notice that nothing can be shared.
enum ZV_SCREEN_SHARE_MISSING {
    ZV_SCREEN_SHARE_MISSING_NOTHING = 0,
    ZV_SCREEN_SHARE_MISSING_PORTAL,     // no session bus, or no desktop portal on it
    ZV_SCREEN_SHARE_MISSING_SCREENCAST, // the portal offers no screen casts, or refused one
    ZV_SCREEN_SHARE_MISSING_PIPEWIRE,   // the cast's PipeWire stream cannot be reached
    ZV_SCREEN_SHARE_MISSING_X_SCREEN,   // the X server's screen cannot be read
};

enum ZV_SCREEN_SHARE_BACKEND {
    ZV_SCREEN_SHARE_BACKEND_NONE = 0,
    ZV_SCREEN_SHARE_BACKEND_X11,
    ZV_SCREEN_SHARE_BACKEND_PORTAL,
};

// A Wayland session: XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set (either may be
// null).
bool zv_wayland_session(const char* sessionType, const char* waylandDisplay);

// On Wayland the portal, unless it is known to be absent or its last share failed (while its
// answer is awaited the choice goes to it, and its answer decides then); then the X server only
// where its screen can be read (a rootless XWayland lists outputs whose pixels it cannot give).
// On other sessions the X server where there is one.
ZV_SCREEN_SHARE_BACKEND zv_screen_share_backend(bool wayland, ZV_PORTAL_STATE portal, bool xServer,
                                                bool xReadable);
