// The speech codecs under the IPP wrapper, found by their codec names ("IPP_G711A", ...) and
// run one frame at a time on 16-bit mono PCM at the codec's own rate. Each codec comes from a
// system library; encoder and decoder states are the library's own.
//
// 1. usc_speech_find(name) gives the codec's description (null for a codec not carried).
// 2. usc_speech_encoder_create / usc_speech_decoder_create per stream; null on failure.
// 3. usc_speech_encode: frame_samples samples in, one frame's bytes out.
//    usc_speech_decode: one frame's bytes (length 0: loss concealment) with the frame's rate
//    index, frame_samples samples out.
// 4. usc_speech_encoder_destroy / usc_speech_decoder_destroy.
#pragma once

#include <cstdint>

struct usc_speech_codec
{
    const char* name;
    uint32_t sample_rate;
    int frame_samples;
    int max_frame_bytes;
};

struct usc_speech_state;

const usc_speech_codec* usc_speech_find(const char* name);

usc_speech_state* usc_speech_encoder_create(const usc_speech_codec* codec, uint32_t bit_rate,
                                            bool vad);
// Returns the bytes written (at most max_frame_bytes), or a negative value on failure.
int usc_speech_encode(usc_speech_state* state, const int16_t* samples, uint8_t* out);
void usc_speech_encoder_destroy(usc_speech_state* state);

usc_speech_state* usc_speech_decoder_create(const usc_speech_codec* codec, uint32_t bit_rate);
// Returns the samples written (frame_samples), or a negative value when the frame is refused.
int usc_speech_decode(usc_speech_state* state, const uint8_t* in, int length, int rate_index,
                      int16_t* out);
void usc_speech_decoder_destroy(usc_speech_state* state);
