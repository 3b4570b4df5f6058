// Screen sharing at 1920x1080: the grabber's pictures from the desktop portal's screen cast of a
// headless Wayland compositor (sway on the software renderer, the portal with its wlroots
// backend, PipeWire) against its pictures from the X server (Xvfb), in the same run. Both
// screens change completely at every frame (the Wayland journey's pattern window swapping its
// colours; the X root window painted in one of two colours), so every block converts on both
// sides.
//
// Time per frame: the grabber's own work for one picture (taking the newest frame and its
// conversion to YUV 4:2:0; for X11 the shared-memory capture itself). cpu_ms_per_frame: the CPU
// time of everything a frame costs, divided by the frames: this process (with the PipeWire
// thread that turns each buffer into the grabber's pixels) and the servers: the compositor, the
// portal backend and PipeWire for the portal; Xvfb for X11.
//
// Needs the Wayland journey's helpers (built beside it, or named by ZV_PATTERN_WINDOW_PROGRAM and
// ZV_SCREENCOPY_SHIM) and sway; the portal benchmark is skipped without them.
#include "media/video/screen_grab/screen_grab.h"

#include "platform/portal/zv_pipewire_capture.h"
#include "platform/portal/zv_portal_screencast.h"
#include "platform/x11/zv_x11_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_display.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

#ifdef ZV_PATTERN_WINDOW
const char* const PATTERN_WINDOW = ZV_PATTERN_WINDOW;
const char* const SCREENCOPY_SHIM = ZV_SCREENCOPY_SHIM;
#else
const char* const PATTERN_WINDOW = nullptr;
const char* const SCREENCOPY_SHIM = nullptr;
#endif

const char* helper(const char* variable, const char* built)
{
    const char* named = getenv(variable);
    return named != nullptr && named[0] != 0 ? named : built;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// User and system time of another process, from /proc (clock ticks).
double cpuSecondsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size() && fields.size() < 13) {
        const size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        at = space == std::string::npos ? text.size() : space + 1;
    }
    if (fields.size() < 13)
        return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds(const std::vector<pid_t>& servers)
{
    double total = processCpuSeconds();
    for (pid_t pid : servers)
        total += cpuSecondsOf(pid);
    return total;
}

