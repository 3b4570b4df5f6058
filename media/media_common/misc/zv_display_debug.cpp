#include "media/media_common/misc/zv_display_debug.h"

#include "common/logging/log_repeats.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/spin_lock/spin_lock.h"

#include <assert.h>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kDisplayDebugSource = "media/media_common/zv_media_util/zv_display_debug";
const int MAX_DISPLAYS = ZV_DISPLAY_DEBUG_MAX_DISPLAYS;
const unsigned DISPLAY_DESCRIPTION_SIZE = 1024;
const unsigned DISPLAY_CSC_SIZE = 8192;
const unsigned DISPLAY_SUMMARY_SIZE = 8192;
const uint64_t DISPLAY_PERIOD_MS = 2500;
const unsigned long long SLOW_PRESENT_US = 10000;
// Where every frame presents slowly (software rendering) the line would come with every frame:
// its repeats are counted instead (one kind of line for all the displays).
ZvLogRepeats g_slowPresentRepeats = {};
PlatformSpinLock g_slowPresentLock = PLATFORM_SPIN_LOCK_INIT;

enum DisplayKind {
    DISPLAY_KIND_MAIN_SOURCE,
    DISPLAY_KIND_MAIN_UPLOAD,
    DISPLAY_KIND_RENDER,
    DISPLAY_KIND_PRESENT,
    DISPLAY_KIND_SELF_SOURCE,
    DISPLAY_KIND_SELF_UPLOAD,
    DISPLAY_KIND_COUNT
};

struct DisplayRecord
{
    PlatformSpinLock lock;
    std::atomic<bool> used;
    char description[DISPLAY_DESCRIPTION_SIZE];
    char csc_debug[DISPLAY_CSC_SIZE];
    uint64_t last_computation_ms;
    uint32_t counts[DISPLAY_KIND_COUNT];
    uint64_t duration_sums[DISPLAY_KIND_COUNT];
    uint64_t last_event_ms[DISPLAY_KIND_COUNT];
    int width[DISPLAY_KIND_COUNT];
    int height[DISPLAY_KIND_COUNT];
    uint32_t num_textures;
    uint32_t max_textures;
    uint64_t texture_mem;
    uint64_t max_texture_mem;
    bool running;
    float fps[DISPLAY_KIND_COUNT];
    float average_us[DISPLAY_KIND_COUNT];
    float throttle;
    uint32_t new_errors;
    uint32_t errors;
};

// The summary's order of the kinds, with their names.
const struct
{
    DisplayKind kind;
    const char* name;
} kSummaryKinds[] = {
    {DISPLAY_KIND_MAIN_SOURCE, "main source"}, {DISPLAY_KIND_MAIN_UPLOAD, "main upload"},
    {DISPLAY_KIND_SELF_SOURCE, "self source"}, {DISPLAY_KIND_SELF_UPLOAD, "self upload"},
    {DISPLAY_KIND_RENDER, "render"},           {DISPLAY_KIND_PRESENT, "present"},
};

zv_media_once g_displaysOnce;
DisplayRecord* g_displays = nullptr;
std::atomic<int> g_displayCount{0};

DisplayRecord* displays()
{
    zv_media_once_run(&g_displaysOnce, [] {
        DisplayRecord* records = static_cast<DisplayRecord*>(
            zv_calloc(sizeof(DisplayRecord) * MAX_DISPLAYS, "display debug"));
        for (int i = 0; i < MAX_DISPLAYS; ++i) {
            new (&records[i]) DisplayRecord();
            platform_spin_lock_init(&records[i].lock);
        }
        g_displays = records;
    });
    return g_displays;
}

uint64_t displayNowMs()
{
    return media_clock_millisecond(get_default_media_clock());
}

