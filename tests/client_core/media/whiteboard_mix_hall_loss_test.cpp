// Whiteboard strokes between two of our sessions through the test conferencing server's relaying
// mix hall, on links that lose a fifth of the whiteboard's RTP (nftables, on the way to the hall
// and on the way from it): every stroke arrives, repaired by the sender's resends, which
// authenticate at the sender's leg and, forwarded, at the receiving session. Each side offers its
// session to the hall for a call of its own (one conference) through a component of the test, as
// a client's media session would, and takes the hall's answer.
// test-labels: network
#include "common/text_utils/text_writer.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/media/whiteboard_side.h"
#include "tools/test_server/component_connection.h"
#include "tools/test_server/mix_hall_media.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ClientCore::Media;
using namespace ZvTestServer;
using rtptest::kFirstAddress;
using rtptest::Locked;
using rtptest::network;
using rtptest::waitFor;
using wbtest::built;
using wbtest::drawsStroke;
using wbtest::drawStroke;
using wbtest::holdsItsModel;
using wbtest::WhiteboardSide;

const char* const CLIENTS = "wbclients.localhost";
const char* const MIX = "mix1.localhost";
const unsigned STROKES = 30;
const unsigned LOSS_PERCENT = 20;

std::string written(const ZvMediaMessagesV2::SessionOffer& offer)
{
    std::vector<char> space(65536);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    ZvMediaMessagesV2::writeSessionOffer(&buffer, &offer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

// The hall's answer to one offer sent from the clients' component: the session description
// (null, with a failure, when none came).
SessionDescription* exchange(ComponentConnection* clients, const std::string& offer)
{
    clients->send(std::string("<iq from='") + CLIENTS + "' to='" + MIX +
                  "' id='offer' type='set'>" + offer + "</iq>");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    XmlElement answer;
    bool answered = false;
    while (!answered) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p = {clients->fd(), POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            break;
        if (!clients->readAvailable([&](const XmlElement& stanza) {
                if (stanza.attribute("type") != "set")
                    return;
                clients->send(std::string("<iq from='") + CLIENTS + "' to='" +
                              stanza.attribute("from") + "' id='" + stanza.attribute("id") +
                              "' type='result'/>");
                if (!stanza.m_children.empty() && stanza.m_children[0].m_name == "sessionAnswer") {
                    answer = stanza.m_children[0];
                    answered = true;
                }
            }))
            break;
    }
    EXPECT_TRUE(answered) << "no sessionAnswer from the hall";
    if (!answered)
        return nullptr;
    Xmpp::Jingle::SessionDescriptionReader descriptionReader;
    ZvMediaMessagesV2::SessionAnswerReader reader(&descriptionReader);
    answer.replay(&reader);
    reader.payloadComplete();
    ZvMediaMessagesV2::SessionAnswer read = {};
    EXPECT_TRUE(reader.getSessionAnswer(&read));
    return read.m_answer.m_sessionDescription;
}

class WhiteboardMixHallLoss : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!network())
            return;
        s_server = new TestConferencingServer;
        s_hall = new MixHallMedia(s_server, MIX, kFirstAddress);
        s_server->addServer(MIX, s_hall->behaviour(ServerBehaviour::mixhall()));
        s_server->prosody().addComponent(CLIENTS, TestConferencingServer::componentSecret());
        s_clients = new ComponentConnection(CLIENTS, TestConferencingServer::componentSecret());
        s_started = s_server->start({"user"}) &&
                    s_clients->connect(s_server->prosody().componentPort(), &s_error);
        if (s_error.empty())
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_clients;
        // The server's thread calls the hall: it stops first.
        delete s_server;
        delete s_hall;
    }
    void SetUp() override
    {
        if (!network())
            GTEST_SKIP() << "no network namespaces here";
        ASSERT_TRUE(s_started) << s_error;
        MixHallMediaScript relay;
        relay.m_relay = true;
        relay.m_advertise = false;
        s_hall->setScript(relay);
        m_a = std::make_unique<WhiteboardSide>(true);
        m_b = std::make_unique<WhiteboardSide>(true);
    }
    void TearDown() override
    {
        m_a.reset();
        m_b.reset();
        if (network())
            network()->nft("delete table inet zvwbloss\n");
    }

    // The side offers its session to the hall for a new call and takes the answer; the call's
    // GUID, the whiteboard's payload type and the leg's port come back.
    void join(WhiteboardSide& side, std::string* call, unsigned* payloadType, unsigned* legPort)
    {
        ASSERT_NE(side.m_session, nullptr);
        ASSERT_TRUE(waitFor([&] { return side.m_rtpOwner.m_gathered != 0; }));
        SessionDescription* offer = SessionDescription::allocate();
        const MediaDescription* media = nullptr;
        {
            Locked hold;
            side.m_session->generateCapabilities(offer, true);
            media = offer->getFirstMediaDescription();
            side.m_session->resetMediaDescriptionConsumption(false);
            ASSERT_TRUE(side.m_session->setLocalMediaDescription(media));
        }
        const MediaCodec* whiteboard =
            media->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 90000);
        ASSERT_NE(whiteboard, nullptr);
        *payloadType = whiteboard->payloadType;
        ZvMediaMessagesV2::SessionOffer message = {};
        zv_guid_generate(&message.m_offer.m_resource);
        message.m_offer.m_sessionDescription = offer;
        char text[40];
        zv_guid_to_string(text, &message.m_offer.m_resource);
        *call = text;
        const std::string payload = written(message);
        SessionDescription::free(offer);
        SessionDescription* answer = exchange(s_clients, payload);
        ASSERT_NE(answer, nullptr);
        const MediaDescription* remote = answer->getFirstMediaDescription();
        ASSERT_NE(remote, nullptr);
        ASSERT_GT(remote->numRtpCandidates, 0u);
        *legPort = remote->rtpCandidates[0].port;
        bool taken;
        {
            Locked hold;
            side.m_session->resetMediaDescriptionConsumption(true);
            taken = side.m_session->setRemoteMediaDescription(remote);
        }
        SessionDescription::free(answer);
        ASSERT_TRUE(taken);
    }

    // A's whiteboard RTP arriving at its leg, and the hall's arriving at B (RTP version 2 with
    // the whiteboard's payload type), lose a share at random; everything else passes. False when
    // nftables cannot make the loss here.
    bool loseWhiteboardRtp()
    {
        char rules[1024];
        std::snprintf(rules, sizeof rules,
                      "table inet zvwbloss {\n"
                      "    counter to_hall { }\n"
                      "    counter from_hall { }\n"
                      "    chain input {\n"
                      "        type filter hook input priority 0; policy accept;\n"
                      "        udp dport %u @th,64,2 2 @th,73,7 %u numgen random mod 100 < %u "
                      "counter name \"to_hall\" drop\n"
                      "        udp sport %u @th,64,2 2 @th,73,7 %u numgen random mod 100 < %u "
                      "counter name \"from_hall\" drop\n"
                      "    }\n"
                      "}\n",
                      m_legA, m_type, LOSS_PERCENT, m_legB, m_type, LOSS_PERCENT);
        return network()->nft(rules);
    }

    // Both sides join the hall, A's stream starts and the legs connect; with `lossFirst` the loss
    // is there before A's first packet leaves.
    void connectThroughTheHall(bool lossFirst)
    {
        unsigned typeB = 0;
        ASSERT_NO_FATAL_FAILURE(join(*m_a, &m_callA, &m_type, &m_legA));
        ASSERT_NO_FATAL_FAILURE(join(*m_b, &m_callB, &typeB, &m_legB));
        ASSERT_EQ(m_type, typeB); // the hall relays the packets as they are
        if (lossFirst && !loseWhiteboardRtp())
            GTEST_SKIP() << "nftables cannot make the loss here";
        {
            Locked hold;
            m_a->m_tx->sendMedia(true);
        }
        ASSERT_TRUE(waitFor([&] {
            return m_a->m_tx->m_started && m_a->m_session->readyToSendMedia() &&
                   m_b->m_session->readyToSendMedia() && built(m_a->m_tx->m_encoder) &&
                   built(m_b->m_rx->m_decoder) && holdsItsModel(*m_a) && holdsItsModel(*m_b);
        }));
        m_hallA = s_hall->leg(m_callA);
        m_hallB = s_hall->leg(m_callB);
        ASSERT_TRUE(m_hallA && m_hallB);
        ASSERT_TRUE(m_hallA->waitConnected(20000));
        ASSERT_TRUE(m_hallB->waitConnected(20000));
    }

    // Strokes `first` to `last` drawn at A all reach B, repaired by resends that passed SRTP at
    // A's leg and at B; the counts are printed.
    void expectEveryStroke(unsigned first, unsigned last)
    {
        WhiteboardSide& a = *m_a;
        WhiteboardSide& b = *m_b;
        for (unsigned i = first; i <= last; ++i)
            drawStroke(a, float(10 * i));
        const bool all = waitFor([&] {
            for (unsigned i = first; i <= last; ++i)
                if (!drawsStroke(b, i))
                    return false;
            return true;
        });
        const MediaPeer::Counters atA = m_hallA->counters();
        const MediaPeer::Counters atB = m_hallB->counters();
        const std::string lost = network()->nftOutput("list counters table inet zvwbloss");
        uint64_t resends, failedResends, decryptionFailures;
        {
            Locked hold;
            resends = a.m_owner.m_resends;
            failedResends = a.m_owner.m_failedResends;
            decryptionFailures = b.m_owner.m_decryptionFailures;
        }
        std::printf("A: RtxPackets %llu, RtxFailed %llu; leg A: %llu RTP, %llu resends (%llu "
                    "repeated), %llu unprotect failures; leg B: %llu sent, %llu resends sent; B: "
                    "%llu decryption failures\n%s",
                    (unsigned long long)resends, (unsigned long long)failedResends,
                    (unsigned long long)atA.rtpReceived, (unsigned long long)atA.resendsReceived,
                    (unsigned long long)atA.resendsRepeated,
                    (unsigned long long)atA.unprotectFailures, (unsigned long long)atB.sent,
                    (unsigned long long)atB.resendsSent, (unsigned long long)decryptionFailures,
                    lost.c_str());
        std::string missing;
        for (unsigned i = first; i <= last && !all; ++i) {
            Locked hold;
            if (!drawsStroke(b, i))
                missing += " " + std::to_string(i);
        }
        EXPECT_TRUE(all) << "strokes missing at B:" << missing;
        // The loss was there, and the resends that repaired it passed SRTP at both ends.
        EXPECT_EQ(lost.find("packets 0 "), std::string::npos) << lost;
        EXPECT_GT(atA.resendsReceived, 0u);
        EXPECT_EQ(atA.unprotectFailures, 0u);
        EXPECT_GT(atB.resendsSent, 0u);
        EXPECT_EQ(decryptionFailures, 0u);
    }

    std::unique_ptr<WhiteboardSide> m_a;
    std::unique_ptr<WhiteboardSide> m_b;
    std::string m_callA, m_callB;
    unsigned m_type = 0, m_legA = 0, m_legB = 0;
    std::shared_ptr<MediaPeer::Peer> m_hallA, m_hallB;

    static TestConferencingServer* s_server;
    static MixHallMedia* s_hall;
    static ComponentConnection* s_clients;
    static bool s_started;
    static std::string s_error;
};

