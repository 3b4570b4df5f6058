// Time stamps taken at numbered points along the media path (capture, encode, RTP receive,
// decode, compose, display), meant to travel with a picture and be printed when the last
// reference goes.
//
// Tracing is switched off in this client: latency_trace_create and latency_trace_deserialize
// return null, so no trace ever exists and every other call, given null, does nothing. The
// record and its operations stay complete so that a build may switch tracing on.
//
// 1. trace = latency_trace_create(); latency_trace_reference for every further holder.
// 2. latency_trace(trace, event, value) from any thread (the entry index is taken atomically).
// 3. latency_trace_destroy (or latency_trace_safe_destroy) per holder; the last one prints it.
#pragma once

#include <atomic>
#include <cstdint>

static const uint32_t LATENCY_TRACE_MARKER = 0xBEEF7654u;
static const uint32_t LATENCY_TRACE_DEAD = 0xDEADu;
static const int LATENCY_TRACE_MAX_ENTRIES = 128;

enum latency_trace_event {
    LATENCY_TRACE_EVENT_CREATE = 1,
    LATENCY_TRACE_EVENT_PROPAGATE = 2,
    LATENCY_TRACE_EVENT_H264_ENC_START = 3,
    LATENCY_TRACE_EVENT_H264_ENC_OUTPUT_SLICE = 4,
    LATENCY_TRACE_EVENT_VIDEO_IO_CAMERA_OUTPUT = 5,
    LATENCY_TRACE_EVENT_DISPLAY_START = 6,
    LATENCY_TRACE_EVENT_RTP_RECEIVE = 7,
    LATENCY_TRACE_EVENT_DECODER_OUTPUT = 8,
    LATENCY_TRACE_EVENT_COMPOSE = 9,
    LATENCY_TRACE_EVENT_BITMAPIFIER_IN = 16,
    LATENCY_TRACE_EVENT_BITMAPIFIER_OUT = 17,
    LATENCY_TRACE_EVENT_H264_DECODE_PACKET = 18,
    LATENCY_TRACE_EVENT_H264_DECODE_SLICE = 19,
    LATENCY_TRACE_EVENT_H264_CREATE_SURFACE = 20,
    LATENCY_TRACE_EVENT_TEST = 21
};

struct latency_trace_entry
{
    uint64_t time;
    uint32_t event;
    uint32_t value;
};

struct latency_trace
{
    std::atomic<int32_t> reference_count;
    uint32_t marker;
    std::atomic<int32_t> num_entries;
    latency_trace_entry entries[LATENCY_TRACE_MAX_ENTRIES];
};

// Null: tracing is off.
struct latency_trace* latency_trace_create();
// Null in, null out.
struct latency_trace* latency_trace_reference(struct latency_trace* trace);
// The last reference prints the trace and frees it. Null is ignored.
void latency_trace_destroy(struct latency_trace* trace);
void latency_trace_safe_destroy(struct latency_trace** trace);
// Records the native-clock time in microseconds with the event and value; a 129th entry stops
// the process.
void latency_trace(struct latency_trace* trace, int event, unsigned value);
// One byte with the entry count, then the entries in host order. The buffer must hold
// 1 + 16 x entries bytes (size is not checked). Returns the bytes written, 0 for null.
int latency_trace_serialize(struct latency_trace* trace, unsigned char* buffer, int size);
// Null: tracing is off.
struct latency_trace* latency_trace_deserialize(const unsigned char* bytes, int length);
void latency_trace_show(struct latency_trace* trace);
// "create" ... "test"; "unknown" for other numbers.
const char* latency_trace_event_name(int event);

// Builds a live trace whatever the switch says; for the trace's own tests.
struct latency_trace* latency_trace_create_enabled();
