// The socket transport of the XMPP stack on Linux: for each connection attempt one receive
// thread runs an event loop (epoll) that finds the server by its SRV records (or resolves a
// given host), connects without blocking, runs STARTTLS through OpenSSL when the client asks,
// writes the transmit queue whenever the socket can take bytes and feeds everything it reads to
// the stanza core. Every callback of the connection, all parsing and dispatch happen on that
// thread; other threads only set addresses, start, stop and destroy, and hand work to the loop.
//
// How to use: Network::createNetwork makes one for every connection object; the stanza core
// drives it (start, startTls, acceptBadCertificate, stop, drop, destroy). Tests may point the
// name lookups at their own DNS server with setDnsServers().
#pragma once

#include "common/dns_resolver/dns_resolver.h"
#include "platform/spin_lock/spin_lock.h"
#include "protocols/xmpp/xmpp_network.h"

#include <string>

struct ZvNativeSemaphoreImplementation;

namespace Xmpp {

class LinuxNetwork : public Network, public AppleReachability::ReachabilityClient
{
public:
    // The connection timer: the name lookups must have led to a first connection attempt
    // within this time.
    static const unsigned long long CONNECTION_TIMEOUT_MS = 3000;
    static const unsigned MAX_CANDIDATES = 16;
    static const unsigned READ_CHUNK = 8192;
    // Bytes read in one wake-up before queued work (stop, destroy, sending) gets its turn.
    static const unsigned long READ_SLICE = 65536;
    static const unsigned ADDRESS_MAX = 145;

    static Network* create(Common* common, MemoryAllocator* allocator);

    // The DNS servers of every later connection attempt ("127.0.0.1:5353" form); null or empty
    // uses the system's resolver configuration.
    static void setDnsServers(const char* servers);

    // Network.
    void destroy() override;
    bool start(bool useTls, const std::string& tlsDomain) override;
    void startTls() override;
    void acceptBadCertificate(bool accept) override;
    X509* getPeerCertificate() override;
    void stop() override;
    void drop() override;
    void setRemoteAddress(const char* domain, DNS_TYPE type) override;
    void setRemoteAddress(const char* host, unsigned short port) override;
    void configureDscp(unsigned ipv4Dscp, unsigned ipv6Dscp) override;
    void waitUntilStopped() override;
    void awaitStreamEnd() override;
    void endLost() override;
    IpAddress getRemoteServerAddress() const override;

    // AppleReachability::ReachabilityClient, on the DNS resolver's thread.
    void reachabilityChanged(unsigned int flags) override;

    struct Context;

protected:
    void messageReadyToSend() override;

private:
    LinuxNetwork(Common* common, MemoryAllocator* allocator);
    ~LinuxNetwork() override;

    static void receiveThread(void* self);
    // Runs fn(context) on the receive thread's loop when a connection runs; false otherwise.
    bool performOnLoop(void (*fn)(void*));

    ZvMutex* m_mutex; // serialises start, stop and destroy
    bool m_destroying;

    PlatformSpinLock m_spinLock; // guards the fields below it
    Context* m_context;
    char m_address[ADDRESS_MAX + 1];
    unsigned short m_port;
    bool m_srv;
    unsigned m_reachabilityFlags;
    unsigned m_ipv4Dscp;
    unsigned m_ipv6Dscp;
    std::string m_tlsDomain;

    ZvNativeSemaphoreImplementation* m_connectionSlot; // one receive thread at a time
    ZvNativeSemaphoreImplementation* m_started;
};

} // namespace Xmpp
