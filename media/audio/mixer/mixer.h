// mixer: the conference audio mixer. Numbered entries each have an input (a resynchronising
// FIFO that absorbs arrival jitter) and an output. Once per frame period mixer_run takes one
// frame from every input, smooths its level, picks the inputs to mix (the loudest few always,
// quieter ones while they stay near the loudest), builds one mix per sample-rate class and gives
// every connected output the mix minus its own contribution, at the rate and layout its consumer
// asks for. It also follows the loudest speaker with a hold time and hysteresis.
//
// 1. mixer_create(env, name); mixer_get_input / mixer_get_output(index) make entries on first
//    use; connect producers and consumers to them.
// 2. mixer_run once per frame period from one thread (the mixer has no lock of its own).
// 3. Disconnect everything, then mixer_destroy.
#pragma once

#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/include/audio_connection.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct media_clock;
struct audio_resync_fifo;
struct audioframe_resampler;

// Process-wide switches, set by the media framework's debug commands.
extern int mixer_min_mix;           // inputs always mixed when among the loudest this many
extern int mixer_max_mix;           // size of the candidate list (1 to 16)
extern int mixer_min_max_threshold; // dB below the quieter of the two loudest that counts as quiet
extern int mixer_subtract_self;     // mix-minus on
extern int rolling_loudest;         // test mode: each input in turn is loudest for 3 s
extern int rolling_loudest_index;
extern int enable_mixer_bypass; // kept for the framework; the mixer has no bypass mode

static const int NUM_INDICES = 8;
static const int MIXER_MAX_MIX_LIMIT = 16;
static const uint32_t MIXER_MARKER = 0x4D495852u;

// Rate classes: 0..4 plain 8, 16, 32, 44.1 (and any other rate), 48 kHz; 5..7 peer 8, 16, 48.
extern const uint32_t mixer_class_rate[NUM_INDICES];
int mixer_class_index(unsigned rate, bool peer);
bool mixer_class_is_peer(int index);

typedef void (*mixer_new_loudest_fn)(void* user, int index0, float level0, int index1,
                                     float level1);
typedef void (*mixer_trace_fn)(void* user, unsigned object_id, const char* text);

struct mixer_entry
{
    uint32_t marker;
    mixer_entry* next;
    int index;
    audio_output ao;
    audio_resync_fifo* fifo;
    audioframe_resampler* self_resampler;
    int order;
    uint32_t input_rate;
    uint32_t output_rate;
    audio_sample_type output_type;
    int input_class;
    int output_class;
    int16_t heard;
    uint32_t samples_delivered;
    uint32_t samples_unused;
    uint32_t samples_refused;
    uint32_t invalid_energy;
    uint16_t switched_in;
    uint16_t switched_out;
    uint32_t silence_run;
    uint32_t below_threshold;
    float smoothed_db;
    bool input_muted;
    bool output_muted;
    bool in_candidates;
    bool mixed;
    bool was_mixed;
    bool muted_silent;
    bool comfort_noise;
    bool input_peer;
    bool output_peer;
    bool exclude_loudest;
    bool bad_audio;
    bool active;
    audio_subchannel input_subchannel;
    audio_subchannel output_subchannel;
    int16_t speaking;
    audioframe* frame;
};

struct mixer_loudest
{
    mixer_entry* entry;
    float level;
    uint64_t since_us;
    uint64_t refreshed_us;
};

struct mixer
{
    media_environment* env;
    media_block_allocator* block_allocator;
    audioframe_context* afc;
    media_clock* clock;
    uint32_t marker;
    int max_channels;
    uint32_t runs;
    int frame_size_ms;
    int hold_ms;
    float sensitivity_db;
    mixer_loudest loudest[2];
    uint32_t stream_id[NUM_INDICES];
    audioframe_resampler* cross[NUM_INDICES][NUM_INDICES];
    mixer_new_loudest_fn new_loudest;
    void* new_loudest_user;
    mixer_trace_fn trace;
    void* trace_user;
    unsigned trace_id;
    mixer_entry* entries;
    char name[64];
};

// Null when there is no memory.
mixer* mixer_create(media_environment* env, const char* name);
// Every output must be disconnected. Null is ignored.
void mixer_destroy(mixer* m);
audio_input* mixer_get_input(mixer* m, int index);
audio_output* mixer_get_output(mixer* m, int index);
// One frame period; false only when it declined to run because an input was not ready and
// wait_for_inputs was set.
bool mixer_run(mixer* m, bool wait_for_inputs);

void mixer_set_frame_size_ms(mixer* m, int ms);
void mixer_set_max_channels(mixer* m, int channels);
void mixer_set_min_delay(mixer* m, int index, unsigned ms);
void mixer_set_input_muted(mixer* m, int index, bool muted);
void mixer_set_output_muted(mixer* m, int index, bool muted);
void mixer_set_switching(mixer* m, int hold_ms, float sensitivity_db);
void mixer_set_new_loudest_callback(mixer* m, void* user, mixer_new_loudest_fn callback);
void mixer_set_usage_hint(mixer* m, bool is_input, int index, bool comfort_noise, bool is_peer,
                          bool exclude_from_loudest_speaker);
void mixer_set_subchannel_hint(mixer* m, bool is_input, int index, audio_subchannel subchannel);
void mixer_stats_reset(mixer* m);
bool mixer_get_bypass_mode(mixer* m);
void mixer_set_trace(mixer* m, mixer_trace_fn trace, void* user, unsigned object_id);

// Reports, one entry per call: *cursor null starts, and it is null again after the last entry.
// Return the characters written.
int mixer_get_input_report_string(mixer* m, void** cursor, char* buffer, int size);
int mixer_get_input_status_report_string(mixer* m, void** cursor, char* buffer, int size);
