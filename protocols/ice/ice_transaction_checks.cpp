// The connectivity check transactions (RFC 5245 7.1.2 and 7.2.1): the Binding request a pair's
// check sends, and the answer to a peer's check with its role-conflict rule. The Lync form
// (MS-ICE2) differs in the user name padding, the candidate identifier and the integrity form.
#include "common/logging/logging_interface.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"

#include <cstring>

namespace Ice {

namespace {

const char kOwnSoftware[] = "Zavelin";
const unsigned kOwnSoftwareLength = sizeof kOwnSoftware - 1;
const unsigned kCheckUsernameMax = 513;

bool checkKey(const char* password, const unsigned char** key, unsigned* length)
{
    *key = reinterpret_cast<const unsigned char*>(password);
    *length = unsigned(strlen(password));
    return *length != 0;
}

} // namespace

bool Transaction::generateConnectivityCheck(CandidatePair* pair, bool newIdentifier)
{
    Agent* agent = m_component->agent();
    if (agent == nullptr)
        return false;
    Channel* channel = nullptr;
    Allocation* allocation = m_component->findAllocation(&pair->m_baseAddress, pair->m_basePort);
    if (pair->m_local.candidate.type == IceCandidate::CANDIDATE_TYPE_RELAYED) {
        if (allocation == nullptr) {
            traceMessage("$RED$dodgy allocation  %I:%u", &pair->m_baseAddress,
                         unsigned(pair->m_basePort));
            return false;
        }
        if (allocation->state() == Destroyed) {
            traceMessage("allocation for relay candidate %#I:%u not active",
                         &pair->m_local.candidate.address, unsigned(pair->m_local.candidate.port));
            return false;
        }
        channel = allocation->findChannel(&pair->m_remote.address, pair->m_remote.port);
        if (channel == nullptr) {
            channel = allocation->createChannel(&pair->m_remote.address, pair->m_remote.port);
            if (channel == nullptr) {
                traceMessage("$RED$dodgy channel  %I:%u", &pair->m_remote.address,
                             unsigned(pair->m_remote.port));
                return false;
            }
            channel->bind();
        }
    }
    char username[kCheckUsernameMax + 1];
    zv_sprintf(username, sizeof username, pair->m_googleIce ? "%s%s" : "%s:%s",
               agent->m_remoteAttributes.ufrag, agent->m_localAttributes.ufrag);
    CandidatePriorityParameters parameters = {IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE,
                                              pair->m_local.vpn, pair->m_local.reducedPreference,
                                              m_component->componentId()};
    const uint32_t priority = calculateCandidatePriority(&parameters);
    unsigned char id[16];
    if (newIdentifier)
        Stun::generateTransactionId(id);
    else
        m_message.getId(id);
    const bool controlling = agent->m_controlling;
    const uint16_t channelNumber = channel != nullptr ? channel->m_number : 0;
    const bool useCandidate = pair->m_nominate;
    if (!m_message.initialise(Stun::Request, Stun::Binding, id, channelNumber))
        return false;
    m_message.m_tcpConnectionId = pair->m_tcpConnectionId;
    m_message.m_prioritySent = priority;
    m_message.m_roleSent = controlling ? 1 : 0;
    if ((useCandidate && !m_message.addAttributeFlag(Stun::UseCandidate)) ||
        !m_message.addAttributeU32(Stun::Priority, priority) ||
        !m_message.addAttributeU64(controlling ? Stun::IceControlling : Stun::IceControlled,
                                   agent->m_tieBreaker))
        return false;
    const unsigned char* key;
    unsigned keyLength;
    if (!agent->m_remote_agent_attributes_set ||
        !checkKey(agent->m_remoteAttributes.password, &key, &keyLength))
        return false;
    bool built;
    if (agent->m_configuration.lyncCompatibility) {
        built = m_message.addAttributeStringPaddedWithNull(Stun::Username, username) &&
                m_message.addAttributeStringPaddedWithNull(Stun::CandidateIdentifier,
                                                           pair->m_local.candidate.foundation) &&
                m_message.addAttributeU32(Stun::ImplementationVersion, 2) &&
                m_message.addAttributeMessageIntegrityPaddingToMultipleOf64(key, keyLength);
    } else {
        built = m_message.addAttributeString(Stun::Username, username);
        if (built && agent->m_configuration.softwareName[0] != 0) {
            // The count lets a peer of ours echo it back for a round-trip estimate.
            char software[160];
            zv_sprintf(software, sizeof software, "%s%u", agent->m_configuration.softwareName,
                       unsigned(m_transmissions));
            built = m_message.addAttributeString(Stun::Software, software);
        }
        built = built && m_message.addAttributeMessageIntegrity(key, keyLength);
    }
    if (!built || !m_message.addAttributeFingerprint())
        return false;
    if (channel != nullptr)
        finaliseTransactionGeneration(&allocation->m_turnServerAddress,
                                      allocation->m_turnServerPort);
    else
        finaliseTransactionGeneration(&pair->m_remote.address, pair->m_remote.port);
    setLocalAddress(&pair->m_baseAddress, pair->m_basePort);
    if (useCandidate)
        pair->m_nominationSent = true;
    return true;
}

bool Transaction::generateConnectivityCheckResponse(const Stun::Message* request,
                                                    const IpAddress* address, uint16_t port,
                                                    Channel* channel, CandidatePair* pair)
{
    Agent* agent = m_component->agent();
    if (agent == nullptr)
        return false;
    IpAddress reported = *address;
    uint16_t reportedPort = port;
    uint16_t channelNumber = 0;
    if (channel != nullptr) {
        reported = channel->m_peerAddress;
        reportedPort = channel->m_peerPort;
        channelNumber = channel->m_number;
    }
    unsigned char id[16];
    request->getId(id);
    const unsigned char* key;
    unsigned keyLength;
    const bool haveKey = checkKey(agent->m_localAttributes.password, &key, &keyLength);
    const bool msIce = request->countAttribute(Stun::ImplementationVersion) != 0;
    uint64_t theirTieBreaker;
    if (agent->m_controlling && !msIce &&
        request->findAttributeU64(Stun::IceControlling, &theirTieBreaker)) {
        // RFC 5245 7.2.1.1: the larger tie-breaker keeps the controlling role.
        if (agent->m_tieBreaker >= theirTieBreaker) {
            traceMessage("$MAGENTA$role conflict: the peer must yield (487)");
            if (!m_message.initialise(Stun::Error, Stun::Binding, id, channelNumber))
                return false;
            m_message.m_tcpConnectionId = request->m_tcpConnectionId;
            // Signed, so that a forged 487 cannot flip the peer's role.
            if (!m_message.addAttributeError(487) ||
                (haveKey && !m_message.addAttributeMessageIntegrity(key, keyLength)) ||
                !m_message.addAttributeFingerprint())
                return false;
            finaliseTransactionGeneration(
                channel != nullptr ? &channel->m_allocation->m_turnServerAddress : address,
                channel != nullptr ? channel->m_allocation->m_turnServerPort : port);
            return true;
        }
        traceMessage("$MAGENTA$agent changing to controlled role");
        agent->m_controlling = false;
    }
    if (!m_message.initialise(Stun::Response, Stun::Binding, id, channelNumber))
        return false;
    m_message.m_tcpConnectionId = request->m_tcpConnectionId;
    const bool google = pair != nullptr && pair->m_googleIce;
    if (google) {
        // An old-form peer keeps the path alive with requests, never indications: the owner hears
        // of each as of a Binding indication, and it counts as a keepalive received.
        if (ComponentOwner* owner = m_component->owner())
            owner->bindingReceived(request, &pair->m_baseAddress, pair->m_basePort, address, port);
        m_component->m_lastKeepaliveReceived = zv_timer_now();
    }
    bool built =
        google ? m_message.addAttributeAddress(Stun::MappedAddress, &reported, reportedPort)
               : m_message.addAttributeXorAddress(Stun::XorMappedAddress, &reported, reportedPort);
    if (msIce) {
        char username[256];
        const unsigned length =
            request->findAttributeString(Stun::Username, username, sizeof username);
        if (length == 0)
            return false;
        if (length > 255) {
            traceMessage("ice username attribute too long");
            return false;
        }
        uint32_t version = 0;
        request->findAttributeU32(Stun::ImplementationVersion, &version);
        built = built && haveKey &&
                m_message.addAttributeStringPaddedWithNull(Stun::Username, username) &&
                m_message.addAttributeU32(Stun::ImplementationVersion, version < 2 ? version : 2) &&
                m_message.addAttributeMessageIntegrityPaddingToMultipleOf64(key, keyLength);
    } else {
        if (google) {
            const unsigned char* value;
            uint16_t valueLength;
            if (request->findAttribute(Stun::Username, &value, &valueLength))
                built = built && m_message.addAttributeBytes(Stun::Username, value, valueLength);
        } else {
            char software[160];
            const unsigned length =
                request->findAttributeString(Stun::Software, software, sizeof software);
            if (length > kOwnSoftwareLength && length < sizeof software &&
                strncmp(software, kOwnSoftware, kOwnSoftwareLength) == 0)
                built = built && m_message.addAttributeString(Stun::Software, software);
        }
        built = built && haveKey && m_message.addAttributeMessageIntegrity(key, keyLength);
    }
    if (!built || !m_message.addAttributeFingerprint())
        return false;
    if (channel != nullptr)
        finaliseTransactionGeneration(&channel->m_allocation->m_turnServerAddress,
                                      channel->m_allocation->m_turnServerPort);
    else
        finaliseTransactionGeneration(address, port);
    return true;
}

Transaction* ComponentImplementation::createConnectivityCheck(CandidatePair* pair)
{
    pair->m_checkCreationAttemptTimestamp = zv_timer_now();
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    if (!t->generateConnectivityCheck(pair, true)) {
        if (LoggingInterface* logger = getLogger())
            logger->messageError("$RED$%s failed", "createConnectivityCheck");
        t->destroy();
        return nullptr;
    }
    pair->m_checkTransaction = t;
    pair->m_checkAttemptedTimestamp = zv_timer_now();
    t->sendData();
    return t;
}

Transaction* ComponentImplementation::createConnectivityCheckResponse(
    const Stun::Message* request, const IpAddress* local, uint16_t localPort,
    const IpAddress* remote, uint16_t remotePort, Channel* channel, CandidatePair* pair)
{
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    t->setLocalAddress(local, localPort);
    if (!t->generateConnectivityCheckResponse(request, remote, remotePort, channel, pair)) {
        if (LoggingInterface* logger = getLogger())
            logger->messageError("$RED$%s failed", "createConnectivityCheckResponse");
        t->destroy();
        return nullptr;
    }
    t->sendData();
    return t;
}

} // namespace Ice
