// Video analysis: pairing processed pictures with their references by the embedded frame
// numbers (skipped references, pictures from before the references, repeated timestamps),
// the statistics of a series, and an analysis without a match.
#include "media/video/video_analysis/video_analysis.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

media_clock* testClock()
{
    static media_clock* clock = media_clock_create(
        zv_media_get_default_media_environment()->default_block_allocator, 2000, -1);
    return clock;
}

// A numbered picture: grey level luma, capture time and timestamp at 90 kHz.
videosurface* numbered(int number, uint64_t timestamp, int luma = 100, uint32_t flags = 0)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 176, 144, 0);
    for (int y = 0; y < 144; y++)
        memset(s->y + y * s->stride_y, luma, 176);
    for (int y = 0; y < 72; y++) {
        memset(s->u + y * s->stride_uv, 128, 88);
        memset(s->v + y * s->stride_uv, 128, 88);
    }
    videosurface_write_number(s, number);
    s->metadata.sample_time = timestamp;
    s->metadata.flags |= flags;
    s->metadata.coded_bits = 1000;
    videosurface_set_source_creation_time(s, timestamp);
    return s;
}

void add(video_analysis* a, int input, videosurface* s)
{
    video_analysis_add_surface(a, input, s);
    videosurface_destroy(s);
}

TEST(VideoAnalysis, PairsProcessedPicturesWithTheirReferences)
{
    struct Case
    {
        const char* title;
        std::vector<int> references;
        int processed;
        uint32_t compared, matched, left;
        int histogram_entry; // -1: none
    } cases[] = {
        {"three references up to the number", {10, 11, 12}, 12, 3, 1, 0, 2},
        {"an exact match", {10, 11}, 10, 1, 1, 1, 0},
        {"a picture older than every reference", {10, 11}, 9, 0, 0, 2, -1},
        {"no reference waiting", {}, 5, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        video_analysis* a = video_analysis_create(testClock(), 100);
        uint64_t t = 3000, match_time = 0;
        for (int n : c.references) {
            add(a, 0, numbered(n, t));
            if (n <= c.processed)
                match_time = t;
            t += 3000;
        }
        // Processed 4.5 ms (405 ticks) after its reference was captured.
        add(a, 1, numbered(c.processed, match_time + 405, 102));
        EXPECT_EQ(a->compared, c.compared);
        EXPECT_EQ(a->matched, c.matched);
        EXPECT_EQ(a->inputs[0].count, c.left);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(a->skip_histogram[i], i == c.histogram_entry ? 1u : 0u) << i;
        video_analysis_results r;
        video_analysis_end_analysis(a, &r);
        EXPECT_EQ(r.compared, c.compared);
        EXPECT_EQ(r.skipped, c.compared - c.matched);
        EXPECT_EQ(r.statistics[VIDEO_ANALYSIS_PSNR_Y].count, c.compared);
        if (c.matched == 1) {
            // Luma 102 against 100 away from the number patterns: 20 log10(255 / ~2).
            EXPECT_GT(r.statistics[VIDEO_ANALYSIS_PSNR_Y_NS].mean, 35.0f);
            EXPECT_NEAR(r.statistics[VIDEO_ANALYSIS_LATENCY].mean, 4.5f, 0.01f);
        } else {
            // No match: the matched-pair statistics are all zero.
            EXPECT_EQ(r.statistics[VIDEO_ANALYSIS_PSNR_Y_NS].mean, 0.0f);
            EXPECT_EQ(r.statistics[VIDEO_ANALYSIS_PSNR_Y_NS].min, 0.0f);
            EXPECT_EQ(r.statistics[VIDEO_ANALYSIS_PSNR_Y_NS].max, 0.0f);
            EXPECT_EQ(r.statistics[VIDEO_ANALYSIS_PSNR_Y_NS].sum, 0.0f);
        }
        video_analysis_destroy(a);
    }
}

TEST(VideoAnalysis, RepeatedTimestampsAndFrameFlags)
{
    video_analysis* a = video_analysis_create(testClock(), 100);
    add(a, 0, numbered(1, 3000));
    add(a, 0, numbered(2, 3000)); // same timestamp: ignored
    EXPECT_EQ(a->inputs[0].count, 1u);
    add(a, 0, numbered(2, 6000));
    add(a, 1, numbered(1, 6100, 100, 0x8 | 0x20000));
    add(a, 1, numbered(2, 6100, 100, 0x10)); // same timestamp on input 1: ignored
    EXPECT_EQ(a->matched, 1u);
    add(a, 1, numbered(2, 9000, 100, 0x100));
    EXPECT_EQ(a->matched, 2u);
    EXPECT_EQ(a->intra, 1u);
    EXPECT_EQ(a->discardable, 1u);
    EXPECT_EQ(a->long_term_reference, 0u);
    EXPECT_EQ(a->sp, 1u);
    // An unreadable number (the patterns do not fit) is counted, not fatal.
    videosurface* blank = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 32, 32, 0);
    videosurface_set_source_creation_time(blank, 12000);
    blank->metadata.sample_time = 12000;
    add(a, 1, blank);
    EXPECT_EQ(a->read_errors, 1u);
    video_analysis_results r;
    video_analysis_end_analysis(a, &r);
    char text[4096];
    const int n = video_analysis_results_to_string(text, sizeof text, &r);
    EXPECT_EQ(n, int(strlen(text)));
    EXPECT_NE(std::string(text).find("    Encoded Frames 2\n"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("   FrameNum errors 1\n"), std::string::npos);
    // A short buffer is cut, not overrun.
    EXPECT_EQ(video_analysis_results_to_string(text, 10, &r), 9);
    video_analysis_destroy(a);
}

TEST(VideoAnalysis, StatisticOfTwentyValues)
{
    std::vector<float> values;
    for (int i = 0; i < 20; i++)
        values.push_back(float((i * 7) % 20 + 1)); // 1..20 shuffled
    video_analysis_statistic s;
    video_analysis_process_data_point(values.data(), 20, &s);
    EXPECT_EQ(s.percentile_5, 2.0f);   // sorted[1]
    EXPECT_EQ(s.percentile_95, 20.0f); // sorted[19]
    EXPECT_EQ(s.min, 1.0f);
    EXPECT_EQ(s.max, 20.0f);
    EXPECT_EQ(s.sum, 210.0f);
    EXPECT_EQ(s.mean, 10.5f);
    EXPECT_NEAR(s.standard_deviation, 5.766f, 0.001f);
    EXPECT_EQ(s.count, 20u);
}

TEST(VideoAnalysis, FullReferenceQueueDropsTheNewest)
{
    video_analysis* a = video_analysis_create(testClock(), 10);
    for (int i = 0; i < 33; i++)
        add(a, 0, numbered(i, 3000 * uint64_t(i + 1)));
    EXPECT_EQ(a->inputs[0].count, 32u);
    // The series stop at their capacity.
    add(a, 1, numbered(31, 200000));
    EXPECT_EQ(a->compared, 10u);
    EXPECT_EQ(a->inputs[0].count, 0u);
    video_analysis_destroy(a);
}

} // namespace
