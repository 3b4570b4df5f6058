// The video codecs' and nodes' trace lines.
#include "media/video/include/video_decoder.h"

#include <cstdio>

void zv_trace_vprintf(const zv_trace_stuff* trace, const char* format, va_list args)
{
    if (!trace || !trace->trace) {
        return;
    }
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    trace->trace(trace->user, text);
}
