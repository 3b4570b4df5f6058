// The speech codecs (G.711 A-law and u-law, G.722, G.729A, G.723.1, GSM-AMR, AMR-WB) behind the
// audio codec tables ipp_audio_decoder_fns and ipp_audio_encoder_fns. A run-time table maps each
// codec name of the media engine to its speech codec, its default description and its framing:
// which frame lengths a packet may hold and with which rate index each is decoded.
#pragma once

#include "media/audio/audio_codec/audio_codec.h"

struct ipp_audio_codec
{
    audio_codec_info info;
    int decoder_format;
    const char* codec_name;
    int full_index;       // rate index of a frame of the expected length
    int alt_index;        // rate index of a frame of the alternative length
    int alt_length;       // bytes; 0 when there is none
    int empty_index;      // rate index of an empty frame (loss concealment)
    int byte_swap;        // codec bytes travel with each pair swapped
    int byte_order_check; // learn the byte order from decoding failures
};

extern const ipp_audio_codec ipp_audio_codecs[];
extern const int ipp_audio_codec_count;

// Null when the description names none of the table's codecs or the codec cannot start, so
// that the codec choice tries the next table.
void* ipp_encoder_create(const audio_codec_info* info);
void* ipp_decoder_create(const audio_codec_info* info);
int ipp_decode(void* context, const void* input, int input_length, int* input_used, void* output,
               int output_capacity, int* output_used);
// The speech codecs' logging hook: it does nothing.
void ipp_printf(const char* format, ...);
