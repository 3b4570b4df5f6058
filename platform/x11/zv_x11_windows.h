// The windows and displays of the X server named by $DISPLAY, for choosing what to share.
//
// Windows: the clients the window manager lists (EWMH _NET_CLIENT_LIST); without a window
// manager, the mapped top-level windows. Each is reported with its title (_NET_WM_NAME, else
// WM_NAME) as UTF-8 and the id of the process that owns it (_NET_WM_PID, 0 when unknown).
// Displays: the active RandR monitors, else the whole screen. Without an X server both lists
// are empty. Every call opens and closes its own connection, so any thread may call.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Types

typedef void (*ZvX11WindowCallback)(uint64_t window, const char* titleUtf8, int pid, void* user);
typedef void (*ZvX11DisplayCallback)(uint32_t id, int x, int y, int width, int height, void* user);

// Functions

// Returns false when no X server could be reached.
bool zv_x11_enumerate_windows(ZvX11WindowCallback callback, void* user);
bool zv_x11_enumerate_displays(ZvX11DisplayCallback callback, void* user);

// Converts a window title as the X server gave it (UTF-8 for _NET_WM_NAME, Latin-1 for a
// WM_NAME of type STRING) into NUL-terminated UTF-8 of at most capacity - 1 bytes. Invalid
// UTF-8 sequences become U+FFFD; control characters (NUL included) become spaces; the text is
// cut at a character boundary. Returns the length written.
size_t zv_x11_title_to_utf8(const unsigned char* text, size_t length, bool latin1, char* out,
                            size_t capacity);
