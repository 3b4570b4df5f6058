// The test mix hall's streams and media plane against prosody, with a probe component playing the
// clients: after a version-2 answer the hall advertises its main stream; it answers a client's
// advertisement and asks for its streams with the multiplex ids 1, 2 and 3 (one per entry in the
// media namespace); two calls of one conference are relayed leg to leg, RTP and RTCP, each
// packet unprotected with one leg's keys and protected with the other's; a participant's
// presentation is offered to the others of its conference; a client's bandwidth probes are
// answered at its leg.
// test-labels: threads network
#include "tools/media_peer/media_peer_description.h"
#include "tools/test_server/component_connection.h"
#include "tools/test_server/mix_hall_media.h"
#include "tools/test_server/test_conferencing_server.h"

#include "tests/common/session_description/session_description_fixture.h"
#include "tests/support/test_support.h"

#include "common/text_utils/text_writer.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages/media_stream_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"
#include "protocols/zv_namespace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using namespace ZvTestServer;

const char* const PROBE = "relayprobe.localhost";
const char* const MIX = "mix1.localhost";

using RtpBytes = std::vector<uint8_t>;

// Plays the clients: sends requests through prosody, answers the hall's pushes and keeps them.
class Probe
{
public:
    Probe() : m_connection(PROBE, TestConferencingServer::componentSecret()) {}
    bool connect(unsigned short port, std::string* error)
    {
        return m_connection.connect(port, error);
    }
    void send(const std::string& payload)
    {
        m_connection.send("<iq from='" + std::string(PROBE) + "' to='" + MIX + "' id='p" +
                          std::to_string(++m_id) + "' type='set'>" + payload + "</iq>");
    }
    // The next pushed request whose payload is named `name` (answered, as every push is), or
    // the next answer when name is "result" or "error".
    bool next(const std::string& name, XmlElement* out, unsigned timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (auto it = m_stanzas.begin(); it != m_stanzas.end(); ++it) {
                const std::string type = it->attribute("type");
                bool match = (type == "result" || type == "error")
                                 ? type == name
                                 : !it->m_children.empty() && it->m_children[0].m_name == name;
                if (match) {
                    *out = type == "result" || type == "error" ? *it : it->m_children[0];
                    m_stanzas.erase(it);
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p = {m_connection.fd(), POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return false;
            if (!m_connection.readAvailable([this](const XmlElement& s) {
                    // Requests are answered, the hall's pings of its clients among them.
                    if (s.attribute("type") == "set" || s.attribute("type") == "get")
                        m_connection.send("<iq from='" + std::string(PROBE) + "' to='" +
                                          s.attribute("from") + "' id='" + s.attribute("id") +
                                          "' type='result'/>");
                    m_stanzas.push_back(s);
                }))
                return false;
        }
    }

private:
    ComponentConnection m_connection;
    std::deque<XmlElement> m_stanzas;
    unsigned m_id = 0;
};

template <typename Write> std::string written(Write write)
{
    std::vector<char> space(65536);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    write(&buffer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

std::string text(const ZvGuid& guid)
{
    char out[40];
    zv_guid_to_string(out, &guid);
    return out;
}

class MixHallRelay : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new TestConferencingServer();
        s_media = new MixHallMedia(s_server, MIX, "127.0.0.1");
        s_server->addServer(MIX, s_media->behaviour(ServerBehaviour::mixhall()));
        s_server->prosody().addComponent(PROBE, TestConferencingServer::componentSecret());
        s_started = s_server->start({"user"});
        s_probe = new Probe();
        std::string error = s_server->error();
        if (s_started)
            s_started = s_probe->connect(s_server->prosody().componentPort(), &error);
        s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_probe;
        // The server's thread runs the hall's checks: it goes first.
        delete s_server;
        delete s_media;
    }
    void SetUp() override
    {
        if (!s_started)
            GTEST_SKIP() << s_error;
        s_media->setScript(MixHallMediaScript());
    }

    // Sends the hall an offer for the call, and frees the description.
    static void sendOffer(const ZvGuid& call, SessionDescription* description)
    {
        ZvMediaMessagesV2::SessionOffer offer = {};
        offer.m_offer.m_resource = call;
        offer.m_offer.m_sessionDescription = description;
        s_probe->send(written(
            [&](TextBuffer<char>* out) { ZvMediaMessagesV2::writeSessionOffer(out, &offer); }));
        SessionDescription::free(description);
    }

    // A client's leg: a peer offered to the hall for the call; connected once the hall's answer
    // arrived. Returns null (with a failure) when the exchange did not work.
    std::unique_ptr<MediaPeer::Peer> join(const ZvGuid& call)
    {
        MediaPeer::Options options;
        options.mode = MediaPeer::MODE_SOURCE;
        options.setup = MediaPeer::SETUP_PASSIVE;
        options.controlling = true;
        std::string error;
        std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
        EXPECT_TRUE(peer) << error;
        if (!peer)
            return nullptr;
        SessionDescription* description = sdtest::sample();
        MediaPeer::Record local = peer->localRecord();
        MediaPeer::RecordDescriber describer(local, true);
        description->enumerateMediaDescriptions(&describer);
        sendOffer(call, description);
        XmlElement answer;
        EXPECT_TRUE(s_probe->next("result", &answer));
        EXPECT_TRUE(s_probe->next("sessionAnswer", &answer));
        Xmpp::Jingle::SessionDescriptionReader descriptionReader;
        ZvMediaMessagesV2::SessionAnswerReader reader(&descriptionReader);
        answer.replay(&reader);
        reader.payloadComplete();
        ZvMediaMessagesV2::SessionAnswer read = {};
        EXPECT_TRUE(reader.getSessionAnswer(&read));
        if (!read.m_answer.m_sessionDescription)
            return nullptr;
        MediaPeer::Record remote = MediaPeer::recordOfDescription(
            read.m_answer.m_sessionDescription->getFirstMediaDescription(), false);
        SessionDescription::free(read.m_answer.m_sessionDescription);
        remote.setup = MediaPeer::SETUP_ACTIVE;
        EXPECT_TRUE(peer->setRemote(remote, &error)) << error;
        return peer;
    }

    // Two calls of one conference relayed (with the scripted loss), their client legs
    // connected; calls, when given, receives the two calls' GUIDs.
    void relayedLegs(unsigned lossPercent, std::unique_ptr<MediaPeer::Peer>* a,
                     std::unique_ptr<MediaPeer::Peer>* b, ZvGuid* calls = nullptr)
    {
        MixHallMediaScript script;
        script.m_relay = true;
        script.m_advertise = false;
        script.m_lossPercent = lossPercent;
        s_media->setScript(script);
        ZvGuid first, second;
        zv_guid_generate(&first);
        zv_guid_generate(&second);
        if (calls) {
            calls[0] = first;
            calls[1] = second;
        }
        *a = join(first);
        *b = join(second);
        ASSERT_TRUE(*a && *b);
        ASSERT_TRUE((*a)->waitConnected(20000)) << MediaPeer::stateName((*a)->state());
        ASSERT_TRUE((*b)->waitConnected(20000)) << MediaPeer::stateName((*b)->state());
    }

    static TestConferencingServer* s_server;
    static MixHallMedia* s_media;
    static Probe* s_probe;
    static bool s_started;
    static std::string s_error;
};

TestConferencingServer* MixHallRelay::s_server = nullptr;
MixHallMedia* MixHallRelay::s_media = nullptr;
Probe* MixHallRelay::s_probe = nullptr;
bool MixHallRelay::s_started = false;
std::string MixHallRelay::s_error;

// The hall's advertisement follows its answer; the client's advertisement is answered and its
// streams asked for, in both namespaces; a scripted refusal asks for nothing.
TEST_F(MixHallRelay, AdvertisesAndAsksForTheClientsStreams)
{
    MixHallMediaScript script;
    script.m_presenting = true;
    s_media->setScript(script);
    ZvGuid call, audio, video, extended;
    for (ZvGuid* g : {&call, &audio, &video, &extended})
        zv_guid_generate(g);
    std::unique_ptr<MediaPeer::Peer> leg = join(call);
    ASSERT_TRUE(leg);
    XmlElement pushed;
    ASSERT_TRUE(s_probe->next("streamAdvertisement", &pushed));
    ZvMediaMessagesV2::StreamAdvertisementReader advertisementReader;
    pushed.replay(&advertisementReader);
    ZvMediaMessagesV2::StreamAdvertisement hall = {};
    ASSERT_TRUE(advertisementReader.getAdvertisement(&hall));
    ASSERT_EQ(2u, hall.m_count);
    EXPECT_EQ(s_media->mainStream(), text(hall.m_streams[0].m_streamGuid));
    EXPECT_TRUE(hall.m_streams[0].m_audio && hall.m_streams[0].m_video &&
                hall.m_streams[0].m_whiteboard && hall.m_streams[0].m_annotatable);
    EXPECT_EQ((1u << 1) | (1u << 2), hall.m_streams[0].m_layouts);
    EXPECT_EQ(s_media->extendedStream(), text(hall.m_streams[1].m_streamGuid));
    EXPECT_EQ(1u << 5, hall.m_streams[1].m_layouts);

    ZvMediaMessagesV2::StreamAdvertisement ours = {};
    ours.m_call = call;
    ours.m_count = 3;
    const ZvGuid* guids[] = {&audio, &video, &extended};
    for (unsigned i = 0; i < 3; ++i) {
        ours.m_streams[i].m_streamGuid = *guids[i];
        ours.m_streams[i].m_type =
            i == 2 ? ZvMediaMessagesV2::STREAM_TYPE_EXTENDED : ZvMediaMessagesV2::STREAM_TYPE_MAIN;
        ours.m_streams[i].m_audio = i == 0;
        ours.m_streams[i].m_video = i != 0;
    }
    s_probe->send(written(
        [&](TextBuffer<char>* out) { ZvMediaMessagesV2::writeStreamAdvertisement(out, &ours); }));
    ASSERT_TRUE(s_probe->next("result", &pushed));
    ASSERT_TRUE(s_probe->next("streamSelection", &pushed));
    ZvMediaMessagesV2::StreamSelectionReader selectionReader;
    pushed.replay(&selectionReader);
    ZvMediaMessagesV2::StreamSelection asked;
    ASSERT_TRUE(selectionReader.getSelection(&asked));
    ASSERT_EQ(3u, asked.m_count);
    EXPECT_EQ(1u, asked.m_streams[0].m_audio.m_multiplexId);
    EXPECT_FALSE(asked.m_streams[0].m_video.m_present);
    EXPECT_EQ(2u, asked.m_streams[1].m_video.m_multiplexId);
    EXPECT_EQ(3u, asked.m_streams[2].m_video.m_multiplexId);

    // The media namespace: one id per entry.
    ZvMediaMessages::ClientStreamAdvertisement old = {};
    old.m_destination = call;
    old.m_mainAudio.m_streamGuid = audio;
    old.m_mainVideo.m_streamGuid = video;
    s_probe->send(written([&](TextBuffer<char>* out) {
        ZvMediaMessages::writeClientStreamAdvertisement(out, &old);
    }));
    ASSERT_TRUE(s_probe->next("result", &pushed));
    ASSERT_TRUE(s_probe->next("streamSelection", &pushed));
    EXPECT_EQ(ZV_NAMESPACE_MEDIA, pushed.m_namespace);
    const XmlElement* streams = pushed.child("streams");
    ASSERT_TRUE(streams) << pushed.toXml();
    ASSERT_EQ(2u, streams->m_children.size()) << pushed.toXml();
    EXPECT_EQ(text(audio), streams->m_children[0].attribute("guid"));
    EXPECT_EQ("1", streams->m_children[0].attribute("multiplexId"));
    EXPECT_EQ(text(video), streams->m_children[1].attribute("guid"));
    EXPECT_EQ("2", streams->m_children[1].attribute("multiplexId"));

    // A back-channel selection asks for annotation on one of the client's streams.
    ASSERT_TRUE(s_media->pushBackChannelSelection(PROBE, text(call), text(video), 7));
    ASSERT_TRUE(s_probe->next("backChannelStreamSelection", &pushed));
    ZvMediaMessagesV2::BackChannelStreamSelectionReader backchannelReader;
    pushed.replay(&backchannelReader);
    ZvMediaMessagesV2::BackChannelStreamSelection backchannel = {};
    ASSERT_TRUE(backchannelReader.get(&backchannel));
    ASSERT_EQ(1u, backchannel.m_count);
    EXPECT_EQ(text(video), text(backchannel.m_streams[0].m_referredGuid));
    EXPECT_TRUE(backchannel.m_streams[0].m_annotation.m_present);
    EXPECT_EQ(7u, backchannel.m_streams[0].m_annotation.m_multiplexId);

    script.m_streamReply = Reply::error(Xmpp::ERROR_CONDITION_NOT_ACCEPTABLE);
    s_media->setScript(script);
    s_probe->send(written(
        [&](TextBuffer<char>* out) { ZvMediaMessagesV2::writeStreamAdvertisement(out, &ours); }));
    ASSERT_TRUE(s_probe->next("error", &pushed));
    EXPECT_FALSE(s_probe->next("streamSelection", &pushed, 300));
    EXPECT_EQ(3u, s_server->requests("streamAdvertisement").size());
}

RtpBytes rtpPacket(uint16_t sequence, uint32_t ssrc)
{
    RtpBytes p(32, 0xab);
    p[0] = 0x80;
    p[1] = 96;
    p[2] = uint8_t(sequence >> 8);
    p[3] = uint8_t(sequence);
    for (int i = 0; i < 4; ++i)
        p[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
    return p;
}

// Two calls of one conference: RTP from one leg reaches the other, and an RTCP picture loss
// indication goes back the other way.
TEST_F(MixHallRelay, RelaysRtpAndRtcpBetweenLegs)
{
    std::unique_ptr<MediaPeer::Peer> a, b;
    ASSERT_NO_FATAL_FAILURE(relayedLegs(0, &a, &b));
    std::atomic<unsigned> rtpAtB{0}, pliAtA{0};
    b->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        if (!rtcp && length == 32 && bytes[12] == 0xab)
            ++rtpAtB;
    });
    a->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        if (rtcp && length >= 12 && bytes[1] == 206 && (bytes[0] & 0x1f) == 1)
            ++pliAtA;
    });
    // The hall's legs connect on their own: resend until the first packets come through.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint16_t sequence = 0;
    const uint8_t pli[12] = {0x81, 206, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1};
    while ((rtpAtB == 0 || pliAtA == 0) && std::chrono::steady_clock::now() < end) {
        RtpBytes packet = rtpPacket(sequence++, 1);
        a->send(packet.data(), packet.size());
        b->send(pli, sizeof pli);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(rtpAtB.load(), 0u);
    EXPECT_GT(pliAtA.load(), 0u);
    EXPECT_EQ(0u, a->counters().unprotectFailures);
    EXPECT_EQ(0u, b->counters().unprotectFailures);
    a->stop();
    b->stop();
}

