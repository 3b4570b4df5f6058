#include "protocols/xmpp/xmpp_linux_network.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_ssl/ssl.h"
#include "common/zv_ssl/ssl_validate.h"
#include "platform/dns/zv_dns.h"
#include "platform/event_loop/zv_event_loop.h"
#include "protocols/xmpp/xmpp_common.h"
#include "protocols/xmpp/xmpp_network_logger.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <new>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Xmpp {

// One SRV record (or the given host) to connect to. Outside the anonymous namespace: the
// connection attempt (LinuxNetwork::Context) holds them.
struct ServerCandidate
{
    std::string host;
    uint16_t port;
    uint16_t priority;
    uint16_t weight;
    const ServerCandidate* next;
};

namespace {

const char* const kServicePrefix[] = {nullptr, "_xmpp-client._tcp", "_xmpp-server._tcp",
                                      "_xmpp-component._tcp"};

// Bytes gathered from the queue before one write; the rest waits for the next write.
const unsigned long kWriteBatch = 65536;
// Bytes written in one wake-up before timers and queued work get their turn: a server that
// reads as fast as this side writes must not keep a sign-out's deadline from firing.
const unsigned long kWriteSlice = 1024 * 1024;

// The address of the connected server, for the whole process.
PlatformSpinLock g_serverAddressLock = PLATFORM_SPIN_LOCK_INIT;
IpAddress g_serverAddress = {{0}, IpAddress::IP_ADDRESS_INVALID};

// The DNS servers of later attempts (empty: the system's configuration).
std::mutex g_dnsServersMutex;
std::string g_dnsServers;

// The transport that owns the process-wide reachability watch, if any.
std::atomic<LinuxNetwork*> g_reachabilityClient{nullptr};

void setServerAddress(const IpAddress* address)
{
    platform_spin_lock(&g_serverAddressLock);
    if (address)
        g_serverAddress = *address;
    else
        ipAddressMakeInvalid(&g_serverAddress);
    platform_spin_unlock(&g_serverAddressLock);
}

int compareCandidates(const void* a, const void* b)
{
    const ServerCandidate* x = *static_cast<const ServerCandidate* const*>(a);
    const ServerCandidate* y = *static_cast<const ServerCandidate* const*>(b);
    return static_cast<int>(x->priority) - static_cast<int>(y->priority);
}
uint16_t candidatePriority(const void* c)
{
    return static_cast<const ServerCandidate*>(c)->priority;
}
// RFC 2782: a weight of 0 still gives the record a small chance.
uint16_t candidateWeight(const void* c)
{
    uint16_t weight = static_cast<const ServerCandidate*>(c)->weight;
    return weight ? weight : 1;
}
const void* candidateNext(const void* c)
{
    return static_cast<const ServerCandidate*>(c)->next;
}

} // namespace

// One connection attempt, living on its receive thread's stack. Only that thread touches it,
// except through the published pointer under the transport's spin lock (to queue work on the
// loop) and the atomic send flag.
struct LinuxNetwork::Context
{
    LinuxNetwork* owner = nullptr;
    ZvEventLoop* loop = nullptr;
    std::string tlsDomain;

    bool ended = false;
    DISCONNECT_REASON reason = DISCONNECT_REASON_NONE;

    ZvEventTimer* timer = nullptr;
    // From the TCP connection to the established session; paused while the user is asked
    // about the server certificate.
    ZvEventTimer* handshakeTimer = nullptr;
    // From this side's closing tag to the server's (RFC 6120 section 4.4).
    ZvEventTimer* closeTimer = nullptr;
    // From drop()'s garbage to the server's close: a hung server or a dead path never closes.
    ZvEventTimer* dropTimer = nullptr;
    ZvDnsChannel* dns = nullptr;
    ZvDnsQuery* query = nullptr;

    std::vector<ServerCandidate> candidates;
    std::vector<const ServerCandidate*> order;
    unsigned candidateIndex = 0;
    std::vector<IpAddress> addresses;
    unsigned addressIndex = 0;

    int fd = -1;
    ZvEventSource* source = nullptr;
    bool connecting = false;
    bool connected = false;
    IpAddress peer = {{0}, IpAddress::IP_ADDRESS_INVALID};

    SSL* ssl = nullptr;
    // The server's certificate, taken once the handshake is done: other threads ask for it
    // while this thread goes on using the TLS session (session tickets replace its state).
    X509* peerCertificate = nullptr;
    bool tlsHandshaking = false;
    bool certificateDecision = false; // nothing is sent while the user is asked
    bool networkDestroying = false;
    bool selfDelete = false; // destroyed from this thread: the thread deletes the transport

    // Bytes taken from the queue and not yet accepted by the socket: a partial write keeps the
    // unsent rest here, so nothing is written twice.
    std::vector<unsigned char> out;
    unsigned long outOffset = 0;
    std::atomic<bool> sendScheduled{false};
    // While the stanza core handles bytes just read, what its handlers queue (the answer to a
    // request, the next request) is written as soon as it returns, before the socket is read
    // again: no trip through the loop, and the server gets it while it may still be awake.
    pthread_t thread = pthread_self();
    bool receiving = false;
    bool sendPending = false;
    unsigned interest = ~0u; // the socket's events as last given to the loop

