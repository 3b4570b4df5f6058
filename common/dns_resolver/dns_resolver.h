// The process-wide asynchronous DNS resolver: host addresses, SRV records (each with the
// addresses of its target) and TXT values, answered on the resolver's own thread; the
// reachability watch of one host; and the connection order of SRV records.
//
// How to use:
//   1. Dns::startResolver(nullptr) once at start-up; Dns::getResolver() afterwards.
//   2. resolveDns / resolveDnsSrv / resolveDnsTxt with a Dns::DnsClient that outlives the lookup
//      (or cancels it). Results and the final lookupComplete() arrive on the resolver thread;
//      a lookup that cannot start calls lookupComplete() at once on the caller's thread and
//      returns null.
//   3. cancelLookup(handle) stops a lookup; nothing is called for it afterwards. A handle is
//      invalid once lookupComplete() was called or it was cancelled.
//   4. Dns::sortSrvResults orders SRV records for connecting (RFC 2782).
#pragma once

#include <stdint.h>

#include "common/ip_address/ip_address.h"

class LoggingInterface;

namespace Dns {

// Constants

enum RESULT_TYPE {
    RESULT_TYPE_IPV4 = 1,
    RESULT_TYPE_IPV6 = 2,
    RESULT_TYPE_BOTH = 3, // also any value other than 1 and 2
};

// Addresses kept per SRV record; further ones are dropped.
const unsigned SRV_RESULT_MAX_ADDRESSES = 4;

// Types

struct SrvResult
{
    IpAddress addresses[SRV_RESULT_MAX_ADDRESSES];
    uint32_t numAddresses;
    uint16_t port;
    uint16_t priority;
    uint16_t weight;
};

class DnsLookup;

// Receives the answers of one lookup, on the resolver thread.
class DnsClient
{
public:
    virtual ~DnsClient() {}
    // One TXT value whose key matched; not terminated.
    virtual void txtResult(const char* value, unsigned long length) {}
    virtual void srvResult(const SrvResult* record) {}
    virtual void result(const IpAddress* address) = 0;
    // The lookup is over: found, not found, failed or timed out. Its handle is now invalid.
    virtual void lookupComplete() = 0;
    // Never called by this resolver: a time-out ends with lookupComplete().
    virtual void timeout();
};

class AsyncDnsResolverInterface
{
public:
    virtual ~AsyncDnsResolverInterface() {}
    // timeoutMs 0: no time-out of our own.
    virtual DnsLookup* resolveDns(DnsClient* client, const char* hostName, RESULT_TYPE type,
                                  unsigned long long timeoutMs) = 0;
    // Looks up service "." domain (for example "_xmpp-client._tcp" and "example.com"), then the
    // addresses of every target. Records are reported as their addresses complete, unsorted.
    virtual DnsLookup* resolveDnsSrv(DnsClient* client, const char* service, const char* domain,
                                     RESULT_TYPE type, unsigned long long timeoutMs) = 0;
    // Reports the text after "key=" of every character string of name "." domain that starts
    // with the key (ASCII case ignored).
    virtual DnsLookup* resolveDnsTxt(DnsClient* client, const char* name, const char* domain,
                                     const char* key, unsigned long long timeoutMs) = 0;
    // Null or finished handles are ignored.
    virtual void cancelLookup(DnsLookup* lookup) = 0;
};

// Functions

// Creates the process-wide resolver and its thread; the logger is not used.
void startResolver(LoggingInterface* logger);
AsyncDnsResolverInterface* getResolver();
void traceDns(bool on, int level);

// Fills `order` with pointers to the `count` records in connection order: lowest priority
// first, and within one priority a weighted random choice (a weight of 0 counts as 1).
// Returns count.
unsigned sortSrvResults(const SrvResult** order, const SrvResult* records, unsigned count);

// The same over records of the caller's own type, reached from `first` through `next`.
// `compare` is a qsort comparison of two entries of `order` by priority; `weight` must itself
// count a weight of 0 as 1.
unsigned sortSrvResults(const void** order, const void* first, unsigned count,
                        int (*compare)(const void*, const void*), uint16_t (*priority)(const void*),
                        uint16_t (*weight)(const void*), const void* (*next)(const void*));

// The value of a TXT character string "key=value" whose key matches (ASCII case ignored over
// the key's length); null when it does not. The value points into `text`.
const char* txtValueForKey(const unsigned char* text, unsigned long length, const char* key,
                           unsigned long* valueLength);

} // namespace Dns

namespace AppleReachability {

class ReachabilityClient
{
public:
    virtual ~ReachabilityClient() {}
    // On the resolver thread; flags as REACHABILITY_FLAG_* below.
    virtual void reachabilityChanged(unsigned int flags) = 0;
};

// The reachability flags reported for the watched host.
enum : unsigned {
    REACHABILITY_FLAG_REACHABLE = 1u << 1,
    REACHABILITY_FLAG_IS_LOCAL_ADDRESS = 1u << 16,
};

// Watches hostName (replacing any earlier watch); a null client or host name only ends the
// current watch. The client hears the first answer and every change after it.
void setReachability(ReachabilityClient* client, const char* hostName);

} // namespace AppleReachability
