// Video surfaces through the image-processing library: resizing of planes, 32-bit pixels and
// semi-planar pictures, and semi-planar 4:2:0 to 32-bit pixels.
#include "media/video/ipp_video/ipp_interface_video.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/work_queue/work_queue.h"
#include "platform/image_library/image_library.h"

#include <alloca.h>
#include <cstring>
#include <emmintrin.h>

namespace {

// The resize work buffer: the size the library asks for, plus 31, rounded down to 16 bytes,
// its start aligned to 16.
#define IPP_VIDEO_STACK_BUFFER(size)                                                               \
    reinterpret_cast<Ipp8u*>((reinterpret_cast<uintptr_t>(alloca(((size) + 31) & ~15)) + 15) &     \
                             ~uintptr_t(15))

void ippVideoCheck(IppStatus status)
{
    zv_media_assertf(status == ippStsNoErr, "ippStsNoErr==status");
}

// A new surface of src's format prepared as the destination of a scale.
videosurface* ippVideoDestination(videosurface* src, int width, int height, unsigned flags)
{
    videosurface* dest = videosurface_create(src->fmt, width, height, flags);
    zv_media_assertf(dest != nullptr, "dest");
    videosurface_propagate_metadata(src, dest);
    videosurface_propagate_pane_data(src, dest);
    videosurface_set_asynchronous(dest);
    videosurface_set_as_derivation(dest, src);
    return dest;
}

void ippVideoScaleRgb32(videosurface* src, videosurface* dest)
{
    int interpolation = ipp_scale_interpolation(src->width, src->height, dest->width, dest->height);
    IppiRect srcRect{0, 0, src->width, src->height};
    IppiRect dstRect{0, 0, dest->width, dest->height};
    int size = 0;
    ippVideoCheck(ippiResizeGetBufSize(srcRect, dstRect, 4, interpolation, &size));
    Ipp8u* buffer = IPP_VIDEO_STACK_BUFFER(size);
    ippVideoCheck(ippiResizeSqrPixel_8u_AC4R(
        reinterpret_cast<const Ipp8u*>(src->rgb32), IppiSize{src->width, src->height},
        4 * src->stride_rgb, srcRect, reinterpret_cast<Ipp8u*>(dest->rgb32), 4 * dest->stride_rgb,
        dstRect, static_cast<double>(dest->width) / src->width,
        static_cast<double>(dest->height) / src->height, 0.0, 0.0, interpolation, buffer));
}

void ippVideoScaleNv(videosurface* src, videosurface* dest)
{
    int interpolation = ipp_scale_interpolation(src->width, src->height, dest->width, dest->height);
    IppiSize srcSize{src->width, src->height};
    IppiSize dstSize{dest->width, dest->height};
    int size = 0;
    ippVideoCheck(ippiResizeYUV420GetBufSize(srcSize, dstSize, interpolation, &size));
    Ipp8u* buffer = IPP_VIDEO_STACK_BUFFER(size);
    ippVideoCheck(ippiResizeYUV420_8u_P2R(src->y, src->stride_y, src->uv, src->stride_uv, srcSize,
                                          dest->y, dest->stride_y, dest->uv, dest->stride_uv,
                                          dstSize, interpolation, buffer));
}

void ippVideoValidateJobSurface(videosurface* s, const char* text)
{
    videosurface_validate(s);
    zv_media_assertf(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420, "%s", text);
}

int ippVideoFinish(ipp_scale_job* job, int result)
{
    videosurface_set_finished(job->dest, VIDEOSURFACE_SYNC_ALL);
    videosurface_destroy(job->dest);
    videosurface_destroy(job->src);
    return result;
}

work_function_return_t ippVideoScaleWork(unsigned char* data, int data_length)
{
    return static_cast<work_function_return_t>(ipp_scale_yuv420_async(data, data_length));
}

// The pairs (V, U) of one chroma row, 16 samples a step.
void ippVideoInterleaveVu(uint8_t* out, const uint8_t* u, const uint8_t* v, int samples)
{
    for (int i = 0; i < samples; i += 16) {
        __m128i cu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(cv, cu));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(cv, cu));
    }
}

videosurface* ippVideoRgb32For(videosurface* src)
{
    videosurface* dest =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, src->width, src->height, 0);
    zv_media_assertf(dest != nullptr, "dest");
    videosurface_propagate_metadata(src, dest);
    videosurface_propagate_pane_data(src, dest);
    return dest;
}

} // namespace

int ipp_scale_interpolation(int src_width, int src_height, int dst_width, int dst_height)
{
    return (dst_width < src_width && dst_height < src_height) ? IPPI_INTER_SUPER
                                                              : IPPI_INTER_LANCZOS;
}

void ipp_scale_plane(const uint8_t* src, int src_stride, int src_width, int src_height,
                     uint8_t* dst, int dst_stride, int dst_width, int dst_height)
{
    int interpolation = ipp_scale_interpolation(src_width, src_height, dst_width, dst_height);
    IppiRect srcRect{0, 0, src_width, src_height};
    IppiRect dstRect{0, 0, dst_width, dst_height};
    int size = 0;
    ippVideoCheck(ippiResizeGetBufSize(srcRect, dstRect, 1, interpolation, &size));
    Ipp8u* buffer = IPP_VIDEO_STACK_BUFFER(size);
    ippVideoCheck(ippiResizeSqrPixel_8u_C1R(
        src, IppiSize{src_width, src_height}, src_stride, srcRect, dst, dst_stride, dstRect,
        static_cast<double>(dst_width) / src_width, static_cast<double>(dst_height) / src_height,
        0.0, 0.0, interpolation, buffer));
}