    // Lifecycle of the attempt.
    void end(DISCONNECT_REASON why);
    void startLookup(const char* address, unsigned short port, bool srv);
    void cleanUp();

    // Name lookups.
    bool ensureDns();
    static void onSrvAnswer(const ZvDnsAnswer* answer, void* self);
    void lookupFailed();
    void startHostResolution();
    static void onHostAnswer(const ZvDnsAnswer* answer, void* self);
    void nextCandidate();
    static void onTimer(ZvEventTimer* timer, void* self);
    void cancelTimer();
    void startHandshakeTimer();
    void cancelHandshakeTimer();
    static void onHandshakeTimer(ZvEventTimer* timer, void* self);
    void startCloseTimer();
    static void onCloseTimer(ZvEventTimer* timer, void* self);
    void startDropTimer();
    static void onDropTimer(ZvEventTimer* timer, void* self);

    // The socket.
    void connectNext();
    void finishOutput();
    void closeSocket();
    void connectCompleted();
    void applyDscp();
    void setInterest();
    static void onSocket(ZvEventSource* source, int fd, unsigned events, void* self);
    void readAvailable();
    void trySend();
    bool fillOut();

    // TLS.
    void startTls();
    void continueHandshake();
    void answerCertificate(bool accept);

    NetworkLogger* logger() const { return owner->m_common->networkLogger(); }
};

// ---- BIO over the non-blocking socket ---------------------------------------------------------

namespace {

// Writes with MSG_NOSIGNAL so a closed peer gives an error rather than SIGPIPE.
int bioWrite(BIO* bio, const char* data, int length)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int length)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t n = ::recv(fd, data, static_cast<size_t>(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

int bioPuts(BIO* bio, const char* text)
{
    return bioWrite(bio, text, static_cast<int>(std::strlen(text)));
}

long bioControl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    BIO_set_data(bio, nullptr);
    return 1;
}

int bioDestroy(BIO* bio)
{
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

BIO_METHOD* bioMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(0x464 | BIO_TYPE_SOURCE_SINK, "zv bio");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_puts(m, bioPuts);
            BIO_meth_set_ctrl(m, bioControl);
            BIO_meth_set_create(m, bioCreate);
            BIO_meth_set_destroy(m, bioDestroy);
        }
        return m;
    }();
    return method;
}

} // namespace

// ---- Transport --------------------------------------------------------------------------------

Network* LinuxNetwork::create(Common* common, MemoryAllocator* allocator)
{
    LinuxNetwork* network = new (std::nothrow) LinuxNetwork(common, allocator);
    if (network && (!network->m_connectionSlot || !network->m_started)) {
        delete network;
        return nullptr;
    }
    return network;
}

void LinuxNetwork::setDnsServers(const char* servers)
{
    std::lock_guard<std::mutex> lock(g_dnsServersMutex);
    g_dnsServers = servers ? servers : "";
}

LinuxNetwork::LinuxNetwork(Common* common, MemoryAllocator* allocator)
    : Network(common, allocator, false), m_destroying(false), m_context(nullptr), m_port(0),
      m_srv(false), m_reachabilityFlags(0), m_ipv4Dscp(0), m_ipv6Dscp(0)
{
    platform_spin_lock_init(&m_spinLock);
    m_address[0] = '\0';
    m_mutex = zv_mutex_create("m_mutex", __FILE__, __LINE__);
    m_connectionSlot = zv_native_semaphore_create(1);
    m_started = zv_native_semaphore_create(0);
    setServerAddress(nullptr);
}

LinuxNetwork::~LinuxNetwork()
{
    LinuxNetwork* self = this;
    if (g_reachabilityClient.compare_exchange_strong(self, nullptr))
        AppleReachability::setReachability(nullptr, nullptr);
    setServerAddress(nullptr);
    if (m_started)
        zv_native_semaphore_destroy(m_started);
    if (m_connectionSlot)
        zv_native_semaphore_destroy(m_connectionSlot);
    zv_mutex_destroy(m_mutex, __FILE__, __LINE__);
}

void LinuxNetwork::setRemoteAddress(const char* domain, DNS_TYPE type)
{
    unsigned index = static_cast<unsigned>(type);
    ZV_ASSERT(index >= 1 && index <= 3);
    if (index < 1 || index > 3)
        return;
    platform_spin_lock(&m_spinLock);
    zv_sprintf(m_address, sizeof(m_address), "%s.%s", kServicePrefix[index], domain ? domain : "");
    m_srv = true;
    platform_spin_unlock(&m_spinLock);
}

void LinuxNetwork::setRemoteAddress(const char* host, unsigned short port)
{
    platform_spin_lock(&m_spinLock);
    zv_sprintf(m_address, sizeof(m_address), "%s", host ? host : "");
    m_port = port;
    m_srv = false;
    platform_spin_unlock(&m_spinLock);
}

