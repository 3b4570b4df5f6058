// Video analysis: measures a video path in a test set-up. The same numbered pictures (their
// frame number written into their pixels with videosurface_write_number) enter twice: as
// references on input 0, before the path, and as they come out of the path on input 1. Each
// processed picture is paired with the waiting references up to its number: PSNR of every
// comparison, latency and frame bits of the match, frame-type counts, until the run ends.
//
// 1. a = video_analysis_create(clock, capacity): capacity entries per series.
// 2. video_analysis_add_surface(a, input, picture) for every picture of both inputs (the
//    analysis references the references it keeps).
// 3. video_analysis_end_analysis(a, &results); video_analysis_results_to_string for a text.
// 4. video_analysis_destroy(a).
// No locking: one thread at a time (the analysis object serialises its callers).
#pragma once

#include <cstdint>

struct media_clock;
struct videosurface;

static const int VIDEO_ANALYSIS_NUM_FIFO = 2;
static const int VIDEO_ANALYSIS_FIFO_SIZE = 32;
static const int VIDEO_ANALYSIS_SERIES = 8;

enum video_analysis_series_t {
    VIDEO_ANALYSIS_PSNR_Y = 0,
    VIDEO_ANALYSIS_PSNR_U,
    VIDEO_ANALYSIS_PSNR_V,
    VIDEO_ANALYSIS_PSNR_Y_NS, // matched pairs only
    VIDEO_ANALYSIS_PSNR_U_NS,
    VIDEO_ANALYSIS_PSNR_V_NS,
    VIDEO_ANALYSIS_FRAME_BITS,
    VIDEO_ANALYSIS_LATENCY
};

struct video_analysis_input
{
    videosurface* pictures[VIDEO_ANALYSIS_FIFO_SIZE];
    uint32_t count;
    uint64_t last_timestamp;
    bool timestamp_seen;
};

struct video_analysis
{
    video_analysis_input inputs[VIDEO_ANALYSIS_NUM_FIFO];
    float* series_buffer;
    uint32_t capacity;
    uint32_t compared;
    uint32_t matched;
    float* series[VIDEO_ANALYSIS_SERIES];
    uint32_t skip_histogram[8];
    uint32_t discardable;
    uint32_t intra;
    uint32_t long_term_reference;
    uint32_t sp;
    uint32_t read_errors;
    uint64_t start_time; // ms
    media_clock* clock;
    bool debug;
};

struct video_analysis_statistic
{
    float min;
    float max;
    float mean;
    float standard_deviation;
    float sum;
    float percentile_5;
    float percentile_95;
    uint32_t count;
};

struct video_analysis_results
{
    video_analysis_statistic statistics[VIDEO_ANALYSIS_SERIES]; // video_analysis_series_t order
    float skip_percentages[8];
    float bit_rate; // bits per second
    float time;     // ms
    uint32_t compared;
    uint32_t matched;
    uint32_t discardable;
    uint32_t intra;
    uint32_t skipped; // compared - matched
    uint32_t long_term_reference;
    uint32_t sp;
    uint32_t frame_number_errors;
};

video_analysis* video_analysis_create(media_clock* clock, int capacity);
void video_analysis_destroy(video_analysis* a);
void video_analysis_reset_analysis(video_analysis* a);
void video_analysis_set_debug(video_analysis* a, bool on);
// input 0: references, 1: processed pictures. A null picture is ignored.
void video_analysis_add_surface(video_analysis* a, int input, videosurface* picture);
void video_analysis_end_analysis(video_analysis* a, video_analysis_results* results);
// The results as text (cut to size); returns the length written.
int video_analysis_results_to_string(char* buffer, int size, const video_analysis_results* r);
// One statistic over count values (the values stay in their order).
void video_analysis_process_data_point(const float* values, uint32_t count,
                                       video_analysis_statistic* out);
