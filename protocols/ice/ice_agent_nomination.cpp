// The agent's choice of nominated pairs across its components, the ICE-complete signal, the
// keepalive round of nominated pairs and TURN bindings, and the candidate summary.
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"

#include <cstring>

namespace Ice {

namespace {

const uint64_t kNominationKeepaliveMs = 5000;

ComponentImplementation* nominationComponent(LinkedListLink* link)
{
    return link != nullptr ? static_cast<OwnedLink<ComponentImplementation>*>(link)->m_owner
                           : nullptr;
}

CandidatePair* firstValidPair(const ComponentImplementation* component)
{
    LinkedListLink* link = component->m_validList.first();
    return link != nullptr ? ZV_LIST_ENTRY(link, CandidatePair, m_valid_link) : nullptr;
}

bool pairNominated(const CandidatePair* pair)
{
    return pair->m_nominate && pair->m_nominationConfirmed;
}

Allocation* pairAllocation(const CandidatePair* pair)
{
    return pair->m_component->findAllocation(&pair->m_baseAddress, pair->m_basePort);
}

bool sameEntry(const NominatedCandidate* a, const NominatedCandidate* b)
{
    if (a->localPort != b->localPort || !ipAddressesEqual(&a->localAddress, &b->localAddress) ||
        a->destinationPort != b->destinationPort ||
        !ipAddressesEqual(&a->destinationAddress, &b->destinationAddress) ||
        a->viaChannel != b->viaChannel)
        return false;
    return !a->viaChannel || (a->channelNumber == b->channelNumber && a->peerPort == b->peerPort &&
                              ipAddressesEqual(&a->peerAddress, &b->peerAddress));
}

} // namespace

bool Agent::fillNominatedCandidate(NominatedCandidate* entry, CandidatePair* pair)
{
    ComponentImplementation* component = pair->m_component;
    Allocation* allocation = pairAllocation(pair);
    if (allocation == nullptr) {
        traceMessage("componentNominatedCandidate pair ptr %p no allocation for %#I:%u", pair,
                     &pair->m_baseAddress, unsigned(pair->m_basePort));
        return false;
    }
    memset(entry, 0, sizeof *entry);
    entry->componentId = component->componentId();
    entry->localAddress = pair->m_baseAddress;
    entry->localPort = pair->m_basePort;
    const bool tcp = allocation->isTcpTransport();
    AllocationTcpState* tcpState =
        tcp ? allocation->findTcpStateById(pair->m_tcpConnectionId) : nullptr;
    entry->tcp = tcp;
    entry->tcpConnectionId = tcpState != nullptr ? tcpState->m_id : 0;
    if (pair->m_channel) {
        entry->destinationAddress = allocation->m_turnServerAddress;
        entry->destinationPort = allocation->m_turnServerPort;
        entry->peerAddress = pair->m_remote.address;
        entry->peerPort = pair->m_remote.port;
        if (allocation->isMsEdgeServer()) {
            entry->viaChannel = tcp;
            if (!tcp && !component->setActiveDestinationForChannel(
                            &pair->m_baseAddress, pair->m_basePort, pair->m_channelNumber))
                traceMessage("component %p failed to set active destination for channel 0x%04X",
                             component, unsigned(pair->m_channelNumber));
            entry->msBandwidth = allocation->m_bandwidthKnown ? allocation->m_bandwidth : 0;
        } else {
            entry->viaChannel = !tcp;
            if (entry->viaChannel)
                entry->channelNumber = pair->m_channelNumber;
        }
    } else {
        entry->destinationAddress = pair->m_remote.address;
        entry->destinationPort = pair->m_remote.port;
        ipAddressMakeInvalid(&entry->peerAddress);
    }
    entry->rttEstimate = uint32_t(pair->m_rtt);
    entry->localCandidate = pair->m_local.candidate;
    ZV_ASSERT(entry->localCandidate.foundation[0] != 0 && "localCandidate foundation");
    CandidatePriorityParameters parameters = {pair->m_local.candidate.type, pair->m_local.vpn,
                                              pair->m_local.reducedPreference,
                                              component->componentId()};
    entry->localCandidate.priority = calculateCandidatePriority(&parameters);
    entry->remoteCandidate = pair->m_remote;
    if (tcpState != nullptr && tcpState->m_peerPort != 0) {
        entry->remoteCandidate.address = tcpState->m_peerAddress;
        entry->remoteCandidate.port = tcpState->m_peerPort;
    }
    return true;
}

bool Agent::sameNomination(const NominatedCandidateInformation* information) const
{
    if (information->count != m_nominatedInformation.count)
        return false;
    for (unsigned i = 0; i < information->count; ++i)
        if (!sameEntry(&information->candidates[i], &m_nominatedInformation.candidates[i]))
            return false;
    return true;
}

void Agent::startKeepingAlive(CandidatePair* const* pairs, unsigned count)
{
    bool handled = false;
    for (unsigned i = 0; i < count; ++i) {
        CandidatePair* pair = pairs[i];
        ComponentImplementation* component = pair->m_component;
        Allocation* allocation = pairAllocation(pair);
        if (allocation == nullptr || allocation->isTcpTransport())
            continue;
        Channel* channel =
            pair->m_channel ? allocation->findChannelByNumber(pair->m_channelNumber) : nullptr;
        Transaction* keepalive = component->createBindingIndicationKeepalive(
            &pair->m_remote.address, pair->m_remote.port, channel);
        if (keepalive == nullptr) {
            traceMessage("$RED$failed to create keeepalive transaction");
        } else {
            keepalive->setLocalAddress(&pair->m_baseAddress, pair->m_basePort);
            keepalive->sendData();
            pair->m_keepaliveSentTimestamp = zv_timer_now();
        }
        // An outstanding check carries USE-CANDIDATE from its next transmission on.
        if (!pair->m_nominationSent && pair->m_checkTransaction == nullptr)
            component->createConnectivityCheck(pair);
        component->m_selectedPair = pair;
        handled = true;
    }
    if (handled)
        resetKeepaliveTimer();
}

void Agent::componentNominatedCandidate()
{
    m_nominatedCandidateTime = zv_timer_now();
    ZV_ASSERT(m_component_list.count() <= MAX_COMPONENTS_PER_AGENT &&
              "m_component_list.length() <= MAX_COMPONENTS_PER_AGENT");
    ComponentImplementation* a = nominationComponent(m_component_list.first());
    if (a == nullptr)
        return;
    CandidatePair* pair1 = firstValidPair(a);
    if (pair1 == nullptr) {
        traceMessage("componentNominatedCandidate pair1 == NULL");
        return;
    }
    const bool lync = m_configuration.lyncCompatibility;
    CandidatePair* chosen[MAX_COMPONENTS_PER_AGENT] = {};
    unsigned numPairs = 0;
    ComponentImplementation* b = otherComponent(a);
    if (b == nullptr) {
        ZV_ASSERT(pair1->m_state == Succeeded && "pair1->m_state == Succeeded");
        if (!pairNominated(pair1))
            return;
        chosen[numPairs++] = pair1;
    } else {
        CandidatePair* pair2 = firstValidPair(b);
        if (pair2 == nullptr)
            return;
        if (lync && pair1->m_lastCheckSuccessResponseTimestamp == 0 &&
            pair2->m_lastCheckSuccessResponseTimestamp == 0)
            traceMessage("componentNominatedCandidate check response timestamps are zero for both "
                         "components");
        ComponentImplementation* outer = pair2->m_priority > pair1->m_priority ? b : a;
        ComponentImplementation* inner = outer == a ? b : a;
        for (LinkedListLink* o = outer->m_validList.first(); o != nullptr && numPairs == 0;
             o = o->next()) {
            CandidatePair* outerPair = ZV_LIST_ENTRY(o, CandidatePair, m_valid_link);
            ZV_ASSERT(outerPair->m_state == Succeeded && "outerPair->m_state == Succeeded");
            if (!lync && outerPair->m_lastCheckSuccessResponseTimestamp == 0) {
                traceMessage("componentNominatedCandidate outerPair "
                             "m_lastCheckSuccessResponseTimestamp==0");
                continue;
            }
            if (!pairNominated(outerPair)) {
                traceMessage("componentNominatedCandidate outerPair nom:%u nom_res:%u",
                             unsigned(outerPair->m_nominate),
                             unsigned(outerPair->m_nominationConfirmed));
                continue;
            }
            Allocation* outerAllocation = pairAllocation(outerPair);
            if (outerAllocation == nullptr) {
                traceMessage("componentNominatedCandidate outerPair no outerAllocation for %#I:%u",
                             &outerPair->m_baseAddress, unsigned(outerPair->m_basePort));
                continue;
            }
            for (LinkedListLink* i = inner->m_validList.first(); i != nullptr; i = i->next()) {
                CandidatePair* innerPair = ZV_LIST_ENTRY(i, CandidatePair, m_valid_link);
                ZV_ASSERT(innerPair->m_state == Succeeded && "innerPair->m_state == Succeeded");
                if (!lync && innerPair->m_lastCheckSuccessResponseTimestamp == 0)
                    continue;
                if (strcmp(innerPair->m_local.candidate.foundation,
                           outerPair->m_local.candidate.foundation) != 0) {
                    traceMessage("componentNominatedCandidate foundation mismatch \"%s\" \"%s\"",
                                 outerPair->m_local.candidate.foundation,
                                 innerPair->m_local.candidate.foundation);
                    continue;
                }
                Allocation* innerAllocation = pairAllocation(innerPair);
                if (innerAllocation == nullptr) {
                    traceMessage("componentNominatedCandidate innerPair no innerAllocation for "
                                 "%#I:%u",
                                 &innerPair->m_baseAddress, unsigned(innerPair->m_basePort));
                    continue;
                }
                if (outerPair->m_channel != innerPair->m_channel ||
                    !ipAddressesEqual(&outerPair->m_remote.address, &innerPair->m_remote.address))
                    continue;
                if (outerPair->m_channel &&
                    (outerAllocation->m_turnServerPort != innerAllocation->m_turnServerPort ||
                     !ipAddressesEqual(&outerAllocation->m_turnServerAddress,
                                       &innerAllocation->m_turnServerAddress)))
                    continue;
                ZV_ASSERT(outerPair->m_valid_link.isLinked() && innerPair->m_valid_link.isLinked());
                chosen[numPairs++] = outerPair;
                chosen[numPairs++] = innerPair;
                break;
            }
        }
    }
    if (numPairs < m_component_list.count()) {
        traceMessage("componentNominatedCandidate numPairs %u less than number of components %u",
                     numPairs, m_component_list.count());
        return;
    }
    ZV_ASSERT(numPairs <= MAX_COMPONENTS_PER_AGENT && "numPairs <= MAX_COMPONENTS_PER_AGENT");

    NominatedCandidateInformation information;
    memset(&information, 0, sizeof information);
    information.controlling = m_controlling;
    information.count = uint16_t(numPairs);
    for (unsigned i = 0; i < numPairs; ++i)
        if (!fillNominatedCandidate(&information.candidates[i], chosen[i]))
            return;
    if (m_iceCompleteSignalled && m_nominatedInformationValid && sameNomination(&information)) {
        traceMessage("componentNominatedCandidate no change in signalled ICE candidates");
        return;
    }
    m_nominatedInformation = information;
    m_nominatedInformationValid = true;
    startKeepingAlive(chosen, numPairs);

    if (m_iceCompleteSignalled || m_configuration.iceCompleteSignalDelay == 0 ||
        m_iceCompleteSignalTimerFiredForNomination) {
        m_iceCompleteSignalled = true;
        m_owner->iceComplete(&m_nominatedInformation);
    } else if (!m_iceCompleteSignalTimerArmed) {
        m_iceCompleteSignalTimerArmed = true;
        m_iceCompleteSignalTimer->set(zv_timer_now() + m_configuration.iceCompleteSignalDelay,
                                      iceCompleteSignalTimeoutFn, this);
    }
}

void Agent::handleKeepaliveTimeout()
{
    const uint64_t now = zv_timer_now();
    for (LinkedListLink* c = m_component_list.first(); c != nullptr; c = c->next()) {
        ComponentImplementation* component = nominationComponent(c);
        // NAT bindings towards the TURN servers.
        for (LinkedListLink* l = component->m_allocations.first(); l != nullptr; l = l->next()) {
            Allocation* allocation = ZV_LIST_ENTRY(l, Allocation, m_componentLink);
            if (allocation->state() < WaitingForReservationToken ||
                allocation->state() > DestroyAllocationPending)
                continue;
            Transaction* binding = component->createBindingIndicationKeepalive(
                &allocation->m_turnServerAddress, allocation->m_turnServerPort, nullptr);
            if (binding == nullptr) {
                traceMessage("$RED$failed to create NAT binding keeepalive transaction");
                continue;
            }
            binding->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
            binding->sendData();
        }
        for (LinkedListLink* l = component->m_validList.first(); l != nullptr; l = l->next()) {
            CandidatePair* pair = ZV_LIST_ENTRY(l, CandidatePair, m_valid_link);
            if (!pairNominated(pair))
                continue;
            Allocation* allocation = pairAllocation(pair);
            if (allocation == nullptr) {
                traceMessage("allocation == NULL when keeping pair %p alive", pair);
                continue;
            }
            if (pair->m_channel &&
                (allocation->state() == DestroyAllocationSent || allocation->state() == Destroyed))
                continue;
            Transaction* made = nullptr;
            if (pair->m_googleIce) {
                made = pair->m_checkTransaction != nullptr
                           ? static_cast<Transaction*>(pair->m_checkTransaction)
                           : component->createConnectivityCheck(pair);
            } else if (m_configuration.lyncCompatibility) {
                Channel* channel = pair->m_channel
                                       ? allocation->findChannelByNumber(pair->m_channelNumber)
                                       : nullptr;
                made = component->createBindingIndicationKeepalive(&pair->m_remote.address,
                                                                   pair->m_remote.port, channel);
                if (made != nullptr) {
                    made->setLocalAddress(&pair->m_baseAddress, pair->m_basePort);
                    made->sendData();
                }
            } else if (pair->m_checkTransaction != nullptr) {
                // The last keepalive check is still retransmitting: its give-up fails the pair.
                made = static_cast<Transaction*>(pair->m_checkTransaction);
            } else {
                made = component->createConnectivityCheck(pair);
                if (made != nullptr)
                    made->markAsKeepaliveRequest();
            }
            if (made == nullptr)
                traceMessage("failed to create ICE keeepalive transaction");
            else
                pair->m_keepaliveSentTimestamp = now;
        }
    }
    resetKeepaliveTimer();
}

bool Agent::getComponentInformation(CandidateInformation* information)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    if (!m_candidateInformationSignalled) {
        traceMessage("$RED$calling getComponentInformation before ice stack has signalled to "
                     "application");
        zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
        return false;
    }
    information->componentCount = 0;
    for (LinkedListLink* c = m_component_list.first(); c != nullptr; c = c->next()) {
        ComponentImplementation* component = nominationComponent(c);
        ComponentCandidateInformation& record =
            information->components[information->componentCount++];
        record.componentId = component->componentId();
        record.allocationCount = 0;
        for (LinkedListLink* l = component->m_allocations.first();
             l != nullptr && record.allocationCount < MAX_ALLOCATIONS_PER_COMPONENT_INFORMATION;
             l = l->next())
            ZV_LIST_ENTRY(l, Allocation, m_componentLink)
                ->getCandidates(&record.allocations[record.allocationCount++]);
    }
    if (information->componentCount == 2) {
        ComponentCandidateInformation& first = information->components[0];
        ComponentCandidateInformation& second = information->components[1];
        for (unsigned i = 0; i < first.allocationCount; ++i) {
            AllocationCandidates& mine = first.allocations[i];
            AllocationCandidates* partner = nullptr;
            for (unsigned j = 0; j < second.allocationCount && partner == nullptr; ++j)
                if (ipAddressesEqual(&second.allocations[j].baseAddress, &mine.baseAddress))
                    partner = &second.allocations[j];
            if (partner != nullptr && partner->mapped == mine.mapped &&
                partner->relayed == mine.relayed)
                continue;
            mine.mapped = mine.relayed = false;
            if (partner != nullptr)
                partner->mapped = partner->relayed = false;
        }
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return true;
}

} // namespace Ice
