// The audio decoder node on hand-made packets: payload-type table, timestamp gaps, late and
// early packets, the RFC 6464 level and silence, comfort noise, the RTP timestamp fix-up,
// unknown codec names, telephone events and in-band tones.
#include "media/audio/audio_decoder/audio_decoder.h"

#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/dtmf/dtmf_generate.h"
#include "media/audio/dtmf/rfc2833.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/rtp/rtp.h"
#include "tests/media/audio/audio_node_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zvtest::DecoderRig;
using zvtest::makeRtpPacket;

int slotsOf(audio_decoder* dec, unsigned payload_type)
{
    int n = 0;
    for (const audio_decoder_payload_slot& slot : dec->slots) {
        n += slot.payload_type == payload_type ? 1 : 0;
    }
    return n;
}

std::vector<uint8_t> pcmuSilence(int samples)
{
    return std::vector<uint8_t>(static_cast<size_t>(samples), 0xFF);
}

TEST(AudioDecoderTable, PayloadTypesTakeOneSlotEachAndTheTableRefusesA33rd)
{
    DecoderRig rig;
    ASSERT_TRUE(audio_decoder_configure(rig.dec, 111, &zvtest::kOpusInfo));
    ASSERT_TRUE(audio_decoder_configure(rig.dec, 111, &zvtest::kOpusInfo));
    EXPECT_EQ(slotsOf(rig.dec, 111), 1);
    for (unsigned pt = 0; pt < 31; ++pt) {
        EXPECT_TRUE(audio_decoder_configure(rig.dec, pt, &zvtest::kPcmuInfo)) << pt;
    }
    EXPECT_FALSE(audio_decoder_configure(rig.dec, 99, &zvtest::kPcmuInfo)) << "33rd";
    EXPECT_FALSE(audio_decoder_configure(rig.dec, 200, &zvtest::kPcmuInfo));
    EXPECT_TRUE(audio_decoder_configure(rig.dec, 5, nullptr));
    EXPECT_EQ(slotsOf(rig.dec, 5), 0);
    EXPECT_TRUE(audio_decoder_configure(rig.dec, 99, &zvtest::kPcmuInfo)) << "a freed slot";
}

