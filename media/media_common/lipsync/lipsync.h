// Lip sync: plays the audio and the video of one remote participant with the same end-to-end
// delay. Each stream has a sender time (an NTP time and the RTP timestamp it belongs to, from
// RTCP sender reports) and a render time (the NTP time at which an RTP timestamp is being played
// out). A run derives each stream's delay and the skew between them, and gives target render
// times that delay both streams to the larger of the two delays.
//
// 1. lipsync_init(&ls, env, name) inside the owner (the audio decoder); nothing to destroy.
// 2. Set the four times as they arrive (lipsync_set_*_time); lipsync_run on every fresh audio
//    render time. A target whose clock rate is 0 is invalid: the caller keeps its own timing.
// 3. Decoders of one synchronisation group share the target render time through the
//    process-wide table (lipsync_sync_*), keyed by a non-zero group key.
// The jitter tracker estimates from arrival times which RTP timestamp of a stream is due to be
// rendering now; the video decoder uses it as its render time.
// A lipsync and a jitter tracker belong to their owner's thread; the table has its own lock.
#pragma once

#include <cstdint>

struct media_environment;
struct media_clock;

// A time point; clock_rate 0 marks it invalid.
struct ls_ts_t
{
    uint64_t ntp_time; // 32.32
    uint32_t rtp_timestamp;
    uint32_t clock_rate;
    uint32_t stream_id; // tells that a stream was replaced
};

// The video side's times handed to the audio decoder (48 bytes).
struct ls_link_v2a_t
{
    ls_ts_t video_sender_time;
    ls_ts_t video_render_time;
};

static const uint32_t LIPSYNC_AGE_STALE = 1000;

struct lipsync
{
    media_environment* environment;
    media_clock* clock;
    ls_ts_t audio_sender_time;
    ls_ts_t audio_render_time;
    ls_ts_t video_sender_time;
    ls_ts_t video_render_time;
    uint32_t audio_sender_age;
    uint32_t audio_render_age;
    uint32_t video_sender_age;
    uint32_t video_render_age;
    uint32_t video_render_stream_id;
    uint32_t audio_render_stream_id;
    uint64_t last_run_ms; // of the last run that computed a skew; 0 = never
    uint32_t runs;
    uint32_t out_of_range;
    uint32_t in_range;
    float threshold_ms;
    float last_skew_ms; // audio delay minus video delay
    bool enabled;       // kept for the owner; runs do not consult it
    const char* name;
};

struct lipsync_jitter_tracker
{
    media_environment* environment;
    media_clock* clock;
    uint32_t clock_rate;
    uint32_t stream_id;
    uint32_t samples;
    uint32_t consecutive_outliers;
    uint64_t last_timestamp;
    uint64_t units_per_tick; // NTP units per RTP tick
    int64_t offset;          // arrival NTP minus timestamp x units per tick
    int64_t outlier_threshold;
};

// Process-wide switches, set by the media framework's debug commands.
extern uint8_t global_lipsync_enable;
extern float video_delay_skew_ms;
// Extra skew added to outgoing lip-sync times, in NTP units (0 at start).
extern int64_t debug_additional_ntp_skew;

// Null environment: the default one. Makes sure the synchronisation table exists.
void lipsync_init(lipsync* ls, media_environment* env, const char* name);
void lipsync_set_audio_sender_time(lipsync* ls, ls_ts_t time);
void lipsync_set_audio_render_time(lipsync* ls, ls_ts_t time);
void lipsync_set_video_sender_time(lipsync* ls, ls_ts_t time);
void lipsync_set_video_render_time(lipsync* ls, ls_ts_t time);
void lipsync_enable(lipsync* ls, bool enable);
void lipsync_run(lipsync* ls, ls_ts_t* video_target, ls_ts_t* audio_target);
// "LipSyncSkewMS" and "LipSyncLastMS" lines once a skew was computed; returns the characters
// written.
unsigned lipsync_get_report(lipsync* ls, char* buffer, unsigned size);
unsigned lipsync_get_debug(lipsync* ls, char* buffer, unsigned size);

// The synchronisation table (any thread). Keys are non-zero.
void lipsync_sync_set_target_render(unsigned long long key, const ls_ts_t* time);
// Leaves *time alone when the key is absent.
void lipsync_sync_get_target_render(unsigned long long key, ls_ts_t* time);
void lipsync_sync_clear_state(unsigned long long key);
// Current capacity of the table (for diagnostics and tests).
unsigned lipsync_sync_capacity();

void lipsync_jitter_tracker_init(lipsync_jitter_tracker* jt, media_environment* env);
void lipsync_jitter_tracker_add_sample(lipsync_jitter_tracker* jt, unsigned long long rtp_timestamp,
                                       unsigned clock_rate, unsigned stream_id);
bool lipsync_jitter_tracker_get_result(lipsync_jitter_tracker* jt, ls_ts_t* result);
