// Our RTP session against the independent media peer (libnice, OpenSSL, libsrtp2) in a test
// network namespace: ICE on host candidates, DTLS with the peer active (we accept) or passive
// (we connect), SRTP both ways with the keys each side derived, and the refusals: a certificate
// that is not the signalled one, setup holdconn, SDES with and without a matching tag, plain.
// test-labels: threads
#include "client_core/media/client_core_network_interfaces.h"
#include "common/text_utils/text_writer.h"
#include "media/media_framework/mf_remote.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"
#include "tests/client_core/media/coturn_process.h"
#include "tests/client_core/media/rtp_session_peer_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace ClientCore::Media;
using namespace rtptest;

namespace {

// Our session with a receive stream that keeps what arrives.
struct Ours : Side
{
    Ours() : Side(true, true) {}
};

} // namespace

TEST(RtpSessionPeer, DtlsSrtpWithThePeerActiveAndPassive)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    for (MediaPeer::SETUP setup : {MediaPeer::SETUP_ACTIVE, MediaPeer::SETUP_PASSIVE}) {
        SCOPED_TRACE(MediaPeer::setupName(setup));
        Ours ours;
        ASSERT_NE(ours.m_session, nullptr);
        ASSERT_TRUE(waitFor([&] { return ours.m_owner.m_gathered != 0; }));
        MediaPeer::Options options;
        options.mode = MediaPeer::MODE_SOURCE; // sends only what the test gives it
        options.setup = setup;
        options.localAddress = kFirstAddress;
        std::string error;
        std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
        ASSERT_TRUE(peer) << error;
        std::mutex lock;
        std::vector<std::vector<unsigned char>> received;
        peer->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
            std::lock_guard<std::mutex> hold(lock);
            if (!rtcp)
                received.emplace_back(bytes, bytes + length);
        });
        std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> offer(
            ours.offer(), MediaDescription::free);
        ASSERT_TRUE(peer->setRemote(recordOf(offer.get(), false), &error)) << error;
        std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> answer(
            descriptionOf(peer->localRecord()), MediaDescription::free);
        {
            Locked hold;
            ours.m_session->resetMediaDescriptionConsumption(true);
            ASSERT_TRUE(ours.m_session->setRemoteMediaDescription(answer.get()));
        }
        ASSERT_TRUE(waitFor([&] { return ours.m_session->readyToSendMedia(); }));
        ASSERT_TRUE(peer->waitConnected(20000)) << MediaPeer::stateName(peer->state());
        MediaDescription::CryptoLine tx, rx;
        {
            Locked hold;
            EXPECT_TRUE(ours.m_session->dtlsStarted());
            ASSERT_TRUE(ours.m_session->getEncoderCrypto(&tx));
            ASSERT_TRUE(ours.m_session->getDecoderCrypto(&rx));
        }
        // Ours to the peer: protected with our transform, unprotected by libsrtp2.
        Srtp protect(tx, true), unprotect(rx, false);
        ASSERT_TRUE(protect.ok && unprotect.ok);
        for (uint16_t sequence = 1; sequence <= 3; ++sequence) {
            std::vector<unsigned char> packet = rtpAt(sequence);
            int length = int(rtpPacket().size());
            ASSERT_EQ(zvsrtp::srtp_protect(protect.session, packet.data(), &length),
                      zvsrtp::err_status_ok);
            Locked hold;
            EXPECT_EQ(ours.m_session->sendMediaData(packet.data(), unsigned(length)),
                      unsigned(length));
        }
        ASSERT_TRUE(peer->waitCounters(
            [](const MediaPeer::Counters& c) { return c.rtpReceived >= 3; }, 20000));
        EXPECT_EQ(peer->counters().unprotectFailures, 0u);
        {
            std::lock_guard<std::mutex> hold(lock);
            ASSERT_FALSE(received.empty());
            EXPECT_EQ(received[0], rtpPacket());
        }
        // The peer to ours: the receive thread routes it to the stream, our keys open it.
        std::vector<unsigned char> plain = rtpPacket();
        ASSERT_TRUE(peer->send(plain.data(), plain.size()));
        ASSERT_TRUE(waitFor([&] { return ours.m_rx->m_packets > 0; }));
        std::vector<unsigned char> packet;
        {
            Locked hold;
            packet = ours.m_rx->m_lastPacket;
        }
        int length = int(packet.size());
        ASSERT_EQ(zvsrtp::srtp_unprotect(unprotect.session, packet.data(), &length),
                  zvsrtp::err_status_ok);
        packet.resize(size_t(length));
        EXPECT_EQ(packet, plain);
    }
}

