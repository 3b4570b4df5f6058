#include "media/audio/audioframe/audioframe_convert.h"

#include "media/audio/audio_util/audio_util.h"
#include "media/audio/include/audio_assert.h"

#include <cstdio>

const int tip_subchannel_offset_array[6] = {0, 0, 1, 2, 3, 1};

namespace {

// A new frame of the type and length of the source's samples, with its metadata.
audioframe* convertShaped(audioframe* frame, audio_sample_type type)
{
    audioframe* out = audioframe_create(frame->context, type, frame->num_samples);
    out->metadata = frame->metadata;
    return out;
}

int channelsWithin(audioframe* frame, int max_channels)
{
    int channels = audio_sample_num_channels(frame->sample_type);
    return max_channels < channels ? (max_channels < 1 ? 1 : max_channels) : channels;
}

} // namespace

audioframe* audioframe_convert(audioframe* frame, audio_sample_type type)
{
    if (!frame) {
        return nullptr;
    }
    audioframe_validate(frame, "convert");
    if (frame->sample_type == type) {
        return audioframe_reference(frame);
    }
    audioframe* out = convertShaped(frame, type);
    audio_util_copy_samples(frame->samples, frame->sample_type, out->samples, type,
                            frame->num_samples);
    return out;
}

audioframe* audioframe_convert_to_s16(audioframe* frame, int max_channels)
{
    if (!frame) {
        return nullptr;
    }
    return audioframe_convert(frame,
                              num_channels_to_s16_type_array[channelsWithin(frame, max_channels)]);
}

audioframe* audioframe_convert_to_float(audioframe* frame, int max_channels)
{
    if (!frame) {
        return nullptr;
    }
    return audioframe_convert(
        frame, num_channels_to_float_type_array[channelsWithin(frame, max_channels)]);
}

audioframe* audioframe_scale(audioframe* frame, float gain)
{
    if (!frame) {
        return nullptr;
    }
    if (gain == 1.0f) {
        return audioframe_reference(frame);
    }
    audioframe* copy = audioframe_copy(frame);
    audio_util_scale_samples(copy->samples, copy->sample_type, copy->num_samples, gain);
    return copy;
}

audioframe* audio_util_scale_frame(audioframe* frame, float gain)
{
    return audioframe_scale(frame, gain);
}

audioframe* audioframe_convert_and_scale(audioframe* frame, audio_sample_type s16_type, float gain0,
                                         float gain1)
{
    if (!frame) {
        return nullptr;
    }
    audioframe_validate(frame, "convert and scale");
    ZV_AUDIO_ASSERT(audio_sample_is_float_type(frame->sample_type),
                    "audio_sample_is_float_type(frame->sample_type)");
    ZV_AUDIO_ASSERT(audio_sample_is_s16_type(s16_type), "audio_sample_is_s16_type(type)");
    audioframe* frame1 = audioframe_convert(frame, float_version_of_sample_type[s16_type]);
    ZV_AUDIO_ASSERT(
        audio_sample_num_channels(s16_type) == audio_sample_num_channels(frame1->sample_type),
        "audio_sample_num_channels(type)==audio_sample_num_channels(frame1->sample_type)");
    audioframe* out = convertShaped(frame1, s16_type);
    audio_copy_samples_float_to_s16(
        static_cast<const float*>(frame1->samples), static_cast<short*>(out->samples),
        static_cast<unsigned>(frame1->num_samples) * audio_sample_num_channels(s16_type), gain0,
        gain1);
    audioframe_destroy(frame1);
    return out;
}

