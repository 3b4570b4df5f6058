// Touch-tone detector (Goertzel analysis over overlapping blocks) and notch suppressor.
#include "media/audio/dtmf/ipp_dtmf.h"

#include "media/audio/audioframe/audioframe.h"
#include "media/ipp/ipp_signal.h"
#include "media/ipp/ipp_stuff.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const int DTMF_DETECT_ROW_HZ[4] = {697, 770, 852, 941};
const int DTMF_DETECT_COLUMN_HZ[4] = {1209, 1336, 1477, 1633};
const int DTMF_KEYPAD_EVENT[4][4] = {{1, 2, 3, 12}, {4, 5, 6, 13}, {7, 8, 9, 14}, {10, 0, 11, 15}};
const int DTMF_BUFFER_SAMPLES = 2500;
const double DTMF_MIN_MAGNITUDE = 32767.0;
const double DTMF_MAX_MAGNITUDE = 3.2767e7;
const int DTMF_MAX_TWIST = 4;
const double DTMF_MIN_PURITY = 0.6;
const double DTMF_QUICK_PURITY = 0.7;
const int DTMF_QUIET_DB = -30;
const int DTMF_GAP_MS = 29;
const int DTMF_QUICK_MS = 39;
const int DTMF_SLOW_MS = 79;
const double DTMF_MEDIAN_SECONDS = 0.003;

} // namespace

struct ipp_dtmf_detector
{
    int32_t held; // samples in the buffer
    int32_t last_result;
    int32_t reported;
    int32_t duration_ms;
    int16_t buffer[DTMF_BUFFER_SAMPLES];
};

struct ipp_dtmf_suppressor
{
    ipp_iir_biquad* row_notch;
    ipp_iir_biquad* column_notch;
    int32_t filter_event;
    int32_t previous_event;
    int32_t row_active;
    int32_t column_active;
    audioframe* previous;
};

namespace {

bool dtmf_in_window(double m)
{
    return m >= DTMF_MIN_MAGNITUDE && m <= DTMF_MAX_MAGNITUDE;
}

bool dtmf_strictly_in_window(double m)
{
    return m > DTMF_MIN_MAGNITUDE && m < DTMF_MAX_MAGNITUDE;
}

// The strongest of four, and whether it is at least twice every other one.
int dtmf_strongest(const double* m, bool* dominant)
{
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (m[i] > m[best]) {
            best = i;
        }
    }
    *dominant = true;
    for (int i = 0; i < 4; ++i) {
        if (i != best && m[best] < 2.0 * m[i]) {
            *dominant = false;
        }
    }
    return best;
}

// The key of one analysis block, or -1; *purity gets the share of the block's energy in the
// two tones.
int dtmf_analyse_block(const int16_t* block, int length, unsigned rate, double* purity)
{
    *purity = 0.0;
    double energy = 0.0;
    if (rate >= 8000) {
        for (int i = 0; i < length; ++i) {
            energy += static_cast<double>(block[i]) * block[i];
        }
    }
    double rows[4];
    double columns[4] = {0, 0, 0, 0};
    bool some_in_window = false;
    for (int i = 0; i < 4; ++i) {
        rows[i] = ipp_goertzel_magnitude(block, length, DTMF_DETECT_ROW_HZ[i] / double(rate));
        some_in_window = some_in_window || dtmf_strictly_in_window(rows[i]);
    }
    if (!some_in_window) {
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        columns[i] = ipp_goertzel_magnitude(block, length, DTMF_DETECT_COLUMN_HZ[i] / double(rate));
    }
    bool row_dominant = false;
    bool column_dominant = false;
    int r = dtmf_strongest(rows, &row_dominant);
    int c = dtmf_strongest(columns, &column_dominant);
    double row = rows[r];
    double column = columns[c];
    if (!dtmf_in_window(row) || !dtmf_in_window(column) || !row_dominant || !column_dominant) {
        return -1;
    }
    int twist = static_cast<int>(std::trunc(10.0 * std::log10(column / row)));
    if (twist > DTMF_MAX_TWIST || twist < -DTMF_MAX_TWIST) {
        return -1;
    }
    double row_harmonic =
        ipp_goertzel_magnitude(block, length, 2.0 * DTMF_DETECT_ROW_HZ[r] / double(rate));
    double column_harmonic =
        ipp_goertzel_magnitude(block, length, 2.0 * DTMF_DETECT_COLUMN_HZ[c] / double(rate));
    if (!(row > 2.0 * row_harmonic) || !(column > 2.0 * column_harmonic)) {
        return -1;
    }
    if (energy <= 0.0) {
        return -1;
    }
    *purity = 2.0 * (row * row + column * column) / length / energy;
    return *purity < DTMF_MIN_PURITY ? -1 : DTMF_KEYPAD_EVENT[r][c];
}

