// Whiteboard strokes between two of our sessions over ICE and DTLS-SRTP on loopback: pen
// events given to one side's transmit stream reach the other side's model through its receive
// stream and its whiteboard client object, and are drawn from there (on the test's thread,
// while the receiving side's worker applies them).
// Not labelled "threads": the models' threads are covered by mf_whiteboard_threads_test.
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/media/whiteboard_side.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace ClientCore::Media;
using rtptest::Locked;
using rtptest::network;
using rtptest::waitFor;
using wbtest::built;
using wbtest::drawsStroke;
using wbtest::drawStroke;
using wbtest::holdsItsModel;
using wbtest::WhiteboardSide;

using DescriptionPtr = std::unique_ptr<MediaDescription, void (*)(MediaDescription*)>;

namespace {

class WhiteboardStreamsNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!network())
            GTEST_SKIP() << "no network namespaces here";
        m_a = std::make_unique<WhiteboardSide>(true);
        m_b = std::make_unique<WhiteboardSide>(false);
    }
    void TearDown() override
    {
        m_a.reset();
        m_b.reset();
        if (network())
            network()->nft("delete table inet zvwbdirectloss\n");
    }

    // Negotiates a (offerer) with b and waits until both sessions are ready and the framework
    // has built the stroke's objects. a's transmit stream sends from the start when asked.
    // `beforeReady` runs once a has b's description (its codec chosen) and the stroke's objects
    // are built, but before b has a's: a cannot connect, so it has no keys and cannot send yet.
    void connect(bool aSends, const std::function<void()>& beforeReady = {})
    {
        WhiteboardSide& a = *m_a;
        WhiteboardSide& b = *m_b;
        ASSERT_NE(a.m_session, nullptr);
        ASSERT_NE(b.m_session, nullptr);
        ASSERT_TRUE(waitFor([&] { return a.m_rtpOwner.m_gathered && b.m_rtpOwner.m_gathered; }));
        DescriptionPtr offerA(a.offer(), MediaDescription::free);
        DescriptionPtr offerB(b.offer(), MediaDescription::free);
        ASSERT_NE(offerB->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 90000),
                  nullptr);
        offerB->setup = MediaDescription::SETUP_ACTIVE;
        offerA->setup = MediaDescription::SETUP_PASSIVE;
        {
            // The stream starts sending between the answerer's local and the offerer's remote
            // description, as before.
            Locked hold;
            b.m_session->resetMediaDescriptionConsumption(false);
            ASSERT_TRUE(b.m_session->setLocalMediaDescription(offerB.get()));
            if (aSends)
                a.m_tx->sendMedia(true);
            a.m_session->resetMediaDescriptionConsumption(true);
            ASSERT_TRUE(a.m_session->setRemoteMediaDescription(offerB.get()));
        }
        if (beforeReady) {
            ASSERT_TRUE(waitFor([&] {
                return a.m_tx->canSend() && built(a.m_tx->m_encoder) && built(b.m_rx->m_decoder) &&
                       holdsItsModel(a) && holdsItsModel(b);
            }));
            {
                Locked hold;
                ASSERT_FALSE(a.m_session->readyToSendMedia());
            }
            beforeReady();
        }
        {
            Locked hold;
            b.m_session->resetMediaDescriptionConsumption(true);
            ASSERT_TRUE(b.m_session->setRemoteMediaDescription(offerA.get()));
        }
        ASSERT_TRUE(waitFor([&] {
            return a.m_tx->canSend() && a.m_session->readyToSendMedia() &&
                   b.m_session->readyToSendMedia() && (!aSends || a.m_tx->m_started);
        }));
        ASSERT_TRUE(waitFor([&] {
            return built(a.m_tx->m_encoder) && built(b.m_rx->m_decoder) && holdsItsModel(a) &&
                   holdsItsModel(b);
        }));
    }

    std::unique_ptr<WhiteboardSide> m_a;
    std::unique_ptr<WhiteboardSide> m_b;
};

} // namespace

