#include "tests/protocols/ice/turn_test_peers.h"

#include "common/network_socket/network_socket.h"
#include "common/network_socket/network_socket_tls.h"
#include "common/network_socket/network_socket_udp_debug.h"
#include "common/zv_ssl/ssl.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/stun_message_helper.h"
#include "tests/common/zv_environment/runtime_fixture.h"
#include "tests/common/zv_ssl/test_pki.h"

#include <cstring>
#include <openssl/ssl.h>

namespace zvtest {

void initialiseSockets()
{
    static bool done = [] {
        NetworkSocket::initialise(environmentAllocator(), nullptr);
        return true;
    }();
    (void)done;
}

namespace {

// Ends a wait in udpSocketSelect: the socket sends itself a byte.
void wake(NetworkSocketUdp* socket)
{
    IpAddress loopback;
    ipAddressFromString(&loopback, "127.0.0.1", 9);
    const unsigned char byte = 0;
    socket->sendTo(&byte, 1, &loopback, socket->getPortNumber(), 0);
}

} // namespace

IpAddress ipv4(const char* text)
{
    IpAddress address;
    ipAddressFromString(&address, text, strlen(text));
    return address;
}

// ---- coturn ----

CoturnServer::CoturnServer() = default;

CoturnServer::~CoturnServer()
{
    stop();
    if (m_clientContext != nullptr)
        SSL_CTX_free(m_clientContext);
}

bool CoturnServer::start(unsigned staleNonceSeconds)
{
    if (!haveProgram("turnserver"))
        return false;
    initialiseSockets();
    static bool sslReady = Ssl::initialise(true, nullptr, false) || true;
    (void)sslReady;
    TestPki pki(m_dir.path());
    LeafOptions leaf;
    leaf.commonName = "turn.test";
    leaf.ipAddresses = {"127.0.0.1"};
    const Minted& minted = pki.mint("turn", leaf);
    m_clientContext = Ssl::createSSL_CTX();
    if (m_clientContext == nullptr || !Ssl::set_verify(m_clientContext, 0, pki.caPath().c_str()))
        return false;
    m_port = freeTcpPort();
    m_tlsPort = freeTcpPort();
    std::vector<std::string> argv = {
        "turnserver",
        "-n",
        "--lt-cred-mech",
        "--user=" + m_user + ":" + m_password,
        "--realm=" + m_realm,
        "--listening-ip=127.0.0.1",
        "--relay-ip=" + m_relayIp,
        "--allow-loopback-peers",
        "--no-cli",
        "--no-dtls",
        "--listening-port=" + std::to_string(m_port),
        "--tls-listening-port=" + std::to_string(m_tlsPort),
        "--cert=" + minted.certificatePath,
        "--pkey=" + minted.keyPath,
        "--pidfile=" + m_dir.file("turnserver.pid"),
        "--userdb=" + m_dir.file("turndb"),
        "--log-file=stdout",
        "--simple-log",
    };
    if (staleNonceSeconds != 0)
        argv.push_back("--stale-nonce=" + std::to_string(staleNonceSeconds));
    if (!m_process.start(argv, m_dir.file("turnserver.log")))
        return false;
    // turnserver starts in seconds on a loaded machine.
    return waitForTcpPort(m_port, std::chrono::seconds(60)) &&
           waitForTcpPort(m_tlsPort, std::chrono::seconds(60));
}

void CoturnServer::stop()
{
    m_process.stop();
}

Ice::ComponentHostCandidateConfiguration
hostConfiguration(unsigned short basePort, const CoturnServer* server, unsigned short serverPort,
                  const std::string& password, IceCandidate::TRANSPORT transport)
{
    Ice::ComponentHostCandidateConfiguration c = {};
    c.localAddress = ipv4("127.0.0.1");
    c.localPort = basePort;
    c.transport = transport;
    c.turnServerAddress = ipv4("127.0.0.1");
    c.turnServerPort = serverPort;
    if (server != nullptr) {
        snprintf(c.username, sizeof c.username, "%s", server->m_user.c_str());
        c.usernameLength = server->m_user.size();
    }
    snprintf(c.password, sizeof c.password, "%s", password.c_str());
    c.passwordLength = password.size();
    return c;
}

// ---- the agent's owner ----

void AgentEvents::iceDisconnected(Ice::DISCONNECT_REASON reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disconnects.push_back(reason);
    m_changed.notify_all();
}

void AgentEvents::iceCandidateInformationGathered(bool final)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gathered.push_back(final);
    m_changed.notify_all();
}

