// The pictures of a screen cast: a PipeWire video stream (the node a desktop portal started,
// on the remote it opened), its frames, in whatever byte order the producer offers and in shared
// memory or DMA-BUF buffers, turned into 32-bit BGRA pixels as the screen grabber takes them.
//
// 1. c = zv_pipewire_capture_open(fd, node): connects on a loop thread of its own (fd is taken
//    over, closed with the capture); null when PipeWire refuses.
// 2. zv_pipewire_capture_frame(c, &image) from one thread: the newest picture; the pixels stay
//    valid until the next call. The same picture again while nothing newer arrived (the
//    producer sends a frame only when the screen changes).
//    zv_pipewire_capture_cursor(c, &cursor): the cursor the stream sends beside its pictures.
// 3. zv_pipewire_capture_ended(c): the stream stopped, or its node or its remote went.
// 4. zv_pipewire_capture_close(c).
#pragma once

#include "platform/portal/zv_screen_cursor.h"

#include <stdint.h>

struct ZvPipewireCapture;

struct ZvPipewireImage
{
    const uint8_t* pixels; // width x height BGRA pixels, rows stride bytes apart
    int width;
    int height;
    int stride;
    uint32_t sequence; // rises with each new picture
};

ZvPipewireCapture* zv_pipewire_capture_open(int fd, uint32_t node);
// False until the first picture.
bool zv_pipewire_capture_frame(ZvPipewireCapture* c, ZvPipewireImage* out);
// The cursor where the stream sends it beside the pictures (the portal's metadata cursor mode);
// false while none is shown, and always for a stream that draws it into the pictures.
bool zv_pipewire_capture_cursor(ZvPipewireCapture* c, ZvScreenCursor* out);
bool zv_pipewire_capture_ended(ZvPipewireCapture* c);
void zv_pipewire_capture_close(ZvPipewireCapture* c);
