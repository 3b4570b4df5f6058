// Screen sharing on a Wayland desktop without a portal: the X server's screen is shared; without
// an X server either, nothing can be shared, and the menu is told so. (The portal's own answers,
// chooser, refusal and cancel, are the Wayland journey's.)
#include "client_core/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "tests/support/xvfb_display.h"

namespace {

using namespace ClientCore::Os;

struct Displays : MonitorVisitor
{
    std::vector<uint32_t> ids;
    void monitor(const MonitorInformation* information) override
    {
        ids.push_back(information->displayId);
    }
};

std::vector<uint32_t> displays()
{
    Displays d;
    enumerateMonitors(&d);
    return d.ids;
}

SCREEN_SHARE_CHOICE choose()
{
    static std::atomic<int> choice;
    choice = -1;
    chooseScreenShare([](SCREEN_SHARE_CHOICE c, void*) { choice = c; }, nullptr);
    for (int i = 0; i < 1000 && choice < 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return SCREEN_SHARE_CHOICE(choice.load());
}

TEST(OsScreenShare, WithoutAPortalTheXScreenIsSharedThenNothing)
{
    zvtest::XvfbDisplay x;
    if (!x.start())
        GTEST_SKIP() << x.why();
    setenv("WAYLAND_DISPLAY", "wayland-test-none", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-bus", 1);

    // Asked (before or after its absence is known), the absent portal hands the share to the
    // X server.
    EXPECT_EQ(choose(), SCREEN_SHARE_CHOICE_X11);
    EXPECT_TRUE(screenSharingAvailable());
    // From then on the list is the X server's.
    const std::vector<uint32_t> after = displays();
    ASSERT_FALSE(after.empty());
    EXPECT_FALSE(isChooserSource(after[0]));

    // No X server either: nothing to list, nothing to share, and the menu is told so.
    const std::string display = getenv("DISPLAY");
    unsetenv("DISPLAY");
    EXPECT_TRUE(displays().empty());
    EXPECT_FALSE(screenSharingAvailable());
    EXPECT_EQ(choose(), SCREEN_SHARE_CHOICE_UNAVAILABLE);
    // What the notice names: no portal answers on a bus that is not there.
    EXPECT_EQ(screenShareMissing(), SCREEN_SHARE_MISSING_PORTAL);
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_FALSE(displays().empty());
    EXPECT_TRUE(screenSharingAvailable());
    unsetenv("WAYLAND_DISPLAY");
}

} // namespace
