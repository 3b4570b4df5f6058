// The video scaler node: its eight-picture queue, the frame-rate cap and its output size.
#include "media/video/video_scaler/video_scaler.h"

#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/video_nodes/video_node_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using videonodetest::env;
using videonodetest::picture;
using videonodetest::TestConsumer;

class ScalerNode : public ::testing::Test
{
protected:
    void SetUp() override { m_sc = video_scaler_create(env()->default_block_allocator); }
    void TearDown() override
    {
        if (m_consumer.input.connected_to) {
            video_disconnect(video_scaler_get_output(m_sc));
        }
        video_scaler_destroy(m_sc);
        // The node's scalings are jobs of the process's shared work queue: they are run (or,
        // their pictures dropped, abandoned) here, not left holding their surfaces for
        // whichever suite next counts surfaces in use.
        work_queue_execute_all();
    }
    int push(uint64_t timestamp)
    {
        videosurface* s = picture(64, 48, static_cast<uint32_t>(timestamp));
        s->metadata.sample_time = timestamp;
        video_input* in = video_scaler_get_input(m_sc);
        int n = in->push(in->consumer_context, s);
        videosurface_destroy(s);
        return n;
    }
    void connect() { video_connect(video_scaler_get_output(m_sc), &m_consumer.input); }

    video_scaler* m_sc = nullptr;
    TestConsumer m_consumer;
};

TEST_F(ScalerNode, NinthPushIsRefusedAndOneRunTakesTheEight)
{
    testing::internal::CaptureStdout();
    std::vector<int> lengths;
    for (int i = 0; i < 9; i++) {
        lengths.push_back(push(i));
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 8}), lengths);
    EXPECT_EQ("video scaler: dropped surface as fifo full\n", out);
    video_scaler_process(m_sc);
    EXPECT_EQ(8, m_sc->queue_length) << "nothing happens without a consumer";
    EXPECT_TRUE(m_consumer.sizes.empty());
    connect();
    video_scaler_process(m_sc);
    EXPECT_EQ(0, m_sc->queue_length);
    ASSERT_EQ(8u, m_consumer.sizes.size());
    EXPECT_EQ(std::make_pair(352, 288), m_consumer.sizes[0]) << "a fresh node outputs 352x288";
}

TEST_F(ScalerNode, MinimumFramePeriodSkipsPicturesTooCloseToTheLastOutput)
{
    struct Case
    {
        const char* title;
        int period;
        std::vector<uint64_t> timestamps;
        std::vector<bool> output;
    };
    const Case cases[] = {
        {"30 per second from 60", 3000, {0, 1500, 3000, 4500, 6000}, {1, 0, 1, 0, 1}},
        {"2950 ticks is output", 3000, {10000, 12950}, {1, 1}},
        {"2949 ticks is skipped", 3000, {10000, 12949}, {1, 0}},
        {"equal or older times pass", 3000, {10000, 10000, 9000}, {1, 1, 1}},
        {"no cap", 0, {0, 1, 2}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        m_consumer.sizes.clear();
        SetUp();
        video_scaler_set_min_frame_period(m_sc, c.period);
        video_scaler_set_size(m_sc, 32, 24);
        connect();
        std::vector<bool> output;
        for (uint64_t t : c.timestamps) {
            size_t before = m_consumer.sizes.size();
            push(t);
            video_scaler_process(m_sc);
            output.push_back(m_consumer.sizes.size() > before);
        }
        EXPECT_EQ(c.output, output);
        if (!m_consumer.sizes.empty()) {
            EXPECT_EQ(std::make_pair(32, 24), m_consumer.sizes.back());
        }
    }
}

TEST_F(ScalerNode, BehaviourKeepsTheOutputSizeWhenPaddingOrCropping)
{
    video_scaler_set_size(m_sc, 64, 64);
    video_scaler_set_behaviour(m_sc, true, false);
    connect();
    push(0);
    video_scaler_set_behaviour(m_sc, true, true);
    push(1);
    video_scaler_process(m_sc);
    ASSERT_EQ(2u, m_consumer.sizes.size());
    EXPECT_EQ(std::make_pair(64, 64), m_consumer.sizes[0]);
    EXPECT_EQ(std::make_pair(64, 64), m_consumer.sizes[1]);
}

} // namespace
