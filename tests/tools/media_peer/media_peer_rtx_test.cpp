// The retransmission header element at the media peer: where it is found in a packet (and where
// not), and a resend between two peers that know the element authenticating with its count and
// flags zero and arriving with them, as our senders and receivers treat it, while a peer that does
// not know the element refuses it.
#include "tools/media_peer/media_peer_rtx.h"

#include "tests/tools/media_peer/media_peer_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace MediaPeer;

using mptest::collectInto;
using mptest::rtpPacket;
using mptest::Seen;

const unsigned WAIT_MS = 10000;

// An RTP packet (payload type 96, no CSRC unless given) with a one-byte header extension body.
std::vector<uint8_t> withExtension(const std::vector<uint8_t>& body, unsigned csrcs = 0)
{
    std::vector<uint8_t> p = rtpPacket(7, 0x1234, 0);
    p[0] = uint8_t(0x90 | csrcs);
    for (unsigned i = 0; i < 4 * csrcs; ++i)
        p.push_back(uint8_t(i));
    const size_t words = (body.size() + 3) / 4;
    p.insert(p.end(), {0xbe, 0xde, uint8_t(words >> 8), uint8_t(words)});
    p.insert(p.end(), body.begin(), body.end());
    p.resize(p.size() + 4 * words - body.size(), 0);
    p.insert(p.end(), {0xaa, 0xbb});
    return p;
}

TEST(MediaPeerRetransmission, ElementIsFoundOnlyWhereItsIdHasFourBytes)
{
    struct Case
    {
        const char* title;
        std::vector<uint8_t> packet;
        unsigned id;
        size_t at; // 0: none
    };
    const std::vector<uint8_t> plain = rtpPacket(7, 0x1234, 8);
    std::vector<uint8_t> notTwo = withExtension({0x23, 1, 2, 3, 4});
    notTwo[0] = 0x50; // version 1
    std::vector<uint8_t> otherProfile = withExtension({0x23, 1, 2, 3, 4});
    otherProfile[12] = 0x10; // two-byte form
    std::vector<uint8_t> past = withExtension({0x23, 1, 2, 3, 4});
    past[15] = 9; // body longer than the packet
    const Case cases[] = {
        {"element 2 first", withExtension({0x23, 1, 2, 3, 4}), 2, 17},
        {"after the multiplex id", withExtension({0x13, 0, 0, 0, 2, 0x23, 1, 2, 3, 4}), 2, 22},
        {"after padding", withExtension({0, 0, 0x23, 1, 2, 3, 4}), 2, 19},
        {"element 0, as the whiteboard has it", withExtension({0x03, 1, 2, 3, 4}), 0, 17},
        {"padding is no element 0", withExtension({0, 0, 0, 0}), 0, 0},
        {"behind two CSRCs", withExtension({0x23, 1, 2, 3, 4}, 2), 2, 25},
        {"other ids only", withExtension({0x13, 0, 0, 0, 2, 0x32, 1, 2, 3}), 2, 0},
        {"id with three bytes", withExtension({0x22, 1, 2, 3}), 2, 0},
        {"id 15 ends the walk", withExtension({0xf0, 0x23, 1, 2, 3, 4}), 2, 0},
        {"element past the body", withExtension({0, 0, 0, 0x23}), 2, 0},
        {"no extension", plain, 2, 0},
        {"not version 2", notTwo, 2, 0},
        {"two-byte profile", otherProfile, 2, 0},
        {"body past the packet", past, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.at, retransmissionElementAt(c.packet.data(), c.packet.size(), c.id));
        // Every shorter prefix is read inside its length, and never finds more.
        for (size_t n = 0; n < c.packet.size(); ++n) {
            std::vector<uint8_t> prefix(c.packet.begin(), c.packet.begin() + long(n));
            size_t at = retransmissionElementAt(prefix.data(), prefix.size(), c.id);
            EXPECT_TRUE(at == 0 || at == c.at) << n;
        }
    }
}

// A resend (count 1, flag resend) of a packet the receiver never had: it authenticates at a peer
// that knows the element with the marks taken out, reaches the handler with them, and the
// reflection back goes out with them written after protection again; asked for once more, the
// same packet is a replay that the kept copy answers. A receiver that does not know the element
// fails the resend, as the hall's legs did.
TEST(MediaPeerRetransmission, AResendAuthenticatesWhereTheElementIsKnown)
{
    struct Case
    {
        const char* title;
        bool receiverKnows;
    };
    const Case cases[] = {{"receiver knows the element", true}, {"receiver does not", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Seen seenA, seenB; // outlive the peers that call into them
        Options a;
        a.mode = MODE_SOURCE;
        a.setup = SETUP_ACTIVE;
        a.controlling = true;
        a.retransmissionElements[96] = 2;
        Options b = a;
        b.mode = MODE_REFLECT;
        b.setup = SETUP_PASSIVE;
        b.controlling = false;
        if (!c.receiverKnows)
            b.retransmissionElements.clear();
        std::unique_ptr<Peer> peerA, peerB;
        ASSERT_TRUE(mptest::startPair(a, b, &peerA, &peerB));
        peerA->setPacketHandler(collectInto(&seenA));
        peerB->setPacketHandler(collectInto(&seenB));

        const std::vector<uint8_t> first = withExtension({0x23, 5, 0, 0, 0});
        std::vector<uint8_t> resend = withExtension({0x23, 5, 0, 1, 1});
        resend[3] = 8; // another sequence number: not a replay of the first
        ASSERT_TRUE(peerA->send(first.data(), first.size()));
        ASSERT_TRUE(peerA->send(resend.data(), resend.size()));
        EXPECT_EQ(1u, peerA->counters().resendsSent);
        if (c.receiverKnows) {
            ASSERT_TRUE(
                peerA->waitCounters([](const Counters& n) { return n.rtpReceived == 2; }, WAIT_MS));
            // Asked for again (lost after B, say): a replay to SRTP, taken as the kept copy.
            std::vector<uint8_t> again = resend;
            again[19] = 2;
            ASSERT_TRUE(peerA->send(again.data(), again.size()));
            ASSERT_TRUE(
                peerA->waitCounters([](const Counters& n) { return n.rtpReceived == 3; }, WAIT_MS));
            const std::vector<std::vector<uint8_t>> sent = {first, resend, again};
            EXPECT_EQ(sent, seenB.packets());
            EXPECT_EQ(sent, seenA.packets());
            Counters countersB = peerB->counters();
            EXPECT_EQ(2u, countersB.resendsReceived);
            EXPECT_EQ(1u, countersB.resendsRepeated);
            EXPECT_EQ(2u, countersB.resendsSent);
            EXPECT_EQ(0u, countersB.unprotectFailures);
            EXPECT_EQ(2u, peerA->counters().resendsReceived);
            EXPECT_EQ(0u, peerA->counters().unprotectFailures);
        } else {
            ASSERT_TRUE(peerB->waitCounters(
                [](const Counters& n) { return n.rtpReceived + n.unprotectFailures == 2; },
                WAIT_MS));
            EXPECT_EQ(std::vector<std::vector<uint8_t>>{first}, seenB.packets());
            EXPECT_EQ(1u, peerB->counters().unprotectFailures);
        }
    }
}

} // namespace
