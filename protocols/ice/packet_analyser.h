// PacketAnalyser: tells what a datagram arriving on a media socket is (RTP, RTCP, DTLS, STUN,
// TURN ChannelData, the house FEC packets, TPKT) from its first bytes and its length, and reads
// the RTP header fields that demultiplexing needs.
//
// Every operation is a pure function of its arguments and reads nothing beyond `length`
// (tpktHeaderLength excepted, which needs 4 bytes). The ranges follow RFC 5761 section 4
// (RTP/RTCP on one port), RFC 5764 section 5.1.2 (DTLS and STUN among RTP) and RFC 5766
// section 11 (ChannelData).
#pragma once

#include <cstdint>

class PacketAnalyser
{
public:
    struct StunChannelData
    {
        bool truncated;        // the length field announces more bytes than were given
        uint32_t headerLength; // always 4
        uint32_t dataLength;   // the announced payload length; 0 when truncated
        uint16_t channel;
    };

    static bool isRtp(const unsigned char* data, unsigned length);
    static bool isRtcp(const unsigned char* data, unsigned length);
    static bool isDtls(const unsigned char* data, unsigned length);
    static bool isStun(const unsigned char* data, unsigned length);
    static bool isFec(const unsigned char* data, unsigned length);
    // Channels 0x4000 to 0x5000 only; `out` is filled as far as the answer goes.
    static bool isStunChannelData(const unsigned char* data, unsigned length, StunChannelData* out);
    static bool isTpkt(const unsigned char* data, unsigned length);
    // The TPKT packet length; the caller has checked isTpkt (4 bytes present).
    static uint16_t tpktHeaderLength(const unsigned char* data, unsigned length);
    // Fixed header, CSRC list and header extension together; 0 when the packet is shorter.
    static uint32_t rtpHeaderLength(const unsigned char* data, unsigned length);
    // The length of the RFC 5285 header extension element `id`, with min(length, outSize) of
    // its bytes copied to `out`; 0xFFFFFFFF when absent or malformed.
    static uint32_t rtpHeaderExtensionPresent(const unsigned char* data, unsigned length,
                                              unsigned id, unsigned char* out, unsigned outSize);
    static bool getFecMultiplexId(uint32_t* out, const unsigned char* data, unsigned length);
};
