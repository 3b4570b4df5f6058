#include "tests/support/pulse_daemon.h"

#include "tests/support/audio_peer.h"

#include <chrono>
#include <cstdlib>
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

} // namespace zvtest
