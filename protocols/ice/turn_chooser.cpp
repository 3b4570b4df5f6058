// The chooser and its servers: configuration, work queues, results and the best server.
#include "common/logging/logging_interface.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/turn_chooser_impl.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace {

const uint64_t kServerCheckIntervalMs = 10000;
const uint32_t kServerAlive = 0xAAAABBBB;
const uint32_t kServerDead = 0xDEADDEAD;

Turnserver* serverOfAll(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, Turnserver, m_allLink);
}

} // namespace

TurnChooserCounters& turnChooserCounters()
{
    static TurnChooserCounters counters = {};
    return counters;
}

void turnChooserCount(TurnChooserCounter counter)
{
    ++turnChooserCounters().values[counter];
}

bool sameServerConfiguration(const Ice::ServerConfiguration* a, const Ice::ServerConfiguration* b)
{
    return zv_guids_equal(&a->guid, &b->guid) && a->turn == b->turn && a->msEdge == b->msEdge &&
           a->orvik == b->orvik && a->port == b->port && strcmp(a->hostName, b->hostName) == 0;
}

// ---- TurnChooser ----

TurnChooser* TurnChooser::create()
{
    void* memory =
        Ice::getAllocator()->allocateDynamic(sizeof(TurnChooserImplementation), "TurnChooser");
    if (memory == nullptr)
        return nullptr;
    TurnChooserImplementation* chooser = new (memory) TurnChooserImplementation();
    chooser->m_mutex = zv_mutex_create("impl->m_mutex", __FILE__, __LINE__);
    chooser->m_pendingMutex = zv_mutex_create("impl->m_pendingMutex", __FILE__, __LINE__);
    if (chooser->m_mutex == nullptr || chooser->m_pendingMutex == nullptr) {
        if (chooser->m_mutex != nullptr)
            zv_mutex_destroy(chooser->m_mutex, __FILE__, __LINE__);
        if (chooser->m_pendingMutex != nullptr)
            zv_mutex_destroy(chooser->m_pendingMutex, __FILE__, __LINE__);
        chooser->~TurnChooserImplementation();
        Ice::getAllocator()->releaseDynamic(memory);
        return nullptr;
    }
    turnChooserCount(TC_CHOOSERS_CREATED);
    return chooser;
}

void TurnChooser::getStats(TurnChooserStats* stats)
{
    TurnChooserCounters& c = turnChooserCounters();
    uint32_t values[8];
    for (unsigned i = 0; i < 8; ++i)
        values[i] = c.values[i].load();
    memcpy(stats, values, sizeof values);
}

bool TurnChooser::isFinalStatus(TurnChooserServerStatus status)
{
    return status != TURN_CHOOSER_SERVER_STATUS_LOOKUP_RUNNING;
}

TurnChooserImplementation::TurnChooserImplementation()
    : m_mutex(nullptr), m_pendingMutex(nullptr), m_provider(nullptr), m_tracing(false)
{
    ipAddressMakeInvalid(&m_localAddress);
}

void TurnChooserImplementation::destroy()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    while (LinkedListLink* link = m_servers.first())
        serverOfAll(link)->destroy();
    while (LinkedListLink* link = m_dnsStates.first())
        zv_list_owner<TurnserverDnsState>(link)->destroy();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    zv_mutex_destroy(m_pendingMutex, __FILE__, __LINE__);
    zv_mutex_destroy(m_mutex, __FILE__, __LINE__);
    turnChooserCount(TC_CHOOSERS_DESTROYED);
    MemoryAllocator* allocator = Ice::getAllocator();
    this->~TurnChooserImplementation();
    allocator->releaseDynamic(this);
}

void TurnChooserImplementation::enableTracing(bool on)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_tracing = on;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void TurnChooserImplementation::trace(const char* format, ...) const
{
    LoggingInterface* logger = Ice::getLogger();
    if (!m_tracing || logger == nullptr)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    logger->messageInfo("TURN Chooser: %s", text);
}

void TurnChooserImplementation::configureProvider(TurnChooserProvider* provider)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    zv_mutex_lock(m_pendingMutex, __FILE__, __LINE__);
    m_provider = provider;
    zv_mutex_unlock(m_pendingMutex, __FILE__, __LINE__);
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void TurnChooserImplementation::configure(const TurnChooserConfiguration* configuration)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_localAddress = configuration->localAddress;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void TurnChooserImplementation::destroyServersOf(const ZvGuid* guid)
{
    for (LinkedListLink* link = m_servers.first(); link != nullptr;) {
        Turnserver* server = serverOfAll(link);
        link = link->next();
        if (zv_guids_equal(&server->m_configuration.guid, guid))
            server->destroy();
    }
}