bool LinuxNetwork::start(bool useTls, const std::string& tlsDomain)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    ZV_ASSERT(!m_destroying);
    ZV_ASSERT(!useTls);
    m_tlsDomain = tlsDomain;
    bool started = zv_thread_start(receiveThread, this);
    if (started)
        zv_native_semaphore_wait(m_started);
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return started;
}

bool LinuxNetwork::performOnLoop(void (*fn)(void*))
{
    bool queued = false;
    platform_spin_lock(&m_spinLock);
    if (m_context)
        queued = zv_event_loop_perform(m_context->loop, fn, m_context);
    platform_spin_unlock(&m_spinLock);
    return queued;
}

void LinuxNetwork::startTls()
{
    performOnLoop([](void* c) { static_cast<Context*>(c)->startTls(); });
}

void LinuxNetwork::acceptBadCertificate(bool accept)
{
    if (accept)
        performOnLoop([](void* c) { static_cast<Context*>(c)->answerCertificate(true); });
    else
        performOnLoop([](void* c) { static_cast<Context*>(c)->answerCertificate(false); });
}

X509* LinuxNetwork::getPeerCertificate()
{
    X509* certificate = nullptr;
    platform_spin_lock(&m_spinLock);
    if (m_context && m_context->peerCertificate) {
        certificate = m_context->peerCertificate;
        X509_up_ref(certificate);
    }
    platform_spin_unlock(&m_spinLock);
    return certificate;
}

void LinuxNetwork::stop()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    ZV_ASSERT(!m_destroying);
    performOnLoop([](void* c) { static_cast<Context*>(c)->end(DISCONNECT_REASON_NONE); });
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void LinuxNetwork::awaitStreamEnd()
{
    performOnLoop([](void* c) { static_cast<Context*>(c)->startCloseTimer(); });
}

void LinuxNetwork::drop()
{
    // Six bytes outside TLS, compression and the queue: the server sees a broken stream and
    // closes the connection. One that does not within the bound is not there any more.
    performOnLoop([](void* c) {
        Context* context = static_cast<Context*>(c);
        if (context->fd < 0 || !context->connected)
            return;
        (void)::send(context->fd, "grumpy", 6, MSG_NOSIGNAL);
        context->startDropTimer();
    });
}

void LinuxNetwork::endLost()
{
    performOnLoop([](void* c) {
        Context* context = static_cast<Context*>(c);
        context->trySend();
        context->end(DISCONNECT_REASON_CONNECTION_FAILED);
    });
}

void LinuxNetwork::configureDscp(unsigned ipv4Dscp, unsigned ipv6Dscp)
{
    platform_spin_lock(&m_spinLock);
    m_ipv4Dscp = ipv4Dscp;
    m_ipv6Dscp = ipv6Dscp;
    platform_spin_unlock(&m_spinLock);
    performOnLoop([](void* c) { static_cast<Context*>(c)->applyDscp(); });
}

IpAddress LinuxNetwork::getRemoteServerAddress() const
{
    platform_spin_lock(&g_serverAddressLock);
    IpAddress address = g_serverAddress;
    platform_spin_unlock(&g_serverAddressLock);
    return address;
}

void LinuxNetwork::messageReadyToSend()
{
    // Called with the queue lock held: only hand the sender to the loop, once per burst.
    platform_spin_lock(&m_spinLock);
    Context* context = m_context;
    if (context && pthread_equal(context->thread, pthread_self()) && context->receiving) {
        context->sendPending = true;
    } else if (context && !context->sendScheduled.exchange(true)) {
        if (!zv_event_loop_perform(
                context->loop,
                [](void* c) {
                    Context* self = static_cast<Context*>(c);
                    self->sendScheduled = false;
                    self->trySend();
                },
                context))
            context->sendScheduled = false;
    }
    platform_spin_unlock(&m_spinLock);
}

void LinuxNetwork::reachabilityChanged(unsigned int flags)
{
    if (NetworkLogger* logger = m_common->networkLogger())
        logger->logMessage("Reachability flags %04x\n", flags);
    m_common->notifyConnectionChanged(flags);
    platform_spin_lock(&m_spinLock);
    m_reachabilityFlags = flags;
    platform_spin_unlock(&m_spinLock);
}

void LinuxNetwork::destroy()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    ZV_ASSERT(!m_destroying);
    m_destroying = true;
    platform_spin_lock(&m_spinLock);
    Context* context = m_context;
    bool waitForThread = false;
    if (context) {
        context->networkDestroying = true;
        // From the receive thread itself the thread deletes the transport when it ends;
        // from any other thread this call waits for the end, so that the stanza core is told
        // about it before it goes.
        if (zv_event_loop_is_loop_thread(context->loop))
            context->selfDelete = true;
        else
            waitForThread = true;
        zv_event_loop_perform(
            context->loop, [](void* c) { static_cast<Context*>(c)->end(DISCONNECT_REASON_NONE); },
            context);
    }
    platform_spin_unlock(&m_spinLock);
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    if (context && !waitForThread)
        return; // the receive thread deletes the transport when it ends
    // Without a context the receive thread may still be in its last steps (it clears the
    // context before its final touch of the transport): the connection slot is free only
    // after that touch, or at once when no thread runs.
    if (m_connectionSlot)
        zv_native_semaphore_wait(m_connectionSlot);
    delete this;
}

