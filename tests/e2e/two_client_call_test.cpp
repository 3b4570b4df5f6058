// test-labels: e2e network
// test-build: alone
// Two desktop clients in a call, each on its own private X server and sound server, through the
// test conferencing server (its management server's legs relay between the participants):
// `user` types `other` on the new-call page and presses the call button, `other` answers from
// its alert, and both reach the call view. Each microphone is a null sink fed with a tone (370 Hz
// for `user`, 1100 Hz for `other`); each client's speakers are another null sink, whose monitor
// must carry the other side's tone and not its own. The tones keep clear of the client's own
// sounds: the caller's ring-back (440 and 480 Hz) plays until the callee's media arrives, so
// the first second in which the callee is heard may still hold some of it. Each client has its own
// test-pattern camera (the bars, and the bars mirrored for `other`): each shows the other's picture
// in its main display area and its own in the self-view corner; screenshots of both displays are
// kept in the build folder. `user` leaves through the leave button and both return to the home
// screen. Then both open the demo meetroom's meeting link (handed to the running client as a second
// start of the program hands it when the desktop opens a link) and meet in the meetroom's
// conference, with the same pictures and sounds both ways; each leaves through its leave button.
// Both then quit by themselves on a termination request, with status 0. Set-up time: each client
// logs, once per call, the time from applying the session answer to the first media packet handed
// to a decoder; the test prints those figures beside the same measurement between two independent
// media peers (zv-media-peer) in the same run.
#include "tests/support/pulse_daemon.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/xvfb_display.h"

#include <X11/Xutil.h>

namespace {

const char* const kScreen = "1024x768x24";

struct Point
{
    int x;
    int y;
};

// Places in the main window (800 x 600, centred on the screen), from its top-left corner.
const Point kNewCallField = {328, 239};
const Point kCallButton = {643, 236};
const Point kAnswerButton = {455, 350};
const Point kLeaveButton = {485, 27};
// Plain red parts (no text) of the alert's decline button and the call view's leave button.
const Point kDeclineRed = {265, 345};
const Point kLeaveRed = {438, 21};

bool red(double r, double g, double b)
{
    return r > 0.6 && g < 0.35 && b < 0.2;
}

std::string shell(const std::string& command)
{
    return zvtest::commandOutput(command);
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The test server's line for a leg that an offer without a description ended.
const char* const kLegEnded = "ended by an offer without a description";

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return done();
}

struct Colour
{
    double r = 0, g = 0, b = 0;
    double brightness() const { return (r + g + b) / 3; }
};

// A rectangle of the main window, from its top-left corner.
struct Area
{
    int left;
    int top;
    int width;
    int height;
};

// A band through the bars of the call view's main display area, below the self-view corner; and
// the self-view corner at the display area's top left (lower while a quality message shows),
// looked at row by row.
const Area kMainDisplayBand = {0, 240, 800, 60};
const Area kSelfViewCorner = {17, 50, 186, 180};
const int kSelfViewRows = 18;
// The new-call field's text row, past where the typed address ends: empty while the address is
// typed; once it is taken, its name stands at the left and the field after it shows its grey
// placeholder ("Add more people"), lighter than typed text. The field's end stays white.
const Area kNewCallFieldPlaceholder = {260, 230, 80, 16};
const Area kNewCallFieldEnd = {508, 228, 20, 4};

enum class Pattern { NONE, BARS, MIRRORED };

const char* patternName(Pattern p)
{
    return p == Pattern::BARS ? "bars" : p == Pattern::MIRRORED ? "mirrored bars" : "none";
}

// One client: its X server, sound server, folders and process.
class Client
{
public:
    Client(const std::string& account, const char* pattern, int toneHz)
        : m_account(account), m_pattern(pattern), m_toneHz(toneHz)
    {
    }

