// A private X server (Xvfb) for tests of the window and display enumerations: it picks a free
// display itself, and DISPLAY points at it while it runs. It does not reset when its last
// client leaves (a reset refuses connections for a while and forgets the monitors a test set).
//
// How to use: XvfbDisplay x; if (!x.start()) GTEST_SKIP() << x.why(); ... (stops when it goes).
//
// Xlib stays out of this header (its None, Bool and Status macros break Qt's and gtest's headers,
// and test files that include both then could not share a translation unit): the helpers take
// Xlib's display as its struct and windows as their plain ids.
#pragma once

#include "tests/support/test_support.h"

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace zvtest {

class XvfbDisplay
{
public:
    // screen: the server's "WxHxD" screen (windows larger than 800 x 600 need a larger one).
    explicit XvfbDisplay(const char* screen = "800x600x24") : m_screen(screen) {}
    ~XvfbDisplay();
    bool start();
    const std::string& why() const { return m_why; }
    // The server's process, for the CPU time it spends; -1 before start.
    pid_t pid() const { return m_server.pid(); }

private:
    void startOnce();

    std::string m_screen;
    TempDir m_dir;
    ChildProcess m_server;
    std::string m_display;
    std::string m_why;
};

// A titled, mapped top-level window owned by `pid` (its _NET_WM_PID); returns its id.
unsigned long makeTitledWindow(_XDisplay* d, const char* utf8Title, const char* latin1Title,
                               long pid);

// Another process that owns top-level windows with these titles ({UTF-8 title, Latin-1 title},
// either may be null); returns its pid once they exist, or -1. The caller kills it.
pid_t startWindowOwner(const std::vector<std::pair<const char*, const char*>>& titles);

// A monitor of the screen at DISPLAY (RandR), named prefix<index>, for the monitor enumerations.
struct TestMonitor
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Sets the monitors, named prefix0, prefix1, ... in their order; false without a display.
bool setMonitors(const char* prefix, const std::vector<TestMonitor>& monitors);

// Asks the window at DISPLAY to close, as a window manager does (WM_DELETE_WINDOW); false when
// the request could not be sent.
bool askWindowToClose(unsigned long window);

} // namespace zvtest
