// The UDP implementation of NetworkSocketUdp, seen by the factory and the port table.
#pragma once

#include "common/network_socket/network_socket.h"
#include "common/network_socket/network_socket_private.h"

#include <stdint.h>

struct ZvEventSource;

class NetworkSocketUdpImplementation : public NetworkSocketUdp
{
public:
    explicit NetworkSocketUdpImplementation(int fd) : m_socket(fd) {}

    unsigned short getPortNumber() const override { return m_socket.getPortNumber(); }
    bool getLocalAddress(IpAddress* address) const override
    {
        return m_socket.getLocalAddress(address);
    }
    void shutdown() override;
    void destroy() override;
    int send(const unsigned char* data, unsigned int length) override
    {
        return m_socket.send(data, length);
    }
    int receive(unsigned char* buffer, unsigned int size) override
    {
        return m_socket.receive(buffer, size);
    }
    int getReceiveBufferSize() override { return m_socket.getReceiveBufferSize(); }
    int getTransmitBufferSize() override { return m_socket.getTransmitBufferSize(); }
    bool setReceiveBufferSize(unsigned int size) override
    {
        return m_socket.setReceiveBufferSize(size);
    }
    bool setTransmitBufferSize(unsigned int size) override
    {
        return m_socket.setTransmitBufferSize(size);
    }
    int getMtu() override { return -1; }
    int setIPV4dscp(int dscp) override { return m_socket.setIPV4dscp(dscp); }
    int setIPV6tclass(int trafficClass) override { return m_socket.setIPV6tclass(trafficClass); }

    int receiveFrom(unsigned char* buffer, unsigned int size, IpAddress* from,
                    unsigned short* fromPort) override;
    int sendTo(const unsigned char* data, unsigned int length, const IpAddress* to,
               unsigned short toPort, int flags) override;
    unsigned int sendBatchTo(NetworkSocketUdpDatagram* datagrams, unsigned int count,
                             const IpAddress* to, unsigned short toPort, int flags) override;
    bool connect(const IpAddress* address, unsigned short port) override;
    int configureDontFragment(bool) override { return -1; }
    NetworkSocketUdp* getRealNetworkSocket() override { return this; }
    int getFd() const override { return -1; }
    void setAppleSocketCallback(NetworkSocketUdpCallback callback, void* userData,
                                AppleRunLoop* runLoop) override;
    bool callbackDefined() const override { return m_callback != nullptr; }
    bool socketIsClosed() const override { return m_source == nullptr; }
    void setTrackedPortNumber(int port) override { m_trackedPort = port; }

    int descriptor() const { return m_socket.fd(); }

private:
    static void onReadable(ZvEventSource* source, int fd, unsigned events, void* self);
    // Logs a send that did not go whole and starts the success count again; returns rc.
    int reportFailedSend(const IpAddress* to, unsigned short toPort, int rc, unsigned int length,
                         unsigned error);
    void removeSource();

    NetworkSocketImplementation m_socket;
    uint32_t m_successes = 0;
    int m_trackedPort = -1;
    ZvEventSource* m_source = nullptr;
    NetworkSocketUdpCallback m_callback = nullptr;
    void* m_userData = nullptr;
    AppleRunLoop* m_runLoop = nullptr;
};
