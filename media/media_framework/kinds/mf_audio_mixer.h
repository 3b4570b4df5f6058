// The "audio_mixer" object kind: a mixer node whose entries the client numbers; entry n has
// input n and output n. The object paces the node frame by frame (20 ms) from its periodic run,
// waiting up to a quarter frame for late inputs, wakes its consumers after each mixed frame,
// reports a new loudest speaker at once and its inputs every second.
//
// Producers (decoders, the audio I/O capture output, streamers) connect to its inputs and
// consumers (encoders, the audio I/O playback inputs) to its outputs. Every entry runs on the
// worker that owns the object.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <cstdint>

struct mf_audio_mixer_message_t
{
    uint32_t max_channels;
    uint32_t index;
    uint32_t delay_ms;
    uint32_t input_index;
    uint32_t output_index;
    uint32_t muted;
    uint32_t min_switch_time;
    uint32_t sensitivity;
    uint8_t comfort_noise; // flags
    uint8_t is_peer;
    uint8_t exclude_from_loudest_speaker;
    uint8_t type; // 1 normal .. 6 tip_single_screen_main, 7 another word
    uint8_t enabled;
    uint8_t max_channels_present;
    uint8_t input_index_present;
    uint8_t output_index_present;
    uint8_t type_present;
    uint8_t enabled_present;
};

enum mf_audio_mixer_message_number_t : unsigned {
    MF_AUDIO_MIXER_CONFIGURE = 1,
    MF_AUDIO_MIXER_MIN_DELAY,
    MF_AUDIO_MIXER_AUDIO_LEVEL,
    MF_AUDIO_MIXER_VOICE_SWITCHING,
    MF_AUDIO_MIXER_USAGE_HINT,
    MF_AUDIO_MIXER_TRACE,
    MF_AUDIO_MIXER_STATS_RESET
};

// The mixer report's buffer: the report and each entry's chunk.
static const unsigned MF_AUDIO_MIXER_REPORT_SIZE = 16256;

struct mixer;

// The kind context (object->context).
struct mf_audio_mixer_context
{
    mf_global_context_t* instance;
    mf_object_t* owner;
    mixer* node;
    uint32_t frame_size;
    uint64_t last_report_time;
    int32_t waited;
    bool trace_on;
};

extern const mf_receiver_desc_t mf_audio_mixer_receiver;
extern const mf_object_call_table_t mf_audio_mixer_call_table;

unsigned mf_process_audio_mixer_message(mf_global_context_t* mf, uint64_t object,
                                        mf_audio_mixer_message_t* record, char* text,
                                        unsigned length);
