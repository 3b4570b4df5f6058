// Border filling, edge extension to whole macroblocks and macroblock reads with extension.
// The callers hold the surface and are its only writer: no lock is taken here.
#include "media/video/videosurface/videosurface_extend.h"

#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/videosurface/videosurface.h"

#include <atomic>
#include <cstring>
#include <emmintrin.h>
#include <tmmintrin.h>

namespace {

// Per n: keep masks (0xff for the bytes that stay) and shuffle masks (the source byte of each
// position) for a luma row of 16 and a chroma row of 8 U then 8 V samples.
struct ExtendTables
{
    alignas(16) uint8_t keep_y[16][16];
    alignas(16) uint8_t shuffle_y[16][16];
    alignas(16) uint8_t keep_uv[8][16];
    alignas(16) uint8_t shuffle_uv[8][16];

    ExtendTables()
    {
        for (int n = 0; n < 16; ++n) {
            for (int i = 0; i < 16; ++i) {
                int last = n > 0 ? n - 1 : 0;
                keep_y[n][i] = i < n ? 0xff : 0;
                shuffle_y[n][i] = static_cast<uint8_t>(i < n ? i : last);
            }
        }
        for (int n = 0; n < 8; ++n) {
            for (int i = 0; i < 16; ++i) {
                int half = i & 8;
                int k = i & 7;
                int last = n > 0 ? n - 1 : 0;
                keep_uv[n][i] = k < n ? 0xff : 0;
                shuffle_uv[n][i] = static_cast<uint8_t>(half + (k < n ? k : last));
            }
        }
    }
};

const ExtendTables& extendTables()
{
    static const ExtendTables tables;
    return tables;
}

void extendRightYScalar(uint8_t* p, int pitch, int rows, int n)
{
    for (int r = 0; r < rows; ++r, p += pitch) {
        std::memset(p + n, p[n - 1], static_cast<size_t>(16 - n));
    }
}

void extendRightUvScalar(uint8_t* p, int pitch, int rows, int n)
{
    for (int r = 0; r < rows; ++r, p += pitch) {
        std::memset(p + n, p[n - 1], static_cast<size_t>(8 - n));
        std::memset(p + 8 + n, p[8 + n - 1], static_cast<size_t>(8 - n));
    }
}

void extendRightYMasked(uint8_t* p, int pitch, int rows, int n)
{
    __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(extendTables().keep_y[n]));
    for (int r = 0; r < rows; ++r, p += pitch) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i fill = _mm_set1_epi8(static_cast<char>(p[n - 1]));
        row = _mm_or_si128(_mm_and_si128(keep, row), _mm_andnot_si128(keep, fill));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), row);
    }
}

void extendRightUvMasked(uint8_t* p, int pitch, int rows, int n)
{
    __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(extendTables().keep_uv[n]));
    const uint64_t ones = 0x0101010101010101ull;
    for (int r = 0; r < rows; ++r, p += pitch) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i fill = _mm_set_epi64x(static_cast<long long>(p[8 + n - 1] * ones),
                                      static_cast<long long>(p[n - 1] * ones));
        row = _mm_or_si128(_mm_and_si128(keep, row), _mm_andnot_si128(keep, fill));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), row);
    }
}

__attribute__((target("ssse3"))) void extendRightYShuffle(uint8_t* p, int pitch, int rows, int n)
{
    __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(extendTables().shuffle_y[n]));
    for (int r = 0; r < rows; ++r, p += pitch) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(row, mask));
    }
}

__attribute__((target("ssse3"))) void extendRightUvShuffle(uint8_t* p, int pitch, int rows, int n)
{
    __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(extendTables().shuffle_uv[n]));
    for (int r = 0; r < rows; ++r, p += pitch) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(row, mask));
    }
}

std::atomic<const videosurface_extend_routines*> s_extend_routines{&videosurface_extend_masked};

bool extendIsYuv(const videosurface* s)
{
    return s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 ||
           s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 ||
           s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21;
}

int extendAlign16(int v)
{
    return (v + 15) & ~15;
}