videosurface* ipp_scale(videosurface* src, int width, int height)
{
    switch (src->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420: {
        videosurface* dest = ippVideoDestination(
            src, width, height, videosurface_has_alpha(src) ? VIDEOSURFACE_FLAG_ALPHA : 0);
        ipp_scale_job job{0, 0, videosurface_reference(src), videosurface_reference(dest)};
        work_queue_submit(ippVideoScaleWork, reinterpret_cast<unsigned char*>(&job),
                          static_cast<int>(sizeof(job)));
        return dest;
    }
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32: {
        videosurface* dest = ippVideoDestination(src, width, height, 0);
        ippVideoScaleRgb32(src, dest);
        videosurface_set_finished(dest, VIDEOSURFACE_SYNC_ALL);
        return dest;
    }
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21: {
        videosurface* dest = ippVideoDestination(src, width, height, 0);
        videosurface_sync(src, VIDEOSURFACE_SYNC_ALL);
        ippVideoScaleNv(src, dest);
        videosurface_set_finished(dest, VIDEOSURFACE_SYNC_ALL);
        return dest;
    }
    default:
        return nullptr;
    }
}

int ipp_scale_yuv420_async(unsigned char* data, int data_length)
{
    // The queue keeps the record unaligned: work on a copy and store the progress back.
    ipp_scale_job record;
    std::memcpy(&record, data, sizeof(record));
    ipp_scale_job* job = &record;
    videosurface* src = job->src;
    videosurface* dest = job->dest;
    ippVideoValidateJobSurface(src, "surf->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420");
    ippVideoValidateJobSurface(dest, "dest->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420");
    if (videosurface_has_only_one_reference(dest)) {
        return ippVideoFinish(job, WORK_FUNCTION_RETURN_ABORTED);
    }
    bool progress = false;
    if (!job->luma_done) {
        if (!videosurface_check_sync(src, VIDEOSURFACE_SYNC_LUMA)) {
            return WORK_FUNCTION_RETURN_NO_PROGRESS;
        }
        videosurface_check_unwritten(dest);
        videosurface_sync(src, VIDEOSURFACE_SYNC_LUMA);
        ipp_scale_plane(src->y, src->stride_y, src->width, src->height, dest->y, dest->stride_y,
                        dest->width, dest->height);
        videosurface_set_finished(dest, VIDEOSURFACE_SYNC_LUMA);
        job->luma_done = 1;
        std::memcpy(data, &record, sizeof(record));
        progress = true;
    }
    if (!job->chroma_done) {
        if (!videosurface_check_sync(src, VIDEOSURFACE_SYNC_CHROMA)) {
            return progress ? WORK_FUNCTION_RETURN_WAITING : WORK_FUNCTION_RETURN_NO_PROGRESS;
        }
        videosurface_sync(src, VIDEOSURFACE_SYNC_CHROMA);
        ipp_scale_plane(src->u, src->stride_uv, src->width / 2, src->height / 2, dest->u,
                        dest->stride_uv, dest->width / 2, dest->height / 2);
        ipp_scale_plane(src->v, src->stride_uv, src->width / 2, src->height / 2, dest->v,
                        dest->stride_uv, dest->width / 2, dest->height / 2);
        videosurface_set_finished(dest, VIDEOSURFACE_SYNC_CHROMA);
        job->chroma_done = 1;
        std::memcpy(data, &record, sizeof(record));
    }
    if (videosurface_has_alpha(dest)) {
        if (!videosurface_check_sync(src, VIDEOSURFACE_SYNC_ALPHA)) {
            return WORK_FUNCTION_RETURN_WAITING;
        }
        videosurface_sync(src, VIDEOSURFACE_SYNC_ALPHA);
        ipp_scale_plane(src->alpha, src->stride_alpha, src->width, src->height, dest->alpha,
                        dest->stride_alpha, dest->width, dest->height);
    }
    return ippVideoFinish(job, WORK_FUNCTION_RETURN_FINISHED);
}

videosurface* ipp_videosurface_convert(videosurface* src, videosurface_pixel_format_t format)
{
    if (format != VIDEOSURFACE_PIXEL_FORMAT_RGB32) {
        return nullptr;
    }
    IppiSize size{src->width, src->height};
    if (src->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21) {
        videosurface_sync(src, VIDEOSURFACE_SYNC_ALL);
        videosurface* dest = ippVideoRgb32For(src);
        ippVideoCheck(ippiYCbCr420ToRGB_8u_P2C4R(src->y, src->stride_y, src->uv, src->stride_uv,
                                                 reinterpret_cast<Ipp8u*>(dest->rgb32),
                                                 4 * dest->stride_rgb, size, 2));
        return dest;
    }
    if (src->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        return nullptr;
    }
    videosurface_sync(src, VIDEOSURFACE_SYNC_ALL);
    int rowLength = (src->width + 31) & ~31;
    int chromaRows = src->height / 2;
    uint8_t* temp = static_cast<uint8_t*>(
        zv_ipp_malloc(static_cast<size_t>(rowLength) * static_cast<size_t>(chromaRows),
                      "ipp videosurface convert"));
    zv_media_assertf(temp != nullptr, "temp");
    int samples = ((src->width / 2) + 15) & ~15;
    for (int r = 0; r < chromaRows; ++r) {
        ippVideoInterleaveVu(temp + r * rowLength, src->u + r * src->stride_uv,
                             src->v + r * src->stride_uv, samples);
    }
    videosurface* dest = ippVideoRgb32For(src);
    ippVideoCheck(ippiYCbCr420ToRGB_8u_P2C4R(src->y, src->stride_y, temp, rowLength,
                                             reinterpret_cast<Ipp8u*>(dest->rgb32),
                                             4 * dest->stride_rgb, size, 2));
    zv_ipp_free(temp);
    return dest;
}
