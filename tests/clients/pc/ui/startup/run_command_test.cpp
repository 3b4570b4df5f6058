// test-labels: network
// test-build: alone
// The run command (scripts/run-client.sh) on this build, under a private X server: it starts the
// test conferencing server and the client with settings of their own, the sign-in window shows
// centred with the signed-in name and server filled in, xdotool types the password and Return,
// and the home screen follows (the server's certificate was accepted already: no question).
// Screenshots of both windows are kept in the build folder.
#include "tests/clients/pc/ui/startup/startup_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "tests/support/xvfb_display.h"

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
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The visible top-level windows titled "Orvik".
std::vector<Geometry> clientWindows()
{
    std::vector<Geometry> windows;
    std::istringstream ids(output("xdotool search --onlyvisible --name '^Orvik$' 2>/dev/null"));
    std::string id;
    while (ids >> id) {
        Geometry g;
        g.window = id;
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

bool signInWindow(const Geometry& g)
{
    return g.width == 320 && g.height == 400;
}

bool homeWindow(const Geometry& g)
{
    return g.width >= 800 && g.height >= 600;
}

} // namespace

TEST(RunCommand, StartsASignedUpClientThatReachesItsHomeScreen)
{
    for (const char* tool : {"xdotool", "import", "identify", "prosody"})
        if (!zvtest::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zvtest::XvfbDisplay display("1280x1024x24");
    if (!display.start())
        GTEST_SKIP() << display.why();
    zvtest::TempDir run;
    const std::string runtime = run.file("runtime");
    mkdir(runtime.c_str(), 0700);
    const std::string build = startuptest::buildFolder();
    zvtest::ChildProcess script;
    ASSERT_TRUE(script.start({"env", "ZV_NO_BUILD=1", "BUILD_DIR=" + build,
                              "ZV_RUN_DIR=" + run.file("run"), "XDG_RUNTIME_DIR=" + runtime,
                              "bash", zvtest::sourceDir() + "/scripts/run-client.sh"},
                             run.file("run.log")));

    Geometry signIn;
    ASSERT_TRUE(waitForWindow(signInWindow, &signIn)) << script.log();
    EXPECT_NEAR(signIn.x, (kScreenWidth - 320) / 2, 1);
    EXPECT_NEAR(signIn.y, (kScreenHeight - 400) / 2, 1);
    const std::string signInPicture = screenshot(signIn, build + "/run_command_sign_in.png");
    EXPECT_EQ(signInPicture.substr(0, 8), "320 400 ") << signInPicture;
    EXPECT_GT(colours(signInPicture), 16) << signInPicture;
    // The script printed the password and filled in the name and the server.
    EXPECT_NE(script.log().find("with password: pw"), std::string::npos) << script.log();
    const std::string settings = zvtest::readFile(run.file("run/config/orvik/client.conf"));
    EXPECT_NE(settings.find("jid=user@localhost"), std::string::npos) << settings;
    EXPECT_NE(settings.find("serverAddress=127.0.0.1:"), std::string::npos) << settings;

    // The name field has the focus: the password is the next field.
    ASSERT_EQ(0, system(("xdotool windowfocus --sync " + signIn.window +
                         " key Tab type pw && xdotool key Return")
                            .c_str()));
    Geometry home;
    ASSERT_TRUE(waitForWindow(homeWindow, &home)) << script.log();
    const std::string homePicture = screenshot(home, build + "/run_command_home.png");
    EXPECT_GT(colours(homePicture), 16) << homePicture;
    EXPECT_EQ(script.log().find("Authentication failed"), std::string::npos) << script.log();
}
