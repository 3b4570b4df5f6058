// The MD5 message digest (RFC 1321), used to derive STUN long-term credential keys.
//
// How to use:
// 1. zv_MD5_Init(&ctx);
// 2. zv_MD5_Update(&ctx, data, len) as often as needed (any split gives the same digest);
// 3. zv_MD5_Final(digest, &ctx) writes 16 bytes and clears the context.
#pragma once

#include <cstdint>

const unsigned ZV_MD5_DIGEST_LENGTH = 16;

struct zv_md5_context_t
{
    // Bytes hashed so far: the low 29 bits in lo, the rest in hi (so lo << 3 is the bit count
    // without overflow).
    uint32_t lo;
    uint32_t hi;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
    unsigned char buffer[64];
    uint32_t block[16];
};

void zv_MD5_Init(zv_md5_context_t* ctx);
void zv_MD5_Update(zv_md5_context_t* ctx, const void* data, unsigned long len);
void zv_MD5_Final(unsigned char digest[16], zv_md5_context_t* ctx);
