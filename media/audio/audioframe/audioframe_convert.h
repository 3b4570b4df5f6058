// Frame-level conversions: sample type and channel count, gains, TIP subchannel packing and the
// stereo centre/difference split. Each returns a frame (or a new reference) that the caller
// owns, from the source frame's context; a null frame gives null. The source is never changed.
#pragma once

#include "media/audio/audioframe/audioframe.h"

// The TIP subchannels: which position of a multi-screen room a mono stream belongs to.
enum audio_subchannel : int32_t {
    AUDIO_SUBCHANNEL_NONE = 0,
    AUDIO_SUBCHANNEL_LEFT = 1,
    AUDIO_SUBCHANNEL_CENTRE = 2,
    AUDIO_SUBCHANNEL_RIGHT = 3,
    AUDIO_SUBCHANNEL_AUXILIARY = 4,
    AUDIO_SUBCHANNEL_SINGLE_SCREEN_MAIN = 5
};

// The channel of an LCRA frame that carries each subchannel.
extern const int tip_subchannel_offset_array[6];

// The same type gives a new reference.
audioframe* audioframe_convert(audioframe* frame, audio_sample_type type);
// To the 16-bit (float) type of min(max_channels, the frame's channels) channels.
audioframe* audioframe_convert_to_s16(audioframe* frame, int max_channels);
audioframe* audioframe_convert_to_float(audioframe* frame, int max_channels);
// Gain exactly 1 gives a new reference; otherwise a scaled copy.
audioframe* audioframe_scale(audioframe* frame, float gain);
audioframe* audio_util_scale_frame(audioframe* frame, float gain);
// A float frame to the 16-bit type s16_type (same channel count) with a gain ramp from gain0 to
// gain1 across the frame.
audioframe* audioframe_convert_and_scale(audioframe* frame, audio_sample_type s16_type, float gain0,
                                         float gain1);

// A mono 16-bit frame into an AS_FLOAT_LCRA frame with the sample in the subchannel's channel
// (single-screen main: a third of it in left, centre and right).
audioframe* audioframe_insert_tip_subchannel(audioframe* frame, audio_subchannel sub);
// The subchannel of an AS_FLOAT_LCRA frame as an AS_FLOAT frame (single-screen main: the sum of
// left, centre and right).
audioframe* audioframe_extract_tip_subchannel(audioframe* frame, audio_subchannel sub);

// centre = (L + R) >> 1, difference = (L - R) >> 1 for n sample frames.
void audio_util_split_stereo_center_diff(const short* stereo, int n, short* center, short* diff);
// Stereo: out[0] centre, out[1] difference (two new AS_S16 frames). Mono: out[0] the 16-bit
// frame, out[1] null. False only for a null frame.
bool audioframe_stereo_center_diff_split(audioframe* frame, audioframe** out);
// The stereo frame back from two AS_S16 frames, with the centre frame's metadata.
audioframe* audioframe_stereo_center_diff_combine(audioframe* center, audioframe* diff);
