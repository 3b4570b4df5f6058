// Touch tones: our generator heard by spandsp's receiver, spandsp's generator heard by our
// detector, the detector's twist and timing rules, the suppressor, RFC 2833 event decoding and
// the repeat filter's two sender styles.
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/dtmf/dtmf_generate.h"
#include "media/audio/dtmf/ipp_dtmf.h"
#include "media/audio/dtmf/rfc2833.h"
#include "media/ipp/ipp_signal.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/media_framework.h"

#include <gtest/gtest.h>

#include <spandsp.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const int RATE = 8000;
const int FRAME = 160;
const char* const ALL_KEYS = "0123456789ABCD*#";
const char EVENT_CHARS[] = "0123456789*#ABCD";

// The tones of a digit string laid over silent 20 ms frames, as the encoder node makes them.
std::vector<short> generate(const char* digits, int tone_ms, int gap_ms, int peak_a, int peak_b,
                            int* done_at = nullptr)
{
    std::vector<short> out;
    bool done = false;
    int count = static_cast<int>(std::strlen(digits));
    for (int position = 0; !done; position += FRAME) {
        audioframe* silence = audioframe_create_zero_frame(nullptr, AS_S16, FRAME, RATE);
        audioframe* tones = dtmf_generate(silence, digits, count, tone_ms, gap_ms, position, peak_a,
                                          peak_b, 1000, 1000, &done);
        const short* s = static_cast<const short*>(tones->samples);
        out.insert(out.end(), s, s + FRAME);
        EXPECT_EQ(0u, tones->metadata.flags &
                          (AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_STREAM_ID_SET));
        audioframe_destroy(tones);
        audioframe_destroy(silence);
        if (done && done_at) {
            *done_at = position;
        }
    }
    return out;
}

struct Detected
{
    std::string keys;
    std::vector<int> at; // sample index of the frame that reported each key
};

Detected detect(const std::vector<short>& samples, int rate = RATE, int frame = FRAME)
{
    ipp_dtmf_detector* d = ipp_dtmf_detector_create();
    Detected result;
    for (size_t at = 0; at + static_cast<size_t>(frame) <= samples.size();
         at += static_cast<size_t>(frame)) {
        audioframe* f = audioframe_create_from_s16(nullptr, samples.data() + at, frame, 1);
        f->metadata.sample_rate = static_cast<uint32_t>(rate);
        int current = -2;
        int event = ipp_dtmf_detector_detect(d, f, &current);
        EXPECT_NE(-2, current);
        if (event >= 0) {
            result.keys += EVENT_CHARS[event];
            result.at.push_back(static_cast<int>(at));
        }
        audioframe_destroy(f);
    }
    ipp_dtmf_detector_destroy(d);
    return result;
}

void collectDigits(void* user, const char* digits, int len)
{
    static_cast<std::string*>(user)->append(digits, static_cast<size_t>(len));
}

class Dtmf : public testing::Test
{
protected:
    static void SetUpTestSuite() { ipp_init(nullptr); }
};

} // namespace

TEST_F(Dtmf, GeneratorTimingAndUnknownCharacters)
{
    int done_at = -1;
    std::vector<short> one = generate("1", 150, 50, 3000, 3000, &done_at);
    EXPECT_EQ(1600, done_at);
    ASSERT_EQ(1760u, one.size());
    int nonzero_tone = 0;
    for (int i = 0; i < 1200; ++i) {
        nonzero_tone += one[static_cast<size_t>(i)] != 0;
    }
    EXPECT_GT(nonzero_tone, 1150);
    for (size_t i = 1200; i < one.size(); ++i) {
        ASSERT_EQ(0, one[i]) << i;
    }
    // Characters outside the keypad are as silent as ','.
    std::vector<short> odd = generate("1X,2", 100, 0, 3000, 3000);
    for (int i = 800; i < 2400; ++i) {
        ASSERT_EQ(0, odd[static_cast<size_t>(i)]) << i;
    }
    EXPECT_NE(0, odd[2500]);
    // A null frame gives nothing.
    bool done = true;
    EXPECT_EQ(nullptr, dtmf_generate(nullptr, "1", 1, 150, 50, 0, 3000, 3000, 1000, 1000, &done));
    EXPECT_FALSE(done);
}

