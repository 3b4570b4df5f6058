#include "media/media_common/zv_media_util/zv_media_util.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_native_clock.h"
#include "media/media_common/zv_media_util/zv_media_app_flag.h"
#include "platform/native_runtime/monotonic_clock.h"

#include <assert.h>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const kMediaUtilSource = "media/media_common/zv_media_util/zv_media_util";

// The process-wide flags and random state are relaxed atomics: callers accept races on them, and
// relaxed accesses keep those races defined without costing anything.
std::atomic<unsigned long long (*)()> g_microsecondClockFn{nullptr};
std::atomic<uint32_t> g_randZ{0};
std::atomic<uint32_t> g_randW{0};
std::atomic<bool> g_helpRequested{false};
std::atomic<bool> g_helpScanned{false};
std::atomic<bool> g_mediaApp{false};

uint32_t reseedFromClock(unsigned shift)
{
    uint64_t first = zv_native_clock_value();
    uint64_t second = zv_native_clock_value();
    return static_cast<uint32_t>(first) ^ static_cast<uint32_t>(second >> shift);
}

// One step of the multiply-with-carry pair; a word that maps onto itself is stuck and is
// replaced by clock noise.
void randStep(uint32_t* z, uint32_t* w)
{
    uint32_t nextZ = 36969u * (*z & 0xFFFFu) + (*z >> 16);
    uint32_t nextW = 18000u * (*w & 0xFFFFu) + (*w >> 16);
    if (nextZ == *z) {
        nextZ = reseedFromClock(32);
    }
    if (nextW == *w) {
        nextW = reseedFromClock(24);
    }
    *z = nextZ;
    *w = nextW;
}

// Murmur-style mixing of one 32-bit value into the running hash.
inline uint32_t hashMix(uint32_t h, uint32_t k)
{
    const uint32_t m = 0x5BD1E995u;
    k *= m;
    k ^= k >> 24;
    k *= m;
    return (h * m) ^ k;
}

bool startsWithAssignment(const char* argument, const char* name, size_t nameLength,
                          const char* suffix)
{
    return std::strncmp(argument, name, nameLength) == 0 &&
           std::strncmp(argument + nameLength, suffix, std::strlen(suffix)) == 0;
}

// The checks and help line every parameter getter starts with.
void beginParameter(int argc, const char** argv, const char* name, const void* value,
                    const char* kind, const char* description)
{
    if (!value) {
        __assert_fail("pv", kMediaUtilSource, __LINE__, __func__);
    }
    if (!name) {
        __assert_fail("param", kMediaUtilSource, __LINE__, __func__);
    }
    if (zv_media_util_get_help(argc, argv)) {
        zv_printf("\t%s=[%s]\t%s\n", name, kind, description ? description : "");
    }
}

// The folder of the running executable, with a trailing separator; empty when unknown.
std::string executableFolder()
{
    char path[512];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    path[length] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash) {
        return std::string();
    }
    slash[1] = 0;
    return path;
}

// The file shipped with the application for "name.ext": the executable's folder stands for the
// application bundle's resources.
FILE* openResource(const char* path)
{
    const char* dot = std::strchr(path, '.');
    if (!dot || std::strchr(dot + 1, '.')) {
        return nullptr;
    }
    std::string resource = executableFolder();
    if (resource.empty()) {
        return nullptr;
    }
    resource += path;
    if (resource.size() > 511) {
        return nullptr;
    }
    return std::fopen(resource.c_str(), "rb");
}

struct ReportField
{
    const char* pattern;
    int32_t mf_parsed_report::*field;
};

const ReportField kReportFields[] = {
    {"NumObjects %d", &mf_parsed_report::objects},
    {"RtpPacketsInUse %d", &mf_parsed_report::rtp_packets_in_use},
    {"MaxRtpPacketsInUse %d", &mf_parsed_report::max_rtp_packets_in_use},
    {"AudioFramesInUse %d", &mf_parsed_report::audio_frames_in_use},
    {"MaxAudioFramesInUse %d", &mf_parsed_report::max_audio_frames_in_use},
    {"VideoSurfacesInUse %d", &mf_parsed_report::video_surfaces_in_use},
    {"MaxVideoSurfacesInUse %d", &mf_parsed_report::max_video_surfaces_in_use},
    {"GPUVideoSurfacesInUse %d", &mf_parsed_report::gpu_video_surfaces_in_use},
    {"GPUMaxVideoSurfacesInUse %d", &mf_parsed_report::max_gpu_video_surfaces_in_use},
};

