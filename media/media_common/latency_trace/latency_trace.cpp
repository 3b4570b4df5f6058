#include "media/media_common/latency_trace/latency_trace.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kLatencyEventNames[] = {"unknown",
                                          "create",
                                          "propogate",
                                          "h264 enc start",
                                          "h264 enc output slice",
                                          "video i/o camera output",
                                          "display start",
                                          "rtp receive",
                                          "decoder output",
                                          "compose",
                                          "unknown",
                                          "unknown",
                                          "unknown",
                                          "unknown",
                                          "unknown",
                                          "unknown",
                                          "bitmapifier in",
                                          "bitmapifier out",
                                          "h264 decode packet",
                                          "h264 decode slice",
                                          "h264 create surface",
                                          "test"};

void checkTraceMarker(struct latency_trace* trace)
{
    zv_media_assertf(trace->marker == LATENCY_TRACE_MARKER, "%s", "l->marker==MARKER");
}

} // namespace

const char* latency_trace_event_name(int event)
{
    if (event < 1 || event >= static_cast<int>(sizeof(kLatencyEventNames) / sizeof(char*))) {
        return "unknown";
    }
    return kLatencyEventNames[event];
}

struct latency_trace* latency_trace_create()
{
    return nullptr;
}

struct latency_trace* latency_trace_create_enabled()
{
    void* memory = zv_calloc(sizeof(struct latency_trace), "latency trace");
    struct latency_trace* trace = new (memory) struct latency_trace;
    trace->reference_count.store(1);
    trace->marker = LATENCY_TRACE_MARKER;
    trace->num_entries.store(0);
    return trace;
}

struct latency_trace* latency_trace_reference(struct latency_trace* trace)
{
    if (trace) {
        trace->reference_count.fetch_add(1);
    }
    return trace;
}

void latency_trace_destroy(struct latency_trace* trace)
{
    if (!trace) {
        return;
    }
    checkTraceMarker(trace);
    if (trace->reference_count.fetch_sub(1) == 1) {
        latency_trace_show(trace);
        trace->marker = LATENCY_TRACE_DEAD;
        zv_free(trace);
    }
}

void latency_trace_safe_destroy(struct latency_trace** trace)
{
    if (trace) {
        latency_trace_destroy(*trace);
        *trace = nullptr;
    }
}

void latency_trace(struct latency_trace* trace, int event, unsigned value)
{
    if (!trace) {
        return;
    }
    checkTraceMarker(trace);
    int n = trace->num_entries.fetch_add(1);
    zv_media_assertf(n < LATENCY_TRACE_MAX_ENTRIES, "%s", "n<MAX_ENTRIES");
    latency_trace_entry* entry = &trace->entries[n];
    entry->time = zv_microsecond_clock();
    entry->event = static_cast<uint32_t>(event);
    entry->value = value;
}

int latency_trace_serialize(struct latency_trace* trace, unsigned char* buffer, int size)
{
    (void)size;
    if (!trace) {
        return 0;
    }
    int n = trace->num_entries.load();
    if (n > LATENCY_TRACE_MAX_ENTRIES) {
        n = LATENCY_TRACE_MAX_ENTRIES;
    }
    buffer[0] = static_cast<unsigned char>(n);
    std::memcpy(buffer + 1, trace->entries, sizeof(latency_trace_entry) * n);
    return 1 + static_cast<int>(sizeof(latency_trace_entry)) * n;
}

struct latency_trace* latency_trace_deserialize(const unsigned char* bytes, int length)
{
    (void)bytes;
    (void)length;
    return nullptr;
}

void latency_trace_show(struct latency_trace* trace)
{
    if (!trace) {
        return;
    }
    int n = trace->num_entries.load();
    if (n > LATENCY_TRACE_MAX_ENTRIES) {
        n = LATENCY_TRACE_MAX_ENTRIES;
    }
    printf("latency tracer with %d entries\n", n);
    uint64_t first = n > 0 ? trace->entries[0].time : 0;
    uint64_t previous = 0;
    for (int i = 0; i < n; ++i) {
        const latency_trace_entry* entry = &trace->entries[i];
        uint64_t since_previous = entry->time - previous;
        printf("%2d) %32s %010u %010u [%08x]\n", i,
               latency_trace_event_name(static_cast<int>(entry->event)),
               static_cast<unsigned>(entry->time - first), static_cast<unsigned>(since_previous),
               entry->value);
        previous = entry->time;
    }
}
