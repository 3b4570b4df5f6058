// Keeps the display awake: an inhibition of the session's screen saver
// (org.freedesktop.ScreenSaver Inhibit / UnInhibit on the session bus). Each inhibition keeps a
// bus connection of its own, because the service ends an inhibition when its connection goes.
//
// The session bus is the one the session announces (DBUS_SESSION_BUS_ADDRESS, else the bus
// socket in XDG_RUNTIME_DIR); none is ever launched for it.
//
// How to use:
//   1. zv_display_sleep_inhibit(application, reason): null when there is no session bus or no
//      screen-saver service (one line says so on standard output).
//   2. zv_display_sleep_release on every way out; it takes null.
#pragma once

struct ZvDisplaySleep;

ZvDisplaySleep* zv_display_sleep_inhibit(const char* application, const char* reason);
void zv_display_sleep_release(ZvDisplaySleep* inhibition);
