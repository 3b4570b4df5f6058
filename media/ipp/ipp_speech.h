// The speech codecs under the IPP wrapper, found by their codec names ("IPP_G711A", ...) and
// run one frame at a time on 16-bit mono PCM at the codec's own rate. Each codec comes from a
// system library; encoder and decoder states are the library's own.
//
// 1. ipp_speech_find(name) gives the codec's description (null for a codec not carried).
// 2. ipp_speech_encoder_create / ipp_speech_decoder_create per stream; null on failure.
// 3. ipp_speech_encode: frame_samples samples in, one frame's bytes out.
//    ipp_speech_decode: one frame's bytes (length 0: loss concealment) with the frame's rate
//    index, frame_samples samples out.
// 4. ipp_speech_encoder_destroy / ipp_speech_decoder_destroy.
#pragma once

#include <cstdint>

struct ipp_speech_codec
{
    const char* name;
    uint32_t sample_rate;
    int frame_samples;
    int max_frame_bytes;
};

struct ipp_speech_state;

const ipp_speech_codec* ipp_speech_find(const char* name);

ipp_speech_state* ipp_speech_encoder_create(const ipp_speech_codec* codec, uint32_t bit_rate,
                                            bool vad);
// Returns the bytes written (at most max_frame_bytes), or a negative value on failure.
int ipp_speech_encode(ipp_speech_state* state, const int16_t* samples, uint8_t* out);
void ipp_speech_encoder_destroy(ipp_speech_state* state);

ipp_speech_state* ipp_speech_decoder_create(const ipp_speech_codec* codec, uint32_t bit_rate);
// Returns the samples written (frame_samples), or a negative value when the frame is refused.
int ipp_speech_decode(ipp_speech_state* state, const uint8_t* in, int length, int rate_index,
                      int16_t* out);
void ipp_speech_decoder_destroy(ipp_speech_state* state);
