// A private PulseAudio sound server for the audio device tests: started in its own temporary
// folder with a native-protocol socket there and two null sinks, "zv_a" ("ZvSinkA") and "zv_b"
// ("ZvSinkB"), whose monitors serve as microphones. start() points this process's PULSE_SERVER at
// it; the daemon is stopped by its PID when the object goes.
#pragma once

#include "tests/support/test_support.h"

#include <string>

namespace zvtest {

class PulseDaemon
{
public:
    PulseDaemon() = default;
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // False (with the daemon's log in *why) when it does not answer within 5 s.
    bool start(std::string* why);
    // "unix:<folder>/native".
    const std::string& server() const { return m_server; }
    // Runs a command line of the sound server's client tools ("pactl info", "paplay ...") against
    // this daemon; the text it printed, with the exit status in *status.
    std::string tool(const std::string& arguments, int* status) const;
    // A file in the daemon's temporary folder.
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
    ChildProcess m_process;
    std::string m_server;
};

} // namespace zvtest
