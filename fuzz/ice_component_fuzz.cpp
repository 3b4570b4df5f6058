// Feeds arbitrary datagrams to an ICE component that has credentials and remote candidates, as
// plain datagrams from a known or an unknown source and as TURN ChannelData payloads: nothing
// a peer sends may read outside the bytes, stop the process or reach an assertion.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_component.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

class QuietOwner : public Ice::AgentOwner, public Ice::ComponentOwner
{
public:
    void iceDisconnected(Ice::DISCONNECT_REASON) override {}
    void iceCandidateInformationGathered(bool) override {}
    void iceLogMessage(const char*) override {}
    void iceComplete(const Ice::NominatedCandidateInformation*) override {}
    void iceFailure(Ice::FAILURE_REASON) override {}
    bool sendData(const unsigned char*, unsigned, const IpAddress*, uint16_t, const IpAddress*,
                  uint16_t) override
    {
        return true;
    }
    void bindingReceived(const Stun::Message*, const IpAddress*, uint16_t, const IpAddress*,
                         uint16_t) override
    {
    }
    void dataIndicationReceived(const unsigned char*, unsigned, const IpAddress*, uint16_t) override
    {
    }
    bool openTcpConnection(uint32_t, bool, bool, bool, const IpAddress*, uint16_t, const IpAddress*,
                           uint16_t) override
    {
        return false;
    }
    void closeTcpConnection(uint32_t) override {}
    bool sendTcpData(uint32_t, const unsigned char*, unsigned, bool) override { return true; }
    void activeDestinationSet(const IpAddress*, uint16_t, const IpAddress*, uint16_t) override {}
    void channelBound(const IpAddress*, uint16_t, const IpAddress*, uint16_t, uint16_t) override {}
};

IpAddress fuzzLoopback()
{
    IpAddress address;
    ipAddressFromString(&address, "127.0.0.1", 9);
    return address;
}

Ice::ComponentImplementation* fuzzComponent()
{
    static Ice::ComponentImplementation* component = [] {
        MemoryAllocatorProviderBasic* allocator = MemoryAllocatorProviderBasic::Create(16);
        zv_environment_initialise_multithreading(allocator);
        ZvRandom::initialise();
        Ice::initialise(allocator, nullptr, nullptr, nullptr);
        static QuietOwner owner;
        Ice::AgentConfiguration configuration = {};
        snprintf(configuration.softwareName, sizeof configuration.softwareName, "Zavelin");
        configuration.candidateSetupTimeout = 3000;
        Ice::Agent* agent = Ice::Agent::createAgent(&configuration, &owner);
        static Ice::ComponentConfiguration componentConfiguration = {};
        componentConfiguration.componentId = 1;
        componentConfiguration.hostCandidateCount = 1;
        Ice::ComponentHostCandidateConfiguration& host = componentConfiguration.hostCandidates[0];
        host.localAddress = fuzzLoopback();
        host.localPort = 40000;
        ipAddressMakeInvalid(&host.turnServerAddress);
        Ice::ComponentImplementation* made =
            agent->registerComponent(&componentConfiguration, &owner);
        agent->activate();
        Ice::AgentAttributes remote = {};
        snprintf(remote.ufrag, sizeof remote.ufrag, "peer");
        snprintf(remote.password, sizeof remote.password, "peer-password-0123456789");
        agent->setRemoteAgentAttributes(&remote);
        IceCandidate candidates[2] = {};
        for (unsigned i = 0; i < 2; ++i) {
            candidates[i].type = IceCandidate::CANDIDATE_TYPE_HOST;
            candidates[i].address = fuzzLoopback();
            candidates[i].port = uint16_t(41000 + i);
            candidates[i].priority = 0x7E00FFFF - i;
            ipAddressMakeUnspecified(&candidates[i].relatedAddress, IpAddress::IP_ADDRESS_V4);
            snprintf(candidates[i].foundation, sizeof candidates[i].foundation, "%u", i + 1);
        }
        made->configureRemoteCandidates(candidates, 2);
        return made;
    }();
    return component;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Ice::ComponentImplementation* component = fuzzComponent();
    if (size < 1 || size > 0xFFFF)
        return 0;
    // The first byte picks the path and the source; the rest is the datagram.
    const uint8_t selector = data[0];
    const unsigned char* bytes = data + 1;
    const unsigned length = unsigned(size - 1);
    const IpAddress local = fuzzLoopback();
    const IpAddress remote = fuzzLoopback();
    const uint16_t remotePort = uint16_t(41000 + (selector & 3));
    if (selector & 0x80)
        component->channelDataReceived(bytes, length, &local, 40000, &remote, remotePort,
                                       uint16_t(0x4000 | (selector & 0x0F)));
    else
        component->dataReceived(bytes, length, &local, 40000, &remote, remotePort);
    return 0;
}
