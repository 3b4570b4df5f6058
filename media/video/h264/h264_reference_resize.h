// Reference pictures of another size: when the picture size changes, the codec scales its
// reference to the new size (or drops it) before predicting from it.
#pragma once

struct videosurface;

// src scaled to width x height, written completely, with its border padded for motion
// compensation and a history of its own. A new reference for the caller; src is kept.
videosurface* h264_reference_picture_resize(videosurface* src, int width, int height);
// Brings *ref to width x height: nothing for a null ref or *ref, or one of that size already;
// otherwise the held picture is replaced by its resized form (resize) or dropped (*ref becomes
// null). label names the caller in traces.
void h264_enforce_picture_size(videosurface** ref, int width, int height, bool resize,
                               const char* label);
