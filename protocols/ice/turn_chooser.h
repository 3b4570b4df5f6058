// TurnChooser: watches a set of TURN servers and tells which of them are reachable and best.
// Every resolved address of a configured server gets a burst of up to ten STUN probes, 50 ms
// apart, every 10 s; a server is reachable from its first answer until a 6-second window
// closes with fewer than two answers. Answers give the round-trip time (smoothed 90/10), the
// reflexive address and, from the house's own servers, their load figures.
//
// How to use:
// 1. Ice::initialise(...) once; TurnChooser* chooser = TurnChooser::create().
// 2. configureProvider(provider): the provider sends the probes and, when told that changes
//    are pending, calls processChanges() from its own thread (never from inside the callback).
// 3. configure(&localAddress configuration), then configure(servers, count) whenever the
//    list changes (measurements of servers that stay are kept).
// 4. Hand every datagram that may answer a probe to dataReceived.
// 5. getResultsByGuid / getBestResult at any time; destroy() at the end.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_random/zv_guid.h"

#include <cstdint>

class TextWriter;

namespace Ice {

struct ServerConfiguration
{
    ZvGuid guid;
    uint8_t turn;
    uint8_t msEdge;
    uint8_t orvik; // one of the house's own TURN servers
    char hostName[128];
    uint16_t port;
};

} // namespace Ice

enum TurnChooserServerStatus : uint32_t {
    TURN_CHOOSER_SERVER_STATUS_NOT_CONFIGURED = 0,
    TURN_CHOOSER_SERVER_STATUS_LOOKUP_RUNNING = 1,
    TURN_CHOOSER_SERVER_STATUS_NO_ADDRESSES = 2,
    TURN_CHOOSER_SERVER_STATUS_RESULTS = 3,
};

const uint32_t TURN_CHOOSER_UNKNOWN = 0xFFFFFFFF;

struct TurnChooserConfiguration
{
    // Its family chooses the look-ups: IPv4 only, IPv6 only, or (anything else) both.
    IpAddress localAddress;
};

struct TurnChooserResult
{
    IpAddress address;
    uint16_t port;
    bool reachable;
    uint64_t reachableForSeconds;   // written only when reachable
    uint64_t unreachableForSeconds; // written only when not
    bool mappedKnown;
    IpAddress mappedAddress;
    uint16_t mappedPort;
    bool rttKnown;
    uint32_t rtt;         // ms
    uint32_t currentLoad; // tenths of a percent, TURN_CHOOSER_UNKNOWN when unknown
    uint32_t averageLoad;
    uint32_t numAllocations;
};

struct TurnChooserStats
{
    uint32_t choosersCreated;
    uint32_t choosersDestroyed;
    uint32_t dnsStatesCreated;
    uint32_t dnsStatesDestroyed;
    uint32_t serversCreated;
    uint32_t serversDestroyed;
    uint32_t transactionsCreated;
    uint32_t transactionsDestroyed;
};

class TurnChooserProvider
{
public:
    virtual ~TurnChooserProvider() {}
    // True only when the whole datagram went out.
    virtual bool TurnChooserProvider_sendData(const IpAddress* address, uint16_t port,
                                              const unsigned char* bytes, unsigned length) = 0;
    // Called with the chooser's pending lock held: schedule processChanges, do not call it.
    virtual void TurnChooserProvider_changesPending() = 0;
    // Reachability or the address set changed; called with the chooser's lock held.
    virtual void TurnChooserProvider_significantChange() = 0;
};

class TurnChooser
{
public:
    // Null when memory or a lock cannot be had.
    static TurnChooser* create();
    static void getStats(TurnChooserStats* stats);
    // True for every status but a running look-up.
    static bool isFinalStatus(TurnChooserServerStatus status);

    virtual void destroy() = 0;
    virtual void enableTracing(bool on) = 0;
    virtual void processChanges() = 0;
    virtual void writeDebug(TextWriter* writer) const = 0;
    // True when the datagram answered one of the probes.
    virtual bool dataReceived(const unsigned char* bytes, unsigned length) = 0;
    virtual void configureProvider(TurnChooserProvider* provider) = 0;
    virtual void configure(const TurnChooserConfiguration* configuration) = 0;
    virtual void configure(const Ice::ServerConfiguration* servers, unsigned count) = 0;
    virtual TurnChooserServerStatus getResultsByGuid(const ZvGuid* guid, unsigned* count,
                                                     TurnChooserResult* results,
                                                     unsigned capacity) const = 0;
    virtual bool getBestResult(ZvGuid* guid, TurnChooserResult* result) const = 0;
    // Only servers whose MS edge flag equals `msEdge` qualify.
    virtual bool getBestResult(ZvGuid* guid, TurnChooserResult* result, bool msEdge) const = 0;

protected:
    virtual ~TurnChooser() {}
};