void LinuxNetwork::waitUntilStopped()
{
    platform_spin_lock(&m_spinLock);
    Context* context = m_context;
    bool onReceiveThread = context && zv_event_loop_is_loop_thread(context->loop);
    platform_spin_unlock(&m_spinLock);
    if (onReceiveThread || !m_connectionSlot)
        return;
    // The receive thread holds the slot until its last touch of the transport.
    zv_native_semaphore_wait(m_connectionSlot);
    zv_native_semaphore_post(m_connectionSlot);
}

// ---- The receive thread ----------------------------------------------------------------------

void LinuxNetwork::receiveThread(void* arg)
{
    LinuxNetwork* self = static_cast<LinuxNetwork*>(arg);
    Context context;
    context.owner = self;
    context.loop = zv_event_loop_create();

    zv_native_semaphore_wait(self->m_connectionSlot);
    // Held until the thread's last touch of the transport.
    char address[ADDRESS_MAX + 1];
    platform_spin_lock(&self->m_spinLock);
    if (context.loop)
        self->m_context = &context;
    std::memcpy(address, self->m_address, sizeof(address));
    unsigned short port = self->m_port;
    bool srv = self->m_srv;
    context.tlsDomain = self->m_tlsDomain;
    platform_spin_unlock(&self->m_spinLock);
    zv_native_semaphore_post(self->m_started);

    self->m_common->notifyConnecting();
    if (!context.loop) {
        zv_printf("No Run Loop\n");
        context.end(DISCONNECT_REASON_NO_NETWORK);
    } else {
        context.startLookup(address, port, srv);
    }
    while (!context.ended) {
        ZvEventLoopRunResult result = zv_event_loop_run(context.loop, 10000, true);
        if (result == ZV_EVENT_LOOP_RUN_FINISHED)
            context.end(DISCONNECT_REASON_CONNECTION_FAILED); // nothing left to wait for
    }
    context.cleanUp();

    if (context.reason == DISCONNECT_REASON_NONE) {
        LinuxNetwork* watcher = self;
        if (g_reachabilityClient.compare_exchange_strong(watcher, nullptr))
            AppleReachability::setReachability(nullptr, nullptr);
        platform_spin_lock(&self->m_spinLock);
        self->m_reachabilityFlags = 0;
        platform_spin_unlock(&self->m_spinLock);
    }
    // A transport destroyed from this thread's own callbacks goes with its stanza core, which
    // must not hear from it any more.
    platform_spin_lock(&self->m_spinLock);
    bool selfDelete = context.selfDelete;
    platform_spin_unlock(&self->m_spinLock);
    if (!selfDelete) {
        // What a server held unread goes with its connection, before its end is told.
        self->clearQueue();
        self->m_common->notifyDisconnect(context.reason);
        self->m_common->resetParser();
        self->reset();
    }

    platform_spin_lock(&self->m_spinLock);
    if (self->m_context == &context)
        self->m_context = nullptr;
    else
        ZV_ASSERT(!context.networkDestroying);
    selfDelete = context.selfDelete;
    platform_spin_unlock(&self->m_spinLock);
    if (context.loop)
        zv_event_loop_destroy(context.loop);
    if (selfDelete) {
        delete self;
        return;
    }
    // The last touch of the transport: a destroy() waiting for this thread may delete it now.
    zv_native_semaphore_post(self->m_connectionSlot);
}

void LinuxNetwork::Context::end(DISCONNECT_REASON why)
{
    if (ended)
        return;
    ended = true;
    reason = why;
    zv_event_loop_stop(loop);
}

void LinuxNetwork::Context::cleanUp()
{
    cancelTimer();
    cancelHandshakeTimer();
    if (closeTimer) {
        zv_event_timer_cancel(closeTimer);
        closeTimer = nullptr;
    }
    if (dropTimer) {
        zv_event_timer_cancel(dropTimer);
        dropTimer = nullptr;
    }
    if (query) {
        zv_dns_query_cancel(query);
        query = nullptr;
    }
    if (dns) {
        zv_dns_channel_destroy(dns);
        dns = nullptr;
    }
    if (ssl && !tlsHandshaking)
        SSL_shutdown(ssl);
    finishOutput();
    closeSocket();
    if (ssl) {
        platform_spin_lock(&owner->m_spinLock);
        SSL* old = ssl;
        ssl = nullptr;
        X509* oldCertificate = peerCertificate;
        peerCertificate = nullptr;
        platform_spin_unlock(&owner->m_spinLock);
        X509_free(oldCertificate);
        SSL_free(old);
    }
    out.clear();
    outOffset = 0;
}

// ---- Name lookups --------------------------------------------------------------------------

