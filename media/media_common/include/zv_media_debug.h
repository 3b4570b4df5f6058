// The media engine's always-on debugging aids:
// - the media assertion (zv_media_assertf): prints a formatted reason, notes it in the calling
//   thread's debug trace ring and stops the process; the media engine has no recovery path for
//   broken invariants;
// - marker words: a record keeps a 32-bit word equal to the low 32 bits of the word's own
//   address exclusive-or 0xDEADBEEF, set with zv_media_marker_init, verified on use with
//   zv_media_marker_check and killed with zv_media_marker_destroy;
// - 14 debug slots, one per media area, each holding the latest status text of that area and
//   optionally a micro-log; zv_media_get_debug collects them for diagnostics dumps;
// - the micro-log: a named ring of the last 16 formatted lines with time stamps.
// Everything here may be used from any thread.
#pragma once

#include <cstdint>
#include <emmintrin.h>

#include "common/text_utils/zv_format_check.h"

struct media_environment;

// ---------------------------------------------------------------------------------------------
// Assertions

// Returns at once when ok is non-zero; otherwise prints "zv_media_assert [file, line n] reason"
// and stops the process.
void do_zv_media_assertf_fileline(int ok, const char* file, int line, const char* format, ...);
// The same without file and line.
void do_zv_media_assertf(int ok, const char* format, ...);
// The reasons are formatted by the house formatter, whose formats are checked at compile time.
#define do_zv_media_assertf_fileline(ok, file, line, ...)                                          \
    (ZV_FORMAT_CHECK(__VA_ARGS__), do_zv_media_assertf_fileline(ok, file, line, __VA_ARGS__))
#define do_zv_media_assertf(ok, ...)                                                               \
    (ZV_FORMAT_CHECK(__VA_ARGS__), do_zv_media_assertf(ok, __VA_ARGS__))
// Never returns: the first caller raises the system assertion; any later caller spins, so only
// the first failure ends the process.
[[noreturn]] void zv_media_die();

// A condition that holds costs one predicted branch: the reason's arguments are evaluated and
// the reporting function called only when it fails. That call does not return (zv_media_die
// after it only tells the compiler so).
#define zv_media_assertf(ok, ...)                                                                  \
    (__builtin_expect(!!(ok), 1)                                                                   \
         ? static_cast<void>(0)                                                                    \
         : (do_zv_media_assertf_fileline(0, __FILE__, __LINE__, __VA_ARGS__), zv_media_die()))

// ---------------------------------------------------------------------------------------------
// Marker words

static const uint32_t ZV_MEDIA_MARKER_DEAD = 0xDEADBEEFu;

inline uint32_t zv_media_marker_expected(const uint32_t* marker)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(marker)) ^ ZV_MEDIA_MARKER_DEAD;
}

inline void zv_media_marker_init(uint32_t* marker)
{
    *marker = zv_media_marker_expected(marker);
}

inline void zv_media_marker_check(const uint32_t* marker, const char* tag)
{
    uint32_t expected = zv_media_marker_expected(marker);
    if (*marker != expected) {
        do_zv_media_assertf_fileline(0, "media/media_common/include/zv_media_debug", 36,
                                     "media marker check failed [%s; is %x expected %x]", tag,
                                     *marker, expected);
    }
}

inline void zv_media_marker_destroy(uint32_t* marker, const char* tag)
{
    uint32_t expected = zv_media_marker_expected(marker);
    if (*marker != expected) {
        do_zv_media_assertf_fileline(0, "media/media_common/include/zv_media_debug", 42,
                                     "media marker destroy check failed [%s; is %x expected %x]",
                                     tag, *marker, expected);
    }
    *marker = ZV_MEDIA_MARKER_DEAD;
}

// ---------------------------------------------------------------------------------------------
// Debug slots

enum zv_media_debug_slot_t {
    ZV_MEDIA_DEBUG_SLOT_AUDIO_IO = 0,
    ZV_MEDIA_DEBUG_SLOT_SPEAKER = 1,
    ZV_MEDIA_DEBUG_SLOT_MICROPHONE = 2,
    ZV_MEDIA_DEBUG_SLOT_ECHO_CANCELLATION = 3,
    ZV_MEDIA_DEBUG_SLOT_NOISE_SUPPRESSION = 4,
    ZV_MEDIA_DEBUG_SLOT_CAMERA_RESELECT = 5,
    ZV_MEDIA_DEBUG_SLOT_CAMERA_MICROLOG = 6,
    ZV_MEDIA_DEBUG_SLOT_CAMERA = 7,
    ZV_MEDIA_DEBUG_SLOT_VIDEO_IO = 8,
    ZV_MEDIA_DEBUG_SLOT_DISPLAY = 9,
    ZV_MEDIA_DEBUG_SLOT_BITMAPIFIER = 10,
    ZV_MEDIA_DEBUG_SLOT_AUDIO_DECODER = 11,
    ZV_MEDIA_DEBUG_SLOT_HOTSWAP = 12,
    ZV_MEDIA_DEBUG_SLOT_WEBRTC = 13,
    ZV_MEDIA_DEBUG_SLOT_NUM = 14
};

static const unsigned ZV_MEDIA_DEBUG_SLOT_TEXT_SIZE = 3840;

struct zv_media_microlog;

// "audio io" ... "webrtc"; "num" for the count; "unknown" above it.
const char* zv_media_debug_slot_label(zv_media_debug_slot_t slot);
// Keeps the latest text of the slot (at most 3839 characters). Unknown slots are ignored.
void zv_media_debug(zv_media_debug_slot_t slot, const char* text);
// Shows the micro-log's lines with the slot (null detaches it). The micro-log must outlive
// the attachment.
void zv_media_debug_attach_microlog(zv_media_debug_slot_t slot, struct zv_media_microlog* microlog);
// Collects every slot that has text or a micro-log, each under a header line naming it.
// Returns the characters written (the output stops at the buffer's size).
int zv_media_get_debug(char* buffer, int size);

// ---------------------------------------------------------------------------------------------
// Micro-log

static const unsigned ZV_MEDIA_MICROLOG_LINES = 16;
static const unsigned ZV_MEDIA_MICROLOG_LINE_SIZE = 192;

// The name is kept, not copied (null gives "noname"). A null environment is the default one.
struct zv_media_microlog* zv_media_microlog_create(const char* name, media_environment* env);
void zv_media_microlog_destroy(struct zv_media_microlog* microlog);
void zv_media_microlog_print_to_console(struct zv_media_microlog* microlog, bool print);
// The process-wide switch under every micro-log's own print flag (initially on).
void zv_media_microlog_set_console_switch(bool on);
// Adds one formatted line (at most 191 characters); the caller supplies its own line end.
void zv_media_microlog(struct zv_media_microlog* microlog, const char* format, ...);
#define zv_media_microlog(microlog, ...)                                                           \
    (ZV_FORMAT_CHECK(__VA_ARGS__), zv_media_microlog(microlog, __VA_ARGS__))
void zv_clear_media_microlog(struct zv_media_microlog* microlog);
// Writes the name and the last lines, oldest first, as "%08x %08x %s" (running number, age in
// microseconds, text). Returns the characters written; 0 for null or an empty micro-log.
unsigned zv_get_zv_media_microlog(char* buffer, unsigned size, struct zv_media_microlog* microlog);

// ---------------------------------------------------------------------------------------------
// Vector printing

// The four 32-bit lanes, highest first, as "%08x %08x %08x %08x", in one static buffer that the
// next call overwrites.
const char* vec128_string(__m128i value);
