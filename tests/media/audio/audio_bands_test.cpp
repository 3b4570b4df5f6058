#include "media/audio/audio_device/webrtc_high_pass_filter.h"
#include "media/audio/include/audio_bands.h"

#include "media/audio/audioframe/audioframe.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Amplitude of one frequency in the samples (single-bin DFT), full scale 32768 = 0 dB.
double toneLevelDb(const short* samples, int n, double frequency, unsigned rate)
{
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
        double w = 2 * M_PI * frequency * i / rate;
        re += samples[i] * std::cos(w);
        im -= samples[i] * std::sin(w);
    }
    double amplitude = 2 * std::sqrt(re * re + im * im) / n;
    return 20 * std::log10(amplitude / 32768.0 + 1e-12);
}

// Block k (10 ms) of a continuous tone, mono or with a quieter copy on the right channel.
audioframe* toneFrame(unsigned rate, int block, int channels, double frequency = 1000,
                      double amplitude = 10000)
{
    const int n = static_cast<int>(rate / 100);
    std::vector<short> s(static_cast<size_t>(n * channels));
    for (int i = 0; i < n; ++i) {
        double v = amplitude * std::sin(2 * M_PI * frequency * (block * n + i) / rate);
        for (int c = 0; c < channels; ++c) {
            s[static_cast<size_t>(i * channels + c)] = static_cast<short>(c == 0 ? v : v / 2);
        }
    }
    audioframe* f = audioframe_create_from_s16(nullptr, s.data(), n, channels);
    f->metadata.sample_rate = rate;
    return f;
}

struct BandCase
{
    const char* title;
    unsigned input_rate;
    unsigned configured_rate;
    int channels;
    int reported_bands;
    unsigned output_rate;
};

TEST(AudioBands, SplitAndSynthesiseKeepATone)
{
    const BandCase cases[] = {
        {"16 kHz mono stays one band", 16000, 0, 1, 1, 16000},
        {"44.1 kHz at a configured 32000", 44100, 32000, 1, 2, 32000},
        {"48 kHz at 48000: four split, three reported", 48000, 48000, 1, 3, 48000},
        {"32 kHz stereo as centre and difference", 32000, 0, 2, 2, 32000},
        {"8 kHz configured from the frame", 8000, 0, 1, 1, 16000},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.title);
        audio_band_splitter* sp =
            audio_band_splitter_create(nullptr, "test splitter", c.configured_rate);
        audio_band_synthesiser* sy = audio_band_synthesiser_create(nullptr, "test synthesiser");
        ASSERT_NE(nullptr, sp);
        ASSERT_NE(nullptr, sy);
        std::vector<short> joined;
        unsigned out_rate = 0;
        for (int block = 0; block < 30; ++block) {
            audioframe* in = toneFrame(c.input_rate, block, c.channels);
            split_audio_s16_t split;
            audio_band_split(sp, in, &split);
            audioframe_destroy(in);
            ASSERT_EQ(c.reported_bands, split.num_bands);
            ASSERT_EQ(c.channels, split.num_channels);
            ASSERT_EQ(160, split.samples_per_band);
            EXPECT_EQ(nullptr, split_audio_s16_get_band(&split, c.channels, 0));
            EXPECT_EQ(nullptr, split_audio_s16_get_band(&split, 0, c.reported_bands));
            audioframe* out = audio_band_synthesise(sy, &split);
            ASSERT_NE(nullptr, out);
            out_rate = out->metadata.sample_rate;
            ASSERT_EQ(static_cast<int>(out_rate / 100), out->num_samples);
            ASSERT_EQ(c.channels, audio_sample_num_channels(out->sample_type));
            if (block >= 10) { // after the filters and converters have settled
                const short* s = static_cast<const short*>(out->samples);
                for (int i = 0; i < out->num_samples; ++i) {
                    joined.push_back(s[i * c.channels]);
                }
            }
            audioframe_destroy(out);
        }
        EXPECT_EQ(c.output_rate, out_rate);
        double in_db = 20 * std::log10(10000.0 / 32768.0);
        EXPECT_NEAR(in_db,
                    toneLevelDb(joined.data(), static_cast<int>(joined.size()), 1000, out_rate),
                    1.0);
        audio_band_splitter_destroy(sp);
        audio_band_synthesiser_destroy(sy);
    }
}

