// resampler: an audio node that converts every frame passing through it to a fixed output rate,
// or passes the input rate through (output rate 0), and forwards its consumer's space, status,
// event and lip-sync answers upstream (space scaled by the rate ratio).
//
// 1. resampler_create(env, out_rate, name) (null env: the default environment).
// 2. audio_connect(producer output, resampler_get_input(r));
//    audio_connect(resampler_get_output(r), consumer input).
// 3. Frames arrive through the input's add_frame on the producer's thread. The output's lock is
//    held while the node reads its connection and calls the consumer, never while it resamples,
//    so a disconnect of the output may run on another thread at any time: a frame converted
//    while it happens counts as dropped.
// 4. Disconnect both ends, then resampler_destroy.
#pragma once

#include "media/audio/include/audio_connection.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct audioframe_context;
struct audioframe_resampler;

struct resampler
{
    media_environment* env;
    media_block_allocator* block_allocator;
    audioframe_context* afc;
    uint32_t marker;
    const char* name; // not copied
    audio_input ai;
    audio_output ao;
    bool follow_input; // the output rate follows the input rate
    uint32_t in_rate;  // of the last frame received; 8000 at creation
    uint32_t out_rate;
    uint32_t samples_dropped; // atomic: output samples not delivered
    audioframe_resampler* afr;
};

// Null when the block could not be had.
resampler* resampler_create(media_environment* env, unsigned out_rate, const char* name);
// 0 follows the input rate.
void resampler_set_output_sample_rate(resampler* r, unsigned rate);
unsigned resampler_get_input_rate(resampler* r);
audio_input* resampler_get_input(resampler* r);
audio_output* resampler_get_output(resampler* r);
// Both ends must be disconnected. Null is ignored.
void resampler_destroy(resampler* r);
