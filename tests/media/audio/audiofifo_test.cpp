// The audio FIFO on a simulated clock: capacity, views, underflow lending and repayment, rate
// changes, fading, energy hold, late-sample notices and SOLA stretch and shrink.
#include "media/audio/audiofifo/audiofifo.h"

#include "media/audio/audio_util/audio_util.h"
#include "tests/media/audio/audio_sim_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using zvtest::ToneSource;

struct FifoCase
{
    const char* title;
    float size_ms;
    bool fade;
    std::function<void(zvtest::SimulatedAudioEnvironment&, audiofifo*)> run;
};

audioframe* tone20(ToneSource& tone)
{
    return tone.next(static_cast<int>(tone.rate / 50));
}

bool addTone(audiofifo* f, ToneSource& tone)
{
    audioframe* frame = tone20(tone);
    bool added = audiofifo_add_frame(f, frame);
    audioframe_destroy(frame);
    return added;
}

float peak(audioframe* frame, int first, int count)
{
    std::vector<float> s = zvtest::frameSamples(frame);
    float p = 0;
    for (int i = first; i < first + count; ++i) {
        p = std::max(p, std::fabs(s[static_cast<size_t>(i)]));
    }
    return p;
}

const FifoCase FIFO_CASES[] = {
    {"a 100 ms FIFO takes 20 ms frames up to 120 ms, then refuses", 100, false,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         ToneSource tone;
         for (int i = 0; i < 6; ++i) {
             EXPECT_TRUE(addTone(f, tone)) << i;
         }
         EXPECT_FALSE(addTone(f, tone));
         EXPECT_FLOAT_EQ(120.0f, audiofifo_fullness_ms(f));
         EXPECT_FLOAT_EQ(-20.0f, audiofifo_space_left_ms(f));
     }},
    {"480 samples of a 960-sample frame come as a view and leave 10 ms", 100, false,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         ToneSource tone;
         addTone(f, tone);
         audioframe* half = audiofifo_get_frame(f, AS_S16, 48000, 480);
         ASSERT_NE(nullptr, half);
         EXPECT_EQ(480, half->num_samples);
         EXPECT_NE(nullptr, half->parent) << "shares the producer's samples";
         EXPECT_FLOAT_EQ(10.0f, half->metadata.duration_ms);
         EXPECT_FLOAT_EQ(10.0f, audiofifo_fullness_ms(f));
         EXPECT_EQ(1u, audiofifo_get_stats(f)->splits);
         audioframe* rest = audiofifo_get_frame(f, AS_S16, 48000, 480);
         ASSERT_NE(nullptr, rest);
         EXPECT_EQ(static_cast<short*>(half->samples) + 480, static_cast<short*>(rest->samples));
         audioframe_destroy(half);
         audioframe_destroy(rest);
     }},
    {"without allowed underflow an empty FIFO gives null and counts the shortfall", 100, false,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         EXPECT_EQ(nullptr, audiofifo_get_frame(f, AS_S16, 48000, 960));
         EXPECT_EQ(960u, audiofifo_get_stats(f)->samples_short);
     }},
    {"allowed underflow lends silence and the next 20 ms of audio repays it", 100, false,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         ToneSource tone;
         addTone(f, tone);
         audioframe_destroy(audiofifo_get_frame(f, AS_S16, 48000, 960));
         audiofifo_set_allowed_underflow(f, 40.0f);
         audioframe* lent = audiofifo_get_frame(f, AS_S16, 48000, 960);
         ASSERT_NE(nullptr, lent);
         EXPECT_EQ(AUDIOFRAME_TYPE_FIFO_SILENCE, lent->metadata.frame_type);
         EXPECT_EQ(0, audio_util_max_level_s16(static_cast<short*>(lent->samples), 960));
         audioframe_destroy(lent);
         EXPECT_FLOAT_EQ(-20.0f, audiofifo_fullness_ms(f)) << "20 ms owed";
         EXPECT_TRUE(addTone(f, tone)) << "repayment is reported as accepted";
         EXPECT_FLOAT_EQ(0.0f, audiofifo_fullness_ms(f));
         EXPECT_TRUE(addTone(f, tone));
         EXPECT_FLOAT_EQ(20.0f, audiofifo_fullness_ms(f));
     }},
    {"a frame at another rate empties the FIFO first", 200, false,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         ToneSource high;
         ToneSource low;
         low.rate = 16000;
         addTone(f, high);
         addTone(f, high);
         addTone(f, low);
         EXPECT_FLOAT_EQ(20.0f, audiofifo_fullness_ms(f));
         EXPECT_EQ(16000u, audiofifo_get_sample_rate(f));
         EXPECT_EQ(nullptr, audiofifo_get_frame(f, AS_S16, 48000, 960));
     }},
    {"fading starts 30 dB down and reaches full level at the 16th real frame", 2000, true,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         ToneSource tone;
         tone.frequency = 1000;
         tone.level_db = -10;
         float full = static_cast<float>(zvtest::toneAmplitude(-10));
         for (int i = 0; i < 17; ++i) {
             addTone(f, tone);
         }
         std::vector<audioframe*> out;
         for (int i = 0; i < 17; ++i) {
             out.push_back(audiofifo_get_frame(f, AS_S16, 48000, 960));
             ASSERT_NE(nullptr, out.back());
         }
         float db30 = std::pow(10.0f, -1.5f);
         EXPECT_NEAR(full * db30, peak(out[0], 0, 960), full * 0.01f);
         EXPECT_NE(0u, out[0]->metadata.flags & AUDIOFRAME_METADATA_FADED);
         EXPECT_NEAR(full * std::pow(10.0f, -0.1f), peak(out[15], 0, 48), full * 0.02f);
         EXPECT_NEAR(full, peak(out[15], 912, 48), full * 0.01f);
         EXPECT_NEAR(full, peak(out[16], 0, 960), full * 0.01f);
         EXPECT_EQ(0u, out[16]->metadata.flags & AUDIOFRAME_METADATA_FADED);
         EXPECT_EQ(15u, audiofifo_get_stats(f)->frames_faded);
         for (audioframe* frame : out) {
             audioframe_destroy(frame);
         }
     }},
    {"an empty FIFO keeps the last energy for 150 ms, then reports silence", 100, false,
     [](zvtest::SimulatedAudioEnvironment& sim, audiofifo* f) {
         ToneSource tone;
         addTone(f, tone);
         float energy = audiofifo_get_energy(f);
         EXPECT_NEAR(-20.0f, energy, 0.2f);
         audioframe_destroy(audiofifo_get_frame(f, AS_S16, 48000, 960));
         sim.advanceMs(150);
         EXPECT_FLOAT_EQ(energy, audiofifo_get_energy(f));
         sim.advanceMs(1);
         EXPECT_FLOAT_EQ(-44.0f, audiofifo_get_energy(f));
     }},
    {"sixteen late-sample notices are kept, the 17th is dropped", 100, false,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         zvtest::Producer producer;
         audio_connect(&producer.ao, audiofifo_get_input(f));
         for (uint32_t i = 0; i < 17; ++i) {
             producer.event(AUDIO_CONNECTION_EVENT_LATE_SAMPLES, 0x10000 + i, 20);
         }
         producer.event(AUDIO_CONNECTION_EVENT_SAMPLE_RATE, 48000, 1);
         audiofifo_late_sample_notification got[AUDIOFIFO_MAX_LATE_SAMPLE_NOTIFICATIONS];
         ASSERT_EQ(16, audiofifo_get_late_sample_notifications(f, got, 16));
         EXPECT_EQ(10, got[10].late_ms) << "cut to 16 bits";
         EXPECT_EQ(20, got[10].length_ms);
         EXPECT_EQ(0, audiofifo_get_late_sample_notifications(f, got, 16));
         audio_disconnect(&producer.ao);
     }},
    {"stretch and shrink by SOLA change the buffered time by 10 ms", 500, false,
     [](zvtest::SimulatedAudioEnvironment&, audiofifo* f) {
         ToneSource tone;
         for (int i = 0; i < 5; ++i) {
             addTone(f, tone);
         }
         EXPECT_TRUE(audiofifo_stretch(f, true, 10.0f));
         EXPECT_FLOAT_EQ(110.0f, audiofifo_fullness_ms(f));
         EXPECT_TRUE(audiofifo_shrink(f, false, 10.0f));
         EXPECT_TRUE(audiofifo_shrink(f, true, 10.0f));
         EXPECT_FLOAT_EQ(90.0f, audiofifo_fullness_ms(f));
         const audiofifo_stats* s = audiofifo_get_stats(f);
         EXPECT_EQ(1u, s->stretches);
         EXPECT_EQ(2u, s->shrinks);
         EXPECT_FALSE(audiofifo_peek_tail_is_real(f)) << "the shrunk segment is oldest";
         // All of it still comes out, sample for sample.
         int samples = 0;
         while (audioframe* frame = audiofifo_get_frame(f, AS_S16, 48000, 480)) {
             samples += frame->num_samples;
             audioframe_destroy(frame);
         }
         EXPECT_EQ(90 * 48, samples);
         EXPECT_FALSE(audiofifo_shrink(f, true, 10.0f)) << "nothing to shrink";
         EXPECT_TRUE(audiofifo_stretch(f, true, 10.0f)) << "an empty FIFO gets silence instead";
         EXPECT_FLOAT_EQ(10.0f, audiofifo_fullness_ms(f));
     }},
};

