// The media set-up time of a call: from applying the server's session answer to the first media
// packet handed to a decoder object. The RTP sessions of a call share one clock, started when
// the first answer is applied to them; the first packet any of them hands to a decoder logs one
// line, once per call:
//   "Media set-up: first media packet to a decoder 42.3 ms after the session answer"
// Each session drops its clock after its own first packet, so later packets cost one test of a
// null pointer. Callers hold mediaMutex (the sessions' clock pointers live under it).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace ClientCore {
namespace Media {

struct SetupClock
{
    std::chrono::steady_clock::time_point m_answerApplied = std::chrono::steady_clock::now();
    std::atomic<bool> m_reported{false};
};

// Logs the line unless another session of the call did; the milliseconds, or -1 when it was
// reported already.
double setupClockReport(SetupClock* clock);

} // namespace Media
} // namespace ClientCore
