#include "media/media_common/histogram/histogram.h"

#include "media/media_common/zv_media_util/media_memory.h"

#include <assert.h>
#include <cstdio>
#include <cstring>

namespace {

const char* const kHistogramSource = "media/media_common/histogram/histogram";
const float HISTOGRAM_DUMP_MIN_WEIGHT = 0.00001f;

} // namespace

histogram* histogram_create(media_block_allocator* allocator, float minimum, float maximum,
                            float bin_width)
{
    int n = static_cast<int>((maximum - minimum + 0.5f * bin_width) / bin_width);
    if (n < 1) {
        // A range narrower than half a bin still gets one bin to count in.
        n = 1;
    }
    unsigned size = static_cast<unsigned>(sizeof(histogram) + sizeof(float) * n);
    void* block = media_block_alloc(allocator, size);
    if (!block) {
        __assert_fail("h!=0", kHistogramSource, __LINE__, __func__);
    }
    std::memset(block, 0, size);
    histogram* h = static_cast<histogram*>(block);
    h->allocator = allocator;
    h->bins_count = n;
    h->inverse_width = 1.0f / bin_width;
    h->width = bin_width;
    h->half_width = 0.5f * bin_width;
    h->minimum = minimum;
    h->maximum = maximum;
    h->bins = reinterpret_cast<float*>(h + 1);
    return h;
}

void histogram_reset(histogram* h)
{
    h->total_weight = 0;
    h->additions = 0;
    std::memset(h->bins, 0, sizeof(float) * h->bins_count);
}

void histogram_destroy(histogram* h)
{
    if (h) {
        media_block_free(h->allocator, h);
    }
}

void histogram_add(histogram* h, float value, float weight)
{
    float offset = value - h->minimum;
    if (offset < 0) {
        offset = 0;
    }
    int bin = static_cast<int>((offset + h->half_width) * h->inverse_width);
    if (bin > h->bins_count - 1) {
        bin = h->bins_count - 1;
    }
    h->bins[bin] += weight;
    h->total_weight += weight;
    h->additions++;
}

void histogram_normalize(histogram* h)
{
    float total = h->total_weight;
    if (!(total > 0) || (total - 1.0f < 0.001f && 1.0f - total < 0.001f)) {
        return;
    }
    float scale = 1.0f / total;
    float sum = 0;
    for (int i = 0; i < h->bins_count; ++i) {
        h->bins[i] *= scale;
        sum += h->bins[i];
    }
    h->total_weight = sum;
}

void histogram_shift_left(histogram* h, float shift)
{
    int n = h->bins_count;
    for (float shifted = 0; shifted < shift; shifted += h->width) {
        if (n > 1) {
            h->bins[0] += h->bins[1];
            std::memmove(&h->bins[1], &h->bins[2], sizeof(float) * (n - 2));
            h->bins[n - 1] = 0;
        }
    }
}

void histogram_shift_right(histogram* h, float shift)
{
    int n = h->bins_count;
    for (float shifted = 0; shifted < shift; shifted += h->width) {
        if (n > 1) {
            h->bins[n - 1] += h->bins[n - 2];
            std::memmove(&h->bins[1], &h->bins[0], sizeof(float) * (n - 2));
            h->bins[0] = 0;
        }
    }
}

float histogram_get_centile(histogram* h, float fraction)
{
    float target = fraction * h->total_weight;
    float sum = 0;
    for (int i = 0; i < h->bins_count; ++i) {
        sum += h->bins[i];
        if (sum >= target) {
            return h->minimum + static_cast<float>(i) * h->width;
        }
    }
    return h->minimum + static_cast<float>(h->bins_count) * h->width;
}

void histogram_dump(histogram* h)
{
    std::printf("total is %f additions %d range %f->%f buckets %d\n", h->total_weight, h->additions,
                h->minimum, h->maximum, h->bins_count);
    float sum = 0;
    for (int i = 0; i < h->bins_count; ++i) {
        if (h->bins[i] > HISTOGRAM_DUMP_MIN_WEIGHT) {
            std::printf("bucket %d time %f weight %f sum %f\n", i,
                        h->minimum + static_cast<float>(i) * h->width, h->bins[i], sum);
        }
        sum += h->bins[i];
    }
    std::printf("sum is %f\n", sum);
    bool first = true;
    float previous = 0;
    for (int step = 0; step < 20; ++step) {
        float fraction = 0.005f + 0.05f * static_cast<float>(step);
        float centile = histogram_get_centile(h, fraction);
        if (first || centile != previous) {
            std::printf("%p: %d centile %f = %f ms\n", static_cast<void*>(h), step * 5, fraction,
                        centile);
        }
        first = false;
        previous = centile;
    }
}
