#include "media/audio/resampler/audioframe_resampler.h"
#include "media/audio/resampler/zv_resampler.h"

#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "tests/media/audio/audio_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A sine of the given frequency and amplitude, interleaved over the channels (each channel a
// different phase so that a mixed-up channel shows).
std::vector<short> tone(unsigned rate, int samples, int channels, double frequency = 1000.0,
                        double amplitude = 12000.0)
{
    std::vector<short> out(static_cast<size_t>(samples * channels));
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            out[static_cast<size_t>(i * channels + c)] =
                static_cast<short>(amplitude * std::sin(2 * M_PI * frequency * i / rate + c * 0.7));
        }
    }
    return out;
}

class Resampler : public testing::Test
{
protected:
    void TearDown() override { audioframe_resampler_destroy(m_afr); }
    audioframe_resampler* m_afr = audioframe_resampler_create(nullptr, "test");
};

TEST_F(Resampler, FramesChangeRateAndKeepTheirMetadata)
{
    std::vector<short> in = tone(48000, 960, 1);
    audioframe* frame = audioframe_create_from_s16(nullptr, in.data(), 960, 1);
    frame->metadata.sample_rate = 48000;
    frame->metadata.rtp_timestamp = 4242;
    frame->metadata.frame_type = AUDIOFRAME_TYPE_CONCEALMENT_GAP;
    frame->metadata.flags = AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET;
    frame->metadata.sender_ntp_time = 0xabcdefull;

    audioframe* out = audioframe_resample(m_afr, frame, 16000);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(320, out->num_samples);
    EXPECT_EQ(AS_S16, out->sample_type);
    EXPECT_EQ(16000u, out->metadata.sample_rate);
    EXPECT_EQ(4242u, out->metadata.rtp_timestamp);
    EXPECT_EQ(AUDIOFRAME_TYPE_CONCEALMENT_GAP, out->metadata.frame_type);
    EXPECT_EQ(AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET, out->metadata.flags);
    EXPECT_EQ(0xabcdefull, out->metadata.sender_ntp_time);
    EXPECT_EQ(48000u, m_afr->in_rate);
    EXPECT_EQ(16000u, m_afr->out_rate);
    EXPECT_EQ(1u, m_afr->channels);

    // The same rate hands back the frame itself and drops the converter.
    audioframe* same = audioframe_resample(m_afr, frame, 48000);
    EXPECT_EQ(frame, same);
    EXPECT_EQ(2, frame->ref_cnt);
    EXPECT_EQ(nullptr, m_afr->state);
    EXPECT_EQ(0u, m_afr->in_rate);
    EXPECT_EQ(nullptr, audioframe_resample(m_afr, nullptr, 8000));

    // Float stereo goes through the float converter; a new channel count rebuilds the state.
    audioframe* stereo = audioframe_convert(frame, AS_FLOAT_STEREO);
    audioframe* up = audioframe_resample(m_afr, stereo, 96000);
    ASSERT_NE(nullptr, up);
    EXPECT_EQ(AS_FLOAT_STEREO, up->sample_type);
    EXPECT_NEAR(1920, up->num_samples, 2);
    EXPECT_EQ(2u, m_afr->channels);
    for (audioframe* f : {frame, out, same, stereo, up}) {
        audioframe_destroy(f);
    }
}

TEST_F(Resampler, TenMillisecondBlocks)
{
    std::vector<short> in = tone(44100, 441 * 20, 2);
    std::vector<short> out(480 * 2);
    for (int block = 0; block < 20; ++block) {
        EXPECT_EQ(480, audioframe_resample_10ms(m_afr, in.data() + block * 441 * 2, 44100,
                                                out.data(), 48000, 2));
    }
    EXPECT_EQ(0, audioframe_resample_10ms(m_afr, static_cast<const short*>(nullptr), 44100,
                                          out.data(), 48000, 2));
    // After the converter's delay the output carries the tone at its level.
    const double toneEnergy = 5 * std::log10(12000.0 * 12000.0 / 2 / (32768.0 * 32768.0));
    EXPECT_NEAR(toneEnergy, audio_util_energy_s16(out.data(), 960), 0.2);

    std::vector<float> fin(160, 1000.0f);
    std::vector<float> fout(160, -1.0f);
    EXPECT_EQ(160, audioframe_resample_10ms(m_afr, fin.data(), 16000, fout.data(), 16000, 1));
    EXPECT_EQ(fin, fout);
    EXPECT_EQ(nullptr, m_afr->state);

    std::vector<float> acc(480, 1.0f);
    std::vector<float> silence(160, 0.0f);
    audioframe_resample_mix_out_10ms(m_afr, silence.data(), 16000, acc.data(), 48000, 1);
    EXPECT_FLOAT_EQ(1.0f, acc[100]);
    std::vector<float> block48k(480, 1000.0f);
    audioframe_resample_mix_out_10ms(m_afr, block48k.data(), 48000, acc.data(), 48000, 1);
    EXPECT_FLOAT_EQ(1001.0f, acc[100]);
}

