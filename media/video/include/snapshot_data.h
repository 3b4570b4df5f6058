// One request for a JPEG picture of a video node's next frame. The owner (an encoder, decoder
// or compositor) keeps a copy; when its next frame is done while pending is set, it calls
// do_snapshot with that frame. A new request first completes a pending one with no picture.
#pragma once

#include <cstdint>

struct mf_global_context_t;
struct videosurface;

struct snapshot_data
{
    mf_global_context_t* instance;
    uint64_t handle; // the requesting object
    uint32_t width;  // 0 with height 0: the picture's own size
    uint32_t height;
    uint8_t quality; // JPEG quality
    uint8_t preserve_aspect_ratio;
    uint8_t crop; // cover the wanted size and cut the overhang instead of fitting inside it
    uint8_t pending;
    // Always mf_do_snapshot; a null picture sends an empty snapshot.
    long (*do_snapshot)(snapshot_data* request, videosurface* picture);
};
