#include "media/media_common/include/zv_media_debug.h"

#include <assert.h>

#include "common/logging/log_repeats.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_native_clock.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>

namespace {

const unsigned REASON_SIZE = 512;

// The media engine's microseconds, from the host's monotonic clock.
uint64_t microsecondsNow()
{
    uint64_t frequency = zv_native_clock_frequency();
    unsigned __int128 ticks = zv_native_clock_value();
    return frequency ? static_cast<uint64_t>(ticks * 1000000u / frequency) : 0;
}

const char* const kSlotLabels[ZV_MEDIA_DEBUG_SLOT_NUM + 1] = {
    "audio io",
    "speaker",
    "microphone",
    "echo cancellation",
    "noise suppression",
    "camera reselect",
    "camera microlog",
    "camera",
    "video io",
    "display",
    "bitmapifier",
    "audio decoder",
    "hotswap",
    "webrtc",
    "num",
};

struct SlotTable
{
    PlatformSpinLock lock;
    char text[ZV_MEDIA_DEBUG_SLOT_NUM][ZV_MEDIA_DEBUG_SLOT_TEXT_SIZE];
    struct zv_media_microlog* micrologs[ZV_MEDIA_DEBUG_SLOT_NUM];
};

zv_media_once g_slotTableOnce;
SlotTable* g_slotTable = nullptr;

SlotTable* slotTable()
{
    zv_media_once_run(&g_slotTableOnce, [] {
        SlotTable* table = static_cast<SlotTable*>(std::calloc(1, sizeof(SlotTable)));
        if (!table) {
            std::abort();
        }
        platform_spin_lock_init(&table->lock);
        g_slotTable = table;
    });
    return g_slotTable;
}

std::atomic<bool> g_dying{false};
std::atomic<bool> g_micrologConsoleSwitch{true};

} // namespace

// ---------------------------------------------------------------------------------------------
// Assertions

void zv_media_die()
{
    bool expected = false;
    if (g_dying.compare_exchange_strong(expected, true)) {
        std::fflush(stdout);
        __assert_fail("0", "media/media_common/zv_media_util/zv_media_debug", 27, "zv_media_die");
    }
    for (;;) {
        struct timespec pause = {1, 0};
        nanosleep(&pause, nullptr);
    }
}

void(do_zv_media_assertf_fileline)(int ok, const char* file, int line, const char* format, ...)
{
    if (ok) {
        return;
    }
    char reason[REASON_SIZE];
    va_list args;
    va_start(args, format);
    zv_vsprintf(reason, sizeof reason, format, args);
    va_end(args);
    dbgout("zv_media_assert_fl", static_cast<uint32_t>(line));
    char message[REASON_SIZE];
    zv_sprintf(message, sizeof message, "[%s, line %d] %s", file, line, reason);
    zv_printf("zv_media_assert %s\n", message);
    zv_media_die();
}

void(do_zv_media_assertf)(int ok, const char* format, ...)
{
    if (ok) {
        return;
    }
    char reason[REASON_SIZE];
    va_list args;
    va_start(args, format);
    zv_vsprintf(reason, sizeof reason, format, args);
    va_end(args);
    dbgout("zv_media_assert");
    zv_printf("zv_media_assert %s\n", reason);
    zv_media_die();
}

// ---------------------------------------------------------------------------------------------
// Debug slots

const char* zv_media_debug_slot_label(zv_media_debug_slot_t slot)
{
    unsigned index = static_cast<unsigned>(slot);
    return index <= ZV_MEDIA_DEBUG_SLOT_NUM ? kSlotLabels[index] : "unknown";
}

void zv_media_debug(zv_media_debug_slot_t slot, const char* text)
{
    unsigned index = static_cast<unsigned>(slot);
    if (index >= ZV_MEDIA_DEBUG_SLOT_NUM || !text) {
        return;
    }
    SlotTable* table = slotTable();
    size_t length = strnlen(text, ZV_MEDIA_DEBUG_SLOT_TEXT_SIZE - 1);
    platform_spin_lock(&table->lock);
    std::memcpy(table->text[index], text, length);
    table->text[index][length] = 0;
    platform_spin_unlock(&table->lock);
}

void zv_media_debug_attach_microlog(zv_media_debug_slot_t slot, struct zv_media_microlog* microlog)
{
    unsigned index = static_cast<unsigned>(slot);
    if (index >= ZV_MEDIA_DEBUG_SLOT_NUM) {
        return;
    }
    SlotTable* table = slotTable();
    platform_spin_lock(&table->lock);
    table->micrologs[index] = microlog;
    platform_spin_unlock(&table->lock);
}

