// The UDP socket: datagram send and receive, delivery of received datagrams on a run-loop
// thread, and the wait over several sockets.
#include "common/network_socket/network_socket_udp.h"

#include "common/logging/logging_interface.h"
#include "common/run_loop/apple_run_loop.h"
#include "common/text_utils/zv_printf.h"
#include "platform/event_loop/zv_event_loop.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Largest UDP payload (RFC 768 length field less the headers); the delivery buffer holds one.
const unsigned kMaxDatagram = 65536;
// Datagrams read per readiness event before the loop thread looks at its other sources.
const int kDatagramsPerEvent = 64;

} // namespace

NetworkSocketUdp* NetworkSocket::createUdp(unsigned short port, const IpAddress* address)
{
    if (!ipAddressIsValid(address))
        return nullptr;
    bool v6 = address->type == IpAddress::IP_ADDRESS_V6;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (v6 && s_udp_v6_only_off) {
        int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    sockaddr_storage local;
    ipPortToSockaddrStorage(&local, address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), network_socket_sockaddr_length(&local)) !=
        0) {
        zv_printf("bind() failed for UDP %I:%u\n", address, unsigned(port));
        NetworkSocketImplementation closer(fd);
        return nullptr;
    }
    NetworkSocketUdpImplementation* socket =
        network_socket_new<NetworkSocketUdpImplementation>("NetworkSocketUDP", fd);
    if (socket == nullptr)
        NetworkSocketImplementation closer(fd);
    return socket;
}

int NetworkSocketUdpImplementation::sendTo(const unsigned char* data, unsigned int length,
                                           const IpAddress* to, unsigned short toPort, int flags)
{
    sockaddr_storage remote;
    ipPortToSockaddrStorage(&remote, to, toPort);
    int rc = int(::sendto(m_socket.fd(), data, length, flags | MSG_NOSIGNAL,
                          reinterpret_cast<sockaddr*>(&remote),
                          network_socket_sockaddr_length(&remote)));
    if (rc >= 0 && unsigned(rc) == length) {
        m_successes++;
        return rc;
    }
    unsigned error = rc < 0 ? unsigned(errno) : 0;
    char suffix[64] = "";
    if (error == EMSGSIZE)
        zv_sprintf(suffix, sizeof suffix, " - MTU %d", getMtu());
    if (network_socket_logging_interface != nullptr) {
        IpAddress local;
        unsigned short localPort = getPortNumber();
        if (getLocalAddress(&local) && ipAddressIsValid(&local))
            network_socket_logging_interface->messageInfo(
                "UDP send to %I:%u (from %I:%u), send_rc=%d/%u (error %u, num_successes=%u)%s", to,
                unsigned(toPort), &local, unsigned(localPort), rc, length, error, m_successes,
                suffix);
        else
            network_socket_logging_interface->messageInfo(
                "UDP send to %I:%u, send_rc=%d/%u (error %u, num_successes=%u)%s", to,
                unsigned(toPort), rc, length, error, m_successes, suffix);
    }
    m_successes = 0;
    return rc;
}

int NetworkSocketUdpImplementation::receiveFrom(unsigned char* buffer, unsigned int size,
                                                IpAddress* from, unsigned short* fromPort)
{
    sockaddr_storage remote;
    socklen_t length = sizeof remote;
    int rc = int(
        ::recvfrom(m_socket.fd(), buffer, size, 0, reinterpret_cast<sockaddr*>(&remote), &length));
    if (rc <= 0) {
        if (from != nullptr)
            ipAddressMakeInvalid(from);
        if (fromPort != nullptr)
            *fromPort = 0;
        return rc;
    }
    ipPortFromSockaddrStorage(from, fromPort, &remote);
    return rc;
}

bool NetworkSocketUdpImplementation::connect(const IpAddress* address, unsigned short port)
{
    sockaddr_storage remote;
    ipPortToSockaddrStorage(&remote, address, port);
    if (!ipAddressIsValid(address))
        return false;
    return ::connect(m_socket.fd(), reinterpret_cast<sockaddr*>(&remote),
                     network_socket_sockaddr_length(&remote)) == 0;
}

