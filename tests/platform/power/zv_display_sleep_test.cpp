// Keeping the display awake against a screen-saver service that the test serves on its own
// session bus (dbus-daemon): one Inhibit per inhibition with our reason, UnInhibit with the
// cookie the service gave, and no inhibition (null) where no service runs.
#include "platform/power/zv_display_sleep.h"
#include "tests/support/fake_screen_saver.h"
#include "tests/support/secret_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using zvtest::FakeScreenSaver;

TEST(DisplaySleep, InhibitAndReleaseOnTheSessionBus)
{
    zvtest::SecretServiceBus bus;
    if (!bus.start(false))
        GTEST_SKIP() << bus.why();
    FakeScreenSaver service;
    ASSERT_TRUE(service.start(bus.address()));

    ZvDisplaySleep* first = zv_display_sleep_inhibit("Orvik", "Orvik meetRoom");
    ASSERT_NE(first, nullptr);
    ZvDisplaySleep* second = zv_display_sleep_inhibit("Orvik", "Orvik meetRoom");
    ASSERT_NE(second, nullptr);
    zv_display_sleep_release(second);
    zv_display_sleep_release(first);
    zv_display_sleep_release(nullptr);
    const std::vector<std::string> expected = {
        "Inhibit Orvik / Orvik meetRoom -> 41", "Inhibit Orvik / Orvik meetRoom -> 42",
        "UnInhibit 42", "UnInhibit 41"};
    EXPECT_EQ(service.calls(), expected);
}

TEST(DisplaySleep, NoServiceGivesNoInhibition)
{
    zvtest::SecretServiceBus bus;
    if (!bus.start(false))
        GTEST_SKIP() << bus.why();
    testing::internal::CaptureStdout();
    ZvDisplaySleep* inhibition = zv_display_sleep_inhibit("Orvik", "Orvik meetRoom");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inhibition, nullptr);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

} // namespace
