#include "common/dns_resolver/async_dns_resolver_apple.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "common/dns_resolver/dns_lookup.h"
#include "common/dns_resolver/reachability_watch.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"
#include "platform/dns/zv_dns.h"
#include "platform/event_loop/zv_event_loop.h"

namespace Dns {

namespace {

// One turn of the loop lasts at most this long before the thread looks at its state again.
const unsigned long long kRunTurnMs = 10000;
// While users are counted but the loop has nothing to watch (between a lookup's end and its
// release), the thread naps instead of spinning.
const unsigned kIdleNapMs = 10;

AsyncDnsResolverApple* s_resolver = nullptr;

void deleteLookup(void* lookup)
{
    delete static_cast<DnsLookup*>(lookup);
}

void onLookupTimeout(ZvEventTimer*, void* lookup)
{
    static_cast<DnsLookup*>(lookup)->timedOut();
}

std::string joinName(const char* first, const char* domain)
{
    std::string name = first ? first : "";
    if (domain && *domain)
        name += std::string(".") + domain;
    return name;
}

} // namespace

void DnsClient::timeout()
{
    // This resolver reports time-outs through lookupComplete(); a call here is a mistake.
    fprintf(stderr, "Assertion failed: 0 (%s:%d)\n", __FILE__, __LINE__);
    abort();
}

AsyncDnsResolverApple::AsyncDnsResolverApple(const char* servers)
{
    m_wakeSemaphore = zv_native_semaphore_create(0);
    m_startSemaphore = zv_native_semaphore_create(0);
    m_mutex = zv_mutex_create("m_mutex", __FILE__, __LINE__);
    m_runLoop = zv_event_loop_create();
    ZvDnsChannel* channel = m_runLoop ? zv_dns_channel_create(m_runLoop, servers) : nullptr;
    if (m_wakeSemaphore && m_startSemaphore && m_mutex && channel &&
        zv_thread_start(threadMain, this)) {
        zv_native_semaphore_wait(m_startSemaphore);
        m_channel = channel;
    } else {
        zv_dns_channel_destroy(channel);
    }
    if (m_startSemaphore)
        zv_native_semaphore_destroy(m_startSemaphore);
    m_startSemaphore = nullptr;
}

void AsyncDnsResolverApple::threadMain(void* self)
{
    auto* resolver = static_cast<AsyncDnsResolverApple*>(self);
    zv_mutex_lock(resolver->m_mutex, __FILE__, __LINE__);
    zv_native_semaphore_post(resolver->m_startSemaphore);
    zv_mutex_unlock(resolver->m_mutex, __FILE__, __LINE__);
    for (;;) {
        if (resolver->m_activeUsers.load() == 0)
            zv_native_semaphore_wait(resolver->m_wakeSemaphore);
        ZvEventLoopRunResult result;
        do {
            result = zv_event_loop_run(resolver->m_runLoop, kRunTurnMs, true);
        } while (result == ZV_EVENT_LOOP_RUN_TIMED_OUT ||
                 result == ZV_EVENT_LOOP_RUN_HANDLED_SOURCE);
        if (result == ZV_EVENT_LOOP_RUN_FINISHED && resolver->m_activeUsers.load() != 0)
            zv_native_semaphore_timed_wait(resolver->m_wakeSemaphore, kIdleNapMs);
    }
}

DnsLookup* AsyncDnsResolverApple::startLookup(DnsLookup* lookup, unsigned long long timeoutMs)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    lookup->m_registered = true;
    lookup->m_next = m_lookups;
    if (m_lookups)
        m_lookups->m_previous = lookup;
    m_lookups = lookup;
    // Answers and the timer take m_mutex first, so none is handled before this start is done.
    bool ok = lookup->startQuery();
    if (ok && timeoutMs != 0) {
        lookup->m_timer = zv_event_loop_add_timer(m_runLoop, timeoutMs, onLookupTimeout, lookup);
        if (!lookup->m_timer) {
            zv_printf("No Run Loop Timer\n");
            ok = false;
        }
    }
    if (ok) {
        lookup->m_posted = true;
        addActiveUser();
    } else {
        unregisterLookup(lookup);
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    if (ok)
        return lookup;
    lookup->m_failed = true;
    DnsClient* client = lookup->m_client;
    retire(lookup);
    client->lookupComplete();
    return nullptr;
}

bool AsyncDnsResolverApple::isRegistered(const DnsLookup* lookup) const
{
    for (const DnsLookup* l = m_lookups; l; l = l->m_next)
        if (l == lookup)
            return true;
    return false;
}

void AsyncDnsResolverApple::unregisterLookup(DnsLookup* lookup)
{
    if (!lookup->m_registered)
        return;
    if (lookup->m_previous)
        lookup->m_previous->m_next = lookup->m_next;
    else
        m_lookups = lookup->m_next;
    if (lookup->m_next)
        lookup->m_next->m_previous = lookup->m_previous;
    lookup->m_next = lookup->m_previous = nullptr;
    lookup->m_registered = false;
}

void AsyncDnsResolverApple::retire(DnsLookup* lookup)
{
    if (!zv_event_loop_perform(m_runLoop, deleteLookup, lookup)) {
        delete lookup; // out of memory: no answer of this lookup can be pending anyway
        return;
    }
    if (m_activeUsers.load() == 0)
        zv_native_semaphore_post(m_wakeSemaphore);
}

void AsyncDnsResolverApple::addActiveUser()
{
    if (m_activeUsers.fetch_add(1) == 0)
        zv_native_semaphore_post(m_wakeSemaphore);
}

void AsyncDnsResolverApple::removeActiveUser()
{
    m_activeUsers.fetch_sub(1);
}

DnsLookup* AsyncDnsResolverApple::resolveDns(DnsClient* client, const char* hostName,
                                             RESULT_TYPE type, unsigned long long timeoutMs)
{
    return startLookup(new DnsLookUp(this, client, hostName ? hostName : "", type), timeoutMs);
}

DnsLookup* AsyncDnsResolverApple::resolveDnsSrv(DnsClient* client, const char* service,
                                                const char* domain, RESULT_TYPE type,
                                                unsigned long long timeoutMs)
{
    return startLookup(new DnsSrvLookUp(this, client, joinName(service, domain), type, timeoutMs),
                       timeoutMs);
}

DnsLookup* AsyncDnsResolverApple::resolveDnsTxt(DnsClient* client, const char* name,
                                                const char* domain, const char* key,
                                                unsigned long long timeoutMs)
{
    return startLookup(new DnsTxtLookUp(this, client, joinName(name, domain), key ? key : ""),
                       timeoutMs);
}

void AsyncDnsResolverApple::cancelLookup(DnsLookup* lookup)
{
    if (!lookup)
        return;
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    bool found = isRegistered(lookup); // compares the handle only: it may be long gone
    if (found)
        unregisterLookup(lookup);
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    if (found)
        retire(lookup);
}

void AsyncDnsResolverApple::setReachability(AppleReachability::ReachabilityClient* client,
                                            const char* hostName)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    ReachabilityWatch* old = m_reachability;
    m_reachability = nullptr;
    if (old)
        old->stop();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    if (old) {
        ReachabilityWatch::retire(old, m_runLoop);
        removeActiveUser();
    }
    if (!client || !hostName || !m_channel)
        return;
    ReachabilityWatch* watch = ReachabilityWatch::create(this, client, hostName);
    if (!watch)
        return;
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_reachability = watch;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    addActiveUser();
}

// Process-wide functions

void startResolver(LoggingInterface*)
{
    if (!s_resolver)
        s_resolver = new AsyncDnsResolverApple(nullptr);
}

AsyncDnsResolverInterface* getResolver()
{
    return s_resolver;
}

void traceDns(bool, int) {}

} // namespace Dns

namespace AppleReachability {

void setReachability(ReachabilityClient* client, const char* hostName)
{
    if (Dns::s_resolver)
        Dns::s_resolver->setReachability(client, hostName);
}

} // namespace AppleReachability
