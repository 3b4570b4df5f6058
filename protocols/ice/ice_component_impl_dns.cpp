// The TURN server name look-up of a component. The resolver answers on its own thread: the
// helper only stores the addresses and queues the component, whose time-out work on the ICE
// thread then creates the allocations (handleDnsSuccess).
#include "common/dns_resolver/dns_resolver.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_component.h"

#include <cstring>
#include <new>

namespace Ice {

const unsigned DNS_RESULTS_MAX = 4;

class ComponentImplementationDnsResolutionHelper : public Dns::DnsClient
{
public:
    explicit ComponentImplementationDnsResolutionHelper(ComponentImplementation* component)
        : m_component(component), m_lookup(nullptr), m_lookupComplete(false), m_serverName(),
          m_resultCount(0), m_results()
    {
    }

    void result(const IpAddress* address) override
    {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        if (m_resultCount < DNS_RESULTS_MAX)
            m_results[m_resultCount++] = *address;
        getThreadHelper()->notifyTimeout();
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    }

    void lookupComplete() override
    {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        m_lookupComplete = true;
        m_component->m_dnsLookupComplete = true;
        if (Agent* agent = m_component->agent())
            agent->queueComponentTimeout(m_component);
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    }

    void timeout() override { lookupComplete(); }

    bool resolveHostname(const char* name)
    {
        deconfigure();
        zv_string_copy(m_serverName, sizeof m_serverName, name);
        Agent* agent = m_component->agent();
        dnsTrace("resolving \"%s\" for %s", m_serverName,
                 agent != nullptr && agent->m_configuration.name[0] != 0
                     ? agent->m_configuration.name
                     : "ICE agent");
        Dns::AsyncDnsResolverInterface* resolver = Dns::getResolver();
        if (resolver == nullptr)
            return false;
        // A lookup that cannot start completes at once on this thread; the handle says which.
        Dns::DnsLookup* lookup = resolver->resolveDns(this, m_serverName, Dns::RESULT_TYPE_IPV4, 0);
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        m_lookup = m_lookupComplete ? nullptr : lookup;
        if (lookup == nullptr)
            m_component->m_dnsLookupComplete = false;
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
        return lookup != nullptr;
    }

    void deconfigure()
    {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        const bool complete = m_lookupComplete;
        Dns::DnsLookup* lookup = m_lookup;
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
        if (!complete && lookup != nullptr)
            if (Dns::AsyncDnsResolverInterface* resolver = Dns::getResolver())
                resolver->cancelLookup(lookup);
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        m_lookupComplete = false;
        m_lookup = nullptr;
        m_resultCount = 0;
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    }

    unsigned getDnsResults(IpAddress* addresses, unsigned capacity)
    {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        unsigned count = 0;
        for (; count < m_resultCount && count < capacity; ++count)
            addresses[count] = m_results[count];
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
        return count;
    }

    const char* getServerName() const { return m_serverName; }

private:
    ComponentImplementation* m_component;
    Dns::DnsLookup* m_lookup;
    bool m_lookupComplete;
    char m_serverName[128];
    unsigned m_resultCount;
    IpAddress m_results[DNS_RESULTS_MAX];
};

bool ComponentImplementation::startDnsLookup()
{
    if (m_dnsHelper == nullptr) {
        void* memory =
            getAllocator()->allocateDynamic(sizeof(ComponentImplementationDnsResolutionHelper),
                                            "ComponentImplementationDnsResolutionHelper");
        if (memory == nullptr)
            return false;
        m_dnsHelper = new (memory) ComponentImplementationDnsResolutionHelper(this);
    }
    return m_dnsHelper->resolveHostname(m_configuration.turnServerName);
}

void ComponentImplementation::cancelDnsLookup()
{
    if (m_dnsHelper == nullptr)
        return;
    m_dnsHelper->deconfigure();
    MemoryAllocator* allocator = getAllocator();
    m_dnsHelper->~ComponentImplementationDnsResolutionHelper();
    allocator->releaseDynamic(m_dnsHelper);
    m_dnsHelper = nullptr;
}

unsigned ComponentImplementation::dnsResults(IpAddress* addresses, unsigned capacity)
{
    return m_dnsHelper != nullptr ? m_dnsHelper->getDnsResults(addresses, capacity) : 0;
}

} // namespace Ice
