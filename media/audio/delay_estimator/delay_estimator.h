// delay_estimator: measures the acoustic delay from the speaker to the microphone with test
// tones. A test replaces 1.2 s of speaker audio with five short tones played at set times; the
// microphone side looks for each tone with a quadrature correlator, and the median of the five
// delays is kept with the minimum, maximum and average over all tests. The result is shown in the
// audio device status text; it does not steer the echo canceller.
//
// 1. delay_estimator_create(block allocator).
// 2. delay_estimator_test to start a test at the next speaker block.
// 3. delay_estimator_add_spk with every playout block (it overwrites the block during a test) and
//    delay_estimator_add_mic with every captured low-band block, both at 32 kHz; the caller keeps
//    the two sides from running at once.
// 4. delay_estimator_get_debug_string; delay_estimator_destroy.
#pragma once

#include <cstdint>

struct media_block_allocator;

static const int DELAY_ESTIMATOR_RATE = 32000;
static const int DELAY_ESTIMATOR_TONES = 5;
static const int DELAY_ESTIMATOR_TONE_SAMPLES = 1280; // 40 ms
static const int DELAY_ESTIMATOR_TEST_BLOCKS = 120;   // 1.2 s of 10 ms blocks

struct delay_estimator_tone
{
    int32_t start_position; // speaker samples when the test started
    int32_t index;
    float magnitude_sum;
    int32_t magnitude_count;
    int32_t test_state_at_start;
    int32_t play_offset;
    int32_t start_time; // speaker position when the tone started
    bool analyse;
    bool playing;
    uint32_t history; // one bit per microphone block, bit 0 the latest: tone detected
    float peak_magnitude;
    uint32_t history_at_peak;
    int32_t position_at_peak;
};

struct delay_estimator_table
{
    int16_t sine[DELAY_ESTIMATOR_TONE_SAMPLES];
    int16_t cosine[DELAY_ESTIMATOR_TONE_SAMPLES];
};

struct delay_estimator
{
    media_block_allocator* allocator;
    uint32_t spk_calls;
    uint32_t mic_calls;
    int32_t sample_rate;
    int32_t spk_position; // samples given to the speaker side since the test started
    int32_t test_state;   // -1 idle, else speaker blocks since the start
    float last_delay_ms;
    float delay_sum;
    float min_delay;
    float max_delay;
    int32_t num_tests;
    delay_estimator_tone tones[DELAY_ESTIMATOR_TONES];
    delay_estimator_table tables[DELAY_ESTIMATOR_TONES];
};

// Null when the block cannot be had.
delay_estimator* delay_estimator_create(media_block_allocator* allocator);
void delay_estimator_destroy(delay_estimator* de);
void delay_estimator_reset(delay_estimator* de);
void delay_estimator_test(delay_estimator* de);
// count sample frames of channels interleaved values (1 or 2).
void delay_estimator_add_spk(delay_estimator* de, int16_t* samples, int count, int channels);
void delay_estimator_add_mic(delay_estimator* de, const int16_t* samples, int count);
// Writes "DE: tests %d delay %f\n" (and after a test "DE: min %f max %f avg %f\n"); returns the
// characters written.
int delay_estimator_get_debug_string(delay_estimator* de, char* buffer, int size);
