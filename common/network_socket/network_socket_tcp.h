// The stream sockets' shared part (descriptor, peer, connect rules, accept) and the TCP
// implementation of NetworkSocketTcp, seen by the factory and by the TLS socket, which takes a
// TCP socket's descriptor and peer over.
#pragma once

#include "common/network_socket/network_socket.h"
#include "common/network_socket/network_socket_private.h"

// The connect rules shared by TCP and TLS: refuses another peer while connected ("Already
// connected"), records the peer and connects the descriptor, printing "Connect failed %d" while
// error output is on.
bool network_socket_connect_descriptor(int fd, bool connected, IpAddress* remoteAddress,
                                       unsigned short* remotePort, const IpAddress* address,
                                       unsigned short port);
// Accepts one connection; -1 when none. Either output may be null.
int network_socket_accept_descriptor(int fd, IpAddress* peer, unsigned short* peerPort);

// What TCP and TLS sockets share; Interface is NetworkSocketTcp or NetworkSocketTls.
template <class Interface> class NetworkSocketStream : public Interface
{
public:
    explicit NetworkSocketStream(int fd) : m_socket(fd) { ipAddressMakeInvalid(&m_remoteAddress); }

    unsigned short getPortNumber() const override { return m_socket.getPortNumber(); }
    bool getLocalAddress(IpAddress* address) const override
    {
        return m_socket.getLocalAddress(address);
    }
    bool setSendTimeout(unsigned int milliseconds) override
    {
        return m_socket.setSendTimeout(milliseconds);
    }
    bool setReceiveTimeout(unsigned int milliseconds) override
    {
        return m_socket.setReceiveTimeout(milliseconds);
    }
    int setIPV4dscp(int dscp) override { return m_socket.setIPV4dscp(dscp); }
    int setIPV6tclass(int trafficClass) override { return m_socket.setIPV6tclass(trafficClass); }
    bool listen(unsigned int backlog) override { return m_socket.listen(backlog); }

    // TCP connect; sets the connected flag on success.
    bool connectStream(const IpAddress* address, unsigned short port)
    {
        if (!network_socket_connect_descriptor(m_socket.fd(), m_connected, &m_remoteAddress,
                                               &m_remotePort, address, port))
            return false;
        m_connected = true;
        return true;
    }

    // Accepts one connection into a new connected socket of type T (made from the descriptor
    // and `extra`), with its peer recorded and copied to the non-null outputs; null when none.
    template <class T, class... Extra>
    T* acceptStream(const char* tag, IpAddress* peer, unsigned short* peerPort, Extra... extra)
    {
        IpAddress address;
        unsigned short port = 0;
        int fd = network_socket_accept_descriptor(m_socket.fd(), &address, &port);
        if (fd < 0)
            return nullptr;
        T* socket = network_socket_new<T>(tag, fd, extra...);
        if (socket == nullptr) {
            NetworkSocketImplementation closer(fd);
            return nullptr;
        }
        socket->m_remoteAddress = address;
        socket->m_remotePort = port;
        socket->m_connected = true;
        if (peer != nullptr)
            *peer = address;
        if (peerPort != nullptr)
            *peerPort = port;
        return socket;
    }

    NetworkSocketImplementation m_socket;
    IpAddress m_remoteAddress;
    unsigned short m_remotePort = 0;
    bool m_connected = false; // TCP is connected
};

class NetworkSocketTcpImplementation : public NetworkSocketStream<NetworkSocketTcp>
{
public:
    explicit NetworkSocketTcpImplementation(int fd) : NetworkSocketStream(fd) {}

    void shutdown() override { m_socket.shutdown(); }
    void destroy() override;
    int send(const unsigned char* data, unsigned int length) override;
    int receive(unsigned char* buffer, unsigned int size) override
    {
        return m_socket.receive(buffer, size);
    }

    bool connect(const IpAddress* address, unsigned short port) override
    {
        return connectStream(address, port);
    }
    NetworkSocketTcp* accept(IpAddress* peer, unsigned short* peerPort) override
    {
        return acceptStream<NetworkSocketTcpImplementation>("NetworkSocketTcp", peer, peerPort);
    }
};