DisplayRecord* usedRecord(int id)
{
    if (!(id >= 0 && id < MAX_DISPLAYS)) {
        __assert_fail("display_id>=0 && display_id<MAX_DISPLAYS", kDisplayDebugSource, __LINE__,
                      __func__);
    }
    DisplayRecord* d = &displays()[id];
    if (!d->used.load(std::memory_order_acquire)) {
        __assert_fail("d->used", kDisplayDebugSource, __LINE__, __func__);
    }
    return d;
}

int kindOfEvent(int type)
{
    switch (type) {
    case ZV_DISPLAY_DEBUG_EVENT_MAIN_SOURCE:
        return DISPLAY_KIND_MAIN_SOURCE;
    case ZV_DISPLAY_DEBUG_EVENT_MAIN_UPLOAD:
        return DISPLAY_KIND_MAIN_UPLOAD;
    case ZV_DISPLAY_DEBUG_EVENT_RENDER:
        return DISPLAY_KIND_RENDER;
    case ZV_DISPLAY_DEBUG_EVENT_PRESENT:
        return DISPLAY_KIND_PRESENT;
    case ZV_DISPLAY_DEBUG_EVENT_SELF_SOURCE:
        return DISPLAY_KIND_SELF_SOURCE;
    case ZV_DISPLAY_DEBUG_EVENT_SELF_UPLOAD:
        return DISPLAY_KIND_SELF_UPLOAD;
    default:
        return -1;
    }
}

// Under the record's lock.
void periodicComputation(DisplayRecord* d, uint64_t now)
{
    uint64_t passed = now - d->last_computation_ms;
    if (passed < DISPLAY_PERIOD_MS) {
        return;
    }
    for (int k = 0; k < DISPLAY_KIND_COUNT; ++k) {
        d->fps[k] = static_cast<float>(d->counts[k]) * 1000.0f / static_cast<float>(passed);
        d->average_us[k] = d->counts[k] ? static_cast<float>(d->duration_sums[k]) /
                                              static_cast<float>(d->counts[k])
                                        : 0.0f;
        d->counts[k] = 0;
        d->duration_sums[k] = 0;
    }
    d->last_computation_ms = now;
}

int roundedThrottle(float throttle)
{
    int rounded = static_cast<int>(std::lround(throttle));
    return rounded < 10 ? 10 : (rounded > 100 ? 100 : rounded);
}

void clearStatistics(DisplayRecord* d)
{
    d->last_computation_ms = 0;
    std::memset(d->counts, 0, sizeof d->counts);
    std::memset(d->duration_sums, 0, sizeof d->duration_sums);
    std::memset(d->last_event_ms, 0, sizeof d->last_event_ms);
    std::memset(d->width, 0, sizeof d->width);
    std::memset(d->height, 0, sizeof d->height);
    d->num_textures = 0;
    d->max_textures = 0;
    d->texture_mem = 0;
    d->max_texture_mem = 0;
    d->running = false;
    std::memset(d->fps, 0, sizeof d->fps);
    std::memset(d->average_us, 0, sizeof d->average_us);
    d->new_errors = 0;
    d->errors = 0;
}

