#include "tests/media/audio/audio_sim_env.h"

#include "media/audio/audioframe/audioframe_convert.h"
#include "media/media_common/media_clock/media_clock.h"

#include <cmath>

namespace zvtest {

SimulatedAudioEnvironment::SimulatedAudioEnvironment()
{
    media_environment* base = zv_media_get_default_media_environment();
    env.allocator = base->allocator;
    env.default_block_allocator = base->default_block_allocator;
    // A clock lives for the process: the tests share one and only ever move it forwards.
    static media_clock* s_clock = media_clock_create(base->default_block_allocator, 2000, -1);
    env.clock = s_clock;
    env.rtp = base->rtp;
    env.afc = base->afc;
    platform_spin_lock_init(&env.lock);
    // Away from zero, so that "long ago" differs from "never".
    advanceMs(10000);
}

void SimulatedAudioEnvironment::advanceMs(unsigned ms)
{
    media_clock_asynchronous_mode_advance(env.clock, 1000ull * ms);
}

void SimulatedAudioEnvironment::advanceUs(unsigned long long us)
{
    media_clock_asynchronous_mode_advance(env.clock, us);
}

uint64_t SimulatedAudioEnvironment::nowMs()
{
    return media_clock_millisecond(env.clock);
}

double toneAmplitude(double level_db)
{
    // level = 5 log10(mean square / 32768^2); a sine's mean square is A^2 / 2.
    return 32768.0 * std::sqrt(2.0 * std::pow(10.0, level_db / 5.0));
}

audioframe* ToneSource::next(int samples)
{
    std::vector<short> values(static_cast<size_t>(samples * channels));
    double amplitude = toneAmplitude(level_db);
    for (int i = 0; i < samples; ++i) {
        double v =
            amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(position + i) / rate);
        for (int c = 0; c < channels; ++c) {
            values[static_cast<size_t>(i * channels + c)] = static_cast<short>(std::lrint(v));
        }
    }
    position += samples;
    audioframe* frame = audioframe_create_from_s16(nullptr, values.data(), samples, channels);
    frame->metadata.sample_rate = rate;
    return frame;
}

double tonePower(const std::vector<float>& samples, unsigned rate, double frequency)
{
    double w = 2.0 * M_PI * frequency / rate;
    double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float x : samples) {
        double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (static_cast<double>(samples.size()) * samples.size() + 1.0);
}

std::vector<float> frameSamples(audioframe* frame, int channel)
{
    audioframe* f = audioframe_convert_to_float(frame, 4);
    int channels = audio_sample_num_channels(f->sample_type);
    std::vector<float> out(static_cast<size_t>(f->num_samples));
    const float* p = static_cast<const float*>(f->samples);
    for (int i = 0; i < f->num_samples; ++i) {
        out[static_cast<size_t>(i)] = p[i * channels + channel];
    }
    audioframe_destroy(f);
    return out;
}

namespace {

void producerRequest(void* owner, int request)
{
    static_cast<Producer*>(owner)->requests.push_back(request);
}

bool recorderAdd(void* owner, audioframe* frame)
{
    static_cast<Recorder*>(owner)->frames.push_back(audioframe_reference(frame));
    return true;
}

float recorderSpace(void*)
{
    return 100.0f;
}

void recorderEvent(void* owner, audio_connection_event event)
{
    static_cast<Recorder*>(owner)->events.push_back(event);
}

void recorderStatus(void* owner, audio_connection_status* status)
{
    auto* r = static_cast<Recorder*>(owner);
    *status = audio_connection_status();
    status->valid = 1;
    status->has_desired_format = r->want_type != AS_INVALID;
    status->desired_sample_rate = r->want_rate;
    status->desired_sample_type = static_cast<uint32_t>(r->want_type);
}

} // namespace

Producer::Producer()
{
    audio_output_init(&ao, this);
    ao.request = producerRequest;
}

Producer::~Producer()
{
    if (audio_output_connected_to(&ao)) {
        audio_disconnect(&ao);
    }
    audio_output_destroy(&ao);
}

bool Producer::push(audioframe* frame)
{
    bool accepted = false;
    if (audio_output_connected_to(&ao) && ao.add_frame) {
        accepted = ao.add_frame(ao.consumer_owner, frame);
    }
    audioframe_destroy(frame);
    return accepted;
}

void Producer::event(int32_t kind, uint32_t value0, uint32_t value1)
{
    if (audio_output_connected_to(&ao) && ao.event) {
        ao.event(ao.consumer_owner, audio_connection_event{kind, value0, value1});
    }
}

Recorder::Recorder()
{
    audio_input_init(&ai, this);
    ai.add_frame = recorderAdd;
    ai.get_space_left_ms = recorderSpace;
    ai.event = recorderEvent;
    ai.status = recorderStatus;
}

Recorder::~Recorder()
{
    clear();
    if (audio_input_connected_to(&ai)) {
        audio_disconnect(audio_input_connected_to(&ai));
    }
    audio_input_destroy(&ai);
}

void Recorder::clear()
{
    for (audioframe* f : frames) {
        audioframe_destroy(f);
    }
    frames.clear();
}

} // namespace zvtest
