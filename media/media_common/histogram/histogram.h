// A fixed-bin float histogram with shifting and centile queries, used to track delay
// distributions. Bin i covers values around minimum + i x width; values below the range land in
// the first bin, values above it in the last.
//
// 1. histogram_create(block allocator, minimum, maximum, bin width): one zeroed block.
// 2. histogram_add(h, value, weight); histogram_get_centile(h, fraction); shift and normalise
//    as the tracked quantity moves.
// 3. histogram_destroy(h).
// A histogram belongs to one thread at a time.
#pragma once

struct media_block_allocator;

struct histogram
{
    media_block_allocator* allocator;
    int additions;
    int bins_count;
    float inverse_width;
    float width;
    float half_width;
    float minimum;
    float maximum;
    float total_weight;
    float* bins;
};

histogram* histogram_create(media_block_allocator* allocator, float minimum, float maximum,
                            float bin_width);
void histogram_reset(histogram* h);
// Null is ignored.
void histogram_destroy(histogram* h);
void histogram_add(histogram* h, float value, float weight);
// Scales the bins to a total weight of 1 (when it is positive and not already within 0.001).
void histogram_normalize(histogram* h);
// Moves the weights by whole bins towards lower (left) or higher (right) values, at least shift
// in value; weight pushed past the edge stays in the edge bin.
void histogram_shift_left(histogram* h, float shift);
void histogram_shift_right(histogram* h, float shift);
// The lower edge of the bin where the running sum from the lowest bin reaches fraction x total.
float histogram_get_centile(histogram* h, float fraction);
// Prints the bins and the centiles to standard output.
void histogram_dump(histogram* h);
