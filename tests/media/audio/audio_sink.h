// A consuming audio node for the tests: records what reaches its input and answers space,
// status and lip-sync queries with values the test sets.
#pragma once

#include "media/audio/include/audio_connection.h"

#include <atomic>
#include <vector>

namespace zvtest {

struct AudioSink
{
    AudioSink();
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    audio_input ai;
    float space_ms = 100.0f;
    bool accept = true;
    std::atomic<int> frames{0};
    std::atomic<int> samples{0};
    std::atomic<unsigned> last_rate{0};
    std::vector<audio_connection_event> events;
    // Set: the sink answers lip-sync and status queries.
    bool answers = true;
};

} // namespace zvtest
