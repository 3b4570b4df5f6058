// One burst of probes to a TURN server: up to ten, 50 ms apart, judged 6 s after the first.
#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/turn_chooser_impl.h"

#include <new>

namespace {

const uint64_t kTctRetransmitMs = 50;
const uint64_t kTctWindowMs = 6000;
const uint32_t kTctTransportUdp = 0x11000000;

} // namespace

Tct::Tct(Turnserver* server)
    : m_server(server), m_retransmitTimer(nullptr), m_timeoutTimer(nullptr), m_retransmitDue(false),
      m_timeoutDue(false), m_built(0), m_handedOver(0), m_responses(0)
{
}

Tct* Tct::create(Turnserver* server)
{
    ZvTimerSystem* timers = Ice::getTimerSystem();
    if (timers == nullptr)
        return nullptr;
    void* memory = Ice::getAllocator()->allocateDynamic(sizeof(Tct), "Tct");
    if (memory == nullptr)
        return nullptr;
    Tct* transaction = new (memory) Tct(server);
    transaction->m_retransmitTimer = timers->createTimer();
    transaction->m_timeoutTimer = timers->createTimer();
    turnChooserCount(TC_TRANSACTIONS_CREATED);
    if (transaction->m_retransmitTimer == nullptr || transaction->m_timeoutTimer == nullptr) {
        transaction->destroy();
        return nullptr;
    }
    return transaction;
}

void Tct::destroy()
{
    if (m_retransmitTimer != nullptr)
        m_retransmitTimer->Destroy();
    if (m_timeoutTimer != nullptr)
        m_timeoutTimer->Destroy();
    zv_mutex_lock(m_server->m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_pendingLink.unlink();
    zv_mutex_unlock(m_server->m_chooser->m_pendingMutex, __FILE__, __LINE__);
    m_serverLink.unlink();
    turnChooserCount(TC_TRANSACTIONS_DESTROYED);
    MemoryAllocator* allocator = Ice::getAllocator();
    this->~Tct();
    allocator->releaseDynamic(this);
}

void Tct::startTimeoutTimer()
{
    m_timeoutTimer->set(zv_timer_now() + kTctWindowMs, timeoutTimerFn, this);
}

void Tct::setRetransmitTimer()
{
    m_retransmitTimer->set(zv_timer_now() + kTctRetransmitMs, retransmitTimerFn, this);
}

bool Tct::generateMessage(Stun::Message* message)
{
    unsigned char id[16];
    Stun::generateTransactionId(id);
    const Ice::ServerConfiguration& c = m_server->m_configuration;
    if (c.msEdge != 0) {
        // An unauthenticated Allocate: its 401 answer counts as well as any.
        return message->initialise(Stun::Request, Stun::Allocate, id, 0) &&
               message->addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE) &&
               message->addAttributeU32(Stun::MsVersion, 1) &&
               message->addAttributeU32(Stun::RequestedTransport, kTctTransportUdp) &&
               message->addAttributeU32(Stun::Lifetime, 200) && (message->finalise(), true);
    }
    bool built = message->initialise(Stun::Request, Stun::Binding, id, 0);
    if (built && c.orvik != 0)
        built = message->addAttributeFlag(Stun::OrvikStats) &&
                message->addAttributeString(Stun::Software, "Orvik");
    if (built)
        message->finalise();
    return built;
}

void Tct::transmitMessage()
{
    TurnChooserImplementation* chooser = m_server->m_chooser;
    ZV_ASSERT(zv_mutex_get_status(chooser->m_mutex) != ZvMutexStatus_DefinitelyNotLocked &&
              "zv_mutex_get_status(chooser->m_mutex) != ZvMutexStatus_DefinitelyNotLocked");
    if (m_built == 0)
        startTimeoutTimer();
    if (m_built < TCT_PROBES) {
        Stun::Message* probe = &m_probes[m_built];
        if (m_server->m_configuration.msEdge != 0)
            probe->configureForMsTurn();
        if (generateMessage(probe)) {
            ++m_built;
            if (chooser->m_provider != nullptr &&
                chooser->m_provider->TurnChooserProvider_sendData(
                    &m_server->m_address, m_server->m_port, probe->data(), probe->size()))
                ++m_handedOver;
        }
    }
    setRetransmitTimer();
}