TestConferencingServer* WhiteboardMixHallLoss::s_server = nullptr;
MixHallMedia* WhiteboardMixHallLoss::s_hall = nullptr;
ComponentConnection* WhiteboardMixHallLoss::s_clients = nullptr;
bool WhiteboardMixHallLoss::s_started = false;
std::string WhiteboardMixHallLoss::s_error;

} // namespace

TEST_F(WhiteboardMixHallLoss, ResendsRepairEveryStrokeThroughTheHall)
{
    ASSERT_NO_FATAL_FAILURE(connectThroughTheHall(false));
    // A first stroke on the clean link, then the loss.
    drawStroke(*m_a, 0);
    ASSERT_TRUE(waitFor([&] { return drawsStroke(*m_b, 0); }));
    if (!loseWhiteboardRtp())
        GTEST_SKIP() << "nftables cannot make the loss here";
    expectEveryStroke(1, STROKES);
}

TEST_F(WhiteboardMixHallLoss, ResendsRepairTheFirstStrokesOnALinkLossyFromTheStart)
{
    // The first packets of the stream meet the loss too: the ones B took before its decoder ran
    // the stream as a reliable one, and their resends, must not leave a gap.
    ASSERT_NO_FATAL_FAILURE(connectThroughTheHall(true));
    if (IsSkipped())
        return;
    expectEveryStroke(0, STROKES);
}
