#include "media/audio/delay_estimator/delay_estimator.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>

namespace {

const float DELAY_TONE_FREQUENCIES[DELAY_ESTIMATOR_TONES] = {900, 1650, 700, 3000, 430};
// Test states (10 ms speaker blocks) at which each tone starts.
const int DELAY_TONE_START_STATES[DELAY_ESTIMATOR_TONES] = {10, 15, 20, 30, 50};
const double DELAY_TONE_AMPLITUDE = 16000.0;
// A block counts as carrying the tone when its magnitude is this many times the average.
const float DELAY_DETECTION_RATIO = 4.0f;

int16_t toneSample(double value)
{
    double truncated = std::trunc(value);
    return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, truncated)));
}

// Sum of (a >> 3) * (b >> 3), eight samples at a time with 32-bit multiply-accumulate.
int32_t correlate(const int16_t* a, const int16_t* b, int n)
{
    __m128i acc = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i x = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), 3);
        __m128i y = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), 3);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(x, y));
    }
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    int32_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) {
        sum += (a[i] >> 3) * (b[i] >> 3);
    }
    return sum;
}

void finishTest(delay_estimator* de)
{
    const int block = de->sample_rate / 100;
    float delays[DELAY_ESTIMATOR_TONES];
    for (int t = 0; t < DELAY_ESTIMATOR_TONES; ++t) {
        delay_estimator_tone* tone = &de->tones[t];
        int32_t position = tone->position_at_peak;
        // Back to the first block of the detected burst.
        if (tone->history_at_peak & 1u) {
            for (int bit = 1; bit < 32 && (tone->history_at_peak >> bit) & 1u; ++bit) {
                position -= block;
            }
        }
        delays[t] = static_cast<float>(position - 2 * block - tone->start_time) /
                    static_cast<float>(de->sample_rate) * 1000.0f;
        zv_printf("delay estimator: tone %d detected; %d %d delay %f ms\n", t,
                  static_cast<int>(tone->history_at_peak & 1u), position, delays[t]);
    }
    de->spk_position = 0;
    de->test_state = -1;
    std::sort(delays, delays + DELAY_ESTIMATOR_TONES);
    float median = delays[DELAY_ESTIMATOR_TONES / 2];
    de->last_delay_ms = median;
    if (de->num_tests == 0) {
        de->min_delay = de->max_delay = median;
    } else {
        de->min_delay = std::min(de->min_delay, median);
        de->max_delay = std::max(de->max_delay, median);
    }
    de->delay_sum += median;
    de->num_tests++;
}

} // namespace

delay_estimator* delay_estimator_create(media_block_allocator* allocator)
{
    auto* de = static_cast<delay_estimator*>(media_block_alloc(allocator, sizeof(delay_estimator)));
    if (!de) {
        return nullptr;
    }
    std::memset(de, 0, sizeof *de);
    de->allocator = allocator;
    de->sample_rate = DELAY_ESTIMATOR_RATE;
    de->test_state = -1;
    for (int t = 0; t < DELAY_ESTIMATOR_TONES; ++t) {
        double w = 2.0 * M_PI * DELAY_TONE_FREQUENCIES[t] / DELAY_ESTIMATOR_RATE;
        for (int i = 0; i < DELAY_ESTIMATOR_TONE_SAMPLES; ++i) {
            de->tables[t].sine[i] = toneSample(DELAY_TONE_AMPLITUDE * std::sin(w * i));
            de->tables[t].cosine[i] = toneSample(DELAY_TONE_AMPLITUDE * std::cos(w * i));
        }
    }
    return de;
}

void delay_estimator_destroy(delay_estimator* de)
{
    if (de) {
        media_block_free(de->allocator, de);
    }
}

void delay_estimator_reset(delay_estimator*) {}

void delay_estimator_test(delay_estimator* de)
{
    de->test_state = 0;
}