const size_t MF_STATUS_REPORT_MAX = 4096;

} // namespace

// ---------------------------------------------------------------------------------------------
// Clocks

void zv_set_microsecond_clock_fn(unsigned long long (*fn)())
{
    g_microsecondClockFn.store(fn, std::memory_order_relaxed);
}

unsigned long long zv_microsecond_clock()
{
    if (auto fn = g_microsecondClockFn.load(std::memory_order_relaxed)) {
        return fn();
    }
    uint32_t numerator;
    uint32_t denominator;
    platform_monotonic_clock_timebase(&numerator, &denominator);
    unsigned __int128 ticks = zv_native_clock_value();
    return static_cast<unsigned long long>(ticks * numerator / (uint64_t(denominator) * 1000u));
}

unsigned long long zv_millisecond_clock()
{
    return zv_microsecond_clock() / 1000u;
}

unsigned long long zv_90khz_clock()
{
    if (auto fn = g_microsecondClockFn.load(std::memory_order_relaxed)) {
        return fn() * 90u / 1000u;
    }
    uint32_t numerator;
    uint32_t denominator;
    platform_monotonic_clock_timebase(&numerator, &denominator);
    unsigned __int128 ticks = zv_native_clock_value();
    return static_cast<unsigned long long>(ticks * numerator * 9u /
                                           (uint64_t(denominator) * 100000u));
}

// ---------------------------------------------------------------------------------------------
// Files

FILE* zv_open_file_for_reading(const char* path)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f && path) {
        f = openResource(path);
    }
    if (!f) {
        zv_printf("Could not open file %s\n", path ? path : "(null)");
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// Random numbers

void zv_rand_state_init(zv_rand_state* state, unsigned z, unsigned w)
{
    state->z = z;
    state->w = w;
}

void zv_rand_state_destroy(zv_rand_state*) {}

unsigned zv_rand(zv_rand_state* state)
{
    randStep(&state->z, &state->w);
    return (state->z << 16) + state->w;
}

unsigned zv_rand()
{
    uint32_t z = g_randZ.load(std::memory_order_relaxed);
    uint32_t w = g_randW.load(std::memory_order_relaxed);
    randStep(&z, &w);
    g_randZ.store(z, std::memory_order_relaxed);
    g_randW.store(w, std::memory_order_relaxed);
    return (z << 16) + w;
}

// ---------------------------------------------------------------------------------------------
// Text and numbers

unsigned zv_text_append(char* out, unsigned size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    unsigned length = zv_vsprintf(out, size, format, args);
    va_end(args);
    return length < size ? length : size;
}

unsigned zv_media_util_block_hash(unsigned char* p, int length)
{
    if ((reinterpret_cast<uintptr_t>(p) & (4 - 1)) != 0) {
        __assert_fail("(((uintptr_t)p) & (4-1))==0", kMediaUtilSource, __LINE__, __func__);
    }
    uint32_t h = 0xBEEF1234u;
    int words = length > 0 ? length / 4 : 0;
    for (int i = 0; i < words; ++i) {
        uint32_t k;
        std::memcpy(&k, p + 4 * i, sizeof k);
        h = hashMix(h, k);
    }
    for (int i = words * 4; i < length; ++i) {
        h = hashMix(h, p[i]);
    }
    return h;
}

unsigned zv_media_util_atoh(const char* text)
{
    if (!text) {
        return 0;
    }
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            break;
        }
        value = (value << 4) | digit;
    }
    return value;
}

unsigned zv_media_util_parse_unsigned(const char* text)
{
    if (!text || !text[0]) {
        return 0;
    }
    if (std::strlen(text) > 2 && text[0] == '0' && text[1] == 'x') {
        return zv_media_util_atoh(text + 2);
    }
    return static_cast<unsigned>(std::atoi(text));
}

// ---------------------------------------------------------------------------------------------
// Packed parameter strings

bool parse_packed_parameter_string_int(const char* packed, const char* name, int* out)
{
    if (!packed || !name || !out) {
        return false;
    }
    const char* found = std::strstr(packed, name);
    if (!found) {
        return false;
    }
    const char* value = found + std::strlen(name);
    if (*value != '=') {
        return false;
    }
    ++value;
    char copy[32];
    size_t length = 0;
    while (length < sizeof copy - 1 && value[length] && value[length] != ';') {
        copy[length] = value[length];
        ++length;
    }
    copy[length] = 0;
    *out = std::atoi(copy);
    return true;
}

bool parse_packed_parameter_string_bool(const char* packed, const char* name, bool* out)
{
    int value;
    if (!out || !parse_packed_parameter_string_int(packed, name, &value)) {
        return false;
    }
    *out = value != 0;
    return true;
}

