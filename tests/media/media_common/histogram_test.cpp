#include "media/media_common/histogram/histogram.h"

#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> bins(const histogram* h)
{
    return std::vector<float>(h->bins, h->bins + h->bins_count);
}

class Histogram : public testing::Test
{
protected:
    void SetUp() override
    {
        m_h = histogram_create(zv_media_get_default_block_allocator(), 0, 100, 10);
    }
    void TearDown() override { histogram_destroy(m_h); }
    histogram* m_h = nullptr;
};

TEST_F(Histogram, BinsAndTheirEdges)
{
    EXPECT_EQ(10, m_h->bins_count);
    const struct
    {
        float value;
        int bin;
    } cases[] = {{-5, 0}, {0, 0}, {4.9f, 0}, {5, 1}, {14, 1}, {15, 2}, {94, 9}, {99, 9}, {1000, 9}};
    for (const auto& c : cases) {
        histogram_reset(m_h);
        histogram_add(m_h, c.value, 2);
        std::vector<float> expected(10, 0.0f);
        expected[c.bin] = 2;
        EXPECT_EQ(expected, bins(m_h)) << c.value;
        EXPECT_EQ(2.0f, m_h->total_weight);
        EXPECT_EQ(1, m_h->additions);
    }
    histogram* narrow = histogram_create(zv_media_get_default_block_allocator(), -300, 1000, 5);
    EXPECT_EQ(260, narrow->bins_count);
    histogram_destroy(narrow);
    histogram_destroy(nullptr);
}

TEST_F(Histogram, CentilesOfEqualWeights)
{
    for (float value : {0.0f, 10.0f, 20.0f, 30.0f}) {
        histogram_add(m_h, value, 1);
    }
    EXPECT_EQ(10.0f, histogram_get_centile(m_h, 0.5f));
    EXPECT_EQ(0.0f, histogram_get_centile(m_h, 0.0f));
    EXPECT_EQ(0.0f, histogram_get_centile(m_h, 0.25f));
    EXPECT_EQ(20.0f, histogram_get_centile(m_h, 0.51f));
    EXPECT_EQ(30.0f, histogram_get_centile(m_h, 1.0f));
    EXPECT_EQ(100.0f, histogram_get_centile(m_h, 1.5f)) << "never reached: past the last bin";
    histogram_dump(m_h);
}

TEST_F(Histogram, ShiftsKeepTheEdgeWeight)
{
    for (int i = 0; i < 10; ++i) {
        histogram_add(m_h, static_cast<float>(i * 10), static_cast<float>(i + 1));
    }
    histogram_shift_left(m_h, 10);
    EXPECT_EQ((std::vector<float>{3, 3, 4, 5, 6, 7, 8, 9, 10, 0}), bins(m_h));
    histogram_shift_left(m_h, 15); // two bins: 0 and 10 are both below 15
    EXPECT_EQ((std::vector<float>{10, 5, 6, 7, 8, 9, 10, 0, 0, 0}), bins(m_h));
    histogram_shift_right(m_h, 30);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 10, 5, 6, 7, 8, 9, 10}), bins(m_h));
    histogram_shift_right(m_h, 5);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 10, 5, 6, 7, 8, 19}), bins(m_h));
    histogram_shift_left(m_h, 0);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 10, 5, 6, 7, 8, 19}), bins(m_h)) << "no shift";
    EXPECT_EQ(55.0f, m_h->total_weight);
}

TEST_F(Histogram, NormaliseScalesToAWeightOfOne)
{
    histogram_add(m_h, 0, 1);
    histogram_add(m_h, 50, 3);
    histogram_normalize(m_h);
    EXPECT_FLOAT_EQ(0.25f, m_h->bins[0]);
    EXPECT_FLOAT_EQ(0.75f, m_h->bins[5]);
    EXPECT_FLOAT_EQ(1.0f, m_h->total_weight);

    histogram_reset(m_h);
    histogram_add(m_h, 0, 1.0005f);
    histogram_normalize(m_h);
    EXPECT_EQ(1.0005f, m_h->bins[0]) << "within 0.001 of one: left alone";
    histogram_reset(m_h);
    histogram_normalize(m_h);
    EXPECT_EQ(0.0f, m_h->total_weight) << "empty: left alone";
}

} // namespace
