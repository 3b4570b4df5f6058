// The lookups of the resolver (private to common/dns_resolver): one object per running lookup,
// registered with its resolver from start to end. Every callback runs on the resolver thread and
// first checks, under the resolver's m_mutex, that its lookup is still registered: a lookup that
// was cancelled or timed out is only released later on that thread (AsyncDnsResolverApple::
// retire), so a late answer always finds it alive and drops itself.
#pragma once

#include <string>

#include "common/dns_resolver/dns_resolver.h"
#include "platform/dns/zv_dns.h"

namespace Dns {

class AsyncDnsResolverApple;

class DnsLookup
{
public:
    DnsLookup(AsyncDnsResolverApple* resolver, DnsClient* client);
    virtual ~DnsLookup();
    // Hands the query to the DNS layer; false when it refuses.
    virtual bool startQuery() = 0;
    // The lookup's own time-out fired (resolver thread): ends it without further results.
    void timedOut();

    AsyncDnsResolverApple* m_resolver;
    DnsClient* m_client;
    ZvDnsQuery* m_query = nullptr; // until its answer came
    ZvEventTimer* m_timer = nullptr;
    ZvEventLoop* m_runLoop;
    bool m_failed = false;
    bool m_posted = false; // counted as an active user of the resolver thread
    bool m_registered = false;
    DnsLookup* m_next = nullptr;
    DnsLookup* m_previous = nullptr;

protected:
    // Unregisters unless already done; true when this call did it.
    bool claim();
    // The lookup is over: unregister, release, tell the client.
    void finish();
};

// Address lookup.
class DnsLookUp : public DnsLookup
{
public:
    DnsLookUp(AsyncDnsResolverApple* resolver, DnsClient* client, const char* hostName,
              RESULT_TYPE type);
    bool startQuery() override;

private:
    static void onAnswer(const ZvDnsAnswer* answer, void* user);
    std::string m_hostName;
    RESULT_TYPE m_type;
};

// A query of one record type; finished once its answer was handled.
class DnsQueryRecordLookUp : public DnsLookup
{
public:
    DnsQueryRecordLookUp(AsyncDnsResolverApple* resolver, DnsClient* client, std::string name,
                         unsigned recordType);
    bool startQuery() override;
    virtual void recordParsed(const ZvDnsAnswer* answer, unsigned index) = 0;
    virtual bool isFinished();
    // Ends the lookup when isFinished().
    void checkForEnd();

protected:
    unsigned m_recordType;
    bool m_finished = false;

private:
    static void onAnswer(const ZvDnsAnswer* answer, void* user);
    std::string m_name;
};

class DnsSrvLookUp : public DnsQueryRecordLookUp
{
public:
    // One SRV record waiting for the addresses of its target.
    class PartialResult
    {
    public:
        // One address lookup of the target (IPv4 or IPv6).
        class Leg : public DnsClient
        {
        public:
            void result(const IpAddress* address) override;
            void lookupComplete() override;
            PartialResult* m_owner = nullptr;
            DnsLookup* m_handle = nullptr;
        };
        DnsSrvLookUp* m_lookup = nullptr;
        SrvResult m_record = {};
        unsigned m_completed = 0;
        unsigned m_legCount = 0;
        bool m_starting = false;
        Leg m_legs[2];
        PartialResult* m_next = nullptr;
        PartialResult* m_previous = nullptr;
    };

    DnsSrvLookUp(AsyncDnsResolverApple* resolver, DnsClient* client, std::string name,
                 RESULT_TYPE type, unsigned long long timeoutMs);
    ~DnsSrvLookUp() override;
    void recordParsed(const ZvDnsAnswer* answer, unsigned index) override;
    bool isFinished() override;
    void legDone(PartialResult* partial);

private:
    void reportWhenComplete(PartialResult* partial);
    void unlink(PartialResult* partial);
    RESULT_TYPE m_type;
    unsigned long long m_timeoutMs;
    PartialResult* m_partials = nullptr;
};

class DnsTxtLookUp : public DnsQueryRecordLookUp
{
public:
    // Keys longer than this are cut.
    static const unsigned KEY_MAX = 256;
    DnsTxtLookUp(AsyncDnsResolverApple* resolver, DnsClient* client, std::string name,
                 const char* key);
    void recordParsed(const ZvDnsAnswer* answer, unsigned index) override;

private:
    char m_key[KEY_MAX + 1];
};

} // namespace Dns
