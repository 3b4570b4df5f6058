#include "media/audio/audio_util/audio_util.h"

#include "tests/media/audio/audio_util_reference.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

std::vector<short> toS16(const std::vector<float>& in)
{
    std::vector<short> out(in.size(), 0x5555);
    audio_copy_samples_float_to_s16(in.data(), out.data(), static_cast<unsigned>(in.size()));
    return out;
}

float faded(audio_sample_type type, int n, size_t index)
{
    size_t values = static_cast<size_t>(n * audio_sample_num_channels(type));
    std::vector<short> s(values, 10000);
    std::vector<float> f(values, 10000.0f);
    if (audio_sample_is_float_type(type)) {
        audio_util_linear_fade(f.data(), type, n, 1.0f, 0.0f);
        return f[index];
    }
    audio_util_linear_fade(s.data(), type, n, 1.0f, 0.0f);
    return s[index];
}

// The rounding, saturation, ignored tails and fixed-point forms that peers and callers see.
TEST(AudioUtil, ContractEdgeCases)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<short> fullScale(8, 32767);
    std::vector<short> peakTail = {100, -40, 3, 0, -99, 7, 50, 1, 30000, -30000, 32767, -32768};
    struct Case
    {
        const char* title;
        std::function<double()> run;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"nine 1.5: grouped values round to even",
         [] { return toS16(std::vector<float>(9, 1.5f))[7]; }, 2, 0},
        {"nine 1.5: the ninth truncates", [] { return toS16(std::vector<float>(9, 1.5f))[8]; }, 1,
         0},
        {"2.5 rounds to even", [] { return toS16(std::vector<float>(8, 2.5f))[0]; }, 2, 0},
        {"-1.5 rounds to even", [] { return toS16(std::vector<float>(8, -1.5f))[0]; }, -2, 0},
        {"tail -1.7 truncates toward zero", [] { return toS16({-1.7f})[0]; }, -1, 0},
        {"grouped 40000 saturates", [] { return toS16(std::vector<float>(8, 40000.0f))[3]; }, 32767,
         0},
        {"grouped 3e9 saturates high, not low",
         [] { return toS16(std::vector<float>(8, 3e9f))[0]; }, 32767, 0},
        {"tail -inf saturates", [=] { return toS16({-inf})[0]; }, -32768, 0},
        {"energy of 7 samples",
         [] {
             std::vector<short> s(7, 32767);
             return audio_util_energy_s16(s.data(), 7);
         },
         -44, 0},
        {"energy of 8 full-scale samples",
         [&] { return audio_util_energy_s16(fullScale.data(), 8); }, 0, 0.01},
        {"energy of a null buffer", [] { return audio_util_energy_s16(nullptr, 64); }, -44, 0},
        {"energy of float silence",
         [] {
             std::vector<float> s(16, 0.0f);
             return audio_util_energy_float(s.data(), 16);
         },
         -44, 0},
        {"energy of float full scale",
         [] {
             std::vector<float> s(5, 32768.0f);
             return audio_util_energy_float(s.data(), 5);
         },
         0, 1e-5},
        {"peak of 12 ignores the last 4",
         [&] { return audio_util_max_level_s16(peakTail.data(), 12); }, 100, 0},
        {"peak of -32768 is 32767",
         [] {
             std::vector<short> s(8, -32768);
             return audio_util_max_level_s16(s.data(), 8);
         },
         32767, 0},
        {"float peak over whole groups of 4",
         [] {
             std::vector<float> s = {1, -9, 2, 3, 100};
             return audio_util_max_level(s.data(), AS_FLOAT, 5);
         },
         9, 0},
        {"sum of squares ignores the tail",
         [] {
             std::vector<short> s(9, 3);
             return audio_util_sumsq_s16(s.data(), 9);
         },
         72, 0},
        {"Q10 gain 1 leaves samples alone",
         [] {
             std::vector<short> s(9, 12345);
             audio_util_scale_samples_s16(s.data(), 9, 1.0f);
             return s[8];
         },
         12345, 0},
        {"Q10 gain 2 saturates 20000",
         [] {
             std::vector<short> s(9, 20000);
             audio_util_scale_samples_s16(s.data(), 9, 2.0f);
             return s[0];
         },
         32767, 0},
        {"Q10 gain 2 saturates the tail",
         [] {
             std::vector<short> s(9, 20000);
             audio_util_scale_samples_s16(s.data(), 9, 2.0f);
             return s[8];
         },
         32767, 0},
        {"Q10 gain 0.5 shifts arithmetically",
         [] {
             std::vector<short> s(8, -3);
             audio_util_scale_samples_s16(s.data(), 8, 0.5f);
             return s[0];
         },
         -2, 0},
        {"Q10 gain truncates",
         [] {
             std::vector<short> s(8, 1000);
             audio_util_scale_samples_s16(s.data(), 8, 1.0009f);
             return s[0];
         },
         1000, 0},
        {"4 to 2, left: (C + 2L + 2) / 3 + A",
         [] {
             short in[4] = {300, 0, 0, 100};
             short out[2];
             audio_util_copy_samples(in, AS_S16_LCRA, out, AS_S16_STEREO, 1);
             return out[0];
         },
         300, 0},
        {"4 to 2, right: (C + 2R + 2) / 3 + A",
         [] {
             short in[4] = {300, 0, 0, 100};
             short out[2];
             audio_util_copy_samples(in, AS_S16_LCRA, out, AS_S16_STEREO, 1);
             return out[1];
         },
         100, 0},
        {"16-bit fade 1 to 0: first sample unchanged", [] { return faded(AS_S16_STEREO, 480, 0); },
         10000, 0},
        // The Q16 step is truncated, so the 16-bit ramp ends slightly above 0.
        {"16-bit fade 1 to 0: last sample near 0", [] { return faded(AS_S16_STEREO, 480, 959); },
         49, 0},
        {"float fade 1 to 0: first sample unchanged", [] { return faded(AS_FLOAT, 480, 0); }, 10000,
         0},
        {"float fade 1 to 0: last sample near 0", [] { return faded(AS_FLOAT, 480, 479); }, 0, 25},
        {"stereo 16-bit to mono float truncates",
         [] {
             short in[2] = {-3, 0};
             float out;
             audio_copy_samples_stereo_s16_to_mono_float(in, &out, 1);
             return out;
         },
         -1, 0},
        {"pan 100 puts everything right",
         [] {
             short b[2] = {1000, 0};
             audio_util_expand_mono_to_stereo(b, 1, 100);
             return b[1];
         },
         996, 0},
        {"pan 100 leaves left silent",
         [] {
             short b[2] = {1000, 0};
             audio_util_expand_mono_to_stereo(b, 1, 100);
             return b[0];
         },
         0, 0},
        {"dB 20 is amplitude 10", [] { return dB_to_linear_gain_amplitude(20.0f); }, 10, 1e-4},
        {"power 100 is 20 dB", [] { return linear_to_dB_gain_power(100.0f); }, 20, 1e-4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.expected, c.run(), c.tolerance) << c.title;
    }
}

