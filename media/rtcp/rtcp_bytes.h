// Big-endian field access shared by the RTCP writers, parser and session (private).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rtcp {

inline void rtcpPut16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline void rtcpPut32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline unsigned rtcpGet16(const unsigned char* p)
{
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

inline uint32_t rtcpGet32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The common header: version 2, no padding, count or format, type, length in words minus one.
inline void rtcpPutHeader(unsigned char* p, unsigned count, unsigned type, size_t length)
{
    p[0] = static_cast<unsigned char>(0x80 | (count & 0x1f));
    p[1] = static_cast<unsigned char>(type);
    rtcpPut16(p + 2, static_cast<unsigned>(length / 4 - 1));
}

enum RtcpPacketType : unsigned {
    RTCP_PACKET_TYPE_SR = 200,
    RTCP_PACKET_TYPE_RR = 201,
    RTCP_PACKET_TYPE_SDES = 202,
    RTCP_PACKET_TYPE_BYE = 203,
    RTCP_PACKET_TYPE_APP = 204,
    RTCP_PACKET_TYPE_RTPFB = 205,
    RTCP_PACKET_TYPE_PSFB = 206
};

} // namespace Rtcp