audioframe* audioframe_insert_tip_subchannel(audioframe* frame, audio_subchannel sub)
{
    if (!frame || sub == AUDIO_SUBCHANNEL_NONE) {
        return audioframe_reference(frame);
    }
    ZV_AUDIO_ASSERT(sub > AUDIO_SUBCHANNEL_NONE && sub <= AUDIO_SUBCHANNEL_SINGLE_SCREEN_MAIN,
                    "sub<=5");
    ZV_AUDIO_ASSERT(frame->sample_type == AS_S16, "frame->sample_type==AS_S16");
    audioframe* out = convertShaped(frame, AS_FLOAT_LCRA);
    const short* in = static_cast<const short*>(frame->samples);
    float* lcra = static_cast<float*>(out->samples);
    int channel = tip_subchannel_offset_array[sub];
    for (int i = 0; i < frame->num_samples; ++i) {
        float* d = lcra + 4 * i;
        if (sub == AUDIO_SUBCHANNEL_SINGLE_SCREEN_MAIN) {
            float third = static_cast<float>(in[i]) * 0.3333f;
            d[0] = d[1] = d[2] = third;
            d[3] = 0.0f;
        } else {
            d[0] = d[1] = d[2] = d[3] = 0.0f;
            d[channel] = static_cast<float>(in[i]);
        }
    }
    return out;
}

audioframe* audioframe_extract_tip_subchannel(audioframe* frame, audio_subchannel sub)
{
    if (!frame || sub == AUDIO_SUBCHANNEL_NONE) {
        return audioframe_reference(frame);
    }
    ZV_AUDIO_ASSERT(sub > AUDIO_SUBCHANNEL_NONE && sub <= AUDIO_SUBCHANNEL_SINGLE_SCREEN_MAIN,
                    "sub<=5");
    ZV_AUDIO_ASSERT(frame->sample_type == AS_FLOAT_LCRA, "frame->sample_type==AS_FLOAT_LCRA");
    audioframe* out = convertShaped(frame, AS_FLOAT);
    const float* lcra = static_cast<const float*>(frame->samples);
    float* mono = static_cast<float*>(out->samples);
    int channel = tip_subchannel_offset_array[sub];
    for (int i = 0; i < frame->num_samples; ++i) {
        const float* s = lcra + 4 * i;
        mono[i] = sub == AUDIO_SUBCHANNEL_SINGLE_SCREEN_MAIN ? s[0] + s[1] + s[2] : s[channel];
    }
    return out;
}

void audio_util_split_stereo_center_diff(const short* stereo, int n, short* center, short* diff)
{
    for (int i = 0; i < n; ++i) {
        int l = stereo[2 * i];
        int r = stereo[2 * i + 1];
        center[i] = static_cast<short>((l + r) >> 1);
        diff[i] = static_cast<short>((l - r) >> 1);
    }
}

bool audioframe_stereo_center_diff_split(audioframe* frame, audioframe** out)
{
    if (!frame) {
        return false;
    }
    audioframe* s16 = audioframe_convert_to_s16(frame, 2);
    int num_channels = audio_sample_num_channels(s16->sample_type);
    if (num_channels == 1) {
        out[0] = s16;
        out[1] = nullptr;
        return true;
    }
    ZV_AUDIO_ASSERT(num_channels == 2, "num_channels==2");
    out[0] = convertShaped(s16, AS_S16);
    out[1] = convertShaped(s16, AS_S16);
    audio_util_split_stereo_center_diff(static_cast<const short*>(s16->samples), s16->num_samples,
                                        static_cast<short*>(out[0]->samples),
                                        static_cast<short*>(out[1]->samples));
    audioframe_destroy(s16);
    return true;
}

audioframe* audioframe_stereo_center_diff_combine(audioframe* center, audioframe* diff)
{
    ZV_AUDIO_ASSERT(center->num_samples == diff->num_samples,
                    "center->num_samples==diff->num_samples");
    ZV_AUDIO_ASSERT(center->sample_type == AS_S16, "center->sample_type==AS_S16");
    ZV_AUDIO_ASSERT(diff->sample_type == AS_S16, "diff->sample_type==AS_S16");
    audioframe* out = audioframe_create_from_s16_center_diff(
        center->context, static_cast<const short*>(center->samples),
        static_cast<const short*>(diff->samples), center->num_samples);
    out->metadata = center->metadata;
    return out;
}
