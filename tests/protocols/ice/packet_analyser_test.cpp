// The datagram classifier and the RTP header helpers, as tables of datagrams.
#include "protocols/ice/packet_analyser.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes datagram(std::initializer_list<unsigned char> head, size_t length)
{
    Bytes bytes(head);
    bytes.resize(length, 0);
    return bytes;
}

TEST(PacketAnalyserTest, ClassifiesDatagramsByFirstBytesAndLength)
{
    const unsigned RTP = 1, RTCP = 2, DTLS = 4, STUN = 8, FEC = 16, TPKT = 32;
    struct Case
    {
        const char* title;
        Bytes bytes;
        unsigned kinds;
    } cases[] = {
        {"11-byte sender report", datagram({0x80, 0xC8}, 11), RTCP},
        {"12-byte sender report", datagram({0x80, 0xC8}, 12), RTCP},
        {"1-byte RTCP", datagram({0x80}, 1), 0},
        {"payload type 96", datagram({0x80, 0x60}, 12), RTP},
        {"payload type 96 with marker", datagram({0x80, 0xE0}, 12), RTP},
        {"payload type 64 collides with RTCP", datagram({0x80, 0x40}, 12), 0},
        {"RTCP 223", datagram({0x80, 0xDF}, 12), RTCP},
        {"RTP version 1", datagram({0x40, 0x60}, 12), 0},
        {"STUN 0x00", datagram({0x00, 0x01}, 4), STUN},
        {"STUN 0x01", datagram({0x01, 0x01}, 4), STUN},
        {"STUN too short", datagram({0x00, 0x01}, 3), 0},
        {"0x02 is nothing", datagram({0x02}, 20), 0},
        {"TPKT", datagram({0x03, 0x00, 0x00, 0x10}, 4), TPKT},
        {"DTLS 20", datagram({20}, 1), DTLS},
        {"DTLS 63", datagram({63}, 13), DTLS},
        {"19 is not DTLS", datagram({19}, 13), 0},
        {"64 is not DTLS", datagram({64}, 13), 0},
        {"FEC", datagram({0xC0, 1, 2, 3, 4}, 5), FEC},
        {"FEC too short", datagram({0xC0, 1, 2, 3}, 4), 0},
        {"FEC byte with an RTP-like second byte", datagram({0xFF, 0x60}, 12), FEC},
        {"empty", Bytes{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const unsigned char* d = c.bytes.data();
        unsigned n = unsigned(c.bytes.size());
        unsigned kinds =
            (PacketAnalyser::isRtp(d, n) ? RTP : 0) | (PacketAnalyser::isRtcp(d, n) ? RTCP : 0) |
            (PacketAnalyser::isDtls(d, n) ? DTLS : 0) | (PacketAnalyser::isStun(d, n) ? STUN : 0) |
            (PacketAnalyser::isFec(d, n) ? FEC : 0) | (PacketAnalyser::isTpkt(d, n) ? TPKT : 0);
        EXPECT_EQ(c.kinds, kinds);
    }
    Bytes tpkt = datagram({0x03, 0x00, 0x01, 0x02}, 4);
    EXPECT_EQ(0x0102, PacketAnalyser::tpktHeaderLength(tpkt.data(), 4));
    uint32_t id = 0;
    Bytes fec = {0xC0, 0x01, 0x02, 0x03, 0x04};
    EXPECT_TRUE(PacketAnalyser::getFecMultiplexId(&id, fec.data(), 5));
    EXPECT_EQ(0x01020304u, id);
    EXPECT_FALSE(PacketAnalyser::getFecMultiplexId(&id, fec.data(), 4));
}

TEST(PacketAnalyserTest, ChannelDataRangeAndTruncation)
{
    struct Case
    {
        Bytes bytes;
        bool recognised;
        bool truncated;
        uint32_t dataLength;
    } cases[] = {
        {datagram({0x40, 0x00, 0x00, 0x04}, 8), true, false, 4},
        {datagram({0x50, 0x00, 0x00, 0x00}, 4), true, false, 0},
        {datagram({0x50, 0x01, 0x00, 0x00}, 4), false, false, 0},
        {datagram({0x3F, 0xFF, 0x00, 0x00}, 4), false, false, 0},
        {datagram({0x40, 0x01, 0x00, 100}, 50), true, true, 0},
        {datagram({0x40, 0x01}, 3), false, false, 0},
    };
    for (const Case& c : cases) {
        PacketAnalyser::StunChannelData out = {};
        EXPECT_EQ(c.recognised, PacketAnalyser::isStunChannelData(c.bytes.data(),
                                                                  unsigned(c.bytes.size()), &out));
        if (c.recognised) {
            EXPECT_EQ(c.truncated, out.truncated);
            EXPECT_EQ(c.dataLength, out.dataLength);
            EXPECT_EQ(4u, out.headerLength);
            EXPECT_EQ(unsigned(c.bytes[0] << 8 | c.bytes[1]), out.channel);
        }
    }
}

TEST(PacketAnalyserTest, RtpHeaderLengthAndExtensionElements)
{
    // Two CSRCs, no extension: 20; with a one-word extension: 28.
    Bytes plain = datagram({0x82, 0x60}, 20);
    EXPECT_EQ(20u, PacketAnalyser::rtpHeaderLength(plain.data(), 20));
    EXPECT_EQ(0u, PacketAnalyser::rtpHeaderLength(plain.data(), 19));
    Bytes extended = datagram({0x92, 0x60}, 28);
    extended[20] = 0xBE, extended[21] = 0xDE, extended[22] = 0, extended[23] = 1;
    EXPECT_EQ(28u, PacketAnalyser::rtpHeaderLength(extended.data(), 28));
    EXPECT_EQ(0u, PacketAnalyser::rtpHeaderLength(extended.data(), 27));
    EXPECT_EQ(0u, PacketAnalyser::rtpHeaderLength(extended.data(), 22));

    auto withExtension = [](uint16_t profile, Bytes elements) {
        Bytes p = datagram({0x90, 0x60}, 12);
        while (elements.size() % 4)
            elements.push_back(0);
        uint16_t words = uint16_t(elements.size() / 4);
        p.push_back(uint8_t(profile >> 8));
        p.push_back(uint8_t(profile));
        p.push_back(uint8_t(words >> 8));
        p.push_back(uint8_t(words));
        p.insert(p.end(), elements.begin(), elements.end());
        return p;
    };
    struct Case
    {
        const char* title;
        Bytes packet;
        unsigned id;
        uint32_t length;
        Bytes data;
    } cases[] = {
        {"one-byte id 1", withExtension(0xBEDE, {0x11, 0xAA, 0xBB}), 1, 2, {0xAA, 0xBB}},
        {"one-byte id 2 absent", withExtension(0xBEDE, {0x11, 0xAA, 0xBB}), 2, 0xFFFFFFFF, {}},
        {"one-byte after padding",
         withExtension(0xBEDE, {0x10, 0xAA, 0x00, 0x00, 0x22, 1, 2, 3}),
         2,
         3,
         {1, 2, 3}},
        {"one-byte id 15 stops", withExtension(0xBEDE, {0xF0, 0x00, 0x21, 1}), 2, 0xFFFFFFFF, {}},
        {"one-byte element too long", withExtension(0xBEDE, {0x1F, 1, 2}), 1, 0xFFFFFFFF, {}},
        {"two-byte id 7",
         withExtension(0x1000, {0x05, 0x01, 0x09, 0x07, 0x02, 0xC1, 0xC2}),
         7,
         2,
         {0xC1, 0xC2}},
        {"two-byte empty element", withExtension(0x1001, {0x07, 0x00}), 7, 0, {}},
        {"other profile", withExtension(0x2000, {0x11, 0xAA}), 1, 0xFFFFFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        unsigned char out[8] = {};
        EXPECT_EQ(c.length, PacketAnalyser::rtpHeaderExtensionPresent(
                                c.packet.data(), unsigned(c.packet.size()), c.id, out, sizeof out));
        if (c.length != 0xFFFFFFFF) {
            EXPECT_EQ(c.data, Bytes(out, out + c.length));
        }
        // Every cut of the packet stays within its bytes (the sanitizers watch).
        for (size_t n = 0; n < c.packet.size(); ++n) {
            Bytes cut(c.packet.begin(), c.packet.begin() + n);
            PacketAnalyser::rtpHeaderExtensionPresent(cut.data(), unsigned(n), c.id, out, 1);
        }
    }
    // The copy is cut to the caller's room; the length is the element's.
    Bytes p = withExtension(0xBEDE, {0x13, 1, 2, 3, 4});
    unsigned char one[1] = {};
    EXPECT_EQ(4u,
              PacketAnalyser::rtpHeaderExtensionPresent(p.data(), unsigned(p.size()), 1, one, 1));
    EXPECT_EQ(1, one[0]);
}

} // namespace
