// Asynchronous DNS queries (addresses, SRV and TXT records) answered on an event loop's thread.
// The wire work is done by c-ares; this layer drives its sockets and time-outs from a
// ZvEventLoop and hands each answer over as plain records.
//
// How to use:
//   1. zv_dns_channel_create(loop, servers) on any thread; servers null means the system's
//      resolver configuration, else a list such as "127.0.0.1:5353,[::1]:53".
//   2. zv_dns_query_address / _srv / _txt from any thread. The query starts on the loop thread,
//      and its callback runs there exactly once, unless it is cancelled first.
//   3. zv_dns_query_cancel: no callback follows, except one already under way on the loop thread
//      when cancel is called from another thread (callers serialise with their callback).
//   4. zv_dns_channel_destroy once the loop no longer runs, before the loop is destroyed; queries
//      still pending are dropped without callbacks.
#pragma once

#include <stddef.h>

#include "platform/event_loop/zv_event_loop.h"

// Constants

enum ZvDnsStatus {
    ZV_DNS_STATUS_OK = 0,
    ZV_DNS_STATUS_NOT_FOUND = 1, // no such name, or no records of the asked type
    ZV_DNS_STATUS_FAILED = 2,    // no usable answer: server failure, refusal, time-out, bad reply
};

// The record types of zv_dns_read_reply (RFC 1035 section 3.2.2, RFC 2782).
enum ZvDnsRecordType {
    ZV_DNS_RECORD_TXT = 16,
    ZV_DNS_RECORD_SRV = 33,
};

enum ZvDnsFamily {
    ZV_DNS_FAMILY_IPV4 = 1,
    ZV_DNS_FAMILY_IPV6 = 2,
    ZV_DNS_FAMILY_BOTH = 3,
};

// Types

struct ZvDnsChannel;
struct ZvDnsQuery;

struct ZvDnsAddress
{
    int family;              // AF_INET or AF_INET6
    unsigned char bytes[16]; // network order; 4 bytes used for AF_INET
};

struct ZvDnsSrvRecord
{
    const char* target; // an absolute name, ending in "."
    unsigned short priority;
    unsigned short weight;
    unsigned short port;
};

// One character string of a TXT record (RFC 1035 section 3.3.14).
struct ZvDnsText
{
    const unsigned char* data;
    unsigned length;
};

// Valid during the callback only. Only the arrays of the query's kind are filled.
struct ZvDnsAnswer
{
    ZvDnsStatus status;
    const ZvDnsAddress* addresses;
    unsigned addressCount;
    const ZvDnsSrvRecord* srv;
    unsigned srvCount;
    const ZvDnsText* texts;
    unsigned textCount;
};

typedef void (*ZvDnsCallback)(const ZvDnsAnswer* answer, void* user);

// Functions

// Reads a DNS reply message (RFC 1035 section 4) to a query of `type` and calls `callback` once,
// synchronously, with its records: status NOT_FOUND when it holds none, FAILED when it is
// malformed. Every SRV and TXT answer of a channel goes through here.
void zv_dns_read_reply(ZvDnsRecordType type, const unsigned char* reply, size_t length,
                       ZvDnsCallback callback, void* user);

// Null when c-ares cannot be set up or the server list is not understood.
ZvDnsChannel* zv_dns_channel_create(ZvEventLoop* loop, const char* servers);

// Each returns null (and calls nothing) when the name is empty or longer than a domain name can
// be, or memory runs out. An address query for an IPv4 or IPv6 literal asks no server: the
// literal is the answer (not found when it is not of the family asked for).
ZvDnsQuery* zv_dns_query_address(ZvDnsChannel* channel, const char* name, ZvDnsFamily family,
                                 ZvDnsCallback callback, void* user);
ZvDnsQuery* zv_dns_query_srv(ZvDnsChannel* channel, const char* name, ZvDnsCallback callback,
                             void* user);
ZvDnsQuery* zv_dns_query_txt(ZvDnsChannel* channel, const char* name, ZvDnsCallback callback,
                             void* user);

// The handle must not be used after its callback ran or after this call.
void zv_dns_query_cancel(ZvDnsQuery* query);

void zv_dns_channel_destroy(ZvDnsChannel* channel);
