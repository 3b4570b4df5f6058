// Trace lines of the composer and its helpers, through the video pipeline's trace sink.
#pragma once

#include "media/video/include/video_decoder.h"

#include <cstdarg>
#include <cstdio>

// Formats one line (at most 255 characters) and hands it to the sink; nothing without a sink.
inline void video_compose_vtracef(const zv_trace_stuff* trace, const char* format, va_list args)
{
    if (!trace || !trace->trace) {
        return;
    }
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    trace->trace(trace->user, line);
}

inline void video_compose_tracef(const zv_trace_stuff* trace, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

inline void video_compose_tracef(const zv_trace_stuff* trace, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    video_compose_vtracef(trace, format, args);
    va_end(args);
}
