#include "tools/mf_peer/mf_peer_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const unsigned MF_PEER_DATAGRAM_SIZE = 65536;

sockaddr_in mf_peer_loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void mf_peer_send_to(mf_peer_link* link, uint16_t port, const uint8_t* data, unsigned length)
{
    sockaddr_in to = mf_peer_loopback(port);
    // A full socket buffer or an absent peer loses the datagram, as the network would.
    (void)sendto(link->send_socket, data, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
}

void mf_peer_receive_loop(mf_peer_link* link, int fd, bool rtp, uint64_t object)
{
    std::vector<uint8_t> buffer(MF_PEER_DATAGRAM_SIZE);
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        (rtp ? link->rtp_received : link->control_received).fetch_add(1);
        link->receive(object, rtp, buffer.data(), unsigned(n));
    }
}

} // namespace

mf_peer_link* mf_peer_link_create(mf_peer_receive_fn receive)
{
    mf_peer_link* link = new mf_peer_link;
    link->receive = receive;
    link->control_port = 0;
    link->send_socket_bound = false;
    link->send_socket = socket(AF_INET, SOCK_DGRAM, 0);
    return link;
}

bool mf_peer_link_listen(mf_peer_link* link, bool rtp, uint16_t port, uint64_t object,
                         std::string* error)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = mf_peer_loopback(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot bind 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    // Room for a burst of a key frame at high rate while the framework's queue catches up.
    int size = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (rtp) {
        std::lock_guard<std::mutex> guard(link->lock);
        if (!link->send_socket_bound) {
            link->send_socket_bound = true;
            close(link->send_socket);
            link->send_socket = fd;
        }
    }
    std::thread(mf_peer_receive_loop, link, fd, rtp, object).detach();
    return true;
}

void mf_peer_link_route_rtp(mf_peer_link* link, const mf_peer_rtp_route& route)
{
    std::lock_guard<std::mutex> guard(link->lock);
    link->rtp_routes.push_back(route);
}

void mf_peer_link_route_control(mf_peer_link* link, uint16_t port)
{
    std::lock_guard<std::mutex> guard(link->lock);
    link->control_port = port;
}

bool mf_peer_link_send_rtp(mf_peer_link* link, uint64_t object, const uint8_t* data,
                           unsigned length)
{
    std::lock_guard<std::mutex> guard(link->lock);
    bool sent = false;
    for (const mf_peer_rtp_route& route : link->rtp_routes) {
        if (route.any_object || route.object == object) {
            mf_peer_send_to(link, route.port, data, length);
            sent = true;
        }
    }
    (sent ? link->rtp_sent : link->rtp_unrouted).fetch_add(1);
    return sent;
}

bool mf_peer_link_send_control(mf_peer_link* link, uint8_t type, const uint8_t* data,
                               unsigned length)
{
    std::vector<uint8_t> datagram(1 + length);
    datagram[0] = type;
    if (length > 0) {
        memcpy(datagram.data() + 1, data, length);
    }
    std::lock_guard<std::mutex> guard(link->lock);
    if (link->control_port == 0) {
        return false;
    }
    mf_peer_send_to(link, link->control_port, datagram.data(), unsigned(datagram.size()));
    link->control_sent.fetch_add(1);
    return true;
}
