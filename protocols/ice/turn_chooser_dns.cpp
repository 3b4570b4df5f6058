// The name look-up of one configured TURN server for the chooser. Results arrive on the
// resolver thread and are only stored there; the chooser's processChanges makes the servers.
#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/turn_chooser_impl.h"

#include <cstring>
#include <new>

TurnserverDnsState::TurnserverDnsState(TurnChooserImplementation* chooser,
                                       const Ice::ServerConfiguration* configuration)
    : m_chooser(chooser), m_lookup(nullptr), m_configuration(*configuration), m_resolveNeeded(true),
      m_lookupComplete(false), m_resultCount(0), m_results(), m_resultsProcessed(false)
{
    m_configuration.hostName[sizeof m_configuration.hostName - 1] = 0;
}

TurnserverDnsState* TurnserverDnsState::create(TurnChooserImplementation* chooser,
                                               const Ice::ServerConfiguration* configuration)
{
    void* memory =
        Ice::getAllocator()->allocateDynamic(sizeof(TurnserverDnsState), "TurnserverDnsState");
    if (memory == nullptr)
        return nullptr;
    turnChooserCount(TC_DNS_CREATED);
    return new (memory) TurnserverDnsState(chooser, configuration);
}

void TurnserverDnsState::destroy()
{
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    const bool running = !m_lookupComplete && m_lookup != nullptr;
    Dns::DnsLookup* lookup = m_lookup;
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    if (running)
        if (Dns::AsyncDnsResolverInterface* resolver = Dns::getResolver())
            resolver->cancelLookup(lookup);
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_pendingLink.unlink();
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_link.unlink();
    turnChooserCount(TC_DNS_DESTROYED);
    MemoryAllocator* allocator = Ice::getAllocator();
    this->~TurnserverDnsState();
    allocator->releaseDynamic(this);
}

void TurnserverDnsState::startResolve()
{
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    const bool running = !m_lookupComplete && m_lookup != nullptr;
    Dns::DnsLookup* previous = m_lookup;
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    if (running)
        if (Dns::AsyncDnsResolverInterface* resolver = Dns::getResolver())
            resolver->cancelLookup(previous);
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_lookup = nullptr;
    m_lookupComplete = false;
    m_resultCount = 0;
    m_resultsProcessed = false;
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);

    IpAddress literal;
    if (ipAddressFromString(&literal, m_configuration.hostName, strlen(m_configuration.hostName))) {
        zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
        m_results[0] = literal;
        m_resultCount = 1;
        m_lookupComplete = true;
        zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
        m_resolveNeeded = false;
        return;
    }
    dnsTrace("resolving \"%s\" for %s", m_configuration.hostName, "TURN chooser");
    Dns::AsyncDnsResolverInterface* resolver = Dns::getResolver();
    if (resolver == nullptr)
        return;
    const IpAddress::IP_ADDRESS_TYPE family = m_chooser->m_localAddress.type;
    const Dns::RESULT_TYPE type = family == IpAddress::IP_ADDRESS_V4   ? Dns::RESULT_TYPE_IPV4
                                  : family == IpAddress::IP_ADDRESS_V6 ? Dns::RESULT_TYPE_IPV6
                                                                       : Dns::RESULT_TYPE_BOTH;
    // A look-up that cannot start completes at once on this thread.
    Dns::DnsLookup* lookup = resolver->resolveDns(this, m_configuration.hostName, type, 0);
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_lookup = m_lookupComplete ? nullptr : lookup;
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_resolveNeeded = false;
}

void TurnserverDnsState::result(const IpAddress* address)
{
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    if (m_resultCount < TURN_CHOOSER_DNS_RESULTS)
        m_results[m_resultCount++] = *address;
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
}

void TurnserverDnsState::lookupComplete()
{
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_lookupComplete = true;
    if (!m_pendingLink.isLinked())
        m_chooser->m_pendingDnsStates.append(&m_pendingLink);
    m_chooser->signalChanges();
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
}

void TurnserverDnsState::processChanges()
{
    if (m_resolveNeeded)
        startResolve();
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    const bool complete = m_lookupComplete;
    const unsigned count = m_resultCount;
    IpAddress results[TURN_CHOOSER_DNS_RESULTS];
    for (unsigned i = 0; i < count; ++i)
        results[i] = m_results[i];
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    if (!complete || m_resultsProcessed)
        return;
    for (unsigned i = 0; i < count; ++i) {
        bool known = false;
        for (LinkedListLink* link = m_chooser->m_servers.first(); link != nullptr && !known;
             link = link->next()) {
            const Turnserver* server = ZV_LIST_ENTRY(link, Turnserver, m_allLink);
            known = ipAddressesEqual(&server->m_address, &results[i]) &&
                    sameServerConfiguration(&server->m_configuration, &m_configuration);
        }
        if (known)
            continue;
        Turnserver* server = Turnserver::create(m_chooser, &m_configuration, &results[i]);
        if (server == nullptr) {
            m_chooser->trace("unable to create turn chooser state for %#I (%s)", &results[i],
                             m_configuration.hostName);
            continue;
        }
        m_chooser->queueServer(server);
    }
    if (count == 0 && m_chooser->m_provider != nullptr)
        m_chooser->m_provider->TurnChooserProvider_significantChange();
    m_resultsProcessed = true;
}
