#include "media/media_common/include/zv_media_debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The slot table is process-wide: every test starts from empty slots.
class MediaDebug : public testing::Test
{
protected:
    void SetUp() override { clearSlots(); }
    void TearDown() override { clearSlots(); }

    static void clearSlots()
    {
        for (int slot = 0; slot < ZV_MEDIA_DEBUG_SLOT_NUM; ++slot) {
            zv_media_debug(static_cast<zv_media_debug_slot_t>(slot), "");
            zv_media_debug_attach_microlog(static_cast<zv_media_debug_slot_t>(slot), nullptr);
        }
    }

    static std::string collect(int size = 1 << 16)
    {
        std::string buffer(static_cast<size_t>(size), '\0');
        int length = zv_media_get_debug(&buffer[0], size);
        return buffer.substr(0, static_cast<size_t>(length));
    }
};

typedef MediaDebug MediaDebugDeathTest;

void stdoutToStderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

struct Record
{
    uint32_t payload;
    uint32_t marker;
};

} // namespace

TEST_F(MediaDebug, SlotLabels)
{
    const char* const labels[] = {"audio io",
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
                                  "num"};
    for (int slot = 0; slot <= ZV_MEDIA_DEBUG_SLOT_NUM; ++slot) {
        EXPECT_STREQ(labels[slot],
                     zv_media_debug_slot_label(static_cast<zv_media_debug_slot_t>(slot)));
    }
    EXPECT_STREQ("unknown", zv_media_debug_slot_label(static_cast<zv_media_debug_slot_t>(15)));
}

TEST_F(MediaDebug, CollectedSlotsWithHeaders)
{
    EXPECT_EQ("", collect());

    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_HOTSWAP, "devices: 2 at 100%\n");
    EXPECT_EQ("--------------- hotswap ---------------\ndevices: 2 at 100%\n", collect());

    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_SPEAKER, "first");
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_SPEAKER, "latest %s");
    EXPECT_EQ("--------------- speaker ---------------\nlatest %s"
              "\n--------------- hotswap ---------------\ndevices: 2 at 100%\n",
              collect());

    // A long text keeps 3839 characters; a small buffer stops the collection cleanly.
    std::string longText(5000, 'x');
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_SPEAKER, longText.c_str());
    std::string all = collect();
    EXPECT_EQ(std::string::npos, all.find(std::string(3840, 'x')));
    EXPECT_NE(std::string::npos, all.find(std::string(3839, 'x') + "\n---"));
    std::string cut = collect(100);
    EXPECT_EQ(100u, cut.size());
    EXPECT_EQ(0u, cut.find("--------------- speaker"));
}

TEST_F(MediaDebug, MicrologKeepsTheLastSixteenLines)
{
    struct zv_media_microlog* empty = zv_media_microlog_create(nullptr, nullptr);
    char text[4096];
    EXPECT_EQ(0u, zv_get_zv_media_microlog(text, sizeof text, empty));
    EXPECT_EQ(0u, zv_get_zv_media_microlog(text, sizeof text, nullptr));
    zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_CAMERA, empty);
    // An empty micro-log adds nothing under its header, not even its name.
    EXPECT_EQ("--------------- camera ---------------\n", collect());

    struct zv_media_microlog* log = zv_media_microlog_create("hotswap", nullptr);
    testing::internal::CaptureStdout();
    zv_media_microlog(log, "quiet\n");
    zv_media_microlog_print_to_console(log, true);
    zv_media_microlog(log, "loud %d\n", 1);
    // A repeat within seconds is counted, not printed (the ring keeps every line).
    zv_media_microlog(log, "loud %d\n", 2);
    zv_media_microlog_set_console_switch(false);
    zv_media_microlog(log, "switched off\n");
    zv_media_microlog_set_console_switch(true);
    EXPECT_EQ("ul:[     hotswap] loud 1\n", testing::internal::GetCapturedStdout());
    zv_media_microlog_print_to_console(log, false);

    zv_clear_media_microlog(log);
    for (int i = 0; i < 20; ++i) {
        zv_media_microlog(log, "line %d\n", i);
    }
    unsigned length = zv_get_zv_media_microlog(text, sizeof text, log);
    std::string dump(text, length);
    ASSERT_EQ(0u, dump.find("hotswap\n"));
    std::istringstream lines(dump.substr(std::strlen("hotswap\n")));
    std::string line;
    unsigned expected = 4; // lines 0 to 3 have left the ring
    while (std::getline(lines, line)) {
        unsigned number = 0;
        unsigned age = 0;
        char rest[64] = {0};
        ASSERT_EQ(3, std::sscanf(line.c_str(), "%8x %8x %63[^\n]", &number, &age, rest)) << line;
        EXPECT_EQ(' ', line[8]);
        EXPECT_EQ(' ', line[17]);
        EXPECT_EQ(expected, number);
        EXPECT_EQ("line " + std::to_string(expected), std::string(rest));
        ++expected;
    }
    EXPECT_EQ(20u, expected);

    zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_HOTSWAP, log);
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_HOTSWAP, "state\n");
    std::string all = collect();
    EXPECT_NE(std::string::npos,
              all.find("--------------- hotswap ---------------\nstate\nhotswap\n"
                       "00000004 "));
    zv_media_microlog(nullptr, "ignored");
    zv_media_microlog_print_to_console(nullptr, true);
    zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_HOTSWAP, nullptr);
    zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_CAMERA, nullptr);
    zv_media_microlog_destroy(log);
    zv_media_microlog_destroy(empty);
    zv_media_microlog_destroy(nullptr);
}

TEST_F(MediaDebug, MarkersFollowTheirRecord)
{
    Record record;
    zv_media_marker_init(&record.marker);
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&record.marker)) ^ 0xDEADBEEFu,
              record.marker);
    zv_media_marker_check(&record.marker, "record");
    do_zv_media_assertf_fileline(1, "file", 1, "%s", "never formatted");
    do_zv_media_assertf(1, "never formatted");

    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", vec128_string(_mm_set_epi32(4, 3, 2, 1)));
    EXPECT_STREQ("00000004 00000003 00000002 00000001", buffer);
}

TEST_F(MediaDebugDeathTest, FailuresStopTheProcessWithTheirReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            do_zv_media_assertf_fileline(0, "media/x.cpp", 12, "value %d", 7);
        },
        "zv_media_assert \\[media/x.cpp, line 12\\] value 7");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            zv_media_assertf(2 + 2 == 5, "arithmetic %s", "broke");
        },
        "zv_media_assert \\[.*zv_media_debug_test.cpp, line [0-9]+\\] arithmetic broke");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            Record record;
            zv_media_marker_init(&record.marker);
            record.marker = 0x1234;
            zv_media_marker_check(&record.marker, "record");
        },
        "media marker check failed \\[record; is 1234 expected [0-9a-f]+\\]");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            Record record;
            zv_media_marker_init(&record.marker);
            zv_media_marker_destroy(&record.marker, "record");
            zv_media_marker_check(&record.marker, "record");
        },
        "media marker check failed \\[record; is deadbeef expected");
    EXPECT_DEATH(zv_media_die(), "zv_media_die");
}
