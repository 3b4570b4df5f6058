#include "protocols/ice/ice_channel.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_allocation.h"

#include <cstring>

namespace Ice {

Channel::Channel(Allocation* allocation, const IpAddress* peer, uint16_t peerPort, uint16_t number)
    : m_number(number), m_peerAddress(*peer), m_peerPort(peerPort), m_lastConfirmed(0),
      m_lastRebind(0), m_bindRequestSent(0), m_bound(0), m_allocation(allocation),
      m_transactionPending(false), m_transactionId()
{
}

void Channel::destroy()
{
    m_allocationLink.unlink();
    MemoryAllocator* allocator = getAllocator();
    this->~Channel();
    allocator->releaseDynamic(this);
}

void Channel::setTransactionId(const unsigned char id[16])
{
    m_transactionPending = true;
    memcpy(m_transactionId, id, sizeof m_transactionId);
}

bool Channel::isMsEdgeServer() const
{
    return m_allocation->isMsEdgeServer();
}

bool Channel::bind()
{
    const void* request;
    if (isMsEdgeServer()) {
        m_bound = zv_timer_now();
        request = m_allocation->createMsSendRequest(this);
    } else if (m_allocation->isTcpTransport()) {
        m_bindRequestSent = m_bound = zv_timer_now();
        return true;
    } else {
        request = m_allocation->createChannelBindRequest(this);
    }
    if (request == nullptr) {
        m_allocation->m_component->traceMessage(
            "failed to create channel bind transaction (msEdge:%u)", unsigned(isMsEdgeServer()));
        return false;
    }
    m_transactionPending = true;
    m_bindRequestSent = zv_timer_now();
    m_allocation->m_component->traceMessage("$BLUE$created permission to receive from %I:%u",
                                            &m_peerAddress, unsigned(m_peerPort));
    return true;
}

} // namespace Ice
