// Pipe frames as the transport hands them to the pipe sink's receive side: a sequence of
// metadata frames (raw, or with marker and hash made valid so the later checks are reached)
// and plane pieces of any length, for a few pipes.
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_pipe_shared_mem.h"
#include "media/media_framework/mf_pipe_sink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void fuzzPutMeta(uint8_t* frame, const uint8_t* data, size_t n)
{
    memset(frame, 0, MF_PIPE_META_LENGTH);
    memcpy(frame, data, n < MF_PIPE_META_LENGTH ? n : MF_PIPE_META_LENGTH);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool loaded = [] {
        mf_load();
        return true;
    }();
    (void)loaded;
    const uint64_t destination = 0xBEEF0003ull;
    const uint64_t source = 0xBEEF0004ull;
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t op = data[at];
        uint64_t pipe = 0x8000000000000000ull + (data[at + 1] & 3);
        at += 2;
        size_t rest = size - at;
        if (op % 3 == 0) { // a raw metadata frame of the given length
            size_t n = rest < 2 ? rest : size_t(data[at] | data[at + 1] << 8) % 300;
            at += rest < 2 ? rest : 2;
            n = n < size - at ? n : size - at;
            mf_pipe_sink_meta_rx(destination, source, pipe, data + at, uint32_t(n));
            at += n;
        } else if (op % 3 == 1) { // a metadata frame made valid but for its fields
            alignas(8) uint8_t frame[MF_PIPE_META_LENGTH];
            fuzzPutMeta(frame, data + at, rest);
            at += rest < MF_PIPE_META_LENGTH ? rest : MF_PIPE_META_LENGTH;
            // Small pictures only: the table holds 64 of them at a time.
            frame[8] &= 0x3F;
            frame[9] = 0;
            frame[10] &= 0x3F;
            frame[11] = 0;
            uint32_t marker = MF_PIPE_META_MARKER;
            memcpy(frame, &marker, 4);
            uint32_t hash = mf_pipe_meta_hash(frame);
            memcpy(frame + 4, &hash, 4);
            mf_pipe_sink_meta_rx(destination, source, pipe, frame, MF_PIPE_META_LENGTH);
        } else { // a plane piece
            size_t n = rest < 1 ? 0 : data[at] * 4u;
            at += rest < 1 ? 0 : 1;
            n = n < size - at ? n : size - at;
            mf_pipe_sink_surface_rx(destination, source, pipe, data + at, uint32_t(n));
            at += n;
        }
    }
    return 0;
}
