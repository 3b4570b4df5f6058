// Module state, the descriptor-level socket and the UDP port table with its pair allocation.
#include "common/network_socket/network_socket.h"

#include "common/data_structures/zv_bit_array.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/network_socket/network_socket_private.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"

#include <assert.h>
#include <atomic>
#include <errno.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

MemoryAllocator* network_socket_memory_allocator = nullptr;
LoggingInterface* network_socket_logging_interface = nullptr;

bool NetworkSocket::s_error_logging_enabled = true;
bool NetworkSocket::s_udp_v6_only_off = false;

namespace {

const unsigned kPortCount = 65536;
// Attempts at an even/odd pair on ephemeral ports before giving up.
const int kUdpPairAttempts = 16;

ZvMutex* network_socket_udp_port_usage_mutex = nullptr;
ZvMutex* network_socket_configuration_mutex = nullptr;

unsigned char port_usage_bits[kPortCount / 8];
zv_bit_array_t port_usage;
unsigned int tracked_low = NETWORK_SOCKET_TRACKED_PORT_LOW_DEFAULT;
unsigned int tracked_high = NETWORK_SOCKET_TRACKED_PORT_HIGH_DEFAULT;
unsigned int tracked_next = NETWORK_SOCKET_TRACKED_PORT_LOW_DEFAULT;

unsigned int network_socket_tcp_keepalive_count = 0;
unsigned int network_socket_tcp_keepalive_idle = 0;
unsigned int network_socket_tcp_keepalive_interval = 0;

std::atomic<unsigned int> network_socket_num_created{0};
std::atomic<unsigned int> network_socket_num_destroyed{0};

void lockPorts()
{
    zv_mutex_lock(network_socket_udp_port_usage_mutex, __FILE__, __LINE__);
}
void unlockPorts()
{
    zv_mutex_unlock(network_socket_udp_port_usage_mutex, __FILE__, __LINE__);
}

} // namespace

// Module

void NetworkSocket::initialise(MemoryAllocator* allocator, LoggingInterface* logger)
{
    network_socket_memory_allocator = allocator;
    network_socket_logging_interface = logger;
    zv_bit_array_init(&port_usage, port_usage_bits, kPortCount);
    if (network_socket_udp_port_usage_mutex == nullptr)
        network_socket_udp_port_usage_mutex =
            zv_mutex_create("network_socket_udp_port_usage_mutex", __FILE__, __LINE__);
    if (network_socket_configuration_mutex == nullptr)
        network_socket_configuration_mutex =
            zv_mutex_create("network_socket_configuration_mutex", __FILE__, __LINE__);
}

void* network_socket_allocate(unsigned size, const char* tag)
{
    assert(network_socket_memory_allocator != nullptr);
    return network_socket_memory_allocator->allocateDynamic(size, tag);
}

void network_socket_release(void* block)
{
    network_socket_memory_allocator->releaseDynamic(block);
}

void NetworkSocket::configureTcpKeepalive(unsigned int count, unsigned int idle,
                                          unsigned int interval)
{
    assert(network_socket_configuration_mutex != NULL);
    zv_mutex_lock(network_socket_configuration_mutex, __FILE__, __LINE__);
    network_socket_tcp_keepalive_count = count;
    network_socket_tcp_keepalive_idle = idle;
    network_socket_tcp_keepalive_interval = interval;
    zv_mutex_unlock(network_socket_configuration_mutex, __FILE__, __LINE__);
}

void NetworkSocket::getStats(unsigned int* created, unsigned int* destroyed)
{
    if (created != nullptr)
        *created = network_socket_num_created.load();
    if (destroyed != nullptr)
        *destroyed = network_socket_num_destroyed.load();
}

int NetworkSocket::lastErrorCode()
{
    return errno;
}

