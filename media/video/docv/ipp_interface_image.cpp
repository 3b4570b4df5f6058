// JPEG decoding into surfaces (raw-plane fast path and RGB path) and baseline 4:2:2 encoding.
#include "media/video/docv/ipp_interface_image.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/videosurface/videosurface.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_jpegKeyState{0};
unsigned long ipp_jpeg_key = 0;

void ippJpegEnsureKey()
{
    int expected = 0;
    if (g_jpegKeyState.compare_exchange_strong(expected, 1)) {
        ipp_jpeg_key = zv_thread_local_storage_key_create();
        zv_barrier();
        g_jpegKeyState.store(2);
        return;
    }
    while (g_jpegKeyState.load() != 2) {
        zv_sleep(1);
    }
}

void ippJpegSetSurface(videosurface* s)
{
    bool ok = zv_thread_local_storage_set_value(ipp_jpeg_key, s);
    zv_media_assertf(ok, "true==zv_thread_local_storage_set_value(ipp_jpeg_key, surf)");
}

// The header's size is checked before the kit makes any pixel memory: a picture must fit a
// surface once rounded down to even.
bool ippJpegAcceptSize(int width, int height)
{
    return videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_RGB32, width & ~1,
                                            height & ~1);
}

// mcu: rows of luma in one row of minimum coded units (16 for 2x2, 8 for 2x1).
void ippJpegRawRows(int mcu, int width, int height, int mcu_row, const uint8_t* y, int y_stride,
                    const uint8_t* cb, int c_stride, const uint8_t* cr)
{
    int w = width & ~1;
    int h = height & ~1;
    auto* s = static_cast<videosurface*>(zv_thread_local_storage_get_value(ipp_jpeg_key));
    if (s == nullptr) {
        if (!videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h)) {
            return;
        }
        s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
        if (s == nullptr) {
            return;
        }
        ippJpegSetSurface(s);
    }
    int first = mcu * mcu_row;
    // Rows past the rounded height (the odd last row) have no place in the surface.
    int rows = std::min(mcu, h - first);
    if (rows <= 0 || s->width < w || s->height < h) {
        return;
    }
    for (int r = 0; r < rows; ++r) {
        std::memcpy(s->y + (first + r) * s->stride_y, y + r * y_stride, static_cast<size_t>(w));
    }
    int crow = first / 2;
    int cw = w / 2;
    for (int r = 0; r < rows / 2; ++r) {
        uint8_t* du = s->u + (crow + r) * s->stride_uv;
        uint8_t* dv = s->v + (crow + r) * s->stride_uv;
        if (mcu == 16) {
            std::memcpy(du, cb + r * c_stride, static_cast<size_t>(cw));
            std::memcpy(dv, cr + r * c_stride, static_cast<size_t>(cw));
            continue;
        }
        // 4:2:2 has a chroma row per luma row: each output row averages a pair of them.
        const uint8_t* b0 = cb + 2 * r * c_stride;
        const uint8_t* r0 = cr + 2 * r * c_stride;
        for (int x = 0; x < cw; ++x) {
            du[x] = static_cast<uint8_t>((b0[x] + b0[x + c_stride] + 1) >> 1);
            dv[x] = static_cast<uint8_t>((r0[x] + r0[x + c_stride] + 1) >> 1);
        }
    }
}

} // namespace

void gross_hack_411_callback(int width, int height, int mcu_row, const uint8_t* y, int y_stride,
                             const uint8_t* cb, int c_stride, const uint8_t* cr)
{
    ippJpegRawRows(16, width, height, mcu_row, y, y_stride, cb, c_stride, cr);
}

void gross_hack_422_callback(int width, int height, int mcu_row, const uint8_t* y, int y_stride,
                             const uint8_t* cb, int c_stride, const uint8_t* cr)
{
    ippJpegRawRows(8, width, height, mcu_row, y, y_stride, cb, c_stride, cr);
}