TEST(AudioDecoderTiming, LateEarlyAndMissingPackets)
{
    auto opus = zvtest::opusPackets(8, 440.0, -20.0);
    struct Case
    {
        const char* title;
        bool pcmu;
        int32_t second_offset; // timestamp step from the first to the second packet
        std::vector<int> expected_types;
        const char* expected_line;
        uint32_t late_ms;
    };
    const Case cases[] = {
        {"5 ms late at 48 kHz is dropped", false, 960 - 240, {0}, "PacketsSkippedLate 1\n", 5},
        {"300 ms early at 8 kHz resets", true, 80 + 2400, {0, 0}, "ExpectedTSReset 1\n", 0},
        {"3 missing 20 ms packets", false, 960 * 4, {0, 3, 3, 3, 0}, "ConcealedAudioGap 3\n", 0},
        {"15 missing 10 ms packets stop at 11",
         true,
         80 * 16,
         {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0},
         "ConcealedAudioGap 11\n",
         0},
        {"in order", false, 960, {0, 0}, "FramesDecoded 2\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DecoderRig rig;
        unsigned pt = c.pcmu ? 0 : 111;
        audio_decoder_configure(rig.dec, pt, c.pcmu ? &zvtest::kPcmuInfo : &zvtest::kOpusInfo);
        const uint32_t t0 = 0x10000;
        std::vector<uint8_t> first = c.pcmu ? pcmuSilence(80) : opus[0];
        std::vector<uint8_t> second = c.pcmu ? pcmuSilence(80) : opus[1];
        rig.send(makeRtpPacket(pt, 100, t0, first));
        audio_decoder_process(rig.dec, 0);
        rig.send(makeRtpPacket(pt, 101, t0 + static_cast<uint32_t>(c.second_offset), second));
        audio_decoder_process(rig.dec, 0);
        EXPECT_EQ(rig.frameTypes(), c.expected_types);
        std::string report = rig.report();
        EXPECT_NE(report.find(c.expected_line), std::string::npos) << report;
        EXPECT_EQ(report.rfind(std::string("PayloadType ") + std::to_string(pt) + "\n", 0), 0u);
        bool sawLate = false;
        for (const audio_connection_event& e : rig.rec.events) {
            if (e.kind == AUDIO_CONNECTION_EVENT_LATE_SAMPLES) {
                sawLate = true;
                EXPECT_EQ(e.value0, c.late_ms);
                EXPECT_EQ(e.value1, 20u);
            }
        }
        EXPECT_EQ(sawLate, c.late_ms != 0);
        // Frame timestamps run on without a hole across the concealed gap.
        for (size_t i = 1; i + 1 < rig.rec.frames.size(); ++i) {
            uint32_t step = rig.rec.frames[i]->metadata.rtp_timestamp -
                            rig.rec.frames[i - 1]->metadata.rtp_timestamp;
            EXPECT_GT(step, 0u);
        }
    }
}

// A lost Opus packet is rebuilt from the redundancy the next one carries (the in-band FEC our
// encoder sends once the far end reports loss): the concealed frame is close to the sound the
// lost packet held, where the library's concealment alone is far off (some 3 dB).
TEST(AudioDecoderTiming, ALostOpusPacketIsRebuiltFromTheNextOnesRedundancy)
{
    const int lost = 50;
    const auto packets = zvtest::opusSpeechLikePackets(60);
    // The samples of the lost packet's time, as the decoder put them out.
    const auto decoded = [&](bool lose) {
        DecoderRig rig;
        audio_decoder_configure(rig.dec, 111, &zvtest::kOpusInfo);
        for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
            if (lose && i == lost) {
                continue;
            }
            rig.send(makeRtpPacket(111, 100 + unsigned(i), 0x10000 + 960u * unsigned(i),
                                   packets[size_t(i)]));
            audio_decoder_process(rig.dec, 0);
        }
        std::vector<int16_t> out;
        for (const audioframe* f : rig.rec.frames) {
            if (f->metadata.rtp_timestamp == 0x10000 + 960u * lost) {
                const int16_t* samples = static_cast<const int16_t*>(f->samples);
                out.assign(samples, samples + f->num_samples);
            }
        }
        return out;
    };
    const std::vector<int16_t> reference = decoded(false);
    const std::vector<int16_t> rebuilt = decoded(true);
    ASSERT_EQ(960u, reference.size());
    ASSERT_EQ(reference.size(), rebuilt.size());
    double signal = 0, error = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        error += double(rebuilt[i] - reference[i]) * (rebuilt[i] - reference[i]);
    }
    EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 20.0);
}

TEST(AudioDecoderLevel, Rfc6464LevelAndSilentStream)
{
    DecoderRig rig;
    audio_decoder_configure(rig.dec, 111, &zvtest::kOpusInfo);
    audio_decoder_set_rfc6464_id(rig.dec, 1);
    auto opus = zvtest::opusPackets(16, 440.0, -20.0);
    uint32_t ts = 5000;
    unsigned seq = 1;
    rig.send(makeRtpPacket(111, seq++, ts, opus[0], 1, 0x14));
    audio_decoder_process(rig.dec, 0);
    ASSERT_EQ(rig.rec.frames.size(), 1u);
    audioframe* f = rig.rec.frames[0];
    EXPECT_NEAR(f->metadata.energy, -10.025f, 1e-4);
    EXPECT_EQ(f->metadata.flags & 0x09u, 0x09u);
    // Byte 88: -44.025 dB. Ten such packets are still decoded, from the 11th on zeros come.
    for (int i = 1; i <= 12; ++i) {
        ts += 960;
        rig.send(makeRtpPacket(111, seq++, ts, opus[static_cast<size_t>(i)], 1, 88));
        audio_decoder_process(rig.dec, 0);
    }
    ts += 960;
    rig.send(makeRtpPacket(111, seq++, ts, opus[13], 1, 0x14));
    audio_decoder_process(rig.dec, 0);
    ASSERT_EQ(rig.rec.frames.size(), 14u);
    auto peak = [](audioframe* frame) {
        int m = 0;
        const short* s = static_cast<const short*>(frame->samples);
        for (int i = 0; i < frame->num_samples; ++i) {
            m = std::max(m, std::abs(static_cast<int>(s[i])));
        }
        return m;
    };
    for (size_t i = 1; i <= 12; ++i) {
        audioframe* frame = rig.rec.frames[i];
        bool silent = i >= 11;
        EXPECT_EQ(peak(frame) == 0, silent) << i;
        EXPECT_EQ(frame->metadata.energy, -44.0f);
        if (silent) {
            EXPECT_EQ(frame->metadata.flags & 0xCFu, 0xCFu);
            EXPECT_EQ(frame->num_samples, 960);
        }
    }
    EXPECT_GT(peak(rig.rec.frames[13]), 100) << "a louder packet is decoded again";
}

