#include "tests/media/video/video_nodes/video_node_test_support.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_common/rtp_send_env.h"
#include "tests/media/video/picture_helpers.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace videonodetest {

media_environment* env()
{
    // The process's default environment has whichever clock the first test to need it chose:
    // the nodes run on a simulated clock of their own, whatever ran before.
    static bool started = [] {
        work_queue_init(nullptr);
        ipp_init(nullptr);
        return true;
    }();
    (void)started;
    return zvtest::sendEnvironment(true);
}

videosurface* picture(int width, int height, uint32_t seed)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    videotest::fillRandom(s, seed);
    videosurface_set_source_creation_time(s, env()->clock);
    return s;
}

video_codec_info h264Info()
{
    video_codec_info info{};
    info.name = "h264";
    info.bit_rate = 800000;
    info.packetization_mode = 1;
    info.accepted_pixel_formats = 0x132;
    info.width_alignment = 16;
    info.height_alignment = 16;
    return info;
}

std::string i420(videosurface* s)
{
    work_queue_execute_all();
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    std::string out;
    auto rows = [&](const uint8_t* plane, int stride, int bytes, int count) {
        for (int r = 0; r < count; r++) {
            out.append(reinterpret_cast<const char*>(plane + r * stride), bytes);
        }
    };
    rows(s->y, s->stride_y, s->width, s->height);
    rows(s->u, s->stride_uv, s->width / 2, s->height / 2);
    rows(s->v, s->stride_uv, s->width / 2, s->height / 2);
    return out;
}

double psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    if (sum == 0) {
        return 99;
    }
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

namespace {

int consumerPush(void* context, videosurface* s)
{
    auto* c = static_cast<TestConsumer*>(context);
    c->sizes.emplace_back(s->width, s->height);
    if (c->keep) {
        c->pictures.push_back(i420(s));
    }
    return 0;
}

void consumerBackchannel(void* context, video_backchannel_data* data)
{
    auto* c = static_cast<TestConsumer*>(context);
    std::memset(data, 0, sizeof *data);
    data->display_size_given = c->size_given;
    data->display_width = c->width;
    data->display_height = c->height;
    data->no_scaling = c->no_scaling;
    data->bit_rate_given = c->bit_rate_given;
    data->bit_rate = c->bit_rate;
    data->consumer_count_given = c->count_given;
    data->number_of_consumers = c->count;
}

} // namespace

TestConsumer::TestConsumer()
{
    video_input_init(&input);
    input.consumer_context = this;
    input.push = consumerPush;
    input.backchannel = consumerBackchannel;
}

TestConsumer::~TestConsumer()
{
    if (input.connected_to) {
        video_disconnect(input.connected_to);
    }
    video_input_destroy(&input);
}

UdpPipe::UdpPipe()
{
    m_tx = socket(AF_INET, SOCK_DGRAM, 0);
    m_rx = socket(AF_INET, SOCK_DGRAM, 0);
    int buffer_size = 4 << 20;
    setsockopt(m_rx, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
    sockaddr_in name{};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof name;
    if (bind(m_rx, reinterpret_cast<sockaddr*>(&name), sizeof name) == 0 &&
        getsockname(m_rx, reinterpret_cast<sockaddr*>(&name), &length) == 0) {
        m_port = ntohs(name.sin_port);
    }
}

UdpPipe::~UdpPipe()
{
    close(m_tx);
    close(m_rx);
}

void UdpPipe::send(const void* bytes, int length)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(m_port);
    sendto(m_tx, bytes, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

std::vector<std::string> UdpPipe::drain()
{
    std::vector<std::string> out;
    char buffer[2048];
    for (;;) {
        ssize_t n = recv(m_rx, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        out.emplace_back(buffer, static_cast<size_t>(n));
    }
    return out;
}

} // namespace videonodetest