void AgentEvents::iceLogMessage(const char* text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(text);
}

void AgentEvents::iceComplete(const Ice::NominatedCandidateInformation* information)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completes.push_back(*information);
    m_completeTimes.push_back(zv_timer_now());
    m_changed.notify_all();
}

void AgentEvents::iceFailure(Ice::FAILURE_REASON reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.push_back(reason);
    m_changed.notify_all();
}

bool AgentEvents::waitFor(const std::function<bool()>& condition, unsigned ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), condition);
}

bool AgentEvents::logContains(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& line : m_log)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// ---- the component's owner ----

struct LoopbackOwner::Connection
{
    uint32_t id;
    bool peerData;
    bool tls;
    IpAddress local;
    unsigned short localPort;
    IpAddress remote;
    unsigned short remotePort;
    std::mutex mutex;
    std::deque<std::string> outgoing;
    std::atomic<bool> closing{false};
    std::atomic<bool> raw{false};
    std::thread thread;
};

LoopbackOwner::LoopbackOwner(const CoturnServer* server) : m_server(server)
{
    initialiseSockets();
    IpAddress loopback = ipv4("127.0.0.1");
    m_wake = NetworkSocket::createUdp(0, &loopback);
}

LoopbackOwner::~LoopbackOwner()
{
    stop();
    for (auto& entry : m_udp)
        entry.second->destroy();
    m_wake->destroy();
}

unsigned short LoopbackOwner::addUdpSocket(unsigned char txDropPercentage)
{
    IpAddress loopback = ipv4("127.0.0.1");
    NetworkSocketUdp* socket = NetworkSocket::createUdp(0, &loopback);
    if (socket == nullptr)
        return 0;
    if (txDropPercentage != 0) {
        NetworkSocketUdpDebug* impaired = NetworkSocket::createUdpDebug(socket);
        impaired->configureTxDropPercentage(txDropPercentage, txDropPercentage);
        socket = impaired;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_udp.push_back({socket->getPortNumber(), socket});
    }
    wake(m_wake);
    return socket->getPortNumber();
}

void LoopbackOwner::attach(Ice::ComponentImplementation* component)
{
    m_component = component;
    if (!m_udpThread.joinable())
        m_udpThread = std::thread([this] { udpLoop(); });
}

void LoopbackOwner::stop()
{
    m_stopping = true;
    wake(m_wake);
    if (m_udpThread.joinable())
        m_udpThread.join();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections = m_connections;
    }
    for (auto& connection : connections) {
        connection->closing = true;
        if (connection->thread.joinable())
            connection->thread.join();
    }
}

bool LoopbackOwner::sendFrom(unsigned short localPort, const std::string& bytes,
                             const IpAddress* to, unsigned short toPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_udp)
        if (entry.first == localPort)
            return entry.second->sendTo(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        unsigned(bytes.size()), to, toPort, 0) == int(bytes.size());
    return false;
}

bool LoopbackOwner::sendOnConnection(uint32_t id, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& connection : m_connections)
        if (connection->id == id) {
            std::lock_guard<std::mutex> queue(connection->mutex);
            connection->outgoing.push_back(bytes);
            return true;
        }
    return false;
}

unsigned LoopbackOwner::sentCount()
{
    return m_sent;
}

std::vector<SeenData> LoopbackOwner::received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<SeenData> LoopbackOwner::connectionData()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectionData;
}

std::vector<uint32_t> LoopbackOwner::connectionIds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint32_t> ids;
    for (auto& connection : m_connections)
        ids.push_back(connection->id);
    return ids;
}

uint32_t LoopbackOwner::peerConnectionId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& connection : m_connections)
        if (connection->peerData)
            return connection->id;
    return 0;
}

