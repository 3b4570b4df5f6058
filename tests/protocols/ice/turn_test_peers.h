// Peers of the ICE component tests: a TURN server (coturn) started on loopback with free ports
// and a minted certificate, the agent's owner recording its callbacks, and a component owner
// that sends and receives on real sockets: UDP sockets bound on loopback, plus TCP and TLS
// connections opened on the component's request (the client's own owner sends UDP only).
#pragma once

#include "common/ip_address/ip_address.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_component.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <condition_variable>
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
    bool waitFor(const std::function<bool()>& condition, unsigned ms = 5000);
    bool logContains(const std::string& text);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_gathered;
    std::vector<Ice::FAILURE_REASON> m_failures;
    std::vector<Ice::DISCONNECT_REASON> m_disconnects;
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
    // Binds a UDP socket on 127.0.0.1 and returns its port (0 on failure).
    unsigned short addUdpSocket();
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
    void bindingReceived(const Stun::Message*, const IpAddress*, uint16_t, const IpAddress*,
                         uint16_t) override
    {
    }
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

} // namespace zvtest
