// Peers of the ICE component tests: a TURN server (coturn) started on loopback with free ports
// and a minted certificate, the agent's owner recording its callbacks, and a component owner
// that sends and receives on real sockets: UDP sockets bound on loopback, plus TCP and TLS
// connections opened on the component's request (the client's own owner sends UDP only).
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_component.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class NetworkSocket;
class NetworkSocketUdp;
struct ssl_ctx_st;

namespace zvtest {

IpAddress ipv4(const char* text);
// The socket family's set-up, once per program.
void initialiseSockets();

struct TurnServerOptions
{
    unsigned staleNonceSeconds = 0; // 0: coturn's default
    std::string password;           // empty: the one the server knows
};

class CoturnServer
{
public:
    CoturnServer();
    ~CoturnServer();
    // Starts turnserver; false when it is missing or does not come up.
    bool start(unsigned staleNonceSeconds = 0);
    void stop();
    std::string log() const { return m_process.log(); }
    // A client TLS context that trusts the server's certificate.
    ssl_ctx_st* clientContext() const { return m_clientContext; }

    unsigned short m_port = 0; // UDP and TCP
    unsigned short m_tlsPort = 0;
    const std::string m_user = "zvuser";
    const std::string m_password = "zv-secret";
    const std::string m_realm = "zv.test";
    // Where relayed addresses live; set before start. Another loopback address than the hosts'
    // keeps permissions for relayed peers from admitting the hosts.
    std::string m_relayIp = "127.0.0.1";

private:
    TempDir m_dir;
    ChildProcess m_process;
    ssl_ctx_st* m_clientContext = nullptr;
};

// A host candidate configuration for a loopback base and the server's credentials.
Ice::ComponentHostCandidateConfiguration
hostConfiguration(unsigned short basePort, const CoturnServer* server, unsigned short serverPort,
                  const std::string& password,
                  IceCandidate::TRANSPORT transport = IceCandidate::TRANSPORT_UDP);

class AgentEvents : public Ice::AgentOwner
{
public:
    void iceDisconnected(Ice::DISCONNECT_REASON reason) override;
    void iceCandidateInformationGathered(bool final) override;
    void iceLogMessage(const char* text) override;
    void iceComplete(const Ice::NominatedCandidateInformation* information) override;
    void iceFailure(Ice::FAILURE_REASON reason) override;

    // Waits up to `ms` for the condition, checked under the events' lock.
    bool waitFor(const std::function<bool()>& condition, unsigned ms = 60000);
    bool logContains(const std::string& text);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_gathered;
    std::vector<Ice::FAILURE_REASON> m_failures;
    std::vector<Ice::DISCONNECT_REASON> m_disconnects;
    std::vector<Ice::NominatedCandidateInformation> m_completes;
    std::vector<uint64_t> m_completeTimes; // zv_timer_now of each iceComplete
    std::vector<std::string> m_log;
};

// One datagram or stream chunk the owner saw.
struct SeenData
{
    std::string bytes;
    IpAddress peer;
    unsigned short peerPort;
    uint16_t channel; // 0: not ChannelData
};

class LoopbackOwner : public Ice::ComponentOwner
{
public:
    explicit LoopbackOwner(const CoturnServer* server = nullptr);
    ~LoopbackOwner();
    // Binds a UDP socket on 127.0.0.1 and returns its port (0 on failure). A drop percentage
    // puts the impairment wrapper around it, losing that share of what it sends.
    unsigned short addUdpSocket(unsigned char txDropPercentage = 0);
    // Starts delivering to the component.
    void attach(Ice::ComponentImplementation* component);
    // Stops every thread; call before the component goes.
    void stop();
    // Sends from one of our sockets (test traffic, not the component's).
    bool sendFrom(unsigned short localPort, const std::string& bytes, const IpAddress* to,
                  unsigned short toPort);
    // Writes raw bytes on a TCP connection (an RFC 6062 data connection once bound).
    bool sendOnConnection(uint32_t id, const std::string& bytes);
    unsigned sentCount();
    std::vector<SeenData> received();
    std::vector<SeenData> connectionData();
    std::vector<uint32_t> connectionIds();
    // The id of the first RFC 6062 data connection, 0 when none.
    uint32_t peerConnectionId();

    bool sendData(const unsigned char* bytes, unsigned length, const IpAddress* local,
                  uint16_t localPort, const IpAddress* remote, uint16_t remotePort) override;
    // Keeps the SOFTWARE value of each (empty when absent).
    void bindingReceived(const Stun::Message* message, const IpAddress*, uint16_t, const IpAddress*,
                         uint16_t) override;
    std::vector<std::string> bindingSoftware();
    void dataIndicationReceived(const unsigned char* bytes, unsigned length, const IpAddress* peer,
                                uint16_t peerPort) override;
    bool openTcpConnection(uint32_t connectionId, bool remoteIsTurnServer, bool peerDataConnection,
                           bool msTurn, const IpAddress* local, uint16_t localPort,
                           const IpAddress* remote, uint16_t remotePort) override;
    void closeTcpConnection(uint32_t connectionId) override;
    bool sendTcpData(uint32_t connectionId, const unsigned char* bytes, unsigned length,
                     bool turnRequest) override;
    void activeDestinationSet(const IpAddress*, uint16_t, const IpAddress*, uint16_t) override {}
    void channelBound(const IpAddress*, uint16_t, const IpAddress*, uint16_t, uint16_t) override
    {
        ++m_channelsBound;
    }

