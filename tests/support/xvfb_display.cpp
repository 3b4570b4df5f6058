#include "tests/support/xvfb_display.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace zvtest {

XvfbDisplay::~XvfbDisplay()
{
    m_server.stop();
    unsetenv("DISPLAY");
}

bool XvfbDisplay::start()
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

void XvfbDisplay::startOnce()
{
    m_server.stop();
    const std::string logPath = m_dir.file("xvfb.log");
    if (!m_server.start(
            {"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", m_screen, "-nolisten", "tcp"},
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

unsigned long makeTitledWindow(_XDisplay* d, const char* utf8Title, const char* latin1Title,
                               long pid)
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

pid_t startWindowOwner(const std::vector<std::pair<const char*, const char*>>& titles)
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

bool setMonitors(const char* prefix, const std::vector<TestMonitor>& monitors)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    for (size_t i = 0; i < monitors.size(); i++) {
        XRRMonitorInfo m = {};
        m.name = XInternAtom(d, (prefix + std::to_string(i)).c_str(), False);
        m.x = monitors[i].x;
        m.y = monitors[i].y;
        m.width = monitors[i].width;
        m.height = monitors[i].height;
        // Ten pixels a millimetre.
        m.mwidth = monitors[i].width / 10;
        m.mheight = monitors[i].height / 10;
        XRRSetMonitor(d, DefaultRootWindow(d), &m);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

bool askWindowToClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

} // namespace zvtest