TEST(RtpSessionPeer, RefusalsAndSdes)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    struct Row
    {
        const char* name;
        MediaPeer::KEYING keying;
        MediaPeer::SETUP setup;
        unsigned tag;
        bool breakFingerprint;
        bool accepted; // our session takes the description
        bool ready;    // and may send media
    };
    const Row rows[] = {
        {"certificate not the signalled one", MediaPeer::KEYING_DTLS, MediaPeer::SETUP_ACTIVE, 1,
         true, true, false},
        {"setup holdconn", MediaPeer::KEYING_DTLS, MediaPeer::SETUP_HOLDCONN, 1, false, false,
         false},
        {"SDES with a matching tag", MediaPeer::KEYING_SDES, MediaPeer::SETUP_NONE, 0, false, true,
         true},
        {"SDES without a matching tag", MediaPeer::KEYING_SDES, MediaPeer::SETUP_NONE, 5, false,
         true, false},
        {"no fingerprint and no crypto", MediaPeer::KEYING_NONE, MediaPeer::SETUP_NONE, 1, false,
         true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ours ours;
        ASSERT_NE(ours.m_session, nullptr);
        ASSERT_TRUE(waitFor([&] { return ours.m_owner.m_gathered != 0; }));
        MediaPeer::Options options;
        options.mode = MediaPeer::MODE_SOURCE;
        options.keying = row.keying;
        options.setup = row.setup;
        options.sdesTag = row.tag;
        options.localAddress = kFirstAddress;
        std::string error;
        std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
        ASSERT_TRUE(peer) << error;
        std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> offer(
            ours.offer(), MediaDescription::free);
        if (row.keying != MediaPeer::KEYING_DTLS)
            offer->fingerprintHash = MediaDescription::FINGERPRINT_HASH_NONE;
        {
            Locked hold;
            ours.m_session->resetMediaDescriptionConsumption(false);
            ASSERT_TRUE(ours.m_session->setLocalMediaDescription(offer.get()));
        }
        peer->setRemote(recordOf(offer.get(), row.keying == MediaPeer::KEYING_SDES), &error);
        std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> answer(
            descriptionOf(peer->localRecord()), MediaDescription::free);
        if (row.breakFingerprint)
            answer->fingerprint[3] ^= 0x10;
        {
            Locked hold;
            ours.m_session->resetMediaDescriptionConsumption(true);
            EXPECT_EQ(ours.m_session->setRemoteMediaDescription(answer.get()), row.accepted);
        }
        if (row.ready) {
            EXPECT_TRUE(waitFor([&] { return ours.m_session->readyToSendMedia(); }));
            continue;
        }
        if (row.breakFingerprint) {
            ASSERT_TRUE(waitFor([&] { return ours.m_session->negotiationFailed(); }));
        } else if (row.accepted) {
            // Connected, but no usable keys: nothing may be sent.
            ASSERT_TRUE(waitFor([&] { return ours.m_session->connected(); }));
        }
        Locked hold;
        EXPECT_FALSE(ours.m_session->readyToSendMedia());
        MediaDescription::CryptoLine line;
        EXPECT_FALSE(ours.m_session->getEncoderCrypto(&line));
    }
}

namespace {

class StringWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    std::string m_text;
};

} // namespace