void NetworkSocketUdpImplementation::removeSource()
{
    if (m_source != nullptr) {
        m_runLoop->willRemoveSource();
        // Returns once a delivery running on the loop thread has finished.
        zv_event_source_remove(m_source);
        m_source = nullptr;
    }
    m_callback = nullptr;
    m_userData = nullptr;
    m_runLoop = nullptr;
}

void NetworkSocketUdpImplementation::setAppleSocketCallback(NetworkSocketUdpCallback callback,
                                                            void* userData, AppleRunLoop* runLoop)
{
    removeSource();
    if (callback == nullptr || runLoop == nullptr)
        return;
    m_callback = callback;
    m_userData = userData;
    m_runLoop = runLoop;
    // Added paused and switched on once recorded: from then on the loop thread may run (and
    // even destroy the socket from its callback) at any moment.
    m_source = zv_event_loop_add_fd(runLoop->getCFRunLoop(), m_socket.fd(), 0,
                                    &NetworkSocketUdpImplementation::onReadable, this);
    if (m_source == nullptr) {
        zv_printf("No Run Loop Source\n");
        m_callback = nullptr;
        m_userData = nullptr;
        m_runLoop = nullptr;
        return;
    }
    runLoop->didAddSource();
    zv_event_source_set_events(m_source, ZV_EVENT_READ);
}

// Runs on the loop thread. Reads what is queued (up to a bound, so one busy socket cannot keep
// the thread from its other sources) and hands each datagram to the owner's callback.
void NetworkSocketUdpImplementation::onReadable(ZvEventSource* source, int fd, unsigned, void* self)
{
    NetworkSocketUdpImplementation* socket = static_cast<NetworkSocketUdpImplementation*>(self);
    unsigned char buffer[kMaxDatagram];
    // The callback may destroy the socket or turn delivery off; the flag tells.
    bool alive = true;
    socket->m_alive = &alive;
    for (int i = 0; i < kDatagramsPerEvent && alive && socket->m_source == source; i++) {
        sockaddr_storage remote;
        socklen_t length = sizeof remote;
        ssize_t rc = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(&remote), &length);
        NetworkSocketUdpCallback callback = socket->m_callback;
        if (rc < 0 || callback == nullptr)
            break;
        IpAddress from;
        unsigned short fromPort = 0;
        ipPortFromSockaddrStorage(&from, &fromPort, &remote);
        callback(socket, &from, fromPort, buffer, unsigned(rc), socket->m_userData);
    }
    if (alive)
        socket->m_alive = nullptr;
}

void NetworkSocketUdpImplementation::shutdown()
{
    removeSource();
    m_socket.shutdown();
}

void NetworkSocketUdpImplementation::destroy()
{
    // Destroyed from its own callback: the delivery loop must not touch the socket again. From
    // any other thread removeSource() waits for a running delivery instead.
    if (m_runLoop != nullptr && zv_event_loop_is_loop_thread(m_runLoop->getCFRunLoop()) &&
        m_alive != nullptr)
        *m_alive = false;
    removeSource();
    int trackedPort = m_trackedPort;
    network_socket_delete(this);
    if (trackedPort >= 0)
        NetworkSocketReleaseTrackedUdpPortNumber(unsigned(trackedPort));
}

int NetworkSocketUdp::udpSocketSelect(NetworkSocketUdp** sockets, unsigned int count,
                                      NetworkSocketUdp** ready, unsigned int readyCapacity)
{
    if (count == 0)
        return -1;
    pollfd stackFds[16];
    pollfd* fds =
        count <= 16
            ? stackFds
            : static_cast<pollfd*>(network_socket_allocate(count * sizeof(pollfd), "UdpSelect"));
    if (fds == nullptr)
        return -1;
    for (unsigned int i = 0; i < count; i++) {
        NetworkSocketUdpImplementation* real =
            static_cast<NetworkSocketUdpImplementation*>(sockets[i]->getRealNetworkSocket());
        fds[i].fd = real->descriptor();
        fds[i].events = POLLIN;
        fds[i].revents = 0;
    }
    int rc;
    do
        rc = ::poll(fds, count, -1);
    while (rc < 0 && errno == EINTR);
    if (rc >= 0) {
        rc = 0;
        for (unsigned int i = 0; i < count && unsigned(rc) < readyCapacity; i++)
            if (fds[i].revents != 0)
                ready[rc++] = sockets[i];
    }
    if (fds != stackFds)
        network_socket_release(fds);
    return rc;
}
