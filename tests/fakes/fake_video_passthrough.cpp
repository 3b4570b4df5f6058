#include "tests/fakes/fake_video_passthrough.h"

#include "media/video/h264/h264_encoder.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace fakevideo {

PassthroughScript& passthroughScript()
{
    static PassthroughScript script;
    return script;
}

void resetPassthroughScript()
{
    PassthroughScript& s = passthroughScript();
    for (videosurface*& v : s.queue) {
        videosurface_safe_destroy(&v, false);
    }
    s = PassthroughScript();
}

namespace {

video_passthrough_encoder* scriptJoin(uint64_t id, void* encoder, bool join, uint32_t max_bitrate,
                                      float, uint32_t, uint32_t, uint32_t, uint32_t max_packet_size,
                                      const video_passthrough_extra_caps*, uint32_t* failure_flags,
                                      bool exact_allowed, const char*)
{
    PassthroughScript& s = passthroughScript();
    if (!join) {
        s.leaves++;
        return nullptr;
    }
    s.joins++;
    s.join_max_bitrate = max_bitrate;
    s.join_max_packet = max_packet_size;
    s.join_exact = exact_allowed;
    if (failure_flags) {
        *failure_flags |= s.failure_flags;
    }
    if (!s.accept_join || id == 0) {
        return nullptr;
    }
    s.record.encoder = encoder;
    s.record.can_join = s.can_join ? 1 : 0;
    s.record.active = 1;
    return &s.record;
}

int scriptGetSurfaces(video_passthrough_encoder* pe, uint64_t, uint64_t, videosurface** surfaces,
                      int maximum, uint64_t* times, bool* reset)
{
    PassthroughScript& s = passthroughScript();
    s.fetches++;
    *reset = false;
    if (s.problem) {
        s.problem = false;
        return -1;
    }
    int n = 0;
    while (n < maximum && !s.queue.empty()) {
        surfaces[n] = s.queue.front();
        times[n] = s.times.empty() ? 0 : s.times.front();
        s.queue.erase(s.queue.begin());
        if (!s.times.empty()) {
            s.times.erase(s.times.begin());
        }
        pe->surfaces_since_reset++;
        ++n;
    }
    return n;
}

void scriptRelease(video_passthrough_encoder* pe)
{
    passthroughScript().releases++;
    pe->active = 0;
}

h264_passthrough_context_ops g_real_context;
bool g_installed = false;

} // namespace

void installPassthroughScript()
{
    resetPassthroughScript();
    if (!g_installed) {
        g_real_context = h264_passthrough_context;
        g_installed = true;
    }
    h264_passthrough_context = {scriptJoin, scriptGetSurfaces, scriptRelease};
}

void removePassthroughScript()
{
    resetPassthroughScript();
    if (g_installed) {
        h264_passthrough_context = g_real_context;
        g_installed = false;
    }
}

} // namespace fakevideo
