// Helpers for the tests of the audio nodes: a media environment on a simulated clock that only
// the test moves, sine frames with continuous phase, a producer end and a recording consumer.
#pragma once

#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/media_common/media_environment/media_environment.h"

#include <cstdint>
#include <vector>

namespace zvtest {

// Like the default environment, but its clock is asynchronous: time moves only by advanceMs.
struct SimulatedAudioEnvironment
{
    SimulatedAudioEnvironment();
    void advanceMs(unsigned ms);
    void advanceUs(unsigned long long us);
    uint64_t nowMs();
    media_environment env = {};
};

// A sine at the given level on the energy scale (dB, 0 = full scale); the phase continues from
// one call to the next through *position (sample frames). Mono unless channels says otherwise.
struct ToneSource
{
    unsigned rate = 48000;
    double frequency = 440.0;
    double level_db = -20.0;
    int channels = 1;
    int64_t position = 0;
    audioframe* next(int samples);
};

// Amplitude of a sine whose energy is level_db on the engine's scale.
double toneAmplitude(double level_db);

// Relative power of a frequency in mono float or 16-bit samples (Goertzel).
double tonePower(const std::vector<float>& samples, unsigned rate, double frequency);
std::vector<float> frameSamples(audioframe* frame, int channel = 0);

// A producer's end, for pushing frames into a node under test.
struct Producer
{
    Producer();
    ~Producer();
    bool push(audioframe* frame); // takes the caller's reference
    void event(int32_t kind, uint32_t value0, uint32_t value1);
    audio_output ao;
    std::vector<int> requests;
};

// A consumer that keeps every frame it gets (references) and asks for a rate and type.
struct Recorder
{
    Recorder();
    ~Recorder();
    void clear();
    audio_input ai;
    unsigned want_rate = 0;
    audio_sample_type want_type = AS_INVALID;
    std::vector<audioframe*> frames;
    std::vector<audio_connection_event> events;
};

} // namespace zvtest
