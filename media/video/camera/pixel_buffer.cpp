#include "media/video/camera/pixel_buffer.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/videosurface/videosurface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void pixel_buffer_init(pixel_buffer* b, uint32_t format, int width, int height, uint8_t* base,
                       size_t size, int bytes_per_row, void* owner,
                       void (*release)(void*, pixel_buffer*))
{
    b->format = format;
    b->width = width;
    b->height = height;
    b->base = base;
    b->size = size;
    b->planes[0] = base;
    b->bytes_per_row[0] = bytes_per_row;
    if (format == PIXEL_BUFFER_FORMAT_420F) {
        b->plane_count = 2;
        b->planes[1] = base + static_cast<size_t>(bytes_per_row) * height;
        b->bytes_per_row[1] = bytes_per_row;
    } else {
        b->plane_count = 0;
        b->planes[1] = nullptr;
        b->bytes_per_row[1] = 0;
    }
    b->references.store(1);
    b->locks.store(0);
    b->owner = owner;
    b->release = release;
}

size_t pixel_buffer_frame_size(uint32_t format, int height, int bytes_per_row)
{
    size_t rows = static_cast<size_t>(height);
    if (format == PIXEL_BUFFER_FORMAT_420F) {
        rows += static_cast<size_t>(height) / 2;
    }
    return rows * static_cast<size_t>(bytes_per_row);
}

void pixel_buffer_retain(pixel_buffer* b)
{
    b->references.fetch_add(1);
}

void pixel_buffer_release(pixel_buffer* b)
{
    int left = b->references.fetch_sub(1) - 1;
    zv_media_assertf(left >= 0, "pixel buffer references>=0");
    if (left == 0 && b->release != nullptr) {
        b->release(b->owner, b);
    }
}

void pixel_buffer_lock_base_address(pixel_buffer* b)
{
    b->locks.fetch_add(1);
}

void pixel_buffer_unlock_base_address(pixel_buffer* b)
{
    b->locks.fetch_sub(1);
}

namespace {

void pixelBufferSurfaceReleased(void* context)
{
    pixel_buffer* b = static_cast<pixel_buffer*>(context);
    pixel_buffer_unlock_base_address(b);
    pixel_buffer_release(b);
}

videosurface* pixelBufferWrap(pixel_buffer* b, videosurface_pixel_format_t fmt, const char* where)
{
    videosurface* s =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_WRAPPED_PIXELBUFFER, b->width, b->height, 0);
    if (s == nullptr) {
        zv_media_assertf(0, "surf!=0 in %s", where);
    }
    s->metadata.par.num = 1;
    s->metadata.par.den = 1;
    pixel_buffer_lock_base_address(b);
    s->fmt = fmt;
    if (fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12) {
        s->y = b->planes[0];
        s->stride_y = static_cast<int16_t>(b->bytes_per_row[0]);
        s->uv = b->planes[1];
        s->stride_uv = static_cast<int16_t>(b->bytes_per_row[1]);
    } else {
        s->yuv422 = b->base;
        s->stride_yuv422 = static_cast<int16_t>(b->bytes_per_row[0]);
    }
    pixel_buffer_retain(b);
    videosurface_set_release_callback(s, b, pixelBufferSurfaceReleased);
    return s;
}

} // namespace

videosurface* WrapPixelBufferToSurface(pixel_buffer* buffer)
{
    if (buffer == nullptr) {
        return nullptr;
    }
    if (buffer->format == PIXEL_BUFFER_FORMAT_420F) {
        return pixelBufferWrap(buffer, VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12,
                               "WrapPixelBufferToSurfaceYUV420");
    }
    if (buffer->format == PIXEL_BUFFER_FORMAT_YUVS) {
        return pixelBufferWrap(buffer, VIDEOSURFACE_PIXEL_FORMAT_YUV422,
                               "WrapPixelBufferToSurfaceYUV422");
    }
    return nullptr;
}

