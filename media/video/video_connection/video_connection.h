// The two ends through which video nodes hand pictures on: a video_output in the producing
// node and a video_input in the consuming node. An output joins at most one input and an input
// at most one output. The input publishes its consumer's push and backchannel functions;
// connecting copies them into the output, so a producer calls its consumer through its own
// output. Pictures travel downstream through push, the consumer's wishes (size, bit rate,
// consumers behind it) travel upstream through backchannel.
//
// 1. The consumer: video_input_init(&node->input), then set consumer context, push, backchannel
//    and, if it wants connection notices, notify context and notify. The producer:
//    video_output_init(&node->output), and its own notify context and notify if it wants them.
// 2. video_connect(output, input) / video_disconnect(output): the framework calls them while
//    neither node runs (object synchronisation), so the ends need no lock.
// 3. A producer calls output->push(output->consumer_context, surface) only while
//    output->connected_to is set; the consumer references what it keeps.
// 4. video_input_destroy / video_output_destroy from the node's destroy, once disconnected.
// A broken marker, a double connect or a mismatched pair ends the process.
#pragma once

#include "media/video/layout/layout_info.h"

#include <cstdint>

struct videosurface;

// What a consumer tells its producer; 500 bytes. The first 432 bytes (up to and including the
// pane usage) are an encoder codec's receiver feedback block when an encoder node answers.
struct video_backchannel_data
{
    uint8_t display_size_given;
    uint8_t bit_rate_given;
    uint8_t stable_bit_rate_given;
    uint8_t from_encoder;
    uint8_t hint_given;
    uint8_t consumer_count_given;
    uint8_t low_delay_permitted;
    uint8_t no_scaling; // the consumer wants the producer's pictures unscaled
    uint16_t reserved0;
    uint16_t number_of_consumers; // consumers behind this one
    uint16_t display_width;       // largest size shown; readers take 4096 when not given
    uint16_t display_height;
    uint16_t width_alignment;
    uint16_t height_alignment;
    uint16_t hint;
    uint16_t reserved1;
    uint32_t bit_rate; // bits per second
    uint32_t stable_bit_rate;
    uint8_t reserved2[8];
    uint16_t receiver_throttle_level;
    uint8_t reserved3[2];
    layout_pane_usage pane_usage;
    uint8_t client_backchannel_present;
    uint8_t receiver_can_compose;
    uint8_t passthrough;
    uint8_t client_backchannel_data[64];
    uint8_t reserved4;
};
static_assert(sizeof(video_backchannel_data) == 500, "backchannel record is 500 bytes");

// Takes a picture; the consumer references what it keeps. Returns the consumer's queue length.
typedef int (*video_push_fn)(void* consumer_context, videosurface* surface);
// Fills the record (already zeroed by the caller or not: the callee writes all of it it means).
typedef void (*video_backchannel_fn)(void* consumer_context, video_backchannel_data* data);
// Around connecting and disconnecting: (context, connected 1/0, phase 0 before / 1 after).
typedef void (*video_notify_fn)(void* notify_context, int connected, int phase);

struct video_output;

struct video_input
{
    uint32_t marker;
    video_output* connected_to; // null when free
    void* consumer_context;
    void* notify_context;
    video_push_fn push;
    video_backchannel_fn backchannel;
    video_notify_fn notify;
    uint8_t change_counter;
};

struct video_output
{
    uint32_t marker;
    void* consumer_context; // copied from the input at connection
    void* notify_context;   // the producer's
    video_push_fn push;     // copied from the input at connection
    video_backchannel_fn backchannel;
    video_notify_fn notify;    // the producer's
    video_input* connected_to; // null when free
    uint8_t connect_counter;
    uint8_t disconnect_counter;
};

// Zero fill and marker; the owner then sets what it offers.
void video_input_init(video_input* input);
void video_output_init(video_output* output);

void video_connect(video_output* output, video_input* input);
void video_disconnect(video_output* output);

// Ends the input's or output's life; it must be unconnected ("i->connected_to==0",
// "o->connected_to==0").
void video_input_destroy(video_input* input);
void video_output_destroy(video_output* output);
