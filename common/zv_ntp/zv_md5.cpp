#include "common/zv_ntp/zv_md5.h"

#include <cstring>

namespace {

// The auxiliary functions of RFC 1321 section 3.4 (F and G in their cheaper equivalent forms).
inline uint32_t md5F(uint32_t x, uint32_t y, uint32_t z)
{
    return z ^ (x & (y ^ z));
}
inline uint32_t md5G(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (z & (x ^ y));
}
inline uint32_t md5H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}
inline uint32_t md5I(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (x | ~z);
}

inline uint32_t rotateLeft(uint32_t v, unsigned s)
{
    return (v << s) | (v >> (32 - s));
}

#define MD5_STEP(f, a, b, c, d, x, t, s)                                                           \
    (a) += f((b), (c), (d)) + (x) + (t);                                                           \
    (a) = rotateLeft((a), (s));                                                                    \
    (a) += (b)

// Processes whole 64-byte blocks (RFC 1321 section 3.4); returns the end of the data used.
const unsigned char* md5Body(zv_md5_context_t* ctx, const unsigned char* p, unsigned long size)
{
    uint32_t a = ctx->a;
    uint32_t b = ctx->b;
    uint32_t c = ctx->c;
    uint32_t d = ctx->d;
    uint32_t* x = ctx->block;
    do {
        const uint32_t savedA = a;
        const uint32_t savedB = b;
        const uint32_t savedC = c;
        const uint32_t savedD = d;
        for (unsigned i = 0; i < 16; ++i) {
            x[i] = static_cast<uint32_t>(p[i * 4]) | static_cast<uint32_t>(p[i * 4 + 1]) << 8 |
                   static_cast<uint32_t>(p[i * 4 + 2]) << 16 |
                   static_cast<uint32_t>(p[i * 4 + 3]) << 24;
        }

        // Round 1
        MD5_STEP(md5F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(md5F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(md5F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(md5F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(md5F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(md5F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(md5F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(md5F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(md5F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(md5F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(md5F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(md5F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(md5F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(md5F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(md5F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(md5F, b, c, d, a, x[15], 0x49b40821, 22);

        // Round 2
        MD5_STEP(md5G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(md5G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(md5G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(md5G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(md5G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(md5G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(md5G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(md5G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(md5G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(md5G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(md5G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(md5G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(md5G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(md5G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(md5G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(md5G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // Round 3
        MD5_STEP(md5H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(md5H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(md5H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(md5H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(md5H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(md5H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(md5H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(md5H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(md5H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(md5H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(md5H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(md5H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(md5H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(md5H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(md5H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(md5H, b, c, d, a, x[2], 0xc4ac5665, 23);

        // Round 4
        MD5_STEP(md5I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(md5I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(md5I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(md5I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(md5I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(md5I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(md5I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(md5I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(md5I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(md5I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(md5I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(md5I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(md5I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(md5I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(md5I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(md5I, b, c, d, a, x[9], 0xeb86d391, 21);

        a += savedA;
        b += savedB;
        c += savedC;
        d += savedD;
        p += 64;
        size -= 64;
    } while (size != 0);
    ctx->a = a;
    ctx->b = b;
    ctx->c = c;
    ctx->d = d;
    return p;
}

#undef MD5_STEP

void storeLittleEndian(unsigned char* out, uint32_t v)
{
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace

void zv_MD5_Init(zv_md5_context_t* ctx)
{
    // RFC 1321 section 3.3
    ctx->a = 0x67452301;
    ctx->b = 0xefcdab89;
    ctx->c = 0x98badcfe;
    ctx->d = 0x10325476;
    ctx->lo = 0;
    ctx->hi = 0;
}

void zv_MD5_Update(zv_md5_context_t* ctx, const void* data, unsigned long len)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const uint32_t savedLo = ctx->lo;
    ctx->lo = (savedLo + len) & 0x1fffffff;
    if (ctx->lo < savedLo) {
        ++ctx->hi;
    }
    ctx->hi += static_cast<uint32_t>(len >> 29);

    const unsigned long used = savedLo & 0x3f;
    if (used != 0) {
        const unsigned long available = 64 - used;
        if (len < available) {
            memcpy(&ctx->buffer[used], p, len);
            return;
        }
        memcpy(&ctx->buffer[used], p, available);
        p += available;
        len -= available;
        md5Body(ctx, ctx->buffer, 64);
    }
    if (len >= 64) {
        p = md5Body(ctx, p, len & ~static_cast<unsigned long>(0x3f));
        len &= 0x3f;
    }
    if (len != 0) {
        memcpy(ctx->buffer, p, len);
    }
}

void zv_MD5_Final(unsigned char digest[16], zv_md5_context_t* ctx)
{
    // RFC 1321 sections 3.1 and 3.2: a 1 bit, zeros to 56 bytes modulo 64, the bit length.
    unsigned long used = ctx->lo & 0x3f;
    ctx->buffer[used++] = 0x80;
    unsigned long available = 64 - used;
    if (available < 8) {
        memset(&ctx->buffer[used], 0, available);
        md5Body(ctx, ctx->buffer, 64);
        used = 0;
        available = 64;
    }
    memset(&ctx->buffer[used], 0, available - 8);
    storeLittleEndian(&ctx->buffer[56], ctx->lo << 3);
    storeLittleEndian(&ctx->buffer[60], ctx->hi);
    md5Body(ctx, ctx->buffer, 64);

    storeLittleEndian(&digest[0], ctx->a);
    storeLittleEndian(&digest[4], ctx->b);
    storeLittleEndian(&digest[8], ctx->c);
    storeLittleEndian(&digest[12], ctx->d);
    memset(ctx, 0, sizeof(*ctx));
}
