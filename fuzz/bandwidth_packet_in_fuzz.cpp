// Hands arbitrary datagrams to the packet-pair and fixed bandwidth estimators, as the receive
// thread does with every probe datagram of a session, with arrival times from the input.
#include "common/network_bandwidth/network_bandwidth.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void fuzzBandwidthSend(void*, void const*, unsigned long) {}

void fuzzBandwidthResult(void*, unsigned long long, unsigned long long, int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static BandwidthCalc* pair = bandwidth_init(fuzzBandwidthSend, nullptr, true,
                                                fuzzBandwidthResult, 0, BANDWIDTH_ALGO_PACKET_PAIR);
    static BandwidthCalc* fixed =
        bandwidth_init(fuzzBandwidthSend, nullptr, false, nullptr, 30, BANDWIDTH_ALGO_CONSTANT);
    std::vector<uint8_t> packet(data, data + size);
    unsigned long long arrival = size ? data[size - 1] * 1000ull : 0;
    bandwidth_packet_in(pair, packet.data(), packet.size(), arrival);
    bandwidth_packet_in(fixed, packet.data(), packet.size(), arrival);
    unsigned long long estimate, peer;
    int length;
    bandwidth_estimate(pair, &estimate, &peer, &length);
    return 0;
}
