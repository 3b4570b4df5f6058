// Ice::Channel: the TURN channel of an allocation towards one peer (RFC 5766 section 11), with
// the times of its binding. Made by Allocation::createChannel, freed by the allocation.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"

#include <cstdint>

namespace Ice {

class Allocation;

class Channel
{
public:
    Channel(Allocation* allocation, const IpAddress* peer, uint16_t peerPort, uint16_t number);
    // Leaves the allocation's list, frees.
    void destroy();
    // Keeps the pending bind request's identifier.
    void setTransactionId(const unsigned char id[16]);
    bool isMsEdgeServer() const;
    // Starts binding: an MS edge server is sent a Send request without data, which makes it
    // accept the peer; any other server over TCP needs nothing; over UDP a ChannelBind request
    // goes out. False when the request could not be created.
    bool bind();

    uint16_t m_number;
    IpAddress m_peerAddress;
    uint16_t m_peerPort;
    uint64_t m_lastConfirmed;
    uint64_t m_lastRebind;
    uint64_t m_bindRequestSent;
    uint64_t m_bound;
    Allocation* m_allocation;
    LinkedListLink m_allocationLink;
    bool m_transactionPending;
    unsigned char m_transactionId[16];

private:
    ~Channel() = default;
};

} // namespace Ice
