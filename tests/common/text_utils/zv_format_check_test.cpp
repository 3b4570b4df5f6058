#include "common/text_utils/zv_format_check.h"

#include <cstdarg>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/ip_address/ip_address.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_random/zv_guid.h"

namespace {

template <typename... Args> constexpr bool fits(const char* format)
{
    return zvFormatFits(format, ZvFormatArgs<const char*, Args...>{});
}

enum Colour { COLOUR_RED };
enum class Wide : uint64_t { WIDE_ONE };

// What the formatter reads, by conversion and argument size.
static_assert(fits<int, unsigned, char, bool, Colour>("%d %u %x %c %i"));
static_assert(fits<uint64_t, int64_t, long, Wide>("%L64u %L64d %L64X %L64x"));
static_assert(fits<uint8_t, uint16_t, uint32_t>("%L8u %L16x %L32u"));
static_assert(!fits<uint64_t>("%u"), "64 bits read as 32");
static_assert(!fits<size_t>("%x"), "64 bits read as 32");
static_assert(!fits<unsigned>("%L64u"), "32 bits read as 64");
static_assert(!fits<unsigned long long>("%llu"), "a standard length ends the output");
static_assert(!fits<size_t>("%zu"));
static_assert(!fits<long>("%lu"));
static_assert(!fits<int>("%L12u"), "no such length");
static_assert(!fits<int>("%Lu"));
static_assert(!fits<const char*>("%L64s"), "a length only with integers");

// Texts, pointers, addresses and identifiers.
static_assert(fits<const char*, char*, const char (&)[4], std::nullptr_t>("%s %s %s %s"));
static_assert(fits<const IpAddress*, IpAddress*, const ZvGuid*, ZvGuid*>("%I %#I %G %G"));
static_assert(fits<void*, const char*, const IpAddress*, std::nullptr_t>("%p %p %p %p"));
static_assert(fits<std::nullptr_t, std::nullptr_t>("%I %G"));
static_assert(!fits<const unsigned char*>("%s"));
static_assert(!fits<const ZvGuid*>("%I"));
static_assert(!fits<const IpAddress*>("%G"));
static_assert(!fits<const IpAddress*>("%s"));
static_assert(!fits<int>("%s"));
static_assert(!fits<int>("%p"));

// Numbers with a point.
static_assert(fits<double, float>("%f %.2f"));
static_assert(!fits<int>("%f"));
static_assert(!fits<double>("%d"));
static_assert(!fits<long double>("%f"));

// Flags, widths and precisions; '*' takes an int.
static_assert(fits<int, unsigned, int, int, const char*>("%-08d %#x %*.*s"));
static_assert(fits<>("100%% sure"));
static_assert(!fits<size_t, const char*>("%*s"));
static_assert(!fits<int>("%*s"));

// The number of arguments, classes and a trailing '%'.
static_assert(fits<>("plain"));
static_assert(!fits<int>("plain"), "an argument too many");
static_assert(!fits<>("%d"), "an argument too few");
static_assert(!fits<int, int>("%d"));
static_assert(!fits<std::string>("%s"), "a class through ...");
static_assert(!fits<>("50%"));
static_assert(!fits<int>("%q"), "an unknown conversion ends the output");

std::string g_lastLine;

unsigned checked_log(int level, const char* format, ...);
#define checked_log(level, ...) (ZV_FORMAT_CHECK(__VA_ARGS__), checked_log(level, __VA_ARGS__))

unsigned(checked_log)(int level, const char* format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    unsigned length = zv_vsprintf(line, sizeof line, format, args);
    va_end(args);
    g_lastLine = std::to_string(level) + ":" + line;
    return length;
}

// The wrapped call formats as the function does, evaluates each argument once and returns its
// result.
TEST(ZvFormatCheck, CheckedCallPassesItsArgumentsThroughOnce)
{
    uint64_t big = 0x123456789aULL;
    int calls = 0;
    auto next = [&calls] { return ++calls; };
    IpAddress address = {{127, 0, 0, 1}, IpAddress::IP_ADDRESS_V4};
    EXPECT_EQ(25u, checked_log(3, "%L64x %d %I %s", big, next(), &address, "ok"));
    EXPECT_EQ("3:123456789a 1 127.0.0.1 ok", g_lastLine);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(5u, checked_log(1, "plain"));
    EXPECT_EQ("1:plain", g_lastLine);
}

} // namespace
