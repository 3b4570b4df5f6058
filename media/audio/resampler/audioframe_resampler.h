// audioframe_resampler: sample-rate conversion of audio frames and of raw 10 ms blocks that
// keeps the converter's state between calls, so a stream converted block by block stays
// continuous. The state is made on the first conversion between different rates, retuned when
// the rates change and rebuilt when the channel count changes; equal rates copy or reference.
//
// 1. audioframe_resampler_create(env, name) (null env: the default environment).
// 2. audioframe_resample* from one thread at a time (the owner's).
// 3. audioframe_resampler_destroy.
#pragma once

#include "media/audio/audioframe/audioframe.h"

#include <cstdint>

struct media_environment;
struct SpeexResamplerState_;

// The converter's quality: a fair trade between stop-band rejection and cost for speech.
static const int AUDIOFRAME_RESAMPLER_QUALITY = 3;

struct audioframe_resampler
{
    media_environment* env;
    media_block_allocator* block_allocator;
    audioframe_context* afc;
    SpeexResamplerState_* state; // null while there is none
    uint32_t in_rate;            // rates and channels are 0 while there is no state
    uint32_t out_rate;
    uint32_t channels;
};

// The name is not kept. Null when the block could not be had.
audioframe_resampler* audioframe_resampler_create(media_environment* env, const char* name);
// Null is ignored.
void audioframe_resampler_destroy(audioframe_resampler* afr);

// Makes the converter fit the rates and channel count (run by every conversion).
void audioframe_resampler_set_sample_rates(audioframe_resampler* afr, unsigned in_rate,
                                           unsigned out_rate, unsigned channels);

// A frame at out_rate owned by the caller: a new reference when the rates are equal, null for a
// null frame or when no converter could be made.
audioframe* audioframe_resample(audioframe_resampler* afr, audioframe* frame, unsigned out_rate);
// Resamples frame and mixes the result into mix (equal types, lengths and rates after
// conversion).
void audioframe_resample_accumulate(audioframe_resampler* afr, audioframe* frame, unsigned out_rate,
                                    audioframe* mix);
// Exactly one 10 ms block: in_rate / 100 sample frames in, out_rate / 100 out (returned); 0 for
// a null input.
int audioframe_resample_10ms(audioframe_resampler* afr, const short* in, int in_rate, short* out,
                             int out_rate, int channels);
int audioframe_resample_10ms(audioframe_resampler* afr, const float* in, int in_rate, float* out,
                             int out_rate, int channels);
// One 10 ms float block converted and added into acc (out_rate / 100 * channels values).
void audioframe_resample_mix_out_10ms(audioframe_resampler* afr, const float* in, int in_rate,
                                      float* acc, int out_rate, int channels);
