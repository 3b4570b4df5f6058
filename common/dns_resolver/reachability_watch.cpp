#include "common/dns_resolver/reachability_watch.h"

#include <new>

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/dns_resolver/async_dns_resolver_apple.h"
#include "common/zv_environment/zv_mutex.h"
#include "platform/dns/zv_dns.h"
#include "platform/netlink/zv_netlink_monitor.h"

namespace Dns {

namespace {

// Any port will do: connecting a UDP socket only asks the kernel for a route.
const unsigned short kProbePort = 9;

} // namespace

ReachabilityWatch* ReachabilityWatch::create(AsyncDnsResolverApple* resolver,
                                             AppleReachability::ReachabilityClient* client,
                                             const char* hostName)
{
    ReachabilityWatch* watch = new (std::nothrow) ReachabilityWatch;
    if (!watch)
        return nullptr;
    watch->m_resolver = resolver;
    watch->m_client = client;
    watch->m_hostName = hostName;
    if (!zv_event_loop_perform(resolver->runLoop(), begin, watch)) {
        delete watch;
        return nullptr;
    }
    return watch;
}

void ReachabilityWatch::retire(ReachabilityWatch* watch, ZvEventLoop* loop)
{
    // Queued after begin(), so the watch is released only once it was set up.
    if (!zv_event_loop_perform(loop, release, watch))
        release(watch);
}

void ReachabilityWatch::begin(void* self)
{
    auto* watch = static_cast<ReachabilityWatch*>(self);
    watch->m_monitor = zv_netlink_monitor_create(watch->m_resolver->runLoop(), onChange, watch);
    watch->query();
}

void ReachabilityWatch::release(void* self)
{
    auto* watch = static_cast<ReachabilityWatch*>(self);
    if (watch->m_query)
        zv_dns_query_cancel(watch->m_query);
    zv_netlink_monitor_destroy(watch->m_monitor);
    delete watch;
}

void ReachabilityWatch::onChange(void* self)
{
    static_cast<ReachabilityWatch*>(self)->query();
}

void ReachabilityWatch::query()
{
    if (m_query)
        return; // the answer under way will reflect the change as well
    m_query = zv_dns_query_address(m_resolver->channel(), m_hostName.c_str(), ZV_DNS_FAMILY_BOTH,
                                   onAnswer, this);
}

void ReachabilityWatch::onAnswer(const ZvDnsAnswer* answer, void* self)
{
    auto* watch = static_cast<ReachabilityWatch*>(self);
    watch->m_query = nullptr;
    unsigned flags = 0;
    if (answer->status == ZV_DNS_STATUS_OK && answer->addressCount > 0) {
        IpAddress address;
        const ZvDnsAddress& first = answer->addresses[0];
        if (first.family == AF_INET) {
            in_addr in;
            memcpy(&in, first.bytes, sizeof in);
            ipAddressFromInAddr(&address, &in);
        } else {
            in6_addr in6;
            memcpy(&in6, first.bytes, sizeof in6);
            ipAddressFromInAddr(&address, &in6);
        }
        flags = flagsForAddress(&address);
    }
    if (watch->m_reported && flags == watch->m_lastFlags)
        return;
    watch->m_reported = true;
    watch->m_lastFlags = flags;
    ZvMutex* mutex = watch->m_resolver->mutex();
    zv_mutex_lock(mutex, __FILE__, __LINE__);
    bool stopped = watch->m_stopped;
    zv_mutex_unlock(mutex, __FILE__, __LINE__);
    if (!stopped)
        watch->m_client->reachabilityChanged(flags);
}

unsigned ReachabilityWatch::flagsForAddress(const IpAddress* address)
{
    if (!ipAddressIsValid(address))
        return 0;
    sockaddr_storage target;
    ipPortToSockaddrStorage(&target, address, kProbePort);
    int fd = socket(target.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    socklen_t length = target.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    unsigned flags = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), length) == 0) {
        flags = AppleReachability::REACHABILITY_FLAG_REACHABLE;
        sockaddr_storage local;
        socklen_t localLength = sizeof local;
        IpAddress source;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
            ipPortFromSockaddrStorage(&source, nullptr, &local);
            if (ipAddressesEqual(&source, address))
                flags |= AppleReachability::REACHABILITY_FLAG_IS_LOCAL_ADDRESS;
        }
    }
    close(fd);
    return flags;
}

} // namespace Dns
