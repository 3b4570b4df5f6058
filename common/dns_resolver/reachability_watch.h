// The reachability watch of one host (private to common/dns_resolver). It resolves the host,
// asks the kernel whether a route leads to its first address, and repeats that after every
// change of the machine's IP configuration, reporting the first answer and every change of the
// flags to its client on the resolver thread.
#pragma once

#include <string>

#include "common/dns_resolver/dns_resolver.h"

struct ZvDnsQuery;
struct ZvDnsAnswer;
struct ZvEventLoop;
struct ZvNetlinkMonitor;

namespace Dns {

class AsyncDnsResolverApple;

class ReachabilityWatch
{
public:
    // Any thread; the work starts on the resolver thread. Null when memory runs out.
    static ReachabilityWatch* create(AsyncDnsResolverApple* resolver,
                                     AppleReachability::ReachabilityClient* client,
                                     const char* hostName);
    // With the resolver's m_mutex held: no report is started after this.
    void stop() { m_stopped = true; }
    // Releases the watch on the resolver thread.
    static void retire(ReachabilityWatch* watch, ZvEventLoop* loop);

    // The flags of the route the kernel would take to `address` (no packet is sent).
    static unsigned flagsForAddress(const IpAddress* address);

private:
    ReachabilityWatch() = default;
    static void begin(void* self);
    static void release(void* self);
    static void onChange(void* self);
    static void onAnswer(const ZvDnsAnswer* answer, void* self);
    void query();

    AsyncDnsResolverApple* m_resolver = nullptr;
    AppleReachability::ReachabilityClient* m_client = nullptr;
    std::string m_hostName;
    bool m_stopped = false; // under the resolver's m_mutex
    // Resolver thread only:
    ZvNetlinkMonitor* m_monitor = nullptr;
    ZvDnsQuery* m_query = nullptr;
    bool m_reported = false;
    unsigned m_lastFlags = 0;
};

} // namespace Dns
