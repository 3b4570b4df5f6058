// Hands arbitrary datagrams to RTCP sessions with receive SRTCP (the first byte picks one of the
// four suite mappings): unprotect, count failures, and parse what authenticates.
#include "fuzz/rtcp_fuzz_session.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzRtcpPeer peer;
    static Rtcp::RtcpSession* sessions[4] = {};
    if (size < 1) {
        return 0;
    }
    int mapping = data[0] & 3;
    if (!sessions[mapping]) {
        sessions[mapping] = fuzzRtcpSession(&peer);
        MediaDescription::CryptoLine line;
        fuzzSrtcpLine(&line, mapping);
        sessions[mapping]->setRxEncryption(&line);
    }
    std::vector<uint8_t> packet(data + 1, data + size);
    sessions[mapping]->handleRtcpMessage(packet.data(), packet.size(), size);
    return 0;
}