TEST_F(WhiteboardStreamsNetwork, StrokeReachesTheOtherSide)
{
    ASSERT_NO_FATAL_FAILURE(connect(true));
    // One bundle carries the stroke: it goes once the receiver has its keys too.
    drawStroke(*m_a, 10);
    ASSERT_TRUE(waitFor([&] { return drawsStroke(*m_b, 0); }));
}

TEST_F(WhiteboardStreamsNetwork, OnlyAStartedStreamSendsAndItsStrokesArrive)
{
    // A stroke drawn before the stream starts must not leave under the encoder's SSRC from before
    // the start: the receiver would hold on to that SSRC and refuse the started stream's packets
    // until four of them had come, so the stroke after the start would never be drawn. It waits
    // for the start and arrives with the one after it.
    ASSERT_NO_FATAL_FAILURE(connect(false));
    WhiteboardSide& a = *m_a;
    WhiteboardSide& b = *m_b;
    drawStroke(a, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // time for it to leave, if it may
    {
        Locked hold;
        a.m_tx->sendMedia(true);
    }
    ASSERT_TRUE(waitFor([&] { return a.m_tx->m_started; }));
    drawStroke(a, 100);
    ASSERT_TRUE(waitFor([&] { return drawsStroke(b, 0) && drawsStroke(b, 1); }));
}

TEST_F(WhiteboardStreamsNetwork, AStrokeDrawnBeforeTheSessionCanSendArrivesOnceItCan)
{
    // Annotation may be granted while the call's DTLS handshake is still going on, and a stroke
    // drawn then has neither keys nor a started stream to leave with. It waits for them instead
    // of being encoded at once: sent nowhere, and kept for resending unprotected, which the far
    // end refuses every time.
    ASSERT_NO_FATAL_FAILURE(connect(true, [&] { drawStroke(*m_a, 10); }));
    ASSERT_TRUE(waitFor([&] { return drawsStroke(*m_b, 0); }));
}

TEST_F(WhiteboardStreamsNetwork, StrokesArriveOnALinkLossyFromTheFirstPacket)
{
    // A fifth of the whiteboard's RTP (version 2, its payload type) is dropped from before the
    // first packet on: the packets lost ahead of the first one the receiver takes are resent and
    // drawn like the later ones, and no resend fails SRTP at the receiver.
    const unsigned strokes = 20;
    unsigned type = 0;
    {
        DescriptionPtr offer(m_a->offer(), MediaDescription::free);
        const MediaCodec* whiteboard =
            offer->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 90000);
        ASSERT_NE(whiteboard, nullptr);
        type = whiteboard->payloadType;
    }
    char rules[512];
    std::snprintf(rules, sizeof rules,
                  "table inet zvwbdirectloss {\n"
                  "    counter lost { }\n"
                  "    chain input {\n"
                  "        type filter hook input priority 0; policy accept;\n"
                  "        meta l4proto udp @th,64,2 2 @th,73,7 %u numgen random mod 100 < 20 "
                  "counter name \"lost\" drop\n"
                  "    }\n"
                  "}\n",
                  type);
    if (!network()->nft(rules))
        GTEST_SKIP() << "nftables cannot make the loss here";
    ASSERT_NO_FATAL_FAILURE(connect(true));
    WhiteboardSide& a = *m_a;
    WhiteboardSide& b = *m_b;
    for (unsigned i = 0; i < strokes; ++i)
        drawStroke(a, float(10 * i));
    const bool all = waitFor([&] {
        for (unsigned i = 0; i < strokes; ++i)
            if (!drawsStroke(b, i))
                return false;
        return true;
    });
    std::string missing;
    for (unsigned i = 0; i < strokes && !all; ++i)
        if (!drawsStroke(b, i))
            missing += " " + std::to_string(i);
    EXPECT_TRUE(all) << "strokes missing:" << missing;
    const std::string lost = network()->nftOutput("list counter inet zvwbdirectloss lost");
    EXPECT_EQ(lost.find("packets 0 "), std::string::npos) << lost;
    Locked hold;
    EXPECT_EQ(b.m_owner.m_decryptionFailures, 0u);
}
