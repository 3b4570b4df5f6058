// test-labels: threads network
#include "client_core/os/os.h"

#include <atomic>
#include <chrono>
#include <functional>

#include <dirent.h>
#include <string>
#include <thread>

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/zv_environment/zv_environment.h"
#include "tests/support/test_netns.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Interfaces : ClientCore::Os::InterfaceEventHandler
{
    void interfacesChanged() override { calls++; }
    std::atomic<int> calls{0};
};

struct Power : ClientCore::Os::PowerEventHandler
{
    void willSleep() override { sleeps++; }
    void didWake() override { wakes++; }
    std::atomic<int> sleeps{0}, wakes{0};
};

// How long the bus and the watchers may take on a loaded machine; the waits end as soon as what
// they wait for has come.
const std::chrono::milliseconds kEventWait = std::chrono::seconds(60);

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

int threadCount()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = dir ? readdir(dir) : nullptr)
        n += e->d_name[0] != '.';
    if (dir)
        closedir(dir);
    return n;
}

// A bus client of the test's own bus: plays the login manager, or someone pretending to be it.
class BusPeer
{
public:
    explicit BusPeer(const std::string& address)
    {
        m_connection = dbus_connection_open_private(address.c_str(), nullptr);
        if (m_connection && !dbus_bus_register(m_connection, nullptr)) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
            m_connection = nullptr;
        }
    }
    ~BusPeer()
    {
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    bool ok() const { return m_connection != nullptr; }
    bool own(const char* name)
    {
        return dbus_bus_request_name(m_connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) ==
               DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    }
    void prepareForSleep(bool start)
    {
        DBusMessage* signal = dbus_message_new_signal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        dbus_bool_t value = start;
        dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        dbus_connection_send(m_connection, signal, nullptr);
        dbus_connection_flush(m_connection);
        dbus_message_unref(signal);
    }
    // Waits for an Inhibit call and answers it with `fd`; false when none came.
    bool answerInhibit(int fd, std::chrono::milliseconds limit)
    {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            dbus_connection_read_write(m_connection, 20);
            while (DBusMessage* m = dbus_connection_pop_message(m_connection)) {
                bool inhibit =
                    dbus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit");
                if (inhibit) {
                    DBusMessage* reply = dbus_message_new_method_return(m);
                    dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);
                    dbus_connection_send(m_connection, reply, nullptr);
                    dbus_connection_flush(m_connection);
                    dbus_message_unref(reply);
                }
                dbus_message_unref(m);
                if (inhibit)
                    return true;
            }
        }
        return false;
    }

private:
    DBusConnection* m_connection = nullptr;
};

// One event thread per process: everything about it is shown in this one test.
TEST(OsEvents, InterfaceChangesAndSleepAndWakeReachTheHandlers)
{
    zv_environment_initialise_multithreading(nullptr);
    zvtest::TestNetns ns;
    if (!ns.ok() || !zvtest::haveProgram("dbus-daemon"))
        GTEST_SKIP() << "needs network namespaces and dbus-daemon";
    ASSERT_TRUE(ns.ip("link add zv0 type veth peer name zv1"));

    zvtest::TempDir dir;
    zvtest::ChildProcess bus;
    std::string address = "unix:path=" + dir.file("bus");
    ASSERT_TRUE(zvtest::startMessageBus(
        &bus, {"--session", "--nofork", "--nopidfile", "--address=" + address},
        dir.file("bus.log")))
        << bus.log();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    BusPeer login(address), impostor(address);
    ASSERT_TRUE(login.ok() && impostor.ok());
    ASSERT_TRUE(login.own("org.freedesktop.login1"));

    Interfaces first, second;
    Power power;
    ASSERT_TRUE(ns.enter()); // the event thread watches the namespace it starts in
    ClientCore::Os::listenForInterfaceChanges(&first);
    ASSERT_TRUE(ns.leave());
    int threads = threadCount();
    ClientCore::Os::listenForInterfaceChanges(&second);
    ClientCore::Os::listenForPowerChanges(&power);
    EXPECT_EQ(threads, threadCount()); // later calls only replace the handler

    // The event thread takes a sleep delay lock; the test keeps only the far end of a pipe.
    int inhibitor[2];
    ASSERT_EQ(0, pipe(inhibitor));
    ASSERT_TRUE(login.answerInhibit(inhibitor[0], kEventWait));
    close(inhibitor[0]);

    ASSERT_TRUE(ns.ip("addr add 192.0.2.1/24 dev zv0"));
    EXPECT_TRUE(waitUntil([&] { return second.calls > 0; }, kEventWait));
    EXPECT_EQ(0, first.calls.load());

    impostor.prepareForSleep(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, power.sleeps.load());

    login.prepareForSleep(true);
    EXPECT_TRUE(waitUntil([&] { return power.sleeps == 1; }, kEventWait));
    // Sleep is then allowed: the lock's descriptor was closed.
    pollfd released = {inhibitor[1], POLLOUT, 0};
    EXPECT_TRUE(waitUntil(
        [&] { return poll(&released, 1, 0) == 1 && (released.revents & POLLERR); }, kEventWait));
    close(inhibitor[1]);

    login.prepareForSleep(false);
    EXPECT_TRUE(waitUntil([&] { return power.wakes == 1; }, kEventWait));
    // After waking the lock is taken again for the next sleep.
    int again[2];
    ASSERT_EQ(0, pipe(again));
    EXPECT_TRUE(login.answerInhibit(again[0], kEventWait));
    close(again[0]);
    close(again[1]);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
