// The resynchronising FIFO on a simulated clock: warm-up and fade-in, resets after a silent or
// lost producer, trimming, forced shrinking, late-sample notices in the histogram, the report
// line, and a producer whose clock runs 0.1 % fast for a minute.
#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"

#include "media/audio/audio_util/audio_util.h"
#include "media/media_common/histogram/histogram.h"
#include "media/media_common/media_clock/media_clock.h"
#include "tests/media/audio/audio_sim_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using zvtest::ToneSource;

class ResyncFifo : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fifo = audio_resync_fifo_create(&m_sim.env, 48000, "test");
        audio_connect(&m_producer.ao, audio_resync_fifo_get_input(m_fifo));
        // A new connection resets the FIFO at the next get; take that get now.
        audioframe_destroy(get());
    }
    void TearDown() override
    {
        if (audio_output_connected_to(&m_producer.ao)) {
            audio_disconnect(&m_producer.ao);
        }
        audio_resync_fifo_destroy(m_fifo);
    }
    void push(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            m_producer.push(m_tone.next(960));
        }
    }
    // One consumer period: 20 ms pass, then a get.
    audioframe* get()
    {
        m_sim.advanceMs(20);
        return audio_resync_fifo_get_20ms_frame(m_fifo, AS_S16, false);
    }
    float getPeak()
    {
        audioframe* frame = get();
        float peak = static_cast<float>(
            audio_util_max_level_s16(static_cast<short*>(frame->samples), frame->num_samples));
        audioframe_destroy(frame);
        return peak;
    }
    std::string report()
    {
        char text[1024];
        int n = audio_resync_fifo_get_stats_string(m_fifo, text, sizeof text);
        return std::string(text, static_cast<size_t>(n));
    }
    // Runs the FIFO with a steady producer until the fade-in of both stages is over.
    void settle()
    {
        push(4);
        for (int i = 0; i < 40; ++i) {
            push();
            audioframe_destroy(get());
        }
    }

    zvtest::SimulatedAudioEnvironment m_sim;
    audio_resync_fifo* m_fifo = nullptr;
    zvtest::Producer m_producer;
    ToneSource m_tone;
};

TEST_F(ResyncFifo, SilenceUntil80MsThenGainsRiseInTwentySteps)
{
    settle();
    // A new connection resets it; the audio FIFO's fade has reached full level by now.
    audio_disconnect(&m_producer.ao);
    audio_connect(&m_producer.ao, audio_resync_fifo_get_input(m_fifo));
    EXPECT_EQ(0.0f, getPeak()) << "the reset empties it";
    EXPECT_STREQ("Con", m_fifo->status_text.load());
    push(3);
    EXPECT_EQ(0.0f, getPeak()) << "60 ms buffered: still warming up";
    push();
    float full = static_cast<float>(zvtest::toneAmplitude(m_tone.level_db));
    for (int i = 1; i <= 22; ++i) {
        float gain = i < 20 ? 0.05f * static_cast<float>(i) : 1.0f;
        EXPECT_NEAR(full * gain, getPeak(), full * 0.01f + 2.0f) << "get " << i;
        push();
    }
}

TEST_F(ResyncFifo, LostOrSilentProducersResetIt)
{
    settle();
    m_sim.advanceMs(4100);
    EXPECT_EQ(0.0f, getPeak());
    EXPECT_NE(std::string::npos, report().find(" Samp ")) << report();
    EXPECT_EQ(0u, m_fifo->gets);
    push(3);
    EXPECT_EQ(0.0f, getPeak()) << "warming up again";
    push(1);
    EXPECT_GT(getPeak(), 0.0f);

    audio_disconnect(&m_producer.ao);
    EXPECT_EQ(0.0f, getPeak());
    EXPECT_NE(std::string::npos, report().find(" NCon ")) << report();
}

TEST_F(ResyncFifo, TrimsTo100MsEarlyAndShrinksAnOverfullBuffer)
{
    push(7);
    EXPECT_FLOAT_EQ(140.0f, audio_resync_fifo_fullness_ms(m_fifo));
    audioframe_destroy(get());
    EXPECT_FLOAT_EQ(80.0f, audio_resync_fifo_fullness_ms(m_fifo)) << "100 ms left, then one get";
    EXPECT_EQ(40u * 48u, audio_resync_fifo_get_stats(m_fifo)->samples_discarded);

    for (int i = 0; i < 20; ++i) {
        push();
        audioframe_destroy(get());
    }
    push(24); // 80 + 480 ms
    EXPECT_FLOAT_EQ(560.0f, audio_resync_fifo_fullness_ms(m_fifo));
    uint32_t before = m_fifo->stats.total.shrinks;
    for (int i = 0; i < 30; ++i) {
        push();
        audioframe_destroy(get());
    }
    EXPECT_GT(m_fifo->stats.total.shrinks, before);
    EXPECT_LT(audio_resync_fifo_fullness_ms(m_fifo), 560.0f);
    EXPECT_GT(audiofifo_get_stats(m_fifo->fifo)->shrinks, 0u);
}

