#include "protocols/ice/ice_allocation.h"

#include "common/memory_allocator/memory_allocator.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_channel.h"

#include <new>

namespace Ice {

Allocation::Allocation(ComponentImplementation* component,
                       const ComponentHostCandidateConfiguration* configuration)
    : m_component(component), m_baseAddress(configuration->localAddress),
      m_basePort(configuration->localPort), m_configuration(*configuration),
      m_turnServerAddress(configuration->turnServerAddress),
      m_turnServerPort(configuration->turnServerPort), m_nextChannelNumber(0x4000)
{
}

void Allocation::destroy()
{
    destroyChannels();
    m_componentLink.unlink();
    MemoryAllocator* allocator = getAllocator();
    this->~Allocation();
    allocator->releaseDynamic(this);
}

bool Allocation::isTcpTransport() const
{
    return m_component->tcpTransport() && m_configuration.transport != IceCandidate::TRANSPORT_UDP;
}

Channel* Allocation::createChannel(const IpAddress* peer, uint16_t port)
{
    void* memory = getAllocator()->allocateDynamic(sizeof(Channel), "Allocation::Channel");
    if (memory == nullptr)
        return nullptr;
    Channel* channel = new (memory) Channel(this, peer, port, m_nextChannelNumber++);
    m_channels.append(&channel->m_allocationLink);
    return channel;
}

Channel* Allocation::findChannel(const IpAddress* peer, uint16_t port) const
{
    for (LinkedListLink* link = m_channels.first(); link != nullptr; link = link->next()) {
        Channel* channel = ZV_LIST_ENTRY(link, Channel, m_allocationLink);
        if (channel->m_peerPort == port && ipAddressesEqual(&channel->m_peerAddress, peer))
            return channel;
    }
    return nullptr;
}

Channel* Allocation::findChannelByNumber(uint16_t number) const
{
    for (LinkedListLink* link = m_channels.first(); link != nullptr; link = link->next()) {
        Channel* channel = ZV_LIST_ENTRY(link, Channel, m_allocationLink);
        if (channel->m_number == number)
            return channel;
    }
    return nullptr;
}

void Allocation::destroyChannels()
{
    while (LinkedListLink* link = m_channels.first())
        ZV_LIST_ENTRY(link, Channel, m_allocationLink)->destroy();
}

const void* Allocation::createChannelBindRequest(Channel* channel)
{
    return nullptr;
}

const void* Allocation::createMsSendRequest(Channel* channel)
{
    return nullptr;
}

} // namespace Ice
