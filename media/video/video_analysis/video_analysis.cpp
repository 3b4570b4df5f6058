#include "media/video/video_analysis/video_analysis.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/snr/snr.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Frame flags of a processed picture (its metadata flags) that the analysis counts.
const uint32_t VA_FLAG_INTRA = 0x8;
const uint32_t VA_FLAG_LONG_TERM_REFERENCE = 0x10;
const uint32_t VA_FLAG_SP = 0x120;
const uint32_t VA_FLAG_DISCARDABLE = 0x20000;

const char* const va_statistic_names[VIDEO_ANALYSIS_SERIES] = {
    "PSNR_Y",      "PSNR_U",      "PSNR_V",     "PSNR_Y (ns)",
    "PSNR_U (ns)", "PSNR_V (ns)", "Frame bits", "Latency"};

uint64_t vaNow(video_analysis* a)
{
    return media_clock_millisecond(a->clock);
}

void vaAppend(video_analysis* a, int series, uint32_t at, float value)
{
    a->series[series][at] = value;
}

void vaAnalyseOneFrame(video_analysis* a, videosurface* processed, int number)
{
    video_analysis_input& refs = a->inputs[0];
    if (refs.count == 0)
        return;
    uint32_t c = 0;
    for (uint32_t i = 0; i < refs.count; i++)
        c += refs.pictures[i]->metadata.frame_number <= number;
    if (c == 0)
        return;
    a->skip_histogram[std::min<uint32_t>(c - 1, 7)]++;
    for (uint32_t i = 0; i < c; i++) {
        videosurface* reference = refs.pictures[i];
        float y = 0, u = 0, v = 0;
        videosurface_psnr(processed, reference, &y, &u, &v, false);
        zv_media_assertf((processed->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET) != 0 &&
                             (reference->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET) !=
                                 0,
                         "capture time set");
        if (a->compared < a->capacity) {
            vaAppend(a, VIDEO_ANALYSIS_PSNR_Y, a->compared, y);
            vaAppend(a, VIDEO_ANALYSIS_PSNR_U, a->compared, u);
            vaAppend(a, VIDEO_ANALYSIS_PSNR_V, a->compared, v);
            a->compared++;
        }
        if (i + 1 == c && a->matched < a->capacity) {
            const uint32_t m = a->matched;
            vaAppend(a, VIDEO_ANALYSIS_PSNR_Y_NS, m, y);
            vaAppend(a, VIDEO_ANALYSIS_PSNR_U_NS, m, u);
            vaAppend(a, VIDEO_ANALYSIS_PSNR_V_NS, m, v);
            const int64_t ticks = int64_t(processed->metadata.source_creation_time -
                                          reference->metadata.source_creation_time);
            vaAppend(a, VIDEO_ANALYSIS_LATENCY, m, float(ticks) / 90.0f);
            vaAppend(a, VIDEO_ANALYSIS_FRAME_BITS, m, float(processed->metadata.coded_bits));
            a->matched++;
            const uint32_t flags = processed->metadata.flags;
            a->intra += (flags & VA_FLAG_INTRA) != 0;
            a->long_term_reference += (flags & VA_FLAG_LONG_TERM_REFERENCE) != 0;
            a->sp += (flags & VA_FLAG_SP) != 0;
            a->discardable += (flags & VA_FLAG_DISCARDABLE) != 0;
        }
    }
    for (uint32_t i = 0; i < c; i++)
        videosurface_destroy(refs.pictures[i]);
    memmove(refs.pictures, refs.pictures + c, (refs.count - c) * sizeof(refs.pictures[0]));
    refs.count -= c;
}

} // namespace

video_analysis* video_analysis_create(media_clock* clock, int capacity)
{
    auto* a = static_cast<video_analysis*>(zv_calloc(sizeof(video_analysis), "video analysis"));
    zv_media_assertf(a != nullptr, "va!=0");
    a->capacity = uint32_t(std::max(capacity, 0));
    a->series_buffer = static_cast<float*>(
        zv_calloc(sizeof(float) * VIDEO_ANALYSIS_SERIES * std::max<size_t>(a->capacity, 1),
                  "video analysis series"));
    zv_media_assertf(a->series_buffer != nullptr, "series!=0");
    for (int i = 0; i < VIDEO_ANALYSIS_SERIES; i++)
        a->series[i] = a->series_buffer + size_t(i) * a->capacity;
    a->clock = clock;
    a->start_time = vaNow(a);
    return a;
}

void video_analysis_destroy(video_analysis* a)
{
    if (a == nullptr)
        return;
    for (auto& input : a->inputs)
        for (uint32_t i = 0; i < input.count; i++)
            videosurface_destroy(input.pictures[i]);
    zv_free(a->series_buffer);
    zv_free(a);
}

void video_analysis_reset_analysis(video_analysis* a)
{
    a->compared = a->matched = 0;
    a->start_time = vaNow(a);
    memset(a->skip_histogram, 0, sizeof a->skip_histogram);
    a->discardable = a->intra = a->long_term_reference = a->sp = a->read_errors = 0;
}

void video_analysis_set_debug(video_analysis* a, bool on)
{
    if (a != nullptr)
        a->debug = on;
}

