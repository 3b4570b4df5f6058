#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(ZvTextAppend, StopsAtTheEndOfTheBufferAndChains)
{
    char small[10];
    EXPECT_EQ(10u, zv_text_append(small, sizeof small, "%s", "01234567890123456789"));
    EXPECT_STREQ("012345678", small);

    char buffer[16];
    unsigned used = 0;
    used += zv_text_append(buffer + used, sizeof buffer - used, "abc");
    EXPECT_EQ(3u, used);
    used += zv_text_append(buffer + used, sizeof buffer - used, "%s%d", "de", 42);
    EXPECT_EQ(7u, used);
    used += zv_text_append(buffer + used, sizeof buffer - used, "%L64u", 1234567890123ull);
    EXPECT_EQ(16u, used);
    used += zv_text_append(buffer + used, sizeof buffer - used, "more");
    EXPECT_EQ(16u, used);
    EXPECT_STREQ("abcde4212345678", buffer);
}

TEST(PackedParameterString, FindsTheFirstOccurrenceOfTheName)
{
    const std::string longValue = std::string(29, '0') + "12" + "999999999";
    struct Case
    {
        const char* title;
        std::string packed;
        const char* name;
        bool found;
        int value;
    } cases[] = {
        {"plain", "quality=10;dbf=1", "dbf", true, 1},
        {"first of two", "quality=10;quality=20", "quality", true, 10},
        {"tail of a longer name", "xab=5;ab=2", "ab", true, 5},
        {"inside a longer name", "framerate=30;rate=5", "rate", true, 30},
        {"negative", "skip_bias=-3", "skip_bias", true, -3},
        {"value cut at 31 characters", "q=" + longValue, "q", true, 12},
        {"empty value", "q=;x=1", "q", true, 0},
        {"missing", "quality=10", "dbf", false, 77},
        {"not followed by =", "rate5;x=1", "rate", false, 77},
        {"first occurrence lacks =", "dbf;dbf=1", "dbf", false, 77},
    };
    for (const Case& c : cases) {
        int value = 77;
        EXPECT_EQ(c.found, parse_packed_parameter_string_int(c.packed.c_str(), c.name, &value))
            << c.title;
        EXPECT_EQ(c.value, value) << c.title;
    }
    bool flag = true;
    EXPECT_TRUE(parse_packed_parameter_string_bool("dbf=0", "dbf", &flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(parse_packed_parameter_string_bool("dbf=7", "dbf", &flag));
    EXPECT_TRUE(flag);
    short s16 = 5;
    EXPECT_TRUE(parse_packed_parameter_string_s16("max=70000", "max", &s16));
    EXPECT_EQ(static_cast<short>(70000), s16);
    EXPECT_FALSE(parse_packed_parameter_string_s16("max=1", "min", &s16));
    EXPECT_EQ(static_cast<short>(70000), s16);
}

TEST(NumberParsing, HexadecimalAndUnsigned)
{
    struct Case
    {
        const char* text;
        unsigned atoh;
        unsigned parsed;
    } cases[] = {
        {"1fz", 0x1f, 1},
        {"10", 0x10, 10},
        {"0x10", 0, 16},
        {"0x", 0, 0},
        {"", 0, 0},
        {"ABCdef", 0xabcdef, 0},
        {"123456789", 0x12345678, 123456789},
        {"0x1g", 0, 1},
        {"0xffffffff1", 0, 0xffffffff},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.atoh, zv_media_util_atoh(c.text)) << c.text;
        EXPECT_EQ(c.parsed, zv_media_util_parse_unsigned(c.text)) << c.text;
    }
    EXPECT_EQ(0u, zv_media_util_atoh(nullptr));
}

// The whole argument-list behaviour in one test: the help scan happens once per process.
TEST(ArgumentList, ReadsNamedValuesAndScansForHelpOnce)
{
    const char* noHelp[] = {"prog", "width=12"};
    EXPECT_FALSE(zv_media_util_get_help(2, noHelp));
    const char* withHelp[] = {"prog", "--help"};
    EXPECT_FALSE(zv_media_util_get_help(2, withHelp)) << "only the first call scans";

    struct Case
    {
        std::vector<const char*> args;
        int expected;
    } cases[] = {
        {{"prog", "width=0x20"}, 32},
        {{"prog", "width=12"}, 12},
        {{"prog", "widthx=3"}, -1},
        {{"width=5"}, -1},
        {{"prog", "width=abc", "width=7"}, 7},
        {{"prog", "height=3", "width=0x1F"}, 31},
        {{"prog", "width="}, -1},
    };
    for (const Case& c : cases) {
        int value = 99;
        zv_media_util_get_int_parameter(static_cast<int>(c.args.size()),
                                        const_cast<const char**>(c.args.data()), "width", &value,
                                        -1, "picture width");
        EXPECT_EQ(c.expected, value) << c.args.back();
    }

    const char* args[] = {"prog", "gain=1.5", "name=", "title=abc"};
    float gain = 0;
    zv_media_util_get_float_parameter(4, args, "gain", &gain, 2.0f, nullptr);
    EXPECT_FLOAT_EQ(1.5f, gain);
    zv_media_util_get_float_parameter(4, args, "loss", &gain, 2.0f, nullptr);
    EXPECT_FLOAT_EQ(2.0f, gain);

    const char* text = nullptr;
    zv_media_util_get_string_parameter(4, args, "title", &text, "none", nullptr);
    EXPECT_STREQ("abc", text);
    std::free(const_cast<char*>(text));
    zv_media_util_get_string_parameter(4, args, "name", &text, "none", nullptr);
    EXPECT_STREQ("", text);
    std::free(const_cast<char*>(text));
    zv_media_util_get_string_parameter(4, args, "other", &text, "none", nullptr);
    EXPECT_STREQ("none", text);
    std::free(const_cast<char*>(text));
    zv_media_util_get_string_parameter(4, args, "other", &text, nullptr, nullptr);
    EXPECT_EQ(nullptr, text);

    EXPECT_DEATH(zv_media_util_get_int_parameter(4, args, "x", nullptr, 0, nullptr), "pv");
    int value;
    EXPECT_DEATH(zv_media_util_get_int_parameter(4, args, nullptr, &value, 0, nullptr), "param");
}

// The hash written out the plain way, bytes assembled little-endian as x86-64 loads them.
uint32_t referenceHash(const unsigned char* p, int length)
{
    const uint32_t m = 0x5BD1E995u;
    auto mix = [m](uint32_t h, uint32_t k) {
        k *= m;
        k ^= k >> 24;
        k *= m;
        return (h * m) ^ k;
    };
    uint32_t h = 0xBEEF1234u;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        uint32_t k = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
                     uint32_t(p[i + 3]) << 24;
        h = mix(h, k);
    }
    for (; i < length; ++i) {
        h = mix(h, p[i]);
    }
    return h;
}