// One sample frame through every channel map, both representations. Input: L 300, C -120,
// R 51, A 7 (mono 301; stereo 300, -101).
TEST(AudioUtil, EveryChannelMap)
{
    const std::vector<std::vector<float>> input = {
        {}, {301}, {300, -101}, {300, -120, 51}, {300, -120, 51, 7}};
    struct Map
    {
        int from;
        int to;
        std::vector<float> s16;
        std::vector<float> flt;
    };
    const Map maps[] = {
        {1, 1, {301}, {301}},
        {1, 2, {301, 301}, {301, 301}},
        {1, 3, {301, 301, 301}, {301, 301, 301}},
        {1, 4, {301, 301, 301, 0}, {301, 301, 301, 0}},
        {2, 1, {100}, {99.5f}},
        {2, 2, {300, -101}, {300, -101}},
        {2, 3, {300, 100, -101}, {300, 99.5f, -101}},
        {2, 4, {300, 100, -101, 0}, {300, 99.5f, -101, 0}},
        {3, 1, {77}, {77.0f}},
        {3, 2, {160, -5}, {160.0f, -6.0f}},
        {3, 3, {300, -120, 51}, {300, -120, 51}},
        {3, 4, {300, -120, 51, 0}, {300, -120, 51, 0}},
        {4, 1, {84}, {59.5f}},
        {4, 2, {167, 2}, {167.0f, 1.0f}},
        {4, 3, {300, -113, 51}, {300, -120, 51}},
        {4, 4, {300, -120, 51, 7}, {300, -120, 51, 7}},
    };
    for (const Map& m : maps) {
        const std::vector<float>& in = input[static_cast<size_t>(m.from)];
        std::vector<short> s16In(in.begin(), in.end());
        std::vector<short> s16Out(4, 0x5555);
        audio_util_copy_samples(s16In.data(), num_channels_to_s16_type_array[m.from], s16Out.data(),
                                num_channels_to_s16_type_array[m.to], 1);
        std::vector<float> fIn = in;
        std::vector<float> fOut(4, -1.0f);
        audio_util_copy_samples(fIn.data(), num_channels_to_float_type_array[m.from], fOut.data(),
                                num_channels_to_float_type_array[m.to], 1);
        for (int c = 0; c < m.to; ++c) {
            EXPECT_EQ(m.s16[static_cast<size_t>(c)], s16Out[static_cast<size_t>(c)])
                << "16-bit " << m.from << " -> " << m.to << " channel " << c;
            EXPECT_NEAR(m.flt[static_cast<size_t>(c)], fOut[static_cast<size_t>(c)], 1e-3)
                << "float " << m.from << " -> " << m.to << " channel " << c;
        }
        if (m.to < 4) {
            EXPECT_EQ(0x5555, s16Out[static_cast<size_t>(m.to)]) << m.from << " -> " << m.to;
            EXPECT_EQ(-1.0f, fOut[static_cast<size_t>(m.to)]) << m.from << " -> " << m.to;
        }
    }
}

