// The rules of message notices: a burst collapses into one summary notice, and the message sound
// plays only after more than 600 s of quiet.
#include "clients/pc/ui/shell/notices.h"

#include <gtest/gtest.h>

namespace {

using namespace PcClient::Ui;

TEST(Notices, BurstTable)
{
    // Times in ms of each notice, and what each one shows.
    const struct
    {
        uint64_t at;
        NOTICE_DISPLAY shown;
    } steps[] = {
        {10000, NOTICE_DISPLAY_OWN},     // the first notice shows itself
        {11000, NOTICE_DISPLAY_SUMMARY}, // 1 s later: the summary instead
        {13000, NOTICE_DISPLAY_NONE},    // inside the burst (2 s after the last): nothing
        {15999, NOTICE_DISPLAY_NONE},    // still within 3 s of the previous one
        {18999, NOTICE_DISPLAY_OWN},     // 3 s after the last: its own again
        {19500, NOTICE_DISPLAY_SUMMARY}, // a new burst
        {22500, NOTICE_DISPLAY_OWN},     // exactly 3 s ends the burst
    };
    NoticeBurst burst = {0, 0};
    for (const auto& step : steps)
        EXPECT_EQ(noticeBurstStep(&burst, step.at), step.shown) << step.at;
}

TEST(Notices, FirstNoticeShowsEvenAtTimeZero)
{
    NoticeBurst burst = {0, 0};
    EXPECT_EQ(noticeBurstStep(&burst, 0), NOTICE_DISPLAY_OWN);
    EXPECT_EQ(noticeBurstStep(&burst, 1000), NOTICE_DISPLAY_SUMMARY);
}

TEST(Notices, SoundAfterMoreThan600SecondsOfQuiet)
{
    EXPECT_FALSE(messageSoundDue(1000600, 1000000));
    EXPECT_TRUE(messageSoundDue(1000601, 1000000));
    EXPECT_FALSE(messageSoundDue(1000000, 1000000));
    // The first message of a board or contact (no previous one).
    EXPECT_TRUE(messageSoundDue(1000000, 0));
}

} // namespace
