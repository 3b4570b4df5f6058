#include "media/audio/include/audio_bands.h"

#include "common/text_utils/zv_printf.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/include/audio_assert.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "platform/webrtc_apm/webrtc_apm.h"

#include <algorithm>
#include <cstring>

namespace {

const int BANDS_BLOCK_MAX = SPLIT_AUDIO_BAND_SAMPLES * SPLIT_AUDIO_MAX_BANDS;

unsigned bandsWorkingRate(unsigned rate)
{
    if (rate <= 16000) {
        return 16000;
    }
    return rate > 32000 ? 64000 : 32000;
}

int16_t* bandOf(split_audio_s16_t* split, int channel, int band)
{
    return split->samples + (channel * SPLIT_AUDIO_MAX_BANDS + band) * split->samples_per_band;
}

const int16_t* bandOf(const split_audio_s16_t* split, int channel, int band)
{
    return split->samples + (channel * SPLIT_AUDIO_MAX_BANDS + band) * split->samples_per_band;
}

// One channel's block of 160 × bands samples into its bands.
void splitChannel(audio_band_channel_states* st, const int16_t* in, int bands,
                  split_audio_s16_t* out, int channel)
{
    const int n = SPLIT_AUDIO_BAND_SAMPLES;
    if (bands == 1) {
        std::memcpy(bandOf(out, channel, 0), in, n * sizeof(int16_t));
        return;
    }
    if (bands == 2) {
        WebRtcSpl_AnalysisQMF(in, 2 * n, bandOf(out, channel, 0), bandOf(out, channel, 1),
                              st->qmf[0].state1, st->qmf[0].state2);
        return;
    }
    int16_t low[2 * SPLIT_AUDIO_BAND_SAMPLES];
    int16_t high[2 * SPLIT_AUDIO_BAND_SAMPLES];
    WebRtcSpl_AnalysisQMF(in, 4 * n, low, high, st->qmf[0].state1, st->qmf[0].state2);
    WebRtcSpl_AnalysisQMF(low, 2 * n, bandOf(out, channel, 0), bandOf(out, channel, 1),
                          st->qmf[1].state1, st->qmf[1].state2);
    WebRtcSpl_AnalysisQMF(high, 2 * n, bandOf(out, channel, 2), bandOf(out, channel, 3),
                          st->qmf[2].state1, st->qmf[2].state2);
}

// One channel's bands (1, 2 or 4 joined) into 160 × joined samples.
void joinChannel(audio_band_channel_states* st, const split_audio_s16_t* split, int channel,
                 int joined, int16_t* out)
{
    const int n = SPLIT_AUDIO_BAND_SAMPLES;
    if (joined == 1) {
        std::memcpy(out, bandOf(split, channel, 0), n * sizeof(int16_t));
        return;
    }
    if (joined == 2) {
        WebRtcSpl_SynthesisQMF(bandOf(split, channel, 0), bandOf(split, channel, 1), n, out,
                               st->qmf[0].state1, st->qmf[0].state2);
        return;
    }
    // The top band (24 to 32 kHz) was dropped by the split: it comes back as silence.
    static const int16_t silent[SPLIT_AUDIO_BAND_SAMPLES] = {};
    int16_t low[2 * SPLIT_AUDIO_BAND_SAMPLES];
    int16_t high[2 * SPLIT_AUDIO_BAND_SAMPLES];
    WebRtcSpl_SynthesisQMF(bandOf(split, channel, 0), bandOf(split, channel, 1), n, low,
                           st->qmf[1].state1, st->qmf[1].state2);
    const int16_t* band3 = split->num_bands >= 4 ? bandOf(split, channel, 3) : silent;
    WebRtcSpl_SynthesisQMF(bandOf(split, channel, 2), band3, n, high, st->qmf[2].state1,
                           st->qmf[2].state2);
    WebRtcSpl_SynthesisQMF(low, high, 2 * n, out, st->qmf[0].state1, st->qmf[0].state2);
}

template <typename Split>
auto bandOfChecked(Split* split, int channel, int band) -> decltype(&split->samples[0])
{
    ZV_AUDIO_ASSERT(split->samples_per_band <= SPLIT_AUDIO_MAX_SAMPLES_PER_BAND,
                    "split->samples_per_band<=SPLIT_AUDIO_MAX_SAMPLES_PER_BAND");
    if (channel < 0 || band < 0 || channel >= split->num_channels || band >= split->num_bands) {
        return nullptr;
    }
    return split->samples + (channel * SPLIT_AUDIO_MAX_BANDS + band) * split->samples_per_band;
}

void copyBandSamples(const int16_t* src, float* dst, unsigned n)
{
    audio_copy_samples_s16_to_float(src, dst, n);
}

void copyBandSamples(const float* src, int16_t* dst, unsigned n)
{
    audio_copy_samples_float_to_s16(src, dst, n);
}

// Counts and every channel's bands from one form to the other.
template <typename From, typename To> void copySplit(const From* src, To* dst)
{
    ZV_AUDIO_ASSERT(src->num_bands != 0, "src->num_bands!=0");
    ZV_AUDIO_ASSERT(src->samples_per_band <= SPLIT_AUDIO_MAX_SAMPLES_PER_BAND,
                    "split->samples_per_band<=SPLIT_AUDIO_MAX_SAMPLES_PER_BAND");
    dst->num_bands = src->num_bands;
    dst->num_channels = src->num_channels;
    dst->samples_per_band = src->samples_per_band;
    for (int c = 0; c < src->num_channels; ++c) {
        for (int b = 0; b < src->num_bands; ++b) {
            int at = (c * SPLIT_AUDIO_MAX_BANDS + b) * src->samples_per_band;
            copyBandSamples(src->samples + at, dst->samples + at,
                            static_cast<unsigned>(src->samples_per_band));
        }
    }
}

// The shared part of making a splitter or a synthesiser.
template <typename Bands> Bands* bandsObjectCreate(media_environment* env, const char* name)
{
    ensure_media_environment(&env);
    auto* s = static_cast<Bands*>(media_block_alloc(env->default_block_allocator, sizeof(Bands)));
    if (!s) {
        return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    s->env = env;
    s->allocator = env->default_block_allocator;
    s->afc = env->afc;
    s->name = name ? name : "";
    s->resampler = audioframe_resampler_create(env, name);
    if (!s->resampler) {
        media_block_free(s->allocator, s);
        return nullptr;
    }
    return s;
}

template <typename Bands> void bandsObjectDestroy(Bands* s)
{
    if (s) {
        audioframe_resampler_destroy(s->resampler);
        media_block_free(s->allocator, s);
    }
}

} // namespace

int16_t* split_audio_s16_get_band(split_audio_s16_t* split, int channel, int band)
{
    return bandOfChecked(split, channel, band);
}

float* split_audio_float_get_band(split_audio_float_t* split, int channel, int band)
{
    return bandOfChecked(split, channel, band);
}

void split_audio_s16_to_float(const split_audio_s16_t* src, split_audio_float_t* dst)
{
    copySplit(src, dst);
}

void split_audio_float_to_s16(const split_audio_float_t* src, split_audio_s16_t* dst)
{
    copySplit(src, dst);
}

audio_band_splitter* audio_band_splitter_create(media_environment* env, const char* name,
                                                unsigned rate)
{
    audio_band_splitter* s = bandsObjectCreate<audio_band_splitter>(env, name);
    if (s) {
        s->configured_rate = rate;
    }
    return s;
}

void audio_band_splitter_destroy(audio_band_splitter* splitter)
{
    bandsObjectDestroy(splitter);
}

void audio_band_split(audio_band_splitter* splitter, audioframe* frame, split_audio_s16_t* out)
{
    if (!out) {
        return;
    }
    out->num_bands = 0;
    if (!splitter || !frame) {
        return;
    }
    int channels = audio_sample_num_channels(frame->sample_type);
    if (channels < 1 || channels > SPLIT_AUDIO_MAX_CHANNELS || !frame->metadata.sample_rate) {
        zv_printf("audio_band_split %s: failed to convert frame\n", splitter->name);
        return;
    }
    if (frame->metadata.sample_rate != splitter->last_input_rate || !splitter->working_rate) {
        splitter->last_input_rate = frame->metadata.sample_rate;
        unsigned wanted =
            splitter->configured_rate ? splitter->configured_rate : frame->metadata.sample_rate;
        splitter->working_rate = bandsWorkingRate(wanted);
    }
    const int bands = static_cast<int>(splitter->working_rate / SPLIT_AUDIO_BAND_RATE);

    audioframe* resampled = audioframe_resample(splitter->resampler, frame, splitter->working_rate);
    if (!resampled || resampled->num_samples != SPLIT_AUDIO_BAND_SAMPLES * bands) {
        zv_printf("audio_band_split %s: bad num samples %d %d\n", splitter->name,
                  resampled ? resampled->num_samples : 0, SPLIT_AUDIO_BAND_SAMPLES * bands);
        audioframe_safe_destroy(&resampled);
        return;
    }
    audioframe* s16 = audioframe_convert_to_s16(resampled, SPLIT_AUDIO_MAX_CHANNELS);
    audioframe_destroy(resampled);
    if (!s16) {
        zv_printf("audio_band_split %s: failed to convert frame\n", splitter->name);
        return;
    }

    out->num_channels = static_cast<int16_t>(channels);
    out->samples_per_band = SPLIT_AUDIO_BAND_SAMPLES;
    const int n = SPLIT_AUDIO_BAND_SAMPLES * bands;
    const auto* samples = static_cast<const int16_t*>(s16->samples);
    if (channels == 1) {
        splitChannel(&splitter->channels[0], samples, bands, out, 0);
    } else {
        int16_t centre[BANDS_BLOCK_MAX];
        int16_t diff[BANDS_BLOCK_MAX];
        audio_util_split_stereo_center_diff(samples, n, centre, diff);
        splitChannel(&splitter->channels[0], centre, bands, out, 0);
        splitChannel(&splitter->channels[1], diff, bands, out, 1);
    }
    audioframe_destroy(s16);
    out->num_bands = static_cast<int16_t>(bands == 4 ? 3 : bands);
}

audio_band_synthesiser* audio_band_synthesiser_create(media_environment* env, const char* name)
{
    return bandsObjectCreate<audio_band_synthesiser>(env, name);
}

void audio_band_synthesiser_destroy(audio_band_synthesiser* synthesiser)
{
    bandsObjectDestroy(synthesiser);
}

audioframe* audio_band_synthesise(audio_band_synthesiser* synthesiser,
                                  const split_audio_s16_t* split)
{
    if (!synthesiser || !split || split->num_bands <= 0 ||
        split->num_bands > SPLIT_AUDIO_MAX_BANDS || split->num_channels < 1 ||
        split->num_channels > SPLIT_AUDIO_MAX_CHANNELS ||
        split->samples_per_band != SPLIT_AUDIO_BAND_SAMPLES) {
        return nullptr;
    }
    if (split->num_channels != synthesiser->last_channels ||
        split->num_bands != synthesiser->last_bands) {
        synthesiser->last_channels = split->num_channels;
        synthesiser->last_bands = split->num_bands;
        synthesiser->bands_joined = split->num_bands == 3 ? 4 : split->num_bands;
        synthesiser->working_rate =
            static_cast<uint32_t>(synthesiser->bands_joined * SPLIT_AUDIO_BAND_RATE);
        synthesiser->output_rate =
            static_cast<uint32_t>(std::min<int>(split->num_bands, 3) * SPLIT_AUDIO_BAND_RATE);
        std::memset(synthesiser->channels, 0, sizeof synthesiser->channels);
    }
    const int joined = synthesiser->bands_joined;
    const int n = SPLIT_AUDIO_BAND_SAMPLES * joined;
    int16_t first[BANDS_BLOCK_MAX];
    joinChannel(&synthesiser->channels[0], split, 0, joined, first);
    audioframe* frame = nullptr;
    if (split->num_channels == 1) {
        frame = audioframe_create_from_s16(synthesiser->afc, first, n, 1);
    } else {
        int16_t second[BANDS_BLOCK_MAX];
        joinChannel(&synthesiser->channels[1], split, 1, joined, second);
        frame = audioframe_create_from_s16_center_diff(synthesiser->afc, first, second, n);
    }
    if (!frame) {
        return nullptr;
    }
    frame->metadata.sample_rate = synthesiser->working_rate;
    audioframe* out = audioframe_resample(synthesiser->resampler, frame, synthesiser->output_rate);
    audioframe_destroy(frame);
    return out;
}