bool LoopbackOwner::sendData(const unsigned char* bytes, unsigned length, const IpAddress* local,
                             uint16_t localPort, const IpAddress* remote, uint16_t remotePort)
{
    (void)local;
    ++m_sent;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_udp)
        if (entry.first == localPort)
            return entry.second->sendTo(bytes, length, remote, remotePort, 0) == int(length);
    return false;
}

void LoopbackOwner::bindingReceived(const Stun::Message* message, const IpAddress*, uint16_t,
                                    const IpAddress*, uint16_t)
{
    char software[160] = "";
    message->findAttributeString(Stun::Software, software, sizeof software);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bindingSoftware.push_back(software);
}

std::vector<std::string> LoopbackOwner::bindingSoftware()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bindingSoftware;
}

void LoopbackOwner::dataIndicationReceived(const unsigned char* bytes, unsigned length,
                                           const IpAddress* peer, uint16_t peerPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.push_back(
        {std::string(reinterpret_cast<const char*>(bytes), length), *peer, peerPort, 0});
}

static bool looksLikeStun(const unsigned char* bytes, unsigned length)
{
    return length >= 20 && (bytes[0] & 0xC0) == 0 && bytes[4] == 0x21 && bytes[5] == 0x12 &&
           bytes[6] == 0xA4 && bytes[7] == 0x42;
}

void LoopbackOwner::deliverUdp(unsigned short localPort, const unsigned char* bytes,
                               unsigned length, const IpAddress* from, unsigned short fromPort)
{
    Ice::ComponentImplementation* component = m_component;
    IpAddress local = ipv4("127.0.0.1");
    if (length >= 4 && (bytes[0] & 0xC0) == 0x40) {
        const uint16_t channel = uint16_t(bytes[0] << 8 | bytes[1]);
        unsigned payload = unsigned(bytes[2] << 8 | bytes[3]);
        if (payload > length - 4)
            return;
        if (looksLikeStun(bytes + 4, payload)) {
            component->channelDataReceived(bytes + 4, payload, &local, localPort, from, fromPort,
                                           channel);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back({std::string(reinterpret_cast<const char*>(bytes + 4), payload), *from,
                              fromPort, channel});
        return;
    }
    if (looksLikeStun(bytes, length)) {
        component->dataReceived(bytes, length, &local, localPort, from, fromPort);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.push_back(
        {std::string(reinterpret_cast<const char*>(bytes), length), *from, fromPort, 0});
}

void LoopbackOwner::udpLoop()
{
    while (!m_stopping) {
        std::vector<std::pair<unsigned short, NetworkSocketUdp*>> sockets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            sockets = m_udp;
        }
        std::vector<NetworkSocketUdp*> all = {m_wake};
        for (auto& entry : sockets)
            all.push_back(entry.second);
        std::vector<NetworkSocketUdp*> ready(all.size());
        int n = NetworkSocketUdp::udpSocketSelect(all.data(), unsigned(all.size()), ready.data(),
                                                  unsigned(ready.size()));
        for (int i = 0; i < n; ++i) {
            unsigned char buffer[4096];
            IpAddress from;
            unsigned short fromPort = 0;
            int rc = ready[size_t(i)]->receiveFrom(buffer, sizeof buffer, &from, &fromPort);
            if (rc <= 0 || ready[size_t(i)] == m_wake)
                continue;
            deliverUdp(ready[size_t(i)]->getPortNumber(), buffer, unsigned(rc), &from, fromPort);
        }
    }
}

bool LoopbackOwner::openTcpConnection(uint32_t connectionId, bool, bool peerDataConnection, bool,
                                      const IpAddress* local, uint16_t localPort,
                                      const IpAddress* remote, uint16_t remotePort)
{
    auto connection = std::make_shared<Connection>();
    connection->id = connectionId;
    connection->peerData = peerDataConnection;
    connection->tls = m_server != nullptr && remotePort == m_server->m_tlsPort;
    connection->local = *local;
    connection->localPort = localPort;
    connection->remote = *remote;
    connection->remotePort = remotePort;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.push_back(connection);
    // Connects on its own thread: the component's lock is held here.
    connection->thread = std::thread([this, connection] { connectionLoop(connection); });
    return true;
}

void LoopbackOwner::closeTcpConnection(uint32_t connectionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& connection : m_connections)
        if (connection->id == connectionId)
            connection->closing = true;
}

