#include "tests/protocols/rtcp/rtcp_udp.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                receive(buffer, size_t(n), rtcpTestNowUs());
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
