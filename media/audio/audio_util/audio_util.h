// Sample arithmetic on raw buffers shared by every audio stage: 16-bit and float conversion,
// channel-count conversion, gains, fades, peak and energy, decibels and a running volume meter.
//
// Float samples use the 16-bit scale (32767.0 is full scale). Functions that take an
// audio_sample_type count sample frames and multiply by the channel count themselves; functions
// named for one representation (_s16, _float) count single values.
//
// The inner loops run on 128-bit vectors over whole groups (8 16-bit values or 4 floats) with a
// scalar remainder. Where the remainder is rounded differently (float to 16 bits) or ignored
// (peak, energy, sum of squares), that is the result callers and peers are built against.
//
// The energy scale: 5 log10 of the mean square relative to 32768 squared (half the usual power
// decibels), floor -44, which is also the value of silence and of an empty buffer.
//
// Everything is stateless and allocates nothing except the volume meter's own record; any
// thread.
#pragma once

#include "media/audio/audioframe/audioframe.h"

#include <cstdint>

static const float AUDIO_UTIL_ENERGY_FLOOR = -44.0f;

// ---------------------------------------------------------------------------------------------
// Raw conversion

// Groups of 8 round to nearest (ties to even); the last n mod 8 truncate toward zero. Both
// saturate to -32768..32767.
void audio_copy_samples_float_to_s16(const float* src, short* dst, unsigned n);
// Gain exactly 1: as above; otherwise every value truncate(value * gain), saturated.
void audio_copy_samples_float_to_s16(const float* src, short* dst, unsigned n, float gain);
// A linear ramp: value i uses gain0 + (gain1 - gain0) / n * i; truncated and saturated.
void audio_copy_samples_float_to_s16(const float* src, short* dst, unsigned n, float gain0,
                                     float gain1);
void audio_copy_samples_s16_to_float(const short* src, float* dst, unsigned n);
// n output values, each (left + right) / 2 truncated toward zero.
void audio_copy_samples_stereo_s16_to_mono_float(const short* src, float* dst, unsigned n);
void audio_copy_samples_float_to_float(const float* src, float* dst, unsigned n);
void audio_copy_samples_s16_to_s16(const short* src, short* dst, unsigned n);

void audio_util_zero_samples_float(float* buf, unsigned n);
void audio_util_zero_samples_s16(short* buf, unsigned n);
void audio_util_zero_samples(void* buf, audio_sample_type type, int n);
// A process-wide read-only block of 2048 zero bytes; the argument is ignored.
const void* audio_util_const_zero_buf(int size);

// Mono or stereo only: copy, duplicate, or (left + right) >> 1.
void audio_util_copy_change_channels_s16(short* src, unsigned src_channels, short* dst,
                                         unsigned dst_channels, unsigned n);
// In place: buf holds n mono values and room for 2n. Pan -100 (left) .. 100 (right); 0
// duplicates.
void audio_util_expand_mono_to_stereo(short* buf, unsigned n, int pan);

// The general converter: representation and channel count (L, C, R, A order). AS_ENCODED
// takes the 16-bit path between equal sizes; converting encoded bytes to samples of another
// size is a fault of the caller.
void audio_util_copy_samples(void* src, audio_sample_type src_type, void* dst,
                             audio_sample_type dst_type, int n);

// ---------------------------------------------------------------------------------------------
// Gains, levels and mixing

void audio_util_scale_samples_float(float* buf, int n, float gain);
// Q10: g = truncate(gain * 1024), value = (g * value) >> 10 saturated; gains below 32.
void audio_util_scale_samples_s16(short* buf, int n, float gain);
// AS_ENCODED is left alone.
void audio_util_scale_samples(void* buf, audio_sample_type type, int n, float gain);
// Largest magnitude over whole groups of 8 (|-32768| counts as 32767); 0 below 8 values.
int audio_util_max_level_s16(const short* buf, int n);
// 16-bit: as above; float: over whole groups of 4 values.
float audio_util_max_level(void* buf, audio_sample_type type, int n);
// Lowers *gain so that the scaled peak stays at or below limit, scales, stores the gain back;
// true when it was lowered. A gain of exactly 1 does nothing and gives false.
bool audio_util_clipped_scale_samples(void* buf, audio_sample_type type, int n, float* gain,
                                      float limit);
// A gain ramp from `from` to `to` across the n sample frames (Q16 for 16-bit samples).
void audio_util_linear_fade(void* buf, audio_sample_type type, int n, float from, float to);
// Sum of squares over whole groups of 8, wrapping in 32 bits.
uint32_t audio_util_sumsq_s16(const short* buf, int n);

void audio_util_add_samples_float(float* acc, const float* src, unsigned n);
// Saturated.
void audio_util_add_samples_s16(short* acc, const short* src, unsigned n);
void audio_util_add_samples_s16(float* acc, const short* src, unsigned n);
// out = a - b.
void audio_util_subtract_samples_float(const float* a, const float* b, float* out, unsigned n);
// Saturated.
void audio_util_subtract_samples_s16(const short* a, const short* b, short* out, unsigned n);

// ---------------------------------------------------------------------------------------------
// Energy (see the scale above)

// Over the whole groups of 8 only; -44..0.
float audio_util_energy_s16(const short* buf, int n);
// Over all n values; at least -44.
float audio_util_energy_float(const float* buf, int n);
// AS_ENCODED holds no samples and measures as silence.
float audio_util_energy(void* buf, audio_sample_type type, int n);

float dB_to_linear_gain_amplitude(float x);
float linear_to_dB_gain_amplitude(float x);
float dB_to_linear_gain_power(float x);
float linear_to_dB_gain_power(float x);

// ---------------------------------------------------------------------------------------------
// Volume meter of the device layer: one state per device, updated block by block on the
// device's thread.

struct audio_volume_state
{
    const char* name; // not copied
    uint32_t window_samples;
    uint32_t window_blocks;
    uint32_t quiet_run;
    float last_rms;
    float window_sumsq;
    float setting_a; // 7.5 at start; the device layer's own
    float setting_b; // 50.0 at start; the device layer's own
    float window_max_block_sumsq;
    bool silent; // quiet run above 20 blocks
    bool active; // quiet run below 21 blocks
};

void audio_volume_init(audio_volume_state* state, const char* name);
// A quiet block has every sample within +-2. When the window's sample count passes `window`,
// last_rms is taken and the window starts again.
void audio_volume_update(audio_volume_state* state, short* block, int n, int window);

// ---------------------------------------------------------------------------------------------
// Debug files: n raw values in native byte order; false when the file cannot be written.

bool audio_util_write_samples(const char* path, short* buf, int n);
// The path is format with one integer, by the house formatter (up to 256 characters).
bool audio_util_write_samples(const char* format, int value, short* buf, int n);