TEST(AudioDecoderComfortNoise, TwentyMillisecondsAtOneTenth)
{
    DecoderRig rig;
    audio_decoder_configure(rig.dec, 111, &zvtest::kOpusInfo);
    audio_decoder_configure(rig.dec, 13, &zvtest::kCn16Info);
    // A silence descriptor of -30 dBov with a few reflection coefficients (RFC 3389).
    const std::vector<uint8_t> sid = {30, 0x80, 0x70, 0x90, 0x60};
    rig.send(makeRtpPacket(13, 1, 1000, sid));
    audio_decoder_process(rig.dec, AUDIO_DECODER_PROCESS_COMFORT_NOISE);
    ASSERT_EQ(rig.rec.frames.size(), 1u);
    audioframe* noise = rig.rec.frames[0];
    EXPECT_EQ(noise->num_samples, 320);
    EXPECT_EQ(noise->metadata.sample_rate, 16000u);

    // The same descriptor through the codec alone gives ten times the amplitude.
    void* cn = cn_audio_decoder_fns.create(&zvtest::kCn16Info);
    int used = 0;
    int produced = 0;
    cn_audio_decoder_fns.process(cn, sid.data(), static_cast<int>(sid.size()), &used, nullptr, 0,
                                 &produced);
    std::vector<short> direct(320);
    cn_audio_decoder_fns.process(cn, nullptr, 0, &used, direct.data(), 640, &produced);
    cn_audio_decoder_fns.destroy(cn);
    auto rms = [](const short* s, int n) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += static_cast<double>(s[i]) * s[i];
        }
        return std::sqrt(sum / n);
    };
    double ratio = rms(static_cast<const short*>(noise->samples), 320) / rms(direct.data(), 320);
    EXPECT_NEAR(ratio, 0.1, 0.03);
    std::string report = rig.report();
    EXPECT_NE(report.find("ComfortNoisePackets 1\nComfortNoiseOutput 1\n"), std::string::npos)
        << report;

    // Without comfort noise, a request conceals (kind 4).
    DecoderRig plain;
    audio_decoder_configure(plain.dec, 111, &zvtest::kOpusInfo);
    auto opus = zvtest::opusPackets(1, 440.0, -20.0);
    plain.send(makeRtpPacket(111, 1, 1000, opus[0]));
    audio_decoder_process(plain.dec, 0);
    audio_decoder_process(plain.dec, AUDIO_DECODER_PROCESS_CONCEAL);
    EXPECT_EQ(plain.frameTypes(), (std::vector<int>{0, 4}));
    EXPECT_NE(plain.report().find("ConcealedAudioRequest 1\n"), std::string::npos);
}