bool LoopbackOwner::sendTcpData(uint32_t connectionId, const unsigned char* bytes, unsigned length,
                                bool)
{
    ++m_tcpSends;
    return sendOnConnection(connectionId,
                            std::string(reinterpret_cast<const char*>(bytes), length));
}

void LoopbackOwner::connectionLoop(std::shared_ptr<Connection> connection)
{
    NetworkSocketTcp* socket = nullptr;
    IpAddress any = connection->local;
    if (connection->tls) {
        NetworkSocketTls* tls = NetworkSocket::createTls(0, &any, m_server->clientContext());
        if (tls != nullptr && !tls->connect(&connection->remote, connection->remotePort)) {
            tls->destroy();
            tls = nullptr;
        }
        socket = tls;
    } else {
        socket = NetworkSocket::createTcp(0, &any);
        if (socket != nullptr && !socket->connect(&connection->remote, connection->remotePort)) {
            socket->destroy();
            socket = nullptr;
        }
    }
    m_component.load()->tcpOutgoingConnectionStatus(connection->id, socket != nullptr);
    if (socket == nullptr)
        return;
    socket->setReceiveTimeout(10);
    std::string input;
    while (!connection->closing && !m_stopping) {
        std::deque<std::string> outgoing;
        {
            std::lock_guard<std::mutex> lock(connection->mutex);
            outgoing.swap(connection->outgoing);
        }
        for (const std::string& bytes : outgoing)
            socket->send(reinterpret_cast<const unsigned char*>(bytes.data()),
                         unsigned(bytes.size()));
        unsigned char buffer[4096];
        int rc = socket->receive(buffer, sizeof buffer);
        if (rc <= 0) {
            if (rc < 0 && NetworkSocket::lastErrorTemporary())
                continue;
            m_component.load()->tcpConnectionClosed(connection->id);
            break;
        }
        if (connection->raw) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connectionData.push_back({std::string(reinterpret_cast<char*>(buffer), size_t(rc)),
                                        connection->remote, connection->remotePort, 0});
            continue;
        }
        input.append(reinterpret_cast<char*>(buffer), size_t(rc));
        // Stream framing: STUN messages (RFC 5389 7.2.2); anything after the ConnectionBind
        // answer of a data connection is the peer's bytes.
        while (input.size() >= 20) {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(input.data());
            const size_t length = 20 + size_t(bytes[2] << 8 | bytes[3]);
            if (input.size() < length)
                break;
            m_component.load()->tcpDataReceived(connection->id, &connection->local,
                                                connection->localPort, bytes, unsigned(length));
            input.erase(0, length);
            if (connection->peerData) {
                connection->raw = true;
                if (!input.empty()) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_connectionData.push_back(
                        {input, connection->remote, connection->remotePort, 0});
                }
                input.clear();
                break;
            }
        }
    }
    socket->destroy();
}

// ---- a server that never answers ----

SilentServer::SilentServer()
{
    initialiseSockets();
    IpAddress loopback = ipv4("127.0.0.1");
    m_socket = NetworkSocket::createUdp(0, &loopback);
    m_wake = NetworkSocket::createUdp(0, &loopback);
    if (m_socket == nullptr || m_wake == nullptr)
        return;
    m_port = m_socket->getPortNumber();
    m_thread = std::thread([this] {
        while (!m_stopping) {
            NetworkSocketUdp* all[2] = {m_socket, m_wake};
            NetworkSocketUdp* ready[2];
            int n = NetworkSocketUdp::udpSocketSelect(all, 2, ready, 2);
            for (int i = 0; i < n; ++i) {
                unsigned char buffer[4096];
                IpAddress from;
                unsigned short fromPort;
                if (ready[i]->receiveFrom(buffer, sizeof buffer, &from, &fromPort) > 0 &&
                    ready[i] == m_socket) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_arrivals.push_back(zv_timer_now());
                }
            }
        }
    });
}

SilentServer::~SilentServer()
{
    m_stopping = true;
    if (m_wake != nullptr)
        wake(m_wake);
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket != nullptr)
        m_socket->destroy();
    if (m_wake != nullptr)
        m_wake->destroy();
}

std::vector<uint64_t> SilentServer::arrivals()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

} // namespace zvtest
