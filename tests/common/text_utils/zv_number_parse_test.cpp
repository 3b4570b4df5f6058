#include "common/text_utils/zv_number_parse.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/text_utils/exact_text.h"

TEST(ParseToUnsigned, ReadsEveryBaseAndRefusesOverflow)
{
    struct Case
    {
        const char* text;
        unsigned char base;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", 10, true, 0},
        {"", 10, true, 0},
        {"18446744073709551615", 10, true, UINT64_MAX},
        {"18446744073709551616", 10, false, 0},
        // Wraps to a value above the old one: needs a real overflow test.
        {"27670116110564327424", 10, false, 0},
        {"1f", 16, true, 31},
        {"1F", 16, true, 31},
        {"ffffffffffffffff", 16, true, UINT64_MAX},
        {"10000000000000000", 16, false, 0},
        {"1g", 16, false, 0},
        {"12", 2, false, 0},
        {"101", 2, true, 5},
        {"zz", 36, true, 35 * 36 + 35},
        {"1", 0, false, 0},
        {"-1", 10, false, 0},
        {" 1", 10, false, 0},
        {"0x1", 16, false, 0},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        uint64_t value = 12345;
        EXPECT_EQ(parseToUnsigned(&value, text.data(), text.size(), c.base), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345u) << c.text;
    }
}

TEST(ParseToUnsigned, NarrowFormsCheckTheirRange)
{
    uint8_t u8 = 7;
    EXPECT_TRUE(parseToUnsigned(&u8, "255", 3, 10));
    EXPECT_EQ(u8, 255);
    EXPECT_FALSE(parseToUnsigned(&u8, "256", 3, 10));
    EXPECT_EQ(u8, 255);
    uint16_t u16 = 0;
    EXPECT_TRUE(parseToUnsigned(&u16, "ffff", 4, 16));
    EXPECT_FALSE(parseToUnsigned(&u16, "10000", 5, 16));
    uint32_t u32 = 0;
    EXPECT_TRUE(parseToUnsigned(&u32, "4294967295", 10, 10));
    EXPECT_EQ(u32, UINT32_MAX);
    EXPECT_FALSE(parseToUnsigned(&u32, "4294967296", 10, 10));
    long seconds = 0;
    EXPECT_TRUE(parseToTimeT(&seconds, "1700000000", 10));
    EXPECT_EQ(seconds, 1700000000L);
}

TEST(ParseToSigned, ReadsSignAndChecksEachWidth)
{
    struct Case
    {
        const char* text;
        bool ok64;
        int64_t value;
        bool ok8;
        bool ok16;
        bool ok32;
    };
    const Case cases[] = {
        {"0", true, 0, true, true, true},
        {"-128", true, -128, true, true, true},
        {"128", true, 128, false, true, true},
        {"-129", true, -129, false, true, true},
        {"-32768", true, -32768, false, true, true},
        {"32768", true, 32768, false, false, true},
        {"-2147483648", true, INT32_MIN, false, false, true},
        {"2147483648", true, 2147483648LL, false, false, false},
        {"9223372036854775807", true, INT64_MAX, false, false, false},
        {"-9223372036854775808", true, INT64_MIN, false, false, false},
        {"9223372036854775808", false, 0, false, false, false},
        {"-", false, 0, false, false, false},
        {"+1", false, 0, false, false, false},
        {"1-", false, 0, false, false, false},
        {"--1", false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        int64_t v64 = 99;
        EXPECT_EQ(parseToSigned(&v64, text.data(), text.size()), c.ok64) << c.text;
        EXPECT_EQ(v64, c.ok64 ? c.value : 99) << c.text;
        int8_t v8 = 99;
        EXPECT_EQ(parseToSigned(&v8, text.data(), text.size()), c.ok8) << c.text;
        int16_t v16 = 99;
        EXPECT_EQ(parseToSigned(&v16, text.data(), text.size()), c.ok16) << c.text;
        int32_t v32 = 99;
        EXPECT_EQ(parseToSigned(&v32, text.data(), text.size()), c.ok32) << c.text;
        if (c.ok32) {
            EXPECT_EQ(v32, c.value) << c.text;
        }
    }
}

TEST(ParseToUnsignedFixedPoint, ScalesByTheDecimals)
{
    struct Case
    {
        const char* text;
        unsigned char decimals;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"12.5", 3, true, 12500}, {".25", 2, true, 25},      {"1.2x", 3, false, 0},
        {"7", 2, true, 700},      {"1.23456", 2, true, 123}, {"1.2x", 1, true, 12},
        {"a.5", 1, false, 0},     {"", 0, true, 0},          {"3.", 1, true, 30},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        uint64_t value = 0;
        EXPECT_EQ(parseToUnsignedFixedPoint(&value, text.data(), text.size(), c.decimals), c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // The integer part must fit; the scaling wraps modulo the width.
    uint8_t narrow = 0;
    EXPECT_FALSE(parseToUnsignedFixedPoint(&narrow, "256", 3, 0));
    EXPECT_TRUE(parseToUnsignedFixedPoint(&narrow, "200.5", 5, 1));
    EXPECT_EQ(narrow, uint8_t(2005));
}

TEST(ParseSeparatedNumbers, ReadsPlainDecimalFields)
{
    struct Case
    {
        const char* text;
        bool ok;
        unsigned values[4];
    };
    const Case cases[] = {
        {"1,22,333", true, {1, 22, 333, 0}},
        {"0", true, {0, 0, 0, 0}},
        {"4294967295", true, {4294967295u, 0, 0, 0}},
        {"4294967296", false, {}},
        {"01", false, {}},
        {"1,,2", false, {}},
        {"1,\"2\"", false, {}},
        {"1,2,3,4,5", false, {}},
        {"1,x", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        unsigned values[4] = {9, 9, 9, 9};
        EXPECT_EQ(parseSeparatedNumbers(values, 4, text.data(), text.size(), ','), c.ok) << c.text;
        if (c.ok) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(values[i], c.values[i]) << c.text << " [" << i << "]";
            }
        }
    }
}