void zv_display_debug_update_summary()
{
    DisplayRecord* records = displays();
    static_assert(DISPLAY_SUMMARY_SIZE <= 8192, "summary fits on the stack");
    char text[DISPLAY_SUMMARY_SIZE];
    unsigned used = 0;
    unsigned size = sizeof text;
    text[0] = 0;
    used += zv_text_append(text + used, size - used, "DPY: %d display(s)\n",
                           g_displayCount.load(std::memory_order_relaxed));
    uint64_t now = displayNowMs();
    for (int i = 0; i < MAX_DISPLAYS; ++i) {
        DisplayRecord* d = &records[i];
        if (!d->used.load(std::memory_order_acquire)) {
            continue;
        }
        platform_spin_lock(&d->lock);
        periodicComputation(d, now);
        used += zv_text_append(text + used, size - used, "DPY %d: %s\n", i, d->description);
        used += zv_text_append(text + used, size - used,
                               "DPY %d: %u tex (max %u) tex mem %.2fMB (max %.2fMB)\n", i,
                               d->num_textures, d->max_textures,
                               static_cast<double>(d->texture_mem) / (1024.0 * 1024.0),
                               static_cast<double>(d->max_texture_mem) / (1024.0 * 1024.0));
        for (const auto& entry : kSummaryKinds) {
            int k = entry.kind;
            used += zv_text_append(text + used, size - used,
                                   "DPY %d: %s \t%6.2ffps \t%6.2fms \t%4dx%4d \t%5.0fms ago\n", i,
                                   entry.name, static_cast<double>(d->fps[k]),
                                   static_cast<double>(d->average_us[k]) / 1000.0, d->width[k],
                                   d->height[k], static_cast<double>(now - d->last_event_ms[k]));
        }
        used += zv_text_append(
            text + used, size - used, "DPY %d: throttle %d err %08x %08x running %d\n", i,
            roundedThrottle(d->throttle), d->errors, d->new_errors, d->running ? 1 : 0);
        used += zv_text_append(text + used, size - used, "DPY %d: CSC %s\n", i, d->csc_debug);
        d->errors |= d->new_errors;
        d->new_errors = 0;
        platform_spin_unlock(&d->lock);
    }
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_DISPLAY, text);
}

void copyText(char* out, unsigned size, const char* text)
{
    std::strncpy(out, text ? text : "", size - 1);
    out[size - 1] = 0;
}

// The description or the composition text of a used record; invalid ids are ignored.
void replaceRecordText(int id, bool csc, const char* text)
{
    if (id < 0 || id >= MAX_DISPLAYS) {
        return;
    }
    DisplayRecord* d = &displays()[id];
    platform_spin_lock(&d->lock);
    if (d->used.load(std::memory_order_relaxed)) {
        if (csc) {
            copyText(d->csc_debug, DISPLAY_CSC_SIZE, text);
        } else {
            copyText(d->description, DISPLAY_DESCRIPTION_SIZE, text);
        }
    }
    platform_spin_unlock(&d->lock);
}

void printSlowPresent(unsigned long long duration_us, uint64_t nowMs)
{
    char line[64];
    std::snprintf(line, sizeof line, "present took %.1fms\n",
                  static_cast<double>(duration_us) / 1000.0);
    ZvLogRepeatsOutput out;
    out.printLine = false;
    out.countLines = 0;
    platform_spin_lock(&g_slowPresentLock);
    zv_log_repeats_take(&g_slowPresentRepeats, line, nowMs, &out);
    platform_spin_unlock(&g_slowPresentLock);
    for (unsigned i = 0; i < out.countLines; i++) {
        std::fputs(out.counts[i], stdout);
    }
    if (out.printLine) {
        std::fputs(line, stdout);
    }
}

} // namespace

int zv_display_debug_register_display(const char* description)
{
    DisplayRecord* records = displays();
    g_displayCount.fetch_add(1, std::memory_order_relaxed);
    int id = -1;
    for (int i = 0; i < MAX_DISPLAYS && id < 0; ++i) {
        DisplayRecord* d = &records[i];
        if (d->used.load(std::memory_order_acquire)) {
            continue;
        }
        platform_spin_lock(&d->lock);
        if (!d->used.load(std::memory_order_relaxed)) {
            clearStatistics(d);
            d->used.store(true, std::memory_order_release);
            d->last_computation_ms = displayNowMs();
            d->throttle = 100.0f;
            copyText(d->description, DISPLAY_DESCRIPTION_SIZE, description);
            d->csc_debug[0] = 0;
            id = i;
        }
        platform_spin_unlock(&d->lock);
    }
    zv_display_debug_update_summary();
    return id;
}

