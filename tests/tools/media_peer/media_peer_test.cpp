// Two media peers against each other on loopback: ICE on host candidates, DTLS-SRTP keys that
// agree (or SDES keys, or plain RTP), a stream reflected back, the refusals (a certificate that
// does not match its fingerprint, setup holdconn, SDES tags that differ), and the sink and source
// modes against plain UDP sockets of the test.
#include "tests/tools/media_peer/media_peer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace MediaPeer;

using mptest::collectInto;
using mptest::makePeer;
using mptest::rtcpPacket;
using mptest::rtpPacket;
using mptest::Seen;

const unsigned WAIT_MS = 10000;

TEST(MediaPeerPair, KeysAgreeAndAStreamReflects)
{
    struct Case
    {
        const char* title;
        KEYING keying;
        SETUP setupA;
        SETUP setupB;
        bool rtcpMux;
    };
    const Case cases[] = {
        {"dtls, A connects", KEYING_DTLS, SETUP_ACTIVE, SETUP_PASSIVE, true},
        {"dtls, A accepts", KEYING_DTLS, SETUP_PASSIVE, SETUP_ACTIVE, true},
        {"dtls, actpass answered active", KEYING_DTLS, SETUP_ACTPASS, SETUP_ACTIVE, true},
        {"dtls, RTCP on component 2", KEYING_DTLS, SETUP_ACTIVE, SETUP_PASSIVE, false},
        {"sdes", KEYING_SDES, SETUP_NONE, SETUP_NONE, true},
        {"plain", KEYING_NONE, SETUP_NONE, SETUP_NONE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Seen seen; // outlives the peers that call into it
        Options a;
        a.mode = MODE_SOURCE; // A only sends what the test gives it
        a.keying = c.keying;
        a.setup = c.setupA;
        a.controlling = true;
        a.rtcpMux = c.rtcpMux;
        Options b = a;
        b.mode = MODE_REFLECT;
        b.setup = c.setupB;
        b.controlling = false;
        std::unique_ptr<Peer> peerA, peerB;
        ASSERT_TRUE(mptest::startPair(a, b, &peerA, &peerB));
        EXPECT_NE("", peerA->selectedPair());

        std::vector<uint8_t> keysA = peerA->keyingMaterial();
        std::vector<uint8_t> keysB = peerB->keyingMaterial();
        if (c.keying == KEYING_DTLS) {
            EXPECT_EQ(60u, keysA.size());
            EXPECT_EQ(keysA, keysB);
        } else if (c.keying == KEYING_SDES) {
            ASSERT_EQ(60u, keysA.size());
            ASSERT_EQ(60u, keysB.size());
            EXPECT_TRUE(std::equal(keysA.begin(), keysA.begin() + 30, keysB.begin() + 30));
            EXPECT_TRUE(std::equal(keysB.begin(), keysB.begin() + 30, keysA.begin() + 30));
        }

        peerA->setPacketHandler(collectInto(&seen));
        std::vector<std::vector<uint8_t>> sent;
        for (uint16_t i = 0; i < 20; ++i)
            sent.push_back(rtpPacket(i, 0x1234, 40 + i));
        sent.push_back(rtcpPacket(0x1234));
        for (const auto& packet : sent)
            ASSERT_TRUE(peerA->send(packet.data(), packet.size()));
        EXPECT_TRUE(peerA->waitCounters(
            [](const Counters& n) { return n.rtpReceived == 20 && n.rtcpReceived == 1; }, WAIT_MS));
        // Without multiplexing RTCP has a socket of its own: only each path keeps its order.
        std::vector<std::vector<uint8_t>> got = seen.packets();
        auto isReport = [](const std::vector<uint8_t>& p) { return p[1] == 201; };
        std::stable_partition(got.begin(), got.end(), [&](const auto& p) { return !isReport(p); });
        EXPECT_EQ(sent, got);
        Counters countersB = peerB->counters();
        EXPECT_EQ(21u, countersB.reflected);
        EXPECT_EQ(0u, countersB.unprotectFailures);
        EXPECT_EQ(0u, peerA->counters().unprotectFailures);
    }
}

TEST(MediaPeerPair, RefusedKeysLeaveNothingSent)
{
    struct Case
    {
        const char* title;
        KEYING keying;
        SETUP setupB;
        unsigned tagB;
        std::function<void(Record*)> tamper; // what A is told of B
        STATE expectedA;
    };
    const Case cases[] = {
        {"certificate does not match", KEYING_DTLS, SETUP_PASSIVE, 1,
         [](Record* r) { r->fingerprint[5] ^= 1; }, STATE_FAILED_FINGERPRINT},
        {"another hash", KEYING_DTLS, SETUP_PASSIVE, 1,
         [](Record* r) { r->fingerprintHash = "sha-1"; }, STATE_FAILED_FINGERPRINT},
        {"no fingerprint", KEYING_DTLS, SETUP_PASSIVE, 1, [](Record* r) { r->fingerprint.clear(); },
         STATE_FAILED_FINGERPRINT},
        {"setup holdconn", KEYING_DTLS, SETUP_HOLDCONN, 1, nullptr, STATE_FAILED_KEYS},
        {"sdes tags differ", KEYING_SDES, SETUP_NONE, 2, nullptr, STATE_FAILED_KEYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Options a;
        a.mode = MODE_SOURCE;
        a.keying = c.keying;
        a.setup = c.keying == KEYING_DTLS ? SETUP_ACTIVE : SETUP_NONE;
        a.controlling = true;
        Options b = a;
        b.mode = MODE_REFLECT;
        b.setup = c.setupB;
        b.controlling = false;
        b.sdesTag = c.tagB;
        std::unique_ptr<Peer> peerA = makePeer(a);
        std::unique_ptr<Peer> peerB = makePeer(b);
        ASSERT_TRUE(peerA && peerB);
        Record aboutB = peerB->localRecord();
        if (c.tamper)
            c.tamper(&aboutB);
        std::string error;
        ASSERT_TRUE(peerA->setRemote(aboutB, &error)) << error;
        ASSERT_TRUE(peerB->setRemote(peerA->localRecord(), &error) ||
                    peerB->state() >= STATE_FAILED_ICE)
            << error;
        EXPECT_FALSE(peerA->waitConnected(WAIT_MS));
        EXPECT_EQ(c.expectedA, peerA->state());
        EXPECT_TRUE(peerA->keyingMaterial().empty() || c.keying == KEYING_SDES);
        const std::vector<uint8_t> packet = rtpPacket(1, 0x99, 20);
        EXPECT_FALSE(peerA->send(packet.data(), packet.size()));
        EXPECT_EQ(0u, peerA->counters().sent);
        EXPECT_EQ(0u, peerB->counters().rtpReceived);
    }
}

int udpSocket(uint16_t* port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    timeval timeout = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

std::vector<uint8_t> receiveDatagram(int fd)
{
    uint8_t bytes[2048];
    ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    return n > 0 ? std::vector<uint8_t>(bytes, bytes + n) : std::vector<uint8_t>();
}

TEST(MediaPeerPair, CreateRefusesWhatCannotWork)
{
    struct Case
    {
        const char* title;
        std::function<void(Options*)> set;
        const char* error;
    };
    const Case cases[] = {
        {"sink without a port", [](Options* o) { o->mode = MODE_SINK; },
         "sink mode needs a numeric sink address and RTP port"},
        {"sink to a name",
         [](Options* o) {
             o->mode = MODE_SINK;
             o->sinkRtpPort = 5004;
             o->sinkAddress = "localhost";
         },
         "sink mode needs a numeric sink address and RTP port"},
        {"no such local address", [](Options* o) { o->localAddress = "peer.test"; },
         "local address peer.test"},
    };
    for (const Case& c : cases) {
        Options options;
        c.set(&options);
        std::string error;
        EXPECT_EQ(nullptr, Peer::create(options, &error)) << c.title;
        EXPECT_EQ(c.error, error) << c.title;
    }
    uint16_t taken = 0;
    int fd = udpSocket(&taken);
    Options options;
    options.mode = MODE_SOURCE;
    options.sourcePort = taken;
    std::string error;
    EXPECT_EQ(nullptr, Peer::create(options, &error));
    EXPECT_EQ("source ports", error);
    close(fd);
}

TEST(MediaPeerModes, SinkGivesPlainRtpAndRtcpToItsPorts)
{
    uint16_t rtpPort = 0, rtcpPort = 0;
    int rtp = udpSocket(&rtpPort);
    int rtcp = udpSocket(&rtcpPort);
    ASSERT_TRUE(rtp >= 0 && rtcp >= 0);
    Options a;
    a.controlling = true;
    a.mode = MODE_SOURCE;
    Options b;
    b.setup = SETUP_PASSIVE;
    b.mode = MODE_SINK;
    b.sinkRtpPort = rtpPort;
    b.sinkRtcpPort = rtcpPort;
    std::unique_ptr<Peer> peerA, peerB;
    ASSERT_TRUE(mptest::startPair(a, b, &peerA, &peerB));
    for (uint16_t i = 0; i < 10; ++i) {
        const std::vector<uint8_t> packet = rtpPacket(i, 0x5678, 100);
        ASSERT_TRUE(peerA->send(packet.data(), packet.size()));
        EXPECT_EQ(packet, receiveDatagram(rtp)) << i;
    }
    const std::vector<uint8_t> report = rtcpPacket(0x5678);
    ASSERT_TRUE(peerA->send(report.data(), report.size()));
    EXPECT_EQ(report, receiveDatagram(rtcp));
    EXPECT_TRUE(peerB->waitCounters([](const Counters& n) { return n.sunk == 11; }, WAIT_MS));
    EXPECT_EQ(0u, peerB->counters().reflected);
    close(rtp);
    close(rtcp);
}

TEST(MediaPeerModes, SourceProtectsWhatArrivesOnItsPort)
{
    Seen seen; // outlives the peers that call into it
    Options a;
    a.controlling = true;
    a.mode = MODE_SOURCE; // A's own source port stays silent: A only watches
    Options b;
    b.setup = SETUP_PASSIVE;
    b.mode = MODE_SOURCE;
    std::unique_ptr<Peer> peerA, peerB;
    ASSERT_TRUE(mptest::startPair(a, b, &peerA, &peerB));
    ASSERT_NE(0, peerB->sourcePort());
    peerA->setPacketHandler(collectInto(&seen));

    uint16_t ourPort = 0;
    int fd = udpSocket(&ourPort);
    ASSERT_GE(fd, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::vector<uint8_t>> sent;
    for (uint16_t i = 0; i < 10; ++i)
        sent.push_back(rtpPacket(i, 0xABCD, 60));
    sent.push_back(rtcpPacket(0xABCD));
    for (size_t i = 0; i < sent.size(); ++i) {
        // RTP to the source port, RTCP to the one above, as ffmpeg sends them.
        to.sin_port = htons(uint16_t(peerB->sourcePort() + (i + 1 == sent.size() ? 1 : 0)));
        ASSERT_EQ(ssize_t(sent[i].size()), sendto(fd, sent[i].data(), sent[i].size(), 0,
                                                  reinterpret_cast<sockaddr*>(&to), sizeof to));
        // One at a time, so the order on the wire is the order sent.
        ASSERT_TRUE(peerA->waitCounters(
            [&](const Counters& n) { return n.rtpReceived + n.rtcpReceived == i + 1; }, WAIT_MS));
    }
    EXPECT_EQ(sent, seen.packets());
    EXPECT_EQ(11u, peerB->counters().sourced);
    close(fd);
}

} // namespace
