// SOLA time-scaling: the exact outputs of the short cases, and a tone that keeps its pitch (as
// sox measures it) after being stretched and shrunk.
#include "media/audio/audio_util/audio_sola.h"

#include "tests/media/audio/audio_sim_env.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::vector<short> ramp(int n)
{
    std::vector<short> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), static_cast<short>(1));
    return v;
}

TEST(AudioSola, ShortInputsAreCutOrRepeated)
{
    std::vector<short> src = ramp(200);
    std::vector<short> out(40);
    audio_sola_shrink(src.data(), out.data(), 200, 160);
    EXPECT_EQ(std::vector<short>(src.begin(), src.begin() + 40), out) << "200 by 160: the first 40";

    std::vector<short> hundred = ramp(100);
    std::vector<short> stretched(180);
    audio_sola_stretch(hundred.data(), stretched.data(), 100, 80);
    std::vector<short> expected = hundred;
    expected.insert(expected.end(), hundred.begin(), hundred.begin() + 80);
    EXPECT_EQ(expected, stretched) << "100 by 80: all, then the first 80 again";
}

TEST(AudioSola, LengthsAndSpliceOfPeriodicSignals)
{
    // A period of 40 samples: the best splice keeps the waveform continuous.
    std::vector<short> src(480);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<short>(10000.0 * std::sin(2 * M_PI * static_cast<double>(i) / 40.0));
    }
    std::vector<short> shrunk(320);
    audio_sola_shrink(src.data(), shrunk.data(), 480, 160);
    std::vector<short> stretched(640);
    audio_sola_stretch(src.data(), stretched.data(), 480, 160);
    for (const std::vector<short>* v : {&shrunk, &stretched}) {
        for (size_t i = 1; i < v->size(); ++i) {
            // A sine of period 40 and amplitude 10000 moves at most 1570 per sample.
            ASSERT_LE(std::abs((*v)[i] - (*v)[i - 1]), 1700) << i;
        }
    }
    EXPECT_EQ(0.0f, audio_sola_corr(src.data(), src.data(), 0));
    EXPECT_GT(audio_sola_corr(src.data(), src.data() + 40, 40), 0.0f);
    EXPECT_LT(audio_sola_corr(src.data(), src.data() + 20, 40), 0.0f);

    audioframe* frame = audioframe_create_from_s16(nullptr, src.data(), 480, 1);
    frame->metadata.sample_rate = 16000;
    audioframe* longer = audio_sola_stretch_frame(frame, 10);
    audioframe* shorter = audio_sola_shrink_frame(frame, 10);
    EXPECT_EQ(640, longer->num_samples);
    EXPECT_EQ(AUDIOFRAME_TYPE_STRETCHED, longer->metadata.frame_type);
    EXPECT_FLOAT_EQ(40.0f, longer->metadata.duration_ms);
    EXPECT_EQ(320, shorter->num_samples);
    EXPECT_EQ(AUDIOFRAME_TYPE_SHRUNK, shorter->metadata.frame_type);
    EXPECT_EQ(nullptr, audio_sola_shrink_frame(frame, 40)) << "shorter than the cut";
    audioframe_destroy(longer);
    audioframe_destroy(shorter);
    audioframe_destroy(frame);
}

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    EXPECT_EQ(0, pclose(pipe)) << command << "\n" << output;
    return output;
}

double soxFrequency(const std::string& path)
{
    std::string stat = run("sox -t raw -e signed-integer -b 16 -c 1 -r 16000 " + path + " -n stat");
    size_t at = stat.find("Rough   frequency:");
    EXPECT_NE(std::string::npos, at) << stat;
    return at == std::string::npos ? 0.0 : std::strtod(stat.c_str() + at + 18, nullptr);
}

TEST(AudioSola, ToneKeepsItsFrequencyThroughStretchAndShrink)
{
    zvtest::TempDir dir;
    std::string tonePath = dir.file("tone.raw");
    run("sox -D -n -r 16000 -t raw -e signed-integer -b 16 -c 1 " + tonePath +
        " synth 1 sine 440 gain -6");
    std::string bytes = zvtest::readFile(tonePath);
    ASSERT_EQ(32000u, bytes.size());
    std::vector<short> tone(bytes.size() / 2);
    std::memcpy(tone.data(), bytes.data(), bytes.size());

    for (bool stretch : {true, false}) {
        SCOPED_TRACE(stretch ? "stretched" : "shrunk");
        // As the resynchronising FIFO would: 10 ms on a 40 ms segment every 200 ms.
        std::vector<short> out;
        for (size_t at = 0; at + 3200 <= tone.size(); at += 3200) {
            std::vector<short> block(stretch ? 800 : 480);
            if (stretch) {
                audio_sola_stretch(tone.data() + at, block.data(), 640, 160);
            } else {
                audio_sola_shrink(tone.data() + at, block.data(), 640, 160);
            }
            out.insert(out.end(), block.begin(), block.end());
            out.insert(out.end(), tone.begin() + static_cast<long>(at) + 640,
                       tone.begin() + static_cast<long>(at) + 3200);
        }
        EXPECT_EQ(stretch ? 16800u : 15200u, out.size());
        std::string path = dir.file("out.raw");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(out.data(), 2, out.size(), f);
        std::fclose(f);
        EXPECT_NEAR(soxFrequency(tonePath), soxFrequency(path), 3.0);
    }
}

} // namespace
