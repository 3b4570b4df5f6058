// Two RTP sessions in a test network namespace: ICE on host candidates, DTLS in either role
// with the fingerprint checked, keys that agree, packets routed by the receive thread, socket
// pairs per interface, interfaces that come and go, and teardown while ICE runs.
// test-labels: threads
#include "tests/client_core/media/rtp_session_test_network.h"

#include <gtest/gtest.h>

using namespace ClientCore::Media;
using namespace rtptest;

TEST(RtpSessionNetwork, IceAndDtlsBetweenTwoSessions)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    struct Row
    {
        const char* name;
        MediaDescription::SETUP answerSetup; // what the offerer sees of the answerer
        bool multiplex;
        bool badFingerprint;
    };
    const Row rows[] = {
        {"answerer active: we accept", MediaDescription::SETUP_ACTIVE, false, false},
        {"answerer passive: we connect, multiplexed", MediaDescription::SETUP_PASSIVE, true, false},
        {"certificate not the signalled one", MediaDescription::SETUP_ACTIVE, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Side a(true, row.multiplex), b(false, row.multiplex);
        ASSERT_NE(a.m_session, nullptr);
        ASSERT_NE(b.m_session, nullptr);
        ASSERT_TRUE(waitFor([&] { return a.m_owner.m_gathered && b.m_owner.m_gathered; }));
        std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> offerA(
            a.offer(), MediaDescription::free);
        std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> offerB(
            b.offer(), MediaDescription::free);
        ASSERT_GT(offerA->numRtpCandidates, 0u);
        ASSERT_EQ(offerA->fingerprintHash, MediaDescription::FINGERPRINT_HASH_SHA256);
        EXPECT_EQ(offerA->rtp.rtcpMux != 0, row.multiplex);
        offerB->setup = row.answerSetup;
        offerA->setup = row.answerSetup == MediaDescription::SETUP_ACTIVE
                            ? MediaDescription::SETUP_PASSIVE
                            : MediaDescription::SETUP_ACTIVE;
        if (row.badFingerprint)
            offerB->fingerprint[5] ^= 1;
        {
            Locked hold;
            a.m_session->resetMediaDescriptionConsumption(true);
            ASSERT_TRUE(a.m_session->setRemoteMediaDescription(offerB.get()));
            b.m_session->resetMediaDescriptionConsumption(true);
            ASSERT_TRUE(b.m_session->setRemoteMediaDescription(offerA.get()));
        }
        if (row.badFingerprint) {
            ASSERT_TRUE(waitFor([&] { return a.m_session->negotiationFailed(); }));
            Locked hold;
            EXPECT_FALSE(a.m_session->readyToSendMedia());
            MediaDescription::CryptoLine line;
            EXPECT_FALSE(a.m_session->getEncoderCrypto(&line));
            continue;
        }
        ASSERT_TRUE(waitFor(
            [&] { return a.m_session->readyToSendMedia() && b.m_session->readyToSendMedia(); }));
        {
            Locked hold;
            EXPECT_EQ(a.m_owner.m_complete, 1u);
            EXPECT_EQ(a.m_owner.m_unlocked + b.m_owner.m_unlocked, 0u);
            EXPECT_GT(a.m_tx->m_sendRefreshes, 0u);
            MediaDescription::CryptoLine aTx, bRx, aRx, bTx;
            ASSERT_TRUE(a.m_session->getEncoderCrypto(&aTx));
            ASSERT_TRUE(b.m_session->getDecoderCrypto(&bRx));
            ASSERT_TRUE(a.m_session->getDecoderCrypto(&aRx));
            ASSERT_TRUE(b.m_session->getEncoderCrypto(&bTx));
            EXPECT_EQ(aTx.suite, MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80);
            EXPECT_EQ(0, memcmp(aTx.keySalt, bRx.keySalt, sizeof aTx.keySalt));
            EXPECT_EQ(0, memcmp(bTx.keySalt, aRx.keySalt, sizeof aTx.keySalt));
            EXPECT_NE(0, memcmp(aTx.keySalt, aRx.keySalt, sizeof aTx.keySalt));
            std::vector<unsigned char> packet = rtpPacket();
            EXPECT_EQ(a.m_session->sendMediaData(packet.data(), packet.size()), packet.size());
        }
        ASSERT_TRUE(waitFor([&] { return b.m_rx->m_packets > 0; }));
        // The framework's data up-call sends an encoder's RTP and media-control messages on
        // the session its object is mapped to.
        const uint64_t encoder = 0x7700 + uint64_t(&row - rows);
        uint32_t remoteSsrc = 0;
        {
            Locked hold;
            addSocket(encoder, a.m_session, MEDIA_TYPE_VIDEO);
            remoteSsrc = b.m_session->getSsrc(b.m_tx->m_encoderState);
        }
        std::vector<unsigned char> packet = rtpPacket();
        mfDataCallback(getLocalHandle(), encoder, "RTP", packet.data(), unsigned(packet.size()));
        ASSERT_TRUE(waitFor([&] { return b.m_rx->m_packets > 1; }));
        // Media-control messages travel as RTCP: unmultiplexed, on the control path, whose own
        // handshake may end well after the media path's. Until both ends have its keys, RTCP
        // is held at the sender or cannot be read at the receiver.
        if (!row.multiplex) {
            ASSERT_TRUE(waitFor(
                [&] { return a.m_session->controlDtlsDone() && b.m_session->controlDtlsDone(); }));
        }
        char channel[64];
        snprintf(channel, sizeof channel, "ZV_MEDIA_CONTROL\nSsrc %x", remoteSsrc);
        unsigned char message[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        {
            // Offered once while mediaMutex is busy: it goes out once the lock is free.
            Locked busy;
            mfDataCallback(getLocalHandle(), encoder, channel, message, sizeof message);
        }
        ASSERT_TRUE(waitFor([&] { return b.m_tx->m_feedback >= sizeof message; }));
        removeSocket(encoder);
        // RTCP goes over the control path in either layout.
        Locked hold;
        unsigned char rtcp[] = {0x80, 0xC9, 0, 1, 0, 0, 0, 1};
        EXPECT_EQ(b.m_session->sendControlData(rtcp, sizeof rtcp), sizeof rtcp);
    }
    ASSERT_TRUE(waitFor([] { return RtpSession::liveSessions() == 0; }));
}

TEST(RtpSessionNetwork, SocketPairsFollowTheInterfaces)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    Side plain(true, false, false), multiplexed(true, true, false);
    {
        Locked hold;
        ASSERT_EQ(plain.m_session->socketPairCount(), 1u);
        const RtpSession::SocketPair* pair = plain.m_session->socketPair(0);
        EXPECT_EQ(pair->m_mediaPort % 2, 0);
        EXPECT_EQ(pair->m_controlPort, pair->m_mediaPort + 1);
        EXPECT_NE(pair->m_control, nullptr);
        const RtpSession::SocketPair* one = multiplexed.m_session->socketPair(0);
        EXPECT_EQ(one->m_mediaPort, one->m_controlPort);
        EXPECT_EQ(one->m_control, nullptr);
        ASSERT_NE(plain.m_session->selectedPair(), nullptr);
        IpAddress remote = addressOf(kFirstAddress);
        plain.m_session->setRemoteAddress(&remote, 9, 10);
    }
    // The selected interface goes and another comes.
    InterfaceStatus second = interfaceOf(kSecondAddress);
    reconfigureInterfaces(&second, 1, 0);
    IpAddress secondAddress = addressOf(kSecondAddress);
    uint16_t port = 0;
    {
        Locked hold;
        EXPECT_EQ(plain.m_session->selectedPair(), nullptr);
        std::vector<unsigned char> packet = rtpPacket();
        EXPECT_EQ(plain.m_session->sendMediaData(packet.data(), packet.size()), 0u);
        EXPECT_EQ(plain.m_session->sendControlData(packet.data(), packet.size()),
                  RtpSession::SEND_FAILED);
        ASSERT_EQ(plain.m_session->socketPairCount(), 1u);
        EXPECT_TRUE(ipAddressesEqual(&plain.m_session->socketPair(0)->m_address, &secondAddress));
        port = plain.m_session->socketPair(0)->m_mediaPort;
    }
    // The new interface's socket is received on.
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &secondAddress);
    ASSERT_NE(sender, nullptr);
    std::vector<unsigned char> packet = rtpPacket();
    EXPECT_EQ(sender->sendTo(packet.data(), unsigned(packet.size()), &secondAddress, port, 0),
              int(packet.size()));
    // An empty datagram is ignored and does not end the receive thread.
    EXPECT_EQ(sender->sendTo(packet.data(), 0, &secondAddress, port, 0), 0);
    EXPECT_EQ(sender->sendTo(packet.data(), unsigned(packet.size()), &secondAddress, port, 0),
              int(packet.size()));
    EXPECT_TRUE(waitFor([&] { return plain.m_rx->m_packets == 2; }));
    sender->destroy();
    InterfaceStatus first = interfaceOf(kFirstAddress);
    reconfigureInterfaces(&first, 1, 0);
}