bool LinuxNetwork::Context::ensureDns()
{
    if (dns)
        return true;
    std::string servers;
    {
        std::lock_guard<std::mutex> lock(g_dnsServersMutex);
        servers = g_dnsServers;
    }
    dns = zv_dns_channel_create(loop, servers.empty() ? nullptr : servers.c_str());
    return dns != nullptr;
}

void LinuxNetwork::Context::startLookup(const char* address, unsigned short port, bool srv)
{
    candidates.clear();
    order.clear();
    candidateIndex = 0;
    if (srv) {
        if (!ensureDns() ||
            !(query = zv_dns_query_srv(dns, address, &Context::onSrvAnswer, this))) {
            zv_printf("No Native Socket\n");
            end(DISCONNECT_REASON_NO_NETWORK);
            return;
        }
    } else {
        candidates.push_back(ServerCandidate{address, port, 0, 0, nullptr});
        order.push_back(&candidates[0]);
    }
    timer = zv_event_loop_add_timer(loop, CONNECTION_TIMEOUT_MS, &Context::onTimer, this);
    if (!timer)
        zv_printf("No Run Loop Timer\n");
    if (!srv)
        startHostResolution();
}

void LinuxNetwork::Context::onTimer(ZvEventTimer*, void* self)
{
    Context* context = static_cast<Context*>(self);
    zv_printf("Timeout\n");
    context->end(DISCONNECT_REASON_SERVER_UNREACHABLE);
}

void LinuxNetwork::Context::cancelTimer()
{
    if (timer) {
        zv_event_timer_cancel(timer);
        timer = nullptr;
    }
}

void LinuxNetwork::Context::startHandshakeTimer()
{
    cancelHandshakeTimer();
    handshakeTimer = zv_event_loop_add_timer(loop, owner->m_common->handshakeTimeout(),
                                             &Context::onHandshakeTimer, this);
}

void LinuxNetwork::Context::cancelHandshakeTimer()
{
    if (handshakeTimer) {
        zv_event_timer_cancel(handshakeTimer);
        handshakeTimer = nullptr;
    }
}

void LinuxNetwork::Context::onHandshakeTimer(ZvEventTimer*, void* self)
{
    Context* context = static_cast<Context*>(self);
    if (!context->ended && context->owner->m_common->handshakeTimedOut()) {
        // The stream error the stanza core queued goes out if the socket takes it.
        context->trySend();
        context->end(DISCONNECT_REASON_CONNECTION_FAILED);
    }
}

void LinuxNetwork::Context::startCloseTimer()
{
    if (ended || closeTimer)
        return;
    // The handshake's deadline no longer applies: the close has its own.
    cancelHandshakeTimer();
    closeTimer = zv_event_loop_add_timer(loop, owner->m_common->streamCloseTimeout(),
                                         &Context::onCloseTimer, this);
    if (!closeTimer)
        end(DISCONNECT_REASON_NONE);
}

void LinuxNetwork::Context::onCloseTimer(ZvEventTimer*, void* self)
{
    Context* context = static_cast<Context*>(self);
    context->owner->m_common->logMessage(
        "XMPP server did not close its stream within %L64u ms",
        static_cast<uint64_t>(context->owner->m_common->streamCloseTimeout()));
    context->end(DISCONNECT_REASON_NONE);
}

void LinuxNetwork::Context::startDropTimer()
{
    if (ended || dropTimer)
        return;
    dropTimer =
        zv_event_loop_add_timer(loop, owner->m_common->dropTimeout(), &Context::onDropTimer, this);
    if (!dropTimer)
        end(DISCONNECT_REASON_CONNECTION_FAILED);
}

void LinuxNetwork::Context::onDropTimer(ZvEventTimer*, void* self)
{
    Context* context = static_cast<Context*>(self);
    context->owner->m_common->logMessage(
        "XMPP server did not close the broken stream within %L64u ms",
        static_cast<uint64_t>(context->owner->m_common->dropTimeout()));
    context->end(DISCONNECT_REASON_CONNECTION_FAILED);
}

void LinuxNetwork::Context::onSrvAnswer(const ZvDnsAnswer* answer, void* self)
{
    Context* context = static_cast<Context*>(self);
    context->query = nullptr;
    if (answer->status != ZV_DNS_STATUS_OK) {
        zv_printf("Bad DNS Callback %d\n", static_cast<int>(answer->status));
        context->lookupFailed();
        return;
    }
    unsigned count = answer->srvCount < MAX_CANDIDATES ? answer->srvCount : MAX_CANDIDATES;
    context->candidates.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const ZvDnsSrvRecord& r = answer->srv[i];
        context->candidates.push_back(
            ServerCandidate{r.target ? r.target : "", r.port, r.priority, r.weight, nullptr});
    }
    if (context->candidates.empty()) {
        zv_printf("No valid results.\n");
        context->lookupFailed();
        return;
    }
    for (unsigned i = 0; i + 1 < context->candidates.size(); ++i)
        context->candidates[i].next = &context->candidates[i + 1];
    context->order.assign(context->candidates.size(), nullptr);
    Dns::sortSrvResults(reinterpret_cast<const void**>(context->order.data()),
                        &context->candidates[0], static_cast<unsigned>(context->candidates.size()),
                        compareCandidates, candidatePriority, candidateWeight, candidateNext);
    context->startHostResolution();
}

