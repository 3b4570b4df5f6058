#include "common/text_utils/zv_printf.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ip_address/ip_address.h"
#include "common/zv_random/zv_guid.h"

namespace {

struct Capture
{
    std::string text;
    std::vector<std::string> pieces;
};

bool captureSink(void* user, const char* text, unsigned length)
{
    Capture* capture = static_cast<Capture*>(user);
    capture->text.append(text, length);
    capture->pieces.emplace_back(text, length);
    return true;
}

unsigned formatInto(Capture* capture, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    unsigned count = zv_vprintf(captureSink, capture, format, args);
    va_end(args);
    return count;
}

// Formats with both formatters; one argument of type T.
template <typename T> std::string ours(const char* format, T value)
{
    Capture capture;
    unsigned count = formatInto(&capture, format, value);
    EXPECT_EQ(count, capture.text.size()) << format;
    return capture.text;
}

template <typename T> std::string theirs(const char* format, T value)
{
    char buf[128];
    snprintf(buf, sizeof(buf), format, value);
    return buf;
}

IpAddress parsed(const char* text)
{
    IpAddress address;
    EXPECT_TRUE(ipAddressFromString(&address, text, strlen(text))) << text;
    return address;
}

} // namespace

TEST(ZvPrintf, AgreesWithCLibraryWhereTheFormatsMeanTheSame)
{
    // {our format, the C library's format, value}
    struct IntCase
    {
        const char* ours;
        const char* theirs;
        long long value;
    };
    const IntCase ints[] = {
        {"%d", "%d", 0},           {"%d", "%d", INT_MAX},    {"%d", "%d", INT_MIN},
        {"%i", "%i", -1},          {"%5d", "%5d", 42},       {"%-5d|", "%-5d|", 42},
        {"%05d", "%05d", 42},      {"%L8d", "%d", 300},      {"%L16d", "%d", -70000},
        {"%L32d", "%d", INT_MIN},  {"%u", "%u", UINT_MAX},   {"%L32u", "%u", 0},
        {"%x", "%x", 0xdeadbeef},  {"%X", "%X", 0xdeadbeef}, {"%08x", "%08x", 0x1f},
        {"%-8X|", "%-8X|", 0xABC}, {"%+d", "%d", 7},         {"% d", "%d", 7},
        {"%*d", "%*d", 0},
    };
    for (const IntCase& c : ints) {
        if (std::string(c.ours) == "%*d") {
            Capture capture;
            formatInto(&capture, "%*d", 6, 123);
            char expected[32];
            snprintf(expected, sizeof(expected), "%*d", 6, 123);
            EXPECT_EQ(capture.text, expected);
            continue;
        }
        bool unsignedKind = strpbrk(c.ours, "uxX") != nullptr;
        if (unsignedKind) {
            EXPECT_EQ(ours(c.ours, unsigned(c.value)), theirs(c.theirs, unsigned(c.value)))
                << c.ours;
        } else {
            EXPECT_EQ(ours(c.ours, int(c.value)), theirs(c.theirs, int(c.value))) << c.ours;
        }
    }

    struct WideCase
    {
        const char* ours;
        const char* theirs;
        uint64_t value;
    };
    const WideCase wides[] = {
        {"%L64u", "%llu", UINT64_MAX},          {"%L64u", "%llu", 0},
        {"%L64d", "%lld", uint64_t(INT64_MIN)}, {"%L64d", "%lld", uint64_t(INT64_MAX)},
        {"%L64x", "%llx", UINT64_MAX},          {"%L64X", "%llX", 0x0123456789ABCDEFull},
        {"%20L64u|", "%20llu|", 12345},
    };
    for (const WideCase& c : wides) {
        EXPECT_EQ(ours(c.ours, c.value), theirs(c.theirs, (unsigned long long)c.value)) << c.ours;
    }

    struct StringCase
    {
        const char* format;
        const char* value;
    };
    const StringCase strings[] = {
        {"%s", "hello"},  {"%8s|", "ab"},    {"%-8s|", "ab"}, {"%.1s", "xyz"},
        {"%.0s|", "xyz"}, {"%3.2s|", "xyz"}, {"%s", ""},      {"[%s]", "a%b"},
    };
    for (const StringCase& c : strings) {
        EXPECT_EQ(ours(c.format, c.value), theirs(c.format, c.value)) << c.format;
    }

    struct DoubleCase
    {
        const char* format;
        double value;
    };
    const DoubleCase doubles[] = {
        {"%f", 0.5},      {"%.2f", 3.14159}, {"%f", -1.25},  {"%.3f", 1234.5678},
        {"%10.1f", 2.26}, {"%-8.1f|", 7.71}, {"%.1f", 0.0},  {"%f", 1e15},
        {"%.2f", -0.001}, {"%.4f", 1e-5},    {"%.0f", 99.4}, {"%.2f", 1e30},
    };
    for (const DoubleCase& c : doubles) {
        EXPECT_EQ(ours(c.format, c.value), theirs(c.format, c.value)) << c.format;
    }
}

