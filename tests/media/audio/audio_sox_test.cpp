// The energy scale and the resampler measured against sox: sox makes the test tones, measures
// their level and converts them at its own rate, and ours must agree.
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const RAW_16_MONO = "-t raw -e signed-integer -b 16 -c 1";

// Runs a sox command line made of fixed options and the test's own temporary paths; returns
// what it printed (standard error included).
std::string runSox(const std::string& arguments)
{
    std::string command = "sox " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return std::string();
    }
    std::string output;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    int status = pclose(pipe);
    EXPECT_EQ(0, status) << command << "\n" << output;
    return output;
}

std::vector<short> readSamples(const std::string& path)
{
    std::string bytes = zvtest::readFile(path);
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A 1 kHz sine of one second at the rate and peak level, without dither, as sox writes it.
std::vector<short> soxTone(const zvtest::TempDir& dir, unsigned rate, double peak_dB)
{
    std::string path = dir.file("tone.raw");
    runSox("-D -n -r " + std::to_string(rate) + " " + RAW_16_MONO + " " + path +
           " synth 1 sine 1000 gain " + std::to_string(peak_dB));
    return readSamples(path);
}

// sox's "RMS lev dB" of a raw 16-bit mono file.
double soxRmsLevel(const std::string& path, unsigned rate)
{
    std::string stats =
        runSox(std::string(RAW_16_MONO) + " -r " + std::to_string(rate) + " " + path + " -n stats");
    size_t at = stats.find("RMS lev dB");
    EXPECT_NE(std::string::npos, at) << stats;
    return at == std::string::npos ? 0.0 : std::strtod(stats.c_str() + at + 10, nullptr);
}

// Frequency from the rising zero crossings (interpolated) between the first and the last.
double crossingFrequency(const std::vector<short>& s, unsigned rate)
{
    double first = -1;
    double last = -1;
    int count = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = static_cast<double>(i - 1) +
                        static_cast<double>(-s[i - 1]) / static_cast<double>(s[i] - s[i - 1]);
            first = first < 0 ? at : first;
            last = at;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * static_cast<double>(rate) / (last - first) : 0.0;
}

void writeSamples(const std::string& path, std::vector<short>& samples)
{
    ASSERT_TRUE(
        audio_util_write_samples(path.c_str(), samples.data(), static_cast<int>(samples.size())));
}

class AudioSox : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!zvtest::haveProgram("sox")) {
            GTEST_SKIP() << "sox not installed";
        }
    }
    zvtest::TempDir m_dir;
};

// Our energy is half of sox's RMS level in dB, for tones at several levels and frame sizes.
TEST_F(AudioSox, EnergyIsHalfTheRmsLevel)
{
    for (double peak : {-6.0, -20.0, -40.0}) {
        std::vector<short> tone = soxTone(m_dir, 48000, peak);
        ASSERT_EQ(48000u, tone.size());
        double rms = soxRmsLevel(m_dir.file("tone.raw"), 48000);
        EXPECT_NEAR(peak - 3.01, rms, 0.05) << "sox's own tone at " << peak;
        EXPECT_NEAR(rms / 2, audio_util_energy_s16(tone.data(), 48000), 0.05) << peak;
        // A 20 ms frame holds whole periods: the same level.
        EXPECT_NEAR(rms / 2, audio_util_energy_s16(tone.data() + 960, 960), 0.05) << peak;
        std::vector<float> asFloat(tone.begin(), tone.end());
        EXPECT_NEAR(rms / 2, audio_util_energy_float(asFloat.data(), 48000), 0.05) << peak;
    }
    std::vector<short> silence = soxTone(m_dir, 8000, -200.0);
    EXPECT_EQ(std::vector<short>(8000, 0), silence);
    EXPECT_EQ(-44.0f, audio_util_energy_s16(silence.data(), 8000));
    std::vector<short> loud = soxTone(m_dir, 8000, -1.0);
    EXPECT_EQ(-44.0f, audio_util_energy_s16(loud.data(), 7));
}

// A 1 kHz tone taken from 48 to 16 kHz by ours, in 10 ms frames, and by sox: the same frequency
// and the same level.
TEST_F(AudioSox, ResampledToneMatchesSoxConversion)
{
    std::vector<short> tone = soxTone(m_dir, 48000, -6.0);
    std::string soxOut = m_dir.file("sox16k.raw");
    runSox(std::string("-D ") + RAW_16_MONO + " -r 48000 " + m_dir.file("tone.raw") + " " +
           RAW_16_MONO + " -r 16000 " + soxOut);
    std::vector<short> theirs = readSamples(soxOut);

    audioframe_resampler* afr = audioframe_resampler_create(nullptr, "sox comparison");
    audioframe* whole = audioframe_create_from_s16(nullptr, tone.data(), 48000, 1);
    whole->metadata.sample_rate = 48000;
    std::vector<short> ours;
    for (int first = 0; first < 48000; first += 480) {
        audioframe* block = audioframe_subframe(whole, first, 480);
        audioframe* out = audioframe_resample(afr, block, 16000);
        ASSERT_EQ(160, out->num_samples);
        const short* s = static_cast<const short*>(out->samples);
        ours.insert(ours.end(), s, s + out->num_samples);
        audioframe_destroy(out);
        audioframe_destroy(block);
    }
    audioframe_destroy(whole);
    audioframe_resampler_destroy(afr);
    ASSERT_EQ(16000u, ours.size());
    EXPECT_NEAR(16000.0, static_cast<double>(theirs.size()), 16);

    // Both converters start with their filter's delay: compare the steady part.
    std::vector<short> steadyOurs(ours.begin() + 800, ours.end() - 800);
    std::vector<short> steadyTheirs(theirs.begin() + 800, theirs.begin() + 15200);
    EXPECT_NEAR(1000.0, crossingFrequency(steadyOurs, 16000), 0.5);
    EXPECT_NEAR(crossingFrequency(steadyTheirs, 16000), crossingFrequency(steadyOurs, 16000), 0.5);
    writeSamples(m_dir.file("ours.raw"), steadyOurs);
    writeSamples(m_dir.file("theirs.raw"), steadyTheirs);
    double ourLevel = soxRmsLevel(m_dir.file("ours.raw"), 16000);
    double theirLevel = soxRmsLevel(m_dir.file("theirs.raw"), 16000);
    EXPECT_NEAR(theirLevel, ourLevel, 0.5);
    EXPECT_NEAR(-9.03, ourLevel, 0.5);
}

} // namespace