// Without any reachability report since the last orderly end the machine is taken to have no
// network at all; otherwise the server is unreachable.
void LinuxNetwork::Context::lookupFailed()
{
    platform_spin_lock(&owner->m_spinLock);
    unsigned flags = owner->m_reachabilityFlags;
    platform_spin_unlock(&owner->m_spinLock);
    end(flags ? DISCONNECT_REASON_SERVER_UNREACHABLE : DISCONNECT_REASON_NO_NETWORK);
}

void LinuxNetwork::Context::startHostResolution()
{
    const ServerCandidate* candidate = order[candidateIndex];
    zv_printf("startHostResolution %u %s\n", candidateIndex, candidate->host.c_str());
    addresses.clear();
    addressIndex = 0;
    IpAddress literal;
    if (ipAddressFromString(&literal, candidate->host.data(), candidate->host.size())) {
        addresses.push_back(literal);
        connectNext();
        return;
    }
    if (!ensureDns() ||
        !(query = zv_dns_query_address(dns, candidate->host.c_str(), ZV_DNS_FAMILY_BOTH,
                                       &Context::onHostAnswer, this))) {
        zv_printf("Failed to start host resolution %d %d.\n", 0, 0);
        end(DISCONNECT_REASON_SERVER_UNREACHABLE);
    }
}

void LinuxNetwork::Context::onHostAnswer(const ZvDnsAnswer* answer, void* self)
{
    Context* context = static_cast<Context*>(self);
    context->query = nullptr;
    for (unsigned i = 0; answer->status == ZV_DNS_STATUS_OK && i < answer->addressCount; ++i) {
        const ZvDnsAddress& a = answer->addresses[i];
        IpAddress address;
        if (a.family == AF_INET) {
            in_addr in;
            std::memcpy(&in, a.bytes, 4);
            ipAddressFromInAddr(&address, &in);
        } else {
            in6_addr in6;
            std::memcpy(&in6, a.bytes, 16);
            ipAddressFromInAddr(&address, &in6);
        }
        context->addresses.push_back(address);
    }
    if (context->addresses.empty()) {
        if (context->candidateIndex + 1 < context->order.size()) {
            context->nextCandidate();
            return;
        }
        zv_printf("Bad host CallBack %d %d.\n", 0, static_cast<int>(answer->status));
        context->end(DISCONNECT_REASON_SERVER_UNREACHABLE);
        return;
    }
    context->connectNext();
}

void LinuxNetwork::Context::nextCandidate()
{
    ++candidateIndex;
    startHostResolution();
}

// ---- The socket ------------------------------------------------------------------------------

// The last bytes written (a stream error, the closing tag, TLS's close notice) must reach the
// server. Closing a socket that still holds unread input resets the connection at once, and
// bytes not yet on their way are dropped: so the output is ended first, which sends what is
// queued, and the input already here (up to a bound, against a server that never stops) is
// read and discarded.
void LinuxNetwork::Context::finishOutput()
{
    if (fd < 0 || !connected)
        return;
    ::shutdown(fd, SHUT_WR);
    char discard[16384];
    for (int i = 0; i < 64 && ::recv(fd, discard, sizeof(discard), MSG_DONTWAIT) > 0; ++i) {
    }
}

void LinuxNetwork::Context::closeSocket()
{
    if (source) {
        zv_event_source_remove(source);
        source = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    connecting = false;
    connected = false;
    interest = ~0u;
}

// Tries the next address of the current candidate, then the next candidate; with none left the
// attempt ends.
void LinuxNetwork::Context::connectNext()
{
    while (addressIndex < addresses.size()) {
        const IpAddress& address = addresses[addressIndex++];
        const ServerCandidate* candidate = order[candidateIndex];
        sockaddr_storage storage;
        ipPortToSockaddrStorage(&storage, &address, candidate->port);
        socklen_t length =
            storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        // The connection timer covers the name lookups only.
        cancelTimer();
        int result = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length);
        if (result != 0 && errno != EINPROGRESS) {
            closeSocket();
            continue;
        }
        source = zv_event_loop_add_fd(loop, fd, ZV_EVENT_WRITE, &Context::onSocket, this);
        if (!source) {
            closeSocket();
            continue;
        }
        interest = ZV_EVENT_WRITE;
        peer = address;
        connecting = true;
        if (result == 0)
            connectCompleted();
        return;
    }
    if (candidateIndex + 1 < order.size()) {
        nextCandidate();
        return;
    }
    end(DISCONNECT_REASON_CONNECTION_FAILED);
}

