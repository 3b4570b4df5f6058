// Comfort noise behind the decoder table cn_audio_decoder_fns: each RFC 3389 payload updates the
// noise and starts a new period; every call fills the whole output with noise (16-bit mono).
#pragma once

#include "media/audio/audio_codec/audio_codec.h"

// Null for a name other than "cn".
void* cn_decoder_create(const audio_codec_info* info);