void TurnChooserImplementation::configure(const Ice::ServerConfiguration* servers, unsigned count)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    IntrusiveList previous;
    while (LinkedListLink* link = m_dnsStates.first()) {
        link->unlink();
        previous.append(link);
    }
    for (unsigned i = 0; i < count; ++i) {
        bool kept = false;
        for (LinkedListLink* link = previous.first(); link != nullptr;) {
            TurnserverDnsState* state = zv_list_owner<TurnserverDnsState>(link);
            link = link->next();
            if (!sameServerConfiguration(&state->m_configuration, &servers[i]))
                continue;
            state->m_link.unlink();
            m_dnsStates.append(&state->m_link);
            kept = true;
        }
        if (kept)
            continue;
        if (TurnserverDnsState* state = TurnserverDnsState::create(this, &servers[i])) {
            m_dnsStates.append(&state->m_link);
            queueDnsState(state);
        }
    }
    while (LinkedListLink* link = previous.first()) {
        TurnserverDnsState* state = zv_list_owner<TurnserverDnsState>(link);
        destroyServersOf(&state->m_configuration.guid);
        state->destroy();
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void TurnChooserImplementation::signalChanges()
{
    ZV_ASSERT(zv_mutex_get_status(m_pendingMutex) != ZvMutexStatus_DefinitelyNotLocked &&
              "zv_mutex_get_status(m_pendingMutex) != ZvMutexStatus_DefinitelyNotLocked");
    if (m_provider != nullptr)
        m_provider->TurnChooserProvider_changesPending();
}

void TurnChooserImplementation::queueDnsState(TurnserverDnsState* state)
{
    zv_mutex_lock(m_pendingMutex, __FILE__, __LINE__);
    if (!state->m_pendingLink.isLinked())
        m_pendingDnsStates.append(&state->m_pendingLink);
    signalChanges();
    zv_mutex_unlock(m_pendingMutex, __FILE__, __LINE__);
}

void TurnChooserImplementation::queueServer(Turnserver* server)
{
    zv_mutex_lock(m_pendingMutex, __FILE__, __LINE__);
    if (!server->m_pendingLink.isLinked())
        m_pendingServers.append(&server->m_pendingLink);
    signalChanges();
    zv_mutex_unlock(m_pendingMutex, __FILE__, __LINE__);
}

void TurnChooserImplementation::processChanges()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    for (;;) {
        zv_mutex_lock(m_pendingMutex, __FILE__, __LINE__);
        LinkedListLink* link = m_pendingDnsStates.first();
        if (link != nullptr)
            link->unlink();
        zv_mutex_unlock(m_pendingMutex, __FILE__, __LINE__);
        if (link == nullptr)
            break;
        zv_list_owner<TurnserverDnsState>(link)->processChanges();
    }
    for (;;) {
        zv_mutex_lock(m_pendingMutex, __FILE__, __LINE__);
        LinkedListLink* link = m_pendingServers.first();
        if (link != nullptr)
            link->unlink();
        zv_mutex_unlock(m_pendingMutex, __FILE__, __LINE__);
        if (link == nullptr)
            break;
        ZV_LIST_ENTRY(link, Turnserver, m_pendingLink)->processChanges();
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

bool TurnChooserImplementation::dataReceived(const unsigned char* bytes, unsigned length)
{
    Stun::Message* message = new (std::nothrow) Stun::Message;
    if (message == nullptr)
        return false;
    bool matched = false;
    if (message->parse(bytes, length)) {
        zv_mutex_lock(m_mutex, __FILE__, __LINE__);
        for (LinkedListLink* s = m_servers.first(); s != nullptr && !matched; s = s->next())
            for (LinkedListLink* t = serverOfAll(s)->m_transactions.first();
                 t != nullptr && !matched; t = t->next())
                matched = zv_list_owner<Tct>(t)->handleResponse(message);
        zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    }
    delete message;
    return matched;
}

void TurnChooserImplementation::fillResult(const Turnserver* server,
                                           TurnChooserResult* result) const
{
    result->address = server->m_address;
    result->port = server->m_port;
    result->reachable = server->m_reachable;
    const uint64_t seconds = server->m_reachabilityChanged != 0
                                 ? (zv_timer_now() - server->m_reachabilityChanged) / 1000
                                 : 0;
    if (server->m_reachable)
        result->reachableForSeconds = seconds;
    else
        result->unreachableForSeconds = seconds;
    result->mappedKnown = server->m_mappedKnown;
    result->mappedAddress = server->m_mappedAddress;
    result->mappedPort = server->m_mappedPort;
    result->rttKnown = server->m_rttKnown;
    result->rtt = server->m_rtt;
    result->currentLoad = server->m_currentLoad;
    result->averageLoad = server->m_averageLoad;
    result->numAllocations = server->m_numAllocations;
}

TurnChooserServerStatus TurnChooserImplementation::getResultsByGuid(const ZvGuid* guid,
                                                                    unsigned* count,
                                                                    TurnChooserResult* results,
                                                                    unsigned capacity) const
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    *count = 0;
    TurnChooserServerStatus status = TURN_CHOOSER_SERVER_STATUS_NOT_CONFIGURED;
    for (LinkedListLink* link = m_dnsStates.first(); link != nullptr; link = link->next()) {
        const TurnserverDnsState* state = zv_list_owner<TurnserverDnsState>(link);
        if (!zv_guids_equal(&state->m_configuration.guid, guid))
            continue;
        if (!state->m_resultsProcessed)
            status = TURN_CHOOSER_SERVER_STATUS_LOOKUP_RUNNING;
        else if (state->m_resultCount == 0)
            status = TURN_CHOOSER_SERVER_STATUS_NO_ADDRESSES;
        else
            status = TURN_CHOOSER_SERVER_STATUS_RESULTS;
        break;
    }
    if (status == TURN_CHOOSER_SERVER_STATUS_RESULTS)
        for (LinkedListLink* link = m_servers.first(); link != nullptr && *count < capacity;
             link = link->next()) {
            const Turnserver* server = serverOfAll(link);
            if (zv_guids_equal(&server->m_configuration.guid, guid))
                fillResult(server, &results[(*count)++]);
        }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return status;
}

bool TurnChooserImplementation::bestResult(ZvGuid* guid, TurnChooserResult* result,
                                           int msEdge) const
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    const Turnserver* best = nullptr;
    for (LinkedListLink* link = m_reachable.first(); link != nullptr; link = link->next()) {
        const Turnserver* server = ZV_LIST_ENTRY(link, Turnserver, m_reachableLink);
        if (msEdge >= 0 && (server->m_configuration.msEdge != 0) != (msEdge != 0))
            continue;
        if (best == nullptr) {
            best = server;
            continue;
        }
        bool better;
        if (!best->m_rttKnown)
            better = server->m_rttKnown || (int32_t(best->m_numAllocations) >= 0 &&
                                            int32_t(server->m_numAllocations) >= 0 &&
                                            server->m_numAllocations < best->m_numAllocations);
        else
            better = server->m_rttKnown && server->m_rtt < best->m_rtt;
        if (better)
            best = server;
    }
    if (best != nullptr) {
        *guid = best->m_configuration.guid;
        fillResult(best, result);
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return best != nullptr;
}

bool TurnChooserImplementation::getBestResult(ZvGuid* guid, TurnChooserResult* result) const
{
    return bestResult(guid, result, -1);
}

bool TurnChooserImplementation::getBestResult(ZvGuid* guid, TurnChooserResult* result,
                                              bool msEdge) const
{
    return bestResult(guid, result, msEdge ? 1 : 0);
}

void TurnChooserImplementation::writeDebug(TextWriter* writer) const
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    writer->printf("Turn chooser debug\n");
    writer->printf("Num DNS states:%u\n", m_dnsStates.count());
    unsigned index = 0;
    for (LinkedListLink* link = m_dnsStates.first(); link != nullptr; link = link->next()) {
        const TurnserverDnsState* state = zv_list_owner<TurnserverDnsState>(link);
        writer->printf("%02u. %G\n", ++index, &state->m_configuration.guid);
        writer->printf("    turn     : %u\n", unsigned(state->m_configuration.turn));
        writer->printf("    ms-edge  : %u\n", unsigned(state->m_configuration.msEdge));
        writer->printf("    orvik    : %u\n", unsigned(state->m_configuration.orvik));
        writer->printf("    hostname : %s\n", state->m_configuration.hostName);
        writer->printf("    port     : %u\n", unsigned(state->m_configuration.port));
    }
    writer->printf("Num TURN servers monitored:%u\n", m_servers.count());
    index = 0;
    const uint64_t now = zv_timer_now();
    for (LinkedListLink* link = m_servers.first(); link != nullptr; link = link->next()) {
        const Turnserver* server = serverOfAll(link);
        writer->printf("%02u. %#I:%u \n", ++index, &server->m_address, unsigned(server->m_port));
        writer->printf("    reachable: %u \n", unsigned(server->m_reachable));
        if (server->m_lastResponse != 0)
            writer->printf("    STUN response : %L64ums ago\n", now - server->m_lastResponse);
        else
            writer->printf("    STUN response : never received\n");
        if (server->m_rttKnown)
            writer->printf("    RTT estimate: %ums\n", server->m_rtt);
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

// ---- Turnserver ----

Turnserver* Turnserver::create(TurnChooserImplementation* chooser,
                               const Ice::ServerConfiguration* configuration,
                               const IpAddress* address)
{
    void* memory = Ice::getAllocator()->allocateDynamic(sizeof(Turnserver), "Turnserver");
    if (memory == nullptr)
        return nullptr;
    Turnserver* server = new (memory) Turnserver();
    server->m_chooser = chooser;
    server->m_configuration = *configuration;
    server->m_checkDue = true;
    server->m_address = *address;
    server->m_port = configuration->port;
    server->m_reachabilityChanged = 0;
    server->m_reachable = false;
    server->m_mappedKnown = false;
    ipAddressMakeInvalid(&server->m_mappedAddress);
    server->m_mappedPort = 0;
    server->m_rttKnown = false;
    server->m_rtt = 0;
    server->m_currentLoad = server->m_averageLoad = server->m_numAllocations = TURN_CHOOSER_UNKNOWN;
    server->m_lastResponse = 0;
    server->m_canary = kServerAlive;
    ZvTimerSystem* timers = Ice::getTimerSystem();
    server->m_checkTimer = timers != nullptr ? timers->createTimer() : nullptr;
    chooser->m_servers.append(&server->m_allLink);
    turnChooserCount(TC_SERVERS_CREATED);
    if (server->m_checkTimer == nullptr) {
        server->destroy();
        return nullptr;
    }
    return server;
}

void Turnserver::destroy()
{
    ZV_ASSERT(m_canary != kServerDead && "m_canary != 0xDEADDEAD");
    ZV_ASSERT(m_canary == kServerAlive && "m_canary == 0xAAAABBBB");
    // Timers first: once gone, no callback can queue this server any more.
    if (m_checkTimer != nullptr)
        m_checkTimer->Destroy();
    while (LinkedListLink* link = m_transactions.first())
        zv_list_owner<Tct>(link)->destroy();
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_pendingLink.unlink();
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_reachableLink.unlink();
    m_allLink.unlink();
    m_canary = kServerDead;
    turnChooserCount(TC_SERVERS_DESTROYED);
    MemoryAllocator* allocator = Ice::getAllocator();
    this->~Turnserver();
    allocator->releaseDynamic(this);
}

void Turnserver::resetCheckTimer()
{
    m_checkTimer->set(zv_timer_now() + kServerCheckIntervalMs, checkTimerFn, this);
}

void Turnserver::checkTimerFn(void* argument)
{
    Turnserver* server = static_cast<Turnserver*>(argument);
    ZV_ASSERT(server->m_canary != kServerDead && "turnserver->m_canary != 0XDEADDEAD");
    ZV_ASSERT(server->m_canary == kServerAlive && "turnserver->m_canary == 0xAAAABBBB");
    TurnChooserImplementation* chooser = server->m_chooser;
    zv_mutex_lock(chooser->m_pendingMutex, __FILE__, __LINE__);
    server->m_checkDue = true;
    if (!server->m_pendingLink.isLinked())
        chooser->m_pendingServers.append(&server->m_pendingLink);
    chooser->signalChanges();
    zv_mutex_unlock(chooser->m_pendingMutex, __FILE__, __LINE__);
}

void Turnserver::processChanges()
{
    zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    const bool due = m_checkDue;
    m_checkDue = false;
    zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
    if (due) {
        if (Tct* transaction = Tct::create(this)) {
            m_transactions.append(&transaction->m_serverLink);
            transaction->transmitMessage();
        }
        resetCheckTimer();
    }
    for (;;) {
        zv_mutex_lock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
        LinkedListLink* link = m_pendingTransactions.first();
        if (link != nullptr)
            link->unlink();
        zv_mutex_unlock(m_chooser->m_pendingMutex, __FILE__, __LINE__);
        if (link == nullptr)
            break;
        zv_list_owner<Tct>(link)->processChanges();
    }
}

void Turnserver::setReachable(bool reachable)
{
    ZV_ASSERT(zv_mutex_get_status(m_chooser->m_mutex) != ZvMutexStatus_DefinitelyNotLocked &&
              "zv_mutex_get_status(m_mutex) != ZvMutexStatus_DefinitelyNotLocked");
    const bool first = m_reachabilityChanged == 0;
    if (!first && reachable == m_reachable)
        return;
    m_chooser->trace("%sTURN server \"%s\" %#I %sreachable", reachable ? "$GREEN$" : "$RED$",
                     m_configuration.hostName, &m_address, reachable ? "" : "un");
    m_reachable = reachable;
    m_reachableLink.unlink();
    if (reachable)
        m_chooser->m_reachable.append(&m_reachableLink);
    m_reachabilityChanged = zv_timer_now();
    if ((!first || reachable) && m_chooser->m_provider != nullptr)
        m_chooser->m_provider->TurnChooserProvider_significantChange();
}

void Turnserver::processRttEstimate(uint32_t sample)
{
    if (!m_rttKnown) {
        m_rtt = sample;
        m_rttKnown = true;
        return;
    }
    m_rtt = (m_rtt * 90 + sample * 10) / 100;
}
