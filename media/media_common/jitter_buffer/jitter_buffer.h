// The decision part of an adaptive playout delay. It holds no media: its owner reports, at each
// poll, its current buffering delay and the time since the previous poll; at the end of each
// evaluation period the jitter buffer decides whether the owner should reset its delay to a
// target, reduce it or increase it. The owner reads the decision fields and clears them after
// acting.
//
// 1. jitter_buffer_init(jb, environment, nominal ms, floor ms) inside the owner's record.
// 2. Optionally jitter_buffer_set_min_delay / jitter_buffer_set_max_delay.
// 3. jitter_buffer_poll(jb, delay, elapsed, offset, follow delay) as the owner runs; then read
//    action, repeat_count and target_size.
// 4. jitter_buffer_destroy(jb) (nothing to free).
// The record is used by its owner's thread or under its owner's lock.
#pragma once

#include <cstdint>

struct media_environment;
struct media_clock;

enum jitter_buffer_action_t {
    JITTER_BUFFER_ACTION_NONE = 0,
    JITTER_BUFFER_ACTION_RESET = 1,
    JITTER_BUFFER_ACTION_REDUCE = 2,
    JITTER_BUFFER_ACTION_INCREASE = 3
};

struct jitter_buffer_t
{
    media_environment* environment;
    media_clock* clock;
    float nominal;
    float floor;
    float min_delay;
    float max_delay;
    // The delay to reset to (ms), valid with JITTER_BUFFER_ACTION_RESET.
    float target_size;
    int32_t action;
    // Consecutive evaluations with the same reduce or increase decision; 100 with a reset.
    int32_t repeat_count;
    float period_elapsed;
    int32_t period_polls;
    float period_sum;
    float period_min;
    float period_max;
    uint32_t evaluations;
    uint32_t bad_periods;
    uint64_t last_evaluation_us;
    uint16_t report_up;
    uint16_t report_down;
    uint16_t report_underruns;
    float report_min_delay;
    float total_elapsed;
    float last_min;
    float last_max;
    float last_average;
};

void jitter_buffer_init(jitter_buffer_t* jb, media_environment* environment, float nominal_ms,
                        float floor_ms);
void jitter_buffer_destroy(jitter_buffer_t* jb);
void jitter_buffer_set_min_delay(jitter_buffer_t* jb, float ms);
void jitter_buffer_set_max_delay(jitter_buffer_t* jb, float ms);
void jitter_buffer_poll(jitter_buffer_t* jb, float delay_ms, float elapsed_ms, float offset_ms,
                        bool follow_delay);
// Returns the characters written.
unsigned jitter_buffer_get_report_string(jitter_buffer_t* jb, char* text, unsigned size,
                                         bool reset);
unsigned jitter_buffer_get_debug_string(jitter_buffer_t* jb, char* text, unsigned size);
