#include "tests/media/video/h264/h264_kernel_test_support.h"

#include "media/video/videosurface/videosurface.h"

namespace h264test {

void fillRandom(uint8_t* p, int stride, int width, int height, std::mt19937* rng)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p[y * stride + x] = static_cast<uint8_t>((*rng)() & 0xFF);
        }
    }
}

videosurface* randomSurface(int width, int height, std::mt19937* rng)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    fillRandom(s->y - 32 * s->stride_y - 32, s->stride_y, width + 64, height + 64, rng);
    fillRandom(s->u - 16 * s->stride_uv - 16, s->stride_uv, width / 2 + 32, height / 2 + 32, rng);
    fillRandom(s->v - 16 * s->stride_uv - 16, s->stride_uv, width / 2 + 32, height / 2 + 32, rng);
    return s;
}

Plane::Plane(int width, int height)
    : m_stride((width + 64 + 15) & ~15), m_data(static_cast<size_t>(m_stride) * (height + 64) + 16)
{
}

void Plane::fill(std::mt19937* rng)
{
    for (auto& v : m_data) {
        v = static_cast<uint8_t>((*rng)() & 0xFF);
    }
}

} // namespace h264test
