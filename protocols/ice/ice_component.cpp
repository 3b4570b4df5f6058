#include "protocols/ice/ice_component.h"

#include "common/logging/logging_interface.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"

#include <cstdarg>
#include <cstddef>
#include <new>

namespace Ice {

ComponentImplementation::ComponentImplementation(uint32_t componentId)
    : m_componentId(componentId), m_controlling(false), m_tcpTransport(false)
{
}

ComponentImplementation* ComponentImplementation::create(uint32_t componentId)
{
    void* memory = getAllocator()->allocateDynamic(sizeof(ComponentImplementation),
                                                   "Ice::ComponentImplementation");
    return memory != nullptr ? new (memory) ComponentImplementation(componentId) : nullptr;
}

void ComponentImplementation::destroy()
{
    while (LinkedListLink* link = m_pairs.first())
        ZV_LIST_ENTRY(link, CandidatePair, m_pairLink)->destroy();
    while (LinkedListLink* link = m_allocations.first())
        ZV_LIST_ENTRY(link, Allocation, m_componentLink)->destroy();
    MemoryAllocator* allocator = getAllocator();
    this->~ComponentImplementation();
    allocator->releaseDynamic(this);
}

Allocation*
ComponentImplementation::createAllocation(const ComponentHostCandidateConfiguration* configuration)
{
    void* memory =
        getAllocator()->allocateDynamic(sizeof(Allocation), "ComponentImplmentation::Allocation");
    if (memory == nullptr)
        return nullptr;
    Allocation* allocation = new (memory) Allocation(this, configuration);
    m_allocations.append(&allocation->m_componentLink);
    return allocation;
}

Allocation* ComponentImplementation::findAllocation(const IpAddress* address, uint16_t port) const
{
    for (LinkedListLink* link = m_allocations.first(); link != nullptr; link = link->next()) {
        Allocation* allocation = ZV_LIST_ENTRY(link, Allocation, m_componentLink);
        if (ipAddressesEqual(&allocation->m_baseAddress, address) &&
            (port == 0 || allocation->m_basePort == port))
            return allocation;
    }
    return nullptr;
}

unsigned ComponentImplementation::computeFoundation(char* out, unsigned size,
                                                    IceCandidate::CANDIDATE_TYPE type,
                                                    const Allocation* allocation) const
{
    unsigned position = 0;
    LinkedListLink* link = m_allocations.first();
    for (; link != nullptr; link = link->next(), ++position) {
        if (ZV_LIST_ENTRY(link, Allocation, m_componentLink) == allocation)
            break;
    }
    unsigned offset = 0;
    switch (type) {
    case IceCandidate::CANDIDATE_TYPE_HOST:
        offset = 0;
        break;
    case IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE:
        offset = 1;
        break;
    case IceCandidate::CANDIDATE_TYPE_RELAYED:
        offset = 2;
        break;
    case IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE:
        offset = 3;
        break;
    }
    unsigned n = 1 + 4 * position + offset;
    if (size != 0)
        zv_sprintf(out, size, "%u", n);
    return n;
}

void ComponentImplementation::insertByPriority(IntrusiveList* list, CandidatePair* pair,
                                               LinkedListLink* link)
{
    // Every link of the list sits at the same place in its pair as `link` does in `pair`.
    const ptrdiff_t offset = reinterpret_cast<char*>(link) - reinterpret_cast<char*>(pair);
    for (LinkedListLink* at = list->first(); at != nullptr; at = at->next()) {
        const CandidatePair* other =
            reinterpret_cast<const CandidatePair*>(reinterpret_cast<char*>(at) - offset);
        if (other->m_priority < pair->m_priority) {
            link->addBefore(at);
            return;
        }
    }
    list->append(link);
}

CandidatePair* ComponentImplementation::createCandidatePair(const ExtendedIceCandidate* local,
                                                            const IceCandidate* remote,
                                                            const char* file, unsigned line)
{
    void* memory = getAllocator()->allocateDynamic(sizeof(CandidatePair), "Ice::CandidatePair");
    if (memory == nullptr)
        return nullptr;
    CandidatePair* pair;
    if (local->candidate.type == IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE) {
        // A server-reflexive candidate is checked from its base (RFC 5245 5.7.3).
        ExtendedIceCandidate base = *local;
        base.candidate.address = local->candidate.relatedAddress;
        base.candidate.port = local->candidate.relatedPort;
        pair = new (memory) CandidatePair(this, &base, remote, file, line);
        for (LinkedListLink* at = m_checkList.first(); at != nullptr; at = at->next()) {
            CandidatePair* existing = ZV_LIST_ENTRY(at, CandidatePair, m_checkLink);
            if (!pair->equals(existing, false))
                continue;
            if (existing->m_priority < pair->m_priority) {
                pair->prunedOther(existing);
                existing->destroy();
                break;
            }
            pair->destroy();
            return existing;
        }
        pair->m_local = *local;
    } else {
        pair = new (memory) CandidatePair(this, local, remote, file, line);
    }
    insertByPriority(&m_pairs, pair, &pair->m_pairLink);
    if (!pair->m_checkLink.isLinked())
        insertByPriority(&m_checkList, pair, &pair->m_checkLink);
    return pair;
}

void ComponentImplementation::traceMessage(const char* format, ...) const
{
    LoggingInterface* logger = getLogger();
    if (logger == nullptr)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    logger->messageInfo("%s", text);
}

} // namespace Ice
