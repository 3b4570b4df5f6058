// The socket family: TCP, TLS-over-TCP and UDP sockets behind one abstract interface, made by
// the static factory functions of NetworkSocket, plus the process-wide table of UDP ports that
// hands out even/odd port pairs from a configured range.
//
// How to use:
//   1. NetworkSocket::initialise(allocator, logger) once at start-up (logger may be null).
//   2. Make sockets with createTcp / createUdp / createTls (network_socket_tls.h) or a UDP pair
//      with createUdpPair / createUdpPairTracked; every factory returns null (or false) on
//      failure.
//   3. A UDP socket can deliver each received datagram to a callback on an AppleRunLoop thread
//      (setAppleSocketCallback); turn delivery off (or destroy the socket) before freeing the
//      callback's user data.
//   4. destroy() is the only way to dispose of a socket; a tracked UDP socket gives its port
//      back to the table then.
//
// A socket has no lock of its own: its owner uses it from one thread at a time. Ports are host
// byte order throughout.
#pragma once

#include "common/ip_address/ip_address.h"

class AppleRunLoop;
class LoggingInterface;
class MemoryAllocator;
class NetworkSocketTcp;
class NetworkSocketTls;
class NetworkSocketUdp;
class NetworkSocketUdpDebug;
struct ssl_ctx_st;

// Constants

// The tracked range of UDP ports that createUdpPairTracked draws from, unless configured.
enum {
    NETWORK_SOCKET_TRACKED_PORT_LOW_DEFAULT = 32768,
    NETWORK_SOCKET_TRACKED_PORT_HIGH_DEFAULT = 65535,
};

// Types

class NetworkSocket
{
public:
    // The local port from the socket's local name; 0 when it cannot be read.
    virtual unsigned short getPortNumber() const = 0;
    virtual bool getLocalAddress(IpAddress* address) const = 0;
    // Shuts both directions down.
    virtual void shutdown() = 0;
    // Releases the socket object and its descriptor.
    virtual void destroy() = 0;
    // Bytes sent or received, or a value of 0 or less.
    virtual int send(const unsigned char* data, unsigned int length) = 0;
    virtual int receive(unsigned char* buffer, unsigned int size) = 0;
    virtual bool setNonBlocking() { return false; }
    virtual bool setSendTimeout(unsigned int milliseconds) = 0;
    virtual bool setReceiveTimeout(unsigned int milliseconds) = 0;
    virtual int getReceiveBufferSize() { return -1; }
    virtual int getTransmitBufferSize() { return -1; }
    virtual bool setReceiveBufferSize(unsigned int) { return false; }
    virtual bool setTransmitBufferSize(unsigned int) { return false; }
    virtual int getMtu() { return -1; }
    virtual int ioctl(int, char*) { return -1; }
    // 0 on success, -1 on failure.
    virtual int setIPV4dscp(int dscp) = 0;
    virtual int setIPV6tclass(int trafficClass) = 0;
    virtual ~NetworkSocket() = default;

    // Module set-up: stores both (the logger may be null), clears the port table and makes the
    // module's two locks. Once, before any socket is made.
    static void initialise(MemoryAllocator* allocator, LoggingInterface* logger);

    // A stream socket bound to address and port (0 = any), not connected; null on failure.
    static NetworkSocketTcp* createTcp(unsigned short port, const IpAddress* address);
    static NetworkSocketTcp* createTcp(unsigned short port, const char* hostName,
                                       IpAddress::IP_ADDRESS_TYPE type);
    // A datagram socket bound to address and port (0 = any); null on failure. A link-local
    // IPv6 address binds only with the index of its interface (InterfaceStatus::scopeId).
    static NetworkSocketUdp* createUdp(unsigned short port, const IpAddress* address,
                                       unsigned scopeId = 0);
    static NetworkSocketUdp* createUdp(unsigned short port, const char* hostName,
                                       IpAddress::IP_ADDRESS_TYPE type);
    // Declared in network_socket_tls.h's terms; context null = the default TLS context.
    static NetworkSocketTls* createTls(unsigned short port, const IpAddress* address,
                                       ssl_ctx_st* context);
    // Takes over the TCP socket's descriptor and peer (the TCP object is destroyed); a
    // connected socket runs the client handshake at once (its outcome shows in ssl() and in
    // send/receive, which refuse until TLS is up). Null when memory is short.
    static NetworkSocketTls* createTls(NetworkSocketTcp* tcp, ssl_ctx_st* context);

