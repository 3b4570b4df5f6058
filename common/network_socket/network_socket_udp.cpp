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
#include <stdlib.h>
#include <sys/socket.h>

namespace {

// Largest UDP payload (RFC 768 length field less the headers); every receive slot holds one.
const unsigned kMaxDatagram = 65536;
// Datagrams taken from the system in one receive call, and per send call of a batch.
const unsigned kRingSlots = 32;
const unsigned kSendChunk = 64;
// Datagrams read per readiness event before the loop thread looks at its other sources.
const unsigned kDatagramsPerEvent = 64;
// Slots lie a little more than a datagram apart, so that the starts of the slots (where short
// datagrams land) do not all compete for the same cache sets.
const size_t kSlotStride = kMaxDatagram + 192;

// Socket buffers asked for at creation: room for the bursts of media traffic (a key frame is
// a few hundred datagrams). The system may grant less (its configured maximum).
const unsigned kMediaReceiveBuffer = 1 << 20;
const unsigned kMediaSendBuffer = 512 << 10;

// The receive slots of one run-loop thread. A slot's pages are touched only as far as the
// datagrams written into it reach, so the ring costs far less memory than its size. The event
// loop never runs nested on its thread, so one ring per thread is enough.
struct ReceiveRing
{
    unsigned char* m_slots = nullptr;
    ~ReceiveRing() { free(m_slots); }
    unsigned char* slot(unsigned index) { return m_slots + kSlotStride * index; }
};

thread_local ReceiveRing t_receive_ring;

// The deliveries running on this thread, innermost first: a socket destroyed from its own
// callback marks its delivery, which then stops without touching the socket again.
struct UdpDelivery
{
    const void* socket;
    bool alive;
    UdpDelivery* outer;
};

thread_local UdpDelivery* t_delivery = nullptr;

void sizeBuffers(int fd)
{
    int receive = int(kMediaReceiveBuffer);
    int send = int(kMediaSendBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send);
    static bool s_logged = false;
    if (__atomic_exchange_n(&s_logged, true, __ATOMIC_RELAXED))
        return;
    socklen_t length = sizeof receive;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, &length) != 0)
        receive = -1;
    length = sizeof send;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, &length) != 0)
        send = -1;
    zv_printf("UDP socket buffers: asked for %u receive and %u send bytes, granted %d and %d\n",
              kMediaReceiveBuffer, kMediaSendBuffer, receive, send);
}

} // namespace

unsigned int NetworkSocketUdp::sendBatchTo(NetworkSocketUdpDatagram* datagrams, unsigned int count,
                                           const IpAddress* to, unsigned short toPort, int flags)
{
    unsigned int whole = 0;
    for (unsigned int i = 0; i < count; i++) {
        datagrams[i].result = sendTo(datagrams[i].data, datagrams[i].length, to, toPort, flags);
        if (datagrams[i].result >= 0 && unsigned(datagrams[i].result) == datagrams[i].length)
            whole++;
    }
    return whole;
}

NetworkSocketUdp* NetworkSocket::createUdp(unsigned short port, const IpAddress* address,
                                           unsigned scopeId)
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
    if (v6)
        reinterpret_cast<sockaddr_in6*>(&local)->sin6_scope_id = scopeId;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), network_socket_sockaddr_length(&local)) !=
        0) {
        zv_printf("bind() failed for UDP %I:%u\n", address, unsigned(port));
        NetworkSocketImplementation closer(fd);
        return nullptr;
    }
    sizeBuffers(fd);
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
    return reportFailedSend(to, toPort, rc, length, rc < 0 ? unsigned(errno) : 0);
}

