// A private PulseAudio sound server for the audio device tests: started in its own temporary
// folder with a native-protocol socket there and two null sinks, "zv_a" ("ZvSinkA") and "zv_b"
// ("ZvSinkB"), whose monitors serve as microphones. start() points this process's PULSE_SERVER at
// it; the daemon is stopped by its PID when the object goes.
#pragma once

#include "tests/support/test_support.h"

#include <cstddef>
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

// Records a sound server's default sink monitor with parec (8 kHz mono, 16-bit samples) and
// tells whether sound was heard since a mark.
class MonitorRecorder
{
public:
    // False (with parec's log in *why) when parec cannot be started.
    bool start(const PulseDaemon& pulse, std::string* why);
    // The recording's size now; the mark for heardSince.
    size_t mark() const;
    // Whether more than `samples` samples louder than about -30 dBFS arrived after `mark`,
    // waiting up to `seconds` for them.
    bool heardSince(size_t mark, size_t samples = 100, int seconds = 10) const;
    std::string log() const { return m_parec.log(); }

private:
    ChildProcess m_parec;
    std::string m_file;
};

} // namespace zvtest