TEST(AudioDecoderFixup, MeasuredRateReplacesA90kHzClockAndIsRestored)
{
    const audio_codec_info opus90k = {"opus", 48000, 90000, 64000, 20, 1, 1, 0, 0, 0, 1};
    DecoderRig rig;
    zvtest::SimulatedAudioEnvironment& sim = zvtest::nodeEnvironment();
    audio_decoder_configure(rig.dec, 111, &opus90k);
    auto opus = zvtest::opusPackets(2, 440.0, -20.0);
    uint32_t ts = 7777;
    unsigned seq = 1;
    auto run = [&](int packets, uint32_t step) {
        for (int i = 0; i < packets; ++i) {
            rig.send(makeRtpPacket(111, seq++, ts, opus[static_cast<size_t>(i % 2)]));
            audio_decoder_process(rig.dec, 0);
            ts += step;
            sim.advanceMs(20);
        }
    };
    // The receiver measures the clock between two reports at least a third of a second apart.
    run(20, 960); // a sender that stamps 48 kHz on a 90 kHz payload type
    rig.report();
    run(40, 960);
    std::string report = rig.report();
    EXPECT_EQ(rig.dec->fixup_rate, 48000u) << report;
    EXPECT_NE(report.find("RtpTimestampFixup 111 48000 4"), std::string::npos) << report;
    run(2, 960);
    EXPECT_EQ(rig.dec->rtp_clock_rate, 48000u) << "the next packet rebinds with the new rate";
    uint32_t late = rig.dec->packets_skipped_late;
    uint32_t gaps = rig.dec->concealed_gap;
    run(20, 960);
    EXPECT_EQ(rig.dec->packets_skipped_late, late) << "the stream flows at the measured rate";
    EXPECT_EQ(rig.dec->concealed_gap, gaps);
    run(20, 1800); // the sender mends its clock
    rig.report();
    run(40, 1800);
    report = rig.report();
    EXPECT_EQ(rig.dec->fixup_rate, 0u) << report;
    EXPECT_EQ(report.find("RtpTimestampFixup"), std::string::npos);
    run(2, 1800);
    EXPECT_EQ(rig.dec->rtp_clock_rate, 90000u);
}

TEST(AudioDecoderCodecs, AnUncarriedCodecDropsItsPacketsAndTheNodeRunsOn)
{
    DecoderRig rig;
    ASSERT_TRUE(audio_decoder_configure(rig.dec, 15, &zvtest::kG728Info));
    audio_decoder_configure(rig.dec, 111, &zvtest::kOpusInfo);
    rig.send(makeRtpPacket(15, 1, 100, std::vector<uint8_t>(20, 0x55)));
    audio_decoder_process(rig.dec, AUDIO_DECODER_PROCESS_CONCEAL);
    EXPECT_TRUE(rig.rec.frames.empty());
    auto opus = zvtest::opusPackets(1, 440.0, -20.0);
    rig.send(makeRtpPacket(111, 2, 200, opus[0]));
    rig.send(makeRtpPacket(77, 3, 200, opus[0])); // not bound at all
    audio_decoder_process(rig.dec, 0);
    EXPECT_EQ(rig.frameTypes(), (std::vector<int>{0}));
}

struct EventLog
{
    std::vector<int> keys;
    static void onEvent(void* user, const rfc2833_event* event)
    {
        static_cast<EventLog*>(user)->keys.push_back(event->event);
    }
    static void onTone(void* user, int event)
    {
        static_cast<EventLog*>(user)->keys.push_back(event);
    }
};

