#include "tests/media/video/sws_reference.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace videotest {

namespace {

bool swsIsRgb(AVPixelFormat f)
{
    return f == AV_PIX_FMT_BGRA || f == AV_PIX_FMT_RGB24 || f == AV_PIX_FMT_RGB565LE ||
           f == AV_PIX_FMT_BGR0;
}

} // namespace

SwsPicture swsRun(const uint8_t* const src[], const int srcStride[], AVPixelFormat from, int sw,
                  int sh, AVPixelFormat to, int dw, int dh, SwsMethod method, bool bt709)
{
    SwsPicture out;
    int flags = method == SWS_METHOD_AREA      ? SWS_AREA
                : method == SWS_METHOD_LANCZOS ? SWS_LANCZOS
                : method == SWS_METHOD_BICUBIC ? SWS_BICUBIC
                : method == SWS_METHOD_POINT_ACCURATE
                    ? SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND
                    : SWS_BILINEAR | SWS_ACCURATE_RND;
    SwsContext* c = sws_getContext(sw, sh, from, dw, dh, to, flags, nullptr, nullptr, nullptr);
    if (c == nullptr) {
        return out;
    }
    if (bt709) {
        const int* table = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(c, table, swsIsRgb(from) ? 1 : 0, table, swsIsRgb(to) ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
    }
    int size = av_image_get_buffer_size(to, dw, dh, 1);
    out.bytes.assign(static_cast<size_t>(size) + 64, 0);
    av_image_fill_arrays(out.planes, out.strides, out.bytes.data(), to, dw, dh, 1);
    sws_scale(c, src, srcStride, 0, sh, out.planes, out.strides);
    sws_freeContext(c);
    return out;
}

} // namespace videotest
