// The decision part of an adaptive playout delay; it holds no media. Its owner reports at each
// poll the current buffering delay and the time since the previous poll; over an evaluation
// period the jitter buffer collects the minimum, maximum and average delay and at the period's
// end decides whether the owner should reset its delay to a target, reduce it or increase it.
//
// 1. jitter_buffer_init(&jb, env, nominal_ms, floor_ms) inside the owner; optional min/max delay.
// 2. jitter_buffer_poll at every poll; then read decision, repeat_count and target_delay and
//    clear decision once acted on. Owners act on reduce and increase once the same decision
//    came twice in a row (repeat_count >= 2), on a reset at once.
// 3. Reports and debug text as wanted; jitter_buffer_destroy does nothing.
// The owner's thread only.
#pragma once

#include <cstdint>

struct media_environment;
struct media_clock;

enum jitter_buffer_decision : int32_t {
    JITTER_BUFFER_DECISION_NONE = 0,
    JITTER_BUFFER_DECISION_RESET = 1,
    JITTER_BUFFER_DECISION_REDUCE = 2,
    JITTER_BUFFER_DECISION_INCREASE = 3
};

struct jitter_buffer_report_t
{
    uint16_t up_adjustments;
    uint16_t down_adjustments;
    uint16_t underruns;
    float min_delay_at_evaluation;
    float total_elapsed;
    float last_min;
    float last_max;
    float last_average;
};

struct jitter_buffer_t
{
    media_environment* environment;
    media_clock* clock;
    float nominal_delay; // ms; below it a poll is an underrun
    float floor;         // ms; lower bound of the target
    float min_delay;
    float max_delay;
    float target_delay; // valid with JITTER_BUFFER_DECISION_RESET
    int32_t decision;
    int32_t repeat_count;
    float period_elapsed;
    int32_t period_polls;
    float period_sum;
    float period_min;
    float period_max;
    uint32_t evaluations;
    uint32_t bad_periods;
    uint64_t last_evaluation_us;
    // Cleared by a report with reset.
    jitter_buffer_report_t report;
};

// Null environment: the default one.
void jitter_buffer_init(jitter_buffer_t* jb, media_environment* env, float nominal_ms,
                        float floor_ms);
void jitter_buffer_destroy(jitter_buffer_t* jb);
void jitter_buffer_set_min_delay(jitter_buffer_t* jb, float ms);
void jitter_buffer_set_max_delay(jitter_buffer_t* jb, float ms);
void jitter_buffer_poll(jitter_buffer_t* jb, float delay_ms, float elapsed_ms, float offset_ms,
                        bool follow_delay);
void jitter_buffer_get_report(jitter_buffer_t* jb, jitter_buffer_report_t* report, bool reset);
unsigned jitter_buffer_get_debug_string(jitter_buffer_t* jb, char* buffer, unsigned size);
// Lines of the video receive report; returns the characters written.
unsigned jitter_buffer_get_report_string(jitter_buffer_t* jb, char* buffer, unsigned size,
                                         bool reset);