bool parse_packed_parameter_string_s16(const char* packed, const char* name, short* out)
{
    int value;
    if (!out || !parse_packed_parameter_string_int(packed, name, &value)) {
        return false;
    }
    *out = static_cast<short>(value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Argument lists

bool zv_media_util_get_help(int argc, const char** argv)
{
    if (!g_helpScanned.exchange(true, std::memory_order_relaxed)) {
        for (int i = 0; i < argc; ++i) {
            const char* argument = argv[i];
            if (argument &&
                (std::strcmp(argument, "help") == 0 || std::strcmp(argument, "-help") == 0 ||
                 std::strcmp(argument, "--help") == 0)) {
                g_helpRequested.store(true, std::memory_order_relaxed);
            }
        }
    }
    return g_helpRequested.load(std::memory_order_relaxed);
}

void zv_media_util_get_int_parameter(int argc, const char** argv, const char* name, int* value,
                                     int default_value, const char* description)
{
    beginParameter(argc, argv, name, value, "int", description);
    size_t nameLength = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument) {
            continue;
        }
        size_t length = std::strlen(argument);
        unsigned hex;
        if (length >= nameLength + 4 && startsWithAssignment(argument, name, nameLength, "=0x") &&
            std::sscanf(argument + nameLength + 3, "%x", &hex) == 1) {
            *value = static_cast<int>(hex);
            return;
        }
        int decimal;
        if (length >= nameLength + 2 && startsWithAssignment(argument, name, nameLength, "=") &&
            std::sscanf(argument + nameLength + 1, "%d", &decimal) == 1) {
            *value = decimal;
            return;
        }
    }
    *value = default_value;
}

void zv_media_util_get_float_parameter(int argc, const char** argv, const char* name, float* value,
                                       float default_value, const char* description)
{
    beginParameter(argc, argv, name, value, "float", description);
    size_t nameLength = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        float number;
        if (argument && startsWithAssignment(argument, name, nameLength, "=") &&
            std::sscanf(argument + nameLength + 1, "%f", &number) == 1) {
            *value = number;
            return;
        }
    }
    *value = default_value;
}

void zv_media_util_get_string_parameter(int argc, const char** argv, const char* name,
                                        const char** value, const char* default_value,
                                        const char* description)
{
    beginParameter(argc, argv, name, value, "string", description);
    size_t nameLength = std::strlen(name);
    const char* found = default_value;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument && startsWithAssignment(argument, name, nameLength, "=")) {
            found = argument + nameLength + 1;
            break;
        }
    }
    if (!found) {
        *value = nullptr;
        return;
    }
    // The plain heap, not the media heap: programs read their arguments before they choose the
    // clock mode that builds the default media environment.
    size_t length = std::strlen(found);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        __assert_fail("copy!=0", kMediaUtilSource, __LINE__, __func__);
    }
    std::memcpy(copy, found, length + 1);
    *value = copy;
}

// ---------------------------------------------------------------------------------------------
// Debug output

void dump_block_u8(const char* title, unsigned char* p, int stride, int width, int height)
{
    std::printf("dump_block_u8_t %s [%p]\n", title, static_cast<void*>(p));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::printf("%2.2x ", p[y * stride + x]);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

void dump_block_s16(const char* title, short* p, int stride, int width, int height)
{
    std::printf("dump_block_s16 %s [%p]\n", title, static_cast<void*>(p));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::printf("%4d ", p[y * stride + x]);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

// ---------------------------------------------------------------------------------------------
// Stand-alone media programs

void zv_media_util_set_media_app()
{
    g_mediaApp.store(true, std::memory_order_relaxed);
}

bool zv_is_media_app()
{
    return g_mediaApp.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Status report

void parse_mf_status_report(char* text, mf_parsed_report* report)
{
    if (!text || !report) {
        return;
    }
    size_t length = strnlen(text, MF_STATUS_REPORT_MAX + 1);
    if (length > MF_STATUS_REPORT_MAX) {
        return;
    }
    std::memset(report, 0, sizeof *report);
    char copy[MF_STATUS_REPORT_MAX + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    char* line = copy;
    while (line && *line) {
        char* end = std::strchr(line, '\n');
        if (end) {
            *end = 0;
        }
        for (const ReportField& entry : kReportFields) {
            int number;
            if (std::sscanf(line, entry.pattern, &number) == 1) {
                report->*entry.field = number;
            }
        }
        line = end ? end + 1 : nullptr;
    }
}
