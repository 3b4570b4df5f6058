#include "client_core/media/client_core_media_ice.h"

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"

#include <cstring>
#include <new>

namespace ClientCore {
namespace Media {

IceThreadHelper::IceThreadHelper() : m_semaphore(zv_native_semaphore_create(0))
{
    ZV_ASSERT(zv_thread_start(timeoutThread, this));
}

IceThreadHelper::~IceThreadHelper() = default; // lives until the process ends

void IceThreadHelper::notifyTimeout()
{
    zv_native_semaphore_post(m_semaphore);
}

void IceThreadHelper::timeoutThread(void* self)
{
    auto* helper = static_cast<IceThreadHelper*>(self);
    for (;;) {
        zv_native_semaphore_wait(helper->m_semaphore);
        zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
        Ice::runTimeoutFunction();
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    }
}

void iceInit()
{
    static IceThreadHelper* helper = new IceThreadHelper;
    Ice::initialise(mediaMemoryAllocator, mediaLoggingInterface, nullptr, helper);
}

IceComponent* IceComponent::create(RtpSession* session, bool media)
{
    Ice::Agent* agent = session->agent();
    if (agent == nullptr)
        return nullptr;
    void* memory =
        mediaMemoryAllocator
            ? mediaMemoryAllocator->allocateDynamic(sizeof(IceComponent), "Media::IceComponent")
            : ::operator new(sizeof(IceComponent), std::nothrow);
    if (memory == nullptr)
        return nullptr;
    auto* component = new (memory) IceComponent(session, media);
    auto* configuration = new Ice::ComponentConfiguration;
    memset(configuration, 0, sizeof *configuration);
    configuration->componentId = media ? 1 : 2;
    configuration->hostCandidateCount =
        component->generateIceCandidates(configuration->hostCandidates, MAX_CANDIDATES);
    component->m_component = agent->registerComponent(configuration, component);
    delete configuration;
    if (component->m_component == nullptr) {
        component->destroy();
        return nullptr;
    }
    zv_printf("Created ICE component\n");
    return component;
}

void IceComponent::destroy()
{
    if (m_component)
        m_component->deregister();
    m_component = nullptr;
    this->~IceComponent();
    if (mediaMemoryAllocator)
        mediaMemoryAllocator->releaseDynamic(this);
    else
        ::operator delete(this);
}

unsigned
IceComponent::generateIceCandidates(Ice::ComponentHostCandidateConfiguration* configurations,
                                    unsigned max)
{
    unsigned count = 0;
    ClientCoreNetworkInterfaces* registry = getClientCoreNetworkInterfaces();
    for (unsigned i = 0; i < m_session->socketPairCount() && count < max; ++i) {
        const RtpSession::SocketPair* pair = m_session->socketPair(i);
        zv_printf("%s local address %I\n", m_media ? "Media: " : "Control: ", &pair->m_address);
        if (ipAddressIsLoopback(&pair->m_address) ||
            (pair->m_address.type != IpAddress::IP_ADDRESS_V4 &&
             pair->m_address.type != IpAddress::IP_ADDRESS_V6))
            continue;
        InterfaceEntry* entry = registry->findEntry(&pair->m_address);
        if (entry == nullptr)
            continue;
        Ice::ComponentHostCandidateConfiguration* c = &configurations[count++];
        memset(c, 0, sizeof *c);
        c->localAddress = pair->m_address;
        c->localPort = m_media ? pair->m_mediaPort : pair->m_controlPort;
        c->vpn = entry->m_status.vpn;
        c->reducedPreference = entry->m_status.reducedPreference;
        c->transport = IceCandidate::TRANSPORT_UDP;
        ipAddressMakeInvalid(&c->turnServerAddress);
        ZvGuid guid;
        TurnChooserResult best;
        if (entry->m_chooser && entry->m_chooser->getBestResult(&guid, &best) &&
            fillInTurnServerDetails(c, &guid)) {
            c->turnServerAddress = best.address;
            c->turnServerPort = best.port;
        }
    }
    return count;
}

void IceComponent::interfacesChanged()
{
    if (m_component == nullptr)
        return;
    auto* configuration = new Ice::ComponentHostConfiguration;
    memset(configuration, 0, sizeof *configuration);
    configuration->hostCandidateCount =
        generateIceCandidates(configuration->hostCandidates, MAX_CANDIDATES);
    m_component->reconfigureHostCandidates(configuration);
    delete configuration;
}

bool IceComponent::sendData(const unsigned char* bytes, unsigned length, const IpAddress* local,
                            uint16_t localPort, const IpAddress* remote, uint16_t remotePort)
{
    ZV_ASSERT(zv_mutex_get_status(mediaMutex) != ZvMutexStatus_DefinitelyNotLocked);
    for (unsigned i = 0; i < m_session->socketPairCount(); ++i) {
        const RtpSession::SocketPair* pair = m_session->socketPair(i);
        uint16_t port = m_media ? pair->m_mediaPort : pair->m_controlPort;
        if (!ipAddressesEqual(&pair->m_address, local) || port != localPort)
            continue;
        NetworkSocketUdp* socket = m_media ? pair->m_media : pair->m_control;
        if (socket == nullptr)
            socket = pair->m_media; // multiplexed RTCP: one socket
        return m_session->sendIceData(bytes, length, socket, remote, remotePort) == length;
    }
    return false;
}

void IceComponent::dataReceived(const unsigned char* data, unsigned length, const IpAddress* local,
                                uint16_t localPort, const IpAddress* remote, uint16_t remotePort)
{
    if (m_component)
        m_component->dataReceived(data, length, local, localPort, remote, remotePort);
}

void IceComponent::channelDataReceived(const unsigned char* data, unsigned length,
                                       const IpAddress* local, uint16_t localPort,
                                       const IpAddress* remote, uint16_t remotePort,
                                       uint16_t channel)
{
    if (m_component)
        m_component->channelDataReceived(data, length, local, localPort, remote, remotePort,
                                         channel);
}

void IceComponent::configureRemoteCandidates(const IceCandidate* candidates, unsigned count)
{
    if (m_component)
        m_component->configureRemoteCandidates(candidates, count);
}

unsigned IceComponent::getLocalIceCandidates(IceCandidate* candidates, unsigned max,
                                             IpAddress* address, unsigned short* port)
{
    if (m_component == nullptr)
        return 0;
    unsigned count = m_component->getLocalCandidates(candidates, max);
    for (unsigned i = 0; i < count; ++i) {
        if (candidates[i].type != IceCandidate::CANDIDATE_TYPE_HOST)
            continue;
        if (address)
            *address = candidates[i].address;
        if (port)
            *port = candidates[i].port;
        break;
    }
    return count;
}

} // namespace Media
} // namespace ClientCore