unsigned int NetworkSocketUdpImplementation::sendBatchTo(NetworkSocketUdpDatagram* datagrams,
                                                         unsigned int count, const IpAddress* to,
                                                         unsigned short toPort, int flags)
{
    sockaddr_storage remote;
    ipPortToSockaddrStorage(&remote, to, toPort);
    socklen_t remoteLength = network_socket_sockaddr_length(&remote);
    mmsghdr messages[kSendChunk];
    iovec vectors[kSendChunk];
    unsigned int whole = 0;
    unsigned int next = 0;
    while (next < count) {
        unsigned int chunk = count - next < kSendChunk ? count - next : kSendChunk;
        for (unsigned int i = 0; i < chunk; i++) {
            NetworkSocketUdpDatagram* datagram = &datagrams[next + i];
            vectors[i].iov_base = const_cast<unsigned char*>(datagram->data);
            vectors[i].iov_len = datagram->length;
            msghdr* header = &messages[i].msg_hdr;
            header->msg_name = &remote;
            header->msg_namelen = remoteLength;
            header->msg_iov = &vectors[i];
            header->msg_iovlen = 1;
            header->msg_control = nullptr;
            header->msg_controllen = 0;
            header->msg_flags = 0;
            messages[i].msg_len = 0;
        }
        int sent = ::sendmmsg(m_socket.fd(), messages, chunk, flags | MSG_NOSIGNAL);
        if (sent <= 0) {
            // The system reports an error only for the first datagram it could not send: that
            // one is reported as a single send would be, and the rest go on.
            NetworkSocketUdpDatagram* failed = &datagrams[next];
            failed->result =
                reportFailedSend(to, toPort, sent, failed->length, sent < 0 ? unsigned(errno) : 0);
            next++;
            continue;
        }
        for (int i = 0; i < sent; i++) {
            NetworkSocketUdpDatagram* datagram = &datagrams[next + unsigned(i)];
            datagram->result = int(messages[i].msg_len);
            if (messages[i].msg_len == datagram->length) {
                m_successes++;
                whole++;
            } else {
                reportFailedSend(to, toPort, datagram->result, datagram->length, 0);
            }
        }
        next += unsigned(sent);
    }
    return whole;
}

int NetworkSocketUdpImplementation::reportFailedSend(const IpAddress* to, unsigned short toPort,
                                                     int rc, unsigned int length, unsigned error)
{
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

// Runs on the loop thread. Takes what is queued from the system in few calls (up to a bound, so
// one busy socket cannot keep the thread from its other sources) and hands each datagram to the
// owner's callback, in order.
void NetworkSocketUdpImplementation::onReadable(ZvEventSource* source, int fd, unsigned, void* self)
{
    NetworkSocketUdpImplementation* socket = static_cast<NetworkSocketUdpImplementation*>(self);
    ReceiveRing* ring = &t_receive_ring;
    if (ring->m_slots == nullptr)
        ring->m_slots = static_cast<unsigned char*>(malloc(kSlotStride * kRingSlots));
    if (ring->m_slots == nullptr) {
        // Without memory the datagram cannot be kept; taking it off the queue keeps the
        // (level-triggered) loop from spinning on it.
        unsigned char discard;
        ::recv(fd, &discard, sizeof discard, MSG_DONTWAIT);
        zv_printf("UDP datagram dropped: no receive buffer\n");
        return;
    }
    mmsghdr messages[kRingSlots];
    iovec vectors[kRingSlots];
    sockaddr_storage sources[kRingSlots];
    for (unsigned i = 0; i < kRingSlots; i++) {
        vectors[i].iov_base = ring->slot(i);
        vectors[i].iov_len = kMaxDatagram;
        msghdr* header = &messages[i].msg_hdr;
        header->msg_name = &sources[i];
        header->msg_iov = &vectors[i];
        header->msg_iovlen = 1;
        header->msg_namelen = sizeof sources[i];
        header->msg_control = nullptr;
        header->msg_controllen = 0;
        header->msg_flags = 0;
    }
    // The callback may destroy the socket or turn delivery off; the delivery's flag tells.
    UdpDelivery delivery = {socket, true, t_delivery};
    t_delivery = &delivery;
    unsigned taken = 0;
    while (taken < kDatagramsPerEvent && delivery.alive && socket->m_source == source) {
        int count = ::recvmmsg(fd, messages, kRingSlots, MSG_DONTWAIT, nullptr);
        if (count <= 0)
            break;
        for (int i = 0; i < count && delivery.alive && socket->m_source == source; i++) {
            NetworkSocketUdpCallback callback = socket->m_callback;
            if (callback == nullptr)
                break;
            // A slot holds the largest datagram, so this cannot happen; should it, a cut
            // datagram must not pass for a whole one.
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) {
                zv_printf("UDP datagram truncated to %u bytes, dropped\n", messages[i].msg_len);
                continue;
            }
            IpAddress from;
            unsigned short fromPort = 0;
            ipPortFromSockaddrStorage(&from, &fromPort, &sources[i]);
            callback(socket, &from, fromPort, ring->slot(unsigned(i)), messages[i].msg_len,
                     socket->m_userData);
        }
        taken += unsigned(count);
        // The system wrote only the headers of the datagrams it returned.
        for (int i = 0; i < count; i++) {
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
            messages[i].msg_hdr.msg_flags = 0;
        }
        // Fewer than asked for emptied the queue, but a burst still arriving has added to it
        // while the callbacks ran: one more call that finds nothing costs less than going back
        // to the loop's wait and being woken for the rest.
    }
    t_delivery = delivery.outer;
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
    for (UdpDelivery* delivery = t_delivery; delivery != nullptr; delivery = delivery->outer) {
        if (delivery->socket == this)
            delivery->alive = false;
    }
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
