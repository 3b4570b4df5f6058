// Where a media object sends its trace: a user value handed back to every sink, the object's
// trace id (a handle or a mask), and the sinks, each of which may be null: finished lines
// (trace, and trace_verbose for the chatty ones) and a printf-style message sink.
#pragma once

#include <cstdint>

typedef void (*zv_trace_fn)(void* user, const char* text);

struct zv_trace_stuff
{
    void* user;
    uint32_t id;
    zv_trace_fn trace;
    zv_trace_fn trace_verbose;
    void (*message)(void* user, const char* format, ...);
};