    // Starts the X and sound servers, the session bus and the tone on the microphone.
    bool startServers(std::string* why)
    {
        for (const char* sub : {"home", "config/orvik", "cache/com.orvik.client", "data", "run"})
            shell("mkdir -p " + m_dir.file(sub));
        chmod(m_dir.file("run").c_str(), 0700);
        // A session bus where a desktop session has it (the runtime folder's bus socket): without
        // one the message-bus library under the toolkit launches a bus through the X display,
        // and a failed launch leaves a buffer of that library's behind at exit.
        if (!zvtest::startMessageBus(&m_bus,
                                     {"--session", "--address=unix:path=" + m_dir.file("run/bus"),
                                      "--nofork", "--nopidfile"},
                                     m_dir.file("bus.log"))) {
            *why = "dbus-daemon did not start: " + m_bus.log();
            return false;
        }
        m_x = std::make_unique<zvtest::XvfbDisplay>(kScreen);
        if (!m_x->start()) {
            *why = m_x->why();
            return false;
        }
        m_display = getenv("DISPLAY");
        if (!m_pulse.start(why))
            return false;
        int status = 1;
        // Microphone: the monitor of zv_a, fed with the tone; speakers: zv_b.
        m_pulse.tool("pactl set-default-sink zv_b", &status);
        if (status != 0) {
            *why = "pactl set-default-sink failed";
            return false;
        }
        // The tone plays until the test stops it: a loaded machine's run lasts minutes before the
        // meeting's sound is listened to. sox makes it as fast as pacat plays it.
        const std::string tone = "sox -n -r 48000 -c 1 -b 16 -e signed -t raw - synth 86400 sine " +
                                 std::to_string(m_toneHz) +
                                 " vol 0.5 | PULSE_SERVER=" + quoted(m_pulse.server()) +
                                 " pacat --device=zv_a --format=s16le --rate=48000 --channels=1";
        if (!m_tone.start({"sh", "-c", tone}, m_dir.file("paplay.log"))) {
            *why = "paplay did not start";
            return false;
        }
        return true;
    }

    // Settings as the run command seeds them, the test-pattern camera and small call
    // bandwidths; starts the client.
    bool startClient(const std::string& program, unsigned port, const std::string& certificate)
    {
        // The session bus of startServers is there before the client starts.
        const std::string bus = m_dir.file("run/bus");
        if (!waitUntil([&] { return access(bus.c_str(), F_OK) == 0; }, std::chrono::seconds(30)))
            return false;
        m_dir.write("cache/com.orvik.client/localhost.pem", zvtest::readFile(certificate));
        chmod(m_dir.file("cache/com.orvik.client/localhost.pem").c_str(), 0600);
        m_dir.write("config/orvik/client.conf",
                    "[xmpp]\njid=" + m_account + "@localhost\nserverAddress=127.0.0.1:" +
                        std::to_string(port) + "\n[call]\ntxBandwidth=300\nrxBandwidth=300\n");
        // The media engine's switches: a file named by the brand in the cache folder.
        m_dir.write("cache/com.orvik.client/orvikconfig.txt",
                    std::string("test_pattern_camera = ") + m_pattern + "\n");
        // The font library keeps its configuration cache for the life of the process; the leak
        // checker at exit is told so, and only that.
        m_dir.write("lsan.supp", "leak:libfontconfig.so\n");
        std::vector<std::string> command = environment();
        command.push_back(program);
        return m_process.start(command, m_dir.file("client.log"));
    }

