// The shared encoder: encoder nodes that send the same frames (the mixer stamps one stream
// identifier per rate class) with the same codec description encode each frame once. One entry
// per distinct description and stream identifier lives in a process-wide table of 4096 buckets;
// each entry keeps the last 4 results, so nodes that run a few frames apart still hit. A decoder
// may offer the bytes it received as the encoding of the frame it decoded from them.
//
// 1. An encoder node keeps one entry slot (null at first) and calls
//    audio_shared_encoder_encode per frame that carries a stream identifier.
// 2. Decoders call shared_encoder_decoder_input after each frame they decode.
// 3. destroy_shared_encoder(entry) when the node reconfigures or goes.
// Any thread: the table lock guards buckets and reference counts, each entry's lock its codec
// and cache (table lock first; the encode path drops it before taking the entry's).
#pragma once

#include <cstdint>

struct audio_codec_info;
struct audio_shared_encoder;
struct audioframe;

// Off by default; the media framework's debug command "audio shared_encoders on|off" sets it.
extern bool enable_shared_audio_encoders;

static const int AUDIO_SHARED_ENCODER_BUCKETS = 4096;
static const int AUDIO_SHARED_ENCODER_CACHE = 4;

// The encoding of frame (16-bit samples) in output, its byte count; 0 when not shared (flag off,
// bucket taken by another description, no memory). *input_used gets the frame's samples x 2.
int audio_shared_encoder_encode(audio_shared_encoder** entry_slot, const audio_codec_info* info,
                                uint32_t stream_id, audioframe* frame, int* input_used,
                                void* output, int capacity);
// Received bytes as the encoding of the frame decoded from them; only an existing entry of the
// same description and stream identifier takes them.
void shared_encoder_decoder_input(uint32_t stream_id, const audio_codec_info* info,
                                  audioframe* frame, const void* bytes, int length);
// Drops one reference; null is ignored.
void destroy_shared_encoder(audio_shared_encoder* entry);
