// The cursor of a screen cast, sent beside its pictures as the stream's cursor metadata (where
// the portal was asked for it): its position, its hot spot and, when its image changed, the new
// image. Kept across buffers, as the grabber draws it into each picture when asked to.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct ZvScreenCursor
{
    bool shown = false; // a cursor is over the picture and has an image
    int x = 0;          // its position in the picture
    int y = 0;
    int hotX = 0; // its hot spot in the image
    int hotY = 0;
    std::vector<uint8_t> pixels; // width x height BGRA (straight alpha), rows width * 4 apart
    int width = 0;
    int height = 0;
};

// The largest cursor image taken, in pixels each way.
static const int ZV_SCREEN_CURSOR_MAX_SIZE = 256;

// The grabber's byte order of a stream's video format (a ZV_SCREEN_PIXELS value), NONE for one
// it does not convert.
int zv_screen_pixels_of_video_format(uint32_t format);

// Applies one buffer's cursor metadata (size bytes at meta) to cursor. Metadata without a
// cursor (id 0) changes nothing; a bitmap offset of 0 keeps the image. False, with the cursor
// unchanged, when the metadata does not fit in its size or its image is not readable.
bool zv_screen_cursor_read(const void* meta, size_t size, ZvScreenCursor* cursor);
