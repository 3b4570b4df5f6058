// Runs every classifier test and RTP header helper over arbitrary datagrams: none may read
// outside the bytes given.
#include "protocols/ice/packet_analyser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned length = size > 0xFFFF ? 0xFFFF : unsigned(size);
    PacketAnalyser::isRtp(data, length);
    PacketAnalyser::isRtcp(data, length);
    PacketAnalyser::isDtls(data, length);
    PacketAnalyser::isStun(data, length);
    PacketAnalyser::isFec(data, length);
    PacketAnalyser::StunChannelData channel;
    PacketAnalyser::isStunChannelData(data, length, &channel);
    if (PacketAnalyser::isTpkt(data, length))
        PacketAnalyser::tpktHeaderLength(data, length);
    PacketAnalyser::rtpHeaderLength(data, length);
    unsigned char out[8];
    for (unsigned id = 0; id < 16; ++id)
        PacketAnalyser::rtpHeaderExtensionPresent(data, length, id, out, sizeof out);
    PacketAnalyser::rtpHeaderExtensionPresent(data, length, 1, nullptr, 0);
    uint32_t mux;
    PacketAnalyser::getFecMultiplexId(&mux, data, length);
    return 0;
}
