// audio_resync_fifo: joins a producer on its own clock (a decoder fed by the network, a capture
// device) to a consumer that pulls fixed 10 or 20 ms blocks on another clock (the mixer, the
// playout device). Frames pass a resampler to the consumer's rate into an audiofifo of 1100 ms.
// Every get records the fill level in a histogram and, from it, decides whether to stretch or
// shrink the buffered audio by 10 ms (preferring quiet moments), so that the buffer stays just
// deep enough for the jitter seen. It also trims a grossly overfull buffer, plays silence while
// warming up, asks its producer for more when it runs low, carries RTP and NTP timing through
// for lip sync and writes the "RFifo" report line.
//
// 1. audio_resync_fifo_create(env, rate, name); producers connect to audio_resync_fifo_get_input.
// 2. The consumer calls the gets on its own thread; a get never fails (missing audio is silence).
// 3. Disconnect the producer, then audio_resync_fifo_destroy.
#pragma once

#include "media/audio/audiofifo/audiofifo.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdint>

struct histogram;
struct resampler;

// Requests to the producer.
static const int AUDIO_RESYNC_FIFO_REQUEST_LOW = 1;
static const int AUDIO_RESYNC_FIFO_REQUEST_EMPTY = 3;
static const int AUDIO_RESYNC_FIFO_REQUEST_WARMING_UP = 5;

enum audio_resync_fifo_decision : uint32_t {
    AUDIO_RESYNC_FIFO_DECISION_NONE = 0,
    AUDIO_RESYNC_FIFO_DECISION_STRETCH = 1,
    AUDIO_RESYNC_FIFO_DECISION_STRETCH_LIPSYNC = 2,
    AUDIO_RESYNC_FIFO_DECISION_SHRINK = 3,
    AUDIO_RESYNC_FIFO_DECISION_SHRINK_OVERFULL = 4
};

// Counters cleared at every report, then the same as totals cleared by a full reset.
struct audio_resync_fifo_counters
{
    uint32_t stretches;
    uint32_t shrinks;
    uint32_t requests_more; // codes 3 and 5
    uint32_t ensure_fullness_requests;
    uint32_t underruns;
    uint32_t lipsync_stretches;
    uint32_t low_water_requests; // code 1
};

struct audio_resync_fifo_stats
{
    audiofifo_stats fifo;
    float energy_at_evaluation;
    float noise_floor_at_evaluation;
    uint32_t gets_served;
    audio_resync_fifo_counters now;
    audio_resync_fifo_counters total;
    uint32_t samples_discarded;
    uint32_t missed_get_ms;
    uint32_t gets_since_report;
    uint32_t opportunities;
    uint32_t wanted_stretch;
    uint32_t wanted_shrink;
    uint32_t fill_count;
    uint32_t sender_time_gets;
    float centile_10;
    float centile_90;
    float average_fill;
    float gd;
    float jt;
    float lng;
    float lowest_lipsync_ms;
    float highest_lipsync_ms;
    float fill_sum;
    float lowest_fill;
    float highest_fill;
    float report_lowest_fill;
    float report_highest_fill;
};

struct audio_resync_fifo
{
    media_environment* env;
    media_block_allocator* block_allocator;
    audioframe_context* afc;
    media_clock* clock;
    uint32_t gets;
    float served_ms;
    float last_evaluation_ms;
    uint32_t resets;
    uint32_t sample_rate;
    uint32_t input_sample_rate;
    int32_t frame_size;
    float frame_duration_ms;
    resampler* r;
    audiofifo* fifo;
    histogram* h;
    uint32_t decision;
    bool quiet_previous;
    bool producer_paced_previous;
    bool test_up;
    bool test_down;
    bool ensure_fullness_mode;
    bool asked_for_more;
    // Set by the connection notice on the framework's thread, taken by the device thread.
    std::atomic<bool> reset_requested;
    float quiet_margin_db;
    float ms_per_sample;
    float min_delay_ms;
    float low_water_ms;
    float step_ms;
    float smoothed_energy;
    float lipsync_ms;
    float low_threshold_ms;
    float high_threshold_ms;
    float delay_target_ms;
    uint64_t lipsync_offset;
    uint64_t last_get_us;
    uint64_t last_report_us;
    uint32_t underrun_run;
    uint32_t gets_since_adjustment;
    uint32_t samples_added_at_report;
    int32_t surplus;
    uint32_t samples_requested;
    PlatformSpinLock lipsync_lock;
    uint32_t rtp_refresh_counter;
    uint32_t test_period;
    audio_connection_lipsync_data lipsync_reference;
    audio_resync_fifo_stats stats;
    std::atomic<const char*> status_text; // written by both threads, read for the status text
    char name[64];
};