    // An even port as `first` and the next odd one as `second`, on ephemeral ports.
    static bool createUdpPair(NetworkSocketUdp** first, NetworkSocketUdp** second,
                              const IpAddress* address);
    // The same from the tracked range; the ports stay marked in use until the sockets go.
    static bool createUdpPairTracked(NetworkSocketUdp** first, NetworkSocketUdp** second,
                                     const IpAddress* address);
    static void configureUdpPairTrackedRange(unsigned int low, unsigned int high, bool randomStart);

    // Wraps a UDP socket (taken over) in the impairment wrapper (network_socket_udp_debug.h).
    static NetworkSocketUdpDebug* createUdpDebug(NetworkSocketUdp* socket);

    // Stored only: TCP keepalive is not applied on this platform.
    static void configureTcpKeepalive(unsigned int count, unsigned int idle, unsigned int interval);
    // Sockets made and destroyed so far; either pointer may be null.
    static void getStats(unsigned int* created, unsigned int* destroyed);
    // The calling thread's last system error number; whether it means "try again".
    static int lastErrorCode();
    static bool lastErrorTemporary();
    static void setErrorOutput(bool enabled);
    static void setUdpV6OnlyOff(bool off);

    static bool s_error_logging_enabled;
    static bool s_udp_v6_only_off;
};

class NetworkSocketTcp : public NetworkSocket
{
public:
    // Blocks without a time limit of its own.
    virtual bool connect(const IpAddress* address, unsigned short port) = 0;
    virtual bool listen(unsigned int backlog) = 0;
    // A new connected socket of the same kind (owned by the caller), or null.
    virtual NetworkSocketTcp* accept(IpAddress* peer, unsigned short* peerPort) = 0;
};

// Runs on the AppleRunLoop thread, once per received datagram.
typedef void (*NetworkSocketUdpCallback)(NetworkSocketUdp* socket, const IpAddress* from,
                                         unsigned short fromPort, const unsigned char* data,
                                         unsigned int length, void* userData);

// One datagram of a batch send: its bytes, and the send result written back (what sendTo
// would have returned for it).
struct NetworkSocketUdpDatagram
{
    const unsigned char* data;
    unsigned int length;
    int result;
};

class NetworkSocketUdp : public NetworkSocket
{
public:
    bool setSendTimeout(unsigned int) override { return false; }
    bool setReceiveTimeout(unsigned int) override { return false; }
    int setIPV4dscp(int) override { return -1; }
    int setIPV6tclass(int) override { return -1; }

    // At 0 or less the sender is invalid with port 0.
    virtual int receiveFrom(unsigned char* buffer, unsigned int size, IpAddress* from,
                            unsigned short* fromPort) = 0;
    // The platform send result.
    virtual int sendTo(const unsigned char* data, unsigned int length, const IpAddress* to,
                       unsigned short toPort, int flags) = 0;
    // Fixes the default destination.
    virtual bool connect(const IpAddress* address, unsigned short port) = 0;
    virtual int configureDontFragment(bool on) = 0;
    // The innermost real UDP socket: itself, or the socket inside a wrapper.
    virtual NetworkSocketUdp* getRealNetworkSocket() = 0;
    virtual int getFd() const = 0;
    // Delivery of received datagrams on runLoop's thread; a null callback or run loop turns
    // delivery off and leaves the descriptor open. Not to be called from the callback itself.
    virtual void setAppleSocketCallback(NetworkSocketUdpCallback callback, void* userData,
                                        AppleRunLoop* runLoop) = 0;
    virtual bool callbackDefined() const { return false; }
    virtual bool socketIsClosed() const { return false; }
    // The port given back to the tracked table when the socket is destroyed.
    virtual void setTrackedPortNumber(int) {}
    // Sends datagrams that are ready together (the packets of one frame) to one destination, in
    // order, each as sendTo would (a failed one is reported the same way and the rest still
    // go); returns how many went whole. A real socket hands them to the system in few calls;
    // this default sends them one by one through sendTo.
    virtual unsigned int sendBatchTo(NetworkSocketUdpDatagram* datagrams, unsigned int count,
                                     const IpAddress* to, unsigned short toPort, int flags);

    // Waits without a time limit until one of the real UDP sockets is readable; writes the
    // readable ones into `ready` (count entries) in input order and returns their number, or
    // -1 for count 0, or the negative wait result.
    static int udpSocketSelect(NetworkSocketUdp** sockets, unsigned int count,
                               NetworkSocketUdp** ready, unsigned int readyCapacity);
};

// Functions

// Under the port-usage lock: clears the port's bit and returns whether it was set.
bool NetworkSocketReleaseTrackedUdpPortNumber(unsigned int port);