// Mixed conversions go through a temporary buffer in passes: a long buffer crosses the passes
// and must equal converting first and mapping second.
TEST(AudioUtil, MixedConversionsCrossTheirPasses)
{
    const int n = 700;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
    std::vector<float> stereo(2 * n);
    for (float& v : stereo) {
        v = value(rng);
    }
    std::vector<short> direct(3 * n);
    audio_util_copy_samples(stereo.data(), AS_FLOAT_STEREO, direct.data(), AS_S16_LCR, n);
    std::vector<short> converted(2 * n);
    audio_util_copy_samples(stereo.data(), AS_FLOAT_STEREO, converted.data(), AS_S16_STEREO, n);
    std::vector<short> mapped(3 * n);
    audio_util_copy_samples(converted.data(), AS_S16_STEREO, mapped.data(), AS_S16_LCR, n);
    EXPECT_EQ(mapped, direct);

    std::vector<short> lcra(4 * n);
    for (size_t i = 0; i < lcra.size(); ++i) {
        lcra[i] = static_cast<short>(i * 37);
    }
    std::vector<float> mono(n);
    audio_util_copy_samples(lcra.data(), AS_S16_LCRA, mono.data(), AS_FLOAT, n);
    for (int i = 0; i < n; i += 97) {
        float expected = (static_cast<float>(lcra[4 * i]) + lcra[4 * i + 1] + lcra[4 * i + 2] +
                          lcra[4 * i + 3]) *
                         0.25f;
        EXPECT_FLOAT_EQ(expected, mono[static_cast<size_t>(i)]) << i;
    }
}

