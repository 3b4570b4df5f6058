// Helpers of the video node tests: a media environment on a simulated clock of its own,
// test pictures, packed I420 bytes, PSNR, and a consumer whose backchannel answers are
// scripted and which keeps what is pushed to it.
#pragma once

#include "media/video/include/video_codecs.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>
#include <string>
#include <vector>

struct media_environment;
struct videosurface;

namespace videonodetest {

// The default environment's allocators with an RTP context and a simulated (asynchronous)
// clock of their own, which only the tests move.
media_environment* env();
// A YUV420 picture of random bytes with source creation time set to now.
videosurface* picture(int width, int height, uint32_t seed);
// The codec information of "h264" as the encoder and decoder tests use it (96, mode 1).
video_codec_info h264Info();
// The picture's planes as packed I420.
std::string i420(videosurface* s);
double psnr(const std::string& a, const std::string& b);

// A consumer for an output connection: answers the backchannel as scripted and keeps every
// pushed picture's size (and, when keep is set, its I420 bytes).
struct TestConsumer
{
    video_input input;
    bool size_given = false;
    uint16_t width = 0;
    uint16_t height = 0;
    bool no_scaling = false;
    bool bit_rate_given = false;
    uint32_t bit_rate = 0;
    bool count_given = false;
    uint16_t count = 0;
    bool keep = false;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> pictures;

    TestConsumer();
    ~TestConsumer();
    TestConsumer(const TestConsumer&) = delete;
    TestConsumer& operator=(const TestConsumer&) = delete;
};

// A one-way datagram path on loopback: send() into one socket, drain() what arrived at the other
// without blocking.
class UdpPipe
{
public:
    UdpPipe();
    ~UdpPipe();
    UdpPipe(const UdpPipe&) = delete;
    UdpPipe& operator=(const UdpPipe&) = delete;
    unsigned short port() const { return m_port; }
    void send(const void* bytes, int length);
    std::vector<std::string> drain();

private:
    int m_tx = -1;
    int m_rx = -1;
    unsigned short m_port = 0;
};

} // namespace videonodetest
