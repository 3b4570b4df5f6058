// Opus behind the audio codec tables (opus_audio_decoder_fns, opus_audio_encoder_fns). The
// decoder follows the channel count of the packets it receives up to the description's
// max_channels; the encoder follows the channel count of the frames it is given. process runs
// mono; decode_frame and encode_frame carry the channels.
#pragma once

#include "media/audio/audio_codec/audio_codec.h"

// Null for a name other than "opus"; a library failure stops the process.
void* zv_opus_decoder_create(const audio_codec_info* info);
// The new frame (48000 Hz, owned by the caller) of one packet, or of concealment without
// input; null until a control message has given the audio-frame context.
audioframe* zv_opus_decode_frame(void* context, const void* input, int input_length,
                                 int* input_used);
// Null for a name other than "opus"; the description's rate must be 48000.
void* zv_opus_encoder_create(const audio_codec_info* info);
// Complexity 6 - throttle, at least 0.
void zv_opus_encoder_set_thottle(void* context, int throttle);