TEST(ZvPrintf, DiffersFromCLibraryWhereTheSystemDefinesItsOwnForm)
{
    EXPECT_EQ(ours("%05d", -42), "00-42");            // the pad goes before the sign
    EXPECT_EQ(ours("%.2u", 12345u), "12");            // a precision cuts numbers too
    EXPECT_EQ(ours("%.3d", 7), "7");                  // and never adds leading zeros
    EXPECT_EQ(ours("%-05d|", 42), "42000|");          // a '0' pad also pads on the right
    EXPECT_EQ(ours("%#x", 255u), "ff");               // '#' means something only for %I
    EXPECT_EQ(ours("%p", (void*)0x1234ab), "1234AB"); // upper case, no prefix
    EXPECT_EQ(ours("%5c|", 'z'), "z|");               // %c ignores width
    EXPECT_EQ(ours("%.0f", 2.5), "3");                // rounds half up, not to even
    EXPECT_EQ(ours("%f", -0.0), "0.000000");          // no sign for negative zero
    EXPECT_EQ(ours("%L8u", 300u), "300");             // L8 and L16 print the full int
    EXPECT_EQ(ours("%s", (const char*)nullptr), "(null)");
}

TEST(ZvPrintf, MalformedConversionsEndTheOutput)
{
    struct Case
    {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"abc%", "abc"},  {"a%qb", "a"},     {"a%eb", "a"},    {"x%ly", "x"}, {"a%Lu tail", "a"},
        {"%%|%5%", "%|"}, {"100%%", "100%"}, {"a%L7db", "ab"}, // an unknown width prints nothing
                                                               // and takes no argument
    };
    for (const Case& c : cases) {
        Capture capture;
        unsigned count = formatInto(&capture, c.format, 5);
        EXPECT_EQ(capture.text, c.expected) << c.format;
        EXPECT_EQ(count, strlen(c.expected)) << c.format;
    }
    // The argument skipped by an unknown width is still there for the next conversion.
    Capture capture;
    formatInto(&capture, "%L12d%d", 9);
    EXPECT_EQ(capture.text, "9");
}

TEST(ZvPrintf, PrintsAddressesAndGuids)
{
    IpAddress v6 = parsed("::1");
    IpAddress v4 = parsed("10.1.2.3");
    IpAddress invalid;
    ipAddressMakeInvalid(&invalid);
    EXPECT_EQ(ours("%I", &v6), "::1");
    EXPECT_EQ(ours("%#I", &v6), "[::1]");
    EXPECT_EQ(ours("%#I", &v4), "10.1.2.3");
    EXPECT_EQ(ours("%12I|", &v4), "    10.1.2.3|");
    EXPECT_EQ(ours("%I", &invalid), "-");

    IpAddress longest = parsed("1234:5678:9abc:def0:1234:5678:9abc:def0");
    EXPECT_EQ(ours("%#I", &longest), "[1234:5678:9abc:def0:1234:5678:9abc:def0]");

    ZvGuid guid;
    ASSERT_TRUE(zv_guid_from_string(&guid, "0123ABCD-4567-89ab-cdef-0123456789AB"));
    EXPECT_EQ(ours("<x guid=\"%G\"/>", &guid),
              "<x guid=\"0123abcd-4567-89ab-cdef-0123456789ab\"/>");
    EXPECT_EQ(ours("%.8G", &guid), "0123abcd");
}

TEST(ZvPrintf, HandsLiteralRunsOverInOnePieceAndPadsOnePerCharacter)
{
    Capture capture;
    formatInto(&capture, "key=%3d; tail", 7);
    std::vector<std::string> expected = {"key=", " ", " ", "7", "; tail"};
    EXPECT_EQ(capture.pieces, expected);

    Capture mixed;
    formatInto(&mixed, "%5s%-5s", "ab", "cd");
    EXPECT_EQ(mixed.text, "   abcd   ");
}

TEST(ZvPrintf, PrecisionBoundsTheStringRead)
{
    // Three characters at the very end of an allocation, without a terminator.
    std::vector<char> exact = {'x', 'y', 'z'};
    EXPECT_EQ(ours("%.3s", exact.data()), "xyz");
    EXPECT_EQ(ours("%.2s", exact.data()), "xy");
}

TEST(ZvSprintf, CutsAtTheBufferAndReportsTheFullCount)
{
    struct Case
    {
        unsigned size;
        const char* expected;
    };
    const Case cases[] = {{8, "0123456"}, {11, "0123456789"}, {2, "0"}, {1, ""}};
    for (const Case& c : cases) {
        std::vector<char> out(c.size, 'Q');
        EXPECT_EQ(zv_sprintf(out.data(), c.size, "%s", "0123456789"), 10u);
        EXPECT_STREQ(out.data(), c.expected) << c.size;
    }
    // A size of 0 writes nothing; an empty format still leaves a terminated string.
    char untouched = 'Q';
    EXPECT_EQ(zv_sprintf(&untouched, 0, "abc"), 3u);
    EXPECT_EQ(untouched, 'Q');
    char one = 'Q';
    zv_sprintf(&one, 1, "");
    EXPECT_EQ(one, '\0');
}

TEST(ZvFprintf, WritesEveryPieceToTheFile)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(zv_fprintf(file, "%-4s|%03u|%L64d\n", "ab", 7u, (long long)-5), 12u);
    rewind(file);
    char line[32] = {};
    ASSERT_NE(fgets(line, sizeof(line), file), nullptr);
    EXPECT_STREQ(line, "ab  |007|-5\n");
    fclose(file);

    testing::internal::CaptureStdout();
    EXPECT_EQ(zv_printf("%s=%d\n", "x", 1), 4u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x=1\n");
}
