// Shared by the socket implementations only: the module state and the descriptor-level socket
// that the TCP, TLS and UDP implementations embed.
#pragma once

#include "common/network_socket/network_socket.h"

#include <new>

class LoggingInterface;
class MemoryAllocator;
struct sockaddr_storage;

extern MemoryAllocator* network_socket_memory_allocator;
extern LoggingInterface* network_socket_logging_interface;

// Owns one descriptor (-1 = none); closing it on destruction, after shutting both directions
// down unless that was done already.
class NetworkSocketImplementation
{
public:
    explicit NetworkSocketImplementation(int fd);
    NetworkSocketImplementation(const NetworkSocketImplementation& other);
    NetworkSocketImplementation& operator=(const NetworkSocketImplementation&) = delete;
    ~NetworkSocketImplementation();

    int fd() const { return m_fd; }
    // Gives the descriptor up without closing it; adopt() takes one into an empty object.
    int release();
    void adopt(int fd) { m_fd = fd; }

    unsigned short getPortNumber() const;
    bool getLocalAddress(IpAddress* address) const;
    void shutdown();
    int send(const unsigned char* data, unsigned int length);
    int receive(unsigned char* buffer, unsigned int size);
    bool setSendTimeout(unsigned int milliseconds);
    bool setReceiveTimeout(unsigned int milliseconds);
    int getReceiveBufferSize();
    int getTransmitBufferSize();
    bool setReceiveBufferSize(unsigned int size);
    bool setTransmitBufferSize(unsigned int size);
    int setIPV4dscp(int dscp);
    int setIPV6tclass(int trafficClass);
    int ioctl(int request, char* argument);
    bool listen(unsigned int backlog);

private:
    int m_fd;
    bool m_shutdown = false;
};

// A stream socket of the address's family with address reuse, bound to address and port;
// -1 on failure, after printing "bind() failed for <kind> %I:%u" for a bind failure.
int network_socket_open_stream(unsigned short port, const IpAddress* address, const char* kind);

// The 16- or 28-byte length of a filled socket address.
unsigned network_socket_sockaddr_length(const sockaddr_storage* storage);

void* network_socket_allocate(unsigned size, const char* tag);
void network_socket_release(void* block);

// Placement of socket objects in the module allocator; null when memory is short.
template <class T, class... Args> T* network_socket_new(const char* tag, Args&&... args)
{
    void* block = network_socket_allocate(sizeof(T), tag);
    return block != nullptr ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
template <class T> void network_socket_delete(T* object)
{
    object->~T();
    network_socket_release(object);
}
