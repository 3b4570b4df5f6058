// A one-way media link on loopback for the packet-repair tests: datagrams leave through the UDP
// impairment wrapper and arrive at a bare socket (the peer's side), which the test drains
// without blocking.
#pragma once

#include "common/network_socket/network_socket_udp_debug.h"
#include "tests/common/network_socket/socket_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace zvtest {

class LoopbackLink
{
public:
    LoopbackLink()
    {
        socketLogger();
        m_address = loopback();
        m_tx = NetworkSocket::createUdpDebug(NetworkSocket::createUdp(0, &m_address));
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int buffer_size = 1 << 21;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
        sockaddr_in name = {};
        name.sin_family = AF_INET;
        name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t name_length = sizeof name;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&name), sizeof name) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&name), &name_length) == 0) {
            m_port = ntohs(name.sin_port);
        }
    }
    ~LoopbackLink()
    {
        m_tx->destroy();
        ::close(m_fd);
    }
    NetworkSocketUdpDebug* impairment() { return m_tx; }
    void send(const uint8_t* data, int length)
    {
        m_tx->sendTo(data, static_cast<unsigned>(length), &m_address, m_port, 0);
    }
    // Every datagram queued, after waiting up to wait_ms for the first.
    std::vector<std::vector<uint8_t>> drain(int wait_ms)
    {
        std::vector<std::vector<uint8_t>> got;
        pollfd ready = {m_fd, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) {
            return got;
        }
        uint8_t datagram[2048];
        for (ssize_t n; (n = ::recv(m_fd, datagram, sizeof datagram, MSG_DONTWAIT)) > 0;) {
            got.emplace_back(datagram, datagram + n);
        }
        return got;
    }

private:
    IpAddress m_address;
    NetworkSocketUdpDebug* m_tx = nullptr;
    int m_fd = -1;
    unsigned short m_port = 0;
};

} // namespace zvtest