void LinuxNetwork::Context::connectCompleted()
{
    connecting = false;
    connected = true;
    sockaddr_storage storage;
    socklen_t length = sizeof(storage);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
        ipPortFromSockaddrStorage(&peer, nullptr, &storage);
        setServerAddress(&peer);
    }
    applyDscp();
    // Each write is all that is queued: a lone stanza (the next request while earlier ones are
    // out) must not wait for the server's acknowledgement.
    int noDelay = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    // Watch the host this connection went to.
    const ServerCandidate* candidate = order[candidateIndex];
    g_reachabilityClient = owner;
    AppleReachability::setReachability(owner, candidate->host.c_str());
    candidates.clear();
    order.clear();
    candidates.shrink_to_fit();
    setInterest();
    startHandshakeTimer();
    owner->m_common->notifyConnect();
}

void LinuxNetwork::Context::applyDscp()
{
    if (fd < 0 || !connected)
        return;
    platform_spin_lock(&owner->m_spinLock);
    int tos = static_cast<int>((owner->m_ipv4Dscp & 63) << 2);
    int tclass = static_cast<int>((owner->m_ipv6Dscp << 2) & 0xFC);
    platform_spin_unlock(&owner->m_spinLock);
    if (peer.type == IpAddress::IP_ADDRESS_V6)
        (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tclass, sizeof(tclass));
    else
        (void)::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
}

// Reads always; writes only while bytes wait for room in the socket.
void LinuxNetwork::Context::setInterest()
{
    if (!source)
        return;
    unsigned events = ZV_EVENT_READ;
    if (outOffset < out.size())
        events |= ZV_EVENT_WRITE;
    if (events != interest && zv_event_source_set_events(source, events))
        interest = events;
}

void LinuxNetwork::Context::onSocket(ZvEventSource*, int fd, unsigned events, void* self)
{
    Context* context = static_cast<Context*>(self);
    if (context->ended)
        return;
    if (context->connecting) {
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            // This address refused: the next one, or the next candidate.
            context->closeSocket();
            context->connectNext();
            return;
        }
        context->connectCompleted();
        return;
    }
    if (context->tlsHandshaking) {
        context->continueHandshake();
        return;
    }
    if (events & (ZV_EVENT_READ | ZV_EVENT_HANGUP))
        context->readAvailable();
    if (!context->ended && (events & ZV_EVENT_WRITE))
        context->trySend();
}

void LinuxNetwork::Context::readAvailable()
{
    char buffer[READ_CHUNK];
    unsigned long slice = 0;
    // Decompressed bytes count too: a small compressed read may carry much more.
    const unsigned long long parsedBefore = owner->m_common->bytesReceived();
    while (!ended) {
        if (slice >= READ_SLICE || owner->m_common->bytesReceived() - parsedBefore >= READ_SLICE) {
            // A server that never pauses must not keep stop, destroy and sending waiting: the
            // socket stays readable, and bytes already inside the TLS session are read again
            // after the work queued so far.
            if (ssl && SSL_has_pending(ssl))
                zv_event_loop_perform(
                    loop,
                    [](void* c) {
                        Context* self = static_cast<Context*>(c);
                        if (!self->ended && !self->tlsHandshaking)
                            self->readAvailable();
                    },
                    this);
            return;
        }
        int n;
        if (ssl) {
            n = SSL_read(ssl, buffer, sizeof(buffer));
            if (n <= 0) {
                int error = SSL_get_error(ssl, n);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                    return;
                end(DISCONNECT_REASON_CONNECTION_FAILED);
                return;
            }
        } else {
            ssize_t r = ::recv(fd, buffer, sizeof(buffer), 0);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            if (r <= 0) {
                end(DISCONNECT_REASON_CONNECTION_FAILED);
                return;
            }
            n = static_cast<int>(r);
        }
        slice += static_cast<unsigned long>(n);
        receiving = true;
        bool accepted = owner->dataReceived(buffer, static_cast<unsigned long>(n));
        receiving = false;
        bool queued = sendPending;
        sendPending = false;
        if (!accepted) {
            // What the stanza core queued on the way (its closing tag after the server's stream
            // error, or its own stream error) goes out if the socket takes it.
            trySend();
            end(DISCONNECT_REASON_CONNECTION_FAILED);
            return;
        }
        if (queued)
            trySend();
        // A read that did not fill the buffer emptied the socket (and the TLS session): the
        // loop reports it again when more arrives.
        if (!ended && static_cast<unsigned>(n) < sizeof(buffer) && !(ssl && SSL_has_pending(ssl)))
            return;
    }
}

// Moves queued messages into the output buffer (compressed when compression is on) until it
// holds a batch; false when nothing was waiting.
bool LinuxNetwork::Context::fillOut()
{
    if (outOffset == out.size()) {
        out.clear();
        outOffset = 0;
    }
    bool added = false;
    while (out.size() - outOffset < kWriteBatch) {
        const unsigned char* data = nullptr;
        unsigned long length = 0;
        Network::PendingMessage* message = owner->dequeueMessage(&data, &length, false);
        if (!message)
            break;
        owner->logTxMessage(message, length);
        out.insert(out.end(), data, data + length);
        owner->releaseMessage(message);
        added = true;
    }
    return added;
}