videosurface* CopyPixelBufferToSurface(pixel_buffer* buffer)
{
    zv_media_assertf(buffer->format == PIXEL_BUFFER_FORMAT_420F,
                     "CVPixelBufferGetPixelFormatType(pixelBuffer)=="
                     "kCVPixelFormatType_420YpCbCr8BiPlanarFullRange");
    videosurface* s =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, buffer->width, buffer->height, 0);
    zv_media_assertf(s != nullptr, "surf!=0");
    pixel_buffer_lock_base_address(buffer);
    // Whole 16-byte pieces: the surface's rows are padded to at least that.
    const int w = buffer->width;
    const size_t row = static_cast<size_t>((w + 15) & ~15);
    const size_t luma = std::min<size_t>(row, static_cast<size_t>(buffer->bytes_per_row[0]));
    for (int y = 0; y < buffer->height; ++y) {
        memcpy(s->y + static_cast<size_t>(y) * s->stride_y,
               buffer->planes[0] + static_cast<size_t>(y) * buffer->bytes_per_row[0],
               std::min<size_t>(luma, static_cast<size_t>(s->stride_y)));
    }
    for (int y = 0; y < buffer->height / 2; ++y) {
        const uint8_t* c = buffer->planes[1] + static_cast<size_t>(y) * buffer->bytes_per_row[1];
        uint8_t* u = s->u + static_cast<size_t>(y) * s->stride_uv;
        uint8_t* v = s->v + static_cast<size_t>(y) * s->stride_uv;
        for (int x = 0; x < w / 2; ++x) {
            u[x] = c[2 * x];
            v[x] = c[2 * x + 1];
        }
    }
    pixel_buffer_unlock_base_address(buffer);
    return s;
}

void CopySurfaceToPixelBuffer(videosurface* surface, pixel_buffer* buffer)
{
    zv_media_assertf(surface->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 &&
                         buffer->format == PIXEL_BUFFER_FORMAT_420F,
                     "CopySurfaceToPixelBuffer formats");
    pixel_buffer_lock_base_address(buffer);
    const int rows = std::min(surface->height, buffer->height);
    const int columns = std::min(surface->width, buffer->width);
    for (int y = 0; y < rows; ++y) {
        memcpy(buffer->planes[0] + static_cast<size_t>(y) * buffer->bytes_per_row[0],
               surface->y + static_cast<size_t>(y) * surface->stride_y,
               static_cast<size_t>(columns));
    }
    for (int y = 0; y < rows / 2; ++y) {
        uint8_t* c = buffer->planes[1] + static_cast<size_t>(y) * buffer->bytes_per_row[1];
        const uint8_t* u = surface->u + static_cast<size_t>(y) * surface->stride_uv;
        const uint8_t* v = surface->v + static_cast<size_t>(y) * surface->stride_uv;
        for (int x = 0; x < columns / 2; ++x) {
            c[2 * x] = u[x];
            c[2 * x + 1] = v[x];
        }
    }
    pixel_buffer_unlock_base_address(buffer);
}

void DumpPixelBuffer(pixel_buffer* buffer)
{
    pixel_buffer_lock_base_address(buffer);
    uint32_t f = buffer->format;
    printf("pixel buffer:");
    printf("\tFormat %c%c%c%c\n", static_cast<char>(f >> 24), static_cast<char>(f >> 16),
           static_cast<char>(f >> 8), static_cast<char>(f));
    printf("\tWidth %d Height %d\n", buffer->width, buffer->height);
    printf("\tisplanar %d\n", buffer->plane_count > 0 ? 1 : 0);
    printf("\tplanecount %d\n", buffer->plane_count);
    printf("\tbaseaddress %p\n", static_cast<void*>(buffer->base));
    printf("\tstride %d\n", buffer->bytes_per_row[0]);
    for (int i = 0; i < buffer->plane_count; ++i) {
        int h = i == 0 ? buffer->height : buffer->height / 2;
        int w = i == 0 ? buffer->width : buffer->width / 2;
        printf("\t\tplane %d : address %p\n", i, static_cast<void*>(buffer->planes[i]));
        printf("\t\tplane %d : stride %d\n", i, buffer->bytes_per_row[i]);
        printf("\t\tplane %d : size %d x %d\n", i, w, h);
    }
    pixel_buffer_unlock_base_address(buffer);
}