TEST(RtpSessionNetwork, DestroyedDuringIceGoesAfterTheAgentAndTheReceiveThread)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    ASSERT_TRUE(waitFor([] { return RtpSession::liveSessions() == 0; }));
    {
        Side a(true, false);
        ASSERT_NE(a.m_session, nullptr);
        Locked hold;
        EXPECT_NE(a.m_session->agent(), nullptr);
        EXPECT_NE(a.m_session->mediaComponent(), nullptr);
        EXPECT_NE(a.m_session->controlComponent(), nullptr);
        IceCandidate remote{};
        remote.address = addressOf(kFirstAddress);
        remote.port = 9; // nobody answers: ICE keeps checking
        remote.priority = 1;
        strcpy(remote.foundation, "1");
        Ice::AgentAttributes attributes{};
        strcpy(attributes.ufrag, "abcd");
        strcpy(attributes.password, "passwordpasswordpassword");
        a.m_session->configureIceAttributes(&attributes);
        a.m_session->configureRemoteRtpCandidates(&remote, 1);
    }
    ASSERT_TRUE(waitFor([] { return RtpSession::liveSessions() == 0; }));
    // Without ICE a session gets no components.
    Side plain(true, false, false);
    Locked hold;
    EXPECT_EQ(plain.m_session->mediaComponent(), nullptr);
    EXPECT_EQ(plain.m_session->agent(), nullptr);
}

