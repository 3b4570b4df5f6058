// Keeping the display awake against a screen-saver service that the test serves on its own
// session bus (dbus-daemon): one Inhibit per inhibition with our reason, UnInhibit with the
// cookie the service gave, and no inhibition (null) where no service runs. The session bus is
// the one the session announces (its address, or the bus socket in the runtime folder): without
// one no bus is launched, and nothing is left behind.
#include "platform/power/zv_display_sleep.h"
#include "tests/support/fake_screen_saver.h"
#include "tests/support/secret_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using zvtest::FakeScreenSaver;

// Sets a variable for the life of the object (unset: null) and puts the old value back.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        const char* old = getenv(name);
        m_had = old != nullptr;
        m_old = old ? old : "";
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// First in the program: the message-bus library remembers the session bus it found for later
// calls of its own, and that memory must not stand in for the environment here.
TEST(DisplaySleep, OnlyTheSessionsOwnBus)
{
    {
        SCOPED_TRACE("no address and no bus socket, but an X display to launch a bus through");
        zvtest::TempDir runtime;
        ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path().c_str());
        ScopedVariable display("DISPLAY", ":9999");
        testing::internal::CaptureStdout();
        EXPECT_EQ(zv_display_sleep_inhibit("Orvik", "Orvik meetRoom"), nullptr);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("no session bus"), std::string::npos) << output;
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "nothing left behind";
#endif
    }
    {
        SCOPED_TRACE("the bus socket in the runtime folder");
        zvtest::SecretServiceBus bus;
        if (!bus.start(false))
            GTEST_SKIP() << bus.why();
        FakeScreenSaver service;
        ASSERT_TRUE(service.start(bus.address()));
        // The bus listens on <folder>/bus.
        const std::string socket = bus.address().substr(bus.address().find('=') + 1);
        ASSERT_EQ(socket.substr(socket.size() - 4), "/bus");
        ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ScopedVariable folder("XDG_RUNTIME_DIR", socket.substr(0, socket.size() - 4).c_str());
        ZvDisplaySleep* inhibition = zv_display_sleep_inhibit("Orvik", "Orvik meetRoom");
        ASSERT_NE(inhibition, nullptr);
        zv_display_sleep_release(inhibition);
        const std::vector<std::string> expected = {"Inhibit Orvik / Orvik meetRoom -> 41",
                                                   "UnInhibit 41"};
        EXPECT_EQ(service.calls(), expected);
    }
}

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
    const std::vector<std::string> expected = {"Inhibit Orvik / Orvik meetRoom -> 41",
                                               "Inhibit Orvik / Orvik meetRoom -> 42",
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