TEST(AudioDecoderEvents, EachKeyOfRepeatedAndAdvancingSequencesOnce)
{
    struct Case
    {
        const char* title;
        bool advancing;
    };
    const Case cases[] = {{"repeats keep the key's timestamp", false},
                          {"repeats advance the timestamp", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DecoderRig rig;
        EventLog log;
        audio_decoder_configure(rig.dec, 0, &zvtest::kPcmuInfo);
        audio_decoder_configure(rig.dec, 101, &zvtest::kEventInfo);
        audio_decoder_rfc2833_event(rig.dec, EventLog::onEvent, &log);
        unsigned seq = 10;
        uint32_t ts = 8000;
        rig.send(makeRtpPacket(0, seq++, ts, pcmuSilence(80)));
        audio_decoder_process(rig.dec, 0);
        for (int key : {1, 11, 1}) {
            for (int repeat = 0; repeat < 4; ++repeat) {
                uint16_t duration = static_cast<uint16_t>(160 * (repeat + 1));
                std::vector<uint8_t> payload = {
                    static_cast<uint8_t>(key), static_cast<uint8_t>(repeat == 3 ? 0x89 : 0x09),
                    static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration & 0xFF)};
                uint32_t eventTs = c.advancing ? ts + 160u * repeat : ts;
                rig.send(makeRtpPacket(101, seq++, eventTs, payload));
                audio_decoder_process(rig.dec, 0);
            }
            ts += 1600;
        }
        EXPECT_EQ(log.keys, (std::vector<int>{1, 11, 1}));
    }
}

TEST(AudioDecoderEvents, InBandDigitsAreDetectedAndSuppressed)
{
    ipp_init(nullptr);
    DecoderRig rig;
    EventLog log;
    audio_decoder_configure(rig.dec, 0, &zvtest::kPcmuInfo);
    audio_decoder_dtmf_detection(rig.dec, EventLog::onTone, &log, true, true, false);
    void* encoder = ipp_audio_encoder_fns.create(&zvtest::kPcmuInfo);
    audioframe* silence = audioframe_create_zero_frame(nullptr, AS_S16, 80, 8000);
    uint32_t ts = 0;
    double inEnergy = 0.0;
    double outEnergy = 0.0;
    // "5" for 150 ms, then 100 ms of quiet: 10 ms packets.
    for (int p = 0; p < 25; ++p) {
        bool done = false;
        audioframe* tone =
            dtmf_generate(silence, "5", 1, 150, 100, p * 80, 3000, 3000, 1000, 1000, &done);
        std::vector<uint8_t> payload(80);
        int used = 0;
        int produced = 0;
        ipp_audio_encoder_fns.process(encoder, tone->samples, 160, &used, payload.data(), 80,
                                      &produced);
        if (p >= 4 && p < 14) {
            inEnergy += audio_util_energy(tone->samples, tone->sample_type, tone->num_samples);
        }
        audioframe_destroy(tone);
        rig.send(makeRtpPacket(0, static_cast<unsigned>(p + 1), ts, payload));
        audio_decoder_process(rig.dec, 0);
        ts += 80;
    }
    ipp_audio_encoder_fns.destroy(encoder);
    audioframe_destroy(silence);
    EXPECT_EQ(log.keys, (std::vector<int>{5}));
    ASSERT_EQ(rig.rec.frames.size(), 25u);
    for (size_t i = 4; i < 14; ++i) {
        outEnergy +=
            audio_util_energy(rig.rec.frames[i]->samples, AS_S16, rig.rec.frames[i]->num_samples);
    }
    EXPECT_LT(outEnergy / 10.0, inEnergy / 10.0 - 10.0) << "the tone is notched out";
}

} // namespace