TEST(RtpSessionPeer, ThroughTurnToARelayOnlyPeer)
{
    if (!network() || !zvtest::haveProgram("turnserver"))
        GTEST_SKIP() << "no network namespaces or no turnserver here";
    zvtest::Coturn coturn;
    ASSERT_TRUE(coturn.start(kSecondAddress));
    ZvManagementClientMessages::TurnServerResponse turn = {};
    turn.m_count = 1;
    snprintf(turn.m_servers[0].m_serverAddress, 100, "%s", kSecondAddress);
    turn.m_servers[0].m_port = coturn.m_port;
    turn.m_servers[0].m_guid.bytes[0] = 1;
    snprintf(turn.m_servers[0].m_userName, 256, "zvuser");
    snprintf(turn.m_servers[0].m_password, 256, "zv-secret");
    {
        Locked hold;
        storeTurnConfiguration(&turn);
    }
    // A fresh entry for the interface takes the stored servers.
    reconfigureInterfaces(nullptr, 0, 0);
    InterfaceStatus first = interfaceOf(kFirstAddress);
    reconfigureInterfaces(&first, 1, 0);
    auto chosen = [] {
        StringWriter writer;
        writeTurnDebug(&writer);
        return writer.m_text.find(std::string("Local interface ") + kFirstAddress +
                                  " best TURN server") != std::string::npos;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!chosen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StringWriter debug;
    writeTurnDebug(&debug);
    ASSERT_TRUE(chosen()) << debug.m_text;

    Ours ours;
    ASSERT_NE(ours.m_session, nullptr);
    ASSERT_TRUE(waitFor([&] { return ours.m_owner.m_gathered != 0; }));
    std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> offer(ours.offer(),
                                                                         MediaDescription::free);
    // Only our relayed candidate goes to the peer: its TURN server lets nothing else in.
    unsigned relayed = 0;
    for (unsigned i = 0; i < offer->numRtpCandidates; ++i)
        if (offer->rtpCandidates[i].type == IceCandidate::CANDIDATE_TYPE_RELAYED)
            offer->rtpCandidates[relayed++] = offer->rtpCandidates[i];
    ASSERT_EQ(relayed, 1u);
    offer->numRtpCandidates = relayed;

    MediaPeer::Options options;
    options.mode = MediaPeer::MODE_SOURCE;
    options.setup = MediaPeer::SETUP_ACTIVE;
    options.localAddress = kFirstAddress;
    options.turnAddress = kSecondAddress;
    options.turnPort = coturn.m_port;
    options.turnUser = "zvuser";
    options.turnPassword = "zv-secret";
    options.relayOnly = true;
    std::string error;
    std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
    ASSERT_TRUE(peer) << error;
    ASSERT_TRUE(peer->setRemote(recordOf(offer.get(), false), &error)) << error;
    MediaPeer::Record record = peer->localRecord();
    for (const MediaPeer::Candidate& c : record.candidates)
        EXPECT_EQ(c.type, MediaPeer::CANDIDATE_TYPE_RELAYED);
    std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> answer(descriptionOf(record),
                                                                          MediaDescription::free);
    {
        Locked hold;
        ours.m_session->resetMediaDescriptionConsumption(true);
        ASSERT_TRUE(ours.m_session->setRemoteMediaDescription(answer.get()));
    }
    ASSERT_TRUE(waitFor([&] { return ours.m_session->readyToSendMedia(); }));
    ASSERT_TRUE(peer->waitConnected(20000)) << MediaPeer::stateName(peer->state());
    MediaDescription::CryptoLine tx;
    {
        Locked hold;
        EXPECT_NE(ours.m_session->getTurnChannelId(), 0);
        ASSERT_TRUE(ours.m_session->getEncoderCrypto(&tx));
    }
    // Media both ways through the relay, in ChannelData on our side.
    Srtp protect(tx, true);
    std::vector<unsigned char> packet = rtpAt(1);
    int length = int(rtpPacket().size());
    ASSERT_EQ(zvsrtp::srtp_protect(protect.session, packet.data(), &length), zvsrtp::err_status_ok);
    unsigned short channel;
    {
        Locked hold;
        channel = ours.m_session->getTurnChannelId();
    }
    std::vector<unsigned char> framed = {uint8_t(channel >> 8), uint8_t(channel),
                                         uint8_t(length >> 8), uint8_t(length)};
    framed.insert(framed.end(), packet.begin(), packet.begin() + length);
    {
        Locked hold;
        EXPECT_EQ(ours.m_session->sendMediaData(framed.data(), framed.size()), framed.size());
    }
    EXPECT_TRUE(
        peer->waitCounters([](const MediaPeer::Counters& c) { return c.rtpReceived >= 1; }, 20000));
    std::vector<unsigned char> plain = rtpPacket();
    ASSERT_TRUE(peer->send(plain.data(), plain.size()));
    ASSERT_TRUE(waitFor([&] { return ours.m_rx->m_packets > 0; }));
    Locked hold;
    storeTurnConfiguration(nullptr);
}

namespace {

// A receive stream over a real framework Opus decoder.
class OpusRx : public RxMedia, public MediaStatusReceiver
{
public:
    explicit OpusRx(RtpSession* session) : RxMedia(session, "main", 8)
    {
        m_decoder = createMfObject(getLocalHandle(), "audio_decoder");
        mf_remote_controlf(getLocalHandle(), m_decoder, "configure opus\npayload_type 111");
        addRxAudioObject(m_decoder, this);
    }
    ~OpusRx() override
    {
        removeRxAudioObject(m_decoder);
        destroyMfObject(getLocalHandle(), m_decoder);
        m_session->removeMedia(m_decoderState);
    }
    void senderReport(const Rtcp::SenderReport*) override {}
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_AUDIO; }
    void generateCapabilities(unsigned*, MediaDescription*, bool) const override {}
    void handleStatus(uint64_t object, const ObjectState* state) override
    {
        RxMedia::handleStatus(object, state);
    }
};

} // namespace

