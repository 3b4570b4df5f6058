// The debug graphs: which series the "graph" key lets in, aggregation intervals, the plot grid,
// the range of a flat series and the display thread. The module's state lives for the process,
// so each test writes the configuration it needs and reads it again with check_graph_config.
#include "common/zv_environment/zv_environment.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/graph/graph_internal.h"
#include "media/video/videoutils/videoutils.h"
#include "tests/fakes/fake_video_neighbours.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::atomic<unsigned long long> s_now_us{1000000000};

unsigned long long fakeMicroseconds()
{
    return s_now_us.load();
}

class DebugGraphs : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zv_environment_initialise_multithreading(nullptr);
        zv_set_microsecond_clock_fn(fakeMicroseconds);
        graph_set_window(fakevideo::displayCreate, fakevideo::displayDraw);
        s_surfaces = surfacesInUse();
    }
    static void TearDownTestSuite()
    {
        // The display thread draws for as long as the graphs are on: turn them off and wait for
        // the pictures of its last drawing to go, so later tests count only their own surfaces.
        videotest::removeMediaConfig();
        check_graph_config();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (surfacesInUse() > s_surfaces && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        zv_set_microsecond_clock_fn(nullptr);
    }
    static uint32_t surfacesInUse()
    {
        videosurface_stats stats;
        videosurface_get_stats(&stats);
        return stats.surfaces_in_use;
    }
    static void configure(const std::string& content)
    {
        videotest::writeMediaConfig(content);
        check_graph_config();
    }

    static videosurface* black(int w, int h)
    {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
        videosurface_clear(s);
        return s;
    }

    static uint8_t lumaAt(const videosurface* s, int x, int y) { return s->y[y * s->stride_y + x]; }

    static uint32_t s_surfaces;
};

uint32_t DebugGraphs::s_surfaces = 0;

} // namespace

TEST_F(DebugGraphs, WithoutTheKeyNothingIsRecordedOrDrawn)
{
    int creates = fakevideo::displayCreates();
    configure("# no graphs here\nother = 1\n");
    // A name no other test records: the datasets live as long as the program.
    real_graph_data("decoder delay", nullptr, 1.0f, 0, 10);
    EXPECT_EQ(nullptr, graph_find_dataset("decoder delay"));
    videosurface* s = black(64, 64);
    videosurface* out = overlay_graphs(s, false);
    EXPECT_EQ(s, out);
    EXPECT_EQ(0, lumaAt(s, 6, 6));
    videosurface_destroy(out);
    videosurface_destroy(s);
    EXPECT_EQ(nullptr, overlay_graphs(nullptr, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(creates, fakevideo::displayCreates());
}

TEST_F(DebugGraphs, FilterAggregationGridRangeAndDisplay)
{
    configure("graph = rtp, avg, s1 s2 s3 s4\n");
    s_now_us = 2000000000;

    // Only names inside the key's value are kept; objects get series of their own.
    struct Name
    {
        const char* name;
        bool kept;
    };
    const Name names[] = {{"rtp", true}, {"rtp jitter", false}, {"jitter", false}};
    for (const Name& n : names) {
        real_graph_data(n.name, nullptr, 5.0f, 0, 10);
        EXPECT_EQ(n.kept, graph_find_dataset(n.name) != nullptr) << n.name;
    }
    int object = 0;
    real_graph_data("rtp", &object, 1.0f, 0, 10);
    char per_object[64];
    std::snprintf(per_object, sizeof(per_object), "rtp:%p", static_cast<void*>(&object));
    EXPECT_NE(nullptr, graph_find_dataset(per_object));

    // One visible series... two, in fact: plots go on a grid of at least 2 x 2.
    videosurface* s = black(320, 320);
    videosurface* out = overlay_graphs(s, true);
    ASSERT_NE(s, out);
    EXPECT_EQ(128, lumaAt(out, 16, 16));  // plot frame of cell 0 at 0.1 of 160
    EXPECT_EQ(128, lumaAt(out, 176, 16)); // cell 1
    EXPECT_EQ(0, lumaAt(out, 16, 176));   // cell 2 empty
    EXPECT_EQ(0, lumaAt(s, 16, 16));      // drawn on a copy
    videosurface_destroy(out);

    // A flat series is drawn over a range of 0.2 around its value.
    const graph_data* flat = graph_find_dataset("rtp");
    ASSERT_NE(nullptr, flat);
    EXPECT_NEAR(4.902f, flat->range_min, 1e-4);
    EXPECT_NEAR(5.098f, flat->range_max, 1e-4);

    // An average over a 10 s window is stored every 10 s / 512 = 19531 microseconds.
    unsigned long long start = s_now_us;
    for (int i = 0; i <= 1000; ++i) {
        s_now_us = start + i * 100ull;
        real_graph_data("avg", nullptr, static_cast<float>(i), GRAPH_FLAG_AVERAGE, 10);
    }
    const graph_data* avg = graph_find_dataset("avg");
    ASSERT_NE(nullptr, avg);
    // The first sample is stored as it is; the first interval closes at once (nothing was
    // stored before it), the later ones after 19531 us.
    ASSERT_EQ(7, avg->num_points);
    EXPECT_EQ(0.0f, avg->points[0].value);
    EXPECT_EQ(start + 200, avg->points[1].time);
    for (int p = 1; p < avg->num_points; ++p) {
        unsigned long long gap = avg->points[p].time - avg->points[p - 1].time;
        if (p > 1) {
            EXPECT_GE(gap, 19531u) << p;
            EXPECT_LT(gap, 19631u) << p;
        }
        // The mean of the samples i of the interval (first .. last, 100 us apart).
        int last = static_cast<int>((avg->points[p].time - start) / 100);
        int first = static_cast<int>((avg->points[p - 1].time - start) / 100) + 1;
        EXPECT_FLOAT_EQ((first + last) / 2.0f, avg->points[p].value) << p;
    }

    // Five visible series: a 3 x 3 grid; a static one is always visible.
    const float values[] = {1, 2, 3};
    real_graph_dataset("s1", nullptr, values, -1, 1, 3, GRAPH_FLAG_ZERO_MARKER);
    real_graph_dataset("s2", nullptr, values, 0, 0, 3, GRAPH_FLAG_BARS | GRAPH_FLAG_ZERO);
    out = overlay_graphs(s, true);
    EXPECT_EQ(128, lumaAt(out, 10, 10));   // cell 0 at 0.1 of 106
    EXPECT_EQ(128, lumaAt(out, 116, 116)); // cell 4
    EXPECT_EQ(0, lumaAt(out, 222, 222));   // cell 8 empty
    videosurface_destroy(out);
    videosurface_destroy(s);

    // The display thread shows the plots on a 1280 x 720 picture of its own.
    const auto drawn = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fakevideo::displayDraws() == 0 && std::chrono::steady_clock::now() < drawn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(fakevideo::displayDraws(), 0);
    EXPECT_EQ(1, fakevideo::displayCreates());
    EXPECT_EQ(1280 * 65536 + 720, fakevideo::lastDisplayDrawSize());
}