void Tct::queue(bool* flag)
{
    TurnChooserImplementation* chooser = m_server->m_chooser;
    zv_mutex_lock(chooser->m_pendingMutex, __FILE__, __LINE__);
    *flag = true;
    if (!m_pendingLink.isLinked())
        m_server->m_pendingTransactions.append(&m_pendingLink);
    if (!m_server->m_pendingLink.isLinked())
        chooser->m_pendingServers.append(&m_server->m_pendingLink);
    chooser->signalChanges();
    zv_mutex_unlock(chooser->m_pendingMutex, __FILE__, __LINE__);
}

void Tct::retransmitTimerFn(void* argument)
{
    Tct* transaction = static_cast<Tct*>(argument);
    transaction->queue(&transaction->m_retransmitDue);
}

void Tct::timeoutTimerFn(void* argument)
{
    Tct* transaction = static_cast<Tct*>(argument);
    transaction->queue(&transaction->m_timeoutDue);
}

void Tct::processChanges()
{
    TurnChooserImplementation* chooser = m_server->m_chooser;
    zv_mutex_lock(chooser->m_pendingMutex, __FILE__, __LINE__);
    const bool retransmit = m_retransmitDue;
    const bool timedOut = m_timeoutDue;
    m_retransmitDue = m_timeoutDue = false;
    zv_mutex_unlock(chooser->m_pendingMutex, __FILE__, __LINE__);
    if (retransmit && m_built < TCT_PROBES)
        transmitMessage();
    if (!timedOut)
        return;
    if (m_responses < 2 || m_handedOver == 0)
        m_server->setReachable(false);
    if (m_server->m_reachable)
        chooser->trace("RTT:%ums to %#I (%s)", m_server->m_rtt, &m_server->m_address,
                       m_server->m_configuration.hostName);
    destroy();
}

bool Tct::handleResponse(const Stun::Message* message)
{
    if (message->getClass() != Stun::Response && message->getClass() != Stun::Error)
        return false;
    unsigned char id[16];
    message->getId(id);
    const Stun::Message* probe = nullptr;
    for (unsigned i = 0; i < m_built && probe == nullptr; ++i)
        if (m_probes[i].matchesId(id))
            probe = &m_probes[i];
    if (probe == nullptr)
        return false;
    m_server->setReachable(true);
    ++m_responses;
    if (message->receiveTime() >= probe->creationTime())
        m_server->processRttEstimate(uint32_t(message->receiveTime() - probe->creationTime()));
    m_server->m_lastResponse = message->receiveTime();
    IpAddress mapped;
    uint16_t mappedPort;
    if (message->findAttributeXorAddress(Stun::XorMappedAddress, &mapped, &mappedPort) ||
        message->findAttributeAddress(Stun::MappedAddress, &mapped, &mappedPort)) {
        m_server->m_mappedKnown = true;
        m_server->m_mappedAddress = mapped;
        m_server->m_mappedPort = mappedPort;
    }
    if (m_server->m_configuration.orvik != 0) {
        TurnChooserImplementation* chooser = m_server->m_chooser;
        const char* name = m_server->m_configuration.hostName;
        uint32_t value;
        if (message->findAttributePercentage("cur", &value)) {
            m_server->m_currentLoad = value;
            chooser->trace("\"%s\" current load %u.%u%%", name, value / 10, value % 10);
        }
        if (message->findAttributePercentage("avg", &value)) {
            m_server->m_averageLoad = value;
            chooser->trace("\"%s\" average load %u.%u%%", name, value / 10, value % 10);
        }
        if (message->findAttributeU32(Stun::OrvikNumAllocations, &value)) {
            m_server->m_numAllocations = value;
            chooser->trace("\"%s\" numAllocations : %u", name, value);
        }
    }
    return true;
}
