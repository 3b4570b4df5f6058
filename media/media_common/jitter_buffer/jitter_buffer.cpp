#include "media/media_common/jitter_buffer/jitter_buffer.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cmath>
#include <cstring>

namespace {

const float JITTER_BUFFER_DEFAULT_MAX_MS = 1000.0f;
const float JITTER_BUFFER_SHORT_PERIOD_MS = 250.0f;
const float JITTER_BUFFER_PERIOD_MS = 375.0f;
const float JITTER_BUFFER_LONG_PERIOD_MS = 750.0f;
const int JITTER_BUFFER_POLLS_FOR_LONG_PERIOD = 20;
const float JITTER_BUFFER_BAD_MINIMUM_MS = -400.0f;
const int32_t JITTER_BUFFER_RESET_REPEATS = 100;

float jitterBufferPeriodMs(const jitter_buffer_t* jb, float delay_ms, float offset_ms)
{
    if (std::fabs(offset_ms) > 50.0f) {
        return JITTER_BUFFER_SHORT_PERIOD_MS;
    }
    if (delay_ms > 250.0f || jb->period_polls < JITTER_BUFFER_POLLS_FOR_LONG_PERIOD) {
        return JITTER_BUFFER_PERIOD_MS;
    }
    return JITTER_BUFFER_LONG_PERIOD_MS;
}

bool jitterBufferDecideReset(jitter_buffer_t* jb, float minimum, float target)
{
    if (minimum < 0.0f || minimum > 2.0f * jb->floor) {
        jb->target_delay = target;
        jb->decision = JITTER_BUFFER_DECISION_RESET;
        jb->repeat_count = JITTER_BUFFER_RESET_REPEATS;
        return true;
    }
    return false;
}

void jitterBufferStep(jitter_buffer_t* jb, int32_t decision)
{
    jb->repeat_count = jb->decision == decision ? jb->repeat_count + 1 : 1;
    jb->decision = decision;
}

void jitterBufferEvaluate(jitter_buffer_t* jb, float delay_ms, float offset_ms, bool follow_delay)
{
    jb->last_evaluation_us = media_clock_microsecond(jb->clock);
    jb->evaluations += 1;
    float target = jb->min_delay;
    if (follow_delay && delay_ms + offset_ms > target) {
        target = delay_ms + offset_ms;
    }
    if (target < jb->floor) {
        target = jb->floor;
    }
    if (target > jb->max_delay) {
        target = jb->max_delay;
    }
    float m = jb->period_min;
    if (m < JITTER_BUFFER_BAD_MINIMUM_MS || jb->period_max > jb->max_delay) {
        jb->bad_periods += 1;
        jitterBufferDecideReset(jb, m, target);
    } else if (jb->evaluations <= 2) {
        jitterBufferDecideReset(jb, m, target);
    } else {
        float band = 0.8f * jb->nominal_delay;
        if (m > target + band) {
            jitterBufferStep(jb, JITTER_BUFFER_DECISION_REDUCE);
            jb->report.down_adjustments += 1;
        } else if (m < target - band) {
            jitterBufferStep(jb, JITTER_BUFFER_DECISION_INCREASE);
            jb->report.up_adjustments += 1;
        } else {
            jb->decision = JITTER_BUFFER_DECISION_NONE;
            jb->repeat_count = 0;
        }
    }
    jb->report.last_average = jb->period_polls > 0 ? jb->period_sum / jb->period_polls : 0.0f;
    jb->report.last_min = m;
    jb->report.last_max = jb->period_max;
    jb->report.min_delay_at_evaluation = jb->min_delay;
    jb->period_min = delay_ms;
    jb->period_max = delay_ms;
    jb->period_sum = 0.0f;
    jb->period_elapsed = 0.0f;
    jb->period_polls = 0;
}

} // namespace

void jitter_buffer_init(jitter_buffer_t* jb, media_environment* env, float nominal_ms,
                        float floor_ms)
{
    ensure_media_environment(&env);
    std::memset(jb, 0, sizeof *jb);
    jb->environment = env;
    jb->clock = env->clock;
    jb->nominal_delay = nominal_ms;
    jb->floor = floor_ms;
    jb->last_evaluation_us = media_clock_microsecond(jb->clock);
    jb->max_delay = JITTER_BUFFER_DEFAULT_MAX_MS;
}

void jitter_buffer_destroy(jitter_buffer_t*) {}

void jitter_buffer_set_min_delay(jitter_buffer_t* jb, float ms)
{
    jb->min_delay = ms;
}

void jitter_buffer_set_max_delay(jitter_buffer_t* jb, float ms)
{
    jb->max_delay = ms;
}

void jitter_buffer_poll(jitter_buffer_t* jb, float delay_ms, float elapsed_ms, float offset_ms,
                        bool follow_delay)
{
    jb->period_elapsed += elapsed_ms;
    jb->report.total_elapsed += elapsed_ms;
    // The very first period has no delay to start from: its first poll starts it (a zero
    // would pose as the period's minimum).
    if (jb->evaluations == 0 && jb->period_polls == 0) {
        jb->period_min = delay_ms;
        jb->period_max = delay_ms;
    }
    jb->period_polls += 1;
    if (jb->nominal_delay > delay_ms) {
        jb->report.underruns += 1;
    }
    jb->period_sum += delay_ms;
    if (delay_ms < jb->period_min) {
        jb->period_min = delay_ms;
    }
    if (delay_ms > jb->period_max) {
        jb->period_max = delay_ms;
    }
    if (jb->period_elapsed < jitterBufferPeriodMs(jb, delay_ms, offset_ms) &&
        delay_ms < jb->max_delay) {
        return;
    }
    jitterBufferEvaluate(jb, delay_ms, offset_ms, follow_delay);
}

void jitter_buffer_get_report(jitter_buffer_t* jb, jitter_buffer_report_t* report, bool reset)
{
    if (report) {
        *report = jb->report;
    }
    if (reset) {
        std::memset(&jb->report, 0, sizeof jb->report);
    }
}

unsigned jitter_buffer_get_debug_string(jitter_buffer_t* jb, char* buffer, unsigned size)
{
    return zv_text_append(buffer, size, "VJB: %d->%d->%d BA %d\n",
                          static_cast<int>(jb->report.last_min),
                          static_cast<int>(jb->report.last_average),
                          static_cast<int>(jb->report.last_max), static_cast<int>(jb->bad_periods));
}

unsigned jitter_buffer_get_report_string(jitter_buffer_t* jb, char* buffer, unsigned size,
                                         bool reset)
{
    unsigned used =
        zv_text_append(buffer, size, "AvgDelay %d\n", static_cast<int>(jb->report.last_average));
    if (jb->report.last_min < 20.0f || jb->report.last_max > 100.0f) {
        used += zv_text_append(buffer + used, size - used, "MinDelay %d\nMaxDelay %d\n",
                               static_cast<int>(jb->report.last_min),
                               static_cast<int>(jb->report.last_max));
    }
    if (jb->report.underruns != 0) {
        used += zv_text_append(buffer + used, size - used, "Underruns %d\n",
                               static_cast<int>(jb->report.underruns));
    }
    if (jb->report.up_adjustments + jb->report.down_adjustments > 4) {
        used += zv_text_append(buffer + used, size - used, "DelayAdjust up %d down %d\n",
                               static_cast<int>(jb->report.up_adjustments),
                               static_cast<int>(jb->report.down_adjustments));
    }
    if (reset) {
        jb->report.up_adjustments = 0;
        jb->report.down_adjustments = 0;
        jb->report.underruns = 0;
    }
    return used;
}
