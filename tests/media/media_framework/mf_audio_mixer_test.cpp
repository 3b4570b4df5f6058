// The audio mixer object on a bare instance and the simulated clock: the pacing of its periodic
// run against complete and stalled inputs, the consumers' wakes, its reports and messages.
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/audio/mixer/mixer.h"
#include "media/media_framework/kinds/mf_audio_mixer.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace mftest;

namespace {

// A producer of 20 ms tone frames at 48 kHz into one mixer input.
struct TonePush
{
    audio_output ao;
    double phase = 0;
    double frequency;
    TonePush(double f) : frequency(f) { audio_output_init(&ao, this); }
    void push(mf_global_context_t* mf)
    {
        std::vector<short> s(960);
        for (short& v : s) {
            v = short(8000 * std::sin(phase));
            phase += 2 * M_PI * frequency / 48000;
        }
        audioframe* f = audioframe_create_from_s16(mf->afc, s.data(), 960, 1);
        f->metadata.sample_rate = 48000;
        ao.add_frame(ao.consumer_owner, f);
        audioframe_destroy(f);
    }
};

class AudioMixer : public testing::Test
{
protected:
    void SetUp() override
    {
        mf_load();
        m_mf = bare_instance();
        m_object = create_object(m_mf, 0x92a, "audio_mixer");
        m_counter = create_object(m_mf, 0x92b, "counter");
        run_all_entries(m_mf);
        ASSERT_NE(nullptr, m_object->context);
        mf_object_add_consumer(m_mf, m_object, m_counter);
        clear_recording();
    }
    void TearDown() override
    {
        for (auto& t : m_talkers) {
            audio_disconnect(&t->ao);
        }
        m_object->call_table.destroy(m_mf, m_object);
    }
    mixer* node() { return static_cast<mf_audio_mixer_context*>(m_object->context)->node; }
    TonePush& talker(int index, double frequency)
    {
        m_talkers.emplace_back(new TonePush(frequency));
        auto* in = static_cast<audio_input*>(
            m_object->call_table.audio_get_input(m_mf, m_object, uint16_t(index)));
        audio_connect(&m_talkers.back()->ao, in);
        return *m_talkers.back();
    }
    uint64_t periodic()
    {
        uint64_t next = m_object->call_table.periodic_run(m_mf, m_object, 0);
        return next;
    }
    int wakes()
    {
        run_all_entries(m_mf);
        return counter_of(m_counter)->runs.load();
    }
    void send(const std::string& text)
    {
        m_object->call_table.process_message(m_mf, m_object, text.c_str(), unsigned(text.size()),
                                             nullptr);
    }
    std::vector<std::string> reportsOf(const char* head)
    {
        std::vector<std::string> out;
        for (const auto& l : status_lines_starting(MF_STATUS_REPORT, head)) {
            out.push_back(l.text);
        }
        return out;
    }

    mf_global_context_t* m_mf = nullptr;
    mf_object_t* m_object = nullptr;
    mf_object_t* m_counter = nullptr;
    std::vector<std::unique_ptr<TonePush>> m_talkers;
};

} // namespace

TEST_F(AudioMixer, CompleteInputsMixEveryFrameAndAStalledOneIsWaitedForAQuarterFrame)
{
    TonePush& a = talker(0, 400);
    TonePush& b = talker(1, 700);
    // Fill the inputs' buffers, then settle into the frame cadence.
    for (int i = 0; i < 10; i++) {
        a.push(m_mf);
        b.push(m_mf);
        advance_ms(20);
        periodic();
    }
    int before = wakes();
    for (int i = 0; i < 5; i++) {
        a.push(m_mf);
        b.push(m_mf);
        advance_ms(20);
        EXPECT_EQ(1800u, periodic()) << i;
        EXPECT_EQ(before + i + 1, wakes()) << i;
    }
    // Input 1 stalls. Once its buffer has run dry, polls at 180 and 360 ticks mix nothing, 540
    // mixes without it, and the next frame is due 1260 ticks later to keep the grid.
    uint64_t next = 1800;
    for (int i = 0; i < 25 && next == 1800; i++) {
        a.push(m_mf);
        advance_ms(20);
        next = periodic();
    }
    ASSERT_EQ(180u, next);
    int woken = wakes();
    std::vector<uint64_t> steps;
    for (int i = 0; i < 3; i++) {
        advance_ms(2);
        steps.push_back(periodic());
    }
    EXPECT_EQ((std::vector<uint64_t>{180, 180, 1260}), steps);
    EXPECT_EQ(woken + 1, wakes());
}

