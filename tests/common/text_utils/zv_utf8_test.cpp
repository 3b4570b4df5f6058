#include "common/text_utils/zv_utf8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/text_utils/exact_text.h"

// "é" is C3 A9, "€" is E2 82 AC, "😀" is F0 9F 98 80.

TEST(Utf8ToUtf32, DecodesAndDropsBadSequences)
{
    struct Case
    {
        const char* title;
        std::string input;
        unsigned count;
        std::vector<unsigned> expected;
        unsigned status;
    };
    const Case cases[] = {
        {"one to four bytes",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         8,
         {'a', 0xE9, 0x20AC, 0x1F600},
         0},
        {"stray continuation dropped",
         "a\x80"
         "b",
         8,
         {'a', 'b'},
         ZV_UTF8_INVALID},
        {"0x7F is not a lead byte",
         "a\x7F"
         "b",
         8,
         {'a', 'b'},
         ZV_UTF8_INVALID},
        {"interrupted sequence",
         "\xE2\x82"
         "a",
         8,
         {'a'},
         ZV_UTF8_INVALID},
        {"cut at the end", "a\xE2\x82", 8, {'a'}, ZV_UTF8_INVALID},
        {"bad lead byte",
         "\xF8\x88"
         "a",
         8,
         {'a'},
         ZV_UTF8_INVALID},
        {"NUL stored and ends", std::string("ab\0cd", 5), 8, {'a', 'b', 0}, 0},
        {"output full", "abc", 2, {'a', 'b'}, ZV_UTF8_OUTPUT_FULL},
    };
    for (const Case& c : cases) {
        ExactText text(c.input);
        std::vector<unsigned> out(c.count, 0xDEAD);
        unsigned status = 99;
        unsigned stored = zv_utf8_to_utf32(out.data(), c.count, text.bytes(), text.size(), &status);
        out.resize(stored);
        EXPECT_EQ(out, c.expected) << c.title;
        EXPECT_EQ(status, c.status) << c.title;
    }
}

TEST(AsciiToUtf32, SkipsHighBytes)
{
    ExactText text(std::string("a\xC3\xA9z\0q", 6));
    unsigned out[8];
    unsigned status = 0;
    EXPECT_EQ(zv_ascii_to_utf32(out, 8, text.data(), text.size(), &status), 3u);
    EXPECT_EQ(out[0], unsigned('a'));
    EXPECT_EQ(out[1], unsigned('z'));
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(status, unsigned(ZV_UTF8_INVALID));
    EXPECT_EQ(zv_ascii_to_utf32(out, 1, "ab", 2, &status), 1u);
    EXPECT_EQ(status, unsigned(ZV_UTF8_OUTPUT_FULL));
}

TEST(Utf8Length, CountsCharactersAndSequenceLengths)
{
    struct Case
    {
        std::string input;
        unsigned characters;
        unsigned status;
    };
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", 3, 0},
        {"ab\xE2\x82", 3, ZV_UTF8_INVALID}, // a last character running past len is counted
        {"ab\x80"
         "cd",
         2, ZV_UTF8_INVALID},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        ExactText text(c.input);
        unsigned status = 99;
        EXPECT_EQ(zv_utf8_string_length(text.bytes(), text.size(), &status), c.characters);
        EXPECT_EQ(status, c.status);
    }
    const unsigned char leads[] = {'a', 0xC3, 0xE2, 0xF0, 0x7F, 0x80, 0xF8};
    const unsigned lengths[] = {1, 2, 3, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (unsigned i = 0; i < sizeof(leads); ++i) {
        EXPECT_EQ(zv_utf8_length(&leads[i], 1), lengths[i]) << i;
    }
    EXPECT_EQ(zv_utf8_length(leads, 0), 0xFFFFFFFFu);
}