void delay_estimator_add_spk(delay_estimator* de, int16_t* samples, int count, int channels)
{
    de->spk_calls++;
    if (de->test_state < 0 || count <= 0) {
        return;
    }
    if (de->test_state == 0) {
        for (int t = 0; t < DELAY_ESTIMATOR_TONES; ++t) {
            delay_estimator_tone* tone = &de->tones[t];
            std::memset(tone, 0, sizeof *tone);
            tone->start_position = de->spk_position;
            tone->index = t;
            tone->test_state_at_start = de->test_state;
            tone->analyse = true;
        }
    }
    for (int t = 0; t < DELAY_ESTIMATOR_TONES; ++t) {
        if (de->test_state == DELAY_TONE_START_STATES[t]) {
            de->tones[t].playing = true;
            de->tones[t].play_offset = 0;
            de->tones[t].start_time = de->spk_position;
        }
    }
    channels = channels == 2 ? 2 : 1;
    std::memset(samples, 0, sizeof(int16_t) * static_cast<size_t>(count * channels));
    for (int t = 0; t < DELAY_ESTIMATOR_TONES; ++t) {
        delay_estimator_tone* tone = &de->tones[t];
        if (!tone->playing) {
            continue;
        }
        if (tone->play_offset + count > DELAY_ESTIMATOR_TONE_SAMPLES) {
            tone->playing = false;
            continue;
        }
        const int16_t* sine = de->tables[t].sine + tone->play_offset;
        for (int i = 0; i < count; ++i) {
            int16_t* out = channels == 1 ? &samples[i] : &samples[i * 2 + t % 2];
            int sum = *out + sine[i];
            *out = static_cast<int16_t>(std::max(-32768, std::min(32767, sum)));
        }
        tone->play_offset += count;
    }
    de->spk_position += count;
    de->test_state++;
    if (de->test_state >= DELAY_ESTIMATOR_TEST_BLOCKS) {
        finishTest(de);
    }
}

void delay_estimator_add_mic(delay_estimator* de, const int16_t* samples, int count)
{
    de->mic_calls++;
    if (count <= 0) {
        return;
    }
    count = std::min(count, DELAY_ESTIMATOR_TONE_SAMPLES);
    for (int t = 0; t < DELAY_ESTIMATOR_TONES; ++t) {
        delay_estimator_tone* tone = &de->tones[t];
        if (!tone->analyse) {
            continue;
        }
        float s = static_cast<float>(correlate(samples, de->tables[t].sine, count)) / count;
        float c = static_cast<float>(correlate(samples, de->tables[t].cosine, count)) / count;
        float magnitude = std::sqrt(s * s + c * c);
        tone->magnitude_sum += magnitude;
        tone->magnitude_count++;
        float average = tone->magnitude_sum / static_cast<float>(tone->magnitude_count);
        tone->history <<= 1;
        if (average > 0.0f && magnitude / average > DELAY_DETECTION_RATIO) {
            tone->history |= 1u;
        }
        if (magnitude > tone->peak_magnitude) {
            tone->peak_magnitude = magnitude;
            tone->position_at_peak = de->spk_position;
            tone->history_at_peak = tone->history;
        }
    }
}

int delay_estimator_get_debug_string(delay_estimator* de, char* buffer, int size)
{
    if (!de || !buffer || size <= 0) {
        return 0;
    }
    int n = std::snprintf(buffer, static_cast<size_t>(size), "DE: tests %d delay %f\n",
                          de->num_tests, static_cast<double>(de->last_delay_ms));
    n = std::min(n, size - 1);
    if (de->num_tests > 0 && n < size - 1) {
        int more =
            std::snprintf(buffer + n, static_cast<size_t>(size - n), "DE: min %f max %f avg %f\n",
                          static_cast<double>(de->min_delay), static_cast<double>(de->max_delay),
                          static_cast<double>(de->delay_sum / de->num_tests));
        n = std::min(n + more, size - 1);
    }
    return n;
}
