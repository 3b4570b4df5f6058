#include "media/audio/resampler/audioframe_resampler.h"

#include "media/audio/audio_util/audio_util.h"
#include "media/audio/include/audio_assert.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <cstdio>
#include <cstring>
#include <speex/speex_resampler.h>

namespace {

// Room for one 10 ms block of four channels at 96 kHz.
const int MIX_OUT_BUFFER_VALUES = 960 * 4;

int processInterleaved(SpeexResamplerState* state, const short* in, spx_uint32_t* in_len,
                       short* out, spx_uint32_t* out_len)
{
    return speex_resampler_process_interleaved_int(state, in, in_len, out, out_len);
}

int processInterleaved(SpeexResamplerState* state, const float* in, spx_uint32_t* in_len,
                       float* out, spx_uint32_t* out_len)
{
    return speex_resampler_process_interleaved_float(state, in, in_len, out, out_len);
}

void dropState(audioframe_resampler* afr)
{
    if (afr->state) {
        speex_resampler_destroy(afr->state);
    }
    afr->state = nullptr;
    afr->in_rate = 0;
    afr->out_rate = 0;
    afr->channels = 0;
}

} // namespace

audioframe_resampler* audioframe_resampler_create(media_environment* env, const char*)
{
    ensure_media_environment(&env);
    auto* afr = static_cast<audioframe_resampler*>(
        media_block_alloc(env->default_block_allocator, sizeof(audioframe_resampler)));
    if (!afr) {
        return nullptr;
    }
    std::memset(afr, 0, sizeof *afr);
    afr->env = env;
    afr->block_allocator = env->default_block_allocator;
    afr->afc = env->afc;
    return afr;
}

void audioframe_resampler_destroy(audioframe_resampler* afr)
{
    if (!afr) {
        return;
    }
    dropState(afr);
    media_block_free(afr->block_allocator, afr);
}

void audioframe_resampler_set_sample_rates(audioframe_resampler* afr, unsigned in_rate,
                                           unsigned out_rate, unsigned channels)
{
    if (in_rate == out_rate) {
        dropState(afr);
        return;
    }
    ZV_AUDIO_ASSERT(in_rate != 0, "in_rate!=0");
    ZV_AUDIO_ASSERT(out_rate != 0, "out_rate!=0");
    if (afr->state && channels != afr->channels) {
        dropState(afr);
    }
    if (afr->state) {
        if (afr->in_rate == in_rate && afr->out_rate == out_rate) {
            return;
        }
        if (speex_resampler_set_rate(afr->state, in_rate, out_rate) == RESAMPLER_ERR_SUCCESS) {
            afr->in_rate = in_rate;
            afr->out_rate = out_rate;
        } else {
            dropState(afr);
        }
        return;
    }
    int err = 0;
    afr->state =
        speex_resampler_init(channels, in_rate, out_rate, AUDIOFRAME_RESAMPLER_QUALITY, &err);
    if (!afr->state || err != RESAMPLER_ERR_SUCCESS) {
        dropState(afr);
        return;
    }
    afr->in_rate = in_rate;
    afr->out_rate = out_rate;
    afr->channels = channels;
}

audioframe* audioframe_resample(audioframe_resampler* afr, audioframe* frame, unsigned out_rate)
{
    if (!frame) {
        return nullptr;
    }
    unsigned in_sample_rate = frame->metadata.sample_rate;
    ZV_AUDIO_ASSERT(in_sample_rate != 0, "in_sample_rate!=0");
    unsigned channels = static_cast<unsigned>(audio_sample_num_channels(frame->sample_type));
    audioframe_resampler_set_sample_rates(afr, in_sample_rate, out_rate, channels);
    if (in_sample_rate == out_rate) {
        return audioframe_reference(frame);
    }
    if (!afr->state) {
        return nullptr;
    }
    uint64_t n = static_cast<uint64_t>(frame->num_samples);
    uint64_t room = static_cast<uint64_t>(out_rate) * n / in_sample_rate;
    audioframe* out =
        audioframe_create(frame->context, frame->sample_type, static_cast<int>(room + 2));
    out->metadata = frame->metadata;
    out->metadata.sample_rate = out_rate;
    spx_uint32_t in_len = static_cast<spx_uint32_t>(n);
    spx_uint32_t out_len = static_cast<spx_uint32_t>(room);
    int err;
    if (audio_sample_is_float_type(frame->sample_type)) {
        err = processInterleaved(afr->state, static_cast<const float*>(frame->samples), &in_len,
                                 static_cast<float*>(out->samples), &out_len);
    } else {
        err = processInterleaved(afr->state, static_cast<const short*>(frame->samples), &in_len,
                                 static_cast<short*>(out->samples), &out_len);
    }
    ZV_AUDIO_ASSERT(err == 0, "err==0");
    out->num_samples = static_cast<int32_t>(out_len);
    return out;
}

void audioframe_resample_accumulate(audioframe_resampler* afr, audioframe* frame, unsigned out_rate,
                                    audioframe* mix_frame)
{
    ZV_AUDIO_ASSERT(frame->sample_type == mix_frame->sample_type,
                    "frame->sample_type==mix_frame->sample_type");
    audioframe* resampled = audioframe_resample(afr, frame, out_rate);
    audioframe_accumulate(mix_frame, resampled);
    audioframe_destroy(resampled);
}

namespace {

// One 10 ms block of either representation.
template <typename Sample>
int resampleBlock(audioframe_resampler* afr, const Sample* in, int in_rate, Sample* out,
                  int out_rate, int channels)
{
    if (!in) {
        return 0;
    }
    ZV_AUDIO_ASSERT(in_rate != 0, "in_sample_rate!=0");
    audioframe_resampler_set_sample_rates(afr, static_cast<unsigned>(in_rate),
                                          static_cast<unsigned>(out_rate),
                                          static_cast<unsigned>(channels));
    if (in_rate == out_rate) {
        std::memmove(out, in, sizeof(Sample) * static_cast<size_t>(in_rate / 100 * channels));
        return out_rate / 100;
    }
    if (!afr->state) {
        return 0;
    }
    spx_uint32_t in_len = static_cast<spx_uint32_t>(in_rate / 100);
    spx_uint32_t out_len = static_cast<spx_uint32_t>(out_rate / 100);
    int err = processInterleaved(afr->state, in, &in_len, out, &out_len);
    ZV_AUDIO_ASSERT(err == 0, "err==0");
    return out_rate / 100;
}

} // namespace

int audioframe_resample_10ms(audioframe_resampler* afr, const short* in, int in_rate, short* out,
                             int out_rate, int channels)
{
    return resampleBlock(afr, in, in_rate, out, out_rate, channels);
}

int audioframe_resample_10ms(audioframe_resampler* afr, const float* in, int in_rate, float* out,
                             int out_rate, int channels)
{
    return resampleBlock(afr, in, in_rate, out, out_rate, channels);
}

void audioframe_resample_mix_out_10ms(audioframe_resampler* afr, const float* in, int in_rate,
                                      float* acc, int out_rate, int channels)
{
    int values = out_rate / 100 * channels;
    ZV_AUDIO_ASSERT(values >= 0 && values <= MIX_OUT_BUFFER_VALUES,
                    "out_rate/100*channels<=MIX_OUT_BUFFER_VALUES");
    float temp[MIX_OUT_BUFFER_VALUES];
    if (audioframe_resample_10ms(afr, in, in_rate, temp, out_rate, channels) == 0) {
        return;
    }
    audio_util_add_samples_float(acc, temp, static_cast<unsigned>(values));
}
