// The conference mixer on a simulated clock, with real producers and consumers on its ends:
// selection of the inputs to mix, mix-minus at several output rates and layouts, two-party
// calls, the loudest speaker, muted inputs, peers and dead entries.
#include "media/audio/mixer/mixer.h"

#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "tests/media/audio/audio_sim_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using zvtest::Producer;
using zvtest::Recorder;
using zvtest::ToneSource;

struct Talker
{
    Producer producer;
    ToneSource tone;
    uint32_t flags = 0;
    bool silent = false;
    bool paused = false;
};

class Mixer : public testing::Test
{
protected:
    void SetUp() override { m_mixer = mixer_create(&m_sim.env, "conf"); }
    void TearDown() override
    {
        for (auto& t : m_talkers) {
            if (audio_output_connected_to(&t.second->producer.ao)) {
                audio_disconnect(&t.second->producer.ao);
            }
        }
        for (auto& l : m_listeners) {
            if (audio_input_connected_to(&l.second->ai)) {
                audio_disconnect(audio_input_connected_to(&l.second->ai));
            }
        }
        mixer_destroy(m_mixer);
    }
    Talker& talk(int index, double frequency, double level_db, unsigned rate = 48000,
                 int channels = 1)
    {
        auto& t = m_talkers[index];
        t.reset(new Talker);
        t->tone.frequency = frequency;
        t->tone.level_db = level_db;
        t->tone.rate = rate;
        t->tone.channels = channels;
        audio_connect(&t->producer.ao, mixer_get_input(m_mixer, index));
        return *t;
    }
    Recorder& listen(int index, unsigned rate, audio_sample_type type = AS_INVALID)
    {
        auto& l = m_listeners[index];
        l.reset(new Recorder);
        l->want_rate = rate;
        l->want_type = type;
        audio_connect(mixer_get_output(m_mixer, index), &l->ai);
        return *l;
    }
    void run(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            m_sim.advanceMs(20);
            for (auto& entry : m_talkers) {
                Talker& t = *entry.second;
                if (t.paused || !audio_output_connected_to(&t.producer.ao)) {
                    continue;
                }
                audioframe* frame = t.tone.next(static_cast<int>(t.tone.rate / 50));
                frame->metadata.flags |= t.flags;
                if (t.silent) {
                    std::memset(frame->samples, 0,
                                static_cast<size_t>(frame->num_samples) * 2 *
                                    static_cast<size_t>(t.tone.channels));
                }
                t.producer.push(frame);
            }
            EXPECT_TRUE(mixer_run(m_mixer, false));
            m_runs++;
        }
    }
    mixer_entry* entry(int index)
    {
        for (mixer_entry* e = m_mixer->entries; e; e = e->next) {
            if (e->index == index) {
                return e;
            }
        }
        return nullptr;
    }
    // The last `frames` frames a listener got, as mono float samples of one channel.
    static std::vector<float> tail(Recorder& r, size_t frames, int channel = 0)
    {
        std::vector<float> out;
        for (size_t i = r.frames.size() - frames; i < r.frames.size(); ++i) {
            std::vector<float> s = zvtest::frameSamples(r.frames[i], channel);
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    }
    std::string statusReport()
    {
        std::string all;
        void* cursor = nullptr;
        do {
            char text[256];
            int n = mixer_get_input_status_report_string(m_mixer, &cursor, text, sizeof text);
            all.append(text, static_cast<size_t>(n));
        } while (cursor);
        return all;
    }

    zvtest::SimulatedAudioEnvironment m_sim;
    mixer* m_mixer = nullptr;
    std::map<int, std::unique_ptr<Talker>> m_talkers;
    std::map<int, std::unique_ptr<Recorder>> m_listeners;
    int m_runs = 0;
};

TEST_F(Mixer, TheLoudestAreMixedAndAQuietSixthDropsOutAfter26Runs)
{
    for (int i = 1; i <= 5; ++i) {
        talk(i, 300.0 + 200 * i, -20);
    }
    talk(6, 1700, -35);
    std::vector<bool> sixth;
    for (int r = 0; r < 60; ++r) {
        run();
        sixth.push_back(entry(6)->mixed);
        if (r >= 10) {
            for (int i = 1; i <= 5; ++i) {
                ASSERT_TRUE(entry(i)->mixed) << "talker " << i << " run " << r;
            }
        }
    }
    EXPECT_TRUE(sixth[20]) << "mixed while its below-threshold count is under 26";
    for (int r = 40; r < 60; ++r) {
        EXPECT_FALSE(sixth[static_cast<size_t>(r)]) << "run " << r;
    }
    EXPECT_GE(entry(6)->below_threshold, 26u);
    EXPECT_EQ(0u, entry(5)->below_threshold) << "within 12 dB of the two loudest";
}

