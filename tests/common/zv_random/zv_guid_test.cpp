#include "common/zv_random/zv_guid.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/text_utils/zv_printf.h"
#include "tests/common/text_utils/exact_text.h"

namespace {

const char sample[] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

ZvGuid sampleGuid()
{
    ZvGuid guid;
    EXPECT_TRUE(zv_guid_from_string(&guid, sample));
    return guid;
}

} // namespace

TEST(ZvGuid, RoundTripsThroughTheTextForm)
{
    for (int i = 0; i < 50; ++i) {
        ZvGuid guid;
        zv_guid_generate(&guid);
        EXPECT_FALSE(zv_guid_null(&guid));
        char text[ZV_GUID_STRING_SIZE];
        EXPECT_EQ(zv_sprintf(text, sizeof(text), "%G", &guid), 36u);
        ZvGuid back;
        ExactText exact(text);
        ASSERT_TRUE(zv_guid_from_string(&back, exact.data(), exact.size())) << text;
        EXPECT_TRUE(zv_guids_equal(&guid, &back)) << text;

        unsigned char bytes[16];
        EXPECT_EQ(write_guid_string_as_byte_array(bytes, sizeof(bytes), text), 16);
        EXPECT_EQ(memcmp(bytes, guid.bytes, 16), 0);
        char again[ZV_GUID_STRING_SIZE];
        EXPECT_TRUE(write_byte_array_as_guid_string(again, sizeof(again), bytes, 16));
        EXPECT_STREQ(again, text);
    }
}

TEST(ZvGuid, ParsesOnlyTheTextForm)
{
    struct Case
    {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {sample, true},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8x", true}, // 37 characters: the first 36 count
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8xy", false},
        {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},
        {"{6ba7b810-9dad-11d1-80b4-00c04fd430c}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        ZvGuid guid;
        EXPECT_EQ(zv_guid_from_string(&guid, text.data(), text.size()), c.ok) << c.text;
        if (c.ok) {
            ZvGuid expected = sampleGuid();
            EXPECT_TRUE(zv_guids_equal(&guid, &expected)) << c.text;
        }
        CharArrayPointer counted = {text.size(), text.data()};
        EXPECT_EQ(zv_guid_from_string(&guid, counted), c.ok) << c.text;
    }
}

TEST(ZvGuid, ReadsByteArraysWithTheDashesInPlace)
{
    struct Case
    {
        const char* text;
        int result;
    };
    const Case cases[] = {
        {sample, 16},
        {"6ba7b8109dad11d180b400c04fd430c8", -1}, // missing dashes
        {"6ba7b810-9dad", 6},                     // a short text gives its bytes
        {"6ba7-b810-9dad-11d1-80b4-00c04fd430c8", -1},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8aa", -1}, // a seventeenth byte
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", -1},    // an odd digit
        {"6ba7b810-9dad-11d1-80b4-00c04fd430zz", -1},
        {"", 0},
    };
    for (const Case& c : cases) {
        unsigned char bytes[16];
        EXPECT_EQ(write_guid_string_as_byte_array(bytes, sizeof(bytes), c.text), c.result)
            << c.text;
    }
    unsigned char small[15];
    EXPECT_EQ(write_guid_string_as_byte_array(small, sizeof(small), sample), -1);
    char text[ZV_GUID_STRING_SIZE];
    EXPECT_FALSE(write_byte_array_as_guid_string(text, sizeof(text), small, 15));
}

TEST(ZvGuid, RefusesAShortBufferWithAWarning)
{
    ZvGuid guid = sampleGuid();
    char text[40];
    memset(text, 'Q', sizeof(text));
    testing::internal::CaptureStdout();
    zv_guid_to_string_real(text, 36, &guid, "text", "caller.cpp", 12);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "guid_to_string, buffer too short \"text\" length 36, caller.cpp:12\n");
    EXPECT_EQ(text[0], 'Q');

    zv_guid_to_string(text, &guid);
    EXPECT_STREQ(text, sample);
}

TEST(ZvGuid, NullEqualityAndHashes)
{
    ZvGuid null;
    zv_guid_clear(&null);
    EXPECT_TRUE(zv_guid_null(&null));
    ZvGuid guid = sampleGuid();
    EXPECT_FALSE(zv_guids_equal(&null, &guid));

    // FNV-1a of 16 zero bytes, worked by hand from the offset basis and prime.
    unsigned expected = 0x811C9DC5u;
    for (int i = 0; i < 16; ++i) {
        expected *= 16777619u;
    }
    EXPECT_EQ(zv_guid_hash(&null), expected);
    EXPECT_EQ(zv_guid_to_numeric(&null), 0u);

    // Digits 1 and 9 of the text, both at shift 0, cancel out; digit 2 lands at shift 4.
    ZvGuid folded;
    ASSERT_TRUE(zv_guid_from_string(&folded, "10000000-1200-0000-0000-000000000000"));
    EXPECT_EQ(zv_guid_to_numeric(&folded), 0x20u);
    ASSERT_TRUE(zv_guid_from_string(&folded, "00000000-0000-0000-0000-00000000000f"));
    EXPECT_EQ(zv_guid_to_numeric(&folded), 0xF0000000u);
}
