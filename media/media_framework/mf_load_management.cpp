// The CPU-usage sampler and the load management that sets an instance's throttle level.
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_internal.h"

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

std::atomic<bool> mf_auto_throttle{true};
std::atomic<uint32_t> mf_fixed_throttle{0};

namespace {

const uint32_t MF_MAX_THROTTLE_LEVEL = 6;
const uint64_t MF_LOAD_SETTLE_US = 2500000;
const uint64_t MF_LOAD_WINDOW_US = 5000000;
const uint32_t MF_LOAD_MIN_REPORTS = 5;
const uint32_t MF_OVERLOAD_LIMIT = 10;
const uint32_t MF_CALM_WINDOWS = 5;
const uint32_t MF_BUSY_SCORE = 2;

uint64_t mf_timeval_us(const timeval& t)
{
    return uint64_t(t.tv_sec) * 1000000ull + uint64_t(t.tv_usec);
}

uint64_t mf_load_now(mf_load_management* load)
{
    return media_clock_microsecond(load->environment->clock);
}

void mf_load_new_window(mf_load_management* load, uint64_t now)
{
    load->window_start = now;
    load->reports = 0;
    load->overloaded_reports = 0;
}

void mf_load_evaluate(mf_load_management* load)
{
    uint64_t now = mf_load_now(load);
    uint64_t elapsed = now - load->window_start;
    if (elapsed <= MF_LOAD_SETTLE_US) {
        return;
    }
    if (load->just_changed) {
        load->just_changed = false;
        mf_load_new_window(load, now);
        return;
    }
    if (elapsed <= MF_LOAD_WINDOW_US || load->reports < MF_LOAD_MIN_REPORTS) {
        return;
    }
    uint32_t percent = load->overloaded_reports * 100 / load->reports;
    uint32_t level = load->throttle_level.load();
    if (percent < 10) {
        load->calm_windows++;
        load->busy_score = 0;
        if (load->calm_windows >= MF_CALM_WINDOWS) {
            load->calm_windows = 0;
            load->busy_score = 0;
            if (level > 0) {
                load->throttle_level.store(level - 1);
                load->just_changed = true;
            }
        }
    } else {
        load->calm_windows = 0;
        if (percent >= 51) {
            load->busy_score++;
        } else if (load->busy_score > 0) {
            load->busy_score--;
        }
        if (load->busy_score >= MF_BUSY_SCORE) {
            load->busy_score = 0;
            load->calm_windows = 0;
            if (level < MF_MAX_THROTTLE_LEVEL) {
                load->throttle_level.store(level + 1);
                load->just_changed = true;
            }
        }
    }
    mf_load_new_window(load, now);
}

} // namespace

void mf_cpu_usage_init(mf_cpu_usage* usage)
{
    usage->last_system_time = 0;
    usage->last_user_time = 0;
    usage->process_cpu_usage.store(0);
    usage->measured_usage.store(0);
    usage->polls = 0;
    usage->last_poll_time = 0;
    zv_cpu_info(&usage->cpu_info);
    usage->total_cpu.store(usage->cpu_info.score);
    usage->available_cpu.store(usage->cpu_info.score);
    usage->available_cpu_filtered_low.store(usage->cpu_info.score);
}

float mf_cpu_filter_low(float filtered, float available)
{
    if (filtered > available) {
        return 0.5f * filtered + 0.5f * available;
    }
    return 0.98f * filtered + 0.02f * available;
}

void mf_cpu_usage_poll_linux(mf_cpu_usage* usage)
{
    rusage self;
    if (getrusage(RUSAGE_SELF, &self) != 0) {
        return;
    }
    uint64_t user = mf_timeval_us(self.ru_utime);
    uint64_t system = mf_timeval_us(self.ru_stime);
    uint64_t wall = zv_microsecond_clock();
    if (usage->polls > 0) {
        uint64_t elapsed = wall - usage->last_poll_time;
        if (elapsed < 2) {
            elapsed = 1;
        }
        double n = usage->cpu_info.logical_processors > 0 ? usage->cpu_info.logical_processors : 1;
        double used = double(system - usage->last_system_time) / (n * double(elapsed)) +
                      double(user - usage->last_user_time) / (n * double(elapsed));
        usage->process_cpu_usage.store(float(used));
        usage->measured_usage.store(float(used));
    }
    usage->last_user_time = user;
    usage->last_system_time = system;
    usage->last_poll_time = wall;
    usage->polls++;
}

void mf_cpu_usage_poll_generic(mf_cpu_usage* usage)
{
    usage->process_cpu_usage.store(0);
    usage->measured_usage.store(0);
    usage->polls++;
}

void mf_cpu_usage_poll(mf_cpu_usage* usage)
{
    mf_cpu_usage_poll_linux(usage);
    float total = usage->cpu_info.score;
    float available =
        total * (1.0f - (usage->measured_usage.load() - usage->process_cpu_usage.load()));
    usage->total_cpu.store(total);
    usage->available_cpu.store(available);
    usage->available_cpu_filtered_low.store(
        mf_cpu_filter_low(usage->available_cpu_filtered_low.load(), available));
}

float mf_get_process_cpu_usage(mf_cpu_usage* usage)
{
    return usage->process_cpu_usage.load();
}

float mf_get_available_cpu(mf_cpu_usage* usage)
{
    return usage->available_cpu.load();
}

float mf_get_available_cpu_filtered_low(mf_cpu_usage* usage)
{
    return usage->available_cpu_filtered_low.load();
}

float mf_get_total_cpu(mf_cpu_usage* usage)
{
    return usage->total_cpu.load();
}

void mf_load_management_init(mf_load_management* load, media_environment* env)
{
    platform_spin_lock_init(&load->lock);
    load->environment = env;
    load->throttle_level.store(0);
    load->calm_windows = 0;
    load->busy_score = 0;
    load->just_changed = false;
    mf_load_new_window(load, mf_load_now(load));
}

void mf_load_management_video_encoder_report_load(mf_load_management* load, uint32_t overload)
{
    platform_spin_lock(&load->lock);
    load->reports++;
    if (overload > MF_OVERLOAD_LIMIT) {
        load->overloaded_reports++;
    }
    platform_spin_unlock(&load->lock);
}

uint32_t mf_load_management_get_throttle(mf_load_management* load, bool evaluate)
{
    if (evaluate) {
        platform_spin_lock(&load->lock);
        mf_load_evaluate(load);
        platform_spin_unlock(&load->lock);
    }
    if (mf_auto_throttle.load(std::memory_order_relaxed)) {
        return load->throttle_level.load(std::memory_order_relaxed);
    }
    return mf_fixed_throttle.load(std::memory_order_relaxed);
}

uint32_t mf_load_management_get_report(mf_load_management* load, char* buffer, uint32_t size)
{
    int n = snprintf(buffer, size, "ThrottleLevel %u\n", load->throttle_level.load());
    if (n < 0) {
        return 0;
    }
    return uint32_t(n) < size ? uint32_t(n) : (size > 0 ? size - 1 : 0);
}
