// The answer of a desktop portal request: its Request object's Response signal, (u code,
// a{sv} results), as the portal sends it on the session bus. The reader takes the code and the
// results a screen-cast share needs, and passes over entries of other names or shapes.
#pragma once

#include "platform/portal/zv_screen_share_backend.h"

#include <dbus/dbus.h>

#include <stdint.h>

#include <string>

struct ZvPortalResponse
{
    uint32_t code = 2; // 0 done, 1 cancelled by the user, 2 refused; stays 2 when unreadable
    std::string sessionHandle;
    std::string restoreToken;
    bool stream = false; // a stream was listed: the first one's node, size and source type
    uint32_t node = 0;
    int width = 0;
    int height = 0;
    uint32_t sourceType = 0;
};

// Fills out from a Response signal's arguments; what is missing or of another type stays as
// the default.
void zv_portal_read_response(DBusMessage* m, ZvPortalResponse* out);

// What the D-Bus error of a failed portal call (its name; null for none) says is missing: the
// portal itself (PORTAL), or its screen casts (SCREENCAST; the portal answers a property of an
// interface it lacks with InvalidArgs, so for a property read that counts too); NOTHING for any
// other error, a refusal of a portal that is there.
ZV_SCREEN_SHARE_MISSING zv_portal_error_missing(const char* name, bool propertyRead);