    std::atomic<unsigned> m_channelsBound{0};
    std::atomic<unsigned> m_tcpSends{0};

private:
    struct Connection;
    void udpLoop();
    void connectionLoop(std::shared_ptr<Connection> connection);
    void deliverUdp(unsigned short localPort, const unsigned char* bytes, unsigned length,
                    const IpAddress* from, unsigned short fromPort);

    const CoturnServer* m_server;
    std::mutex m_mutex;
    std::vector<std::pair<unsigned short, NetworkSocketUdp*>> m_udp;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<SeenData> m_received;
    std::vector<SeenData> m_connectionData;
    std::vector<std::string> m_bindingSoftware;
    std::atomic<Ice::ComponentImplementation*> m_component{nullptr};
    std::atomic<bool> m_stopping{false};
    std::atomic<unsigned> m_sent{0};
    std::thread m_udpThread;
    NetworkSocketUdp* m_wake = nullptr;
};

// A UDP socket on loopback that answers nothing and notes when each datagram came.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    unsigned short port() const { return m_port; }
    std::vector<uint64_t> arrivals();

private:
    NetworkSocketUdp* m_socket = nullptr;
    NetworkSocketUdp* m_wake = nullptr;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<uint64_t> m_arrivals;
    std::thread m_thread;
};

// An agent with its components, each on its own loopback owner; torn down in the right order.
struct AgentRig
{
    explicit AgentRig(const Ice::AgentConfiguration& configuration)
    {
        agent = Ice::Agent::createAgent(&configuration, &events);
    }
    ~AgentRig()
    {
        if (getenv("ZV_ICE_TRACE") != nullptr)
            for (const std::string& line : events.m_log)
                fprintf(stderr, "%s\n", line.c_str());
        for (auto& owner : owners)
            owner->stop();
        for (Ice::ComponentImplementation* component : components)
            component->deregister();
        if (agent != nullptr)
            agent->destroy();
    }
    // One UDP socket per host configuration; `hosts` get their base ports filled in.
    Ice::ComponentImplementation* add(uint16_t id,
                                      std::vector<Ice::ComponentHostCandidateConfiguration> hosts,
                                      const CoturnServer* server = nullptr,
                                      const char* turnServerName = "",
                                      unsigned char txDropPercentage = 0)
    {
        owners.push_back(std::make_unique<LoopbackOwner>(server));
        Ice::ComponentConfiguration* c = new Ice::ComponentConfiguration();
        snprintf(c->turnServerName, sizeof c->turnServerName, "%s", turnServerName);
        c->componentId = id;
        c->hostCandidateCount = unsigned(hosts.size());
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (hosts[i].localPort == 0 && hosts[i].localAddress.type == IpAddress::IP_ADDRESS_V4)
                hosts[i].localPort = owners.back()->addUdpSocket(txDropPercentage);
            c->hostCandidates[i] = hosts[i];
        }
        Ice::ComponentImplementation* component = agent->registerComponent(c, owners.back().get());
        delete c;
        if (component != nullptr) {
            owners.back()->attach(component);
            components.push_back(component);
        }
        return component;
    }
    template <typename Fn> auto locked(Fn fn)
    {
        zv_mutex_lock(agent->m_mutex, __FILE__, __LINE__);
        auto result = fn();
        zv_mutex_unlock(agent->m_mutex, __FILE__, __LINE__);
        return result;
    }
    Ice::Allocation* firstAllocation(size_t component)
    {
        return ZV_LIST_ENTRY(components[component]->m_allocations.first(), Ice::Allocation,
                             m_componentLink);
    }
    Ice::TurnAllocationState state(size_t component)
    {
        return locked([&] { return firstAllocation(component)->state(); });
    }
    bool waitForState(size_t component, Ice::TurnAllocationState wanted, unsigned ms = 60000)
    {
        for (unsigned i = 0; i < ms; ++i) {
            if (state(component) == wanted)
                return true;
            zv_sleep(1);
        }
        return false;
    }
    std::vector<IceCandidate> local(size_t component)
    {
        IceCandidate candidates[32];
        unsigned n = components[component]->getLocalCandidates(candidates, 32);
        return std::vector<IceCandidate>(candidates, candidates + n);
    }

    AgentEvents events;
    Ice::Agent* agent = nullptr;
    std::vector<std::unique_ptr<LoopbackOwner>> owners;
    std::vector<Ice::ComponentImplementation*> components;
};

} // namespace zvtest
