// A media peer that offers only its relayed candidate (coturn on loopback): ICE completes over
// the relay and a stream reflects through it.
#include "tests/client_core/media/coturn_process.h"
#include "tests/tools/media_peer/media_peer_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace MediaPeer;

TEST(MediaPeerRelay, RelayOnlyPeerConnectsAndReflectsThroughCoturn)
{
    zvtest::Coturn server;
    if (!server.start("127.0.0.1") || !server.waitReady())
        GTEST_SKIP() << "turnserver did not start";
    mptest::Seen seen; // outlives the peers that call into it
    Options a;
    a.mode = MODE_SOURCE;
    a.controlling = true;
    Options b;
    b.setup = SETUP_PASSIVE;
    b.turnAddress = "127.0.0.1";
    b.turnPort = server.m_port;
    b.turnUser = "zvuser";
    b.turnPassword = "zv-secret";
    b.relayOnly = true;
    std::unique_ptr<Peer> peerA, peerB;
    ASSERT_TRUE(mptest::startPair(a, b, &peerA, &peerB));
    const Record offered = peerB->localRecord();
    ASSERT_EQ(1u, offered.candidates.size());
    EXPECT_EQ(CANDIDATE_TYPE_RELAYED, offered.candidates[0].type);
    EXPECT_NE(std::string::npos, peerB->selectedPair().find(" relay ->")) << peerB->selectedPair();

    peerA->setPacketHandler(mptest::collectInto(&seen));
    std::vector<std::vector<uint8_t>> sent;
    for (uint16_t i = 0; i < 10; ++i) {
        sent.push_back(mptest::rtpPacket(i, 0x4242, 80));
        ASSERT_TRUE(peerA->send(sent.back().data(), sent.back().size()));
        // One at a time: the relay need not keep the order of a burst.
        ASSERT_TRUE(
            peerA->waitCounters([i](const Counters& n) { return n.rtpReceived == i + 1u; }, 10000));
    }
    EXPECT_EQ(sent, seen.packets());
}

} // namespace