TEST(AudioBands, LowBandHoldsTheLowToneAndHighBandTheHighOne)
{
    audio_band_splitter* sp = audio_band_splitter_create(nullptr, "bands", 32000);
    double low = -200, high = -200;
    for (int block = 0; block < 10; ++block) {
        audioframe* in = toneFrame(32000, block, 1, 12000);
        split_audio_s16_t split;
        audio_band_split(sp, in, &split);
        audioframe_destroy(in);
        ASSERT_EQ(2, split.num_bands);
        if (block > 2) {
            low = std::max(low,
                           toneLevelDb(split_audio_s16_get_band(&split, 0, 0), 160, 4000, 16000));
            high = std::max(high,
                            toneLevelDb(split_audio_s16_get_band(&split, 0, 1), 160, 4000, 16000));
        }
    }
    // 12 kHz lands mirrored at 4 kHz in the high band; the low band barely sees it.
    EXPECT_GT(high, low + 20);
    audio_band_splitter_destroy(sp);
}

TEST(AudioBands, BadInputWritesNothing)
{
    audio_band_splitter* sp = audio_band_splitter_create(nullptr, "short", 32000);
    split_audio_s16_t split;
    split.num_bands = 7;
    split.samples[0] = 1234;
    // 5 ms instead of 10 ms: the resampled block is not 320 samples.
    std::vector<short> half(160, 500);
    audioframe* f = audioframe_create_from_s16(nullptr, half.data(), 160, 1);
    f->metadata.sample_rate = 32000;
    audio_band_split(sp, f, &split);
    EXPECT_EQ(0, split.num_bands);
    EXPECT_EQ(1234, split.samples[0]);
    audioframe_destroy(f);

    audio_band_split(nullptr, nullptr, &split);
    EXPECT_EQ(0, split.num_bands);
    audio_band_synthesiser* sy = audio_band_synthesiser_create(nullptr, "none");
    EXPECT_EQ(nullptr, audio_band_synthesise(sy, &split));
    audio_band_synthesiser_destroy(sy);
    audio_band_splitter_destroy(sp);
}

TEST(AudioBands, FloatFormRoundTrips)
{
    split_audio_s16_t a{};
    a.num_bands = 2;
    a.num_channels = 2;
    a.samples_per_band = 160;
    for (int c = 0; c < 2; ++c) {
        for (int b = 0; b < 2; ++b) {
            int16_t* band = split_audio_s16_get_band(&a, c, b);
            for (int i = 0; i < 160; ++i) {
                band[i] = static_cast<int16_t>(c * 1000 + b * 100 + i - 80);
            }
        }
    }
    split_audio_float_t f;
    split_audio_s16_to_float(&a, &f);
    EXPECT_FLOAT_EQ(1000 + 100 + 5 - 80, split_audio_float_get_band(&f, 1, 1)[5]);
    split_audio_s16_t b{};
    split_audio_float_to_s16(&f, &b);
    for (int c = 0; c < 2; ++c) {
        for (int band = 0; band < 2; ++band) {
            for (int i = 0; i < 160; ++i) {
                ASSERT_EQ(split_audio_s16_get_band(&a, c, band)[i],
                          split_audio_s16_get_band(&b, c, band)[i]);
            }
        }
    }
}

TEST(WebrtcHighPassFilter, ConstantDecaysAndSpeechBandPasses)
{
    webrtc_high_pass_filter_state st;
    webrtc_high_pass_filter_init(&st, 16000);
    std::vector<int16_t> dc(16000, 8000);
    webrtc_high_pass_filter(&st, dc.data(), static_cast<int>(dc.size()));
    for (size_t i = dc.size() - 160; i < dc.size(); ++i) {
        ASSERT_EQ(0, dc[i]) << i;
    }

    for (int rate : {8000, 16000}) {
        webrtc_high_pass_filter_init(&st, rate);
        std::vector<int16_t> tone(static_cast<size_t>(rate));
        for (size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * i / rate));
        }
        for (size_t at = 0; at < tone.size(); at += 160) {
            webrtc_high_pass_filter(&st, tone.data() + at, 160);
        }
        int tail = rate / 2;
        double db = toneLevelDb(tone.data() + tail, tail, 1000, static_cast<unsigned>(rate));
        EXPECT_NEAR(20 * std::log10(12000.0 / 32768.0), db, 0.5) << rate;
    }

    // A full-scale step saturates instead of wrapping.
    webrtc_high_pass_filter_init(&st, 16000);
    int16_t steps[2] = {-32768, 32767};
    webrtc_high_pass_filter(&st, steps, 2);
    EXPECT_EQ(32767, steps[1]);

    EXPECT_NE(0, zvtest::runInChild([] {
                  webrtc_high_pass_filter_state bad;
                  webrtc_high_pass_filter_init(&bad, 32000);
              }));
}

} // namespace