void video_analysis_add_surface(video_analysis* a, int input, videosurface* picture)
{
    if (picture == nullptr)
        return;
    const int number = videosurface_read_number(picture);
    picture->metadata.frame_number = number;
    if (number < 0) {
        printf("video_analysis: surface frame number read error\n");
        a->read_errors++;
    }
    zv_media_assertf(input == 0 || input == 1, "(input>=0)&&(input<2)");
    video_analysis_input& in = a->inputs[input];
    const uint64_t timestamp = picture->metadata.sample_time;
    if (in.timestamp_seen && timestamp == in.last_timestamp)
        return;
    in.last_timestamp = timestamp;
    in.timestamp_seen = true;
    if (input == 0) {
        if (in.count >= VIDEO_ANALYSIS_FIFO_SIZE) {
            printf("video_analysis: fifo overflow\n");
            return;
        }
        in.pictures[in.count++] = videosurface_reference(picture);
        return;
    }
    vaAnalyseOneFrame(a, picture, number);
}

void video_analysis_process_data_point(const float* values, uint32_t count,
                                       video_analysis_statistic* out)
{
    if (count == 0) {
        out->min = out->max = out->mean = out->sum = 0;
        out->count = 0;
        return;
    }
    std::vector<float> sorted(values, values + count);
    std::sort(sorted.begin(), sorted.end());
    out->percentile_5 = sorted[count / 20];
    out->percentile_95 = sorted[size_t(count) * 95 / 100];
    out->min = sorted.front();
    out->max = sorted.back();
    double sum = 0;
    for (uint32_t i = 0; i < count; i++)
        sum += values[i];
    out->sum = float(sum);
    const double mean = sum / count;
    out->mean = float(mean);
    double squares = 0;
    for (uint32_t i = 0; i < count; i++)
        squares += (values[i] - mean) * (values[i] - mean);
    out->standard_deviation = float(std::sqrt(squares / count));
    out->count = count;
}

void video_analysis_end_analysis(video_analysis* a, video_analysis_results* r)
{
    zv_media_assertf(a != nullptr, "va!=0");
    memset(r, 0, sizeof *r);
    r->time = float(vaNow(a) - a->start_time);
    for (int i = 0; i < VIDEO_ANALYSIS_SERIES; i++) {
        const uint32_t count = i < VIDEO_ANALYSIS_PSNR_Y_NS ? a->compared : a->matched;
        video_analysis_process_data_point(a->series[i], count, &r->statistics[i]);
    }
    r->bit_rate =
        r->time > 0 ? r->statistics[VIDEO_ANALYSIS_FRAME_BITS].sum * 1000.0f / r->time : 0.0f;
    uint32_t total = 0;
    for (uint32_t h : a->skip_histogram)
        total += h;
    for (int i = 0; i < 8; i++)
        r->skip_percentages[i] = total ? float(a->skip_histogram[i]) * 100.0f / float(total) : 0;
    r->compared = a->compared;
    r->matched = a->matched;
    r->discardable = a->discardable;
    r->intra = a->intra;
    r->skipped = a->compared - a->matched;
    r->long_term_reference = a->long_term_reference;
    r->sp = a->sp;
    r->frame_number_errors = a->read_errors;
}

int video_analysis_results_to_string(char* buffer, int size, const video_analysis_results* r)
{
    int length = 0;
    auto append = [&](const char* format, auto... values) {
        if (length < size - 1) {
            const int n = snprintf(buffer + length, size_t(size - length), format, values...);
            length = std::min(size - 1, length + std::max(n, 0));
        }
    };
    if (size > 0)
        buffer[0] = 0;
    append("%24s %f\n", "Time ms", double(r->time));
    for (int i = 0; i < VIDEO_ANALYSIS_SERIES; i++) {
        const video_analysis_statistic& s = r->statistics[i];
        append("%18s %7.3f->%7.3f M %7.3f SD %7.3f H5 %7.3f H95 %7.3f\n", va_statistic_names[i],
               double(s.min), double(s.max), double(s.mean), double(s.standard_deviation),
               double(s.percentile_5), double(s.percentile_95));
    }
    append("%18s %f\n", "Bitrate", double(r->bit_rate));
    for (int i = 0; i < 8; i++)
        append("%18s %d %f%%\n", "Skip", i, double(r->skip_percentages[i]));
    const double time = r->time > 0 ? double(r->time) : 1.0;
    append("%18s %4.1f\n", "Original framerate", r->compared * 1000.0 / time);
    append("%18s %4.1f\n", "Encoded framerate", r->matched * 1000.0 / time);
    append("%18s %d\n", "Encoded Frames", int(r->matched));
    append("%18s %d\n", "Skipped Frames", int(r->skipped));
    append("%18s %d\n", "Discardable frames", int(r->discardable));
    append("%18s %d\n", "Intra frames", int(r->intra));
    append("%18s %d\n", "LTR frames", int(r->long_term_reference));
    append("%18s %d\n", "SP frames", int(r->sp));
    append("%18s %d\n", "FrameNum errors", int(r->frame_number_errors));
    return length;
}