namespace {

// A consumer that says which RTP timestamp it is playing out at which NTP time.
struct RenderingConsumer
{
    RenderingConsumer()
    {
        audio_input_init(&ai, this);
        ai.add_frame = [](void* owner, audioframe* frame) {
            static_cast<RenderingConsumer*>(owner)->frames.push_back(audioframe_reference(frame));
            return true;
        };
        ai.lipsync = [](void* owner, audio_connection_lipsync_data* data) {
            *data = static_cast<RenderingConsumer*>(owner)->playing;
            return true;
        };
    }
    ~RenderingConsumer()
    {
        for (audioframe* f : frames) {
            audioframe_destroy(f);
        }
        audio_input_destroy(&ai);
    }
    audio_input ai;
    audio_connection_lipsync_data playing = {};
    std::vector<audioframe*> frames;
};

struct LinkResult
{
    int index = -1;
    audio_decoder_lipsync_result targets = {};
    static void callback(void* user, int index, const void* result, int size)
    {
        auto* self = static_cast<LinkResult*>(user);
        self->index = index;
        ASSERT_EQ(size, static_cast<int>(sizeof(audio_decoder_lipsync_result)));
        std::memcpy(&self->targets, result, sizeof self->targets);
    }
};

uint64_t ntpOfMs(double ms)
{
    return static_cast<uint64_t>(ms * 4294967.296);
}

TEST(AudioDecoderLipsync, TargetsReachTheFramesAndTheGroup)
{
    zvtest::DecoderRig master;
    RenderingConsumer consumer;
    audio_connect(audio_decoder_get_output(master.dec, 3), &consumer.ai);
    audio_decoder_configure(master.dec, 111, &zvtest::kOpusInfo);
    LinkResult link;
    audio_decoder_set_lipsync_link_data_callback(master.dec, &link, LinkResult::callback);
    const unsigned long long group = 0x77AA;
    audio_decoder_link(master.dec, true, group);
    auto opus = zvtest::opusPackets(3, 440.0, -20.0);
    master.send(makeRtpPacket(111, 1, 48000, opus[0], 0, -1, 0)); // SSRC 0: one stream id
    audio_decoder_process(master.dec, 0);

    // Audio sent at 1000 s is played 150 ms later; video sent then is shown 100 ms later.
    const double sent = 1'000'000.0;
    audio_decoder_set_lipsync(master.dec, ntpOfMs(sent), 48000, 0, true);
    ls_link_v2a_t video = {{ntpOfMs(sent), 90000, 90000, 0},
                           {ntpOfMs(sent + 100), 90000, 90000, 0}};
    EXPECT_FALSE(audio_decoder_lipsync_link(master.dec, &video, 40));
    ASSERT_TRUE(audio_decoder_lipsync_link(master.dec, &video, sizeof video));
    consumer.playing = {ntpOfMs(sent + 150), 48000, 48000, 0};
    audio_decoder_lipsync(master.dec);
    EXPECT_EQ(link.index, 3);
    ASSERT_EQ(link.targets.audio_target.clock_rate, 48000u);
    EXPECT_NEAR(link.targets.audio_target.ntp_time / 4294967.296, sent + 150.0, 0.5);
    EXPECT_EQ(link.targets.video_target.clock_rate, 90000u);
    EXPECT_NEAR(link.targets.video_target.ntp_time / 4294967.296, sent + 170.0, 0.5);

    master.send(makeRtpPacket(111, 2, 48960, opus[1], 0, -1, 0));
    audio_decoder_process(master.dec, 0);
    ASSERT_EQ(consumer.frames.size(), 2u);
    audioframe* frame = consumer.frames[1];
    EXPECT_TRUE(frame->metadata.flags & AUDIOFRAME_METADATA_SENDER_TIME_SET);
    EXPECT_NEAR(frame->metadata.sender_ntp_time / 4294967.296, sent + 150.0, 0.5);
    char text[256] = {};
    audio_decoder_lipsync_get_debug(master.dec, text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("LS: Skew 50 ms", 0), 0u) << text;
    EXPECT_NE(master.report().find("LipSyncSkewMS 50\n"), std::string::npos);

    // A slave of the group takes the master's target at each process call.
    zvtest::DecoderRig slave;
    audio_decoder_configure(slave.dec, 111, &zvtest::kOpusInfo);
    audio_decoder_link(slave.dec, false, group);
    slave.send(makeRtpPacket(111, 1, 100, opus[2]));
    audio_decoder_process(slave.dec, 0);
    ASSERT_EQ(slave.rec.frames.size(), 1u);
    EXPECT_NEAR(slave.rec.frames[0]->metadata.sender_ntp_time / 4294967.296, sent + 150.0, 0.5);
    audio_disconnect(audio_decoder_get_output(master.dec, 3));
}

} // namespace