TEST(Utf8Character, CopiesOneCharacterWhenItFits)
{
    ExactText text("a\xE2\x82\xAC\xC3");
    unsigned char out[4] = {};
    unsigned status = 99;
    EXPECT_EQ(zv_get_utf8_character(out, 4, text.bytes(), text.size(), 1, &status), 3u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\xE2\x82\xAC");
    EXPECT_EQ(zv_get_utf8_character(out, 2, text.bytes(), text.size(), 1, &status), 3u);
    EXPECT_EQ(status, unsigned(ZV_UTF8_OUTPUT_FULL));
    EXPECT_EQ(zv_get_utf8_character(out, 4, text.bytes(), text.size(), 4, &status), 2u);
    EXPECT_EQ(status, unsigned(ZV_UTF8_INVALID)); // runs past len
    EXPECT_EQ(zv_get_utf8_character(out, 4, text.bytes(), text.size(), 2, &status), 0u);
    EXPECT_EQ(status, unsigned(ZV_UTF8_INVALID)); // a continuation byte
}

TEST(Utf8ToUpper, KeepsMultiByteCharactersInPlace)
{
    struct Case
    {
        std::string input;
        unsigned cap;
        std::string expected;
        unsigned status;
    };
    const Case cases[] = {
        {"\xC3\xA9"
         "abc",
         16,
         "\xC3\xA9"
         "ABC",
         0},
        {"x\xE2\x82\xACy", 16, "X\xE2\x82\xACY", 0},
        {"ab\xE2\x82\xAC", 3, "AB", ZV_UTF8_OUTPUT_FULL},
        {"ab\x80z", 16, "AB", ZV_UTF8_INVALID},
        {"ab\xC3", 16, "AB", ZV_UTF8_INVALID},
    };
    for (const Case& c : cases) {
        ExactText text(c.input);
        std::vector<unsigned char> out(c.cap);
        unsigned status = 99;
        unsigned written = zv_utf8_to_upper(out.data(), c.cap, text.bytes(), text.size(), &status);
        EXPECT_EQ(std::string(out.begin(), out.begin() + written), c.expected);
        EXPECT_EQ(status, c.status);
    }
}

TEST(Utf8BufferAnalyse, FindsCutCharactersAtBothEnds)
{
    struct Case
    {
        std::string input;
        bool ok;
        unsigned head;
        unsigned tail;
    };
    const Case cases[] = {
        {"abc", true, 0, 0},
        {"\x82\xAC"
         "ab\xE2\x82",
         true, 2, 2},
        {"a\xF0\x9F\x98\x80", true, 0, 0},
        {"a\xF0\x9F\x98", true, 0, 3},
        {"\x80\x80\x80\x80"
         "a",
         false, 0, 0},             // more than 3 leading continuation bytes
        {"\x80\x80", false, 0, 0}, // nothing else
        {"ab\xF8", false, 0, 0},   // invalid last lead byte
    };
    for (const Case& c : cases) {
        ExactText text(c.input);
        unsigned head = 99;
        unsigned tail = 99;
        EXPECT_EQ(zv_utf8_buffer_analyse(&head, &tail, text.bytes(), text.size()), c.ok);
        if (c.ok) {
            EXPECT_EQ(head, c.head);
            EXPECT_EQ(tail, c.tail);
        }
    }
    EXPECT_TRUE(
        zv_utf8_buffer_analyse(nullptr, nullptr, reinterpret_cast<const unsigned char*>("a"), 1));
}

TEST(Utf8Validate, ReportsTheValidPrefix)
{
    struct Case
    {
        std::string input;
        bool ok;
        unsigned validLength;
    };
    const Case cases[] = {
        {"plain \xC3\xA9\xE2\x82\xAC", true, 11},
        {"ab\ncd", false, 2},
        {"ab\x80", false, 2},
        {"ab\xE2\x82", false, 2},
        {"ab\xE2"
         "x",
         false, 2},
        {"", true, 0},
    };
    for (const Case& c : cases) {
        ExactText text(c.input);
        unsigned valid = 99;
        EXPECT_EQ(zv_utf8_validate(text.bytes(), text.size(), &valid), c.ok);
        EXPECT_EQ(valid, c.validLength);
    }
    EXPECT_TRUE(zv_utf8_validate(reinterpret_cast<const unsigned char*>("x"), 1, nullptr));
}