// A stream resampled block by block equals the same stream resampled in one go.
TEST_F(Resampler, BlockByBlockIsContinuous)
{
    std::vector<short> in = tone(48000, 4800, 1, 440.0);
    audioframe_resampler* whole = audioframe_resampler_create(nullptr, "whole");
    audioframe* all = audioframe_create_from_s16(nullptr, in.data(), 4800, 1);
    all->metadata.sample_rate = 48000;
    audioframe* converted = audioframe_resample(whole, all, 16000);
    std::vector<short> expected(static_cast<short*>(converted->samples),
                                static_cast<short*>(converted->samples) + converted->num_samples);

    std::vector<short> pieces;
    for (int first = 0; first < 4800; first += 480) {
        audioframe* block = audioframe_subframe(all, first, 480);
        audioframe* out = audioframe_resample(m_afr, block, 16000);
        const short* s = static_cast<const short*>(out->samples);
        pieces.insert(pieces.end(), s, s + out->num_samples);
        audioframe_destroy(out);
        audioframe_destroy(block);
    }
    EXPECT_EQ(expected, pieces);

    audioframe* mix = audioframe_create_zero_frame(nullptr, AS_S16, converted->num_samples, 16000);
    audioframe_resample_accumulate(whole, all, 16000, mix);
    EXPECT_EQ(converted->num_samples, mix->num_samples);
    EXPECT_LT(0, audio_util_max_level_s16(static_cast<short*>(mix->samples), mix->num_samples));
    for (audioframe* f : {all, converted, mix}) {
        audioframe_destroy(f);
    }
    audioframe_resampler_destroy(whole);
}

TEST(ResamplerNode, ScalesSpaceAndForwardsAnswers)
{
    resampler* r = resampler_create(nullptr, 16000, "to 16k");
    zvtest::AudioSink sink;
    audio_connect(resampler_get_output(r), &sink.ai);
    audio_input* in = resampler_get_input(r);
    EXPECT_EQ(8000u, resampler_get_input_rate(r));

    audioframe* frame = audioframe_create_zero_frame(nullptr, AS_S16, 960, 48000);
    EXPECT_TRUE(in->add_frame(in->owner, frame));
    EXPECT_EQ(1, sink.frames);
    EXPECT_EQ(320, sink.samples);
    EXPECT_EQ(16000u, sink.last_rate);
    EXPECT_EQ(48000u, resampler_get_input_rate(r));
    EXPECT_FLOAT_EQ(300.0f, in->get_space_left_ms(in->owner));

    // A refused frame counts as dropped at the output rate.
    sink.accept = false;
    EXPECT_FALSE(in->add_frame(in->owner, frame));
    EXPECT_EQ(320u, r->samples_dropped);
    sink.accept = true;

    audio_connection_lipsync_data lipsync = {};
    EXPECT_TRUE(in->lipsync(in->owner, &lipsync));
    EXPECT_EQ(1234u, lipsync.rtp_timestamp);
    audio_connection_status status = {};
    in->status(in->owner, &status);
    EXPECT_EQ(1, status.valid);
    EXPECT_EQ(24000u, status.desired_sample_rate);
    sink.answers = false;
    EXPECT_FALSE(in->lipsync(in->owner, &lipsync));
    // The producer's rate announcement stays behind; other events pass.
    in->event(in->owner, {AUDIO_CONNECTION_EVENT_SAMPLE_RATE, 48000, 1});
    in->event(in->owner, {AUDIO_CONNECTION_EVENT_LATE_SAMPLES, 40, 20});
    ASSERT_EQ(1u, sink.events.size());
    EXPECT_EQ(AUDIO_CONNECTION_EVENT_LATE_SAMPLES, sink.events[0].kind);
    EXPECT_EQ(40u, sink.events[0].value0);

    // Following the input: frames pass at their own rate and space is not scaled.
    resampler_set_output_sample_rate(r, 0);
    audioframe* at32k = audioframe_create_zero_frame(nullptr, AS_S16, 320, 32000);
    EXPECT_TRUE(in->add_frame(in->owner, at32k));
    EXPECT_EQ(960, sink.samples);
    EXPECT_EQ(32000u, sink.last_rate);
    EXPECT_FLOAT_EQ(100.0f, in->get_space_left_ms(in->owner));

    audio_disconnect(resampler_get_output(r));
    audioframe_destroy(frame);
    audioframe_destroy(at32k);
    resampler_destroy(r);
    resampler_destroy(nullptr);
    EXPECT_EQ(0u, resampler_get_input_rate(nullptr));
}

TEST(ResamplerNode, CreatedFollowingTheInput)
{
    resampler* r = resampler_create(nullptr, 0, "follow");
    zvtest::AudioSink sink;
    sink.space_ms = 40.0f;
    audio_connect(resampler_get_output(r), &sink.ai);
    audio_input* in = resampler_get_input(r);
    EXPECT_FLOAT_EQ(40.0f, in->get_space_left_ms(in->owner));
    audioframe* frame = audioframe_create_zero_frame(nullptr, AS_FLOAT_STEREO, 441, 44100);
    EXPECT_TRUE(in->add_frame(in->owner, frame));
    EXPECT_EQ(441, sink.samples);
    EXPECT_EQ(44100u, sink.last_rate);
    EXPECT_FLOAT_EQ(40.0f, in->get_space_left_ms(in->owner));
    audio_disconnect(resampler_get_output(r));
    audioframe_destroy(frame);
    resampler_destroy(r);
}

typedef testing::Test ResamplerNodeDeathTest;

TEST_F(ResamplerNodeDeathTest, ConsumerWithoutSpaceAnswer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            resampler* r = resampler_create(nullptr, 16000, "no space");
            zvtest::AudioSink sink;
            sink.ai.get_space_left_ms = nullptr;
            audio_connect(resampler_get_output(r), &sink.ai);
            resampler_get_input(r)->get_space_left_ms(r);
        },
        "r->ao.get_space_left_ms!=0");
    EXPECT_DEATH(
        {
            resampler* r = resampler_create(nullptr, 16000, "no rate");
            zvtest::AudioSink sink;
            audio_connect(resampler_get_output(r), &sink.ai);
            resampler_get_input(r)->add_frame(r, audioframe_create(nullptr, AS_S16, 1));
        },
        "frame->metadata.sample_rate!=0");
}

} // namespace
