#include "media/audio/delay_estimator/delay_estimator.h"

#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

const int BLOCK = DELAY_ESTIMATOR_RATE / 100;

// Runs one test through an echo path that delays the speaker by delay_blocks 10 ms blocks
// (speaker side first in each round, as the playout and capture callbacks meet).
void runEchoTest(delay_estimator* de, int delay_blocks, int channels = 1)
{
    std::deque<std::vector<int16_t>> path(static_cast<size_t>(delay_blocks),
                                          std::vector<int16_t>(BLOCK, 0));
    delay_estimator_test(de);
    for (int k = 0; k < DELAY_ESTIMATOR_TEST_BLOCKS + delay_blocks + 4; ++k) {
        std::vector<int16_t> spk(static_cast<size_t>(BLOCK * channels), 300);
        delay_estimator_add_spk(de, spk.data(), BLOCK, channels);
        std::vector<int16_t> mono(BLOCK);
        for (int i = 0; i < BLOCK; ++i) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum += spk[static_cast<size_t>(i * channels + c)];
            }
            mono[static_cast<size_t>(i)] = static_cast<int16_t>(sum / 2 + (i % 7) - 3);
        }
        path.push_back(mono);
        delay_estimator_add_mic(de, path.front().data(), BLOCK);
        path.pop_front();
    }
}

class DelayEstimator : public testing::Test
{
protected:
    void TearDown() override { delay_estimator_destroy(m_de); }
    std::string text()
    {
        char buffer[200];
        int n = delay_estimator_get_debug_string(m_de, buffer, sizeof buffer);
        return std::string(buffer, static_cast<size_t>(n));
    }
    delay_estimator* m_de = delay_estimator_create(zv_media_get_default_block_allocator());
};

TEST_F(DelayEstimator, WithoutATestTheSpeakerPassesUnchanged)
{
    std::vector<int16_t> block(BLOCK * 2);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<int16_t>(i * 37);
    }
    std::vector<int16_t> copy = block;
    for (int k = 0; k < 200; ++k) {
        delay_estimator_add_spk(m_de, block.data(), BLOCK, 2);
        delay_estimator_add_mic(m_de, block.data(), BLOCK);
    }
    EXPECT_EQ(copy, block);
    EXPECT_EQ("DE: tests 0 delay 0.000000\n", text());
}

TEST_F(DelayEstimator, FindsTheEchoDelayAndKeepsMinMaxAverage)
{
    // With the speaker side first, an echo of d blocks shows as (d - 1) × 10 ms.
    runEchoTest(m_de, 5);
    EXPECT_FLOAT_EQ(40.0f, m_de->last_delay_ms);
    for (int t = 0; t < DELAY_ESTIMATOR_TONES; ++t) {
        EXPECT_TRUE(m_de->tones[t].history_at_peak & 1u) << "tone " << t;
    }
    runEchoTest(m_de, 7, 2);
    EXPECT_FLOAT_EQ(60.0f, m_de->last_delay_ms);
    EXPECT_EQ("DE: tests 2 delay 60.000000\nDE: min 40.000000 max 60.000000 avg 50.000000\n",
              text());
    char small[10];
    EXPECT_EQ(9, delay_estimator_get_debug_string(m_de, small, sizeof small));
}

TEST_F(DelayEstimator, TonesPlayAtTheirTimesAndChannels)
{
    delay_estimator_test(m_de);
    std::vector<int> first_block(DELAY_ESTIMATOR_TONES, -1);
    for (int k = 0; k < DELAY_ESTIMATOR_TEST_BLOCKS; ++k) {
        std::vector<int16_t> spk(BLOCK * 2, 1000);
        delay_estimator_add_spk(m_de, spk.data(), BLOCK, 2);
        bool left = false, right = false;
        for (int i = 0; i < BLOCK; ++i) {
            left |= spk[static_cast<size_t>(2 * i)] != 0;
            right |= spk[static_cast<size_t>(2 * i + 1)] != 0;
        }
        // Tones 0, 2 and 4 go left, 1 and 3 right; never both at once.
        EXPECT_FALSE(left && right) << k;
        if (k == 10 || k == 20 || k == 50) {
            EXPECT_TRUE(left) << k;
        }
        if (k == 15 || k == 30) {
            EXPECT_TRUE(right) << k;
        }
        if (k < 10 || k == 14 || (k >= 54 && k < 119)) {
            EXPECT_FALSE(left || right) << k;
        }
    }
    EXPECT_EQ(-1, m_de->test_state);
    // A silent microphone finds nothing, yet still yields a delay per tone.
    EXPECT_EQ(1, m_de->num_tests);
}

} // namespace
