// Touch-tone generator.
#include "media/audio/dtmf/dtmf_generate.h"

#include "media/audio/audioframe/audioframe.h"

#include <cmath>

namespace {

const double DTMF_PI = 3.141592654;
const int DTMF_ROW_HZ[4] = {697, 770, 852, 941};
const int DTMF_COLUMN_HZ[4] = {1209, 1336, 1477, 1633};

// Row and column of a key; false for silent characters. Digit strings come with outside
// messages, so an unknown character is silent rather than fatal.
bool dtmf_char_to_index(char c, int* row, int* column)
{
    static const char keypad[4][4] = {
        {'1', '2', '3', 'A'}, {'4', '5', '6', 'B'}, {'7', '8', '9', 'C'}, {'*', '0', '#', 'D'}};
    if (c >= 'a' && c <= 'd') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            if (keypad[r][k] == c) {
                *row = r;
                *column = k;
                return true;
            }
        }
    }
    return false;
}

} // namespace

audioframe* dtmf_generate(audioframe* frame, const char* digits, int count, int tone_ms, int gap_ms,
                          int position, int peak_a, int peak_b, int modifier_a, int modifier_b,
                          bool* done)
{
    *done = false;
    if (!frame) {
        return nullptr;
    }
    int n = frame->num_samples;
    unsigned rate = frame->metadata.sample_rate;
    audioframe* tones = audioframe_create_zero_frame(frame->context, AS_S16, n, rate);
    short* out = static_cast<short*>(tones->samples);
    long long tone = static_cast<long long>(tone_ms) * rate / 1000;
    long long period = tone + static_cast<long long>(gap_ms) * rate / 1000;
    for (int i = 0; i < n; ++i) {
        long long p = static_cast<long long>(position) + i;
        long long index = period > 0 ? p / period : count;
        if (index >= count) {
            *done = true;
            break;
        }
        long long offset = p % period;
        int row = 0;
        int column = 0;
        if (offset >= tone || !digits || !dtmf_char_to_index(digits[index], &row, &column)) {
            continue;
        }
        double t = static_cast<double>(offset) / rate;
        double a = peak_a * std::sin(2 * DTMF_PI * (modifier_a / 1000.0) * DTMF_ROW_HZ[row] * t);
        double b =
            peak_b * std::cos(2 * DTMF_PI * (modifier_b / 1000.0) * DTMF_COLUMN_HZ[column] * t);
        double value = std::trunc(a + b);
        out[i] = static_cast<short>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
    }
    audioframe* result = audioframe_copy(frame);
    audioframe_accumulate(result, tones);
    audioframe_destroy(tones);
    result->metadata.flags &= ~(AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_STREAM_ID_SET);
    return result;
}
