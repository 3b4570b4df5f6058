// The two ends through which every audio node exchanges frames: an audio_output in the
// producing node and an audio_input in the consuming node. An output joins at most one input
// and an input at most one output. The input publishes its callbacks; connecting copies them
// into the output, so a producer calls its consumer through its own output.
//
// 1. The consumer: audio_input_init(&node->ai, node), then fill the callbacks it offers
//    (get_space_left_ms, add_frame, ...). The producer: audio_output_init(&node->ao, node) and
//    its request callback if it has one. Connection notices are optional on both ends.
// 2. audio_connect(ao, ai) / audio_disconnect(ao), from any thread, also while frames flow.
// 3. A producer calls the consumer only while ao->connected_to is set. Producers that may race
//    a disconnect hold ao->lock around reading the connection and calling through it; the
//    disconnect clears the copies under that lock and so waits for the call. A consumer asks
//    its producer through audio_input_request, which does the same under the input's own lock:
//    the output may belong to a producer freed right after its disconnect, the input not.
// 4. audio_input_destroy / audio_output_destroy from the node's destroy, once disconnected.
// A broken marker, a double connect or a mismatched pair ends the process.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct audioframe;

// Event kinds.
static const int32_t AUDIO_CONNECTION_EVENT_SAMPLE_RATE = 1;  // value0 rate, value1 1
static const int32_t AUDIO_CONNECTION_EVENT_LATE_SAMPLES = 3; // value0 ms late, value1 length ms

// Passed by value; senders zero what they do not use.
struct audio_connection_event
{
    int32_t kind;
    uint32_t value0;
    uint32_t value1;
};

// A consumer that cannot answer leaves it all zero.
struct audio_connection_status
{
    uint8_t valid;
    uint8_t has_desired_format;
    uint32_t desired_sample_rate;
    uint32_t desired_sample_type;
};

// Pairs an RTP timestamp being played out with the sender's NTP time.
struct audio_connection_lipsync_data
{
    uint64_t sender_ntp_time;
    uint32_t rtp_timestamp;
    uint32_t rtp_timestamp_frequency;
    uint64_t reserved;
};

// Consumer callbacks take the consumer's owner first.
typedef float (*audio_get_space_left_ms_fn)(void* owner);
// The consumer takes its own reference; the producer keeps and later drops its own.
typedef bool (*audio_add_frame_fn)(void* owner, audioframe* frame);
typedef bool (*audio_lipsync_fn)(void* owner, audio_connection_lipsync_data* data);
typedef void (*audio_event_fn)(void* owner, audio_connection_event event);
typedef void (*audio_status_fn)(void* owner, audio_connection_status* status);
// Copied like the others; no node calls it.
typedef void (*audio_spare_fn)(void* owner);
// The consumer asks its producer (owner of the output) for something. Runs under the input's
// spin lock: short, and never connects or disconnects.
typedef void (*audio_request_fn)(void* producer_owner, int request);
// Around connecting and disconnecting: (argument, connected, done).
typedef void (*audio_connection_notice_fn)(void* argument, bool connected, bool done);

struct audio_output;

struct audio_input
{
    void* owner;
    uint32_t marker;
    void* producer_owner;
    void* notice_argument;
    audio_get_space_left_ms_fn get_space_left_ms;
    audio_add_frame_fn add_frame;
    audio_lipsync_fn lipsync;
    audio_event_fn event;
    audio_status_fn status;
    audio_spare_fn spare;
    audio_request_fn request;
    audio_connection_notice_fn notice;
    audio_output* connected_to; // atomic
    // Held around setting, clearing and calling producer_owner and request.
    PlatformSpinLock request_lock;
};

struct audio_output
{
    PlatformSpinLock lock;
    uint32_t marker;
    audio_input* connected_to; // atomic
    void* consumer_owner;
    void* owner;
    void* notice_argument;
    audio_get_space_left_ms_fn get_space_left_ms;
    audio_add_frame_fn add_frame;
    audio_lipsync_fn lipsync;
    audio_event_fn event;
    audio_status_fn status;
    audio_spare_fn spare;
    audio_request_fn request;
    audio_connection_notice_fn notice;
};

// Zero fill, owner and marker; the caller then sets the callbacks it offers.
void audio_input_init(audio_input* ai, void* owner);
void audio_output_init(audio_output* ao, void* owner);

void audio_connect(audio_output* ao, audio_input* ai);
void audio_disconnect(audio_output* ao);

// The end joined to, read the way a producer or consumer on another thread must.
audio_input* audio_output_connected_to(const audio_output* ao);
audio_output* audio_input_connected_to(const audio_input* ai);

// The consumer's side: passes the request to the joined producer's callback and returns true,
// or returns false when no producer with a request callback is joined. From any thread; a
// disconnect waits for a call under way and none starts after it.
bool audio_input_request(audio_input* ai, int request);

void audio_input_destroy(audio_input* ai);
void audio_output_destroy(audio_output* ao);
