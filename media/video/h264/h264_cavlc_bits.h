// The bit reader of the CAVLC slice data: the next bits at the top of a 64-bit cache, refilled
// by whole bytes with one 8-byte load and no branch, so that nothing waits on how many bits the
// last code took (the refill test of a word-at-a-time reader mispredicted on about every other
// block). A refill leaves at least 56 bits; callers refill before each code or group of codes
// that fits in them.
//
// The data must be followed by 8 zero bytes (the decoder's unescaped copy of each unit is): a
// load is never placed past the end of the data, so it reads at most those 8 bytes beyond, and
// bits past the end read as zero, as with bs_rd. Reading past the end never fails; the count of
// bits left goes negative, which callers test.
#pragma once

#include "media/media_common/bitstream/bitstream.h"

#include <cstdint>
#include <cstring>

struct h264_cavlc_bits
{
    uint64_t cache;      // next bits from the highest; those below `count` are zero or
                         // the stream's own next bits
    int32_t count;       // valid bits at the top of cache
    int32_t next;        // byte offset of the next load (may pass the end)
    int32_t end;         // bytes of data
    int32_t length_bits; // bits of data
    const unsigned char* buf;
};

__attribute__((always_inline)) inline void h264_cavlc_bits_refill(h264_cavlc_bits* b)
{
    int at = b->next < b->end ? b->next : b->end;
    uint64_t word;
    std::memcpy(&word, b->buf + at, 8);
    b->cache |= __builtin_bswap64(word) >> b->count;
    b->next += (63 - b->count) >> 3;
    b->count |= 56;
}

// The reader at the position of a bs_rd over the same data.
inline h264_cavlc_bits h264_cavlc_bits_from(const bs_rd* rd)
{
    h264_cavlc_bits b;
    int used = bs_rd_bits_used(rd);
    b.buf = rd->buf;
    b.length_bits = rd->buf_len_bits;
    b.end = static_cast<int32_t>((static_cast<int64_t>(rd->buf_len_bits) + 7) / 8);
    b.next = used >> 3;
    b.count = 0;
    b.cache = 0;
    h264_cavlc_bits_refill(&b);
    b.cache <<= used & 7;
    b.count -= used & 7;
    return b;
}

// A bs_rd over the same data at the reader's position.
inline void h264_cavlc_bits_to(const h264_cavlc_bits* b, bs_rd* rd)
{
    // As bs_rd_init leaves it after reading `used` bits: the two words from the last whole
    // word consumed in the cache.
    int used = 8 * b->next - b->count;
    rd->buf = b->buf;
    rd->buf_len_bits = b->length_bits;
    rd->buf_pos = 4 * (used >> 5);
    uint64_t high = bs_rd_load_word(rd);
    rd->buf_pos += 4;
    rd->mb = (high << 32) | bs_rd_load_word(rd);
    rd->buf_pos += 4;
    rd->mb_bits = 64 - (used & 31);
}

inline int h264_cavlc_bits_left(const h264_cavlc_bits* b)
{
    return b->length_bits - (8 * b->next - b->count);
}

// The next n bits (1 <= n <= 32, and no more than count) without consuming them.
__attribute__((always_inline)) inline unsigned h264_cavlc_bits_peek(const h264_cavlc_bits* b, int n)
{
    return static_cast<unsigned>(b->cache >> (64 - n));
}

// Consumes n bits (0 <= n <= count).
__attribute__((always_inline)) inline void h264_cavlc_bits_skip(h264_cavlc_bits* b, int n)
{
    b->cache <<= n;
    b->count -= n;
}

// The next n bits (1 <= n <= 32), refilled first.
__attribute__((always_inline)) inline unsigned h264_cavlc_bits_read(h264_cavlc_bits* b, int n)
{
    h264_cavlc_bits_refill(b);
    unsigned value = h264_cavlc_bits_peek(b, n);
    h264_cavlc_bits_skip(b, n);
    return value;
}

// The code number of the next ue(v) code, at most max; a prefix of 32 zero bits consumes those
// bits and gives max, as bs_rd_read_ue. *bad (when given) is set for a code above max or a
// prefix of 32 zeros.
__attribute__((always_inline)) inline unsigned h264_cavlc_bits_ue(h264_cavlc_bits* b, unsigned max,
                                                                  bool* bad = nullptr)
{
    h264_cavlc_bits_refill(b);
    uint64_t cache = b->cache;
    // Prefixes up to 27 zeros: the prefix, its one bit and the suffix fit in the 56 bits.
    if (cache >= (uint64_t(1) << 36)) {
        int zeros = __builtin_clzll(cache);
        int length = 2 * zeros + 1;
        unsigned code = static_cast<unsigned>(cache >> (64 - length)) - 1;
        h264_cavlc_bits_skip(b, length);
        if (code > max) {
            if (bad) {
                *bad = true;
            }
            return max;
        }
        return code;
    }
    // Longer prefixes (only in damaged data): zeros up to 32, then the suffix.
    int zeros = 0;
    while (zeros < 32 && h264_cavlc_bits_read(b, 1) == 0) {
        ++zeros;
    }
    if (zeros == 32) {
        if (bad) {
            *bad = true;
        }
        return max;
    }
    uint64_t code = (uint64_t(1) << zeros) - 1;
    if (zeros > 0) {
        code += h264_cavlc_bits_read(b, zeros);
    }
    if (code > max) {
        if (bad) {
            *bad = true;
        }
        return max;
    }
    return static_cast<unsigned>(code);
}

// se(v) as bs_rd_read_se: a prefix of 32 zeros gives the value of code number 2^32 - 1.
__attribute__((always_inline)) inline int h264_cavlc_bits_se(h264_cavlc_bits* b)
{
    bool bad = false;
    unsigned code = h264_cavlc_bits_ue(b, 0xFFFFFFFFu, &bad);
    if (code & 1) {
        return static_cast<int>((code >> 1) + 1);
    }
    return -static_cast<int>(code >> 1);
}
