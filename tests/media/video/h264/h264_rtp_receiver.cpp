#include "tests/media/video/h264/h264_rtp_receiver.h"

#include "media/media_common/rtp/rtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace zvtest {

FfmpegRtpReceiver::FfmpegRtpReceiver(const TempDir& dir, const std::string& name, int frames)
    : m_dir(dir), m_name(name)
{
    m_port = freeUdpPort();
    dir.write(name + ".sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=t\nc=IN IP4 127.0.0.1\nt=0 0\n"
                             "m=video " +
                                 std::to_string(m_port) +
                                 " RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                                 "a=fmtp:96 packetization-mode=1\n");
    m_started = m_ffmpeg.start({"ffmpeg",
                                "-hide_banner",
                                "-loglevel",
                                "error",
                                "-y",
                                "-threads",
                                "1",
                                "-protocol_whitelist",
                                "file,udp,rtp",
                                "-probesize",
                                "32",
                                "-analyzeduration",
                                "0",
                                "-reorder_queue_size",
                                "0",
                                "-i",
                                dir.file(name + ".sdp"),
                                "-frames:v",
                                std::to_string(frames),
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                "yuv420p",
                                dir.file(name + ".yuv")},
                               dir.file(name + ".log"));
    m_socket = socket(AF_INET, SOCK_DGRAM, 0);
}

FfmpegRtpReceiver::~FfmpegRtpReceiver()
{
    if (m_socket >= 0) {
        close(m_socket);
    }
}

bool FfmpegRtpReceiver::ready()
{
    // A loaded machine may take many seconds to start ffmpeg.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (m_started && m_ffmpeg.running() && !udpPortBound(m_port) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Another program bound to the port is no receiver: ffmpeg must be running too.
    return m_started && m_socket >= 0 && udpPortBound(m_port) && m_ffmpeg.running();
}

void FfmpegRtpReceiver::send(const rtp_packet* packet)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(m_socket, packet->data, static_cast<size_t>(packet->length), 0,
           reinterpret_cast<sockaddr*>(&to), sizeof to);
    ++packets;
    // Loopback drops what does not fit ffmpeg's socket buffer: a loaded machine may leave ffmpeg
    // unscheduled for longer than the burst takes, so the next datagram waits until ffmpeg has
    // read the queue down (as long as it runs, at most a minute).
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (udpReceiveQueue(m_port) > 32768 && m_ffmpeg.running() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string FfmpegRtpReceiver::finish()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (m_ffmpeg.running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_ffmpeg.stop();
    return readFile(m_dir.file(m_name + ".yuv"));
}

} // namespace zvtest