// The hall asks for each leg's conference at its offer: of four calls in two conferences, a leg's
// RTP and RTCP reach the other leg of its own conference and never a leg of the other (without
// the lookup every leg was in conference "", and each call heard the other's media and picture
// requests).
TEST_F(MixHallRelay, EachLegRelaysWithinItsOwnConferenceAlone)
{
    MixHallMediaScript script;
    script.m_relay = true;
    script.m_advertise = false;
    s_media->setScript(script);
    ZvGuid calls[4];
    std::map<std::string, std::string> conferences;
    for (unsigned i = 0; i < 4; ++i) {
        zv_guid_generate(&calls[i]);
        conferences[text(calls[i])] = i < 2 ? "first" : "second";
    }
    s_media->setConferenceLookup([conferences](const std::string& call) {
        auto found = conferences.find(call);
        return found == conferences.end() ? std::string() : found->second;
    });
    struct Unset
    {
        ~Unset() { s_media->setConferenceLookup(nullptr); }
    } unset;
    // heard[to][from]: RTP packets of SSRC from + 1 at leg to; plis[to]: picture requests.
    std::atomic<unsigned> heard[4][4] = {}, plis[4] = {};
    std::unique_ptr<MediaPeer::Peer> legs[4];
    for (unsigned i = 0; i < 4; ++i) {
        legs[i] = join(calls[i]);
        ASSERT_TRUE(legs[i]);
        legs[i]->setPacketHandler([&, i](const uint8_t* bytes, size_t length, bool rtcp) {
            if (rtcp && length >= 12 && bytes[1] == 206 && (bytes[0] & 0x1f) == 1)
                ++plis[i];
            if (!rtcp && length == 32 && bytes[12] == 0xab && bytes[11] >= 1 && bytes[11] <= 4)
                ++heard[i][bytes[11] - 1];
        });
    }
    for (auto& leg : legs)
        ASSERT_TRUE(leg->waitConnected(20000)) << MediaPeer::stateName(leg->state());
    // The first leg of each conference sends, and the second asks it for a picture, until each
    // conference's packets came through both ways.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const uint8_t pli[12] = {0x81, 206, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1};
    uint16_t sequence = 0;
    while ((heard[1][0] < 20 || heard[3][2] < 20 || plis[0] == 0 || plis[2] == 0) &&
           std::chrono::steady_clock::now() < end) {
        for (unsigned sender : {0u, 2u}) {
            RtpBytes packet = rtpPacket(sequence, sender + 1);
            legs[sender]->send(packet.data(), packet.size());
            legs[sender + 1]->send(pli, sizeof pli);
        }
        ++sequence;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(heard[1][0].load(), 20u);
    EXPECT_GE(heard[3][2].load(), 20u);
    EXPECT_GT(plis[0].load(), 0u);
    EXPECT_GT(plis[2].load(), 0u);
    for (unsigned to : {2u, 3u})
        EXPECT_EQ(0u, heard[to][0].load()) << "leg " << to << " heard the first conference";
    for (unsigned to : {0u, 1u})
        EXPECT_EQ(0u, heard[to][2].load()) << "leg " << to << " heard the second conference";
    EXPECT_EQ(0u, plis[1].load() + plis[3].load()) << "a picture request crossed over";
    for (auto& leg : legs)
        leg->stop();
}

// A leg whose client sends no media at all (no camera, no sound server, nobody to report on) stays
// past the consent time while its ICE holds and its client answers the hall's pings, as one that
// talks does; the watch tells of neither.
TEST_F(MixHallRelay, AQuietLegStaysWhileItsIceHolds)
{
    MixHallMediaScript script;
    script.m_relay = true;
    script.m_advertise = false;
    s_media->setScript(script);
    std::mutex mutex;
    std::vector<std::string> silent;
    s_media->setConsentWatch([&](const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        silent.push_back(call);
    });
    ZvGuid talking, quiet;
    zv_guid_generate(&talking);
    zv_guid_generate(&quiet);
    std::unique_ptr<MediaPeer::Peer> a = join(talking);
    std::unique_ptr<MediaPeer::Peer> b = join(quiet);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->waitConnected(20000)) << MediaPeer::stateName(a->state());
    ASSERT_TRUE(b->waitConnected(20000)) << MediaPeer::stateName(b->state());
    // Legs of the earlier tests, whose clients went, may be told of meanwhile.
    const auto told = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> ours;
        for (const std::string& call : silent)
            if (call == text(talking) || call == text(quiet))
                ours.push_back(call);
        return ours;
    };
    const auto start = std::chrono::steady_clock::now();
    uint16_t sequence = 0;
    while (told().empty() && std::chrono::steady_clock::now() < start + std::chrono::seconds(32)) {
        RtpBytes packet = rtpPacket(sequence++, 1);
        a->send(packet.data(), packet.size());
        // Waits 20 ms for a stanza that never comes, answering the pings meanwhile.
        XmlElement none;
        s_probe->next("none", &none, 20);
    }
    s_media->setConsentWatch(nullptr);
    EXPECT_EQ(std::vector<std::string>{}, told());
    ASSERT_TRUE(s_media->leg(text(quiet))) << "quiet for over 30 s, its ICE holding";
    EXPECT_EQ(0u, s_media->leg(text(quiet))->counters().rtpReceived);
    EXPECT_TRUE(s_media->leg(text(talking)));
    a->stop();
    b->stop();
}