int zv_media_get_debug(char* buffer, int size)
{
    if (!buffer || size <= 0) {
        return 0;
    }
    buffer[0] = 0;
    SlotTable* table = slotTable();
    unsigned total = static_cast<unsigned>(size);
    unsigned used = 0;
    for (unsigned index = 0; index < ZV_MEDIA_DEBUG_SLOT_NUM; ++index) {
        platform_spin_lock(&table->lock);
        struct zv_media_microlog* microlog = table->micrologs[index];
        if (table->text[index][0] != 0 || microlog) {
            used += zv_text_append(buffer + used, total - used,
                                   "%s--------------- %s ---------------\n", used ? "\n" : "",
                                   kSlotLabels[index]);
            used += zv_text_append(buffer + used, total - used, "%s", table->text[index]);
            if (microlog) {
                used += zv_get_zv_media_microlog(buffer + used, total - used, microlog);
            }
        }
        platform_spin_unlock(&table->lock);
    }
    return static_cast<int>(used);
}

// ---------------------------------------------------------------------------------------------
// Micro-log

struct zv_media_microlog
{
    const char* name;
    media_environment* env;
    PlatformSpinLock lock;
    bool printToConsole;
    // The console's repeated lines (a device retried 20 times a second, say) are counted.
    ZvLogRepeats repeats;
    uint32_t count;
    uint32_t timestamps[ZV_MEDIA_MICROLOG_LINES];
    char lines[ZV_MEDIA_MICROLOG_LINES][ZV_MEDIA_MICROLOG_LINE_SIZE];
};

struct zv_media_microlog* zv_media_microlog_create(const char* name, media_environment* env)
{
    struct zv_media_microlog* microlog =
        static_cast<struct zv_media_microlog*>(std::calloc(1, sizeof(struct zv_media_microlog)));
    if (!microlog) {
        __assert_fail("p!=0", "media/media_common/zv_media_util/zv_media_debug", __LINE__,
                      "zv_media_microlog_create");
    }
    microlog->name = name ? name : "noname";
    microlog->env = env;
    platform_spin_lock_init(&microlog->lock);
    return microlog;
}

void zv_media_microlog_destroy(struct zv_media_microlog* microlog)
{
    std::free(microlog);
}

void zv_media_microlog_print_to_console(struct zv_media_microlog* microlog, bool print)
{
    if (!microlog) {
        return;
    }
    platform_spin_lock(&microlog->lock);
    microlog->printToConsole = print;
    platform_spin_unlock(&microlog->lock);
}

void zv_media_microlog_set_console_switch(bool on)
{
    g_micrologConsoleSwitch.store(on);
}

void(zv_media_microlog)(struct zv_media_microlog* microlog, const char* format, ...)
{
    if (!microlog) {
        return;
    }
    uint32_t now = static_cast<uint32_t>(microsecondsNow());
    char line[ZV_MEDIA_MICROLOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    zv_vsprintf(line, sizeof line, format, args);
    va_end(args);
    ZvLogRepeatsOutput out;
    out.printLine = false;
    out.countLines = 0;
    platform_spin_lock(&microlog->lock);
    if (microlog->printToConsole && g_micrologConsoleSwitch.load()) {
        zv_log_repeats_take(&microlog->repeats, line, microsecondsNow() / 1000, &out);
    }
    platform_spin_unlock(&microlog->lock);
    for (unsigned i = 0; i < out.countLines; i++) {
        zv_printf("ul:[%12s] %s", microlog->name, out.counts[i]);
    }
    if (out.printLine) {
        zv_printf("ul:[%12s] %s", microlog->name, line);
    }
    platform_spin_lock(&microlog->lock);
    unsigned entry = microlog->count % ZV_MEDIA_MICROLOG_LINES;
    microlog->timestamps[entry] = now;
    std::memcpy(microlog->lines[entry], line, sizeof line);
    ++microlog->count;
    platform_spin_unlock(&microlog->lock);
}

void zv_clear_media_microlog(struct zv_media_microlog* microlog)
{
    platform_spin_lock(&microlog->lock);
    microlog->count = 0;
    platform_spin_unlock(&microlog->lock);
}

unsigned zv_get_zv_media_microlog(char* buffer, unsigned size, struct zv_media_microlog* microlog)
{
    if (!microlog || size == 0) {
        return 0;
    }
    uint32_t now = static_cast<uint32_t>(microsecondsNow());
    unsigned used = 0;
    platform_spin_lock(&microlog->lock);
    uint32_t count = microlog->count;
    if (count != 0) {
        uint32_t shown = count < ZV_MEDIA_MICROLOG_LINES ? count : ZV_MEDIA_MICROLOG_LINES;
        used += zv_text_append(buffer + used, size - used, "%s\n", microlog->name);
        for (uint32_t position = 0; position < shown; ++position) {
            uint32_t number = count - shown + position;
            unsigned entry = number % ZV_MEDIA_MICROLOG_LINES;
            used += zv_text_append(buffer + used, size - used, "%08x %08x %s", number,
                                   now - microlog->timestamps[entry], microlog->lines[entry]);
        }
    }
    platform_spin_unlock(&microlog->lock);
    return used;
}

// ---------------------------------------------------------------------------------------------
// Vector printing

const char* vec128_string(__m128i value)
{
    static char text[40];
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), value);
    std::snprintf(text, sizeof text, "%08x %08x %08x %08x", lanes[3], lanes[2], lanes[1], lanes[0]);
    return text;
}