TEST_F(Mixer, TwoTalkersHearEachOthersOwnFrame)
{
    talk(1, 500, -20);
    talk(2, 1300, -20);
    Recorder& one = listen(1, 48000);
    Recorder& two = listen(2, 48000);
    run(40);
    std::vector<float> heardByOne = zvtest::frameSamples(one.frames.back());
    std::vector<float> heardByTwo = zvtest::frameSamples(two.frames.back());
    EXPECT_EQ(zvtest::frameSamples(entry(2)->frame), heardByOne);
    EXPECT_EQ(zvtest::frameSamples(entry(1)->frame), heardByTwo);
    EXPECT_EQ(1, entry(1)->heard);
}

TEST_F(Mixer, MixMinusAtEveryRateAndLayoutAtOnce)
{
    mixer_set_max_channels(m_mixer, 2);
    talk(1, 500, -20);
    talk(2, 700, -20, 16000);
    talk(3, 1100, -20, 48000, 2);
    Recorder& at8 = listen(1, 8000);
    Recorder& at16 = listen(2, 16000);
    Recorder& at48 = listen(3, 48000, AS_S16_STEREO);
    Recorder& stereo = listen(4, 48000, AS_S16_STEREO);
    Recorder& mono = listen(5, 48000);
    run(50);

    struct Expect
    {
        Recorder* r;
        unsigned rate;
        double own;
        int channels;
    } expects[] = {{&at8, 8000, 500, 1}, {&at16, 16000, 700, 1}, {&at48, 48000, 1100, 2}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.rate);
        audioframe* last = e.r->frames.back();
        EXPECT_EQ(e.rate, last->metadata.sample_rate);
        EXPECT_EQ(static_cast<int>(e.rate / 50), last->num_samples);
        EXPECT_EQ(e.channels, audio_sample_num_channels(last->sample_type));
        for (int channel = 0; channel < e.channels; ++channel) {
            std::vector<float> s = tail(*e.r, 5, channel);
            double others = 1e30;
            for (double f : {500.0, 700.0, 1100.0}) {
                if (f != e.own) {
                    others = std::min(others, zvtest::tonePower(s, e.rate, f));
                }
            }
            EXPECT_GT(others, 100.0);
            EXPECT_LT(zvtest::tonePower(s, e.rate, e.own), others * 1e-3) << "its own tone is gone";
        }
    }
    audioframe* last = stereo.frames.back();
    EXPECT_EQ(AS_FLOAT_STEREO, last->sample_type);
    for (int channel : {0, 1}) {
        std::vector<float> s = tail(stereo, 5, channel);
        for (double f : {500.0, 700.0, 1100.0}) {
            EXPECT_GT(zvtest::tonePower(s, 48000, f), 100.0) << f;
        }
    }
    // Listeners of one rate class share the class's stream, whatever their layout.
    audioframe* other = mono.frames.back();
    EXPECT_NE(0u, last->metadata.flags & AUDIOFRAME_METADATA_STREAM_ID_SET);
    EXPECT_NE(0u, other->metadata.flags & AUDIOFRAME_METADATA_STREAM_ID_SET);
    EXPECT_EQ(last->metadata.stream_id, other->metadata.stream_id);
    EXPECT_EQ(0u, at48.frames.back()->metadata.flags & AUDIOFRAME_METADATA_STREAM_ID_SET)
        << "a mix-minus is a stream of its own";
    EXPECT_EQ(3, entry(4)->heard);
    EXPECT_EQ(2, entry(1)->heard);
}

TEST_F(Mixer, PeersAreHeardByPlainOutputsButNotByOtherPeers)
{
    talk(1, 500, -20);
    talk(2, 900, -20);
    talk(3, 1500, -20);
    for (int peer : {1, 2}) {
        mixer_set_usage_hint(m_mixer, true, peer, false, true, false);
        mixer_set_usage_hint(m_mixer, false, peer, false, true, false);
    }
    Recorder& p1 = listen(1, 48000);
    Recorder& plain = listen(3, 48000);
    run(40);
    std::vector<float> heardByPeer = tail(p1, 5);
    EXPECT_GT(zvtest::tonePower(heardByPeer, 48000, 1500), 100.0);
    EXPECT_LT(zvtest::tonePower(heardByPeer, 48000, 900), 1e-3);
    EXPECT_LT(zvtest::tonePower(heardByPeer, 48000, 500), 1e-3);
    std::vector<float> heardByPlain = tail(plain, 5);
    EXPECT_GT(zvtest::tonePower(heardByPlain, 48000, 500), 100.0);
    EXPECT_GT(zvtest::tonePower(heardByPlain, 48000, 900), 100.0);
}

