// The codec tables of the video pipeline and their selection by codec name. The encoder and
// decoder nodes choose a table by the codec's name, create the codec through it and from then
// on only call through the table. A selected table whose create entry is empty is refused.
#pragma once

#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"

#include <cstdint>

// One codec as the framework's codec table supplies it and a configure message amends it.
struct video_codec_info
{
    const char* name;
    uint32_t bit_rate;
    uint8_t use_cabac;
    uint8_t use_discardable_frames;
    uint8_t frame_skipping_allowed;
    uint8_t vp8_family;
    uint8_t tip_restricted_media;
    uint8_t tip_video_refresh_byte;
    uint8_t reliable_transmission;
    uint8_t packetization_mode;
    uint8_t width_alignment;
    uint8_t height_alignment;
    uint32_t accepted_pixel_formats;
};

// Tables without a codec behind them in this build: all entries empty.
extern const video_encoder_fns webm_encoder_fns;
extern const video_encoder_fns vp8_encoder_fns;
extern const video_encoder_fns vp9_encoder_fns;
extern const video_encoder_fns h265_encoder_fns;
extern const video_encoder_fns svc_encoder_fns;
extern const video_encoder_fns rtv_encoder_fns;
extern const video_decoder_fns webm_decoder_fns;
extern const video_decoder_fns vp8_decoder_fns;
extern const video_decoder_fns vp9_decoder_fns;
extern const video_decoder_fns h265_decoder_fns;
extern const video_decoder_fns svc_decoder_fns;
extern const video_decoder_fns rtv_decoder_fns;
extern const video_decoder_fns rtv_sw_decoder_fns;

// The table a codec name selects (names compared exactly), null for an unknown name. The
// table may be empty: callers check its create entry.
const video_encoder_fns* video_encoder_find_codec_fns(const char* name);
const video_decoder_fns* video_decoder_find_codec_fns(const char* name);
// Appends the names of the codecs that can be created, each followed by a space; the
// characters written.
int video_encoder_get_supported_codecs(char* buffer, int size);
int video_decoder_get_supported_codecs(char* buffer, int size);
