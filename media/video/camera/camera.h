// Camera capture and the device lists behind it.
#pragma once

// Stores a 32-bit hash over the current audio device list and one over the current video device
// list; each hash changes when a device of its kind is added or removed. Called by the device
// hot-swap watcher's thread every 2 s; it shares no state with capture.
void osx_av_device_hash(unsigned* audio_hash, unsigned* video_hash);