void zv_display_debug_deregister_display(int* id)
{
    DisplayRecord* records = displays();
    g_displayCount.fetch_sub(1, std::memory_order_relaxed);
    int index = *id;
    if (index >= 0 && index < MAX_DISPLAYS && records[index].used.load()) {
        DisplayRecord* d = &records[index];
        platform_spin_lock(&d->lock);
        if (!(0 == d->num_textures)) {
            __assert_fail("0==d->num_textures", kDisplayDebugSource, __LINE__, __func__);
        }
        if (!(0 == d->texture_mem)) {
            __assert_fail("0==d->texture_mem", kDisplayDebugSource, __LINE__, __func__);
        }
        d->used.store(false, std::memory_order_release);
        platform_spin_unlock(&d->lock);
    }
    *id = -1;
    zv_display_debug_update_summary();
}

void zv_display_debug_update_description(int id, const char* text)
{
    replaceRecordText(id, false, text);
}

void zv_display_debug_update_csc_debug(int id, const char* text)
{
    replaceRecordText(id, true, text);
}

void zv_display_debug_update_display_stats(int id, int type, int width, int height,
                                           unsigned long long duration_us)
{
    if (id == -1) {
        return;
    }
    DisplayRecord* d = usedRecord(id);
    uint64_t now = displayNowMs();
    bool slowPresent = false;
    platform_spin_lock(&d->lock);
    int kind = kindOfEvent(type);
    if (kind >= 0) {
        d->counts[kind]++;
        d->duration_sums[kind] += duration_us;
        d->last_event_ms[kind] = now;
        d->width[kind] = width;
        d->height[kind] = height;
        slowPresent = kind == DISPLAY_KIND_PRESENT && duration_us > SLOW_PRESENT_US;
    } else if (type == ZV_DISPLAY_DEBUG_EVENT_TEXTURE_CREATED) {
        uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        d->num_textures++;
        d->texture_mem += bytes;
        if (d->num_textures > d->max_textures) {
            d->max_textures = d->num_textures;
        }
        if (d->texture_mem > d->max_texture_mem) {
            d->max_texture_mem = d->texture_mem;
        }
    } else if (type == ZV_DISPLAY_DEBUG_EVENT_TEXTURE_RELEASED) {
        uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        d->num_textures--;
        d->texture_mem -= bytes;
    } else if (type == ZV_DISPLAY_DEBUG_EVENT_RUNNING) {
        d->running = true;
    } else if (type == ZV_DISPLAY_DEBUG_EVENT_STOPPED) {
        d->running = false;
    }
    periodicComputation(d, now);
    platform_spin_unlock(&d->lock);
    if (slowPresent) {
        printSlowPresent(duration_us, now);
    }
}

void zv_display_debug_report_errors(int id, unsigned bits)
{
    if (id == -1) {
        return;
    }
    DisplayRecord* d = usedRecord(id);
    platform_spin_lock(&d->lock);
    d->new_errors |= bits;
    platform_spin_unlock(&d->lock);
}

int zv_display_debug_get_throttle(int id)
{
    if (id == -1) {
        return 100;
    }
    DisplayRecord* d = usedRecord(id);
    platform_spin_lock(&d->lock);
    float total = 0;
    for (int k = 0; k < DISPLAY_KIND_COUNT; ++k) {
        total += d->average_us[k];
    }
    float level = 1250000.0f / (total > 1000.0f ? total : 1000.0f);
    level = level < 10.0f ? 10.0f : (level > 120.0f ? 120.0f : level);
    float throttle = (level + 31.0f * d->throttle) / 32.0f;
    throttle = throttle < 10.0f ? 10.0f : (throttle > 100.0f ? 100.0f : throttle);
    d->throttle = throttle;
    platform_spin_unlock(&d->lock);
    return roundedThrottle(throttle);
}

void zv_display_debug_periodic_tasks()
{
    if (zv_media_once_done(&g_displaysOnce)) {
        zv_display_debug_update_summary();
    }
}