// A client's bandwidth probes (the offer's X-BW payload type, 127 in the sample) stop at its
// leg: each pair is answered there with a pair report (the same payload type, the gap and the
// probe's length) and none reaches the other leg, while media still does.
TEST_F(MixHallRelay, AnswersBandwidthProbesAtTheLeg)
{
    std::unique_ptr<MediaPeer::Peer> a, b;
    ASSERT_NO_FATAL_FAILURE(relayedLegs(0, &a, &b));
    std::atomic<unsigned> reportsAtA{0}, probesAtB{0}, mediaAtB{0};
    std::atomic<uint32_t> reportedLength{0};
    a->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        if (!rtcp && length == 12 + 17 && (bytes[1] & 0x7f) == 127 && bytes[12] == 2) {
            reportedLength =
                uint32_t(bytes[25] | bytes[26] << 8 | bytes[27] << 16 | uint32_t(bytes[28]) << 24);
            ++reportsAtA;
        }
    });
    b->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        if (!rtcp && length >= 2 && (bytes[1] & 0x7f) == 127)
            ++probesAtB;
        if (!rtcp && length == 32 && bytes[12] == 0xab)
            ++mediaAtB;
    });
    // The hall's legs connect on their own: pairs and media go until both came through.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint16_t sequence = 0;
    while ((reportsAtA == 0 || mediaAtB == 0) && std::chrono::steady_clock::now() < end) {
        for (uint8_t kind : {0, 1}) {
            RtpBytes probe = rtpPacket(sequence++, 0x12345678);
            probe.resize(12 + 600, 0x5a);
            probe[1] = 127;
            probe[12] = kind;
            a->send(probe.data(), probe.size());
        }
        RtpBytes media = rtpPacket(sequence++, 1);
        a->send(media.data(), media.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(reportsAtA.load(), 0u);
    EXPECT_EQ(600u, reportedLength.load());
    EXPECT_GT(mediaAtB.load(), 0u);
    EXPECT_EQ(0u, probesAtB.load());
    a->stop();
    b->stop();
}

// A scripted loss: the relay drops about that share of each leg's RTP (never its RTCP) and
// counts what it dropped and the picture requests the leg sent.
TEST_F(MixHallRelay, DropsTheScriptedShareOfEachLegsRtp)
{
    std::unique_ptr<MediaPeer::Peer> a, b;
    ZvGuid calls[2];
    ASSERT_NO_FATAL_FAILURE(relayedLegs(20, &a, &b, calls));
    const ZvGuid& first = calls[0];
    const ZvGuid& second = calls[1];
    std::atomic<unsigned> rtpAtB{0}, pliAtA{0};
    std::atomic<bool> lastAtA{false}, lastAtB{false};
    // The picture request that ends the warm-up names media SSRC 9.
    auto isPli = [](const uint8_t* bytes, size_t length) {
        return length >= 12 && bytes[1] == 206 && (bytes[0] & 0x1f) == 1;
    };
    b->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        if (!rtcp && length == 32 && bytes[12] == 0xab)
            ++rtpAtB;
        if (rtcp && isPli(bytes, length) && bytes[11] == 9)
            lastAtB = true;
    });
    a->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        if (rtcp && isPli(bytes, length)) {
            ++pliAtA;
            lastAtA = lastAtA || bytes[11] == 9;
        }
    });
    // The hall's legs connect on their own: resend until the first packets come through.
    const uint8_t pli[12] = {0x81, 206, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1};
    uint16_t sequence = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((rtpAtB == 0 || pliAtA == 0) && std::chrono::steady_clock::now() < end) {
        RtpBytes packet = rtpPacket(sequence++, 1);
        a->send(packet.data(), packet.size());
        b->send(pli, sizeof pli);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(rtpAtB.load(), 0u);
    ASSERT_GT(pliAtA.load(), 0u);
    // Warm-up packets may still be on their way (a loaded machine counted one more picture
    // request in the batch): each side sends one last picture request, which each leg relays
    // after everything the side sent before it (RTCP is never dropped), and the batch's counts
    // start once both have come through.
    const uint8_t lastPli[12] = {0x81, 206, 0, 2, 0, 0, 0, 2, 0, 0, 0, 9};
    a->send(lastPli, sizeof lastPli);
    b->send(lastPli, sizeof lastPli);
    end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(lastAtA && lastAtB) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(lastAtA && lastAtB);
    // Then a counted batch: every RTP packet reaches the relay, and those the relay does not
    // drop reach b; every picture request reaches a. Loopback loses a datagram only when the
    // receiver's buffer is full, as it is when a loaded machine leaves the relay no time: the
    // packets go in groups of 20, each once the relay has counted the one before.
    const MixHallRelayCounts before = s_media->relayCounts(text(first));
    const uint64_t requestsBefore = s_media->relayCounts(text(second)).m_pictureRequests;
    const unsigned atBBefore = rtpAtB, pliBefore = pliAtA;
    const unsigned sent = 600, pictureRequests = 10;
    for (unsigned i = 0; i < sent; ++i) {
        RtpBytes packet = rtpPacket(sequence++, 1);
        a->send(packet.data(), packet.size());
        if (i % 60 == 0)
            b->send(pli, sizeof pli);
        if (i % 20 == 19) {
            const auto groupEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (s_media->relayCounts(text(first)).m_rtp - before.m_rtp < i + 1 &&
                   std::chrono::steady_clock::now() < groupEnd)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    uint64_t rtp = 0, dropped = 0;
    end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        const MixHallRelayCounts now = s_media->relayCounts(text(first));
        rtp = now.m_rtp - before.m_rtp;
        dropped = now.m_dropped - before.m_dropped;
        if (rtp == sent && rtpAtB - atBBefore == rtp - dropped &&
            pliAtA - pliBefore == pictureRequests)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_EQ(sent, rtp);
    EXPECT_GT(dropped, sent / 10);
    EXPECT_LT(dropped, sent * 3 / 10);
    EXPECT_EQ(rtp - dropped, rtpAtB - atBBefore);
    // RTCP is never dropped, and b's picture requests are counted as b's.
    EXPECT_EQ(pictureRequests, pliAtA - pliBefore);
    EXPECT_EQ(pictureRequests,
              s_media->relayCounts(text(second)).m_pictureRequests - requestsBefore);
    a->stop();
    b->stop();
}

// The hall's advertisement as pushed: its call and whether it carries the extended stream.
struct HallAdvertisement
{
    std::string m_call;
    bool m_extended = false;
};

HallAdvertisement readHallAdvertisement(const XmlElement& pushed)
{
    ZvMediaMessagesV2::StreamAdvertisementReader reader;
    pushed.replay(&reader);
    ZvMediaMessagesV2::StreamAdvertisement read = {};
    HallAdvertisement out;
    if (!reader.getAdvertisement(&read))
        return out;
    out.m_call = text(read.m_call);
    for (uint32_t i = 0; i < read.m_count; ++i)
        out.m_extended = out.m_extended ||
                         (read.m_streams[i].m_type == ZvMediaMessagesV2::STREAM_TYPE_EXTENDED &&
                          read.m_streams[i].m_video && (read.m_streams[i].m_layouts & (1u << 5)));
    return out;
}

// A client's advertisement: main audio and video, and a presentation when asked.
std::string clientAdvertisement(const ZvGuid& call, bool presenting)
{
    ZvMediaMessagesV2::StreamAdvertisement ours = {};
    ours.m_call = call;
    ours.m_count = presenting ? 3 : 2;
    for (unsigned i = 0; i < ours.m_count; ++i) {
        zv_guid_generate(&ours.m_streams[i].m_streamGuid);
        ours.m_streams[i].m_type =
            i == 2 ? ZvMediaMessagesV2::STREAM_TYPE_EXTENDED : ZvMediaMessagesV2::STREAM_TYPE_MAIN;
        ours.m_streams[i].m_audio = i == 0;
        ours.m_streams[i].m_video = i != 0;
    }
    return written(
        [&](TextBuffer<char>* out) { ZvMediaMessagesV2::writeStreamAdvertisement(out, &ours); });
}

// A participant's presentation, as the service relays it: once it advertises an extended stream
// the others of its conference (and a later joiner) are offered the hall's extended stream, its
// presentation packets (multiplex id 3) reach them, and they are offered the main stream alone
// again when it stops presenting or its leg ends. A call of another conference hears nothing.
TEST_F(MixHallRelay, OffersAParticipantsPresentationToTheOthers)
{
    MixHallMediaScript script;
    script.m_relay = true;
    s_media->setScript(script);
    ZvGuid presenter, viewer, late, elsewhere;
    for (ZvGuid* g : {&presenter, &viewer, &late, &elsewhere}) {
        zv_guid_generate(g);
        s_media->setConference(text(*g), g == &elsewhere ? "other" : "presentation");
    }
    XmlElement pushed;
    // Each join is followed by the hall's advertisement for that call: no presentation yet.
    std::unique_ptr<MediaPeer::Peer> a = join(presenter);
    ASSERT_TRUE(a);
    ASSERT_TRUE(s_probe->next("streamAdvertisement", &pushed));
    std::unique_ptr<MediaPeer::Peer> b = join(viewer);
    ASSERT_TRUE(b);
    ASSERT_TRUE(s_probe->next("streamAdvertisement", &pushed));
    EXPECT_FALSE(readHallAdvertisement(pushed).m_extended);
    std::unique_ptr<MediaPeer::Peer> c = join(elsewhere);
    ASSERT_TRUE(c);
    ASSERT_TRUE(s_probe->next("streamAdvertisement", &pushed));

    // The presenter offers its presentation: it is asked for it (id 3), the viewer is offered it.
    s_probe->send(clientAdvertisement(presenter, true));
    ASSERT_TRUE(s_probe->next("result", &pushed));
    ASSERT_TRUE(s_probe->next("streamSelection", &pushed));
    ASSERT_TRUE(s_probe->next("streamAdvertisement", &pushed));
    HallAdvertisement offered = readHallAdvertisement(pushed);
    EXPECT_EQ(text(viewer), offered.m_call);
    EXPECT_TRUE(offered.m_extended);
    // A repeated advertisement changes nothing: nobody is offered anything again.
    s_probe->send(clientAdvertisement(presenter, true));
    ASSERT_TRUE(s_probe->next("result", &pushed));
    ASSERT_TRUE(s_probe->next("streamSelection", &pushed));
    EXPECT_FALSE(s_probe->next("streamAdvertisement", &pushed, 300));

    // A participant joining during the presentation is offered it at once.
    std::unique_ptr<MediaPeer::Peer> d = join(late);
    ASSERT_TRUE(d);
    ASSERT_TRUE(s_probe->next("streamAdvertisement", &pushed));
    offered = readHallAdvertisement(pushed);
    EXPECT_EQ(text(late), offered.m_call);
    EXPECT_TRUE(offered.m_extended);

    // The presentation's packets reach the viewer with their multiplex id.
    ASSERT_TRUE(a->waitConnected(20000)) << MediaPeer::stateName(a->state());
    ASSERT_TRUE(b->waitConnected(20000)) << MediaPeer::stateName(b->state());
    std::atomic<unsigned> presentationAtB{0};
    b->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        if (!rtcp && length > 20 && (bytes[0] & 0x10) && bytes[16] == 0x13 && bytes[20] == 3)
            ++presentationAtB;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint16_t sequence = 0;
    while (presentationAtB == 0 && std::chrono::steady_clock::now() < end) {
        RtpBytes packet = rtpPacket(sequence++, 3);
        const uint8_t extension[12] = {0xbe, 0xde, 0, 2, 0x13, 0, 0, 0, 3, 0, 0, 0};
        packet.insert(packet.begin() + 12, extension, extension + sizeof extension);
        packet[0] |= 0x10;
        a->send(packet.data(), packet.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(presentationAtB.load(), 0u);

    // The presentation stops: both others are offered the main stream alone; the call of the
    // other conference was never told anything.
    s_probe->send(clientAdvertisement(presenter, false));
    ASSERT_TRUE(s_probe->next("result", &pushed));
    // Each of the others' calls: whether its next advertisement offers the presentation.
    auto nextTwo = [&] {
        std::map<std::string, bool> told;
        for (int i = 0; i < 2 && s_probe->next("streamAdvertisement", &pushed); ++i) {
            const HallAdvertisement read = readHallAdvertisement(pushed);
            told[read.m_call] = read.m_extended;
        }
        return told;
    };
    const std::map<std::string, bool> offeredToBoth = {{text(viewer), true}, {text(late), true}};
    const std::map<std::string, bool> withdrawnFromBoth = {{text(viewer), false},
                                                           {text(late), false}};
    EXPECT_EQ(withdrawnFromBoth, nextTwo());

    // It presents again and its leg ends (an offer without description): the same.
    s_probe->send(clientAdvertisement(presenter, true));
    ASSERT_TRUE(s_probe->next("result", &pushed));
    ASSERT_TRUE(s_probe->next("streamSelection", &pushed));
    EXPECT_EQ(offeredToBoth, nextTwo());
    ZvMediaMessagesV2::SessionOffer closing = {};
    closing.m_offer.m_resource = presenter;
    s_probe->send(written(
        [&](TextBuffer<char>* out) { ZvMediaMessagesV2::writeSessionOffer(out, &closing); }));
    ASSERT_TRUE(s_probe->next("result", &pushed));
    EXPECT_EQ(withdrawnFromBoth, nextTwo());
    EXPECT_FALSE(s_probe->next("streamAdvertisement", &pushed, 300));
    for (MediaPeer::Peer* peer : {a.get(), b.get(), c.get(), d.get()})
        peer->stop();
}

// An offer the hall cannot answer (its media has no ICE credentials to connect with) is not left
// waiting: the client is told its leg's media failed.
TEST_F(MixHallRelay, AnOfferItCannotAnswerGetsAMediaFailure)
{
    ZvGuid call;
    zv_guid_generate(&call);
    SessionDescription* description = sdtest::sample();
    // The hall connects by the first media section.
    auto* media = const_cast<MediaDescription*>(description->getFirstMediaDescription());
    media->iceUfrag[0] = media->icePwd[0] = 0;
    sendOffer(call, description);
    XmlElement pushed;
    ASSERT_TRUE(s_probe->next("result", &pushed));
    ASSERT_TRUE(s_probe->next("sessionMediaFailure", &pushed));
    EXPECT_EQ(text(call), pushed.attribute("guid"));
    EXPECT_EQ("no ICE credentials", s_media->lastError());
    EXPECT_FALSE(s_probe->next("sessionAnswer", &pushed, 300));
}

// A synthetic participant in source mode: its tone and pattern reach a client's leg with the
// multiplex ids our receivers demultiplex by (1 for the Opus payload type, 2 for H.264).
TEST_F(MixHallRelay, SyntheticParticipantPlaysToneAndPattern)
{
    if (!zvtest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    MixHallMediaScript script;
    script.m_relay = true;
    script.m_advertise = false;
    s_media->setScript(script);
    ZvGuid call, synthetic;
    zv_guid_generate(&call);
    zv_guid_generate(&synthetic);
    std::unique_ptr<MediaPeer::Peer> client = join(call);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->waitConnected(20000)) << MediaPeer::stateName(client->state());
    std::atomic<unsigned> audio{0}, video{0};
    client->setPacketHandler([&](const uint8_t* bytes, size_t length, bool rtcp) {
        // Element 1 of four bytes: the id big-endian.
        if (rtcp || length < 24 || !(bytes[0] & 0x10) || bytes[12] != 0xbe || bytes[13] != 0xde ||
            bytes[16] != 0x13 || bytes[17] || bytes[18] || bytes[19])
            return;
        const unsigned payloadType = bytes[1] & 0x7f;
        if (payloadType == 111 && bytes[20] == 1)
            ++audio;
        if (payloadType == 96 && bytes[20] == 2)
            ++video;
    });
    zvtest::TempDir dir;
    SyntheticParticipantOptions options;
    options.m_callGuid = text(synthetic);
    options.m_logPath = dir.file("ffmpeg.log");
    std::string error;
    ASSERT_TRUE(s_media->addSyntheticParticipant(options, &error)) << error;
    EXPECT_TRUE(client->waitCounters(
        [&](const MediaPeer::Counters&) { return audio > 10 && video > 10; }, 20000))
        << "audio " << audio << " video " << video << ": " << zvtest::readFile(options.m_logPath);
    client->stop();
}

} // namespace
