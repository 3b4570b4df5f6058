#include "tests/media/video/picture_helpers.h"

#include "media/video/colourspace/colourspace.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <random>

namespace videotest {

namespace {

void randomRows(std::mt19937& gen, uint8_t* plane, int stride, int bytes, int rows)
{
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < bytes; ++x) {
            plane[r * stride + x] = static_cast<uint8_t>(gen());
        }
    }
}

} // namespace

void fillRandom(videosurface* s, uint32_t seed)
{
    std::mt19937 gen(seed);
    int w = s->width;
    int h = s->height;
    switch (s->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        randomRows(gen, s->y, s->stride_y, w, h);
        randomRows(gen, s->u, s->stride_uv, w / 2, h / 2);
        randomRows(gen, s->v, s->stride_uv, w / 2, h / 2);
        if (s->has_alpha) {
            randomRows(gen, s->alpha, s->stride_alpha, w, h);
        }
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
        randomRows(gen, s->y, s->stride_y, w, h);
        randomRows(gen, s->uv, s->stride_uv, w, h / 2);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE:
        randomRows(gen, s->y, s->stride_y, w, h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        randomRows(gen, reinterpret_cast<uint8_t*>(s->rgb32), 4 * s->stride_rgb, 4 * w, h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        randomRows(gen, reinterpret_cast<uint8_t*>(s->rgb565), 2 * s->stride_rgb, 2 * w, h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB24:
        randomRows(gen, s->rgb24, s->stride_rgb24, 3 * w, h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV422:
    case VIDEOSURFACE_PIXEL_FORMAT_UYVY:
        randomRows(gen, s->yuv422, s->stride_yuv422, 2 * w, h);
        break;
    default:
        break;
    }
}

std::vector<uint8_t> ffmpegFrame(const std::string& source, int width, int height,
                                 const std::string& pix_fmt)
{
    zvtest::TempDir dir;
    std::string out = dir.file("frame.raw");
    // A source may carry options of its own ("gradients=seed=1").
    std::string sizeOption = source.find('=') == std::string::npos ? "=size=" : ":size=";
    std::string cmd = "ffmpeg -loglevel error -nostdin -f lavfi -i " + source + sizeOption +
                      std::to_string(width) + "x" + std::to_string(height) +
                      " -frames:v 1 -pix_fmt " + pix_fmt + " -f rawvideo -y " + out;
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    std::string bytes = zvtest::readFile(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

videosurface* yuv420FromFrame(const std::vector<uint8_t>& frame, int width, int height)
{
    uint8_t* y = const_cast<uint8_t*>(frame.data());
    uint8_t* u = y + width * height;
    uint8_t* v = u + (width / 2) * (height / 2);
    return videosurface_create_from_raw(width, height, y, u, v, width, width / 2, width / 2,
                                        nullptr, nullptr);
}

std::vector<uint8_t> planeBytes(const uint8_t* plane, int stride, int bytes, int rows)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(bytes) * rows);
    for (int r = 0; r < rows; ++r) {
        out.insert(out.end(), plane + r * stride, plane + r * stride + bytes);
    }
    return out;
}

} // namespace videotest