TEST_F(Dtmf, SpandspHearsEveryKeyWeGenerate)
{
    std::vector<short> tones = generate(ALL_KEYS, 150, 50, 3000, 3000);
    std::string heard;
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, collectDigits, &heard);
    ASSERT_NE(nullptr, rx);
    for (size_t at = 0; at + FRAME <= tones.size(); at += FRAME) {
        dtmf_rx(rx, tones.data() + at, FRAME);
    }
    dtmf_rx_free(rx);
    EXPECT_EQ(ALL_KEYS, heard);
    // And our detector agrees.
    EXPECT_EQ(ALL_KEYS, detect(tones).keys);
}

TEST_F(Dtmf, WeHearSpandspKeysOnceEach)
{
    for (int rate_step : {1, 2}) {
        dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
        ASSERT_NE(nullptr, tx);
        dtmf_tx_set_timing(tx, 100, 100);
        dtmf_tx_put(tx, ALL_KEYS, -1);
        std::vector<short> samples(RATE * 4);
        int made = dtmf_tx(tx, samples.data(), static_cast<int>(samples.size()));
        dtmf_tx_free(tx);
        samples.resize(static_cast<size_t>(made) + 800);
        if (rate_step == 2) {
            // The same tones at 16 kHz (sample-and-hold is enough below 2 kHz).
            std::vector<short> doubled;
            for (short s : samples) {
                doubled.push_back(s);
                doubled.push_back(s);
            }
            EXPECT_EQ(ALL_KEYS, detect(doubled, 16000, 320).keys);
        } else {
            EXPECT_EQ(ALL_KEYS, detect(samples).keys);
        }
    }
}

TEST_F(Dtmf, DetectorTwistTimingAndRepeats)
{
    struct Case
    {
        const char* title;
        const char* digits;
        int tone_ms;
        int gap_ms;
        int peak_row;
        int peak_column;
        const char* expected;
    };
    const Case cases[] = {
        {"column 6 dB above the row", "5", 200, 50, 1500, 3000, "5"},
        {"column 12 dB above the row", "5", 200, 50, 750, 3000, ""},
        {"row 6 dB above the column", "5", 200, 50, 3000, 1500, "5"},
        {"too weak", "5", 200, 50, 200, 200, ""},
        {"one long press", "5", 600, 50, 3000, 3000, "5"},
        {"a 20 ms gap joins two presses", "55", 100, 20, 3000, 3000, "5"},
        {"a 60 ms gap parts two presses", "55", 100, 60, 3000, 3000, "55"},
        {"30 ms is too short", "5", 30, 50, 3000, 3000, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected,
                  detect(generate(c.digits, c.tone_ms, c.gap_ms, c.peak_row, c.peak_column)).keys)
            << c.title;
    }
    // A clean tone is reported after 40 ms of it, within the frame that completes that span.
    Detected clean = detect(generate("9", 200, 50, 3000, 3000));
    ASSERT_EQ(1u, clean.at.size());
    EXPECT_GE(clean.at[0] + FRAME, 40 * RATE / 1000);
    EXPECT_LE(clean.at[0], 80 * RATE / 1000);

    // Frames it cannot analyse leave the current result alone; concealment repeats the last.
    ipp_dtmf_detector* d = ipp_dtmf_detector_create();
    audioframe* stereo = audioframe_create_zero_frame(nullptr, AS_S16_STEREO, FRAME, RATE);
    audioframe* slow = audioframe_create_zero_frame(nullptr, AS_S16, FRAME, 6000);
    audioframe* concealed = audioframe_create_zero_frame(nullptr, AS_S16, FRAME, RATE);
    concealed->metadata.frame_type = AUDIOFRAME_TYPE_CONCEALMENT_GAP;
    int current = 7;
    EXPECT_EQ(-1, ipp_dtmf_detector_detect(d, stereo, &current));
    EXPECT_EQ(-1, ipp_dtmf_detector_detect(d, slow, &current));
    EXPECT_EQ(7, current);
    EXPECT_EQ(-1, ipp_dtmf_detector_detect(d, concealed, &current));
    EXPECT_EQ(-1, current);
    audioframe_destroy(stereo);
    audioframe_destroy(slow);
    audioframe_destroy(concealed);
    ipp_dtmf_detector_destroy(d);
}