namespace {

class CountingSource : public MediaSource
{
public:
    void mute(bool) override {}
    void start() override { ++m_starts; }
    void stop() override { ++m_stops; }
    unsigned m_starts = 0;
    unsigned m_stops = 0;
};

class Decoder : public RxMedia
{
public:
    explicit Decoder(RtpSession* session) : RxMedia(session, "main", 8) {}
    ~Decoder() override { m_session->removeMedia(m_decoderState); }
    void senderReport(const Rtcp::SenderReport*) override {}
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_VIDEO; }
    void generateCapabilities(unsigned*, MediaDescription*, bool) const override {}
};

class Encoder : public TxMedia
{
public:
    explicit Encoder(RtpSession* session) : TxMedia(session) {}
    ~Encoder() override { m_session->removeMedia(m_encoderState); }
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_VIDEO; }
    void refreshSendMedia() override {}
};

} // namespace

TEST(RtpSessionNetwork, StreamBasesUsersAndStatistics)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    CountingSource source;
    source.m_source = 31;
    EXPECT_TRUE(source.addUser(41));
    EXPECT_FALSE(source.addUser(42)); // one user only
    EXPECT_EQ(source.m_starts, 1u);
    EXPECT_FALSE(source.removeUser(42)); // not the user: nothing stops
    EXPECT_EQ(source.m_stops, 0u);
    EXPECT_TRUE(source.removeUser(41));
    EXPECT_FALSE(source.removeUser(41)); // no user: stops, false
    EXPECT_EQ(source.m_stops, 2u);
    source.disconnectAllUsers();
    EXPECT_TRUE(source.addUser(43)); // kept while separated, joined later
    source.connectAllUsers();
    EXPECT_TRUE(source.anyUsers());
    EXPECT_TRUE(source.isThisMediaSource(31));
    EXPECT_FALSE(source.isThisMediaSource(0));
    source.m_source = 0; // no framework object to destroy

    Side side(true, true, false);
    Locked hold;
    Decoder decoder(side.m_session);
    Encoder encoder(side.m_session);
    ObjectState state{};
    state.m_decoder.m_seen = true;
    state.m_decoder.m_ssrc = 0x1234;
    state.m_decoder.m_packetsReceived = 90;
    state.m_decoder.m_packetsDropped = 10;
    state.m_decoder.m_octetsReceived = 1000;
    state.m_decoder.m_framesDecoded = 30;
    state.m_decoder.m_reportPeriod = 10; // too short for rates
    decoder.handleStatus(0, &state);
    MediaStatistics statistics;
    decoder.getStatistics(&statistics);
    EXPECT_EQ(statistics.m_ssrc, 0x1234u);
    EXPECT_EQ(statistics.m_lossPerMille, 100u);
    EXPECT_EQ(statistics.m_bitRate, 0u);
    EXPECT_EQ(statistics.m_frameRate10, 0u);
    state.m_decoder.m_reportPeriod = 1000;
    state.m_decoder.m_framesDecoded = 0;
    decoder.handleStatus(0, &state);
    decoder.getStatistics(&statistics);
    EXPECT_EQ(statistics.m_bitRate, 8000u);
    EXPECT_EQ(statistics.m_packetsReceived, 180u);
    EXPECT_EQ(statistics.m_framesDecoded, 30u);
    EXPECT_EQ(decoder.m_noFrameReports, 2u);

    Rtcp::ReceiverReport report{};
    report.fractionLost = 64;
    report.cumulativeLost = 7;
    report.roundTripTime = 33;
    encoder.receiverReport(&report);
    encoder.getStatistics(&statistics);
    EXPECT_EQ(statistics.m_remoteLossPerMille, 250u);
    EXPECT_EQ(statistics.m_remoteCumulativeLost, 7);
    EXPECT_EQ(statistics.m_roundTripTime, 33u);
    // Remote input needs the remote's X-IO payload type and a control identifier.
    EXPECT_EQ(decoder.m_remoteInputPayloadType, 0);
    decoder.setControlMultiplexId(5);
    ZvEvent event;
    zv_event_translator_construct_mouse_event(&event);
    decoder.sendZvEvent(&event); // nothing to send: no crash, no packet
}
