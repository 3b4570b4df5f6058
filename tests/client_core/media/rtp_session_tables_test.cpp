// The RTP session without sockets or threads: bundle consumption, stream slots, packet routing,
// key choice (SDES, plain, refused DTLS roles), ICE completion checks, bandwidth shares and
// down-speeding distribution.
#include "client_core/media/client_core_media_rtp_session.h"
#include "common/network_bandwidth/network_bandwidth.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_ssl/ssl.h"
#include "tests/client_core/media/rtp_session_test_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ClientCore::Media;
using rtptest::TestRx;
using rtptest::TestTx;

namespace {

void setUpProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    Ssl::initialise(false, nullptr, false);
}

struct Owner : RtpSessionOwner
{
    void candidateGatheringComplete(RtpSessionInterface*) override { ++m_gathered; }
    void iceComplete(RtpSessionInterface*) override { ++m_complete; }
    void lipSyncData(RtpSessionInterface*, MEDIA_TYPE, const unsigned char*, unsigned long) override
    {
    }
    unsigned m_gathered = 0;
    unsigned m_complete = 0;
};

struct SessionDeleter
{
    void operator()(RtpSession* session) const { session->deleteDetached(); }
};
using SessionPtr = std::unique_ptr<RtpSession, SessionDeleter>;

SessionPtr detached(Owner* owner, bool multiplex = false)
{
    setUpProcess();
    RtpSessionParameters parameters{};
    parameters.m_multiplexRtcp = multiplex;
    parameters.m_videoTransmitBandwidth = 2000000;
    parameters.m_videoReceiveBandwidth = 1500000;
    parameters.m_owner = owner;
    return SessionPtr(RtpSession::createDetached(&parameters));
}

struct DescriptionDeleter
{
    void operator()(MediaDescription* d) const { MediaDescription::free(d); }
};
using DescriptionPtr = std::unique_ptr<MediaDescription, DescriptionDeleter>;

DescriptionPtr description(MediaDescription::MEDIA_DESCRIPTION_TYPE type, uint16_t port)
{
    MediaDescription* d = MediaDescription::allocate();
    d->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    d->type = type;
    d->port = port;
    ipAddressFromString(&d->connectionAddress, "192.0.2.7", 9);
    return DescriptionPtr(d);
}

void addCodec(MediaDescription* d, MediaCodec::MEDIA_CODEC_CODEC kind, uint8_t payloadType)
{
    MediaCodec* codec = MediaCodec::allocate(payloadType);
    codec->setCodec(kind);
    codec->clockRate = 90000;
    d->addMediaCodec(codec);
}

void addCrypto(MediaDescription* d, uint32_t tag, MediaDescription::SRTP_CRYPTO_SUITE suite,
               uint8_t fill)
{
    MediaDescription::CryptoLine* line = &d->cryptoLines[d->numCryptoLines++];
    MediaDescription::initCryptoLine(line);
    line->tag = tag;
    line->suite = suite;
    memset(line->keySalt, fill, sizeof line->keySalt);
}

std::vector<unsigned char> rtp(uint8_t payloadType, bool withId, uint32_t id,
                               const std::vector<unsigned char>& payload = {1, 2, 3, 4})
{
    std::vector<unsigned char> p = {
        uint8_t(withId ? 0x90 : 0x80), payloadType, 0, 1, 0, 0, 0, 9, 0xAA, 0xBB, 0xCC, 0xDD};
    if (withId) {
        unsigned char ext[] = {
            0xBE,        0xDE, 0, 2, 0x13, uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8),
            uint8_t(id), 0,    0, 0};
        p.insert(p.end(), ext, ext + sizeof ext);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

uint64_t route(RtpSession* session, std::vector<unsigned char> packet, int* lengthOut = nullptr)
{
    const unsigned char* data = packet.data();
    int length = int(packet.size());
    IpAddress local, remote;
    ipAddressFromString(&local, "10.0.0.1", 8);
    ipAddressFromString(&remote, "10.0.0.2", 8);
    uint64_t object = session->handleMediaPacket(&data, &length, &local, 5000, &remote, 6000);
    if (lengthOut)
        *lengthOut = length;
    return object;
}

} // namespace

