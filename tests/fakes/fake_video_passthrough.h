// A scriptable stand-in for the video pipeline's passthrough context as the H.264 encoder sees
// it (join and leave, surfaces handed out, release). A test puts it in the encoder's context
// operations (installPassthroughScript), fills the script, runs the encoder, reads the record,
// and gives the real context back (removePassthroughScript).
#pragma once

#include "media/video/video_passthrough/video_passthrough.h"

#include <cstdint>
#include <vector>

namespace fakevideo {

struct PassthroughScript
{
    // Answer of a join: the record, or null with these failure flags.
    bool accept_join = true;
    uint32_t failure_flags = 0;
    bool can_join = true;
    // The next fetch reports a problem (-1).
    bool problem = false;
    // Surfaces handed out in order (the script owns one reference each until handed out) and
    // their times in the encoder's clock.
    std::vector<videosurface*> queue;
    std::vector<uint64_t> times;
    // What the encoder did.
    int joins = 0;
    int leaves = 0;
    int releases = 0;
    int fetches = 0;
    uint32_t join_max_bitrate = 0;
    uint32_t join_max_packet = 0;
    bool join_exact = false;
    video_passthrough_encoder record{};
};

// The process-wide script; reset drops queued surfaces and clears every field.
PassthroughScript& passthroughScript();
void resetPassthroughScript();
// Points the H.264 encoder's passthrough at the script (reset) and back at the real context.
void installPassthroughScript();
void removePassthroughScript();

} // namespace fakevideo