void dtmf_suppressor_drop_filters(ipp_dtmf_suppressor* s)
{
    zv_ipp_free(s->row_notch);
    zv_ipp_free(s->column_notch);
    s->row_notch = nullptr;
    s->column_notch = nullptr;
    s->row_active = 0;
    s->column_active = 0;
}

// Second-order notch at f0 with a bandwidth of f0 / 2.
ipp_iir_biquad* dtmf_make_notch(int f0, unsigned rate)
{
    float b0 = static_cast<float>(1.0 / (1.0 + std::tan(M_PI * f0 / (2.0 * rate))));
    float b1 = static_cast<float>(-2.0 * b0 * std::cos(2.0 * M_PI * f0 / rate));
    ipp_iir_biquad* f =
        static_cast<ipp_iir_biquad*>(zv_ipp_calloc(sizeof(ipp_iir_biquad), "dtmf notch"));
    ipp_iir_biquad_init(f, b0, b1, b0, b1, 2.0f * b0 - 1.0f);
    return f;
}

bool dtmf_event_to_tones(int event, int* row, int* column)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (DTMF_KEYPAD_EVENT[r][c] == event) {
                *row = r;
                *column = c;
                return true;
            }
        }
    }
    return false;
}

} // namespace

ipp_dtmf_detector* ipp_dtmf_detector_create()
{
    static_assert(sizeof(ipp_dtmf_detector) <= 5024, "detector record size");
    ipp_dtmf_detector* d =
        static_cast<ipp_dtmf_detector*>(zv_ipp_calloc(5024, "ipp dtmf detector"));
    d->last_result = -1;
    return d;
}

void ipp_dtmf_detector_destroy(ipp_dtmf_detector* d)
{
    zv_ipp_free(d);
}

