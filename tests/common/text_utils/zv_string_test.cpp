#include "common/text_utils/zv_string.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/text_utils/exact_text.h"

TEST(ZvStringCopy, BoundsAndTerminates)
{
    struct Case
    {
        unsigned cap;
        const char* src;
        unsigned n;
        unsigned copied;
        const char* expected;
    };
    const Case cases[] = {
        {8, "hello", 5, 5, "hello"}, {4, "hello", 5, 3, "hel"}, {1, "hello", 5, 0, ""},
        {8, "hello", 2, 2, "he"},    {8, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        ExactText src(std::string(c.src, c.n));
        std::vector<char> dst(c.cap, 'Q');
        EXPECT_EQ(zv_string_copy(dst.data(), c.cap, src.data(), c.n), c.copied);
        EXPECT_STREQ(dst.data(), c.expected);
    }
    char untouched = 'Q';
    EXPECT_EQ(zv_string_copy(&untouched, 0, "abc", 3), 0u);
    EXPECT_EQ(zv_string_copy(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, 'Q');

    // Embedded NULs are copied with the counted form.
    char dst[8];
    EXPECT_EQ(zv_string_copy(dst, sizeof(dst), "a\0b", 3), 3u);
    EXPECT_EQ(memcmp(dst, "a\0b", 4), 0);

    char trimmed[16];
    EXPECT_EQ(zv_string_copy_trim_whitespace(trimmed, sizeof(trimmed), "  a b \t "), 5u);
    EXPECT_STREQ(trimmed, "a b \t");
    EXPECT_EQ(zv_string_copy_trim_whitespace(trimmed, sizeof(trimmed), "    ", 4), 0u);

    char until[4];
    EXPECT_EQ(zv_string_copy_until(until, sizeof(until), "ab;cd", ';'), 2u);
    EXPECT_STREQ(until, "ab");
    EXPECT_EQ(zv_string_copy_until(until, sizeof(until), "abcdef", ';'), 3u);
    EXPECT_STREQ(until, "abc");

    char replaced[6];
    EXPECT_EQ(zv_string_replace(replaced, sizeof(replaced), "a.b.c.d", '.', '_'), 5u);
    EXPECT_STREQ(replaced, "a_b_c");
}

TEST(ZvStringCompare, OrdersBySignedBytesThenLength)
{
    struct Case
    {
        std::string a;
        std::string b;
        int sensitive;
        int insensitive;
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"abd", "abc", 1, 1},
        {"abc", "abcd", -1, -1}, // the length difference
        {"abcde", "ab", 3, 3},
        {"ABC", "abc", -1, 0},
        {std::string("ab\0x", 4), std::string("ab\0yz", 5), 0, 0}, // equal up to a shared NUL
        {"\xe9", "a", -1, -1},                                     // high bytes are negative chars
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        ExactText a(c.a);
        ExactText b(c.b);
        EXPECT_EQ(zv_string_compare_case_sensitive(a.data(), a.size(), b.data(), b.size()),
                  c.sensitive)
            << c.a << " / " << c.b;
        EXPECT_EQ(zv_string_compare_case_insensitive(a.data(), a.size(), b.data(), b.size()),
                  c.insensitive)
            << c.a << " / " << c.b;
    }
    EXPECT_EQ(zv_string_compare_case_sensitive("abc", "abc"), 0);
    EXPECT_EQ(zv_string_compare_case_insensitive("Hello", 5, "hELLO"), 0);
}

TEST(ZvStringFind, FindsWithinTheGivenLength)
{
    struct Case
    {
        std::string hay;
        const char* needle;
        bool caseSensitive;
        int at; // -1: not found
    };
    const Case cases[] = {
        {"hello world", "world", true, 6},  {"hello world", "WORLD", true, -1},
        {"hello world", "WORLD", false, 6}, {"hello", "hello!", true, -1},
        {"abcabc", "cab", true, 2},         {"abc", "", true, 0},
        {"aaab", "aab", true, 1},           {"xyz", "z", false, 2},
    };
    for (const Case& c : cases) {
        ExactText hay(c.hay);
        const char* found =
            zv_string_find(hay.data(), hay.size(), c.needle, strlen(c.needle), c.caseSensitive);
        int at = found ? int(found - hay.data()) : -1;
        EXPECT_EQ(at, c.at) << c.hay << " / " << c.needle;
    }
    char text[] = "Key: Value";
    char* found = zv_string_find_insensitive(text, "value");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found - text, 5);
    EXPECT_EQ(zv_string_find(text, "Value"), text + 5);
    EXPECT_EQ(zv_string_find(text, 3, "Value"), nullptr);
}

