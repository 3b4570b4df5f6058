#include "media/media_common/bitstream/bitstream.h"

#include "media/media_common/include/zv_media_debug.h"

namespace {

int bsBitLength(uint64_t v)
{
    return v == 0 ? 0 : 64 - __builtin_clzll(v);
}

} // namespace

bool bs_rd_read_long_ue_code(bs_rd* r, unsigned* code)
{
    uint32_t next = static_cast<uint32_t>(r->mb >> (r->mb_bits - 32));
    if (next == 0) {
        bs_rd_read(r, 32);
        return false;
    }
    int zeros = __builtin_clz(next);
    bs_rd_read(r, zeros);
    *code = bs_rd_read(r, zeros + 1) - 1;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

void bs_wr_init(bs_wr* w, unsigned char* buffer, int length)
{
    std::memset(w, 0, sizeof *w);
    w->buf = buffer;
    w->buf_len = length;
}

void bs_wr_write_ue(bs_wr* w, unsigned v)
{
    uint64_t code = uint64_t(v) + 1;
    int length = bsBitLength(code);
    if (2 * length - 1 <= 32) {
        bs_wr_write(w, static_cast<unsigned>(code), 2 * length - 1);
        return;
    }
    bs_wr_write(w, 0, length - 1);
    if (length > 32) {
        bs_wr_write(w, 1, 1);
        bs_wr_write(w, static_cast<unsigned>(code), 32);
    } else {
        bs_wr_write(w, static_cast<unsigned>(code), length);
    }
}

void bs_wr_write_se(bs_wr* w, int v)
{
    unsigned magnitude = v > 0 ? static_cast<unsigned>(v) : 0u - static_cast<unsigned>(v);
    bs_wr_write_ue(w, v > 0 ? 2 * magnitude - 1 : 2 * magnitude);
}

void bs_wr_byte_align(bs_wr* w, int bit)
{
    while (bs_wr_num_bits(w) % 8 != 0) {
        bs_wr_write(w, static_cast<unsigned>(bit & 1), 1);
    }
}

int bs_wr_flush(bs_wr* w)
{
    // The pending word is stored at buf_used: the buffer must hold it whole.
    int needed = w->buf_used + (w->mb_used > 0 ? 4 : 0);
    zv_media_assertf(needed <= w->buf_len, "bswr->buf_used <= bswr->buf_len*8 [%d/%d]", needed,
                     w->buf_len);
    if (w->mb_used == 0) {
        return w->buf_len * 8;
    }
    uint32_t word = static_cast<uint32_t>(w->mb << (32 - w->mb_used));
    unsigned char* p = w->buf + w->buf_used;
    p[0] = static_cast<unsigned char>(word >> 24);
    p[1] = static_cast<unsigned char>(word >> 16);
    p[2] = static_cast<unsigned char>(word >> 8);
    p[3] = static_cast<unsigned char>(word);
    return w->buf_len * 8;
}

int bs_wr_num_bits(const bs_wr* w)
{
    return w->buf_used * 8 + w->mb_used;
}

void bs_wr_remove_bytes_from_start(bs_wr* w, int n)
{
    int moved = n < w->buf_used ? n : w->buf_used;
    if (moved > 0) {
        std::memmove(w->buf, w->buf + moved, static_cast<size_t>(w->buf_used - moved));
        w->buf_used -= moved;
    }
    bs_wr_flush(w);
    int rest = n - moved;
    if (rest > 0) {
        zv_media_assertf(rest * 8 <= w->mb_used, "%s", "n*8 <= bswr->mb_used");
        // The oldest pending bits are the highest; the store masks them off by width.
        w->mb_used -= rest * 8;
        w->mb &= w->mb_used > 0 ? (uint64_t(1) << w->mb_used) - 1 : 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Reader

void bs_rd_init(bs_rd* r, const unsigned char* data, int length_bits)
{
    r->buf = data;
    r->buf_len_bits = length_bits;
    r->buf_pos = 0;
    uint64_t high = bs_rd_load_word(r);
    r->buf_pos = 4;
    r->mb = (high << 32) | bs_rd_load_word(r);
    r->buf_pos = 8;
    r->mb_bits = 64;
}

int bs_rd_bits_left(const bs_rd* r)
{
    return r->buf_len_bits - bs_rd_bits_used(r);
}

int bs_rd_bits_used(const bs_rd* r)
{
    return r->buf_pos * 8 - r->mb_bits;
}

void bs_rd_align(bs_rd* r, int n)
{
    if (n <= 0) {
        return;
    }
    while (bs_rd_bits_used(r) % n != 0) {
        bs_rd_read(r, 1);
    }
}