void extendRightBottomRgb(videosurface* s)
{
    int W = extendAlign16(s->width);
    int Hb = extendAlign16(s->height);
    int stride = s->stride_rgb;
    if (s->width != W) {
        for (int r = 0; r < s->height; ++r) {
            uint32_t* row = s->rgb32 + static_cast<ptrdiff_t>(r) * stride;
            // A partial group of 4 pixels, then whole groups up to W.
            int w = s->width;
            uint32_t last = row[w - 1];
            while (w & 3) {
                row[w++] = last;
            }
            int groups = 0;
            while (w < W) {
                row[w] = row[w + 1] = row[w + 2] = row[w + 3] = last;
                w += 4;
                ++groups;
            }
            zv_media_assertf(w == W, "w==wr");
            (void)groups;
        }
    }
    const uint32_t* last_row = s->rgb32 + static_cast<ptrdiff_t>(s->height - 1) * stride;
    for (int r = s->height; r < Hb; ++r) {
        std::memcpy(s->rgb32 + static_cast<ptrdiff_t>(r) * stride, last_row,
                    static_cast<size_t>(W) * 4);
    }
}

void extendMbBottomY(const videosurface* s, int mb_y, uint8_t* luma)
{
    if (s->height >= 16 * mb_y + 16) {
        return;
    }
    int n = s->height % 16;
    zv_media_assertf(n != 0, "h!=0");
    for (int r = n; r < 16; ++r) {
        std::memcpy(luma + 16 * r, luma + 16 * (n - 1), 16);
    }
}

void extendMbBottomUv(const videosurface* s, int mb_y, uint8_t* chroma)
{
    if (s->height >= 16 * mb_y + 16) {
        return;
    }
    int n = s->height % 16;
    zv_media_assertf(n != 0, "h!=0");
    int first = (n + 1) / 2;
    for (int r = first; r < 8; ++r) {
        std::memcpy(chroma + 16 * r, chroma + 16 * (first - 1), 16);
    }
}

void extendMbRightY(const videosurface* s, int mb_x, uint8_t* luma)
{
    if (s->width >= 16 * mb_x + 16) {
        return;
    }
    int n = s->width % 16;
    zv_media_assertf(n > 0, "n_extend_y>0");
    videosurface_get_extend_routines()->right_y(luma, 16, 16, n);
}

void extendMbRightUv(const videosurface* s, int mb_x, uint8_t* chroma)
{
    if (s->width >= 16 * mb_x + 16) {
        return;
    }
    int n = s->width % 16;
    zv_media_assertf(n != 0, "w!=0");
    videosurface_get_extend_routines()->right_uv(chroma, 16, 8, (n + 1) / 2);
}

int extendMbRows(const videosurface* s, int mb_y)
{
    int rows = s->height - 16 * mb_y;
    return rows < 16 ? rows : 16;
}

// The side borders of rows first .. end - 1 of a plane, `width` samples wide (FIXED: the
// border's width known when compiled, 0 when it is `border`). A batch of rows' edge samples is
// loaded before any border is written: the rows were written long before, and their misses
// then overlap instead of waiting on each other behind the stores.
template <int FIXED>
void padSides(uint8_t* plane, ptrdiff_t stride, int first, int end, int width, int border)
{
    const int b = FIXED ? FIXED : border;
    const int batch = 16;
    for (int r = first; r < end; r += batch) {
        int n = end - r < batch ? end - r : batch;
        uint8_t left[batch];
        uint8_t right[batch];
        for (int i = 0; i < n; ++i) {
            const uint8_t* row = plane + (r + i) * stride;
            left[i] = row[0];
            right[i] = row[width - 1];
        }
        for (int i = 0; i < n; ++i) {
            uint8_t* row = plane + (r + i) * stride;
            std::memset(row - b, left[i], static_cast<size_t>(b));
            std::memset(row + width, right[i], static_cast<size_t>(b));
        }
    }
}

} // namespace

const videosurface_extend_routines videosurface_extend_scalar = {"scalar", extendRightYScalar,
                                                                 extendRightUvScalar};
const videosurface_extend_routines videosurface_extend_masked = {"masked", extendRightYMasked,
                                                                 extendRightUvMasked};
const videosurface_extend_routines videosurface_extend_shuffle = {"shuffle", extendRightYShuffle,
                                                                  extendRightUvShuffle};