struct LoudestCall
{
    int run;
    int index;
};

void recordLoudest(void* user, int index0, float, int, float)
{
    auto* calls = static_cast<std::vector<LoudestCall>*>(user);
    calls->push_back({-1, index0});
}

TEST_F(Mixer, TheLoudestSpeakerChangesAfterTheHoldTimeAndAMargin)
{
    struct Case
    {
        const char* title;
        double first_db;
        double second_db;
        bool first_stops;
        bool switches;
    } cases[] = {
        {"10 dB louder: switches once 500 ms have passed", -15, -5, false, true},
        {"2 dB louder: within the 2.5 dB margin", -15, -13, false, false},
        {"the only talker, but below -24 dB", -15, -26, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        m_talkers.clear();
        m_listeners.clear();
        SetUp();
        std::vector<LoudestCall> calls;
        mixer_set_new_loudest_callback(m_mixer, &calls, recordLoudest);
        talk(1, 500, c.first_db);
        run(1);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(1, calls[0].index);
        Talker& second = talk(2, 900, c.second_db);
        (void)second;
        m_talkers[1]->silent = c.first_stops;
        int switchedAt = -1;
        for (int r = 2; r <= 100 && switchedAt < 0; ++r) {
            run(1);
            if (calls.size() > 1) {
                switchedAt = r;
            }
        }
        if (c.switches) {
            ASSERT_GT(switchedAt, 0);
            EXPECT_EQ(2, calls.back().index);
            EXPECT_GE((switchedAt - 1) * 20, 500) << "held for 500 ms first";
        } else {
            EXPECT_EQ(-1, switchedAt);
        }
    }
}

TEST_F(Mixer, MutedAudioLevelsAreReportedAsMuted)
{
    Talker& muted = talk(1, 500, -20);
    talk(2, 900, -20);
    run(10);
    // From now on talker 1's level extension says "muted" while its samples still carry a tone.
    // A time-scaled block (new metadata) may interrupt the run once.
    muted.flags = AUDIOFRAME_METADATA_AUDIO_LEVEL | AUDIOFRAME_METADATA_SILENT;
    int mutedAfter = 0;
    std::string report;
    while (mutedAfter < 80 && report.find("IsMuted") == std::string::npos) {
        run(1);
        mutedAfter++;
        report = statusReport();
    }
    EXPECT_GE(mutedAfter, 40);
    EXPECT_LE(mutedAfter, 70);
    EXPECT_NE(std::string::npos, report.find("Index 1\nIsMuted ")) << report;
    EXPECT_NE(std::string::npos, report.find("Index 2\nIsMixed \n")) << report;

    void* cursor = nullptr;
    char text[1024];
    int n = mixer_get_input_report_string(m_mixer, &cursor, text, sizeof text);
    std::string line(text, static_cast<size_t>(n));
    EXPECT_EQ(0u, line.find("Index ")) << line;
    EXPECT_NE(std::string::npos, line.find("RFifo B=0")) << line;
    EXPECT_NE(std::string::npos, line.find(" Mix ")) << line;
}

TEST_F(Mixer, WaitsForAMixedInputThatRunsDryAndAsksItForMore)
{
    Talker& late = talk(1, 500, -20);
    talk(2, 900, -20);
    run(30);
    EXPECT_TRUE(mixer_run(m_mixer, true)) << "everybody is on time";
    late.paused = true;
    while (audio_resync_fifo_fullness_ms(entry(1)->fifo) >= 20.0f) {
        run(1);
    }
    EXPECT_FALSE(mixer_run(m_mixer, true));
    ASSERT_FALSE(late.producer.requests.empty());
    EXPECT_EQ(AUDIO_RESYNC_FIFO_REQUEST_EMPTY, late.producer.requests.back());
    EXPECT_TRUE(mixer_run(m_mixer, false)) << "once the wait is over it runs regardless";
}

TEST_F(Mixer, AnEntryWithBothEndsDisconnectedIsRemoved)
{
    talk(1, 500, -20);
    talk(7, 900, -20);
    Recorder& r = listen(7, 16000);
    run(3);
    ASSERT_NE(nullptr, entry(7));
    EXPECT_FALSE(r.frames.empty());
    EXPECT_EQ(16000u, r.frames.back()->metadata.sample_rate);
    audio_disconnect(&m_talkers[7]->producer.ao);
    run(1);
    EXPECT_NE(nullptr, entry(7)) << "the output still listens";
    audio_disconnect(mixer_get_output(m_mixer, 7));
    // mixer_get_output would make the entry again: look without it.
    run(1);
    EXPECT_EQ(nullptr, entry(7));
    EXPECT_NE(nullptr, entry(1));
}

} // namespace