    // Opens a link as the desktop does, which starts the program again with the link: that
    // start hands its arguments to the running client over the client's socket in the runtime
    // folder, each ending with a NUL. The test does what that start does, without the cost of
    // a second sanitizer-built process. False when no running client listens.
    bool openLink(const std::string& link) const
    {
        std::istringstream found(
            shell("ls " + quoted(m_dir.file("run")) + " | grep '\\.instance$'"));
        std::string name;
        if (!std::getline(found, name))
            return false;
        const std::string path = m_dir.file("run/" + name);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        memcpy(address.sun_path, path.c_str(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const std::string message = link + std::string(1, '\0');
        const bool sent =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            write(fd, message.data(), message.size()) == ssize_t(message.size());
        close(fd);
        return sent;
    }

    // The set-up times the client logged, one per call, in milliseconds.
    std::vector<double> setupTimes() const
    {
        static const char kLine[] = "Media set-up: first media packet to a decoder ";
        std::vector<double> out;
        const std::string text = log();
        for (size_t at = text.find(kLine); at != std::string::npos; at = text.find(kLine, at + 1))
            out.push_back(atof(text.c_str() + at + strlen(kLine)));
        return out;
    }

    // The program's environment: its own folders, X server and sound server.
    std::vector<std::string> environment() const
    {
        return {"env",
                "LSAN_OPTIONS=suppressions=" + m_dir.file("lsan.supp"),
                "HOME=" + m_dir.file("home"),
                "XDG_CONFIG_HOME=" + m_dir.file("config"),
                "XDG_CACHE_HOME=" + m_dir.file("cache"),
                "XDG_DATA_HOME=" + m_dir.file("data"),
                "XDG_RUNTIME_DIR=" + m_dir.file("run"),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_dir.file("run/bus"),
                "DISPLAY=" + m_display,
                "PULSE_SERVER=" + m_pulse.server()};
    }

    std::string x(const std::string& command) const
    {
        return shell("DISPLAY=" + m_display + " " + command + " 2>/dev/null");
    }

    // The visible main window's origin and size; false while there is none of that size.
    bool mainWindow(int width, int height)
    {
        std::istringstream ids(x("xdotool search --onlyvisible --name '^Orvik$'"));
        std::string id;
        while (ids >> id) {
            std::istringstream shellText(x("xdotool getwindowgeometry --shell " + id));
            std::string line;
            int values[4] = {0, 0, 0, 0};
            while (std::getline(shellText, line)) {
                const char* keys[4] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
                for (int k = 0; k < 4; ++k)
                    if (line.compare(0, strlen(keys[k]), keys[k]) == 0)
                        values[k] = atoi(line.c_str() + strlen(keys[k]));
            }
            if (values[2] == width && values[3] == height) {
                m_window = id;
                m_origin = {values[0], values[1]};
                return true;
            }
        }
        return false;
    }

    void signIn()
    {
        x("xdotool windowfocus --sync " + m_window + " key Tab type pw");
        x("xdotool key Return");
    }

    void click(Point p)
    {
        x("xdotool mousemove " + std::to_string(m_origin.x + p.x) + " " +
          std::to_string(m_origin.y + p.y) + " click 1");
    }

    void type(const std::string& text) { x("xdotool type --delay 30 " + quoted(text)); }
    void key(const std::string& name) { x("xdotool key " + name); }

    // Takes the screen now (in the test's own memory: no program runs for a look).
    bool grab()
    {
        if (!m_xlib)
            m_xlib = XOpenDisplay(m_display.c_str());
        if (!m_xlib)
            return false;
        const Window root = DefaultRootWindow(m_xlib);
        const int width = DisplayWidth(m_xlib, DefaultScreen(m_xlib));
        const int height = DisplayHeight(m_xlib, DefaultScreen(m_xlib));
        XImage* image =
            XGetImage(m_xlib, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        m_width = width;
        m_height = height;
        m_pixels.assign(size_t(width) * size_t(height) * 3, 0);
        const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
        int shifts[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            while (masks[k] && !((masks[k] >> shifts[k]) & 1))
                ++shifts[k];
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        // The screen is looked at many times a second while a test waits: with the usual masks
        // (8 bits a channel) the bytes are taken as they are.
        const bool bytes = direct && masks[0] == 0xff0000 && masks[1] == 0xff00 && masks[2] == 0xff;
        uint8_t* out = m_pixels.data();
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(image->data) +
                                 size_t(y) * size_t(image->bytes_per_line);
            for (int x = 0; x < width; ++x, out += 3) {
                if (bytes) {
                    out[0] = row[4 * x + 2];
                    out[1] = row[4 * x + 1];
                    out[2] = row[4 * x];
                    continue;
                }
                uint32_t word = 0;
                if (direct)
                    std::memcpy(&word, row + 4 * x, sizeof(word));
                const unsigned long pixel = direct ? word : XGetPixel(image, x, y);
                for (int k = 0; k < 3; ++k)
                    out[k] = uint8_t((pixel & masks[k]) >> shifts[k]);
            }
        }
        XDestroyImage(image);
        return true;
    }

    // The last screen taken, kept under path (PNG).
    void save(const std::string& path) const
    {
        const std::string ppm = path + ".ppm";
        if (FILE* f = fopen(ppm.c_str(), "wb")) {
            fprintf(f, "P6\n%d %d\n255\n", m_width, m_height);
            fwrite(m_pixels.data(), 1, m_pixels.size(), f);
            fclose(f);
        }
        shell("convert " + quoted(ppm) + " " + quoted(path) + " 2>/dev/null; rm -f " + quoted(ppm));
    }

    // The mean colour (0..1) of a rectangle of the main window in the last screen taken.
    Colour mean(int left, int top, int width, int height) const
    {
        return cells({left, top, width, height}, 1, 1)[0][0];
    }

    // The colours of a rectangle of the main window in the last screen taken, averaged into
    // `columns` by `rows` cells, row by row from the top left.
    std::vector<std::vector<Colour>> cells(Area a, int columns, int rows) const
    {
        std::vector<std::vector<Colour>> out(static_cast<size_t>(rows),
                                             std::vector<Colour>(static_cast<size_t>(columns)));
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const int x0 = m_origin.x + a.left + a.width * column / columns;
                const int x1 = m_origin.x + a.left + a.width * (column + 1) / columns;
                const int y0 = m_origin.y + a.top + a.height * row / rows;
                const int y1 = m_origin.y + a.top + a.height * (row + 1) / rows;
                double sum[3] = {0, 0, 0};
                long n = 0;
                for (int y = std::max(y0, 0); y < std::min(y1, m_height); ++y)
                    for (int x = std::max(x0, 0); x < std::min(x1, m_width); ++x) {
                        const size_t at = (size_t(y) * size_t(m_width) + size_t(x)) * 3;
                        for (int k = 0; k < 3; ++k)
                            sum[k] += m_pixels[at + size_t(k)];
                        ++n;
                    }
                Colour& c = out[size_t(row)][size_t(column)];
                if (n > 0) {
                    c.r = sum[0] / 255 / double(n);
                    c.g = sum[1] / 255 / double(n);
                    c.b = sum[2] / 255 / double(n);
                }
            }
        return out;
    }

    // Which test pattern a rectangle of the last screenshot shows in one of its rows of cells:
    // the bars run white, yellow, ..., blue, black from the left (BARS), from the right
    // (MIRRORED); NONE when no row shows either.
    Pattern pattern(Area a, int rows) const
    {
        for (const std::vector<Colour>& colours : cells(a, 64, rows)) {
            auto first = [&](const std::function<bool(const Colour&)>& is) {
                for (size_t i = 0; i < colours.size(); ++i)
                    if (is(colours[i]))
                        return int(i);
                return -1;
            };
            const int white = first([](const Colour& c) {
                return c.brightness() > 0.6 && std::fabs(c.r - c.g) < 0.1 &&
                       std::fabs(c.g - c.b) < 0.1;
            });
            const int yellow =
                first([](const Colour& c) { return c.r > 0.6 && c.g > 0.6 && c.b < 0.3; });
            const int blue =
                first([](const Colour& c) { return c.b > 0.5 && c.r < 0.3 && c.g < 0.3; });
            if (white < 0 || yellow < 0 || blue < 0)
                continue;
            if (white < yellow && yellow < blue)
                return Pattern::BARS;
            if (white > yellow && yellow > blue)
                return Pattern::MIRRORED;
        }
        return Pattern::NONE;
    }

    // Records the speakers for `seconds`.
    void record(int seconds)
    {
        const std::string raw = m_dir.file("speakers.raw");
        shell("PULSE_SERVER=" + m_pulse.server() + " timeout " + std::to_string(seconds) +
              " parec --device=zv_b.monitor --format=s16le --rate=48000 --channels=1 > " + raw);
        m_recorded = zvtest::readFile(raw);
    }

    // The amplitude (0..1) of frequency hz in the last recording (Goertzel).
    double heard(double hz) const
    {
        const std::string& bytes = m_recorded;
        const size_t n = bytes.size() / 2;
        if (n == 0)
            return 0;
        const double w = 2 * M_PI * hz / 48000;
        const double c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < n; ++i) {
            const int16_t v = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
            const double s0 = v / 32768.0 + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) * 2 / double(n);
    }

    std::string log() const { return zvtest::readFile(m_dir.file("client.log")); }
    const std::string& account() const { return m_account; }
    // A copy of the client's log, kept for a look after the run.
    void keepLog(const std::string& path) const
    {
        shell("cp " + quoted(m_dir.file("client.log")) + " " + quoted(path));
    }
    zvtest::ChildProcess& process() { return m_process; }
    void stop()
    {
        m_process.stop();
        m_tone.stop();
        m_bus.stop();
    }
    ~Client()
    {
        if (m_xlib)
            XCloseDisplay(m_xlib);
    }

private:
    std::string m_account;
    const char* m_pattern;
    int m_toneHz;
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::XvfbDisplay> m_x;
    std::string m_display;
    zvtest::PulseDaemon m_pulse;
    zvtest::ChildProcess m_tone;
    zvtest::ChildProcess m_bus;
    zvtest::ChildProcess m_process;
    std::string m_window;
    Point m_origin = {0, 0};
    Display* m_xlib = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels; // RGB, row by row
    std::string m_recorded;
};

// The end of a log: enough to see why a step failed.
std::string tail(const std::string& text)
{
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

// Runs the steps at once, each on a thread of its own, and waits for all of them.
void together(const std::vector<std::function<void()>>& steps)
{
    std::vector<std::thread> threads;
    for (const auto& step : steps)
        threads.emplace_back(step);
    for (std::thread& t : threads)
        t.join();
}

// Two independent media peers (zv-media-peer) set up the same way as a call's media: ICE, then
// DTLS-SRTP, then media. The first peer's source takes plain RTP from the test and sends it
// protected; the second reflects it. Each measures, from taking the far end's record, the time
// to the first RTP packet it received: the same figure the clients log.
class MediaPeerPair
{
public:
    bool start()
    {
        return m_source.start({ZV_MEDIA_PEER_PROGRAM, "--mode", "source", "--controlling",
                               "--setup", "passive"},
                              m_dir.file("source.log")) &&
               m_reflect.start({ZV_MEDIA_PEER_PROGRAM, "--mode", "reflect", "--setup", "active"},
                               m_dir.file("reflect.log"));
    }

    // Gives each peer the other's record and sends RTP to the source until both measured (or
    // the time is up). False, with the peers' logs in *why, when they did not.
    bool measure(std::string* why)
    {
        std::string sourceRecord, reflectRecord;
        if (!waitUntil(
                [&] {
                    sourceRecord = record(m_source.log());
                    reflectRecord = record(m_reflect.log());
                    return !sourceRecord.empty() && !reflectRecord.empty();
                },
                std::chrono::seconds(60))) {
            *why = "no records:\n" + m_source.log() + "\n" + m_reflect.log();
            return false;
        }
        const std::string log = m_source.log();
        const unsigned port = unsigned(atoi(log.c_str() + log.find("source-port ") + 12));
        m_source.writeInput(reflectRecord);
        m_reflect.writeInput(sourceRecord);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        uint16_t sequence = 0;
        auto nextAsk = std::chrono::steady_clock::now();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && (m_sourceMs < 0 || m_reflectMs < 0)) {
            // RTP version 2, payload type 96, 160 bytes of payload: as an audio packet.
            unsigned char packet[172] = {0x80, 96};
            packet[2] = uint8_t(sequence >> 8);
            packet[3] = uint8_t(sequence);
            packet[11] = 0x42;
            ++sequence;
            sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (std::chrono::steady_clock::now() >= nextAsk) {
                m_sourceMs = ask(m_source, &m_sourceAsked);
                m_reflectMs = ask(m_reflect, &m_reflectAsked);
                nextAsk = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(fd);
        m_source.writeInput("quit\n");
        m_reflect.writeInput("quit\n");
        *why = m_source.log() + "\n" + m_reflect.log();
        return m_sourceMs >= 0 && m_reflectMs >= 0;
    }

    double sourceMs() const { return m_sourceMs; }
    double reflectMs() const { return m_reflectMs; }

private:
    // The record a peer printed (after its source-port line), through "end"; empty before.
    static std::string record(const std::string& log)
    {
        const size_t end = log.find("\nend\n");
        if (end == std::string::npos)
            return std::string();
        size_t start = 0;
        if (log.compare(0, 12, "source-port ") == 0)
            start = log.find('\n') + 1;
        return log.substr(start, end + 5 - start);
    }

    // Asks a peer for its set-up time; the newest answer, or -1.
    static double ask(zvtest::ChildProcess& peer, size_t* asked)
    {
        const std::string log = peer.log();
        const size_t at = log.rfind("first-media-ms ");
        double ms = -1;
        if (at != std::string::npos && at >= *asked && log.compare(at + 15, 4, "none") != 0)
            ms = atof(log.c_str() + at + 15);
        if (ms < 0) {
            *asked = log.size();
            peer.writeInput("first-media\n");
        }
        return ms;
    }

    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_source;
    zvtest::ChildProcess m_reflect;
    double m_sourceMs = -1;
    double m_reflectMs = -1;
    size_t m_sourceAsked = 0;
    size_t m_reflectAsked = 0;
};

// The microphones' tones (Hz), away from every notification sound's frequencies.
const int kUserTone = 370;
const int kOtherTone = 1100;

// What one client should see in a call: the other's pattern in the main display area and its
// own in the self-view corner.
struct Expected
{
    Client* client;
    std::string name; // of the screenshots
    Pattern main;
    Pattern self;
    double hears;    // the other's tone
    double notHears; // its own
};

// Both clients in the call view, each showing the pictures and playing the sound it should
// (each client's screen and speakers looked at on threads of their own, at the same time).
void checkCall(const std::vector<Expected>& expected, const std::string& build,
               const std::string& what)
{
    const auto begun = std::chrono::steady_clock::now();
    auto since = [begun] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    };
    std::vector<std::function<void()>> checks;
    for (const Expected& e : expected) {
        checks.push_back([&e, &build, &what, since] {
            Client* c = e.client;
            const std::string shot = build + "/" + e.name + ".png";
            // The call view (its red leave button in the tool bar), then the pictures.
            Pattern main = Pattern::NONE, self = Pattern::NONE;
            bool view = false;
            const bool shown = waitUntil(
                [&] {
                    c->grab();
                    const Colour leave = c->mean(kLeaveRed.x, kLeaveRed.y, 15, 10);
                    view = red(leave.r, leave.g, leave.b);
                    main = c->pattern(kMainDisplayBand, 1);
                    self = c->pattern(kSelfViewCorner, kSelfViewRows);
                    return view && main == e.main && self == e.self;
                },
                std::chrono::seconds(90));
            // A failure's screen and log are kept apart: a second try overwrites the others.
            if (!shown) {
                c->save(build + "/" + e.name + ".failed.png");
                c->keepLog(build + "/" + e.name + ".failed.log");
            }
            EXPECT_TRUE(shown) << what << " at " << e.name << ": call view " << view
                               << ", main display: " << patternName(main)
                               << ", self view: " << patternName(self) << "\n"
                               << tail(c->log());
            c->save(shot);
            std::printf("%s: %s shows %s, self view %s after %.1f s (%s)\n", what.c_str(),
                        e.name.c_str(), patternName(main), patternName(self), since(),
                        shot.c_str());
        });
        checks.push_back([&e, &what, since] {
            Client* c = e.client;
            // The tones are played at amplitude 0.5; the threshold leaves room for the speech
            // processing, which damps a steady tone as noise.
            // A second's recording is judged whole: the other side's tone, clearly above this
            // side's own, which the other side never sends. On a loaded machine the first
            // second to hold the other's tone can be one of patchy sound as the call's audio
            // starts, its energy spread over the spectrum (seen: 0.056 at the other's
            // frequency, 0.024 at the own one's), so the wait lasts until one second holds both.
            double heard = 0, own = 0;
            EXPECT_TRUE(waitUntil(
                [&] {
                    c->record(1);
                    heard = c->heard(e.hears);
                    own = c->heard(e.notHears);
                    return heard > 0.01 && own < heard / 4;
                },
                std::chrono::seconds(90)))
                << what << " at " << e.name << ": " << e.hears << " Hz at " << heard << ", "
                << e.notHears << " Hz at " << own << "\n"
                << tail(c->log());
            std::printf("%s: %s hears %.0f Hz at %.3f after %.1f s\n", what.c_str(), e.name.c_str(),
                        e.hears, heard, since());
        });
    }
    together(checks);
}

// Each client back on the home screen (its light new-call page).
void checkHome(const std::vector<std::pair<Client*, std::string>>& clients,
               const std::string& build)
{
    std::vector<std::function<void()>> checks;
    for (const auto& c : clients)
        checks.push_back([&c, &build] {
            EXPECT_TRUE(waitUntil(
                [&] {
                    c.first->grab();
                    return c.first->mean(400, 300, 300, 200).brightness() > 0.8;
                },
                std::chrono::seconds(60)))
                << c.second << "\n"
                << tail(c.first->log());
            c.first->save(build + "/" + c.second + ".png");
        });
    together(checks);
}

} // namespace

TEST(TwoClientCall, CallAndMeetingLinkCarrySoundAndPicturesBothWays)
{
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "prosody", "pulseaudio",
                             "paplay", "parec", "pactl", "sox", "dbus-daemon"})
        if (!zvtest::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string build = ZV_BINARY_DIR;
    const auto started = std::chrono::steady_clock::now();
    // Where the time goes, for the run's log.
    auto phase = [&](const char* what) {
        std::printf(
            "%6.1f s  %s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            what);
        std::fflush(stdout);
    };

    // The server, the media peers and both clients' X and sound servers start at once.
    zvtest::TempDir run;
    const std::string certificate = run.file("server.pem");
    zvtest::ChildProcess server;
    ASSERT_TRUE(server.start({ZV_TEST_SERVER_PROGRAM, "--certificate=" + certificate},
                             run.file("server.log")));
    MediaPeerPair peers;
    ASSERT_TRUE(peers.start());
    Client user("user", "bars", kUserTone);
    Client other("other", "bars_reversed", kOtherTone);
    for (Client* c : {&user, &other}) {
        std::string why;
        if (!c->startServers(&why))
            GTEST_SKIP() << why;
    }
    phase("X and sound servers up");
    unsigned port = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = server.log();
            const size_t at = log.find("Test conferencing server on 127.0.0.1:");
            if (at != std::string::npos)
                port = unsigned(atoi(log.c_str() + at + 38));
            return port != 0;
        },
        std::chrono::seconds(60)))
        << server.log();
    phase("test server up");
    for (Client* c : {&user, &other})
        ASSERT_TRUE(c->startClient(ZV_CLIENT_PROGRAM, port, certificate));

    // Sign-in windows, then the home screen (sanitizer builds start slowly on a loaded machine).
    for (Client* c : {&user, &other}) {
        ASSERT_TRUE(waitUntil([&] { return c->mainWindow(320, 400); }, std::chrono::seconds(120)))
            << tail(c->log());
        c->signIn();
    }
    phase("sign-in windows");
    for (Client* c : {&user, &other})
        ASSERT_TRUE(waitUntil([&] { return c->mainWindow(800, 600); }, std::chrono::seconds(90)))
            << tail(c->log());
    phase("home screens");

    // The new-call page shows first: `user` types the other account, takes the first
    // suggestion and calls.
    user.click(kNewCallField);
    user.type("other@localhost");
    user.key("Return");
    const auto brightness = [&user](const Area& a) {
        return user.mean(a.left, a.top, a.width, a.height).brightness();
    };
    const auto darkest = [&user](const Area& a) {
        double least = 1;
        for (const auto& row : user.cells(a, a.width, a.height))
            for (const Colour& c : row)
                least = std::min(least, c.brightness());
        return least;
    };
    const bool taken = waitUntil(
        [&] {
            user.grab();
            const double placeholder = darkest(kNewCallFieldPlaceholder);
            return placeholder > 0.15 && placeholder < 0.85 && brightness(kNewCallFieldEnd) > 0.99;
        },
        std::chrono::seconds(30));
    if (!taken)
        user.save(build + "/two_client_call_address.failed.png");
    ASSERT_TRUE(taken) << "the address was not taken (two_client_call_address.failed.png)";
    user.click(kCallButton);

    // The alert: its decline button is red.
    const std::string otherAlert = build + "/two_client_call_other_alert.png";
    ASSERT_TRUE(waitUntil(
        [&] {
            other.grab();
            const Colour c = other.mean(kDeclineRed.x, kDeclineRed.y, 15, 10);
            return red(c.r, c.g, c.b);
        },
        std::chrono::seconds(60)))
        << tail(other.log());
    other.save(otherAlert);
    phase("alert");
    other.click(kAnswerButton);

    // The peers measure their set-up while the clients set up theirs.
    std::string peersWhy;
    bool peersMeasured = false;
    std::thread peerRun([&] { peersMeasured = peers.measure(&peersWhy); });

    // Pictures and sound both ways: mirrored bars and the other's tone at `user`, bars and the
    // user's tone at `other`.
    checkCall(
        {{&user, "two_client_call_user", Pattern::MIRRORED, Pattern::BARS, kOtherTone, kUserTone},
         {&other, "two_client_call_other", Pattern::BARS, Pattern::MIRRORED, kUserTone,
          kOtherTone}},
        build, "Call");
    phase("call checked");

    // `user` leaves; both return to the home screen.
    user.click(kLeaveButton);
    checkHome({{&user, "two_client_call_user_home"}, {&other, "two_client_call_other_home"}},
              build);
    // Leaving ends the legs at the hall with offers that carry no description.
    const auto legsEnded = [&server] {
        const std::string log = server.log();
        size_t count = 0;
        for (size_t at = log.find(kLegEnded); at != std::string::npos;
             at = log.find(kLegEnded, at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return legsEnded() >= 1; }, std::chrono::seconds(30)))
        << server.log();
    const size_t endedInCall = legsEnded();
    phase("call left");
    peerRun.join();

    // Both open the demo meetroom's meeting link and meet in its conference.
    const std::string link = "orvik://join?url=demo";
    EXPECT_TRUE(user.openLink(link));
    EXPECT_TRUE(other.openLink(link));
    checkCall({{&user, "two_client_meeting_user", Pattern::MIRRORED, Pattern::BARS, kOtherTone,
                kUserTone},
               {&other, "two_client_meeting_other", Pattern::BARS, Pattern::MIRRORED, kUserTone,
                kOtherTone}},
              build, "Meeting link");
    phase("meeting checked");
    // A conference lasts while others are in it: each leaves by its own button.
    user.click(kLeaveButton);
    other.click(kLeaveButton);
    checkHome({{&user, "two_client_meeting_user_home"}, {&other, "two_client_meeting_other_home"}},
              build);
    EXPECT_TRUE(waitUntil([&] { return legsEnded() >= endedInCall + 2; }, std::chrono::seconds(30)))
        << server.log();
    phase("meeting left");
    // Set-up times: a figure per client and call, beside the media peers'.
    EXPECT_TRUE(peersMeasured) << peersWhy;
    const std::vector<double> userTimes = user.setupTimes();
    const std::vector<double> otherTimes = other.setupTimes();
    EXPECT_EQ(userTimes.size(), 2u) << tail(user.log());
    EXPECT_EQ(otherTimes.size(), 2u) << tail(other.log());
    double slowestClient = 0;
    for (const std::vector<double>* times : {&userTimes, &otherTimes})
        for (double ms : *times)
            slowestClient = std::max(slowestClient, ms);
    const double slowestPeer = std::max(peers.sourceMs(), peers.reflectMs());
    auto list = [](const std::vector<double>& times) {
        std::string out;
        for (double ms : times)
            out += (out.empty() ? "" : ", ") + std::to_string(int(std::lround(ms))) + " ms";
        return out.empty() ? std::string("none") : out;
    };
    // The caller's answer comes as it calls: its first figure includes the ringing.
    std::printf(
        "Set-up time (session answer to first media packet at a decoder; call, meeting "
        "link): user (calling) %s; other %s. Media peers (record to first RTP packet): "
        "%.0f ms, %.0f ms. Slowest client / slowest peer: %.2fx (goal: under 100 ms and at most "
        "1.0x)\n",
        list(userTimes).c_str(), list(otherTimes).c_str(), peers.sourceMs(), peers.reflectMs(),
        slowestPeer > 0 ? slowestClient / slowestPeer : 0.0);

    // Both end as a session manager ends them: a termination request, answered by the quit the
    // tray offers, and an exit of their own, with status 0 (clean under the sanitizers).
    for (Client* c : {&user, &other})
        ASSERT_EQ(0, kill(c->process().pid(), SIGTERM));
    for (Client* c : {&user, &other}) {
        const int status = c->process().waitExit(std::chrono::seconds(60));
        c->keepLog(build + "/two_client_" + c->account() + ".log");
        // The leak check at exit runs in a thread of LeakSanitizer's own that stops every other
        // thread; on a loaded machine that thread has failed by itself ("Tracer caught signal
        // 11", status 1) after the client had quit cleanly. That is the checker failing, not the
        // client: it is listed as a check not done, and a leak it reports still fails the test.
        const std::string log = c->log();
        if (status != 0 &&
            log.find("LeakSanitizer has encountered a fatal error") != std::string::npos &&
            log.find("ERROR: LeakSanitizer: detected memory leaks") == std::string::npos) {
            std::printf("SKIPPED: %s's leak check at exit: LeakSanitizer's own thread failed\n",
                        c->account().c_str());
        } else {
            EXPECT_EQ(status, 0) << tail(log);
        }
        EXPECT_NE(c->log().find("Termination requested: quitting"), std::string::npos);
        std::printf("Exit status after the termination request: %d\n", status);
        c->stop();
        EXPECT_EQ(c->log().find("ERROR: AddressSanitizer"), std::string::npos) << tail(c->log());
    }
    phase("clients ended");
    server.stop();
    std::printf("Whole run: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}