TEST(ZvStringFind, TokenListsAndLastField)
{
    struct Case
    {
        const char* list;
        const char* token;
        bool found;
    };
    const Case cases[] = {
        {"gzip,deflate,zlib", "zlib", true},
        {"gzip,deflate,zlib", "DEFLATE", true},
        {"gzip,deflate", "zlib", false},
        {"gzip", "gzip", true},
        {"a,b", "bc", false},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zv_string_find_insensitive_from_token(c.list, c.token, ','), c.found)
            << c.list << " / " << c.token;
    }
    EXPECT_STREQ(zv_string_split_last("/a/b/c.txt", '/'), "c.txt");
    EXPECT_STREQ(zv_string_split_last("plain", '/'), "plain");
    EXPECT_TRUE(zv_string_is_whitespace(" \t\r\n", 4));
    EXPECT_TRUE(zv_string_is_whitespace("", 0));
    EXPECT_FALSE(zv_string_is_whitespace(" x ", 3));
}

namespace {

struct Field
{
    std::string text;
    bool quoted;
    bool more;
    bool operator==(const Field& o) const
    {
        return text == o.text && quoted == o.quoted && more == o.more;
    }
};

void collectField(void* user, const char* field, unsigned len, bool quoted, bool more)
{
    static_cast<std::vector<Field>*>(user)->push_back({std::string(field, len), quoted, more});
}

std::ostream& operator<<(std::ostream& os, const Field& f)
{
    return os << "{" << f.text << "," << f.quoted << "," << f.more << "}";
}

} // namespace

TEST(ZvStringSeparate, SplitsQuotedAndEmptyFields)
{
    struct Case
    {
        const char* text;
        bool emptyFields;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {"a,\"b,c\",,d",
         true,
         {{"a", false, true}, {"b,c", true, true}, {"", false, true}, {"d", false, false}}},
        {"a,,b", false, {{"a", false, true}, {"b", false, false}}},
        {"a,", true, {{"a", false, true}, {"", false, false}}},
        {"a,", false, {{"a", false, true}}},
        {"\"open,quote", true, {{"open,quote", true, false}}},
        {",", true, {{"", false, true}, {"", false, false}}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        std::vector<Field> fields;
        zv_string_separate(text.data(), text.size(), collectField, &fields, ',', c.emptyFields);
        EXPECT_EQ(fields, c.fields) << c.text;
    }
}

namespace {

void collectOutside(void* user, const char* run, unsigned len)
{
    static_cast<std::string*>(user)->append("O(").append(run, len).append(")");
}

void collectInside(void* user, const char* run, unsigned len)
{
    static_cast<std::string*>(user)->append("I(").append(run, len).append(")");
}

} // namespace

TEST(ZvStringFilter, TogglesAtEachMarker)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"ab$cd$ef", "O(ab)I(cd)O(ef)"},
        {"$$x", "O(x)"},
        {"ab$unclosed", "O(ab)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        std::string out;
        zv_string_filter(text.data(), text.size(), '$', collectOutside, collectInside, &out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    std::string insideOnly;
    zv_string_filter("a$b$c", 5, '$', nullptr, collectInside, &insideOnly);
    EXPECT_EQ(insideOnly, "I(b)");
}

TEST(ZvStringDeathTest, AssertsOnProgrammingErrors)
{
    char out[4];
    EXPECT_DEATH(zv_string_split_last(nullptr, '/'), "str != NULL");
    EXPECT_DEATH(zv_string_replace(out, sizeof(out), "abc", '\0', 'x'), "delim != '\\\\0'");
    EXPECT_DEATH(zv_string_copy_until(nullptr, 4, "abc", ';'), "output_buffer != NULL");
}