// The vector loops against plain loops written from the contract, on random lengths, offsets
// and values (rounding ties, saturation, the extreme 16-bit values included).
TEST(AudioUtil, VectorLoopsMatchPlainLoopsBitForBit)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> anyShort(-32768, 32767);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int round = 0; round < 400; ++round) {
        int n = static_cast<int>(rng() % 70);
        int offset = static_cast<int>(rng() % 4);
        std::vector<float> f(static_cast<size_t>(n + offset));
        std::vector<short> a(static_cast<size_t>(n + offset));
        std::vector<short> b(static_cast<size_t>(n + offset));
        for (int i = 0; i < n + offset; ++i) {
            int choice = pick(rng);
            a[static_cast<size_t>(i)] =
                static_cast<short>(choice == 0 ? -32768 : (choice == 1 ? 32767 : anyShort(rng)));
            b[static_cast<size_t>(i)] = static_cast<short>(anyShort(rng));
            f[static_cast<size_t>(i)] = choice < 3 ? static_cast<float>(anyShort(rng)) + 0.5f
                                                   : static_cast<float>(anyShort(rng)) * 1.3f;
        }
        const float* fp = f.data() + offset;
        const short* ap = a.data() + offset;
        const short* bp = b.data() + offset;
        unsigned un = static_cast<unsigned>(n);

        std::vector<short> mine(a.size()), plain(a.size());
        audio_copy_samples_float_to_s16(fp, mine.data(), un);
        zvtest::scalarFloatToS16(fp, plain.data(), un);
        ASSERT_EQ(plain, mine) << "float to 16-bit, n " << n;

        float gain = (static_cast<int>(rng() % 4000) - 1000) / 1000.0f;
        mine.assign(ap, ap + n);
        plain.assign(ap, ap + n);
        audio_util_scale_samples_s16(mine.data(), n, gain);
        zvtest::scalarScaleS16(plain.data(), n, gain);
        ASSERT_EQ(plain, mine) << "Q10 gain " << gain << ", n " << n;

        ASSERT_EQ(zvtest::scalarMaxLevelS16(ap, n), audio_util_max_level_s16(ap, n)) << n;
        ASSERT_EQ(zvtest::scalarSumsqS16(ap, n), audio_util_sumsq_s16(ap, n)) << n;
        ASSERT_EQ(zvtest::scalarEnergyS16(ap, n), audio_util_energy_s16(ap, n)) << n;

        mine.assign(ap, ap + n);
        plain.assign(ap, ap + n);
        audio_util_add_samples_s16(mine.data(), bp, un);
        zvtest::scalarAddS16(plain.data(), bp, un);
        ASSERT_EQ(plain, mine) << "add, n " << n;

        mine.assign(static_cast<size_t>(n), 0);
        plain.assign(static_cast<size_t>(n), 0);
        audio_util_subtract_samples_s16(ap, bp, mine.data(), un);
        zvtest::scalarSubtractS16(ap, bp, plain.data(), un);
        ASSERT_EQ(plain, mine) << "subtract, n " << n;
    }
}

// Long loud buffers must not wrap the energy's partial sums.
TEST(AudioUtil, EnergyOfLongLoudBuffers)
{
    std::vector<short> square(48000);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / 24) % 2 ? 32767 : -32768;
    }
    EXPECT_NEAR(0.0f, audio_util_energy_s16(square.data(), 48000), 0.01f);
    EXPECT_EQ(zvtest::scalarEnergyS16(square.data(), 48000),
              audio_util_energy_s16(square.data(), 48000));
    // A frame type's channels count: 4 stereo sample frames are 8 values.
    EXPECT_NEAR(0.0f, audio_util_energy(square.data(), AS_S16_STEREO, 4), 0.01f);
    EXPECT_EQ(-44.0f, audio_util_energy(square.data(), AS_S16_STEREO, 3));
    EXPECT_EQ(-44.0f, audio_util_energy(square.data(), AS_ENCODED, 64));
}

