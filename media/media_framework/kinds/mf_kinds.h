// The built-in object kinds: mf_load registers each kind's call table with the framework, once
// per process, before the first instance starts (the device kinds, audio_io and video_io, come
// with mf_load_io, mf_video_io.h). It also gives the debug graphs their display window.
#pragma once

// Registers the built-in kinds once per process; later callers wait until it is done.
void mf_load();
