// test-labels: network
// The run command (scripts/run-client.sh): the targets it builds make every file the client
// loads from beside itself; run on this build under a private X server (no tray) and session
// bus, it starts the test conferencing server and the client with settings of their own, the
// sign-in window shows centred with the signed-in name and server filled in and reads in
// English (its title and texts, read through the accessibility tree), xdotool types the password
// and Return, and the home screen follows (the server's certificate was accepted already: no
// question). Closing the home window, as a window manager asks, signs out and ends the client and
// the script with status 0; the run's logs stay in the state folder and no crash log is left.
// Screenshots of both windows are kept in the build folder.
#include "tests/clients/pc/ui/startup/startup_support.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const int kScreenWidth = 1280;
const int kScreenHeight = 1024;

std::string output(const std::string& command)
{
    return zvtest::commandOutput(command);
}

struct Geometry
{
    std::string window;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The visible top-level windows titled "Orvik" (their WM_NAME; the full title the desktop
// shows, _NET_WM_NAME, goes to the title field).
std::vector<Geometry> clientWindows()
{
    std::vector<Geometry> windows;
    std::istringstream ids(output("xdotool search --onlyvisible --name '^Orvik$' 2>/dev/null"));
    std::string id;
    while (ids >> id) {
        Geometry g;
        g.window = id;
        g.title = output("xdotool getwindowname " + id);
        if (!g.title.empty() && g.title.back() == '\n')
            g.title.pop_back();
        std::istringstream shell(output("xdotool getwindowgeometry --shell " + id));
        std::string line;
        while (std::getline(shell, line)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                g.x = value;
            else if (key == "Y")
                g.y = value;
            else if (key == "WIDTH")
                g.width = value;
            else if (key == "HEIGHT")
                g.height = value;
        }
        windows.push_back(g);
    }
    return windows;
}

// Waits (up to two minutes: sanitizer builds start slowly on a loaded machine) for a client
// window the predicate accepts.
bool waitForWindow(bool (*accept)(const Geometry&), Geometry* found)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        for (const Geometry& g : clientWindows()) {
            if (accept(g)) {
                *found = g;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Saves a screenshot of the window and returns "width height colours" of the picture.
std::string screenshot(const Geometry& g, const std::string& path)
{
    if (system(("import -window " + g.window + " " + path).c_str()) != 0)
        return std::string();
    return output("identify -format '%w %h %k' " + path);
}

int colours(const std::string& picture)
{
    int width = 0, height = 0, count = 0;
    std::istringstream(picture) >> width >> height >> count;
    return count;
}

// Takes screenshots of the window until it shows more than 16 colours (a window is mapped
// before its first paint, which a loaded machine delays), for up to a minute; the last one's
// "width height colours".
std::string paintedScreenshot(const Geometry& g, const std::string& path)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string picture = screenshot(g, path);
    while (colours(picture) <= 16 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        picture = screenshot(g, path);
    }
    return picture;
}

bool signInWindow(const Geometry& g)
{
    return g.width == 320 && g.height == 400;
}

bool homeWindow(const Geometry& g)
{
    return g.width >= 800 && g.height >= 600;
}

// The names in a folder (without "." and "..").
std::set<std::string> folderEntries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The target lists of the script's build commands ("--target a b ..." to the end of the line).
std::vector<std::string> scriptTargets()
{
    std::vector<std::string> lists;
    std::istringstream script(zvtest::readFile(zvtest::sourceDir() + "/scripts/run-client.sh"));
    std::string line;
    while (std::getline(script, line)) {
        const size_t at = line.find("--target ");
        if (at != std::string::npos && line.find("cmake --build") != std::string::npos)
            lists.push_back(line.substr(at + 9));
    }
    return lists;
}

// What the client shows through the accessibility tree: "role<TAB>name" lines, indented by
// depth ("" when nothing showed a window in time).
std::string accessibleTree(const std::string& busAddress)
{
    return output("env DBUS_SESSION_BUS_ADDRESS=" + busAddress + " timeout 120 /usr/bin/python3 " +
                  zvtest::sourceDir() + "/tests/support/atspi_tree.py 60 2>&1");
}

// The last lines of every log the run kept under its state folder (the clients', the
// server's), for the message of a failed wait: the run's folder goes with the test.
std::string runLogs(const std::string& stateFolder)
{
    return output("find " + stateFolder + " -name '*.log' -exec tail -n 30 -v {} + 2>&1");
}

} // namespace

TEST(RunCommand, BuildsEveryFileTheClientLoadsFromBesideItself)
{
    // The files of the full build beside the program that the start-up loads: translations and
    // brand resources.
    const std::string build = startuptest::buildFolder();
    std::vector<std::string> loaded;
    for (const std::string& name : folderEntries(startuptest::clientBuildFolder()))
        if (name.size() > 4 && (name.compare(name.size() - 3, 3, ".qm") == 0 ||
                                name.compare(name.size() - 4, 4, ".rcc") == 0))
            loaded.push_back(name);
    EXPECT_GE(loaded.size(), 3u);
    const std::vector<std::string> lists = scriptTargets();
    ASSERT_FALSE(lists.empty());
    for (const std::string& targets : lists) {
        // Every command that building the script's targets takes, whether or not it is due.
        const std::string commands = output("ninja -C " + build + " -t commands " + targets);
        ASSERT_NE(std::string::npos, commands.find("orvik-client")) << targets;
        for (const std::string& name : loaded)
            EXPECT_NE(std::string::npos,
                      commands.find(startuptest::clientBuildFolder() + "/" + name))
                << "building " << targets << " does not make " << name;
    }
}

TEST(RunCommand, StartsAnEnglishClientThatReachesItsHomeScreenAndQuitsWhenClosed)
{
    for (const char* tool : {"xdotool", "import", "identify", "prosody", "dbus-daemon"})
        if (!zvtest::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    if (system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pyatspi is not installed";
    zvtest::XvfbDisplay display("1280x1024x24");
    if (!display.start())
        GTEST_SKIP() << display.why();
    zvtest::TempDir run;
    const std::string runtime = run.file("runtime");
    mkdir(runtime.c_str(), 0700);
    // A session bus where a desktop has it, which the accessibility bus starts from; nothing on
    // it or on the X server offers a tray.
    const std::string bus = "unix:path=" + runtime + "/bus";
    zvtest::ChildProcess busDaemon;
    ASSERT_TRUE(zvtest::startMessageBus(
        &busDaemon, {"--session", "--address=" + bus, "--nofork", "--nopidfile"},
        run.file("bus.log")))
        << busDaemon.log();
    // Logs of earlier runs: the oldest go, the last five runs stay.
    const std::string runs = run.file("state/orvik/runs");
    ASSERT_EQ(0, system(("mkdir -p " + runs).c_str()));
    for (int i = 1; i <= 5; ++i)
        mkdir((runs + "/20200101-00000" + std::to_string(i) + "-1").c_str(), 0700);
    // What an earlier run with the same ZV_RUN_DIR saved (the remembered sign-in, the window's
    // place) stays; that run's server address does not.
    ASSERT_EQ(0, system(("mkdir -p " + run.file("run/config/orvik")).c_str()));
    std::ofstream(run.file("run/config/orvik/client.conf"))
        << ("[General]\nmainWindowGeometry=@ByteArray(kept)\n\n[xmpp]\n"
            "jid=user@localhost\nrememberPassword=false\nserverAddress=127.0.0.1:1\n");
    const std::string build = startuptest::buildFolder();
    zvtest::ChildProcess script;
    ASSERT_TRUE(script.start(
        {"env", "ZV_NO_BUILD=1", "BUILD_DIR=" + build, "ZV_RUN_DIR=" + run.file("run"),
         "XDG_RUNTIME_DIR=" + runtime, "XDG_STATE_HOME=" + run.file("state"),
         "DBUS_SESSION_BUS_ADDRESS=" + bus, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
         // The exit status is the program's own, not the leak report's.
         "ASAN_OPTIONS=detect_leaks=0", "bash", zvtest::sourceDir() + "/scripts/run-client.sh"},
        run.file("run.log")));

    Geometry signIn;
    ASSERT_TRUE(waitForWindow(signInWindow, &signIn)) << script.log() << runLogs(run.file("state"));
    EXPECT_NEAR(signIn.x, (kScreenWidth - 320) / 2, 1);
    EXPECT_NEAR(signIn.y, (kScreenHeight - 400) / 2, 1);
    const std::string signInPicture = paintedScreenshot(signIn, build + "/run_command_sign_in.png");
    EXPECT_EQ(signInPicture.substr(0, 8), "320 400 ") << signInPicture;
    EXPECT_GT(colours(signInPicture), 16) << signInPicture;
    // The script printed the password and filled in the name and the server.
    EXPECT_NE(script.log().find("with password: pw"), std::string::npos) << script.log();
    const std::string settings = zvtest::readFile(run.file("run/config/orvik/client.conf"));
    EXPECT_NE(settings.find("jid=user@localhost"), std::string::npos) << settings;
    EXPECT_NE(settings.find("serverAddress=127.0.0.1:"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("serverAddress=127.0.0.1:1\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("mainWindowGeometry=@ByteArray(kept)"), std::string::npos) << settings;
    EXPECT_NE(settings.find("rememberPassword=false"), std::string::npos) << settings;

    // The window's title and texts are English, none a translation key.
    std::string tree;
    for (int attempt = 0; attempt < 20 && tree.find("push button\tSign in") == std::string::npos;
         ++attempt)
        tree = accessibleTree(bus);
    EXPECT_NE(std::string::npos, tree.find("\tOrvik\n")) << tree;
    EXPECT_NE(std::string::npos, tree.find("push button\tSign in\n")) << tree;
    EXPECT_NE(std::string::npos, tree.find("push button\tBack\n")) << tree;
    EXPECT_EQ(std::string::npos, tree.find("lan_")) << tree;

    // The name field has the focus: the password is the next field.
    ASSERT_EQ(0, system(("xdotool windowfocus --sync " + signIn.window +
                         " key Tab type pw && xdotool key Return")
                            .c_str()));
    Geometry home;
    ASSERT_TRUE(waitForWindow(homeWindow, &home)) << script.log() << runLogs(run.file("state"));
    const std::string homePicture = paintedScreenshot(home, build + "/run_command_home.png");
    EXPECT_GT(colours(homePicture), 16) << homePicture;
    EXPECT_EQ(script.log().find("Authentication failed"), std::string::npos) << script.log();

    // No tray here: closing the window signs out and ends the program, and the script with it.
    ASSERT_TRUE(zvtest::askWindowToClose(std::stoul(home.window)));
    EXPECT_EQ(0, script.waitExit(std::chrono::minutes(2))) << script.log();

    // The run's logs stay where the script said, beside the four newest earlier runs.
    const std::set<std::string> kept = folderEntries(runs);
    EXPECT_EQ(5u, kept.size());
    EXPECT_EQ(0u, kept.count("20200101-000001-1"));
    const std::string logs = runs + "/" + *kept.rbegin();
    EXPECT_NE(std::string::npos, script.log().find("Logs of this run: " + logs + "\n"))
        << script.log();
    EXPECT_NE(std::string::npos,
              zvtest::readFile(logs + "/server.log").find("Test conferencing server on"));
    const std::string clientLog = zvtest::readFile(logs + "/client.log");
    EXPECT_NE(std::string::npos, clientLog.find("Enabled Crash Handler!\n")) << clientLog;
    // A run without a crash leaves no crash file.
    EXPECT_EQ(std::set<std::string>(), folderEntries(run.file("run/cache/orvik-crash")));
}

// With --call the two clients stand side by side, user's left of other's, and every window's
// title names its account: the sign-in windows, and the home windows once both signed in.
TEST(RunCommand, TwoClientsOfACallStandSideBySideEachTitledWithItsAccount)
{
    for (const char* tool : {"xdotool", "import", "prosody"})
        if (!zvtest::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zvtest::XvfbDisplay display("1600x1000x24");
    if (!display.start())
        GTEST_SKIP() << display.why();
    zvtest::TempDir run;
    const std::string build = startuptest::buildFolder();
    zvtest::ChildProcess script;
    ASSERT_TRUE(script.start({"env", "ZV_NO_BUILD=1", "BUILD_DIR=" + build,
                              "ZV_RUN_DIR=" + run.file("run"), "XDG_RUNTIME_DIR=" + run.path(),
                              "XDG_STATE_HOME=" + run.file("state"), "ASAN_OPTIONS=detect_leaks=0",
                              "bash", zvtest::sourceDir() + "/scripts/run-client.sh", "--call"},
                             run.file("run.log")));
    // The newest window of each account that the predicate accepts.
    const auto waitForBoth = [&](bool (*accept)(const Geometry&), Geometry* user, Geometry* other) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < end) {
            bool found[2] = {false, false};
            for (const Geometry& g : clientWindows()) {
                if (!accept(g))
                    continue;
                if (g.title == "Orvik \u2014 user@localhost")
                    *user = g, found[0] = true;
                else if (g.title == "Orvik \u2014 other@localhost")
                    *other = g, found[1] = true;
            }
            if (found[0] && found[1])
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };
    Geometry user, other;
    ASSERT_TRUE(waitForBoth(signInWindow, &user, &other))
        << script.log() << runLogs(run.file("state"));
    EXPECT_LE(user.x + user.width, other.x) << user.x << " " << other.x;
    paintedScreenshot(user, build + "/run_command_call_sign_in_user.png");
    paintedScreenshot(other, build + "/run_command_call_sign_in_other.png");
    for (const Geometry* g : {&user, &other})
        ASSERT_EQ(0, system(("xdotool windowfocus --sync " + g->window +
                             " key Tab type pw && xdotool key Return")
                                .c_str()));
    Geometry userHome, otherHome;
    ASSERT_TRUE(waitForBoth(homeWindow, &userHome, &otherHome))
        << script.log() << runLogs(run.file("state"));
    EXPECT_LE(userHome.x + userHome.width, otherHome.x) << userHome.x << " " << otherHome.x;
    const std::string picture =
        output("import -window root " + build + "/run_command_call_home.png && echo ok");
    EXPECT_NE(std::string::npos, picture.find("ok"));
    script.stop();
}