TEST(AudioUtil, GainsRampsAndClipping)
{
    std::vector<float> in(10, 1000.0f);
    in[9] = -1000.0f;
    std::vector<short> out(10);
    audio_copy_samples_float_to_s16(in.data(), out.data(), 10, 1.5f);
    EXPECT_EQ(1500, out[0]);
    EXPECT_EQ(-1500, out[9]);
    audio_copy_samples_float_to_s16(in.data(), out.data(), 10, 40.0f);
    EXPECT_EQ(32767, out[0]);
    EXPECT_EQ(-32768, out[9]);
    // Value i of n uses gain0 + (gain1 - gain0) / n * i.
    audio_copy_samples_float_to_s16(in.data(), out.data(), 10, 0.0f, 1.0f);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(static_cast<short>(1000.0f * (0.1f * i)), out[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(-900, out[9]);

    std::vector<short> loud = {1000, -8000, 20, 3, 4, 5, 6, 7};
    float gain = 8.0f;
    EXPECT_TRUE(audio_util_clipped_scale_samples(loud.data(), AS_S16, 8, &gain, 32000.0f));
    EXPECT_FLOAT_EQ(4.0f, gain);
    EXPECT_EQ(-32000, loud[1]);
    gain = 2.0f;
    EXPECT_FALSE(audio_util_clipped_scale_samples(loud.data(), AS_S16, 8, &gain, 100000.0f));
    EXPECT_EQ(-32768, loud[1]);
    gain = 1.0f;
    EXPECT_FALSE(audio_util_clipped_scale_samples(loud.data(), AS_S16, 8, &gain, 1.0f));
    EXPECT_EQ(-32768, loud[1]);

    std::vector<float> f = {1, 2, 3, 4, 5};
    audio_util_scale_samples(f.data(), AS_FLOAT, 5, 0.5f);
    EXPECT_FLOAT_EQ(2.5f, f[4]);
    std::vector<unsigned char> encoded = {1, 2, 3};
    audio_util_scale_samples(encoded.data(), AS_ENCODED, 3, 0.5f);
    EXPECT_EQ(3, encoded[2]);
}

TEST(AudioUtil, ZeroBuffersAndChannelCopies)
{
    const unsigned char* zeros = static_cast<const unsigned char*>(audio_util_const_zero_buf(4096));
    EXPECT_EQ(zeros, audio_util_const_zero_buf(1));
    for (int i = 0; i < 2048; i += 511) {
        EXPECT_EQ(0, zeros[i]);
    }
    std::vector<short> buf(12, 9);
    audio_util_zero_samples(buf.data(), AS_S16_LCR, 3);
    EXPECT_EQ(0, buf[8]);
    EXPECT_EQ(9, buf[9]);

    short mono[4] = {10, -20, 0, 0};
    audio_util_copy_change_channels_s16(mono, 1, mono, 2, 2);
    EXPECT_EQ((std::vector<short>{10, 10, -20, -20}), std::vector<short>(mono, mono + 4));
    short down[2];
    short stereo[4] = {3, 4, -3, -4};
    audio_util_copy_change_channels_s16(stereo, 2, down, 1, 2);
    EXPECT_EQ(3, down[0]);
    EXPECT_EQ(-4, down[1]);
}

TEST(AudioUtil, VolumeMeterCountsQuietBlocks)
{
    audio_volume_state meter;
    audio_volume_init(&meter, "mic");
    EXPECT_STREQ("mic", meter.name);
    EXPECT_FLOAT_EQ(7.5f, meter.setting_a);
    EXPECT_FLOAT_EQ(50.0f, meter.setting_b);
    std::vector<short> quiet(160, 2);
    quiet[5] = -2;
    std::vector<short> loud(160, 1000);
    for (int i = 0; i < 21; ++i) {
        audio_volume_update(&meter, quiet.data(), 160, 1 << 20);
        EXPECT_EQ(i == 20, meter.silent) << i;
        EXPECT_EQ(i < 20, meter.active) << i;
    }
    audio_volume_update(&meter, loud.data(), 160, 1 << 20);
    EXPECT_EQ(0u, meter.quiet_run);
    EXPECT_TRUE(meter.active);
    EXPECT_FLOAT_EQ(160.0f * 1000000.0f, meter.window_max_block_sumsq);
    // Passing the window takes the RMS and starts a new one.
    audio_volume_init(&meter, "mic");
    audio_volume_update(&meter, loud.data(), 160, 300);
    EXPECT_EQ(160u, meter.window_samples);
    audio_volume_update(&meter, loud.data(), 160, 300);
    EXPECT_FLOAT_EQ(1000.0f, meter.last_rms);
    EXPECT_EQ(0u, meter.window_samples);
    EXPECT_EQ(0u, meter.window_blocks);
}

TEST(AudioUtil, DebugSampleFiles)
{
    zvtest::TempDir dir;
    short samples[3] = {1, -2, 3};
    ASSERT_TRUE(audio_util_write_samples((dir.path() + "/s%d.raw").c_str(), 7, samples, 3));
    std::string bytes = zvtest::readFile(dir.file("s7.raw"));
    ASSERT_EQ(6u, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), samples, 6));
    EXPECT_FALSE(audio_util_write_samples((dir.path() + "/missing/x.raw").c_str(), samples, 3));
}

} // namespace