TEST(RtpSessionPeer, PeerSrtpOpusDecodedByTheFrameworkDecoder)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    Ours ours;
    ASSERT_NE(ours.m_session, nullptr);
    std::unique_ptr<OpusRx> opus;
    {
        Locked hold;
        ours.m_rx->stopReceiveMedia();
        opus.reset(new OpusRx(ours.m_session));
        opus->receiveMedia();
    }
    ASSERT_TRUE(waitFor([&] { return ours.m_owner.m_gathered != 0; }));
    MediaPeer::Options options;
    options.mode = MediaPeer::MODE_SOURCE;
    options.setup = MediaPeer::SETUP_PASSIVE;
    options.localAddress = kFirstAddress;
    std::string error;
    std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
    ASSERT_TRUE(peer) << error;
    std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> offer(ours.offer(),
                                                                         MediaDescription::free);
    ASSERT_TRUE(peer->setRemote(recordOf(offer.get(), false), &error)) << error;
    std::unique_ptr<MediaDescription, void (*)(MediaDescription*)> answer(
        descriptionOf(peer->localRecord()), MediaDescription::free);
    answer->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO;
    {
        Locked hold;
        ours.m_session->resetMediaDescriptionConsumption(true);
        ASSERT_TRUE(ours.m_session->setRemoteMediaDescription(answer.get()));
    }
    ASSERT_TRUE(waitFor([&] { return ours.m_session->readyToSendMedia(); }));
    ASSERT_TRUE(peer->waitConnected(20000)) << MediaPeer::stateName(peer->state());
    {
        Locked hold;
        EXPECT_EQ(opus->m_decryption, 1u); // keys programmed into the decoder
        // The same line again programs nothing ("srtp_configure" goes once per line).
        testing::internal::CaptureStdout();
        opus->refreshEncryption();
        opus->refreshEncryption();
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("Programming decoder"), std::string::npos) << printed;
        EXPECT_EQ(opus->m_decryption, 1u);
    }
    // Opus frames of silence, protected by the peer, decrypted and decoded by the framework.
    for (int i = 0; i < 30; ++i) {
        uint32_t timestamp = uint32_t(i) * 960;
        uint8_t packet[13] = {0x80,
                              111,
                              uint8_t(i >> 8),
                              uint8_t(i),
                              uint8_t(timestamp >> 24),
                              uint8_t(timestamp >> 16),
                              uint8_t(timestamp >> 8),
                              uint8_t(timestamp),
                              0x11,
                              0x22,
                              0x33,
                              0x44,
                              0xF8};
        ASSERT_TRUE(peer->send(packet, sizeof packet));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waitFor([&] {
        MediaStatistics statistics;
        opus->getStatistics(&statistics);
        return statistics.m_ssrc == 0x11223344u && statistics.m_framesDecoded > 0;
    }));
    Locked hold;
    MediaStatistics statistics;
    opus->getStatistics(&statistics);
    EXPECT_EQ(statistics.m_decryption, 1u);
    opus.reset();
}
