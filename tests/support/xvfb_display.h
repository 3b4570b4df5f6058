// A private X server (Xvfb) for tests of the window and display enumerations: it picks a free
// display itself, and DISPLAY points at it while it runs. It does not reset when its last
// client leaves (a reset refuses connections for a while and forgets the monitors a test set).
//
// How to use: XvfbDisplay x; if (!x.start()) GTEST_SKIP() << x.why(); ... (stops when it goes).
#pragma once

#include "tests/support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

// Xlib after gtest: its None and Bool macros break gtest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zvtest {

class XvfbDisplay
{
public:
    // screen: the server's "WxHxD" screen (windows larger than 800 x 600 need a larger one).
    explicit XvfbDisplay(const char* screen = "800x600x24") : m_screen(screen) {}
    ~XvfbDisplay()
    {
        m_server.stop();
        unsetenv("DISPLAY");
    }
    bool start()
    {
        if (!haveProgram("Xvfb")) {
            m_why = "Xvfb is not available";
            return false;
        }
        for (int attempt = 0; attempt < 5 && m_display.empty(); attempt++)
            startOnce();
        m_why = "Xvfb did not start";
        return !m_display.empty();
    }
    const std::string& why() const { return m_why; }

private:
    void startOnce()
    {
        m_server.stop();
        const std::string logPath = m_dir.file("xvfb.log");
        if (!m_server.start({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", m_screen,
                             "-nolisten", "tcp"},
                            logPath))
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string number;
        while (number.empty() && m_server.running() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Warnings share the log: the number is the first line of digits only.
            const std::string log = readFile(logPath);
            for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
                const std::string line = log.substr(at, nl - at);
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                    number = line;
                    break;
                }
            }
        }
        if (number.empty())
            return;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        if (Display* probe = XOpenDisplay(nullptr)) {
            XCloseDisplay(probe);
            m_display = ":" + number;
        }
    }

    std::string m_screen;
    TempDir m_dir;
    ChildProcess m_server;
    std::string m_display;
    std::string m_why;
};

// A titled, mapped top-level window owned by `pid` (its _NET_WM_PID); returns its id.
inline Window makeTitledWindow(Display* d, const char* utf8Title, const char* latin1Title, long pid)
{
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    if (utf8Title)
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False),
                        XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8Title),
                        static_cast<int>(std::string(utf8Title).size()));
    if (latin1Title)
        XStoreName(d, w, latin1Title);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    return w;
}

// Another process that owns top-level windows with these titles ({UTF-8 title, Latin-1 title},
// either may be null); returns its pid once they exist, or -1. The caller kills it.
inline pid_t startWindowOwner(const std::vector<std::pair<const char*, const char*>>& titles)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            _exit(1);
        for (const auto& title : titles)
            makeTitledWindow(d, title.first, title.second, getpid());
        XSync(d, False);
        (void)!write(ready[1], "r", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c;
    const bool started = child > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return started ? child : -1;
}

} // namespace zvtest
