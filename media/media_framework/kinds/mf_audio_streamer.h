// The "audio_streamer" object kind: plays audio blobs (16-bit PCM or WAV images from the blob
// store) into its one output in 10 ms frames, resampled to an output rate of at least 16000 Hz
// that only ever rises, over a bed of comfort noise it makes itself; reports the end of each
// blob ("AudioStreamerFinishedReport").
//
// Consumers (the mixer, the audio I/O playback inputs, encoders) connect to its output; the
// periodic run makes one frame every 10 ms on the object's worker.
#pragma once

#include "media/audio/include/audio_connection.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <cstdint>

struct mf_audio_streamer_message_t
{
    uint64_t handle;
    uint32_t volume;
    uint8_t enabled; // words: 1 yes
};

enum mf_audio_streamer_message_number_t : unsigned {
    MF_AUDIO_STREAMER_COMFORT_NOISE = 1,
    MF_AUDIO_STREAMER_BLOB_PLAY,
    MF_AUDIO_STREAMER_TRACE
};

struct audioframe_resampler;

// The kind context (object->context).
struct mf_audio_streamer_context
{
    mf_object_t* owner;
    mf_global_context_t* instance;
    int32_t output_rate;
    uint64_t requested;
    uint64_t playing;
    const int16_t* samples;
    uint32_t sample_count;
    uint32_t position;
    int32_t channels;
    int32_t blob_rate;
    const int32_t* blob_references;
    audioframe_resampler* resampler;
    bool comfort_noise;
    uint32_t comfort_noise_volume;
    int32_t noise_position;
    audio_output output;
};

extern const mf_receiver_desc_t mf_audio_streamer_receiver;
extern const mf_object_call_table_t mf_audio_streamer_call_table;

unsigned mf_process_audio_streamer_message(mf_global_context_t* mf, uint64_t object,
                                           mf_audio_streamer_message_t* record, char* text,
                                           unsigned length);
