#include "common/dns_resolver/dns_lookup.h"

#include <string.h>

#include <netinet/in.h>

#include "common/dns_resolver/async_dns_resolver_apple.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"

namespace Dns {

namespace {

// DNS record types (RFC 1035 section 3.2.2, RFC 2782).
const unsigned kRecordTypeTxt = 16;
const unsigned kRecordTypeSrv = 33;

ZvDnsFamily familyOf(RESULT_TYPE type)
{
    return type == RESULT_TYPE_IPV4   ? ZV_DNS_FAMILY_IPV4
           : type == RESULT_TYPE_IPV6 ? ZV_DNS_FAMILY_IPV6
                                      : ZV_DNS_FAMILY_BOTH;
}

void toIpAddress(IpAddress* out, const ZvDnsAddress& address)
{
    if (address.family == AF_INET) {
        in_addr in;
        memcpy(&in, address.bytes, sizeof in);
        ipAddressFromInAddr(out, &in);
    } else {
        in6_addr in6;
        memcpy(&in6, address.bytes, sizeof in6);
        ipAddressFromInAddr(out, &in6);
    }
}

} // namespace

// Base

DnsLookup::DnsLookup(AsyncDnsResolverApple* resolver, DnsClient* client)
    : m_resolver(resolver), m_client(client), m_runLoop(resolver->runLoop())
{
}

DnsLookup::~DnsLookup()
{
    if (m_query)
        zv_dns_query_cancel(m_query);
    if (m_timer)
        zv_event_timer_cancel(m_timer);
    if (m_posted)
        m_resolver->removeActiveUser();
}

bool DnsLookup::claim()
{
    zv_mutex_lock(m_resolver->mutex(), __FILE__, __LINE__);
    bool mine = m_registered;
    if (mine)
        m_resolver->unregisterLookup(this);
    zv_mutex_unlock(m_resolver->mutex(), __FILE__, __LINE__);
    return mine;
}

void DnsLookup::timedOut()
{
    if (claim())
        finish();
}

void DnsLookup::finish()
{
    DnsClient* client = m_client;
    m_resolver->retire(this);
    client->lookupComplete();
}

// Address lookup

DnsLookUp::DnsLookUp(AsyncDnsResolverApple* resolver, DnsClient* client, const char* hostName,
                     RESULT_TYPE type)
    : DnsLookup(resolver, client), m_hostName(hostName), m_type(type)
{
}

bool DnsLookUp::startQuery()
{
    m_query = zv_dns_query_address(m_resolver->channel(), m_hostName.c_str(), familyOf(m_type),
                                   onAnswer, this);
    return m_query != nullptr;
}

void DnsLookUp::onAnswer(const ZvDnsAnswer* answer, void* user)
{
    auto* lookup = static_cast<DnsLookUp*>(user);
    ZvMutex* mutex = lookup->m_resolver->mutex();
    zv_mutex_lock(mutex, __FILE__, __LINE__);
    lookup->m_query = nullptr; // the DNS layer releases it after this call
    bool mine = lookup->m_registered;
    if (mine)
        lookup->m_resolver->unregisterLookup(lookup);
    zv_mutex_unlock(mutex, __FILE__, __LINE__);
    if (!mine)
        return;
    for (unsigned i = 0; i < answer->addressCount; i++) {
        IpAddress address;
        toIpAddress(&address, answer->addresses[i]);
        lookup->m_client->result(&address);
    }
    if (answer->status == ZV_DNS_STATUS_FAILED)
        zv_printf("Bad DNS Callback\n");
    lookup->finish();
}

// Record queries

DnsQueryRecordLookUp::DnsQueryRecordLookUp(AsyncDnsResolverApple* resolver, DnsClient* client,
                                           std::string name, unsigned recordType)
    : DnsLookup(resolver, client), m_recordType(recordType), m_name(std::move(name))
{
}

bool DnsQueryRecordLookUp::startQuery()
{
    ZvDnsChannel* channel = m_resolver->channel();
    m_query = m_recordType == kRecordTypeSrv
                  ? zv_dns_query_srv(channel, m_name.c_str(), onAnswer, this)
                  : zv_dns_query_txt(channel, m_name.c_str(), onAnswer, this);
    return m_query != nullptr;
}

bool DnsQueryRecordLookUp::isFinished()
{
    return m_finished;
}

void DnsQueryRecordLookUp::checkForEnd()
{
    if (isFinished() && claim())
        finish();
}

void DnsQueryRecordLookUp::onAnswer(const ZvDnsAnswer* answer, void* user)
{
    auto* lookup = static_cast<DnsQueryRecordLookUp*>(user);
    ZvMutex* mutex = lookup->m_resolver->mutex();
    zv_mutex_lock(mutex, __FILE__, __LINE__);
    lookup->m_query = nullptr;
    bool registered = lookup->m_registered;
    zv_mutex_unlock(mutex, __FILE__, __LINE__);
    if (!registered)
        return;
    unsigned count = lookup->m_recordType == kRecordTypeSrv ? answer->srvCount : answer->textCount;
    for (unsigned i = 0; answer->status == ZV_DNS_STATUS_OK && i < count; i++)
        lookup->recordParsed(answer, i);
    if (answer->status == ZV_DNS_STATUS_FAILED)
        zv_printf("Bad DNS Callback\n");
    lookup->m_finished = true;
    lookup->checkForEnd();
}

// SRV

DnsSrvLookUp::DnsSrvLookUp(AsyncDnsResolverApple* resolver, DnsClient* client, std::string name,
                           RESULT_TYPE type, unsigned long long timeoutMs)
    : DnsQueryRecordLookUp(resolver, client, std::move(name), kRecordTypeSrv), m_type(type),
      m_timeoutMs(timeoutMs)
{
}

// Pending partial results are dropped unreported, their address lookups cancelled.
DnsSrvLookUp::~DnsSrvLookUp()
{
    while (PartialResult* partial = m_partials) {
        for (PartialResult::Leg& leg : partial->m_legs)
            if (leg.m_handle)
                m_resolver->cancelLookup(leg.m_handle);
        unlink(partial);
        delete partial;
    }
}

void DnsSrvLookUp::recordParsed(const ZvDnsAnswer* answer, unsigned index)
{
    const ZvDnsSrvRecord& srv = answer->srv[index];
    PartialResult* partial = new PartialResult;
    partial->m_lookup = this;
    partial->m_record.port = srv.port;
    partial->m_record.priority = srv.priority;
    partial->m_record.weight = srv.weight;
    partial->m_next = m_partials;
    if (m_partials)
        m_partials->m_previous = partial;
    m_partials = partial;

    RESULT_TYPE types[2] = {m_type, m_type};
    partial->m_legCount = 1;
    if (m_type != RESULT_TYPE_IPV4 && m_type != RESULT_TYPE_IPV6) {
        types[0] = RESULT_TYPE_IPV4;
        types[1] = RESULT_TYPE_IPV6;
        partial->m_legCount = 2;
    }
    // A leg that cannot start completes at once; the record is reported only after all legs
    // were started, so the partial result outlives this loop.
    partial->m_starting = true;
    for (unsigned i = 0; i < partial->m_legCount; i++) {
        PartialResult::Leg& leg = partial->m_legs[i];
        leg.m_owner = partial;
        leg.m_handle = m_resolver->resolveDns(&leg, srv.target, types[i], m_timeoutMs);
    }
    partial->m_starting = false;
    reportWhenComplete(partial);
}

void DnsSrvLookUp::PartialResult::Leg::result(const IpAddress* address)
{
    SrvResult& record = m_owner->m_record;
    if (record.numAddresses < SRV_RESULT_MAX_ADDRESSES)
        record.addresses[record.numAddresses++] = *address;
}

void DnsSrvLookUp::PartialResult::Leg::lookupComplete()
{
    m_handle = nullptr;
    m_owner->m_lookup->legDone(m_owner);
}

void DnsSrvLookUp::legDone(PartialResult* partial)
{
    partial->m_completed++;
    reportWhenComplete(partial);
}

void DnsSrvLookUp::reportWhenComplete(PartialResult* partial)
{
    if (partial->m_starting || partial->m_completed < partial->m_legCount)
        return;
    zv_mutex_lock(m_resolver->mutex(), __FILE__, __LINE__);
    bool registered = m_registered;
    zv_mutex_unlock(m_resolver->mutex(), __FILE__, __LINE__);
    if (!registered)
        return; // cancelled or timed out: the destructor drops it
    m_client->srvResult(&partial->m_record);
    unlink(partial);
    delete partial;
    checkForEnd();
}

bool DnsSrvLookUp::isFinished()
{
    if (!m_finished)
        return false;
    // The record query is over; each address lookup has its own time-out from here.
    if (m_timer) {
        zv_event_timer_cancel(m_timer);
        m_timer = nullptr;
    }
    return m_partials == nullptr;
}

void DnsSrvLookUp::unlink(PartialResult* partial)
{
    if (partial->m_previous)
        partial->m_previous->m_next = partial->m_next;
    else
        m_partials = partial->m_next;
    if (partial->m_next)
        partial->m_next->m_previous = partial->m_previous;
    partial->m_next = partial->m_previous = nullptr;
}

// TXT

DnsTxtLookUp::DnsTxtLookUp(AsyncDnsResolverApple* resolver, DnsClient* client, std::string name,
                           const char* key)
    : DnsQueryRecordLookUp(resolver, client, std::move(name), kRecordTypeTxt)
{
    size_t length = strnlen(key, KEY_MAX);
    memcpy(m_key, key, length);
    m_key[length] = 0;
}

void DnsTxtLookUp::recordParsed(const ZvDnsAnswer* answer, unsigned index)
{
    const ZvDnsText& text = answer->texts[index];
    unsigned long length = 0;
    const char* value = txtValueForKey(text.data, text.length, m_key, &length);
    if (value)
        m_client->txtResult(value, length);
}

} // namespace Dns