TEST(BlockHash, MatchesTheReferenceAndRefusesUnalignedBlocks)
{
    alignas(4) unsigned char data[64];
    for (unsigned i = 0; i < sizeof data; ++i) {
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    for (int length : {0, 1, 3, 4, 5, 8, 13, 64}) {
        EXPECT_EQ(referenceHash(data, length), zv_media_util_block_hash(data, length)) << length;
    }
    EXPECT_EQ(0xBEEF1234u, zv_media_util_block_hash(data, 0));
    unsigned before = zv_media_util_block_hash(data, 5);
    data[4] ^= 1;
    EXPECT_NE(before, zv_media_util_block_hash(data, 5)) << "the trailing byte counts";
    EXPECT_DEATH(zv_media_util_block_hash(data + 1, 8), "uintptr_t");
}

TEST(Random, MultiplyWithCarryAndReseedingFromAFixedPoint)
{
    zv_rand_state state;
    zv_rand_state_init(&state, 1, 1);
    EXPECT_EQ((36969u << 16) + 18000u, zv_rand(&state));
    EXPECT_EQ(36969u, state.z);
    EXPECT_EQ(18000u, state.w);
    zv_rand_state_destroy(&state);

    zv_rand_state_init(&state, 0, 0);
    unsigned first = zv_rand(&state);
    EXPECT_NE(0u, state.z);
    EXPECT_NE(0u, state.w);
    EXPECT_NE(first, zv_rand(&state));

    // The process-wide state starts at {0, 0}, so it has to reseed itself.
    unsigned zeros = 0;
    for (int i = 0; i < 16; ++i) {
        zeros += zv_rand() == 0 ? 1 : 0;
    }
    EXPECT_LT(zeros, 2u);
}

TEST(StatusReport, ReadsEachCounterAtTheStartOfALine)
{
    char text[] = "NumObjects 5\nRtpPacketsInUse 7\nMaxRtpPacketsInUse 9\n"
                  "AudioFramesInUse 1\nMaxAudioFramesInUse 2\nVideoSurfacesInUse 3\n"
                  "MaxVideoSurfacesInUse 4\nGPUVideoSurfacesInUse 6\nNumObjects 8\n"
                  " AudioFramesInUse 99\nGPUMaxVideoSurfacesInUse 11";
    mf_parsed_report report;
    std::memset(&report, 0x55, sizeof report);
    parse_mf_status_report(text, &report);
    EXPECT_EQ(8, report.objects);
    EXPECT_EQ(7, report.rtp_packets_in_use);
    EXPECT_EQ(9, report.max_rtp_packets_in_use);
    EXPECT_EQ(1, report.audio_frames_in_use);
    EXPECT_EQ(2, report.max_audio_frames_in_use);
    EXPECT_EQ(3, report.video_surfaces_in_use);
    EXPECT_EQ(4, report.max_video_surfaces_in_use);
    EXPECT_EQ(6, report.gpu_video_surfaces_in_use);
    EXPECT_EQ(11, report.max_gpu_video_surfaces_in_use);

    char empty[] = "";
    parse_mf_status_report(empty, &report);
    EXPECT_EQ(0, report.objects);
    EXPECT_EQ(0, report.max_gpu_video_surfaces_in_use);

    std::string tooLong = "NumObjects 3\n" + std::string(4096, 'x');
    report.objects = 42;
    parse_mf_status_report(&tooLong[0], &report);
    EXPECT_EQ(42, report.objects) << "an over-long report is ignored";
    std::string longest = "NumObjects 3\n" + std::string(4096 - 13, 'x');
    parse_mf_status_report(&longest[0], &report);
    EXPECT_EQ(3, report.objects);
}

TEST(LoadFile, WholeFileOrAnEmptyBuffer)
{
    zvtest::TempDir dir;
    dir.write("data.bin", std::string("\x01\x02\x00\x03", 4));
    dir.write("empty.bin", "");
    zv_buffer buffer = zv_load_file(dir.file("data.bin").c_str());
    ASSERT_NE(nullptr, buffer.data);
    EXPECT_EQ(4u, buffer.length);
    EXPECT_EQ(0, std::memcmp(buffer.data, "\x01\x02\x00\x03", 4));
    zv_buffer_destroy(buffer);

    buffer = zv_load_file(dir.file("empty.bin").c_str());
    EXPECT_NE(nullptr, buffer.data);
    EXPECT_EQ(0u, buffer.length);
    zv_buffer_destroy(buffer);

    testing::internal::CaptureStdout();
    buffer = zv_load_file(dir.file("missing.bin").c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, buffer.data);
    EXPECT_EQ(0u, buffer.length);
    EXPECT_NE(std::string::npos, printed.find("Could not open file " + dir.file("missing.bin")));
    zv_buffer_destroy(buffer);

    buffer = zv_load_file(dir.path().c_str());
    EXPECT_EQ(nullptr, buffer.data) << "a folder is not a file";
}

TEST(OpenFile, FallsBackToTheFileShippedBesideTheExecutable)
{
    char exe[512];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    exe[length] = 0;
    std::string folder(exe, std::strrchr(exe, '/') + 1);
    std::string name = "zv_resource_probe_" + std::to_string(getpid()) + ".txt";
    FILE* out = std::fopen((folder + name).c_str(), "wb");
    ASSERT_NE(nullptr, out);
    std::fputs("shipped", out);
    std::fclose(out);

    FILE* in = zv_open_file_for_reading(name.c_str());
    ASSERT_NE(nullptr, in);
    char text[16] = {0};
    EXPECT_EQ(7u, std::fread(text, 1, sizeof text - 1, in));
    EXPECT_STREQ("shipped", text);
    std::fclose(in);

    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, zv_open_file_for_reading(("sub." + name).c_str()))
        << "a name with two dots is not a resource";
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("Could not open file sub."));
    std::remove((folder + name).c_str());
}

