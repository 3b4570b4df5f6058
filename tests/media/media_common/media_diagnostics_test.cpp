#include "media/media_common/media_diagnostics/media_diagnostics.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

void advanceMs(unsigned ms)
{
    media_clock_asynchronous_mode_advance(get_default_media_clock(), ms * 1000ull);
}

std::string report(bool withText = true)
{
    char text[2048];
    unsigned length = media_diagnostic_get_messages(text, sizeof text, withText);
    return std::string(text, length);
}

// Outstanding dynamic allocations of the default allocator ("MA DYN used,total,count,...").
long outstandingAllocations()
{
    char text[4096];
    media_environment_get_stats(nullptr, text, sizeof text);
    unsigned long long bytes = 0, total = 0, count = 0;
    if (std::sscanf(text, "MA DYN %llu,%llu,%llu", &bytes, &total, &count) != 3) {
        return -1;
    }
    return static_cast<long>(count);
}

class MediaDiagnostics : public testing::Test
{
protected:
    void SetUp() override
    {
        zv_media_environment_init(-1);
        ASSERT_TRUE(media_clock_asynchronous_mode(get_default_media_clock()));
        // Earlier tests' objects leave the board: their messages expire and are reported, and
        // the objects go once idle for more than 10 s.
        advanceMs(3600 * 1000);
        report();
        advanceMs(3600 * 1000);
        report();
    }
};

TEST_F(MediaDiagnostics, APostedMessageIsOneReportLine)
{
    media_diagnostic(42, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_MUTED, 2, 0, 10000);
    EXPECT_EQ("42 0 12 2 0 microphone muted\n", report(true));
    advanceMs(250);
    EXPECT_EQ("42 250 12 2 0 \n", report(false));
    media_diagnostic(42, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_REORDERING, 1, 17, 10000);
    media_diagnostic(7, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_LOW_CPU, 3, 80, 10000);
    EXPECT_EQ("42 250 12 2 0 microphone muted\n"
              "42 0 54 1 17 recevied media packet reordering\n"
              "7 0 40 3 80 low available CPU\n",
              report(true));
    media_diagnostic(42, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_MUTED, 3, 5, 10000);
    EXPECT_EQ("42 0 12 3 5 microphone muted\n"
              "42 0 54 1 17 recevied media packet reordering\n"
              "7 0 40 3 80 low available CPU\n",
              report(true))
        << "a new post of the same type updates its slot";
}

TEST_F(MediaDiagnostics, ClearingRules)
{
    media_diagnostic(1, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_MUTED, 0, 0, 5000);
    EXPECT_EQ("no messages\n", report()) << "a clear of a type the object never had";

    media_diagnostic(1, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_MUTED, 2, 0, 10000);
    advanceMs(100);
    media_diagnostic(1, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_MUTED, 0, 0, 500);
    EXPECT_EQ("1 0 12 0 0 microphone muted\n", report()) << "listed as cleared until it expires";
    advanceMs(300);
    media_diagnostic(1, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_MUTED, 0, 9, 60000);
    EXPECT_EQ("1 300 12 0 0 microphone muted\n", report())
        << "a clear of a cleared message changes nothing";
    advanceMs(201);
    EXPECT_EQ("1 501 12 0 0 microphone muted\n", report()) << "reported once after expiry";
    EXPECT_EQ("no messages\n", report());
}

TEST_F(MediaDiagnostics, ANinthTypeOverwritesTheEighthSlot)
{
    const media_diagnostic_message_type types[] = {
        MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_ECHO,          MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_LOSS,
        MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_STOPPED,       MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_SPEAKER,
        MEDIA_DIAGNOSTIC_MESSAGE_TYPE_CAMERA_MUTED,        MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_CAMERA,
        MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_LOSS,         MEDIA_DIAGNOSTIC_MESSAGE_TYPE_VIDEO_LOSS,
        MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SCREEN_GRAB_FAILURE,
    };
    for (media_diagnostic_message_type type : types) {
        media_diagnostic(5, type, 1, 0, 10000);
    }
    EXPECT_EQ("5 0 1 1 0 \n5 0 2 1 0 \n5 0 3 1 0 \n5 0 20 1 0 \n5 0 30 1 0 \n5 0 32 1 0 \n"
              "5 0 50 1 0 \n5 0 61 1 0 \n",
              report(false));
}

TEST_F(MediaDiagnostics, AnObjectLeavesTheBoardTenSecondsAfterItsLastLiveMessage)
{
    long before = outstandingAllocations();
    media_diagnostic(9, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NETWORK_JITTER, 2, 30, 1000);
    EXPECT_EQ(before + 1, outstandingAllocations());
    advanceMs(1000);
    EXPECT_EQ("9 1000 53 2 30 network jitter\n", report()) << "still live at its expiry";
    advanceMs(1);
    EXPECT_EQ("9 1001 53 2 30 network jitter\n", report()) << "expired: reported once more";
    advanceMs(9999);
    EXPECT_EQ("no messages\n", report());
    EXPECT_EQ(before + 1, outstandingAllocations()) << "idle for exactly 10 s: still there";
    advanceMs(1);
    EXPECT_EQ("no messages\n", report());
    EXPECT_EQ(before, outstandingAllocations()) << "idle for more than 10 s: freed";
}

TEST_F(MediaDiagnostics, TypeTexts)
{
    const struct
    {
        int type;
        const char* text;
    } cases[] = {
        {0, "none"},
        {4, "audio device failed"},
        {5, "unknown"},
        {16, "microphone initialization failed"},
        {36, "camera create failed"},
        {54, "recevied media packet reordering"},
        {70, "video loss"},
        {71, "unknown"},
        {1000, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.text, media_diagnostic_message_to_string(
                                 static_cast<media_diagnostic_message_type>(c.type)))
            << c.type;
    }
}

} // namespace
