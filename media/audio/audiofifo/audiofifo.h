// audiofifo: the jitter-absorbing queue of audio frames at the consuming end of a connection.
// Producers add whole frames of any length through its audio_input; the consumer takes frames of
// exactly the size it needs (splits are views, so equal sizes copy nothing). On the way it
// tracks the noise floor and the share of concealed audio, fades audio in and out around gaps,
// lends the consumer silence up to the allowed underflow and pays it back by dropping as much
// late audio, stretches or shrinks its contents by SOLA on request, limits the gain when it
// turns float audio into 16-bit, and keeps the producer's late-sample notices.
//
// 1. audiofifo_create(env, size_ms, type, fade); connect a producer to audiofifo_get_input.
// 2. Consumer: audiofifo_get_frame, _stretch, _shrink, _fullness_ms, _get_energy, ... on its own
//    thread; the producer's thread adds frames. Both meet on the FIFO's spin lock.
// 3. Disconnect the input, then audiofifo_destroy.
// The getters of values that adding a frame changes (space, rate, type, noise floor, concealed
// fraction, times since the last addition) take the lock too, so either thread may ask.
#pragma once

#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct media_clock;

static const uint32_t AUDIOFIFO_FRAME_MARKER_OK = 0xABCDC001u;
static const uint32_t AUDIOFIFO_FRAME_MARKER_DEAD = 0x0BADDEADu;
static const int AUDIOFIFO_MAX_LATE_SAMPLE_NOTIFICATIONS = 16;

struct audiofifo_late_sample_notification
{
    uint16_t late_ms;
    uint16_t length_ms;
};

// All counters are zeroed by a reset. The second and third are kept for the reports of the
// resynchronising FIFO and never counted here.
struct audiofifo_stats
{
    uint32_t samples_added;
    uint32_t spare_overflow;
    uint32_t spare_unused;
    uint32_t samples_short;
    uint32_t splits;
    uint32_t joins;
    uint32_t stretches;
    uint32_t shrinks;
    uint32_t frames_added;
    uint32_t frames_not_real;
    uint32_t frames_faded;
    uint32_t gaps_51_100;
    uint32_t gaps_101_200;
    uint32_t gaps_201_500;
    uint32_t gaps_over_500;
};

static const int AUDIOFIFO_STATS_COUNTERS = 15;

struct audiofifo_node
{
    uint32_t marker;
    audioframe* frame;
    audiofifo_node* next; // towards the tail (older)
    audiofifo_node* prev; // towards the head (newer)
};

typedef bool (*audiofifo_lipsync_fn)(void* arg, audio_connection_lipsync_data* data);

struct audiofifo
{
    media_environment* env;
    media_block_allocator* block_allocator;
    audioframe_context* afc;
    media_clock* clock;
    uint32_t marker;
    PlatformSpinLock lock;
    audio_sample_type sample_type;
    audio_sample_type desired_sample_type;
    float size_ms;
    uint32_t noise_floor_updates;
    audio_input ai;
    audiofifo_node head; // newest side
    audiofifo_node tail; // oldest side
    audiofifo_stats stats;
    float buffered_ms;
    float noise_floor;
    float concealed_fraction;
    float previous_fraction;
    float fade_gain_db;
    float clip_gain;
    float clip_limit;
    uint32_t clip_quiet_count;
    float window_ms;
    float window_real_ms;
    float ms_since_reset;
    float allowed_underflow_ms;
    float underflow_debt_ms;
    float last_energy;
    bool fade_enabled;
    bool clip_limiting;
    int8_t fade_state;
    uint32_t sample_rate;
    uint32_t desired_sample_rate;
    int32_t num_frames;
    uint64_t last_add_ms;
    uint64_t last_real_add_ms;
    audiofifo_lipsync_fn lipsync;
    void* lipsync_arg;
    uint32_t marker2;
    int32_t num_late_sample_notifications;
    audiofifo_late_sample_notification late[AUDIOFIFO_MAX_LATE_SAMPLE_NOTIFICATIONS];
};

// Null env: the default environment. Fatal when the block cannot be had.
audiofifo* audiofifo_create(media_environment* env, float fifo_size_ms,
                            audio_sample_type sample_type, bool fade);
// The input must be disconnected. Null is ignored.
void audiofifo_destroy(audiofifo* f);

// Takes its own reference; false when the frame was refused (full FIFO).
bool audiofifo_add_frame(audiofifo* f, audioframe* frame);
// A new frame of exactly num_samples samples of type (the caller owns it), or null.
audioframe* audiofifo_get_frame(audiofifo* f, audio_sample_type type, unsigned sample_rate,
                                unsigned num_samples);
// SOLA at the oldest or newest end; true when the contents changed.
bool audiofifo_stretch(audiofifo* f, bool oldest, float ms);
bool audiofifo_shrink(audiofifo* f, bool oldest, float ms);

float audiofifo_fullness_ms(audiofifo* f);
float audiofifo_space_left_ms(audiofifo* f);
float audiofifo_get_energy(audiofifo* f);
bool audiofifo_peek_tail_is_real(audiofifo* f);
// Copies and clears the stored notices; returns how many.
int audiofifo_get_late_sample_notifications(audiofifo* f, audiofifo_late_sample_notification* dest,
                                            int dest_size);
void audiofifo_reset(audiofifo* f);

void audiofifo_set_clip_limiting(audiofifo* f, bool on, float limit);
void audiofifo_set_allowed_underflow(audiofifo* f, float ms);
void audiofifo_set_desired_sample_rate(audiofifo* f, unsigned rate);
void audiofifo_set_desired_sample_type(audiofifo* f, audio_sample_type type);
void audiofifo_set_lipsync_callback(audiofifo* f, audiofifo_lipsync_fn fn, void* arg);
audio_input* audiofifo_get_input(audiofifo* f);
bool audiofifo_input_connected(audiofifo* f);
unsigned audiofifo_get_sample_rate(audiofifo* f);
audio_sample_type audiofifo_sample_type(audiofifo* f);
float audiofifo_get_noise_floor(audiofifo* f);
float audiofifo_get_concealed_fraction(audiofifo* f);
audiofifo_stats* audiofifo_get_stats(audiofifo* f);
// The counters as they stand, taken under the fifo's lock: for a thread other than the one
// adding and taking frames (a status text).
audiofifo_stats audiofifo_copy_stats(audiofifo* f);
void audiofifo_stats_reset(audiofifo* f);
uint32_t audio_fifo_milliseconds_since_samples_last_added(audiofifo* f);
uint32_t audio_fifo_milliseconds_since_real_samples_last_added(audiofifo* f);