TEST(AudioFifo, EdgeCases)
{
    for (const FifoCase& c : FIFO_CASES) {
        SCOPED_TRACE(c.title);
        zvtest::SimulatedAudioEnvironment sim;
        audiofifo* f = audiofifo_create(&sim.env, c.size_ms, AS_S16, c.fade);
        c.run(sim, f);
        audiofifo_destroy(f);
    }
}

TEST(AudioFifo, ClipLimitingLowersTheGainOfLoudFloatAudio)
{
    zvtest::SimulatedAudioEnvironment sim;
    audiofifo* f = audiofifo_create(&sim.env, 200, AS_FLOAT, false);
    audiofifo_set_clip_limiting(f, true, 20000.0f);
    std::vector<float> loud(960);
    for (size_t i = 0; i < loud.size(); ++i) {
        loud[i] = (i % 2 ? 40000.0f : -40000.0f);
    }
    for (int i = 0; i < 3; ++i) {
        audioframe* frame = audioframe_create_from_float(nullptr, loud.data(), 960, 1);
        frame->metadata.sample_rate = 48000;
        audiofifo_add_frame(f, frame);
        audioframe_destroy(frame);
    }
    audioframe* first = audiofifo_get_frame(f, AS_S16, 48000, 960);
    audioframe* second = audiofifo_get_frame(f, AS_S16, 48000, 960);
    ASSERT_NE(nullptr, second);
    // The first frame ramps down to the new gain; the next stays at 80 % of the limit.
    EXPECT_NEAR(16000, audio_util_max_level_s16(static_cast<short*>(second->samples), 960), 2);
    EXPECT_GT(audio_util_max_level_s16(static_cast<short*>(first->samples), 8), 30000);
    EXPECT_LT(audio_util_max_level_s16(static_cast<short*>(first->samples) + 952, 8), 16400);
    audioframe_destroy(first);
    audioframe_destroy(second);
    audiofifo_destroy(f);
}

} // namespace
