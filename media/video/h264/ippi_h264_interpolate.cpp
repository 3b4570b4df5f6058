// Quarter-sample luma interpolation, sample by sample as clause 8.4.2.2.1 names the positions
// (G, a..s of Figure 8-4), and a vector form for widths that are multiples of 8.
#include "media/video/h264/ippi_h264.h"

#include "media/video/h264/ippi_h264_internal.h"

namespace {

inline int ipp_clip255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline int ipp_tap(int a, int b, int c, int d, int e, int f)
{
    return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

// Unrounded horizontal and vertical half-sample sums right of / below p.
inline int ipp_b1(const Ipp8u* p)
{
    return ipp_tap(p[-2], p[-1], p[0], p[1], p[2], p[3]);
}
inline int ipp_h1(const Ipp8u* p, int s)
{
    return ipp_tap(p[-2 * s], p[-s], p[0], p[s], p[2 * s], p[3 * s]);
}

int ipp_luma_sample(const Ipp8u* g, int s, int dx, int dy)
{
    auto b = [&](const Ipp8u* p) { return ipp_clip255((ipp_b1(p) + 16) >> 5); };
    auto h = [&](const Ipp8u* p) { return ipp_clip255((ipp_h1(p, s) + 16) >> 5); };
    auto j = [&]() {
        int j1 = ipp_tap(ipp_b1(g - 2 * s), ipp_b1(g - s), ipp_b1(g), ipp_b1(g + s),
                         ipp_b1(g + 2 * s), ipp_b1(g + 3 * s));
        return ipp_clip255((j1 + 512) >> 10);
    };
    auto avg = [](int x, int y) { return (x + y + 1) >> 1; };
    int sb = b(g);
    switch (dx + 4 * dy) {
    case 0:
        return g[0];
    case 1:
        return avg(g[0], sb);
    case 2:
        return sb;
    case 3:
        return avg(g[1], sb);
    case 4:
        return avg(g[0], h(g));
    case 5:
        return avg(sb, h(g));
    case 6:
        return avg(sb, j());
    case 7:
        return avg(sb, h(g + 1));
    case 8:
        return h(g);
    case 9:
        return avg(h(g), j());
    case 10:
        return j();
    case 11:
        return avg(j(), h(g + 1));
    case 12:
        return avg(g[s], h(g));
    case 13:
        return avg(h(g), b(g + s));
    case 14:
        return avg(j(), b(g + s));
    default:
        return avg(h(g + 1), b(g + s));
    }
}

} // namespace

int ippiInterpolateLuma_H264_8u_C1R_scalar(const Ipp8u* pSrc, Ipp32s srcStep, Ipp8u* pDst,
                                           Ipp32s dstStep, Ipp32s dx, Ipp32s dy,
                                           IppiSize roiSize)
{
    if (dx < 0 || dx > 3 || dy < 0 || dy > 3) {
        return IPP_H264_BAD_ARGUMENT;
    }
    for (int y = 0; y < roiSize.height; ++y) {
        for (int x = 0; x < roiSize.width; ++x) {
            pDst[y * dstStep + x] =
                static_cast<Ipp8u>(ipp_luma_sample(pSrc + y * srcStep + x, srcStep, dx, dy));
        }
    }
    return IPP_H264_OK;
}

int ippiInterpolateLuma_H264_8u_C1R(const Ipp8u* pSrc, Ipp32s srcStep, Ipp8u* pDst, Ipp32s dstStep,
                                    Ipp32s dx, Ipp32s dy, IppiSize roiSize)
{
    if (dx < 0 || dx > 3 || dy < 0 || dy > 3) {
        return IPP_H264_BAD_ARGUMENT;
    }
    if (roiSize.width % 8 == 0 && ipp_h264_has_sse41()) {
        ipp_h264_interpolate_luma_sse41(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize.width,
                                        roiSize.height);
        return IPP_H264_OK;
    }
    return ippiInterpolateLuma_H264_8u_C1R_scalar(pSrc, srcStep, pDst, dstStep, dx, dy, roiSize);
}