unsigned long long fixedMicroseconds()
{
    return 123456789ull;
}

TEST(MicrosecondClock, ReplaceableTimeSource)
{
    zv_set_microsecond_clock_fn(fixedMicroseconds);
    EXPECT_EQ(123456789ull, zv_microsecond_clock());
    EXPECT_EQ(123456ull, zv_millisecond_clock());
    EXPECT_EQ(11111111ull, zv_90khz_clock());
    zv_set_microsecond_clock_fn(nullptr);
    unsigned long long a = zv_microsecond_clock();
    unsigned long long k = zv_90khz_clock();
    usleep(2000);
    unsigned long long b = zv_microsecond_clock();
    EXPECT_GE(b - a, 2000u);
    EXPECT_LT(b - a, 1000000u);
    EXPECT_NEAR(static_cast<double>(k), static_cast<double>(a) * 0.09, 90.0 * 1000);
}

TEST(MediaHeap, ZeroedBlocksAndNullFree)
{
    unsigned char* block = static_cast<unsigned char*>(zv_calloc(100, "test block"));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(0, block[i]);
    }
    zv_free(block);
    zv_free(nullptr);
    void* other = base_malloc(10, "test");
    EXPECT_NE(nullptr, other);
    zv_mem_check(other, "test");
    base_free(other);
}

TEST(DumpBlock, PrintsRowsByStride)
{
    unsigned char bytes[] = {0x01, 0xab, 0xff, 0x10, 0x02, 0x03};
    short values[] = {-5, 12, 99, 7};
    testing::internal::CaptureStdout();
    dump_block_u8("u8", bytes, 3, 2, 2);
    dump_block_s16("s16", values, 2, 1, 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("dump_block_u8_t u8 ["));
    EXPECT_NE(std::string::npos, out.find("]\n01 ab \n10 02 \n\n"));
    EXPECT_NE(std::string::npos, out.find("dump_block_s16 s16 ["));
    EXPECT_NE(std::string::npos, out.find("]\n  -5 \n  99 \n\n"));
}

} // namespace