videosurface* ipp_decode_jpeg(const uint8_t* data, int length)
{
    ippJpegEnsureKey();
    ippJpegSetSurface(nullptr);
    CMemBuffInput input;
    if (input.Open(data, length) != UIC::ExcStatusOk) {
        return nullptr;
    }
    PARAMS_JPEG params;
    std::memset(&params, 0, sizeof(params));
    params.color = JC_RGB;
    params.raw_420 = gross_hack_411_callback;
    params.raw_422 = gross_hack_422_callback;
    params.accept_size = ippJpegAcceptSize;
    CIppImage image;
    image.m_color = JC_RGB;
    int result = ReadImageJPEG(input, params, image);
    auto* made = static_cast<videosurface*>(zv_thread_local_storage_get_value(ipp_jpeg_key));
    ippJpegSetSurface(nullptr);
    if (result != UIC::ExcStatusOk) {
        if (made != nullptr) {
            videosurface_destroy(made);
        }
        return nullptr;
    }
    if (made != nullptr) {
        return made;
    }
    int w = image.Width() & ~1;
    int h = image.Height() & ~1;
    if (image.Data() == nullptr ||
        !videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_RGB32, w, h)) {
        return nullptr;
    }
    videosurface* ret = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, w, h, 0);
    zv_media_assertf(ret != nullptr, "ret");
    for (int row = 0; row < h; ++row) {
        const uint8_t* p = image.Data() + row * image.Step();
        uint32_t* d = ret->rgb32 + row * ret->stride_rgb;
        for (int x = 0; x < w; ++x) {
            d[x] = static_cast<uint32_t>(p[3 * x]) << 16 |
                   static_cast<uint32_t>(p[3 * x + 1]) << 8 | p[3 * x + 2];
        }
    }
    return ret;
}

int zv_SaveImageJPEG(videosurface* surface, PARAMS_JPEG& params, UIC::BaseStreamOutput& stream)
{
    params.color = JC_YCBCR;
    UIC::JPEGEncoder encoder;
    encoder.SetNOfThreads(1);
    if (encoder.Init() != UIC::ExcStatusOk) {
        return -5;
    }
    if (encoder.AttachStream(stream) != UIC::ExcStatusOk) {
        return -6;
    }
    if (encoder.SetComment(params.comment_size, params.comment) != UIC::ExcStatusOk) {
        return -10;
    }
    UIC::JPEGImage image;
    image.data = surface->yuv422;
    image.step = surface->stride_yuv422;
    image.width = surface->width;
    image.height = surface->height;
    image.channels = 3;
    image.precision = 8;
    image.sampling = JS_422;
    image.color = JC_YCBCR;
    if (encoder.AttachImage(image) != UIC::ExcStatusOk) {
        return -7;
    }
    if (params.mode != JPEG_BASELINE) {
        return -10;
    }
    UIC::JPEGBaselineParams baseline;
    baseline.quality = params.quality;
    baseline.restart_interval = params.restart_interval;
    baseline.huffman_opt = params.huffman_opt;
    if (encoder.SetParams(baseline) != UIC::ExcStatusOk) {
        return -10;
    }
    if (encoder.WriteHeader() != UIC::ExcStatusOk) {
        return -3;
    }
    if (encoder.WriteData() != UIC::ExcStatusOk) {
        return -4;
    }
    return 0;
}

int ipp_encode_jpeg(videosurface* surface, uint8_t* out, int capacity, int quality)
{
    if (surface == nullptr) {
        return 0;
    }
    videosurface* s = videosurface_convert(surface, VIDEOSURFACE_PIXEL_FORMAT_YUV422);
    if (s == nullptr) {
        return 0;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    CMemBuffOutput stream;
    if (stream.Open(out, capacity) != UIC::ExcStatusOk) {
        videosurface_destroy(s);
        return 0;
    }
    PARAMS_JPEG params;
    std::memset(&params, 0, sizeof(params));
    params.mode = JPEG_BASELINE;
    params.quality = quality;
    params.color = JC_YCBCR;
    int result = zv_SaveImageJPEG(s, params, stream);
    int bytes = static_cast<int>(stream.Position());
    stream.Close();
    videosurface_destroy(s);
    return result == 0 ? bytes : 0;
}
