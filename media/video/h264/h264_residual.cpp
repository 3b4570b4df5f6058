// Plain forms of the residual kernels (clause 8.5.12 and the encoder's forward counterparts).
#include "media/video/h264/h264_residual.h"

#include "media/video/h264/h264_tables.h"

#include <cstdlib>
#include <cstring>

void h264_forward_transform_scalar(int16_t* blocks, int count)
{
    for (int b = 0; b < count; ++b) {
        int16_t* c = blocks + 16 * b;
        for (int pass = 0; pass < 2; ++pass) {
            // Rows first, then columns: Cf X Cf^T.
            int step = pass == 0 ? 1 : 4;
            int next = pass == 0 ? 4 : 1;
            for (int i = 0; i < 4; ++i) {
                int16_t* p = c + i * next;
                int s03 = p[0] + p[3 * step];
                int d03 = p[0] - p[3 * step];
                int s12 = p[step] + p[2 * step];
                int d12 = p[step] - p[2 * step];
                p[0] = static_cast<int16_t>(s03 + s12);
                p[step] = static_cast<int16_t>(2 * d03 + d12);
                p[2 * step] = static_cast<int16_t>(s03 - s12);
                p[3 * step] = static_cast<int16_t>(d03 - 2 * d12);
            }
        }
    }
}

void h264_quantize_block_scalar(int16_t block[16], const int32_t factor[16], int32_t rounding,
                                int shift, int max_level)
{
    for (int p = 0; p < 16; ++p) {
        int c = block[p];
        int magnitude = (std::abs(c) * factor[p] + rounding) >> shift;
        magnitude = magnitude > max_level ? max_level : magnitude;
        block[p] = static_cast<int16_t>(c < 0 ? -magnitude : magnitude);
    }
}

void h264_inverse_transform_scalar(int16_t* blocks, int count)
{
    for (int b = 0; b < count; ++b) {
        int16_t* c = blocks + 16 * b;
        for (int pass = 0; pass < 2; ++pass) {
            // Rows, then columns, as clause 8.5.12.2; each pass keeps 16 bits.
            int step = pass == 0 ? 1 : 4;
            int next = pass == 0 ? 4 : 1;
            for (int i = 0; i < 4; ++i) {
                int16_t* p = c + i * next;
                int d0 = p[0], d1 = p[step], d2 = p[2 * step], d3 = p[3 * step];
                int e = d0 + d2;
                int f = d0 - d2;
                int g = (d1 >> 1) - d3;
                int h = d1 + (d3 >> 1);
                p[0] = static_cast<int16_t>(e + h);
                p[step] = static_cast<int16_t>(f + g);
                p[2 * step] = static_cast<int16_t>(f - g);
                p[3 * step] = static_cast<int16_t>(e - h);
            }
        }
    }
}

void h264_dc_inverse_transform(int16_t* blocks, int count)
{
    // Two vector stores a block: the element loop compiled to a loop with a branch a value.
    for (int b = 0; b < count; ++b) {
        __m128i* c = reinterpret_cast<__m128i*>(blocks + 16 * b);
        const __m128i dc = _mm_set1_epi16(blocks[16 * b]);
        _mm_storeu_si128(c, dc);
        _mm_storeu_si128(c + 1, dc);
    }
}

namespace {

// One 4-point Hadamard over p[0], p[step], p[2 step], p[3 step].
void h264_hadamard_4(int* p, int step)
{
    int a = p[0] + p[step];
    int b = p[0] - p[step];
    int c = p[2 * step] + p[3 * step];
    int d = p[2 * step] - p[3 * step];
    p[0] = a + c;
    p[step] = a - c;
    p[2 * step] = b - d;
    p[3 * step] = b + d;
}

void h264_hadamard_4x4_int(int16_t dc[16], int shift)
{
    int v[16];
    for (int i = 0; i < 16; ++i) {
        v[i] = dc[i];
    }
    for (int i = 0; i < 4; ++i) {
        h264_hadamard_4(v + 4 * i, 1);
    }
    for (int i = 0; i < 4; ++i) {
        h264_hadamard_4(v + i, 4);
    }
    for (int i = 0; i < 16; ++i) {
        dc[i] = static_cast<int16_t>(v[i] >> shift);
    }
}

} // namespace

void h264_hadamard4x4(int16_t dc[16])
{
    h264_hadamard_4x4_int(dc, 1);
}

void h264_ihadamard4x4(int16_t dc[16])
{
    h264_hadamard_4x4_int(dc, 0);
}

void hadamard_2x2(int16_t dc[8])
{
    for (int k = 0; k < 2; ++k) {
        int16_t* c = dc + 4 * k;
        int c00 = c[0], c01 = c[1], c10 = c[2], c11 = c[3];
        c[0] = static_cast<int16_t>((c00 + c01 + c10 + c11) >> 1);
        c[1] = static_cast<int16_t>((c00 - c01 + c10 - c11) >> 1);
        c[2] = static_cast<int16_t>((c00 + c01 - c10 - c11) >> 1);
        c[3] = static_cast<int16_t>((c00 - c01 - c10 + c11) >> 1);
    }
}

