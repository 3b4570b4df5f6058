// Hands arbitrary datagrams to an RTCP session without SRTCP, as its owner does with whatever
// arrives on the media path, then runs a report round. The packet lies in a buffer of exactly
// its size.
#include "fuzz/rtcp_fuzz_session.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzRtcpPeer peer;
    static Rtcp::RtcpSession* session = fuzzRtcpSession(&peer);
    std::vector<uint8_t> packet(data, data + size);
    session->handleRtcpMessage(packet.data(), packet.size(), size);
    session->sendReports(true);
    return 0;
}