bool waitFor(const std::function<bool()>& ready, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool onBus(const std::string& name)
{
    return zvtest::commandOutput("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                 "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                                 "string:" +
                                 name + " 2>/dev/null")
               .find("boolean true") != std::string::npos;
}

// The headless compositor with its portal, and a started share of its screen.
struct Wayland
{
    zvtest::TempDir dir;
    zvtest::ChildProcess bus, sway, pipewire, wireplumber, pattern, backend, portal;
    ZvPipewireCapture* cast = nullptr;
    std::string why;

    bool start()
    {
        const char* patternProgram = helper("ZV_PATTERN_WINDOW_PROGRAM", PATTERN_WINDOW);
        const char* shim = helper("ZV_SCREENCOPY_SHIM", SCREENCOPY_SHIM);
        if (!patternProgram || !shim || !zvtest::haveProgram("sway"))
            return fail("no sway or no pattern window");
        passwd* user = getpwnam("zv-wayland");
        if (user == nullptr && system("useradd --system --no-create-home --shell "
                                      "/usr/sbin/nologin zv-wayland") == 0)
            user = getpwnam("zv-wayland");
        if (user == nullptr)
            return fail("no user for the compositor");
        const std::string runtime = dir.file("run");
        mkdir(runtime.c_str(), 0700);
        if (chown(runtime.c_str(), user->pw_uid, user->pw_gid) != 0 ||
            chmod(dir.path().c_str(), 0755) != 0)
            return fail("cannot hand the runtime folder over");
        dir.write("sway.conf", "output HEADLESS-1 resolution 1920x1080\ndefault_border none\n"
                               "xwayland disable\n");
        chmod(dir.file("sway.conf").c_str(), 0644);
        dir.write("xdpw.conf", "[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "sway", 1);
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        if (!zvtest::startMessageBus(&bus,
                                     {"--session", "--nofork", "--address=unix:dir=" + runtime},
                                     dir.file("bus.log")))
            return fail("no session bus");
        setenv("DBUS_SESSION_BUS_ADDRESS", address().c_str(), 1);
        if (!sway.start({"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                         "--regid=" + std::to_string(user->pw_gid), "--clear-groups",
                         "--pdeathsig=TERM", "env", "-i", "HOME=" + dir.path(),
                         "XDG_RUNTIME_DIR=" + runtime, "WLR_BACKENDS=headless",
                         "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c",
                         dir.file("sway.conf")},
                        dir.file("sway.log")))
            return fail("sway does not start");
        const std::string socket = runtime + "/wayland-1";
        if (!waitFor([&] { return access(socket.c_str(), F_OK) == 0; }, std::chrono::seconds(30)))
            return fail("no compositor socket: " + sway.log());
        setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        if (!pipewire.start({"pipewire"}, dir.file("pipewire.log")) ||
            !waitFor([&] { return access((runtime + "/pipewire-0").c_str(), F_OK) == 0; },
                     std::chrono::seconds(30)) ||
            !wireplumber.start({"wireplumber"}, dir.file("wireplumber.log")))
            return fail("no PipeWire");
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        const bool painted = pattern.start({patternProgram}, dir.file("pattern.log"), "animate\n");
        unsetenv("QT_QPA_PLATFORM");
        if (!painted || !waitFor([&] { return pattern.log().find("painted") != std::string::npos; },
                                 std::chrono::seconds(30)))
            return fail("no pattern window");
        setenv("LD_PRELOAD", shim, 1);
        const bool backendStarted = backend.start(
            {"/usr/libexec/xdg-desktop-portal-wlr", "-r", "-c", dir.file("xdpw.conf")},
            dir.file("backend.log"));
        unsetenv("LD_PRELOAD");
        if (!backendStarted ||
            !waitFor([] { return onBus("org.freedesktop.impl.portal.desktop.wlr"); },
                     std::chrono::seconds(30)) ||
            !portal.start({"/usr/libexec/xdg-desktop-portal", "-r"}, dir.file("portal.log")) ||
            !waitFor([] { return onBus("org.freedesktop.portal.Desktop"); },
                     std::chrono::seconds(30)))
            return fail("no portal: " + backend.log() + portal.log() + " bus " + address());
        static std::atomic<int> outcome{-1};
        zv_portal_share_start([](ZV_PORTAL_OUTCOME o, void*) { outcome = o; }, nullptr);
        ZvPortalStream stream;
        if (!waitFor([] { return outcome >= 0; }, std::chrono::seconds(30)) || outcome != 0 ||
            !zv_portal_share_stream(&stream))
            return fail("the portal did not share");
        cast = zv_pipewire_capture_open(stream.fd, stream.node);
        return cast != nullptr || fail("no PipeWire stream");
    }

    std::string address() const
    {
        const std::string printed = bus.log();
        const size_t at = printed.find("unix:");
        return printed.substr(at, printed.find('\n', at) - at);
    }

    bool fail(const std::string& what)
    {
        why = what;
        return false;
    }

    std::vector<pid_t> servers() const { return {sway.pid(), backend.pid(), pipewire.pid()}; }

    ~Wayland() { zv_pipewire_capture_close(cast); }
};

// Made at the first use, stopped (its processes with it) when the program ends.
Wayland& wayland()
{
    static Wayland w;
    static const bool started = w.start();
    (void)started;
    return w;
}

void BM_PortalCapture(benchmark::State& state)
{
    Wayland& w = wayland();
    if (w.cast == nullptr) {
        state.SkipWithError(w.why.c_str());
        return;
    }
    screen_grab_converter g{};
    uint32_t last = 0;
    ZvPipewireImage image{};
    int64_t frames = 0;
    const double cpuBefore = cpuSeconds(w.servers());
    for (auto _ : state) {
        // The next new picture (the pattern changes at every frame the compositor makes).
        if (!waitFor(
                [&] { return zv_pipewire_capture_frame(w.cast, &image) && image.sequence != last; },
                std::chrono::seconds(5))) {
            state.SkipWithError("no new picture");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        zv_pipewire_capture_frame(w.cast, &image);
        last = image.sequence;
        videosurface* s = screen_grab_convert_frame(&g, image.pixels, image.stride, image.width,
                                                    image.height, nullptr, 1);
        benchmark::DoNotOptimize(s);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames++;
    }
    const double cpu = cpuSeconds(w.servers()) - cpuBefore;
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000 / double(frames) : 0;
    state.counters["width"] = image.width;
    screen_grab_converter_release(&g);
}

void BM_X11Capture(benchmark::State& state)
{
    static zvtest::XvfbDisplay x("1920x1080x24");
    static const bool started = x.start();
    if (!started) {
        state.SkipWithError(x.why().c_str());
        return;
    }
    Display* d = XOpenDisplay(nullptr);
    Window root = DefaultRootWindow(d);
    ZvX11Capture* c = zv_x11_capture_open();
    screen_grab_converter g{};
    ZvX11Image image{};
    int64_t frames = 0;
    bool flip = false;
    const double cpuBefore = cpuSeconds({x.pid()});
    for (auto _ : state) {
        flip = !flip;
        XSetWindowBackground(d, root, flip ? 0xfa96c8 : 0x285a3c);
        XClearWindow(d, root);
        XSync(d, False);
        const auto start = std::chrono::steady_clock::now();
        if (!zv_x11_capture_desktop(c, false, 0, &image)) {
            state.SkipWithError("no capture");
            break;
        }
        videosurface* s = screen_grab_convert_frame(&g, image.pixels, image.stride, image.width,
                                                    image.height, nullptr, 1);
        benchmark::DoNotOptimize(s);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames++;
    }
    const double cpu = cpuSeconds({x.pid()}) - cpuBefore;
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000 / double(frames) : 0;
    state.counters["width"] = image.width;
    screen_grab_converter_release(&g);
    zv_x11_capture_close(c);
    XCloseDisplay(d);
}

BENCHMARK(BM_PortalCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_X11Capture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

} // namespace

BENCHMARK_MAIN();
