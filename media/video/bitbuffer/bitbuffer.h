// A fixed-size buffer to which bit ranges of other buffers are appended: the H.261 and H.263
// decoders rebuild a coded picture from RTP payloads that start and end in the middle of bytes.
// Bits are numbered from the most significant bit of each byte.
//
// 1. bb = bitbuffer_create(bytes) (the capacity is rounded up to a multiple of 8).
// 2. bitbuffer_add(bb, payload, start_bit, end_bit) per piece; a piece that does not fit sets
//    the overflow flag and appends nothing (check with bitbuffer_check_overflow).
// 3. bitbuffer_get_start / bitbuffer_get_length: the bytes so far; bitbuffer_reset to reuse.
// 4. bitbuffer_destroy.
// One thread at a time. An appended piece is read exactly from start_bit to end_bit: nothing
// after the byte that holds the last bit is touched.
#pragma once

#include <cstdint>

static const uint8_t END_MARKER_BYTE = 234;
static const uint8_t END_MARKER_BYTE_DEAD = 34;

// The data follows the record, then one end marker byte.
struct bitbuffer
{
    uint8_t* buf;
    int32_t num_bytes;
    int32_t num_bits;
    int32_t overflow;
};

bitbuffer* bitbuffer_create(int size);
void bitbuffer_reset(bitbuffer* bb);
// Appends bits start_bit to end_bit - 1 of src.
void bitbuffer_add(bitbuffer* bb, const uint8_t* src, int start_bit, int end_bit);
bool bitbuffer_check_overflow(bitbuffer* bb);
uint8_t* bitbuffer_get_start(bitbuffer* bb);
// Whole bytes holding the bits so far.
int bitbuffer_get_length(bitbuffer* bb);
void bitbuffer_destroy(bitbuffer* bb);
