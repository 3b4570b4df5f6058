// Ice::Allocation: the TURN client state of one local base of a component. This is the part
// that channels stand on: the base, the host candidate configuration it was made from, and the
// channels towards peers, numbered from 0x4000 upwards.
//
// Made by ComponentImplementation::createAllocation and freed by the component. Every operation
// runs under the agent's lock.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"
#include "protocols/ice/ice_component.h"

#include <cstdint>

namespace Ice {

class Channel;

class Allocation
{
public:
    Allocation(ComponentImplementation* component,
               const ComponentHostCandidateConfiguration* configuration);
    // Destroys the channels, leaves the component's list, frees.
    void destroy();

    // The agent asks for TCP and so does the configuration.
    bool isTcpTransport() const;
    bool isMsEdgeServer() const { return m_configuration.msTurn; }

    // Null when memory is short.
    Channel* createChannel(const IpAddress* peer, uint16_t port);
    Channel* findChannel(const IpAddress* peer, uint16_t port) const;
    Channel* findChannelByNumber(uint16_t number) const;
    void destroyChannels();

    // The requests that bind a channel. Both go out through the transaction layer, which this
    // library does not hold yet: until it does, no request can be created and each answers
    // null, which the channel reports as a failed bind.
    const void* createChannelBindRequest(Channel* channel);
    const void* createMsSendRequest(Channel* channel);

    ComponentImplementation* m_component;
    IpAddress m_baseAddress;
    uint16_t m_basePort;
    ComponentHostCandidateConfiguration m_configuration;
    LinkedListLink m_componentLink;
    IpAddress m_turnServerAddress;
    uint16_t m_turnServerPort;
    IntrusiveList m_channels;
    uint16_t m_nextChannelNumber;

private:
    ~Allocation() = default;
};

} // namespace Ice
