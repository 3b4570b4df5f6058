// The agent's diagnostics text: timers, allocations, candidates and pairs of each component.
// Credentials never appear in it.
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"

#include <new>

namespace Ice {

namespace {

ComponentImplementation* debugComponent(LinkedListLink* link)
{
    return static_cast<OwnedLink<ComponentImplementation>*>(link)->m_owner;
}

char debugTypeLetter(IceCandidate::CANDIDATE_TYPE type)
{
    switch (type) {
    case IceCandidate::CANDIDATE_TYPE_HOST:
        return 'h';
    case IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE:
        return 's';
    case IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE:
        return 'p';
    case IceCandidate::CANDIDATE_TYPE_RELAYED:
        return 'r';
    }
    return 'X';
}

// "<text> %L64ums ago\n" when the time is set, else the `never` line.
void debugAge(TextWriter* writer, uint64_t now, uint64_t time, const char* set, const char* never)
{
    if (time != 0)
        writer->printf(set, now - time);
    else if (never != nullptr)
        writer->printf("%s", never);
}

void debugAllocation(TextWriter* writer, uint64_t now, unsigned index, const Allocation* a)
{
    writer->printf("   %2u. allocation %p  state:%s  base %#I:%u\n", index, a,
                   stateToString(a->state()), &a->m_baseAddress, unsigned(a->m_basePort));
    if (a->m_lastRefreshSent != 0) {
        writer->printf("      refresh request sent %L64ums ago\n", now - a->m_lastRefreshSent);
        if (a->m_lastRefreshResponse != 0) {
            writer->printf("      refresh response received %L64ums ago\n",
                           now - a->m_lastRefreshResponse);
            debugAge(writer, now, a->m_lastRefreshSuccess, "        success response %L64ums ago\n",
                     nullptr);
            debugAge(writer, now, a->m_lastRefreshError, "        error response %L64ums\n",
                     nullptr);
        } else {
            writer->printf("      not yet received refresh response\n");
        }
    } else {
        writer->printf("      not yet refreshed\n");
    }
    if (a->m_firstCreateSent != 0) {
        writer->printf("        sent first allocate request %L64ums ago\n",
                       now - a->m_firstCreateSent);
        debugAge(writer, now, a->m_lastCreateResponse,
                 "        received last allocate response %L64ums ago\n", nullptr);
        if (a->m_lastCreateErrorResponse != 0)
            writer->printf("        received last allocate error response (code:%u) %L64ums ago\n",
                           unsigned(a->m_lastCreateErrorCode), now - a->m_lastCreateErrorResponse);
    } else {
        writer->printf("      never sent allocate request\n");
    }
    if (a->isMsEdgeServer()) {
        if (a->m_lastSetActiveDestinationSent != 0) {
            writer->printf("        sent set active destination request %L64ums ago\n",
                           now - a->m_lastSetActiveDestinationSent);
            debugAge(writer, now, a->m_activeDestinationConfirmed,
                     "        received last set active destination success response %L64ums "
                     "ago\n",
                     nullptr);
            debugAge(writer, now, a->m_lastActiveDestinationError,
                     "        received last set active destination error response %L64ums ago\n",
                     nullptr);
        } else {
            writer->printf("        never sent set active destination request\n");
        }
    }
    if (a->m_bandwidthKnown)
        writer->printf("         MS bandwidth %u\n", a->m_bandwidth);
    if (a->m_relayedKnown)
        writer->printf("         relay %I:%u\n", &a->m_relayedAddress, unsigned(a->m_relayedPort));
    if (a->m_mappedKnown)
        writer->printf("         mapped %I:%u\n", &a->m_mappedAddress, unsigned(a->m_mappedPort));
    for (LinkedListLink* l = a->m_channels.first(); l != nullptr; l = l->next()) {
        const Channel* channel = ZV_LIST_ENTRY(l, Channel, m_allocationLink);
        writer->printf("           channel 0x%X %I:%u\n", unsigned(channel->m_number),
                       &channel->m_peerAddress, unsigned(channel->m_peerPort));
        debugAge(writer, now, channel->m_bindRequestSent,
                 "             bind request sent %L64ums ago\n",
                 "             bind request not yet sent\n");
        debugAge(writer, now, channel->m_bound, "             bind response received %L64ums ago\n",
                 "             not yet received bind response\n");
    }
}

void debugPair(TextWriter* writer, uint64_t now, unsigned index, const CandidatePair* pair,
               bool selected)
{
    writer->printf("  %s  %02u  l:%u %I:%u   r:%u %I:%u  %s  state:%u (p:%L64u) nom:%u res:%u",
                   selected ? "******" : "", index, unsigned(pair->m_local.candidate.type),
                   &pair->m_local.candidate.address, unsigned(pair->m_local.candidate.port),
                   unsigned(pair->m_remote.type), &pair->m_remote.address,
                   unsigned(pair->m_remote.port), pair->m_valid_link.isLinked() ? "val" : "",
                   unsigned(pair->m_state), pair->m_priority, unsigned(pair->m_nominate),
                   unsigned(pair->m_nominationConfirmed));
    debugAge(writer, now, pair->m_succeededTimestamp, "\n    first succeeded %L64ums ago", nullptr);
    debugAge(writer, now, pair->m_keepaliveFailureTimestamp, "\n    keepalive failure %L64ums ago",
             nullptr);
    writer->printf("\n    created %s:%u", pair->m_creatorFile, pair->m_creatorLine);
    if (pair->m_prunedAndReplaced)
        writer->printf("\n    pruned and replaced:\n        l:%u %I:%u   r:%u %I:%u",
                       unsigned(pair->m_replacedLocal.candidate.type),
                       &pair->m_replacedLocal.candidate.address,
                       unsigned(pair->m_replacedLocal.candidate.port),
                       unsigned(pair->m_replacedRemote.type), &pair->m_replacedRemote.address,
                       unsigned(pair->m_replacedRemote.port));
    writer->printf("\n   RTT estimate: %L64ums\n", pair->m_rtt);
    if (pair->m_checkAttemptedTimestamp != 0) {
        writer->printf("   check last attempted %L64ums ago\n",
                       now - pair->m_checkAttemptedTimestamp);
        if (pair->m_checkSentTimestamp != 0) {
            writer->printf("   check last sent %L64ums ago\n", now - pair->m_checkSentTimestamp);
            debugAge(writer, now, pair->m_lastCheckSuccessResponseTimestamp,
                     "   check last response %L64ums ago\n", nullptr);
            debugAge(writer, now, pair->m_lastErrorResponseTimestamp,
                     "   check last error response %L64ums ago\n", nullptr);
            if (pair->m_lastCheckSuccessResponseTimestamp == 0 &&
                pair->m_lastErrorResponseTimestamp == 0)
                writer->printf("   check response never received\n");
        } else {
            writer->printf("   check never sent\n");
        }
    } else {
        writer->printf("   check never attempted");
        debugAge(writer, now, pair->m_checkCreationAttemptTimestamp,
                 "; last create attempt %L64ums ago\n", "; create never attempted\n");
    }
}

} // namespace

void Agent::writeDebug(TextWriter* writer)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    const uint64_t now = zv_timer_now();
    writer->printf("ICE Agent %p", this);
    if (m_configuration.name[0] != 0)
        writer->printf(" '%s'", m_configuration.name);
    writer->printf(" (%u components)\n", m_component_list.count());
    debugAge(writer, now, m_activationTime, " activated %L64ums ago\n", " not yet activated\n");
    writer->printf(m_iceCompleteSignalled ? " signalled ice complete\n"
                                          : " not signalled ice complete\n");
    debugAge(writer, now, m_nominatedCandidateTime,
             " componentNominatedCandidate last called %L64ums ago\n",
             " componentNominatedCandidate never called\n");
    debugAge(writer, now, m_significantChangeTime,
             " last significant change on remote candidate reprogram %L64ums ago\n",
             " last significant change on remote candidate reprogram - never\n");
    debugAge(writer, now, m_candidateSetupTimerFiredTime,
             " candidate setup timer fired %L64ums ago\n", nullptr);