void h264_dequantize_scalar(int16_t* blocks, int count, const int16_t scale[16], int shift)
{
    for (int b = 0; b < count; ++b) {
        for (int i = 0; i < 16; ++i) {
            int16_t& c = blocks[16 * b + i];
            uint32_t product = static_cast<uint32_t>(c * scale[i]);
            c = static_cast<int16_t>(static_cast<uint16_t>(product << shift));
        }
    }
}

void h264_reconstruct_4x4_scalar(uint8_t* dst, int stride, const int16_t res[16])
{
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t& d = dst[y * stride + x];
            d = h264_clip_pixel((64 * d + res[4 * y + x] + 32) >> 6);
        }
    }
}

void h264_reconstruct_8x8(uint8_t* dst, int stride, const int16_t res[64])
{
    h264_reconstruct_4x4(dst, stride, res);
    h264_reconstruct_4x4(dst + 4, stride, res + 16);
    h264_reconstruct_4x4(dst + 4 * stride, stride, res + 32);
    h264_reconstruct_4x4(dst + 4 * stride + 4, stride, res + 48);
}

void h264_difference_4x4(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride,
                         int16_t out[16])
{
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            out[4 * y + x] =
                static_cast<int16_t>(src[y * src_stride + x] - pred[y * pred_stride + x]);
        }
    }
}

namespace {

int h264_sad_4x4_plain(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride)
{
    int sad = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            sad += std::abs(a[y * a_stride + x] - b[y * b_stride + x]);
        }
    }
    return sad;
}

} // namespace

int h264_difference_8x8_scalar(const uint8_t* src, int src_stride, const uint8_t* pred,
                               int pred_stride, int16_t* out, int threshold)
{
    int mask = 0;
    for (int k = 0; k < 4; ++k) {
        int ox = 4 * (k & 1);
        int oy = 4 * (k >> 1);
        const uint8_t* s = src + oy * src_stride + ox;
        const uint8_t* p = pred + oy * pred_stride + ox;
        if (h264_sad_4x4_plain(s, src_stride, p, pred_stride) >= threshold) {
            h264_difference_4x4(s, src_stride, p, pred_stride, out);
            out += 16;
            mask |= 8 >> k;
        }
    }
    return mask;
}

int h264_difference_16x16_scalar(const uint8_t* src, int src_stride, const uint8_t* pred,
                                 int pred_stride, int16_t* out, int threshold)
{
    int mask = 0;
    for (int k = 0; k < 16; ++k) {
        int ox = h264_block_x(k);
        int oy = h264_block_y(k);
        const uint8_t* s = src + oy * src_stride + ox;
        const uint8_t* p = pred + oy * pred_stride + ox;
        if (h264_sad_4x4_plain(s, src_stride, p, pred_stride) >= threshold) {
            h264_difference_4x4(s, src_stride, p, pred_stride, out);
            out += 16;
            mask |= 0x8000 >> k;
        }
    }
    return mask;
}

void h264_idct_recon_16x16(uint8_t* mb, int stride, int16_t* coefs, uint32_t mask, int qp)
{
    mask &= 0xFFFF;
    int count = __builtin_popcount(mask);
    if (count == 0) {
        return;
    }
    h264_dequantize(coefs, count, h264_dequant_scales[qp % 6], qp / 6);
    h264_inverse_transform(coefs, count);
    const int16_t* block = coefs;
    for (int k = 0; k < 16; ++k) {
        if (mask & (0x8000u >> k)) {
            h264_reconstruct_4x4(mb + h264_block_y(k) * stride + h264_block_x(k), stride, block);
            block += 16;
        }
    }
}

uint32_t h264_quantize(int16_t* coefs, int mask_bits, const int16_t mf[16], int32_t rounding,
                       int shift, uint32_t mask, int compact)
{
    if (mask == 0) {
        return 0;
    }
    int align = 32 - mask_bits;
    uint32_t bits = mask << align;
    uint32_t result = mask;
    const int16_t* in = coefs;
    int16_t* out = coefs;
    while (bits) {
        int top = 31 - __builtin_clz(bits);
        bits &= ~(1u << top);
        int16_t levels[16];
        bool nonzero = false;
        for (int i = 0; i < 16; ++i) {
            int c = in[i];
            int64_t magnitude =
                (static_cast<int64_t>(rounding) + std::abs(c) * int64_t(mf[i])) >> shift;
            int level = static_cast<int>(c < 0 ? -magnitude : (c > 0 ? magnitude : 0));
            levels[i] = static_cast<int16_t>(level);
            nonzero |= levels[i] != 0;
        }
        std::memcpy(out, levels, sizeof(levels));
        in += 16;
        if (nonzero || !compact) {
            out += 16;
        }
        if (!nonzero) {
            result &= ~(1u << (top - align));
        }
    }
    return result;
}
