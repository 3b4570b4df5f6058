#include "common/zv_media_log/zv_media_log.h"

#include "common/text_utils/zv_printf.h"

#include <assert.h>
#include <atomic>
#include <cstdarg>
#include <cstring>

#define MEDIA_LOG_ASSERT(cond, text)                                                               \
    ((cond) ? (void)0 : __assert_fail(text, __FILE__, __LINE__, __func__))

namespace {

const int kSlots = 32;
const int kSlotText = 128;
const int kLevels = 4;

struct MediaLogSlot
{
    char text[kSlotText];
    int level; // -1 for a slot never written
    uint64_t clock;
};

struct MediaLogChannel
{
    uint32_t counter;
    MediaLogSlot slots[kSlots];
};

struct MediaLog
{
    uint32_t marker;
    std::atomic_flag lock;
    uint32_t masks[kLevels]; // bit n enables channel n at that level
    MediaLogChannel logs[ZV_MEDIA_NUM_LOGS];
    std::atomic<bool> dumped;
    bool print;
    FILE* file;
};

MediaLog g_log = {0, ATOMIC_FLAG_INIT, {}, {}, {false}, false, nullptr};

enum { LOG_NONE, LOG_STARTING, LOG_READY };
std::atomic<int> g_logState{LOG_NONE};

const char* const kChannelNames[ZV_MEDIA_NUM_LOGS] = {"GENERAL", "PIPE",  "H264", "MF",     "VIDEO",
                                                      "GPU",     "AUDIO", "RTP",  "CAMERA", "RDP"};
const char* const kLevelNames[kLevels] = {"DEBUG", "INFO", "WARNING", "ERROR"};
const char* const kLevelShortNames[kLevels] = {"d", "i", "w", "E"};

void initialise()
{
    int expected = LOG_NONE;
    if (g_logState.compare_exchange_strong(expected, LOG_STARTING)) {
        g_log.marker = ZV_MEDIA_LOG_MARKER;
        const uint32_t all = (1u << ZV_MEDIA_NUM_LOGS) - 1;
        g_log.masks[ZV_MEDIA_LOG_LEVEL_DEBUG] = 0;
        g_log.masks[ZV_MEDIA_LOG_LEVEL_INFO] = all;
        g_log.masks[ZV_MEDIA_LOG_LEVEL_WARNING] = all;
        g_log.masks[ZV_MEDIA_LOG_LEVEL_ERROR] = all;
        for (MediaLogChannel& channel : g_log.logs) {
            for (MediaLogSlot& slot : channel.slots) {
                slot.level = -1;
            }
        }
        g_log.print = true;
        g_logState.store(LOG_READY);
        return;
    }
    while (g_logState.load() != LOG_READY) {
    }
}

int clamp_level(int level)
{
    return level < 0 ? 0 : level >= kLevels ? kLevels - 1 : level;
}

} // namespace

void(zv_media_logf)(int log, int level, const char* format, ...)
{
    initialise();
    MEDIA_LOG_ASSERT(log >= 0 && log < ZV_MEDIA_NUM_LOGS, "log>=0 && log<ZV_MEDIA_NUM_LOGS");
    if (g_log.dumped.load()) {
        return;
    }
    level = clamp_level(level);
    if ((__atomic_load_n(&g_log.masks[level], __ATOMIC_RELAXED) & (1u << log)) == 0) {
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof(text), format, args);
    va_end(args);
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == '\n') {
        text[--length] = 0;
    }
    MEDIA_LOG_ASSERT(ZV_MEDIA_LOG_MARKER == g_log.marker, "ZV_MEDIA_LOG_MARKER==g_log.marker");

    while (g_log.lock.test_and_set(std::memory_order_acquire)) {
    }
    MediaLogChannel& channel = g_log.logs[log];
    MediaLogSlot& slot = channel.slots[channel.counter % kSlots];
    size_t kept = length < kSlotText - 1 ? length : kSlotText - 1;
    memcpy(slot.text, text, kept);
    slot.text[kept] = 0;
    slot.level = level;
    slot.clock = zv_native_clock_value();
    ++channel.counter;
    bool print = g_log.print;
    FILE* file = g_log.file;
    g_log.lock.clear(std::memory_order_release);

    if (print) {
        if (file != nullptr) {
            zv_fprintf(file, "zv_media_logF [%s %s]: %s\n", kChannelNames[log], kLevelNames[level],
                       text);
        } else {
            zv_printf("zv_media_log [%s %s]: %s\n", kChannelNames[log], kLevelNames[level], text);
        }
    }
}

void zv_media_log_enable(int log, int level)
{
    initialise();
    if (log < -1 || log >= ZV_MEDIA_NUM_LOGS) {
        return;
    }
    uint32_t bits = log == -1 ? (1u << ZV_MEDIA_NUM_LOGS) - 1 : 1u << log;
    level = clamp_level(level);
    for (int l = 0; l <= level; ++l) {
        __atomic_fetch_or(&g_log.masks[l], bits, __ATOMIC_RELAXED);
    }
}

void zv_media_log_set_printf(bool print, FILE* file)
{
    initialise();
    while (g_log.lock.test_and_set(std::memory_order_acquire)) {
    }
    g_log.print = print;
    g_log.file = file;
    g_log.lock.clear(std::memory_order_release);
}

const char* zv_media_log_level_to_string(int level, bool shortForm)
{
    if (level < 0 || level >= kLevels) {
        return shortForm ? "?" : "UNKNOWN";
    }
    return shortForm ? kLevelShortNames[level] : kLevelNames[level];
}

const char* zv_media_log_log_to_string(int log)
{
    return log >= 0 && log < ZV_MEDIA_NUM_LOGS ? kChannelNames[log] : "UNKNOWN";
}

void zv_media_log_dump(ZvDebugoutPrinter printer, void* user)
{
    if (g_logState.load() != LOG_READY) {
        return;
    }
    g_log.dumped.store(true);
    if (g_log.marker != ZV_MEDIA_LOG_MARKER) {
        printer(user, true, "zv_media_log marker corrupt (%x)\n", g_log.marker);
        return;
    }
    uint64_t now = zv_native_clock_value();
    uint64_t ticksPerMs = zv_native_clock_frequency() / 1000;
    printer(user, true, "zv_media_log_dump: start\n");
    printer(user, true, ZV_DEBUGOUT_SEPARATOR);
    for (int log = 0; log < ZV_MEDIA_NUM_LOGS; ++log) {
        const MediaLogChannel& channel = g_log.logs[log];
        printer(user, true, "zv_media_log '%s':\n", kChannelNames[log]);
        for (uint32_t k = 0; k < kSlots; ++k) {
            const MediaLogSlot& slot = channel.slots[(channel.counter + k) % kSlots];
            if (slot.level < 0) {
                continue;
            }
            uint64_t ageMs = ticksPerMs ? (now - slot.clock) / ticksPerMs : 0;
            printer(user, true, "%08x %s %s\n", unsigned(ageMs),
                    kLevelShortNames[clamp_level(slot.level)], slot.text);
        }
        printer(user, true, ZV_DEBUGOUT_SEPARATOR);
    }
}