    ExtendedIceCandidate* locals = new (std::nothrow) ExtendedIceCandidate[MAX_HOST_CANDIDATES];
    for (LinkedListLink* c = m_component_list.first(); c != nullptr; c = c->next()) {
        ComponentImplementation* component = debugComponent(c);
        writer->printf("  ComponentId %u\n", component->componentId());
        if (component->m_configuration.turnServerName[0] != 0) {
            writer->printf(" TURN: configuration hostname \"%s\" - ",
                           component->m_configuration.turnServerName);
            const bool v4 = ipAddressIsValid(&component->m_turnServerIpv4);
            const bool v6 = ipAddressIsValid(&component->m_turnServerIpv6);
            if (v4)
                writer->printf("IPv4 address: %I   ", &component->m_turnServerIpv4);
            if (v6)
                writer->printf("IPv6 address: %#I   ", &component->m_turnServerIpv6);
            if (!v4 && !v6)
                writer->printf("unresolved address");
            writer->printf("\n");
        }
        writer->printf("    Trans %u, Candidates %u, Allocations %u\n",
                       component->m_transactions.count(), component->m_pairs.count(),
                       component->m_allocations.count());
        unsigned index = 0;
        for (LinkedListLink* l = component->m_allocations.first(); l != nullptr; l = l->next())
            debugAllocation(writer, now, ++index, ZV_LIST_ENTRY(l, Allocation, m_componentLink));
        writer->printf("    Keepalives\n");
        debugAge(writer, now, component->m_lastKeepaliveReceived,
                 "  Last keepalive received %L64ums ago\n", "  No keepalive ever received\n");
        debugAge(writer, now, component->m_lastKeepaliveResponseReceived,
                 "  Last keepalive response received %L64ums ago\n",
                 "  No keepalive reponse ever received\n");
        LinkedListLink* firstValid = component->m_validList.first();
        const CandidatePair* valid = firstValid != nullptr
                                         ? ZV_LIST_ENTRY(firstValid, CandidatePair, m_valid_link)
                                         : nullptr;
        if (valid != nullptr && valid->m_keepaliveSentTimestamp != 0)
            writer->printf("  Last keepalive sent %L64ums ago\n",
                           now - valid->m_keepaliveSentTimestamp);
        else
            writer->printf(valid != nullptr ? "  Keepalive never sent; valid pair\n"
                                            : "  Keepalive never sent; no valid pair\n");
        const unsigned localCount =
            locals != nullptr
                ? component->getExtendedLocalIceCandidates(locals, MAX_HOST_CANDIDATES)
                : 0;
        writer->printf("    Local candidates %u  \n", localCount);
        for (unsigned i = 0; i < localCount; ++i)
            writer->printf("     %02u. type:%c foundation:\"%s\"  %s \n", i + 1,
                           debugTypeLetter(locals[i].candidate.type),
                           locals[i].candidate.foundation, locals[i].vpn ? "VPN" : "");
        writer->printf("    Candidate Pairs:\n");
        index = 0;
        for (LinkedListLink* l = component->m_pairs.first(); l != nullptr; l = l->next()) {
            const CandidatePair* pair = ZV_LIST_ENTRY(l, CandidatePair, m_pairLink);
            debugPair(writer, now, ++index, pair,
                      m_nominatedInformationValid && pair == component->m_selectedPair);
        }
        const NominatedCandidate* entry = nullptr;
        for (unsigned i = 0; m_nominatedInformationValid && i < m_nominatedInformation.count; ++i)
            if (m_nominatedInformation.candidates[i].componentId == component->componentId())
                entry = &m_nominatedInformation.candidates[i];
        if (entry == nullptr)
            writer->printf("    ICE not yet completed\n");
        else if (entry->viaChannel)
            writer->printf("    ICE remote %I:%u channel 0x%0X (%I:%u) \n",
                           &entry->destinationAddress, unsigned(entry->destinationPort),
                           unsigned(entry->channelNumber), &entry->peerAddress,
                           unsigned(entry->peerPort));
        else
            writer->printf("    ICE remote %I:%u  \n", &entry->destinationAddress,
                           unsigned(entry->destinationPort));
        writer->printf("\n");
    }
    delete[] locals;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

} // namespace Ice