audio_resync_fifo* audio_resync_fifo_create(media_environment* env, unsigned sample_rate,
                                            const char* name);
// Null is ignored.
void audio_resync_fifo_destroy(audio_resync_fifo* f);

audio_input* audio_resync_fifo_get_input(audio_resync_fifo* f);
bool audio_resync_fifo_input_connected(audio_resync_fifo* f);
void audio_resync_fifo_set_sample_rate(audio_resync_fifo* f, unsigned rate);
void audio_resync_fifo_match_input_sample_rate(audio_resync_fifo* f);
unsigned audio_resync_fifo_get_sample_rate(audio_resync_fifo* f);

// Gets: frames owned by the caller. producer_paced: the producer, not a device clock, sets the
// pace of the gets (no time-scaling then).
audioframe* audio_resync_fifo_get_samples(audio_resync_fifo* f, audio_sample_type type, int n,
                                          bool producer_paced);
audioframe* audio_resync_fifo_get_frame(audio_resync_fifo* f, audio_sample_type type,
                                        int num_samples, bool producer_paced);
audioframe* audio_resync_fifo_get_10ms_frame(audio_resync_fifo* f, audio_sample_type type,
                                             bool producer_paced);
audioframe* audio_resync_fifo_get_20ms_frame(audio_resync_fifo* f, audio_sample_type type,
                                             bool producer_paced);
// dest is left untouched when there is no frame; true when it was filled.
bool audio_resync_fifo_get_samples_s16(audio_resync_fifo* f, short* dest, int n,
                                       bool producer_paced);
bool audio_resync_fifo_get_samples_float(audio_resync_fifo* f, float* dest, int n,
                                         bool producer_paced);
bool audio_resync_fifo_get_10ms_s16(audio_resync_fifo* f, short* dest, int dest_len,
                                    bool producer_paced);

bool audio_resync_fifo_ensure_fullness(audio_resync_fifo* f, float ms);
void audio_resync_fifo_missed_gets(audio_resync_fifo* f, int ms);
void audio_resync_fifo_reset(audio_resync_fifo* f);
void audio_resync_fifo_stats_reset(audio_resync_fifo* f, bool all);
audio_resync_fifo_stats* audio_resync_fifo_get_stats(audio_resync_fifo* f);
// Appends the "RFifo" report; returns its length (0 for null).
int audio_resync_fifo_get_stats_string(audio_resync_fifo* f, char* buf, int len);

float audio_resync_fifo_get_energy(audio_resync_fifo* f);
float audio_resync_fifo_get_noise_floor(audio_resync_fifo* f);
float audio_resync_fifo_fullness_ms(audio_resync_fifo* f);
float audio_reync_fifo_get_concealed_fraction(audio_resync_fifo* f);
void audio_resync_fifo_set_clip_limiting(audio_resync_fifo* f, bool on, float limit);
audio_sample_type audio_resync_fifo_sample_type(audio_resync_fifo* f);
void audio_resync_fifo_set_min_delay(audio_resync_fifo* f, unsigned ms);
void audio_resync_fifo_set_test_parameters(audio_resync_fifo* f, unsigned period);
