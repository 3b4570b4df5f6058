// The component's connectivity checks (RFC 5245 7): one new check every 20 ms in pair priority
// order with triggered checks first, the answers to the peer's checks, the valid list and the
// nomination rule (every successful check nominates its valid pair; the agent chooses across
// the components). A peer's request counts only when its credentials are ours, and a response
// only when it is signed with the peer's password.
#include "common/logging/logging_interface.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"

#include <cstring>
#include <new>

namespace Ice {

namespace {

const uint64_t kCheckPacingMs = 20; // RFC 5245 Ta
const char kPeerSoftware[] = "Zavelin";
const unsigned kPeerSoftwareLength = sizeof kPeerSoftware - 1;

bool checksSameEndpoint(const IpAddress* a, uint16_t aPort, const IpAddress* b, uint16_t bPort)
{
    return aPort == bPort && ipAddressesEqual(a, b);
}

bool checksVerifyIntegrity(const Stun::Message* message, const char* password, bool lync)
{
    const unsigned length = unsigned(strlen(password));
    if (length == 0)
        return false;
    const unsigned char* key = reinterpret_cast<const unsigned char*>(password);
    if (message->verifyMessageIntegrity(key, length))
        return true;
    return lync && message->verifyMessageIntegrityPaddingToMultipleOf64(key, length);
}

// R − (F + S), with S the time the peer's copy of our transmission count says the answered
// request waited behind its predecessors (0, 50, 150, 350 ... ms).
uint64_t checksRoundTrip(uint64_t received, uint64_t firstSent, unsigned transmission)
{
    uint64_t waited = 0;
    for (unsigned i = 1; i < transmission; ++i)
        waited = 2 * waited + 50;
    if (received > firstSent + waited)
        return received - (firstSent + waited);
    if (received > firstSent)
        return received - firstSent;
    return 1;
}

} // namespace

// ---- pacing ----

void ComponentImplementation::setCheckTimer()
{
    if (m_checkTimer != nullptr)
        m_checkTimer->set(zv_timer_now() + kCheckPacingMs, checkTimerFn, this);
}

void ComponentImplementation::checkTimerFn(void* argument)
{
    ComponentImplementation* component = static_cast<ComponentImplementation*>(argument);
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    component->m_checkTimerFired = true;
    if (component->m_agent != nullptr)
        component->m_agent->queueComponentTimeout(component);
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
}

void ComponentImplementation::performChecks()
{
    if (performTriggeredCheck())
        return;
    for (LinkedListLink* link = m_checkList.first(); link != nullptr; link = link->next()) {
        CandidatePair* pair = ZV_LIST_ENTRY(link, CandidatePair, m_checkLink);
        if (pair->m_checkTransaction != nullptr ||
            (pair->m_state != Frozen && pair->m_state != Waiting))
            continue;
        if (pair->m_state == Frozen)
            pair->setStateWrapped(Waiting, __LINE__);
        if (pair->m_checkTransaction == nullptr)
            createConnectivityCheck(pair);
        if (pair->m_checkTransaction != nullptr)
            pair->setStateWrapped(InProgress, __LINE__);
        setCheckTimer();
        return;
    }
}

bool ComponentImplementation::performTriggeredCheck()
{
    LinkedListLink* first = m_triggeredChecks.first();
    if (first == nullptr)
        return false;
    traceMessage("performing triggered check");
    CandidatePair* pair = ZV_LIST_ENTRY(first, CandidatePair, m_checkLink);
    if (pair->m_checkTransaction == nullptr)
        createConnectivityCheck(pair);
    if (pair->m_checkTransaction != nullptr) {
        pair->m_checkLink.unlink();
        insertByPriority(&m_checkList, pair, &pair->m_checkLink);
        pair->setStateWrapped(InProgress, __LINE__);
    }
    setCheckTimer();
    return true;
}

void ComponentImplementation::ensureCandidateOnValidList(CandidatePair* pair)
{
    if (!pair->m_valid_link.isLinked())
        insertByPriority(&m_validList, pair, &pair->m_valid_link);
}

void ComponentImplementation::refreshNominatedPair()
{
    for (LinkedListLink* link = m_validList.first(); link != nullptr;) {
        CandidatePair* pair = ZV_LIST_ENTRY(link, CandidatePair, m_valid_link);
        // A triggered check takes the pair off the valid list until it succeeds again.
        link = link->next();
        traceMessage("refreshNominatedPair component:%p validLength:%u pair:%p nom:%u res:%u", this,
                     m_validList.count(), pair, unsigned(pair->m_nominate),
                     unsigned(pair->m_nominationConfirmed));
        if (!pair->m_nominate) {
            traceMessage("nominated pair %p - sending triggered check", pair);
            pair->m_nominate = true;
            pair->m_checkLink.unlink();
            m_triggeredChecks.append(&pair->m_checkLink);
            performTriggeredCheck();
        } else if (pair->m_nominationConfirmed) {
            ZV_ASSERT(m_agent != nullptr && "m_agent");
            m_agent->componentNominatedCandidate();
        }
    }
}

// ---- the peer's checks ----

namespace {

// RFC 5245 7.2.1 with the short-term credential of RFC 5389 10.1: the user name starts with
// our fragment (then a colon, or the peer's fragment in the old Google form) and the request is
// signed with our password.
bool checksRequestAuthentic(const Stun::Message* message, const Agent* agent)
{
    if (message->countAttribute(Stun::Fingerprint) != 0 && !message->verifyFingerprint())
        return false;
    char username[520];
    const unsigned length = message->findAttributeString(Stun::Username, username, sizeof username);
    if (length == 0 || length >= sizeof username)
        return false;
    const char* ours = agent->m_localAttributes.ufrag;
    const size_t oursLength = strlen(ours);
    if (oursLength == 0 || strncmp(username, ours, oursLength) != 0)
        return false;
    const char* rest = username + oursLength;
    const char* theirs = agent->m_remoteAttributes.ufrag;
    const bool google = agent->m_remote_agent_attributes_set && theirs[0] != 0 &&
                        strncmp(rest, theirs, strlen(theirs)) == 0;
    if (rest[0] != ':' && !google)
        return false;
    return checksVerifyIntegrity(message, agent->m_localAttributes.password,
                                 agent->m_configuration.lyncCompatibility ||
                                     message->countAttribute(Stun::ImplementationVersion) != 0);
}

} // namespace

void ComponentImplementation::handleStunBindingRequest(const Stun::Message* message,
                                                       const IpAddress* local, uint16_t localPort,
                                                       const IpAddress* remote, uint16_t remotePort,
                                                       Channel* channel)
{
    if (m_agent == nullptr)
        return;
    if (!checksRequestAuthentic(message, m_agent)) {
        traceMessage("$RED$dropping unauthenticated binding request from %#I:%u", remote,
                     unsigned(remotePort));
        return;
    }
    const bool useCandidate = message->findAttributeFlag(Stun::UseCandidate);
    CandidatePair* pair = nullptr;
    for (LinkedListLink* link = m_pairs.first(); link != nullptr && pair == nullptr;
         link = link->next()) {
        CandidatePair* candidate = ZV_LIST_ENTRY(link, CandidatePair, m_pairLink);
        if (channel != nullptr
                ? candidate->m_channel && candidate->m_channelNumber == channel->m_number
                : !candidate->m_channel &&
                      checksSameEndpoint(&candidate->m_remote.address, candidate->m_remote.port,
                                         remote, remotePort))
            pair = candidate;
    }
    const bool controlling = m_agent->m_controlling;
    if (pair != nullptr) {
        traceMessage("$RED$STUN BINDING REQUEST use_candidate:%u candidate:%p  %I:%u  channel:%p  "
                     "(component:%p) controlling:%u candidate->m_state:%u",
                     unsigned(useCandidate), pair, remote, unsigned(remotePort), channel, this,
                     unsigned(controlling), unsigned(pair->m_state));
        pair->m_tcpConnectionId = message->m_tcpConnectionId;
        if (useCandidate) {
            const bool lync = m_agent->m_configuration.lyncCompatibility;
            if (lync)
                pair->setStateWrapped(Succeeded, __LINE__);
            if (m_owner != nullptr)
                m_owner->bindingReceived(message, local, localPort, remote, remotePort);
            m_lastKeepaliveReceived = zv_timer_now();
            if (lync || !controlling) {
                if (pair->m_state == InProgress) {
                    pair->m_nominate = true;
                } else if (pair->m_state == Succeeded) {
                    ensureCandidateOnValidList(pair);
                    pair->m_checkLink.unlink();
                    pair->m_nominate = true;
                    pair->m_nominationConfirmed = true;
                    refreshNominatedPair();
                }
            }
        }
        createConnectivityCheckResponse(message, local, localPort, remote, remotePort, channel,
                                        pair);
        return;
    }

    Allocation* allocation = findAllocation(local, localPort);
    if (allocation == nullptr)
        return;
    // RFC 5245 7.2.1.3: the source is a peer-reflexive candidate of the peer.
    IceCandidate learned = {};
    learned.type = IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE;
    learned.transport = allocation->m_configuration.transport;
    uint32_t priority = 0;
    message->findAttributeU32(Stun::Priority, &priority);
    learned.priority = priority;
    learned.address = *remote;
    learned.port = remotePort;
    ipAddressMakeUnspecified(&learned.relatedAddress, remote->type);
    computeFoundation(learned.foundation, sizeof learned.foundation,
                      IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE, allocation);
    ExtendedIceCandidate own = {};
    own.candidate.type = channel != nullptr ? IceCandidate::CANDIDATE_TYPE_RELAYED
                                            : IceCandidate::CANDIDATE_TYPE_HOST;
    own.candidate.transport = allocation->m_configuration.transport;
    // The relayed candidate is the allocation's relayed address; the peer sits behind it.
    own.candidate.address = channel != nullptr ? allocation->m_relayedAddress : *local;
    own.candidate.port = channel != nullptr ? allocation->m_relayedPort : localPort;
    ipAddressMakeUnspecified(&own.candidate.relatedAddress, local->type);
    CandidatePriorityParameters parameters = {own.candidate.type, allocation->m_configuration.vpn,
                                              allocation->m_configuration.reducedPreference,
                                              m_componentId};
    own.candidate.priority = calculateCandidatePriority(&parameters);
    computeFoundation(own.candidate.foundation, sizeof own.candidate.foundation, own.candidate.type,
                      allocation);
    own.vpn = allocation->m_configuration.vpn;
    own.reducedPreference = allocation->m_configuration.reducedPreference;
    own.baseAddress = *local;
    own.basePort = localPort;
    if (findCandidatePair(&own.candidate, &learned) == nullptr) {
        CandidatePair* made = createCandidatePair(&own, &learned, __FILE__, __LINE__);
        if (made != nullptr) {
            if (channel != nullptr)
                made->setChannelNumber(channel->m_number);
            made->m_tcpConnectionId = message->m_tcpConnectionId;
            made->m_checkLink.unlink();
            m_triggeredChecks.append(&made->m_checkLink);
            performTriggeredCheck();
        }
    }
    traceMessage("$RED$STUN BINDING REQUEST use_candidate:%u candidate:%p  %I:%u  channel:%p  "
                 "(component:%p) controlling:%u",
                 unsigned(useCandidate), static_cast<void*>(nullptr), remote, unsigned(remotePort),
                 channel, this, unsigned(controlling));
    createConnectivityCheckResponse(message, local, localPort, remote, remotePort, channel,
                                    nullptr);
}

// ---- answers to our checks ----

bool ComponentImplementation::handleStunBindingResponse(const Stun::Message* message,
                                                        Transaction* transaction,
                                                        const IpAddress* local, uint16_t localPort,
                                                        const IpAddress* remote,
                                                        uint16_t remotePort)
{
    CandidatePair* pair = findCandidatePair(transaction);
    if (pair == nullptr) {
        traceMessage("stun binding response for unknown candidate pair");
        return true;
    }
    if (m_agent == nullptr ||
        (message->countAttribute(Stun::Fingerprint) != 0 && !message->verifyFingerprint()) ||
        !checksVerifyIntegrity(message, m_agent->m_remoteAttributes.password,
                               m_agent->m_configuration.lyncCompatibility)) {
        // Unsigned or forged: as if never received, so the check goes on retransmitting.
        traceMessage("$RED$dropping unverified binding answer from %#I:%u", remote,
                     unsigned(remotePort));
        return false;
    }
    const uint64_t now = zv_timer_now();
    if (transaction->m_keepalive) {
        m_lastKeepaliveResponseReceived = now;
        pair->m_lastCheckSuccessResponseTimestamp = now;
        return true;
    }
    Allocation* allocation = findAllocation(local, localPort);
    if (allocation == nullptr) {
        if (LoggingInterface* logger = getLogger())
            logger->messageError("$RED$handleStunBindingResponse, allocation==NULL");
        return true;
    }

    if (message->getClass() == Stun::Error) {
        pair->m_lastErrorResponseTimestamp = now;
        unsigned code = 0;
        char reason[65];
        if (!message->findAttributeError(&code, reason, sizeof reason)) {
            if (LoggingInterface* logger = getLogger())
                logger->messageInfo("$GREEN$no error code attribute (%s)",
                                    "handleStunBindingResponse");
            return true;
        }
        if (code == 487) {
            // RFC 5245 7.1.3.1: take the other role and check the pair again at once.
            if (transaction->m_message.m_roleSent != 0) {
                traceMessage("$MAGENTA$agent changing to controlled role");
                m_agent->m_controlling = false;
            } else {
                traceMessage("$MAGENTA$agent changing to controlling role");
                m_agent->m_controlling = true;
            }
            pair->m_checkTransaction = nullptr;
            pair->setStateWrapped(Waiting, __LINE__);
            pair->m_checkLink.unlink();
            m_triggeredChecks.append(&pair->m_checkLink);
            performTriggeredCheck();
            return true;
        }
        bool unauthorized = false;
        for (const char* at = reason; *at != 0 && !unauthorized; ++at)
            unauthorized = strncasecmp(at, "Unauthorized", 12) == 0;
        if (unauthorized || code == 0 || code == 401 || code == 430)
            return false;
        if (code == 245) {
            if (pair->m_googleIce)
                return true;
            pair->m_googleIce = true;
            transaction->markRecentlyDestroyed();
            pair->m_checkAttemptedTimestamp = now;
            if (transaction->generateConnectivityCheck(pair, true))
                transaction->sendData();
            if (LoggingInterface* logger = getLogger())
                logger->messageInfo(
                    "google-ice response - regenerating STUN packet in google-ice format");
            return false;
        }
        if (LoggingInterface* logger = getLogger())
            logger->messageInfo("$GREEN$unhandled error code %u (%s) from %I:%u (transaction:%u)",
                                code, reason, remote, unsigned(remotePort), transaction->m_number);
        return true;
    }

    char software[64];
    const unsigned softwareLength =
        message->findAttributeString(Stun::Software, software, sizeof software);
    if (pair->m_rtt == 0 && softwareLength > kPeerSoftwareLength &&
        softwareLength < sizeof software &&
        strncmp(software, kPeerSoftware, kPeerSoftwareLength) == 0) {
        unsigned transmission = 0;
        bool digits = true;
        for (const char* at = software + kPeerSoftwareLength; *at != 0 && digits; ++at) {
            digits = *at >= '0' && *at <= '9' && transmission < 1000;
            transmission = transmission * 10 + unsigned(*at - '0');
        }
        if (digits && transmission >= 1)
            pair->m_rtt =
                checksRoundTrip(message->receiveTime(), transaction->m_firstSendCall, transmission);
    }
    pair->m_lastCheckSuccessResponseTimestamp = now;
    pair->m_checkTransaction = nullptr;

    IpAddress mapped;
    uint16_t mappedPort;
    if (!message->findAttributeXorAddress(Stun::XorMappedAddress, &mapped, &mappedPort) &&
        !message->findAttributeAddress(Stun::MappedAddress, &mapped, &mappedPort)) {
        if (LoggingInterface* logger = getLogger())
            logger->messageError("$RED$processStunBindingMessage STUN_RESPONSE failure");
        return true;
    }
    const bool mappedAddressMatched = ipAddressesEqual(&mapped, &pair->m_local.candidate.address);
    const bool mappedPortMatched = mappedPort == pair->m_local.candidate.port;
    const bool sourceMatched = ipAddressesEqual(remote, &transaction->m_destinationAddress);
    const bool remotePortMatched = remotePort == transaction->m_destinationPort;
    const bool valid =
        mappedAddressMatched && mappedPortMatched && sourceMatched && remotePortMatched;
    traceMessage("$GREEN$Bind success [map %I:%u] priority_in_request:%u  valid:%u was_nom:%u "
                 "remote %I:%u",
                 &mapped, unsigned(mappedPort), transaction->m_message.m_prioritySent,
                 unsigned(valid), unsigned(pair->m_nominate), remote, unsigned(remotePort));
    CandidatePair* validPair = valid ? pair : nullptr;
    if (!valid) {
        ExtendedIceCandidate* locals = new (std::nothrow) ExtendedIceCandidate[MAX_HOST_CANDIDATES];
        const unsigned count =
            locals != nullptr ? getExtendedLocalIceCandidates(locals, MAX_HOST_CANDIDATES) : 0;
        ExtendedIceCandidate found = {};
        bool known = false;
        for (unsigned i = 0; i < count && !known; ++i) {
            if (!checksSameEndpoint(&locals[i].candidate.address, locals[i].candidate.port, &mapped,
                                    mappedPort))
                continue;
            found = locals[i];
            known = true;
        }
        delete[] locals;
        if (!known) {
            // RFC 5245 7.1.3.2.1: the mapped address is a peer-reflexive candidate of ours.
            found.candidate.type = IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE;
            found.candidate.transport = allocation->m_configuration.transport;
            found.candidate.address = mapped;
            found.candidate.port = mappedPort;
            found.candidate.relatedAddress = transaction->m_destinationAddress;
            found.candidate.relatedPort = transaction->m_destinationPort;
            found.candidate.priority = transaction->m_message.m_prioritySent;
            if (found.candidate.priority == 0) {
                CandidatePriorityParameters parameters = {
                    IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE, allocation->m_configuration.vpn,
                    allocation->m_configuration.reducedPreference, m_componentId};
                found.candidate.priority = calculateCandidatePriority(&parameters);
            }
            computeFoundation(found.candidate.foundation, sizeof found.candidate.foundation,
                              IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE, allocation);
        }
        // RFC 5245 7.1.3.2.2: the valid pair is the one whose local candidate is the mapped
        // address (a server-reflexive one is paired through its base).
        IceCandidate key = found.candidate;
        if (known && key.type == IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE) {
            key.address = key.relatedAddress;
            key.port = key.relatedPort;
        }
        validPair = findCandidatePair(&key, &pair->m_remote);
        if (validPair == nullptr) {
            if (known)
                traceMessage("Adding non-peer type:%u candidate  %I:%u  [%I:%u]",
                             unsigned(found.candidate.type), &found.candidate.address,
                             unsigned(found.candidate.port), &found.candidate.relatedAddress,
                             unsigned(found.candidate.relatedPort));
            else
                traceMessage("New peer candidate type:%u  %I:%u  [%I:%u]",
                             unsigned(found.candidate.type), &found.candidate.address,
                             unsigned(found.candidate.port), &found.candidate.relatedAddress,
                             unsigned(found.candidate.relatedPort));
            Channel* channel = nullptr;
            if (found.candidate.type == IceCandidate::CANDIDATE_TYPE_RELAYED) {
                channel = allocation->findChannel(&pair->m_remote.address, pair->m_remote.port);
                if (channel == nullptr) {
                    channel =
                        allocation->createChannel(&pair->m_remote.address, pair->m_remote.port);
                    if (channel != nullptr)
                        channel->bind();
                }
            }
            found.baseAddress = *local;
            found.basePort = localPort;
            found.vpn = false;
            found.reducedPreference = false;
            CandidatePair* made = createCandidatePair(&found, &pair->m_remote, __FILE__, __LINE__);
            if (made != nullptr) {
                if (channel != nullptr)
                    made->setChannelNumber(channel->m_number);
                made->m_tcpConnectionId = message->m_tcpConnectionId;
                performChecks();
            }
            traceMessage("Adding candidate: %u/%u/%u", unsigned(remotePortMatched),
                         unsigned(mappedPortMatched), unsigned(sourceMatched));
            if (sourceMatched && remotePortMatched && mappedPortMatched)
                validPair = made;
        }
    }
    if (validPair != nullptr) {
        validPair->m_tcpConnectionId = message->m_tcpConnectionId;
        validPair->setStateWrapped(Succeeded, __LINE__);
        ensureCandidateOnValidList(validPair);
        validPair->m_checkLink.unlink();
        validPair->m_nominate = true;
        validPair->m_nominationConfirmed = true;
    }
    pair->setStateWrapped(Succeeded, __LINE__);
    refreshNominatedPair();
    return true;
}

} // namespace Ice
