#include "tests/media/rtcp/rtcp_udp.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(unsigned short port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

unsigned long long rtcpTestNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RtcpUdpEndpoint::RtcpUdpEndpoint(unsigned short port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    int size = 1 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Arrival times from the kernel: a busy machine may wake the receive thread late.
    int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        return;
    }
    socklen_t length = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
}

RtcpUdpEndpoint::~RtcpUdpEndpoint()
{
    stop();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void RtcpUdpEndpoint::start(Receive receive)
{
    m_thread = std::thread([this, receive] {
        uint8_t buffer[65536];
        while (!m_stop) {
            pollfd p = {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            char control[256];
            iovec io = {buffer, sizeof buffer};
            msghdr m = {};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(m_fd, &m, 0);
            unsigned long long arrival = rtcpTestNowUs();
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    arrival = ts.tv_sec * 1000000ull + ts.tv_nsec / 1000;
                }
            }
            if (n > 0) {
                receive(buffer, size_t(n), arrival);
            }
        }
    });
}

void RtcpUdpEndpoint::stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool RtcpUdpEndpoint::sendMessage(const unsigned char* bytes, size_t length)
{
    return sendTo(m_peer, bytes, length);
}

bool RtcpUdpEndpoint::sendTo(unsigned short port, const void* bytes, size_t length)
{
    sockaddr_in a = loopback(port);
    return ::sendto(m_fd, bytes, length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           ssize_t(length);
}
