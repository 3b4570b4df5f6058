// Bit fields most significant bit first: bs_wr writes and bs_rd reads them, including the
// unsigned and signed Exp-Golomb codes ue(v) and se(v) of ITU-T H.264 clause 9.1. Both keep a
// 64-bit cache and move whole 32-bit big-endian words between it and the buffer. The codec and
// layout code save and restore the members directly, so their order and meaning are fixed.
//
// Writer:
// 1. bs_wr_init(&w, buffer, length in bytes). The buffer needs room for the written bits
//    rounded up to a whole 32-bit word; nothing is checked while writing.
// 2. bs_wr_write / _ue / _se / _byte_align as needed.
// 3. bs_wr_flush stores the pending bits (repeatable; writing may go on afterwards) and stops
//    the process when the words written have run past the buffer.
//
// Reader:
// 1. bs_rd_init(&r, data, length in bits).
// 2. bs_rd_read / _ue / _se / _align. The reader never fails and never loads a byte past its
//    data (the length in bits rounded up to bytes): missing bytes read as zero and
//    bs_rd_bits_left goes negative, which callers test before each field.
// A writer or reader belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>

struct bs_wr
{
    unsigned char* buf;
    int32_t buf_len;  // bytes
    int32_t buf_used; // bytes stored, a multiple of 4
    uint64_t mb;      // pending bits in the low mb_used bits, oldest highest
    int32_t mb_used;  // 0 to 31 between calls
};

struct bs_rd
{
    const unsigned char* buf;
    int32_t buf_len_bits;
    int32_t buf_pos; // byte position of the next 32-bit load
    uint64_t mb;     // unread bits in the low mb_bits bits
    int32_t mb_bits; // 33 to 64 between calls
};

// ---------------------------------------------------------------------------------------------
// Writer

void bs_wr_init(bs_wr* w, unsigned char* buffer, int length);
// Appends the low n bits of value (1 <= n <= 32); value must not have bits above bit n - 1.
inline void bs_wr_write(bs_wr* w, unsigned value, int n)
{
    w->mb = (w->mb << n) + value;
    w->mb_used += n;
    if (w->mb_used >= 32) {
        w->mb_used -= 32;
        uint32_t word = static_cast<uint32_t>(w->mb >> w->mb_used);
        unsigned char* p = w->buf + w->buf_used;
        p[0] = static_cast<unsigned char>(word >> 24);
        p[1] = static_cast<unsigned char>(word >> 16);
        p[2] = static_cast<unsigned char>(word >> 8);
        p[3] = static_cast<unsigned char>(word);
        w->buf_used += 4;
    }
}
void bs_wr_write_ue(bs_wr* w, unsigned v);
void bs_wr_write_se(bs_wr* w, int v);
// Writes `bit` until the bit count is a multiple of 8.
void bs_wr_byte_align(bs_wr* w, int bit);
// Stores the pending bits left-aligned in one word at the current position without advancing;
// returns the buffer's capacity in bits.
int bs_wr_flush(bs_wr* w);
int bs_wr_num_bits(const bs_wr* w);
// Removes the first n bytes of the stream; bytes beyond those stored come from the oldest
// pending bits (there must be enough of them).
void bs_wr_remove_bytes_from_start(bs_wr* w, int n);

// ---------------------------------------------------------------------------------------------
// Reader

// The big-endian word at the reader's load position; bytes past the data read as zero. The
// codec's own readers refill their caches through it too.
inline uint32_t bs_rd_load_word(const bs_rd* r)
{
    int pos = r->buf_pos;
    int end = static_cast<int>((static_cast<int64_t>(r->buf_len_bits) + 7) / 8);
    if (pos >= 0 && pos + 4 <= end) {
        const unsigned char* p = r->buf + pos;
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word <<= 8;
        if (pos + i >= 0 && pos + i < end) {
            word |= r->buf[pos + i];
        }
    }
    return word;
}

void bs_rd_init(bs_rd* r, const unsigned char* data, int length_bits);
// The next n bits (1 <= n <= 32). Always inlined: a call would also move the caller's reader
// (often a local copy kept in registers) out to memory.
__attribute__((always_inline)) inline unsigned bs_rd_read(bs_rd* r, int n)
{
    r->mb_bits -= n;
    unsigned value = static_cast<unsigned>((r->mb >> r->mb_bits) & ((uint64_t(1) << n) - 1));
    if (r->mb_bits <= 32) {
        r->mb = (r->mb << 32) | bs_rd_load_word(r);
        r->mb_bits += 32;
        r->buf_pos += 4;
    }
    return value;
}
// The code number of a ue(v) code whose prefix has 16 or more zeros; false when it has 32 (they
// are consumed).
bool bs_rd_read_long_ue_code(bs_rd* r, unsigned* code);
// The code number of the next ue(v) code; false when its prefix has 32 zero bits (consumed).
// Inline: codes with prefixes below 16 zeros, nearly all, are one read with no call.
inline bool bs_rd_read_ue_code(bs_rd* r, unsigned* code)
{
    uint32_t next = static_cast<uint32_t>(r->mb >> (r->mb_bits - 32));
    if (next >= 0x10000) {
        // The prefix, its one bit and the suffix in one read: the prefix adds nothing to the
        // value, and no branch waits on whether there is one.
        *code = bs_rd_read(r, 2 * __builtin_clz(next) + 1) - 1;
        return true;
    }
    return bs_rd_read_long_ue_code(r, code);
}
// The next ue(v) code number, at most max. A prefix of 32 zero bits consumes those bits and
// gives max.
inline unsigned bs_rd_read_ue(bs_rd* r, unsigned max)
{
    unsigned code = 0;
    if (!bs_rd_read_ue_code(r, &code)) {
        return max;
    }
    return code < max ? code : max;
}
// The same; a code number above max sets *error (never cleared) and gives max.
inline unsigned bs_rd_read_ue_with_error_check(bs_rd* r, unsigned max, bool* error)
{
    unsigned code = 0;
    if (!bs_rd_read_ue_code(r, &code) || code > max) {
        *error = true;
        return max;
    }
    return code;
}
inline int bs_rd_read_se(bs_rd* r)
{
    unsigned code = 0;
    if (!bs_rd_read_ue_code(r, &code)) {
        code = 0xFFFFFFFFu;
    }
    if (code & 1) {
        return static_cast<int>((code >> 1) + 1);
    }
    return -static_cast<int>(code >> 1);
}
// Length less bits consumed: negative after reading past the end.
int bs_rd_bits_left(const bs_rd* r);
int bs_rd_bits_used(const bs_rd* r);
// Consumes bits until the bits consumed are a multiple of n.
void bs_rd_align(bs_rd* r, int n);