TEST_F(ResyncFifo, LateSampleNoticesAndTheReportLine)
{
    push(4);
    audioframe_destroy(get());
    m_producer.event(AUDIO_CONNECTION_EVENT_LATE_SAMPLES, 40, 20);
    float before52 = m_fifo->h->bins[52];
    float before54 = m_fifo->h->bins[54];
    push();
    audioframe_destroy(get());
    // Bins of 5 ms from -300: -40 is bin 52, -30 bin 54; the weight is 0.05 x 20 x 0.05.
    EXPECT_NEAR(0.05f, m_fifo->h->bins[52] - before52, 1e-4f);
    EXPECT_NEAR(0.05f, m_fifo->h->bins[54] - before54, 1e-4f);
    EXPECT_EQ(0.0f, m_fifo->h->bins[53]);

    std::string line = report();
    EXPECT_EQ(0u, line.find("RFifo B=0 v ")) << line;
    for (const char* part : {" SR 48->48 ", " c 2 ", " H ", " m/a/m ", " th 20->", " C 0.000 (",
                             " Gd ", " up 0/0 dn 0/0 ", " LS ", " E 2000->-2000 ", " r "}) {
        EXPECT_NE(std::string::npos, line.find(part)) << part << " in " << line;
    }
    EXPECT_EQ(std::string::npos, line.find("SMD")) << "counters that are 0 are left out";
}

TEST_F(ResyncFifo, RtpAndSenderTimesCarryLipSync)
{
    uint32_t rtp = 1000;
    for (int i = 0; i < 64; ++i) {
        audioframe* frame = m_tone.next(960);
        frame->metadata.flags |= AUDIOFRAME_METADATA_RTP_RATE_SET |
                                 AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET |
                                 AUDIOFRAME_METADATA_SENDER_TIME_SET;
        frame->metadata.rtp_timestamp = rtp;
        frame->metadata.rtp_timestamp_frequency = 48000;
        frame->metadata.sender_rtp_timestamp = rtp;
        // The sender's clock says this audio is due 200 ms from now: play it later.
        frame->metadata.sender_ntp_time =
            media_clock_ntp(m_sim.env.clock) + media_clock_ms_to_ntp(m_sim.env.clock, 200.0);
        rtp += 960;
        m_producer.push(frame);
        if (i >= 4) {
            audioframe* out = get();
            EXPECT_NE(0u, out->metadata.flags & AUDIOFRAME_METADATA_LIPSYNC_SET);
            EXPECT_EQ(0u, out->metadata.lipsync_offset);
            audioframe_destroy(out);
        }
    }
    // Each lip-sync stretch adds 10 ms of delay and closes the gap by as much.
    EXPECT_GT(m_fifo->stats.total.lipsync_stretches, 2u);
    EXPECT_LT(m_fifo->lipsync_ms, 200.0f - 80.0f - 20.0f);
    EXPECT_GT(audio_resync_fifo_fullness_ms(m_fifo), 90.0f);
    audio_connection_lipsync_data data = {};
    ASSERT_TRUE(m_producer.ao.lipsync(m_producer.ao.consumer_owner, &data));
    EXPECT_EQ(48000u, data.rtp_timestamp_frequency);
    EXPECT_EQ(0u, (data.rtp_timestamp - 1000) % 960) << "a timestamp that was played";
    EXPECT_NE(std::string::npos, report().find("LS ")) << report();
}

// Speech-like: one second of tone, half a second of silence.
struct Talker
{
    ToneSource tone;
    int64_t produced = 0;
    audioframe* next()
    {
        audioframe* frame = tone.next(960);
        if ((produced++ % 75) >= 50) {
            audio_util_zero_samples(frame->samples, AS_S16, 960);
        }
        return frame;
    }
};

TEST_F(ResyncFifo, AFastProducerIsKeptInCheckByShrinkingInQuietMoments)
{
    // The producer's 20 ms frames come every 20 x 48000 / 48048 ms of the consumer's clock.
    Talker talker;
    const unsigned long long producerPeriodNs = 20000000ull * 48000 / 48048;
    unsigned long long producerNs = 0;
    unsigned long long consumerNs = 0;
    unsigned long long nowNs = 0;
    float highest = 0;
    for (int i = 0; i < 4; ++i) {
        m_producer.push(talker.next());
    }
    while (consumerNs < 60000000000ull) {
        unsigned long long next = std::min(producerNs + producerPeriodNs, consumerNs + 20000000ull);
        m_sim.advanceUs((next - nowNs) / 1000);
        nowNs = next - (next - nowNs) % 1000;
        if (next == producerNs + producerPeriodNs) {
            producerNs = next;
            m_producer.push(talker.next());
        } else {
            consumerNs = next;
            audioframe_destroy(audio_resync_fifo_get_20ms_frame(m_fifo, AS_S16, false));
            highest = std::max(highest, audio_resync_fifo_fullness_ms(m_fifo));
        }
    }
    EXPECT_LT(highest, 200.0f);
    EXPECT_LT(audio_resync_fifo_fullness_ms(m_fifo), 120.0f);
    EXPECT_GE(m_fifo->stats.total.shrinks, 2u);
}

} // namespace
