// The resolver behind Dns::getResolver(): one thread that runs its own event loop, carrying every
// DNS answer, lookup time-out and reachability report. Queries go out through the c-ares layer of
// platform/dns; the reachability watch follows the kernel's routing changes.
//
// How to use: through Dns::AsyncDnsResolverInterface (dns_resolver.h). A resolver is made once
// and never destroyed: its thread runs for the rest of the process.
#pragma once

#include <atomic>

#include "common/dns_resolver/dns_resolver.h"

struct ZvEventLoop;
struct ZvDnsChannel;
struct ZvMutex;
struct ZvNativeSemaphoreImplementation;

namespace Dns {

class ReachabilityWatch;

class AsyncDnsResolverApple : public AsyncDnsResolverInterface
{
public:
    // Starts the resolver thread and returns once it runs. `servers` null uses the system's
    // resolver configuration; otherwise a list such as "127.0.0.1:5353" (tests name their own).
    explicit AsyncDnsResolverApple(const char* servers = nullptr);

    DnsLookup* resolveDns(DnsClient* client, const char* hostName, RESULT_TYPE type,
                          unsigned long long timeoutMs) override;
    DnsLookup* resolveDnsSrv(DnsClient* client, const char* service, const char* domain,
                             RESULT_TYPE type, unsigned long long timeoutMs) override;
    DnsLookup* resolveDnsTxt(DnsClient* client, const char* name, const char* domain,
                             const char* key, unsigned long long timeoutMs) override;
    void cancelLookup(DnsLookup* lookup) override;

    void setReachability(AppleReachability::ReachabilityClient* client, const char* hostName);

    // False when the thread, its loop or the DNS channel could not be made; every lookup then
    // fails at once.
    bool isRunning() const { return m_channel != nullptr; }

    // For the lookups and the watch (same translation unit family).
    ZvEventLoop* runLoop() const { return m_runLoop; }
    ZvDnsChannel* channel() const { return m_channel; }
    ZvMutex* mutex() const { return m_mutex; }
    DnsLookup* startLookup(DnsLookup* lookup, unsigned long long timeoutMs);
    bool isRegistered(const DnsLookup* lookup) const; // with m_mutex held
    void unregisterLookup(DnsLookup* lookup);         // with m_mutex held
    // Releases an unregistered lookup on the resolver thread, after any callback under way.
    void retire(DnsLookup* lookup);
    void addActiveUser();
    void removeActiveUser();

private:
    static void threadMain(void* self);

    ZvNativeSemaphoreImplementation* m_wakeSemaphore = nullptr;
    ZvNativeSemaphoreImplementation* m_startSemaphore = nullptr;
    ZvMutex* m_mutex = nullptr;
    ZvEventLoop* m_runLoop = nullptr;
    DnsLookup* m_lookups = nullptr; // newest first
    std::atomic<uint32_t> m_activeUsers{0};
    ReachabilityWatch* m_reachability = nullptr;
    ZvDnsChannel* m_channel = nullptr;
};

} // namespace Dns
