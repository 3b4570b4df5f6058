// Speex narrowband, wideband and ultra-wideband behind the audio codec tables
// (speex_audio_decoder_fns, speex_audio_encoder_fns). The mode follows the description's sample
// rate (8000, 16000 or 32000 Hz), not its name; one process call codes one frame.
#pragma once

#include "media/audio/audio_codec/audio_codec.h"

// Null for a name other than "speex_nb", "speex_wb" or "speex_uwb"; a rate without a mode stops
// the process.
void* zv_speex_decoder_create(const audio_codec_info* info);
void* zv_speex_encoder_create(const audio_codec_info* info);
