// Band splitting for the capture-side speech processing: the splitter turns a 10 ms audio frame
// into one, two or four 16 kHz bands of 160 samples (a two-band split is one QMF analysis, a
// four-band split two levels of it), the synthesiser joins processed bands back into a frame.
// Stereo frames are split as centre and difference (channel 0 and 1 of the split).
//
// 1. audio_band_splitter_create(env, name, rate) (rate 0: the input frame's own rate) and
//    audio_band_synthesiser_create(env, name); one object serves one signal path, since the
//    filters keep their history between blocks.
// 2. audio_band_split(splitter, frame, &split) per block; process the bands in place;
//    audio_band_synthesise(synthesiser, &split) gives the joined frame.
// 3. The *_destroy functions (null is ignored).
// Each object is used from one thread at a time.
#pragma once

#include <cstdint>

struct audioframe;
struct audioframe_context;
struct audioframe_resampler;
struct media_block_allocator;
struct media_environment;

static const int SPLIT_AUDIO_MAX_CHANNELS = 2;
static const int SPLIT_AUDIO_MAX_BANDS = 4;
static const int SPLIT_AUDIO_MAX_SAMPLES_PER_BAND = 320;
// Samples of one band of a 10 ms block.
static const int SPLIT_AUDIO_BAND_SAMPLES = 160;
static const int SPLIT_AUDIO_BAND_RATE = 16000;

// Band b of channel c starts at (c * SPLIT_AUDIO_MAX_BANDS + b) * samples_per_band.
struct split_audio_s16_t
{
    int16_t num_bands;
    int16_t num_channels;
    int16_t samples_per_band;
    int16_t samples[SPLIT_AUDIO_MAX_CHANNELS * SPLIT_AUDIO_MAX_BANDS *
                    SPLIT_AUDIO_MAX_SAMPLES_PER_BAND];
};

struct split_audio_float_t
{
    int16_t num_bands;
    int16_t num_channels;
    int16_t samples_per_band;
    float samples[SPLIT_AUDIO_MAX_CHANNELS * SPLIT_AUDIO_MAX_BANDS *
                  SPLIT_AUDIO_MAX_SAMPLES_PER_BAND];
};

// The QMF filter histories of one channel: one pair for a two-band split, three for four bands.
struct audio_band_qmf_state
{
    int32_t state1[6];
    int32_t state2[6];
};

struct audio_band_channel_states
{
    audio_band_qmf_state qmf[3];
};

struct audio_band_splitter
{
    media_environment* env;
    media_block_allocator* allocator;
    audioframe_context* afc;
    const char* name;
    uint32_t configured_rate;
    uint32_t last_input_rate;
    uint32_t working_rate;
    audioframe_resampler* resampler;
    audio_band_channel_states channels[SPLIT_AUDIO_MAX_CHANNELS];
};

struct audio_band_synthesiser
{
    media_environment* env;
    media_block_allocator* allocator;
    audioframe_context* afc;
    const char* name;
    uint32_t output_rate;
    int32_t last_channels;
    int32_t last_bands;
    int32_t bands_joined;
    uint32_t working_rate;
    audioframe_resampler* resampler;
    audio_band_channel_states channels[SPLIT_AUDIO_MAX_CHANNELS];
};

// Null channel or band beyond the counts; a samples_per_band above the maximum is a fatal
// assertion.
int16_t* split_audio_s16_get_band(split_audio_s16_t* split, int channel, int band);
float* split_audio_float_get_band(split_audio_float_t* split, int channel, int band);
void split_audio_s16_to_float(const split_audio_s16_t* src, split_audio_float_t* dst);
void split_audio_float_to_s16(const split_audio_float_t* src, split_audio_s16_t* dst);

// The name is kept, not copied. Null env: the default environment. Null when out of memory.
audio_band_splitter* audio_band_splitter_create(media_environment* env, const char* name,
                                                unsigned rate);
void audio_band_splitter_destroy(audio_band_splitter* splitter);
// The frame stays the caller's. The working rate is the configured one (or the frame's) mapped
// to 16000, 32000 or 64000; a 64 kHz split is reported as 3 bands (the top band is dropped).
// On failure out->num_bands is 0 and no samples are written.
void audio_band_split(audio_band_splitter* splitter, audioframe* frame, split_audio_s16_t* out);

audio_band_synthesiser* audio_band_synthesiser_create(media_environment* env, const char* name);
void audio_band_synthesiser_destroy(audio_band_synthesiser* synthesiser);
// A new frame (the caller's) at min(bands, 3) × 16000 Hz; null without bands or on failure.
audioframe* audio_band_synthesise(audio_band_synthesiser* synthesiser,
                                  const split_audio_s16_t* split);
