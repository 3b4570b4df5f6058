// The device hot-swap watcher: one thread that notices audio and video devices being plugged in
// or removed, by comparing the device-list hashes of the camera module every 2 s, and calls the
// registered listeners of the kind whose hash changed. The first pass calls every listener
// already registered, since the remembered hashes start at 0.
//
// 1. entry = hotswap_notify_create(context, callback, video) from any thread (up to 8 at once;
//    the first call starts the watcher).
// 2. callback(context) runs on the watcher thread while the registration table is locked: it
//    must be short and must neither create nor destroy registrations.
// 3. hotswap_notify_destroy(entry) from any thread but a callback: once it returns, the callback
//    is not called again. Destroying an entry twice stops the process.
#pragma once

static const int OSX_MAX_HOTSWAP = 8;

struct hotswap
{
    // Null while the entry is free.
    void (*hotswap_callback)(void* context);
    void* context;
    bool video;
};

hotswap* hotswap_notify_create(void* context, void (*callback)(void*), bool video);
void hotswap_notify_destroy(hotswap* entry);