TEST_F(AudioMixer, LongReportsSplitUnderTheirHeaderAndMessagesReachTheNode)
{
    // Sixty entries make a report longer than one buffer.
    for (int i = 0; i < 60; i++) {
        talker(i, 300 + 10 * i).push(m_mf);
    }
    advance_ms(5000);
    EXPECT_EQ(90000u, m_object->call_table.periodic_tasks(m_mf, m_object, 0));
    auto parts = reportsOf("MixerReport\n");
    ASSERT_GE(parts.size(), 2u);
    for (const auto& p : parts) {
        EXPECT_LT(p.size(), size_t(MF_AUDIO_MIXER_REPORT_SIZE));
        EXPECT_NE(std::string::npos, p.find("\nBypassMode 0\n")) << p.substr(0, 80);
    }
    EXPECT_NE(std::string::npos, parts.back().find("MixerReportEnd\n"));
    EXPECT_EQ(std::string::npos, parts.front().find("MixerReportEnd\n"));
    ASSERT_FALSE(reportsOf("MixerInputStatusReport\n").empty());
    EXPECT_NE(std::string::npos,
              reportsOf("MixerInputStatusReport\n").back().find("MixerInputStatusReportEnd\n"));
    // The next mixer report waits 4.5 s; the status report comes every time.
    clear_recording();
    advance_ms(1000);
    m_object->call_table.periodic_tasks(m_mf, m_object, 0);
    EXPECT_TRUE(reportsOf("MixerReport\n").empty());
    EXPECT_FALSE(reportsOf("MixerInputStatusReport\n").empty());

    mixer* m = node();
    auto entry = [&](int index) {
        for (mixer_entry* e = m->entries; e; e = e->next) {
            if (e->index == index) {
                return e;
            }
        }
        return static_cast<mixer_entry*>(nullptr);
    };
    send("usage_hint\noutput_index 3\nis_peer");
    EXPECT_TRUE(entry(3)->output_peer);
    send("usage_hint\ninput_index 4\ncomfort_noise\nexclude_from_loudest_speaker\ntype tip_right");
    EXPECT_TRUE(entry(4)->comfort_noise);
    EXPECT_TRUE(entry(4)->exclude_loudest);
    EXPECT_EQ(AUDIO_SUBCHANNEL_RIGHT, entry(4)->input_subchannel);
    send("audio_level\ninput_index 2\nmuted 1");
    EXPECT_TRUE(entry(2)->input_muted);
    send("audio_level\ninput_index 2");
    EXPECT_FALSE(entry(2)->input_muted);
    send("voice_switching");
    EXPECT_EQ(200, m->hold_ms);
    EXPECT_FLOAT_EQ(5.0f, m->sensitivity_db);
    clear_recording();
    send("no_such_message");
    EXPECT_EQ(2u, status_lines(MF_STATUS_ERROR).size());
}

TEST_F(AudioMixer, TheLoudestSpeakerIsReportedAtOnce)
{
    TonePush& a = talker(0, 400);
    for (int i = 0; i < 150; i++) {
        a.push(m_mf);
        advance_ms(20);
        periodic();
    }
    auto loudest = reportsOf("MixerLoudestSpeaker\n");
    ASSERT_FALSE(loudest.empty());
    EXPECT_NE(std::string::npos, loudest.back().find("\nIndex 0\n")) << loudest.back();
}
