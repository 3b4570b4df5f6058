// The TCP socket: blocking connect, chunked send, listen and accept over one descriptor.
#include "common/network_socket/network_socket.h"

#include "common/network_socket/network_socket_private.h"
#include "common/network_socket/network_socket_tcp.h"
#include "common/text_utils/zv_printf.h"

#include <errno.h>
#include <sys/socket.h>

namespace {

// Each system send of a TCP socket carries at most this many bytes.
const unsigned kTcpSendChunk = 1000;

} // namespace

bool network_socket_connect_descriptor(int fd, bool connected, IpAddress* remoteAddress,
                                       unsigned short* remotePort, const IpAddress* address,
                                       unsigned short port)
{
    if (connected && (!ipAddressesEqual(remoteAddress, address) || *remotePort != port)) {
        zv_printf("Already connected\n");
        return false;
    }
    *remoteAddress = *address;
    *remotePort = port;
    sockaddr_storage remote;
    ipPortToSockaddrStorage(&remote, address, port);
    if (!ipAddressIsValid(address) || ::connect(fd, reinterpret_cast<sockaddr*>(&remote),
                                                network_socket_sockaddr_length(&remote)) != 0) {
        if (NetworkSocket::s_error_logging_enabled)
            zv_printf("Connect failed %d\n", errno);
        return false;
    }
    return true;
}

int network_socket_accept_descriptor(int fd, IpAddress* peer, unsigned short* peerPort)
{
    sockaddr_storage remote;
    socklen_t length = sizeof remote;
    int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
    if (accepted < 0)
        return -1;
    IpAddress address;
    unsigned short port = 0;
    ipPortFromSockaddrStorage(&address, &port, &remote);
    if (peer != nullptr)
        *peer = address;
    if (peerPort != nullptr)
        *peerPort = port;
    return accepted;
}

int NetworkSocketTcpImplementation::send(const unsigned char* data, unsigned int length)
{
    if (!m_connected) {
        zv_printf("Socket not yet connected for send\n");
        return -1;
    }
    unsigned int sent = 0;
    while (sent < length) {
        unsigned int chunk = length - sent < kTcpSendChunk ? length - sent : kTcpSendChunk;
        int rc = m_socket.send(data + sent, chunk);
        if (rc <= 0)
            return rc;
        // A stream socket may take less than asked: the rest goes with the next call.
        sent += unsigned(rc);
    }
    return int(length);
}

void NetworkSocketTcpImplementation::destroy()
{
    network_socket_delete(this);
}

NetworkSocketTcp* NetworkSocket::createTcp(unsigned short port, const IpAddress* address)
{
    int fd = network_socket_open_stream(port, address, "TCP");
    if (fd < 0)
        return nullptr;
    NetworkSocketTcpImplementation* socket =
        network_socket_new<NetworkSocketTcpImplementation>("NetworkSocketTcp", fd);
    if (socket == nullptr)
        NetworkSocketImplementation closer(fd);
    return socket;
}