int ipp_dtmf_detector_detect(ipp_dtmf_detector* d, audioframe* frame, int* current)
{
    if (!d || !frame || frame->sample_type != AS_S16 || frame->num_samples <= 0 ||
        frame->metadata.sample_rate < 4000) {
        return -1;
    }
    if (frame->metadata.frame_type == AUDIOFRAME_TYPE_CONCEALMENT_GAP ||
        frame->metadata.frame_type == AUDIOFRAME_TYPE_CONCEALMENT_REQUEST) {
        *current = d->last_result;
        return -1;
    }
    unsigned rate = frame->metadata.sample_rate;
    int frame_ms = static_cast<int>(static_cast<int64_t>(frame->num_samples) * 1000 / rate);
    if ((frame->metadata.flags & AUDIOFRAME_METADATA_ENERGY_SET) &&
        frame->metadata.energy < DTMF_QUIET_DB) {
        d->held = 0;
        if (d->last_result != -1) {
            d->last_result = -1;
            d->duration_ms = frame_ms;
        } else {
            d->duration_ms += frame_ms;
        }
        if (d->duration_ms > DTMF_GAP_MS) {
            d->reported = 0;
        }
        *current = -1;
        return -1;
    }
    int k = static_cast<int>(rate / 8000);
    int block = 205 * k;
    int hop = 80 * k;
    int keep = 125 * k;
    // Rates from 4000 to 7999 Hz give no whole analysis block: nothing to analyse.
    if (k == 0 || block > DTMF_BUFFER_SAMPLES) {
        return -1;
    }
    int hop_ms = static_cast<int>(static_cast<int64_t>(hop) * 1000 / rate);
    const int16_t* in = static_cast<const int16_t*>(frame->samples);
    int left = frame->num_samples;
    int reported_event = -1;
    while (left > 0) {
        int take = DTMF_BUFFER_SAMPLES - d->held;
        take = take < left ? take : left;
        std::memcpy(d->buffer + d->held, in, static_cast<size_t>(take) * 2);
        d->held += take;
        in += take;
        left -= take;
        int start = 0;
        while (d->held - start >= block) {
            double purity = 0.0;
            int result = dtmf_analyse_block(d->buffer + start, block, rate, &purity);
            if (result == d->last_result) {
                d->duration_ms += hop_ms;
            } else {
                d->last_result = result;
                d->duration_ms = hop_ms;
            }
            if (result == -1 && d->duration_ms > DTMF_GAP_MS) {
                d->reported = 0;
            } else if (result != -1 && !d->reported && d->duration_ms > DTMF_QUICK_MS &&
                       (purity >= DTMF_QUICK_PURITY || d->duration_ms > DTMF_SLOW_MS)) {
                d->reported = 1;
                reported_event = result;
            }
            // The next block starts one hop later and shares the last samples of this one.
            start += block - keep;
        }
        if (start > 0) {
            std::memmove(d->buffer, d->buffer + start, static_cast<size_t>(d->held - start) * 2);
            d->held -= start;
        }
    }
    *current = d->last_result;
    return reported_event;
}

ipp_dtmf_suppressor* ipp_dtmf_suppressor_create()
{
    ipp_dtmf_suppressor* s = static_cast<ipp_dtmf_suppressor*>(
        zv_ipp_calloc(sizeof(ipp_dtmf_suppressor), "ipp dtmf suppressor"));
    s->filter_event = -1;
    s->previous_event = -1;
    return s;
}

void ipp_dtmf_suppressor_destroy(ipp_dtmf_suppressor* s)
{
    if (!s) {
        return;
    }
    audioframe_safe_destroy(&s->previous);
    dtmf_suppressor_drop_filters(s);
    zv_ipp_free(s);
}

void dtmf_tones_suppress(ipp_dtmf_suppressor* s, audioframe* frame, int current)
{
    if (!s || !frame || frame->sample_type != AS_S16 || frame->num_samples <= 0 ||
        (current == -1 && s->previous_event == -1)) {
        return;
    }
    unsigned rate = frame->metadata.sample_rate;
    bool rate_changed = !s->previous || s->previous->metadata.sample_rate != rate;
    if (rate_changed || current != s->filter_event) {
        dtmf_suppressor_drop_filters(s);
        s->filter_event = current;
        int row = 0;
        int column = 0;
        bool known_rate = rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
        if (known_rate && dtmf_event_to_tones(current, &row, &column)) {
            s->row_notch = dtmf_make_notch(DTMF_DETECT_ROW_HZ[row], rate);
            s->column_notch = dtmf_make_notch(DTMF_DETECT_COLUMN_HZ[column], rate);
            s->row_active = 1;
            s->column_active = 1;
        }
    }
    int16_t* samples = static_cast<int16_t*>(frame->samples);
    if (s->row_active) {
        ipp_iir_biquad_filter(s->row_notch, samples, frame->num_samples);
    }
    if (s->column_active) {
        ipp_iir_biquad_filter(s->column_notch, samples, frame->num_samples);
    }
    if (current == -1 || s->previous_event == -1) {
        int mask = static_cast<int>(rate * DTMF_MEDIAN_SECONDS);
        ipp_median_filter(samples, frame->num_samples, mask);
        if (current == -1 && s->previous && s->previous->sample_type == AS_S16) {
            ipp_median_filter(static_cast<int16_t*>(s->previous->samples), s->previous->num_samples,
                              mask);
        }
    }
    audioframe_safe_destroy(&s->previous);
    s->previous = audioframe_reference(frame);
    s->previous_event = current;
}