void LinuxNetwork::Context::trySend()
{
    if (ended || !connected || tlsHandshaking || certificateDecision)
        return;
    NetworkLogger* wireLogger = logger();
    unsigned long slice = 0;
    for (;;) {
        if (slice >= kWriteSlice) {
            if (!sendScheduled.exchange(true) && !zv_event_loop_perform(
                                                     loop,
                                                     [](void* c) {
                                                         Context* self = static_cast<Context*>(c);
                                                         self->sendScheduled = false;
                                                         self->trySend();
                                                     },
                                                     this))
                sendScheduled = false;
            break;
        }
        if (outOffset == out.size() && !fillOut())
            break;
        const unsigned char* data = out.data() + outOffset;
        unsigned long length = out.size() - outOffset;
        // Pieces that compressed to nothing (deflate holds them until the stanza's flush) leave
        // nothing to write; writing 0 bytes through TLS would read as a failed write.
        if (length == 0)
            continue;
        long written;
        if (ssl) {
            int chunk = length > 0x40000000ul ? 0x40000000 : static_cast<int>(length);
            int n = SSL_write(ssl, data, chunk);
            if (wireLogger)
                wireLogger->logMessage("XMPP (SSL) socket sent %d bytes\n", n);
            if (n <= 0) {
                int error = SSL_get_error(ssl, n);
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)
                    break;
                end(DISCONNECT_REASON_CONNECTION_FAILED);
                return;
            }
            written = n;
        } else {
            ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
            if (wireLogger)
                wireLogger->logMessage("XMPP socket sent %s\n",
                                       n == static_cast<ssize_t>(length) ? "true" : "false");
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    break;
                end(DISCONNECT_REASON_CONNECTION_FAILED);
                return;
            }
            written = n;
        }
        outOffset += static_cast<unsigned long>(written);
        slice += static_cast<unsigned long>(written);
        if (static_cast<unsigned long>(written) < length)
            break; // the socket is full: the rest goes when it can take bytes again
    }
    setInterest();
}

// ---- TLS --------------------------------------------------------------------------------------

void LinuxNetwork::Context::startTls()
{
    if (ended || !connected || ssl)
        return;
    SSL* session = Ssl::createSsl(nullptr);
    BIO* bio = bioMethod() ? BIO_new(bioMethod()) : nullptr;
    if (!session || !bio) {
        zv_printf("Failed to create TLS session\n");
        BIO_free(bio);
        SSL_free(session);
        end(DISCONNECT_REASON_CERTIFICATE_REJECTED);
        return;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    SSL_set_bio(session, bio, bio);
    SSL_set_connect_state(session);
    SSL_set_mode(session, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // SNI: the user's domain, which the certificate must also carry.
    if (!tlsDomain.empty())
        SSL_set_tlsext_host_name(session, tlsDomain.c_str());
    platform_spin_lock(&owner->m_spinLock);
    ssl = session;
    platform_spin_unlock(&owner->m_spinLock);
    tlsHandshaking = true;
    continueHandshake();
}

void LinuxNetwork::Context::continueHandshake()
{
    ERR_clear_error();
    int result = SSL_do_handshake(ssl);
    if (result != 1) {
        int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            unsigned events =
                error == SSL_ERROR_WANT_READ ? ZV_EVENT_READ : ZV_EVENT_READ | ZV_EVENT_WRITE;
            if (events != interest && zv_event_source_set_events(source, events))
                interest = events;
            return;
        }
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof(text));
        zv_printf("TLS handshake failed: %s\n", text);
        end(DISCONNECT_REASON_CERTIFICATE_REJECTED);
        return;
    }
    tlsHandshaking = false;
    X509* certificate = SSL_get1_peer_certificate(ssl);
    platform_spin_lock(&owner->m_spinLock);
    X509* oldCertificate = peerCertificate;
    peerCertificate = certificate;
    platform_spin_unlock(&owner->m_spinLock);
    X509_free(oldCertificate);
    setInterest();
    Ssl::hostnameValidationResult name =
        Ssl::validate_remote_hostname(tlsDomain.c_str(), ssl, true);
    Ssl::certificateStatus chain = Ssl::validate_peer_certificate(ssl);
    owner->m_common->notifyTlsNegotiationComplete(name, chain);
    if (name != Ssl::HOSTNAME_VALIDATION_OK || chain != Ssl::CERTIFICATE_STATUS_OK) {
        certificateDecision = true;
        // The user's time to answer is not the server's.
        cancelHandshakeTimer();
        return;
    }
    owner->m_common->notifyConnect();
    // Bytes the server sent behind the handshake may already wait inside the TLS session.
    readAvailable();
}

void LinuxNetwork::Context::answerCertificate(bool accept)
{
    if (ended || !certificateDecision)
        return;
    if (!accept) {
        end(DISCONNECT_REASON_CERTIFICATE_REJECTED);
        return;
    }
    certificateDecision = false;
    startHandshakeTimer();
    owner->m_common->notifyConnect();
    trySend();
}

} // namespace Xmpp