bool NetworkSocket::lastErrorTemporary()
{
    int error = errno;
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

void NetworkSocket::setErrorOutput(bool enabled)
{
    s_error_logging_enabled = enabled;
}
void NetworkSocket::setUdpV6OnlyOff(bool off)
{
    s_udp_v6_only_off = off;
}

NetworkSocketTcp* NetworkSocket::createTcp(unsigned short, const char*, IpAddress::IP_ADDRESS_TYPE)
{
    return nullptr;
}

NetworkSocketUdp* NetworkSocket::createUdp(unsigned short, const char*, IpAddress::IP_ADDRESS_TYPE)
{
    return nullptr;
}

unsigned network_socket_sockaddr_length(const sockaddr_storage* storage)
{
    return storage->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int network_socket_open_stream(unsigned short port, const IpAddress* address, const char* kind)
{
    if (!ipAddressIsValid(address))
        return -1;
    int family = address->type == IpAddress::IP_ADDRESS_V6 ? AF_INET6 : AF_INET;
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage local;
    ipPortToSockaddrStorage(&local, address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), network_socket_sockaddr_length(&local)) !=
        0) {
        zv_printf("bind() failed for %s %I:%u\n", kind, address, unsigned(port));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Descriptor-level socket

NetworkSocketImplementation::NetworkSocketImplementation(int fd) : m_fd(fd)
{
    network_socket_num_created.fetch_add(1);
}

NetworkSocketImplementation::NetworkSocketImplementation(const NetworkSocketImplementation& other)
    : m_fd(other.m_fd), m_shutdown(other.m_shutdown)
{
    network_socket_num_created.fetch_add(1);
}

NetworkSocketImplementation::~NetworkSocketImplementation()
{
    network_socket_num_destroyed.fetch_add(1);
    if (m_fd == -1)
        return;
    if (!m_shutdown)
        ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
}

int NetworkSocketImplementation::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

unsigned short NetworkSocketImplementation::getPortNumber() const
{
    sockaddr_storage local;
    socklen_t length = sizeof local;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    IpAddress address;
    unsigned short port = 0;
    ipPortFromSockaddrStorage(&address, &port, &local);
    return port;
}

bool NetworkSocketImplementation::getLocalAddress(IpAddress* address) const
{
    sockaddr_storage local;
    socklen_t length = sizeof local;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    ipPortFromSockaddrStorage(address, nullptr, &local);
    return true;
}

void NetworkSocketImplementation::shutdown()
{
    ::shutdown(m_fd, SHUT_RDWR);
    m_shutdown = true;
}

// The peer may be gone: a write must come back as EPIPE, never as a process-ending SIGPIPE.
int NetworkSocketImplementation::send(const unsigned char* data, unsigned int length)
{
    return int(::send(m_fd, data, length, MSG_NOSIGNAL));
}

int NetworkSocketImplementation::receive(unsigned char* buffer, unsigned int size)
{
    return int(::recv(m_fd, buffer, size, 0));
}

static bool setTimeout(int fd, int option, unsigned int milliseconds)
{
    timeval tv;
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool NetworkSocketImplementation::setSendTimeout(unsigned int milliseconds)
{
    return setTimeout(m_fd, SO_SNDTIMEO, milliseconds);
}

bool NetworkSocketImplementation::setReceiveTimeout(unsigned int milliseconds)
{
    return setTimeout(m_fd, SO_RCVTIMEO, milliseconds);
}

static int getIntOption(int fd, int level, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, level, option, &value, &length) == 0 ? value : -1;
}

int NetworkSocketImplementation::getReceiveBufferSize()
{
    return getIntOption(m_fd, SOL_SOCKET, SO_RCVBUF);
}

int NetworkSocketImplementation::getTransmitBufferSize()
{
    return getIntOption(m_fd, SOL_SOCKET, SO_SNDBUF);
}

bool NetworkSocketImplementation::setReceiveBufferSize(unsigned int size)
{
    int value = int(size);
    return ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) == 0;
}

bool NetworkSocketImplementation::setTransmitBufferSize(unsigned int size)
{
    int value = int(size);
    return ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &value, sizeof value) == 0;
}