TEST_F(Dtmf, SuppressorNotchesTheDetectedTone)
{
    std::vector<short> tones = generate("5", 400, 50, 3000, 3000);
    ipp_dtmf_detector* d = ipp_dtmf_detector_create();
    ipp_dtmf_suppressor* s = ipp_dtmf_suppressor_create();
    std::vector<short> out;
    for (size_t at = 0; at + FRAME <= tones.size(); at += FRAME) {
        audioframe* f = audioframe_create_from_s16(nullptr, tones.data() + at, FRAME, 1);
        f->metadata.sample_rate = RATE;
        int current = -1;
        ipp_dtmf_detector_detect(d, f, &current);
        dtmf_tones_suppress(s, f, current);
        const short* p = static_cast<const short*>(f->samples);
        out.insert(out.end(), p, p + FRAME);
        audioframe_destroy(f);
    }
    ipp_dtmf_suppressor_destroy(s);
    ipp_dtmf_detector_destroy(d);
    // From 100 ms to 300 ms the tone pair is at least 20 dB down.
    const int from = 800;
    const int length = 1600;
    for (double hz : {770.0, 1336.0}) {
        double before = ipp_goertzel_magnitude(tones.data() + from, length, hz / RATE);
        double after = ipp_goertzel_magnitude(out.data() + from, length, hz / RATE);
        EXPECT_LT(after * 10, before) << hz;
    }
}

TEST_F(Dtmf, TelephoneEventPayloads)
{
    audio_codec_info info = *mf_find_audio_codec("rfc2833");
    void* dec = rfc2833_audio_decoder_fns.create(&info);
    ASSERT_NE(nullptr, dec);
    EXPECT_EQ(nullptr, rfc2833_audio_decoder_fns.create(mf_find_audio_codec("cn")));
    const unsigned char payload[4] = {0x05, 0x8A, 0x03, 0x20};
    rfc2833_event event;
    std::memset(&event, 0xEE, sizeof event);
    int used = 0;
    int written = 0;
    rfc2833_audio_decoder_fns.process(dec, payload, 4, &used, &event, sizeof event, &written);
    EXPECT_EQ(12, written);
    EXPECT_EQ(1, event.valid);
    EXPECT_EQ(5, event.event);
    EXPECT_EQ(1, event.end);
    EXPECT_EQ(10, event.volume);
    EXPECT_EQ(800, event.duration);
    // Short payloads give an invalid record; a short output gets nothing.
    rfc2833_audio_decoder_fns.process(dec, payload, 3, &used, &event, sizeof event, &written);
    EXPECT_EQ(12, written);
    EXPECT_EQ(0, event.valid);
    rfc2833_audio_decoder_fns.process(dec, payload, 4, &used, &event, 11, &written);
    EXPECT_EQ(0, written);
    rfc2833_audio_decoder_fns.destroy(dec);
}

TEST_F(Dtmf, ValidationLearnsTheSendersRepeatStyle)
{
    struct Step
    {
        int event;
        uint32_t timestamp;
        uint16_t duration;
        bool pass;
        int mode_after;
    };
    struct Case
    {
        const char* title;
        uint32_t audio_clock;
        uint32_t event_clock;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"repeats keep the timestamp",
         8000,
         8000,
         {{5, 1000, 160, true, 0},
          {5, 1000, 320, false, 1},
          {5, 1000, 480, false, 1},
          {5, 1000, 480, false, 1},
          {5, 9000, 160, true, 1},
          {6, 9000, 160, false, 1},
          {6, 12000, 160, true, 1}}},
        {"timestamps advance with the scaled duration",
         48000,
         8000,
         {{5, 0, 160, true, 0},
          {5, 960, 320, false, 2},
          {5, 1920, 480, false, 2},
          {5, 2880, 640, false, 2},
          {5, 20000, 160, true, 2},
          {7, 20960, 320, true, 2}}},
    };
    for (const Case& c : cases) {
        DtmfValidation* v = dtmf_validation_create();
        int n = 0;
        for (const Step& s : c.steps) {
            rfc2833_event e = {};
            e.valid = 1;
            e.event = static_cast<uint8_t>(s.event);
            e.duration = s.duration;
            e.timestamp = s.timestamp;
            EXPECT_EQ(s.pass, v->passDtmfEvent(&e, c.audio_clock, c.event_clock))
                << c.title << " step " << n;
            EXPECT_EQ(s.mode_after, v->mode()) << c.title << " step " << n;
            ++n;
        }
        // An invalid event forgets the last one: the next passes whatever it is.
        rfc2833_event invalid = {};
        EXPECT_FALSE(v->passDtmfEvent(&invalid, c.audio_clock, c.event_clock));
        EXPECT_FALSE(v->passDtmfEvent(nullptr, c.audio_clock, c.event_clock));
        rfc2833_event again = {};
        again.valid = 1;
        again.event = 7;
        again.timestamp = 20960;
        EXPECT_TRUE(v->passDtmfEvent(&again, c.audio_clock, c.event_clock));
        dtmf_validation_destroy(v);
    }
}
