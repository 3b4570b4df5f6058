// The objects behind TurnChooser, shared by its three sources: the chooser itself, the name
// look-up of one configured server (turn_chooser_dns), one server address with its checks
// (turn_chooser) and one burst of probes (turn_chooser_transaction). m_mutex guards the data;
// m_pendingMutex the pending lists and every flag set from timer or resolver threads.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/dns_resolver/dns_resolver.h"
#include "protocols/ice/stun_message_helper.h"
#include "protocols/ice/turn_chooser.h"

#include <atomic>

class ZvTimer;
struct ZvMutex;

class TurnChooserImplementation;
class Turnserver;

// The process-wide counters of TurnChooser::getStats.
struct TurnChooserCounters
{
    std::atomic<uint32_t> values[8];
};
TurnChooserCounters& turnChooserCounters();
enum TurnChooserCounter {
    TC_CHOOSERS_CREATED,
    TC_CHOOSERS_DESTROYED,
    TC_DNS_CREATED,
    TC_DNS_DESTROYED,
    TC_SERVERS_CREATED,
    TC_SERVERS_DESTROYED,
    TC_TRANSACTIONS_CREATED,
    TC_TRANSACTIONS_DESTROYED,
};
void turnChooserCount(TurnChooserCounter counter);

bool sameServerConfiguration(const Ice::ServerConfiguration* a, const Ice::ServerConfiguration* b);

const unsigned TCT_PROBES = 10;
const unsigned TURN_CHOOSER_DNS_RESULTS = 4;

class Tct
{
public:
    static Tct* create(Turnserver* server);
    void destroy();
    void transmitMessage();
    bool generateMessage(Stun::Message* message);
    void processChanges();
    // True when the message answers one of the probes.
    bool handleResponse(const Stun::Message* message);
    void startTimeoutTimer();
    void setRetransmitTimer();
    static void retransmitTimerFn(void* tct);
    static void timeoutTimerFn(void* tct);

    Turnserver* m_server;
    // Not standard-layout (the probes): the links know their transaction.
    OwnedListLink<Tct> m_serverLink{this};
    OwnedListLink<Tct> m_pendingLink{this}; // guarded by m_pendingMutex
    ZvTimer* m_retransmitTimer;
    ZvTimer* m_timeoutTimer;
    bool m_retransmitDue; // guarded by m_pendingMutex
    bool m_timeoutDue;    // guarded by m_pendingMutex
    Stun::Message m_probes[TCT_PROBES];
    unsigned m_built;
    unsigned m_handedOver;
    unsigned m_responses;

private:
    explicit Tct(Turnserver* server);
    ~Tct() = default;
    void queue(bool* flag);
};

class Turnserver
{
public:
    static Turnserver* create(TurnChooserImplementation* chooser,
                              const Ice::ServerConfiguration* configuration,
                              const IpAddress* address);
    void destroy();
    void processChanges();
    void resetCheckTimer();
    bool sendRequest() { return false; }
    void setReachable(bool reachable);
    void processRttEstimate(uint32_t sample);
    static void checkTimerFn(void* server);

    TurnChooserImplementation* m_chooser;
    LinkedListLink m_allLink;
    LinkedListLink m_reachableLink;
    LinkedListLink m_pendingLink; // guarded by m_pendingMutex
    Ice::ServerConfiguration m_configuration;
    bool m_checkDue; // guarded by m_pendingMutex
    ZvTimer* m_checkTimer;
    IpAddress m_address;
    uint16_t m_port;
    IntrusiveList m_transactions;
    IntrusiveList m_pendingTransactions; // guarded by m_pendingMutex
    uint64_t m_reachabilityChanged;      // 0: never
    bool m_reachable;
    bool m_mappedKnown;
    IpAddress m_mappedAddress;
    uint16_t m_mappedPort;
    bool m_rttKnown;
    uint32_t m_rtt;
    uint32_t m_currentLoad;
    uint32_t m_averageLoad;
    uint32_t m_numAllocations;
    uint64_t m_lastResponse;
    uint32_t m_canary;

private:
    Turnserver() = default;
    ~Turnserver() = default;
};

class TurnserverDnsState : public Dns::DnsClient
{
public:
    static TurnserverDnsState* create(TurnChooserImplementation* chooser,
                                      const Ice::ServerConfiguration* configuration);
    void destroy();
    void processChanges();
    void startResolve();
    void result(const IpAddress* address) override;
    void lookupComplete() override;
    void timeout() override { lookupComplete(); }

    TurnChooserImplementation* m_chooser;
    Dns::DnsLookup* m_lookup;
    Ice::ServerConfiguration m_configuration;
    // Not standard-layout (virtual functions): the links know their state.
    OwnedListLink<TurnserverDnsState> m_link{this};
    OwnedListLink<TurnserverDnsState> m_pendingLink{this}; // guarded by m_pendingMutex
    bool m_resolveNeeded;
    bool m_lookupComplete; // guarded by m_pendingMutex
    unsigned m_resultCount;
    IpAddress m_results[TURN_CHOOSER_DNS_RESULTS];
    bool m_resultsProcessed;

private:
    explicit TurnserverDnsState(TurnChooserImplementation* chooser,
                                const Ice::ServerConfiguration* configuration);
    ~TurnserverDnsState() override = default;
};

class TurnChooserImplementation : public TurnChooser
{
public:
    TurnChooserImplementation();
    ~TurnChooserImplementation() override = default;

    void destroy() override;
    void enableTracing(bool on) override;
    void processChanges() override;
    void writeDebug(TextWriter* writer) const override;
    bool dataReceived(const unsigned char* bytes, unsigned length) override;
    void configureProvider(TurnChooserProvider* provider) override;
    void configure(const TurnChooserConfiguration* configuration) override;
    void configure(const Ice::ServerConfiguration* servers, unsigned count) override;
    TurnChooserServerStatus getResultsByGuid(const ZvGuid* guid, unsigned* count,
                                             TurnChooserResult* results,
                                             unsigned capacity) const override;
    bool getBestResult(ZvGuid* guid, TurnChooserResult* result) const override;
    bool getBestResult(ZvGuid* guid, TurnChooserResult* result, bool msEdge) const override;

    // The caller holds m_pendingMutex.
    void signalChanges();
    // Takes m_pendingMutex.
    void queueDnsState(TurnserverDnsState* state);
    void queueServer(Turnserver* server);
    void trace(const char* format, ...) const;
    void destroyServersOf(const ZvGuid* guid);
    void fillResult(const Turnserver* server, TurnChooserResult* result) const;
    bool bestResult(ZvGuid* guid, TurnChooserResult* result, int msEdge) const;

    ZvMutex* m_mutex;
    ZvMutex* m_pendingMutex;
    TurnChooserProvider* m_provider;
    IpAddress m_localAddress;
    bool m_tracing;
    IntrusiveList m_servers;
    IntrusiveList m_reachable;
    IntrusiveList m_pendingServers;
    IntrusiveList m_dnsStates;
    IntrusiveList m_pendingDnsStates;
};
