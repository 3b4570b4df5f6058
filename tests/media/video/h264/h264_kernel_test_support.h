// Pictures and random blocks for the H.264 kernel tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

struct videosurface;

namespace h264test {

// A YUV420 surface whose planes, borders included, hold random samples (null-free).
videosurface* randomSurface(int width, int height, std::mt19937* rng);
void fillRandom(uint8_t* p, int stride, int width, int height, std::mt19937* rng);

// A buffer of rows with a margin of 32 samples on every side; at(x, y) may go into the margin.
class Plane
{
public:
    Plane(int width, int height);
    uint8_t* at(int x, int y) { return &m_data[(y + 32) * m_stride + x + 32]; }
    int stride() const { return m_stride; }
    void fill(std::mt19937* rng);
    bool operator==(const Plane& other) const { return m_data == other.m_data; }

private:
    int m_stride;
    std::vector<uint8_t> m_data;
};

} // namespace h264test