const videosurface_extend_routines* videosurface_extend_routines_for_caps(uint32_t caps)
{
    // The shuffle kernels use nothing newer than SSSE3; SSE2 is part of every x86-64.
    return (caps & ZV_CPU_CAP_SSSE3) ? &videosurface_extend_shuffle : &videosurface_extend_masked;
}

const videosurface_extend_routines* videosurface_get_extend_routines()
{
    return s_extend_routines.load(std::memory_order_acquire);
}

void videosurface_set_extend_routines(const videosurface_extend_routines* routines)
{
    s_extend_routines.store(routines, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Border filling

void videosurface_pad(videosurface* s, int first_row, int rows)
{
    zv_media_assertf(s != nullptr, "s!=0");
    zv_media_assertf(extendIsYuv(s), "(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420) "
                                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12) "
                                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21)");
    const int B = s->border;
    if (B == 0) {
        return;
    }
    const int W = extendAlign16(s->width);
    const int end = extendAlign16(first_row + rows);
    const int Hb = extendAlign16(s->height);
    const ptrdiff_t sy = s->stride_y;
    const ptrdiff_t sc = s->stride_uv;
    const bool planar = s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420;

    // The usual border as fixed-size stores.
    const bool usual = B == VIDEOSURFACE_BORDER;
    (usual ? padSides<VIDEOSURFACE_BORDER> : padSides<0>)(s->y, sy, first_row, end, W, B);
    if (planar) {
        for (uint8_t* plane : {s->u, s->v}) {
            (usual ? padSides<VIDEOSURFACE_BORDER / 2> : padSides<0>)(plane, sc, first_row / 2,
                                                                      end / 2, W / 2, B / 2);
        }
    } else {
        for (int r = first_row / 2; r < end / 2; ++r) {
            uint8_t* row = s->uv + r * sc;
            for (int i = 1; i <= B / 2; ++i) {
                row[-2 * i] = row[0];
                row[-2 * i + 1] = row[1];
                row[W + 2 * i - 2] = row[W - 2];
                row[W + 2 * i - 1] = row[W - 1];
            }
        }
    }
    // Rows above and below copy the first and last rows with their side borders.
    auto copyRows = [&](int from, int to_first, int to_last, bool chroma) {
        for (int r = to_first; r <= to_last; ++r) {
            if (!chroma) {
                std::memcpy(s->y + r * sy - B, s->y + from * sy - B,
                            static_cast<size_t>(W + 2 * B));
            } else if (planar) {
                std::memcpy(s->u + r * sc - B / 2, s->u + from * sc - B / 2,
                            static_cast<size_t>(W / 2 + B));
                std::memcpy(s->v + r * sc - B / 2, s->v + from * sc - B / 2,
                            static_cast<size_t>(W / 2 + B));
            } else {
                std::memcpy(s->uv + r * sc - B, s->uv + from * sc - B,
                            static_cast<size_t>(W + 2 * B));
            }
        }
    };
    if (first_row == 0) {
        copyRows(0, -B, -1, false);
        copyRows(0, -B / 2, -1, true);
    }
    if (end >= Hb) {
        copyRows(Hb - 1, Hb, Hb + B - 1, false);
        copyRows(Hb / 2 - 1, Hb / 2, Hb / 2 + B / 2 - 1, true);
    }
}

void videosurface_pad(videosurface* s)
{
    videosurface_pad(s, 0, s->height);
}

// ---------------------------------------------------------------------------------------------
// Edge extension

void videosurface_extend_right_bottom_16(videosurface* s)
{
    if (s == nullptr) {
        return;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32) {
        extendRightBottomRgb(s);
        return;
    }
    zv_media_assertf(extendIsYuv(s), "(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420) "
                                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12) "
                                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21)");
    zv_media_assertf(!videosurface_has_alpha(s), "!videosurface_has_alpha(s)");
    const int W = extendAlign16(s->width);
    const int Hb = extendAlign16(s->height);
    const ptrdiff_t sy = s->stride_y;
    const ptrdiff_t sc = s->stride_uv;
    const bool planar = s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420;
    const int chroma_rows = (s->height + 1) / 2;
    if (s->width != W) {
        videosurface_get_extend_routines()->right_y(s->y + W - 16, static_cast<int>(sy), s->height,
                                                    s->width % 16);
        int cw = (s->width + 1) / 2;
        for (int r = 0; r < chroma_rows; ++r) {
            if (planar) {
                for (uint8_t* row : {s->u + r * sc, s->v + r * sc}) {
                    std::memset(row + cw, row[cw - 1], static_cast<size_t>(W / 2 - cw));
                }
            } else {
                uint8_t* row = s->uv + r * sc;
                for (int i = cw; i < W / 2; ++i) {
                    row[2 * i] = row[2 * cw - 2];
                    row[2 * i + 1] = row[2 * cw - 1];
                }
            }
        }
    }
    for (int r = s->height; r < Hb; ++r) {
        std::memcpy(s->y + r * sy, s->y + (s->height - 1) * sy, static_cast<size_t>(W));
    }
    const int last_chroma = s->height / 2 - 1;
    for (int r = chroma_rows; r < Hb / 2; ++r) {
        if (planar) {
            std::memcpy(s->u + r * sc, s->u + last_chroma * sc, static_cast<size_t>(W / 2));
            std::memcpy(s->v + r * sc, s->v + last_chroma * sc, static_cast<size_t>(W / 2));
        } else {
            std::memcpy(s->uv + r * sc, s->uv + last_chroma * sc, static_cast<size_t>(W));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Macroblock reads

void videosurface_get_extended_mb_luma(videosurface* s, int mb_x, int mb_y, uint8_t* luma)
{
    if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        int rows = extendMbRows(s, mb_y);
        const uint8_t* src = s->y + static_cast<ptrdiff_t>(16 * mb_y) * s->stride_y + 16 * mb_x;
        for (int r = 0; r < rows; ++r) {
            std::memcpy(luma + 16 * r, src + r * s->stride_y, 16);
        }
    }
    extendMbRightY(s, mb_x, luma);
    extendMbBottomY(s, mb_y, luma);
}

void videosurface_get_extended_mb_chroma(videosurface* s, int mb_x, int mb_y, uint8_t* chroma)
{
    if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        int rows = extendMbRows(s, mb_y) / 2;
        ptrdiff_t offset = static_cast<ptrdiff_t>(8 * mb_y) * s->stride_uv + 8 * mb_x;
        for (int r = 0; r < rows; ++r) {
            std::memcpy(chroma + 16 * r, s->u + offset + r * s->stride_uv, 8);
            std::memcpy(chroma + 16 * r + 8, s->v + offset + r * s->stride_uv, 8);
        }
    }
    extendMbRightUv(s, mb_x, chroma);
    extendMbBottomUv(s, mb_y, chroma);
}

void videosurface_get_extended_mb(videosurface* s, int mb_x, int mb_y, uint8_t* luma,
                                  uint8_t* chroma)
{
    if (!extendIsYuv(s)) {
        zv_media_assertf(0, "0");
    }
    const int rows = extendMbRows(s, mb_y);
    const uint8_t* ysrc = s->y + static_cast<ptrdiff_t>(16 * mb_y) * s->stride_y + 16 * mb_x;
    const ptrdiff_t coff = static_cast<ptrdiff_t>(8 * mb_y) * s->stride_uv;
    // NV12 keeps U in the even bytes, NV21 in the odd ones.
    const int u_byte = s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21 ? 1 : 0;
    for (int r = 0, c = 0; r < rows; r += 2, ++c) {
        std::memcpy(luma + 16 * r, ysrc + r * s->stride_y, 16);
        std::memcpy(luma + 16 * (r + 1), ysrc + (r + 1) * s->stride_y, 16);
        uint8_t* out = chroma + 16 * c;
        if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
            std::memcpy(out, s->u + coff + c * s->stride_uv + 8 * mb_x, 8);
            std::memcpy(out + 8, s->v + coff + c * s->stride_uv + 8 * mb_x, 8);
        } else {
            const uint8_t* pairs = s->uv + coff + c * s->stride_uv + 16 * mb_x;
            for (int i = 0; i < 8; ++i) {
                out[i] = pairs[2 * i + u_byte];
                out[8 + i] = pairs[2 * i + 1 - u_byte];
            }
        }
    }
    extendMbRightY(s, mb_x, luma);
    extendMbRightUv(s, mb_x, chroma);
    extendMbBottomY(s, mb_y, luma);
    extendMbBottomUv(s, mb_y, chroma);
}