TEST(RtpSessionTables, BundleConsumesOneDescriptionPerTypeOnOnePort)
{
    Owner owner;
    SessionPtr session = detached(&owner);
    TestRx video(session.get(), MEDIA_TYPE_VIDEO, 11), audio(session.get(), MEDIA_TYPE_AUDIO, 12);
    session->resetMediaDescriptionConsumption(true);
    EXPECT_TRUE(session->canConsumeEmptyDescription());
    EXPECT_TRUE(session->setRemoteMediaDescription(
        description(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO, 5000).get()));
    // Another port, or a type already taken, or a type without streams: refused.
    EXPECT_FALSE(session->setRemoteMediaDescription(
        description(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, 5002).get()));
    EXPECT_FALSE(session->setRemoteMediaDescription(
        description(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO, 5000).get()));
    EXPECT_FALSE(session->setRemoteMediaDescription(
        description(MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION, 5000).get()));
    EXPECT_TRUE(session->setRemoteMediaDescription(
        description(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, 5000).get()));
    EXPECT_FALSE(session->canConsumeEmptyDescription());
    EXPECT_FALSE(session->setRemoteMediaDescription(nullptr));
    ASSERT_NE(session->getRemoteMediaDescription(MEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(session->getRemoteMediaDescription(MEDIA_TYPE_AUDIO)->port, 5000);
}

TEST(RtpSessionTables, FiveTransmitStreamsFillTheSessionWithDistinctSsrcs)
{
    Owner owner;
    SessionPtr session = detached(&owner);
    std::vector<std::unique_ptr<TestTx>> streams;
    for (int i = 0; i < 6; ++i)
        streams.emplace_back(new TestTx(session.get(), MEDIA_TYPE_VIDEO));
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(streams[i]->m_encoderState, nullptr);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(session->getSsrc(streams[i]->m_encoderState),
                      session->getSsrc(streams[j]->m_encoderState));
    }
    EXPECT_EQ(streams[5]->m_encoderState, nullptr);
    // A freed slot is taken again; a redrawn SSRC differs.
    uint32_t before = session->getSsrc(streams[2]->m_encoderState);
    session->newSsrc(streams[2]->m_encoderState);
    EXPECT_NE(before, session->getSsrc(streams[2]->m_encoderState));
    streams[2].reset();
    TestTx again(session.get(), MEDIA_TYPE_AUDIO);
    EXPECT_NE(again.m_encoderState, nullptr);
}

TEST(RtpSessionTables, RoutesEveryKindOfDatagram)
{
    Owner owner;
    SessionPtr session = detached(&owner);
    TestRx filtered(session.get(), MEDIA_TYPE_VIDEO, 21);
    TestRx open(session.get(), MEDIA_TYPE_VIDEO, 22);
    TestTx control(session.get(), MEDIA_TYPE_VIDEO);
    filtered.receiveMedia(7);
    open.receiveMedia();
    control.receiveControl(9);
    session->resetMediaDescriptionConsumption(false);
    DescriptionPtr local = description(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO, 5000);
    addCodec(local.get(), MediaCodec::MEDIA_CODEC_CODEC_X_BW, 120);
    ASSERT_TRUE(session->setLocalMediaDescription(local.get()));

    ZvEvent event;
    zv_event_translator_construct_mouse_event(&event)->x = 33;
    unsigned char wire[64];
    int eventLength = zv_event_translator_write_event(wire, sizeof wire, &event);
    ASSERT_GT(eventLength, 0);
    std::vector<unsigned char> eventBytes(wire, wire + eventLength);

    struct Row
    {
        const char* name;
        std::vector<unsigned char> packet;
        uint64_t object;
    };
    std::vector<unsigned char> channelRtp = {0x40, 0x01, 0, 16};
    std::vector<unsigned char> inner = rtp(96, false, 0);
    channelRtp.insert(channelRtp.end(), inner.begin(), inner.end());
    std::vector<Row> rows = {
        {"bandwidth probe", rtp(120, false, 0), 0},
        {"filtered identifier", rtp(96, true, 7), 21},
        {"unknown identifier falls back", rtp(96, true, 8), 22},
        {"no identifier", rtp(96, false, 0), 22},
        {"remote input and media", rtp(96, true, 9, eventBytes), 22},
        {"FEC with identifier", {0xC0, 0, 0, 0, 7, 1, 2}, 21},
        {"FEC fallback", {0xC0, 0, 0, 0, 5, 1, 2}, 22},
        {"RTCP", {0x80, 0xC9, 0, 1, 0, 0, 0, 1}, 0},
        {"STUN without component", {0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42}, 0},
        {"DTLS junk", {22, 0xFE, 0xFD, 0, 0}, 0},
        {"junk", {0x70, 1, 2, 3}, 0},
        {"ChannelData RTP", channelRtp, 22},
        {"truncated ChannelData", {0x40, 0x01, 0, 200, 0x80, 96}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(route(session.get(), row.packet), row.object) << row.name;
    ASSERT_EQ(control.m_events.size(), 1u);
    EXPECT_EQ(control.m_events[0].mouse.x, 33);
    // The ChannelData header is taken off before the decoder sees the packet.
    int length = 0;
    EXPECT_EQ(route(session.get(), channelRtp, &length), 22u);
    EXPECT_EQ(length, 16);
    // Remote input that is not an event goes nowhere.
    route(session.get(), rtp(96, true, 9, {0xEE}));
    EXPECT_EQ(control.m_events.size(), 1u);
    // Without a receiving unfiltered stream a packet of another identifier is dropped.
    open.stopReceiveMedia();
    EXPECT_EQ(route(session.get(), rtp(96, true, 8)), 0u);
    EXPECT_EQ(route(session.get(), rtp(96, true, 7)), 21u);
}

TEST(RtpSessionTables, KeysFromSdesOrNoneAndRefusedDtlsRoles)
{
    Owner owner;
    using Suite = MediaDescription::SRTP_CRYPTO_SUITE;
    const Suite s80 = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
    const Suite s32 = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32;
    struct Row
    {
        const char* name;
        int remoteTag; // -1: no crypto line
        bool fingerprint;
        MediaDescription::SETUP setup;
        bool accepted;
        bool ready;
        bool keys;
    };
    const Row rows[] = {
        {"matching tag", 1, false, MediaDescription::SETUP_NONE, true, true, true},
        {"no matching tag", 5, false, MediaDescription::SETUP_NONE, true, false, false},
        {"plain", -1, false, MediaDescription::SETUP_NONE, true, true, false},
        {"holdconn with fingerprint", -1, true, MediaDescription::SETUP_HOLDCONN, false, false,
         false},
        {"no setup with fingerprint", 1, true, MediaDescription::SETUP_NONE, false, false, false},
    };
    for (const Row& row : rows) {
        SessionPtr session = detached(&owner);
        TestRx rx(session.get(), MEDIA_TYPE_AUDIO, 1);
        TestTx tx(session.get(), MEDIA_TYPE_AUDIO);
        session->resetMediaDescriptionConsumption(false);
        DescriptionPtr local = description(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, 4000);
        addCrypto(local.get(), 0, s80, 0x11);
        addCrypto(local.get(), 1, s32, 0x22);
        ASSERT_TRUE(session->setLocalMediaDescription(local.get())) << row.name;
        session->resetMediaDescriptionConsumption(true);
        DescriptionPtr remote = description(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, 6000);
        if (row.remoteTag >= 0)
            addCrypto(remote.get(), uint32_t(row.remoteTag), s32, 0x33);
        if (row.fingerprint) {
            remote->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
            memset(remote->fingerprint, 0x44, sizeof remote->fingerprint);
        }
        remote->setup = row.setup;
        EXPECT_EQ(session->setRemoteMediaDescription(remote.get()), row.accepted) << row.name;
        EXPECT_EQ(session->readyToSendMedia(), row.ready) << row.name;
        MediaDescription::CryptoLine encoder, decoder;
        EXPECT_EQ(session->getEncoderCrypto(&encoder), row.keys) << row.name;
        EXPECT_EQ(session->getDecoderCrypto(&decoder), row.keys) << row.name;
        if (row.keys) {
            EXPECT_EQ(encoder.suite, s32);
            EXPECT_EQ(encoder.keySalt[0], 0x22);
            EXPECT_EQ(decoder.keySalt[0], 0x33);
        }
        EXPECT_EQ(session->negotiationFailed(), !row.accepted) << row.name;
        if (row.ready) {
            EXPECT_GT(tx.m_sendRefreshes, 0u) << row.name;
        }
    }
}

TEST(RtpSessionTables, IceCompletionChecksComponentsAndAddresses)
{
    Owner owner;
    SessionPtr session = detached(&owner);
    TestTx tx(session.get(), MEDIA_TYPE_VIDEO);
    Ice::NominatedCandidateInformation info{};
    auto& first = info.candidates[0];
    auto& second = info.candidates[1];
    first.componentId = 1;
    second.componentId = 2;
    ipAddressFromString(&first.destinationAddress, "192.0.2.9", 9);
    second.destinationAddress = first.destinationAddress;
    first.destinationPort = 7000;
    second.destinationPort = 7001;

    info.count = 1; // two are needed without multiplexing
    session->iceComplete(&info);
    EXPECT_FALSE(session->connected());
    info.count = 2;
    ipAddressFromString(&second.destinationAddress, "192.0.2.10", 10);
    session->iceComplete(&info);
    EXPECT_FALSE(session->connected());
    ipAddressMakeInvalid(&first.destinationAddress);
    ipAddressMakeInvalid(&second.destinationAddress);
    session->iceComplete(&info);
    EXPECT_FALSE(session->connected());
    EXPECT_EQ(owner.m_complete, 0u);

    ipAddressFromString(&first.destinationAddress, "192.0.2.9", 9);
    second.destinationAddress = first.destinationAddress;
    first.viaChannel = true;
    first.channelNumber = 0x4001;
    session->iceComplete(&info);
    EXPECT_TRUE(session->connected());
    EXPECT_EQ(owner.m_complete, 1u);
    EXPECT_EQ(session->getTurnChannelId(), 0x4001);
    EXPECT_EQ(tx.m_channel, 0x4001);
}

TEST(RtpSessionTables, BandwidthSharesAndDownspeedingDistribution)
{
    Owner owner;
    SessionPtr session = detached(&owner);
    TestTx video1(session.get(), MEDIA_TYPE_VIDEO), video2(session.get(), MEDIA_TYPE_VIDEO);
    TestTx audio(session.get(), MEDIA_TYPE_AUDIO);
    TestRx rxVideo(session.get(), MEDIA_TYPE_VIDEO, 1);
    video1.sendMedia(true);
    video2.sendMedia(true);
    RtpSession::bandwidthEstimationReadyFn(session.get(), 0, 5, 900); // tx 0 is no estimate
    EXPECT_EQ(session->bandwidthEstimate(), 600000u);
    RtpSession::bandwidthEstimationReadyFn(session.get(), 1200000, 800000, 1300);
    unsigned raw = 0, estimate = 0;
    int mtu = 0;
    EXPECT_EQ(session->getBandwidth(video1.m_encoderState, &raw, &mtu, &estimate), 400000u);
    EXPECT_EQ(raw, 2000000u);
    EXPECT_EQ(mtu, 1300);
    EXPECT_EQ(estimate, 1200000u);
    video2.sendMedia(false);
    EXPECT_EQ(session->getBandwidth(video1.m_encoderState, &raw, &mtu, &estimate), 800000u);
    EXPECT_EQ(session->getBandwidth(audio.m_encoderState, &raw, &mtu, &estimate), 0u);
    EXPECT_EQ(session->getBandwidth(rxVideo.m_decoderState), 1500000u);
    session->setTxBandwidth(MEDIA_TYPE_AUDIO, 64000);
    EXPECT_EQ(video1.m_configures, 1u); // only sending streams
    EXPECT_EQ(video2.m_configures, 0u);

    MediaDownspeeding::Result result{};
    // From the first video stream: every sending stream.
    audio.sendMedia(true);
    session->downspeedingResult(&video1, &result, 1100, 0);
    EXPECT_EQ(video1.m_downspeeds, 1u);
    EXPECT_EQ(audio.m_downspeeds, 1u);
    EXPECT_EQ(audio.m_mtu, 1100u);
    EXPECT_EQ(video2.m_downspeeds, 0u);
    // From another stream while the first video sends: ignored.
    session->downspeedingResult(&audio, &result, 0, 0);
    EXPECT_EQ(audio.m_downspeeds, 1u);
    // The first video stream silent: the reporting stream alone.
    video1.sendMedia(false);
    session->downspeedingResult(&audio, &result, 0, 0);
    EXPECT_EQ(audio.m_downspeeds, 2u);
    EXPECT_EQ(video1.m_downspeeds, 1u);
}

// The bandwidth thread's pace: a run a second until four answered runs brought estimates, or
// until a far end left MAX_UNANSWERED_RUNS runs in a row unanswered; then every 30 s.
TEST(RtpSessionTables, BandwidthProbingSlowsWhenAnsweredOrUnanswered)
{
    auto ignore = [](void*, void const*, unsigned long) {};
    auto report = [](BandwidthCalc* calc, uint32_t gapUs) {
        uint8_t r[17] = {2};
        std::memcpy(r + 1, &gapUs, 4); // little-endian, as is this machine
        const uint32_t length = 1000;
        std::memcpy(r + 13, &length, 4);
        bandwidth_packet_in(calc, r, sizeof r, 0);
    };
    Owner owner;
    {
        SessionPtr session = detached(&owner);
        BandwidthCalc* calc =
            bandwidth_init(ignore, nullptr, false, nullptr, 30, BANDWIDTH_ALGO_PACKET_PAIR);
        session->setBandwidthEstimator(calc);
        for (unsigned run = 1; run < RtpSession::MAX_UNANSWERED_RUNS; run++) {
            session->bandwidthRunEnded(calc->reportsReceived());
            EXPECT_TRUE(session->bandwidthProbingFast()) << "unanswered run " << run;
        }
        session->bandwidthRunEnded(calc->reportsReceived());
        EXPECT_FALSE(session->bandwidthProbingFast());
        // A far end that answers after all: fast again, no estimate from four reports yet.
        unsigned before = calc->reportsReceived();
        for (int i = 0; i < 4; i++)
            report(calc, 8000);
        session->bandwidthRunEnded(before);
        EXPECT_TRUE(session->bandwidthProbingFast());
        EXPECT_EQ(session->estimateCount(), 0u);
        EXPECT_EQ(session->bandwidthEstimate(), 600000u);
    }
    {
        SessionPtr session = detached(&owner);
        BandwidthCalc* calc =
            bandwidth_init(ignore, nullptr, false, nullptr, 30, BANDWIDTH_ALGO_PACKET_PAIR);
        session->setBandwidthEstimator(calc);
        // Eight reports a run of 1000-byte probes 40 ms apart: 200 kbit/s, counted every run,
        // though the estimator's own results come once in 30 s.
        for (unsigned run = 1; run <= 4; run++) {
            unsigned before = calc->reportsReceived();
            for (int i = 0; i < 8; i++)
                report(calc, 40000);
            session->bandwidthRunEnded(before);
            EXPECT_EQ(session->estimateCount(), run);
            EXPECT_EQ(session->bandwidthProbingFast(), run < 4) << "run " << run;
        }
        EXPECT_EQ(session->bandwidthEstimate(), 200000u);
        EXPECT_EQ(session->mtu(), 1000);
    }
    // A run takes at most a quarter of the capacity it measures, at 10 ms to 1 s a pair.
    const struct
    {
        unsigned estimate;
        int bytes;
        unsigned ms;
    } spacings[] = {{600000, 1060, 114},
                    {200000, 1060, 340},
                    {104857600, 1060, 10},
                    {0, 1060, 10},
                    {1000, 1060, 1000}};
    for (const auto& c : spacings)
        EXPECT_EQ(RtpSession::probePairSpacingMs(c.estimate, c.bytes), c.ms) << c.estimate;
}

TEST(RtpSessionTables, RtcpEventsReachTheirStreams)
{
    Owner owner;
    SessionPtr session = detached(&owner);
    TestTx tx(session.get(), MEDIA_TYPE_VIDEO);
    unsigned long key = reinterpret_cast<unsigned long>(static_cast<TxData*>(&tx));
    session->firRequested(key);
    session->pliRequested(key);
    session->sliRequested(key, nullptr);
    session->firRequested(12345); // unknown: printed, nothing else
    EXPECT_EQ(tx.m_keyframes, 3u);
    unsigned char fci[6] = {};
    session->appFeedbackReceived(key, fci, sizeof fci);
    EXPECT_EQ(tx.m_feedback, 6u);
}
