#include "client_core/os/os.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

// gtest before Xlib: Xlib's None and Bool macros break gtest's headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/x11/zv_x11_windows.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_display.h"

namespace {

using namespace ClientCore::Os;

using zvtest::makeTitledWindow;

class OsWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_x.start())
            GTEST_SKIP() << m_x.why();
    }

    void TearDown() override
    {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
    }

    // Another process owning two titled windows and an untitled one; returns once they exist.
    void startOtherClient()
    {
        m_child = zvtest::startWindowOwner({{"Report \xE2\x80\x93 draft", nullptr},
                                            {nullptr, "Caf\xE9"}, // WM_NAME as Latin-1
                                            {nullptr, nullptr}}); // no title: never offered
        ASSERT_GT(m_child, 0);
    }

    zvtest::XvfbDisplay m_x;
    pid_t m_child = -1;
};

struct Windows : WindowVisitor
{
    void window(const WindowInformation* info) override
    {
        titles.push_back(info->title);
        ids.push_back(info->windowNumber);
    }
    std::vector<std::string> titles;
    std::vector<uint64_t> ids;
};

struct Monitors : MonitorVisitor
{
    void monitor(const MonitorInformation* info) override { list.push_back(*info); }
    std::vector<MonitorInformation> list;
};

TEST_F(OsWindows, TitledWindowsOfOtherProcessesWithAndWithoutAWindowManagerList)
{
    startOtherClient();
    // Our own titled window is never offered.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    Window own = makeTitledWindow(d, "Own window", nullptr, getpid());
    XSync(d, False);

    const std::vector<std::string> expected = {"Caf\xC3\xA9", "Report \xE2\x80\x93 draft"};
    // Without a window manager: the mapped top-level windows.
    Windows plain;
    EXPECT_TRUE(enumerateWindows(&plain));
    std::sort(plain.titles.begin(), plain.titles.end());
    EXPECT_EQ(expected, plain.titles);
    EXPECT_EQ(plain.ids.end(), std::find(plain.ids.begin(), plain.ids.end(), own));

    // With a window manager's client list, only the listed windows count.
    std::vector<unsigned long> listed(plain.ids.begin(), plain.ids.end());
    listed.push_back(own);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(listed.data()),
                    (int)listed.size());
    XSync(d, False);
    Windows managed;
    EXPECT_TRUE(enumerateWindows(&managed));
    std::sort(managed.titles.begin(), managed.titles.end());
    EXPECT_EQ(expected, managed.titles);
    XCloseDisplay(d);
}

TEST_F(OsWindows, DisplayBoundsAndAtMostFourDisplays)
{
    Monitors monitors;
    EXPECT_TRUE(enumerateMonitors(&monitors));
    ASSERT_EQ(1u, monitors.list.size());
    EXPECT_EQ(0, monitors.list[0].minX);
    EXPECT_EQ(800, monitors.list[0].maxX);
    EXPECT_EQ(0, monitors.list[0].minY);
    EXPECT_EQ(600, monitors.list[0].maxY);

    // Five monitors of 100 x 50 side by side: the first four are reported.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    for (int i = 0; i < 5; i++) {
        XRRMonitorInfo m = {};
        std::string name = "ZV" + std::to_string(i);
        m.name = XInternAtom(d, name.c_str(), False);
        m.x = i * 100;
        m.width = 100;
        m.height = 50;
        m.mwidth = 10;
        m.mheight = 5;
        XRRSetMonitor(d, DefaultRootWindow(d), &m);
    }
    XSync(d, False);
    Monitors five;
    EXPECT_TRUE(enumerateMonitors(&five));
    ASSERT_EQ(4u, five.list.size());
    for (const MonitorInformation& m : five.list) {
        EXPECT_EQ(100, m.maxX - m.minX);
        EXPECT_EQ(50, m.maxY - m.minY);
    }
    XCloseDisplay(d);
}

TEST(OsWindowsWithoutDisplay, ListsAreEmpty)
{
    const char* saved = getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":999", 1);
    Windows windows;
    Monitors monitors;
    EXPECT_TRUE(enumerateWindows(&windows));
    EXPECT_TRUE(enumerateMonitors(&monitors));
    EXPECT_TRUE(windows.titles.empty());
    EXPECT_TRUE(monitors.list.empty());
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(WindowTitle, ConvertsToBoundedValidUtf8)
{
    struct Case
    {
        const char* title;
        std::string input;
        bool latin1;
        size_t capacity;
        std::string expected;
    } cases[] = {
        {"plain", "abc", false, 16, "abc"},
        {"Latin-1", "Caf\xE9", true, 16, "Caf\xC3\xA9"},
        {"invalid byte", "a\xFFz", false, 16, "a\xEF\xBF\xBDz"},
        {"surrogate", "\xED\xA0\x80", false, 16, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated sequence", "ab\xE2\x80", false, 16, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"controls", std::string("a\nb\0c", 5), false, 16, "a b c"},
        {"cut at a character boundary", "ab\xE2\x80\x93", false, 5, "ab"},
        {"four-byte character", "\xF0\x9F\x98\x80!", false, 16, "\xF0\x9F\x98\x80!"},
        {"no room", "abc", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<unsigned char> in(c.input.begin(), c.input.end());
        std::vector<char> out(c.capacity, 'X');
        size_t n = zv_x11_title_to_utf8(in.data(), in.size(), c.latin1, out.data(), out.size());
        EXPECT_EQ(c.expected, std::string(out.data(), n));
        EXPECT_EQ('\0', out[n]);
    }
}

} // namespace