// The DSCP sits in the upper six bits of the former type-of-service octet (RFC 2474 section 3).
int NetworkSocketImplementation::setIPV4dscp(int dscp)
{
    int value = (dscp & 0x3F) << 2;
    return ::setsockopt(m_fd, IPPROTO_IP, IP_TOS, &value, sizeof value);
}

int NetworkSocketImplementation::setIPV6tclass(int trafficClass)
{
    int value = (trafficClass & 0x3F) << 2;
    return ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_TCLASS, &value, sizeof value);
}

bool NetworkSocketImplementation::listen(unsigned int backlog)
{
    return ::listen(m_fd, int(backlog)) == 0;
}

int NetworkSocketImplementation::ioctl(int request, char* argument)
{
    return ::ioctl(m_fd, request, argument);
}

// UDP port table and pairs

bool NetworkSocketReleaseTrackedUdpPortNumber(unsigned int port)
{
    if (port >= kPortCount)
        return false;
    lockPorts();
    bool wasSet = zv_bit_array_check_and_clear(&port_usage, port);
    unlockPorts();
    return wasSet;
}

bool NetworkSocket::createUdpPair(NetworkSocketUdp** first, NetworkSocketUdp** second,
                                  const IpAddress* address)
{
    for (int attempt = 0; attempt < kUdpPairAttempts; attempt++) {
        NetworkSocketUdp* socket = createUdp(0, address);
        if (socket == nullptr)
            return false;
        unsigned short port = socket->getPortNumber();
        bool even = (port & 1) == 0;
        if (port == 0) {
            socket->destroy();
            continue;
        }
        NetworkSocketUdp* partner = createUdp(even ? port + 1 : port - 1, address);
        if (partner != nullptr) {
            *first = even ? socket : partner;
            *second = even ? partner : socket;
            return true;
        }
        socket->destroy();
    }
    return false;
}

void NetworkSocket::configureUdpPairTrackedRange(unsigned int low, unsigned int high,
                                                 bool randomStart)
{
    lockPorts();
    tracked_low = low;
    tracked_high = high;
    tracked_next = low;
    if (randomStart && high >= low + 2)
        tracked_next = low + 2 * (ZvRandom::generateU32() % ((high - low) / 2));
    unlockPorts();
}

bool NetworkSocket::createUdpPairTracked(NetworkSocketUdp** first, NetworkSocketUdp** second,
                                         const IpAddress* address)
{
    lockPorts();
    unsigned int low = tracked_low;
    unsigned int high = tracked_high;
    unlockPorts();
    unsigned int attempts = high >= low ? (high + 2 - low) / 2 : 0;
    for (unsigned int attempt = 0; attempt < attempts; attempt++) {
        lockPorts();
        unsigned int candidate = (tracked_next + 1) & ~1u;
        bool accepted = candidate < high && candidate + 1 < kPortCount &&
                        !zv_bit_array_check(&port_usage, candidate) &&
                        !zv_bit_array_check(&port_usage, candidate + 1);
        if (accepted) {
            zv_bit_array_set(&port_usage, candidate);
            zv_bit_array_set(&port_usage, candidate + 1);
        }
        tracked_next += 2;
        if (tracked_next > tracked_high)
            tracked_next = tracked_low;
        unlockPorts();
        if (!accepted)
            continue;
        NetworkSocketUdp* even = createUdp((unsigned short)candidate, address);
        NetworkSocketUdp* odd =
            even != nullptr ? createUdp((unsigned short)(candidate + 1), address) : nullptr;
        if (even != nullptr && odd != nullptr) {
            even->setTrackedPortNumber(int(candidate));
            odd->setTrackedPortNumber(int(candidate + 1));
            *first = even;
            *second = odd;
            return true;
        }
        // Both ports stay marked: something else holds one of them, so later attempts skip it.
        if (even != nullptr)
            even->destroy();
    }
    return false;
}
