#include "tests/support/pulse_daemon.h"

#include "tests/support/audio_peer.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace zvtest {

PulseDaemon::~PulseDaemon()
{
    m_process.stop();
}

bool PulseDaemon::start(std::string* why)
{
    const std::string& dir = m_dir.path();
    m_server = "unix:" + dir + "/native";
    m_dir.write("default.pa", "load-module module-native-protocol-unix socket=" + dir +
                                  "/native auth-anonymous=1\n"
                                  "load-module module-null-sink sink_name=zv_a "
                                  "sink_properties=device.description=ZvSinkA\n"
                                  "load-module module-null-sink sink_name=zv_b "
                                  "sink_properties=device.description=ZvSinkB\n"
                                  "set-default-sink zv_a\n"
                                  "set-default-source zv_a.monitor\n");
    // As root the daemon warns and runs; its state stays in the temporary folder.
    bool started = m_process.start({"env", "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
                                    "XDG_CONFIG_HOME=" + dir, "PULSE_RUNTIME_PATH=" + dir,
                                    "PULSE_STATE_PATH=" + dir, "pulseaudio", "-n", "--daemonize=no",
                                    "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                    "--log-target=stderr", "-F", m_dir.file("default.pa")},
                                   m_dir.file("pulseaudio.log"));
    if (started) {
        for (int i = 0; i < 100; ++i) {
            int status = 1;
            tool("pactl info", &status);
            if (status == 0) {
                setenv("PULSE_SERVER", m_server.c_str(), 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (why) {
        *why = m_process.log();
    }
    return false;
}

std::string PulseDaemon::tool(const std::string& arguments, int* status) const
{
    return runPeer("PULSE_SERVER=" + m_server + " " + arguments, status);
}

bool MonitorRecorder::start(const PulseDaemon& pulse, std::string* why)
{
    m_file = pulse.file("monitor.raw");
    if (m_parec.start({"parec", "--server=" + pulse.server(), "-d", "@DEFAULT_MONITOR@", "--raw",
                       "--format=s16le", "--channels=1", "--rate=8000", m_file},
                      pulse.file("parec.log")))
        return true;
    if (why)
        *why = m_parec.log();
    return false;
}

size_t MonitorRecorder::mark() const
{
    std::ifstream in(m_file, std::ios::binary | std::ios::ate);
    return in ? size_t(in.tellg()) & ~size_t(1) : 0;
}

bool MonitorRecorder::heardSince(size_t mark, size_t samples, int seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::ifstream in(m_file, std::ios::binary);
        in.seekg(std::streamoff(mark));
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        size_t loud = 0;
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            const int16_t v = int16_t(uint8_t(data[i]) | (uint8_t(data[i + 1]) << 8));
            loud += v > 1000 || v < -1000;
        }
        if (loud > samples)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace zvtest
