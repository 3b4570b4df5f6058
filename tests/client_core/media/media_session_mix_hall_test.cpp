// A media session against prosody and the test conferencing server's mix hall, signed in as
// user: the offer goes out after gathering, the hall answers with its leg (a media peer in
// reflect mode) in the media or mediav2 namespace, ICE and DTLS run between our RTP session and
// the leg, sessionConnected() follows, and SRTP packets of the leg reach our stream; the hall
// refusing, keeping silent, reporting a media failure; another mix hall speaking for the session;
// DTMF before connection and the closing offer reaching the hall; no ICE password in the wire log.
// Until the media factory exists, a small factory here puts the RTP session's test streams on
// real RTP sessions.
// test-labels: threads network
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "client_core/zv_control/control_setup.h"
#include "protocols/xmpp/wire_log_scrubber.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_network_logger.h"
#include "protocols/zv_namespace.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/mix_hall_media.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ClientCore::Media;
using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using namespace rtptest;

const char* const MIX1 = "mix1.localhost";
const char* const MIX2 = "mix2.localhost";

RtpSession* rtpOf(RtpSessionInterface* session)
{
    return static_cast<RtpSession*>(session);
}

// RTP sessions of the media side with the RTP session tests' streams on them: an audio receive
// and transmit stream per audio session, a video receive stream per video session.
class StreamFactory : public MediaFactoryInterface
{
public:
    struct Audio : AudioSessionInterface
    {
        std::unique_ptr<TestRx> m_rx;
        std::unique_ptr<TestTx> m_tx;
    };
    struct Video : VideoSessionInterface
    {
        std::unique_ptr<TestRx> m_rx;
    };

    RtpSessionInterface* createRtpSession(const RtpSessionCreateParameters* p,
                                          RtpSessionOwner* owner, void*) override
    {
        RtpSessionParameters parameters{};
        parameters.m_iceEnabled = p->m_iceEnabled;
        parameters.m_iceControlling = true;
        parameters.m_multiplexRtcp = p->m_multiplexRtcp;
        parameters.m_reducedSizeRtcp = p->m_reducedSizeRtcp;
        parameters.m_fastRtcp = p->m_fastRtcp;
        parameters.m_videoTransmitBandwidth = p->m_videoTransmitBandwidth;
        parameters.m_videoReceiveBandwidth = p->m_videoReceiveBandwidth;
        parameters.m_owner = owner;
        Locked hold;
        return RtpSession::create(&parameters);
    }
    void deleteRtpSession(RtpSessionInterface* session) override
    {
        Locked hold;
        rtpOf(session)->destroy();
    }
    AudioSessionInterface* createAudioSession(const AudioSessionCreateParameters* p,
                                              AudioEventHandler*, void*) override
    {
        Locked hold;
        Audio* audio = new Audio;
        audio->m_rx.reset(new TestRx(rtpOf(p->m_rtpSession), MEDIA_TYPE_AUDIO, 0));
        audio->m_rx->receiveMedia();
        audio->m_tx.reset(new TestTx(rtpOf(p->m_rtpSession), MEDIA_TYPE_AUDIO));
        m_audio = audio;
        return audio;
    }
    void deleteAudioSession(AudioSessionInterface* session) override
    {
        Locked hold;
        delete static_cast<Audio*>(session);
        m_audio = nullptr;
    }
    VideoSessionInterface* createVideoSession(const VideoSessionCreateParameters* p,
                                              VideoEventHandler*, WhiteboardEventHandler*,
                                              void*) override
    {
        if (p->m_extended)
            return nullptr;
        Locked hold;
        Video* video = new Video;
        video->m_rx.reset(new TestRx(rtpOf(p->m_rtpSession), MEDIA_TYPE_VIDEO, 0));
        video->m_rx->receiveMedia();
        return video;
    }
    void deleteVideoSession(VideoSessionInterface* session) override
    {
        Locked hold;
        delete static_cast<Video*>(session);
    }
    SessionDescription* generateSessionDescription(RtpSessionInterface** sessions, unsigned count,
                                                   BfcpInterface*, bool withFingerprint) override
    {
        Locked hold;
        SessionDescription* description = SessionDescription::allocate();
        for (unsigned i = 0; i < count; ++i)
            rtpOf(sessions[i])->generateCapabilities(description, withFingerprint);
        return description;
    }
    void setLocalSessionDescription(const SessionDescription* d, RtpSessionInterface** sessions,
                                    unsigned count, BfcpInterface*) override
    {
        apply(d, sessions, count, false);
    }
    void setRemoteSessionDescription(const SessionDescription* d, RtpSessionInterface** sessions,
                                     unsigned count, BfcpInterface*) override
    {
        apply(d, sessions, count, true);
    }
    bool audioMuted() override { return false; }
    bool videoMuted() override { return false; }
    RxVideoInterface* getRxVideo(unsigned long) override { return nullptr; }
    RxWhiteboard* getRxWhiteboard(unsigned long) override { return nullptr; }
    TxWhiteboard* getTxWhiteboard(unsigned long) override { return nullptr; }
    void releaseMediaObject(MediaInterface*) override {}
    void configureTurnServer(const ZvManagementClientMessages::TurnServerResponse*) override {}
    void deconfigureTurnServer() override {}

    Audio* m_audio = nullptr; // under mediaMutex

private:
    void apply(const SessionDescription* d, RtpSessionInterface** sessions, unsigned count,
               bool remote)
    {
        Locked hold;
        for (unsigned i = 0; i < count; ++i)
            rtpOf(sessions[i])->resetMediaDescriptionConsumption(remote);
        for (const MediaDescription* m = d ? d->getFirstMediaDescription() : nullptr; m;
             m = SessionDescription::getNext(m)) {
            for (unsigned i = 0; i < count; ++i) {
                RtpSession* rtp = rtpOf(sessions[i]);
                if (remote ? rtp->setRemoteMediaDescription(m) : rtp->setLocalMediaDescription(m))
                    break;
            }
        }
        for (unsigned i = 0; i < count; ++i) {
            if (remote)
                rtpOf(sessions[i])->setRemoteMediaDescription(nullptr);
            else
                rtpOf(sessions[i])->setLocalMediaDescription(nullptr);
        }
    }
};

class Recorder : public MediaSessionEventHandler
{
public:
    void sessionConnected() override { m_events.add("connected"); }
    void serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& a) override
    {
        m_events.add("advertised " + std::to_string(a.m_count));
    }
    bool serverRequestedStreams(bool audio, bool video, bool, bool, bool) override
    {
        m_events.add(std::string("requested") + (audio ? " audio" : "") + (video ? " video" : ""));
        return true;
    }
    void serverRequestedBackchannelStreams(const ZvGuid&, bool, bool) override {}
    void sessionFailed(Xmpp::ERROR_CONDITION condition) override
    {
        m_events.add("failed " + std::to_string(condition));
    }
    void mediaFailed(bool fatal) override { m_events.add(fatal ? "media failed" : "media ok"); }
    controltest::EventLines m_events;
};

class Connection : public Xmpp::CommonEventHandler
{
public:
    void connected() override { m_events.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_events.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    controltest::EventLines m_events;
};

// What the client wrote to the wire, scrubbed as the wire log is.
class WireLog : public Xmpp::NetworkLogger
{
public:
    void logMessage(const char*, ...) override {}
    void dataRx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_in.scrub(data, length, &m_text);
    }
    void dataTx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_out.scrub(data, length, &m_text);
    }
    std::string text()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    Xmpp::WireLogScrubber m_out, m_in;
    std::string m_text;
};

class MediaSessionMixHall : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!network())
            return;
        s_server = new TestConferencingServer;
        s_hall = new MixHallMedia(s_server, MIX1, kFirstAddress);
        s_server->addServer(MIX1, s_hall->behaviour(ServerBehaviour::mixhall()));
        s_server->addServer(MIX2, ServerBehaviour::mixhall());
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_client = controltest::signInTestUser(&s_connection, &s_connection.m_events, &s_allocator,
                                               s_server->port(), 3000, &s_error);
        if (!s_client)
            return;
        s_client->setNetworkLogger(&s_wire);
        init(false, true, true);
        s_handlers = configureControlOnClient(s_client);
    }
    static void TearDownTestSuite()
    {
        if (s_handlers)
            deleteControlHandlers(s_handlers);
        controltest::signOutTestUser(s_client, &s_connection.m_events);
        // The server's thread calls the hall: it stops first.
        delete s_server;
        delete s_hall;
    }
    void SetUp() override
    {
        if (!network())
            GTEST_SKIP() << "no network namespaces here";
        ASSERT_NE(nullptr, s_client) << s_error;
        s_hall->setScript(MixHallMediaScript());
        zv_guid_generate(&m_guid);
        char text[40];
        zv_guid_to_string(text, &m_guid);
        m_guidText = text;
        char jid[256];
        s_client->getFullJid(jid, sizeof jid);
        m_jid = jid;
    }
    void TearDown() override
    {
        if (m_session)
            m_session->destroy(false);
        waitForMediaSessionsIdle(20000);
    }
    void create(unsigned version, const char* server = MIX1)
    {
        MediaSessionCreateParameters p = {};
        p.m_transmitBandwidth = p.m_receiveBandwidth = 1000000;
        p.m_clientName = "desk";
        p.m_clientVersion = "1.0";
        p.m_flagA = true;
        p.m_flagB = true;
        m_session = createMediaSession(&p, &m_guid, s_client, server, nullptr, &m_recorder,
                                       &m_factory, nullptr, version);
    }

    static TestConferencingServer* s_server;
    static MixHallMedia* s_hall;
    static Connection s_connection;
    static xmpptest::TestAllocator s_allocator;
    static Xmpp::ClientInterface* s_client;
    static ControlHandlers* s_handlers;
    static WireLog s_wire;
    static std::string s_error;

    StreamFactory m_factory;
    Recorder m_recorder;
    MediaSessionInterface* m_session = nullptr;
    ZvGuid m_guid;
    std::string m_guidText;
    std::string m_jid;
};

TestConferencingServer* MediaSessionMixHall::s_server = nullptr;
MixHallMedia* MediaSessionMixHall::s_hall = nullptr;
Connection MediaSessionMixHall::s_connection;
xmpptest::TestAllocator MediaSessionMixHall::s_allocator;
Xmpp::ClientInterface* MediaSessionMixHall::s_client = nullptr;
ControlHandlers* MediaSessionMixHall::s_handlers = nullptr;
WireLog MediaSessionMixHall::s_wire;
std::string MediaSessionMixHall::s_error;

// Versions 1 and 2: offer, the hall's answer in the matching namespace, ICE and DTLS with the
// leg, sessionConnected once, and a packet of the leg through SRTP to our stream; the hall saw a
// dtmfData request before the connection; destroy(true) ends the leg.
TEST_F(MediaSessionMixHall, OfferAnswerIceAndDtlsWithTheHallsLeg)
{
    std::vector<std::string> legPasswords;
    for (unsigned version : {1u, 2u}) {
        SCOPED_TRACE("media protocol version " + std::to_string(version));
        zv_guid_generate(&m_guid);
        char text[40];
        zv_guid_to_string(text, &m_guid);
        m_guidText = text;
        const size_t offersBefore = s_server->requests("sessionOffer").size();
        create(version);
        ASSERT_NE(nullptr, m_session);
        m_session->sendDtmf("5");
        ASSERT_TRUE(s_server->waitForRequests("sessionOffer", offersBefore + 1, 20000));
        const ReceivedRequest offer = s_server->requests("sessionOffer").back();
        EXPECT_EQ(version == 2 ? ZV_NAMESPACE_MEDIA_V2 : ZV_NAMESPACE_MEDIA,
                  offer.m_payload.m_namespace);
        ASSERT_TRUE(m_recorder.m_events.waitFor("connected", 20000))
            << m_recorder.m_events.all() << s_hall->lastError();
        std::shared_ptr<MediaPeer::Peer> leg = s_hall->leg(m_guidText);
        ASSERT_NE(nullptr, leg);
        ASSERT_TRUE(leg->waitConnected(20000)) << MediaPeer::stateName(leg->state());
        legPasswords.push_back(leg->localRecord().password);
        std::vector<unsigned char> plain = rtpPacket();
        plain[1] = 0; // a payload type of ours is not needed: the audio stream takes any
        ASSERT_TRUE(leg->send(plain.data(), plain.size()));
        EXPECT_TRUE(waitFor([&] { return m_factory.m_audio->m_rx->m_packets > 0; }));
        bool dtmfSeen = false;
        for (const ReceivedRequest& r : s_server->requests("dtmfData"))
            dtmfSeen |= r.m_payload.attribute("guid") == m_guidText;
        EXPECT_TRUE(dtmfSeen);

        m_session->destroy(true);
        m_session = nullptr;
        // The closing offer: this call's, without a description (re-offers may come before it).
        EXPECT_TRUE(s_server->waitFor(
            [&] {
                for (const ReceivedRequest& r : s_server->requests("sessionOffer")) {
                    if (r.m_payload.attribute("resource") == m_guidText &&
                        !r.m_payload.child("sessionDescription"))
                        return true;
                }
                return false;
            },
            20000));
        EXPECT_TRUE(s_server->waitFor([&] { return s_hall->leg(m_guidText) == nullptr; }, 20000));
        m_recorder.m_events.take();
    }
    // The wire log shows the offers and answers without ICE passwords or keys.
    const std::string wire = s_wire.text();
    EXPECT_NE(wire.find("sessionAnswer"), std::string::npos);
    for (const std::string& password : legPasswords)
        EXPECT_EQ(wire.find(password), std::string::npos);
    EXPECT_NE(wire.find(Xmpp::WireLogScrubber::HIDDEN), std::string::npos);
}

// The hall refuses (unexpected-request, then retry), keeps silent (no response), reports a media
// failure; another mix hall's answer for the session is refused and changes nothing.
TEST_F(MediaSessionMixHall, RefusalSilenceAndMediaFailure)
{
    MixHallMediaScript refuse;
    refuse.m_offerReply = Reply::error(Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST);
    s_hall->setScript(refuse);
    create(2);
    ASSERT_TRUE(m_recorder.m_events.waitFor(
        "failed " + std::to_string(Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST), 20000))
        << m_recorder.m_events.all();
    s_hall->setScript(MixHallMediaScript());
    m_session->retry();
    ASSERT_TRUE(m_recorder.m_events.waitFor("connected", 20000)) << m_recorder.m_events.all();

    // Another mix hall speaks for this session: item-not-found, nothing applied.
    s_server->sendRequest(MIX2, m_jid,
                          "<sessionMediaFailure xmlns='" ZV_NAMESPACE_MEDIA "' guid='" +
                              m_guidText + "'/>");
    std::string condition;
    ASSERT_TRUE(s_server->waitFor(
        [&] {
            for (const PushAnswer& a : s_server->pushAnswers()) {
                if (a.m_server == MIX2 && a.m_kind == "sessionMediaFailure") {
                    condition = a.m_condition;
                    return true;
                }
            }
            return false;
        },
        20000));
    EXPECT_EQ("item-not-found", condition);
    ASSERT_TRUE(waitForMediaSessionsIdle(20000));
    EXPECT_EQ(0u, m_recorder.m_events.count("media failed"));

    ASSERT_TRUE(s_hall->pushMediaFailure(m_jid, m_guidText));
    ASSERT_TRUE(m_recorder.m_events.waitFor("media failed", 20000));

    MixHallMediaScript silent;
    silent.m_offerReply = Reply::silent();
    s_hall->setScript(silent);
    m_session->retry();
    ASSERT_TRUE(m_recorder.m_events.waitFor(
        "failed " + std::to_string(Xmpp::ERROR_CONDITION_NO_RESPONSE), 20000))
        << m_recorder.m_events.all();
}

// Version 2 against the hall: its advertisement reaches the model; the hall records our selection
// of its main stream (audio id 1, video id 2, the display size) and our advertisement, and asks
// for our streams, which the model hears of.
TEST_F(MediaSessionMixHall, StreamsAreNegotiatedWithTheHall)
{
    const size_t selectionsBefore = s_server->requests("streamSelection").size();
    const size_t advertisementsBefore = s_server->requests("streamAdvertisement").size();
    create(2);
    ASSERT_NE(nullptr, m_session);
    ASSERT_TRUE(m_recorder.m_events.waitFor("advertised 1", 20000)) << m_recorder.m_events.take();
    MediaSessionInterface::RequestedStream main = {};
    zv_guid_from_string(&main.m_stream, s_hall->mainStream().c_str());
    main.m_width = 640;
    main.m_height = 360;
    main.m_audio = main.m_video = true;
    m_session->requestMedia(&main, nullptr, 1);
    ASSERT_TRUE(s_server->waitForRequests("streamSelection", selectionsBefore + 1, 20000));
    const XmlElement selection = s_server->requests("streamSelection").back().m_payload;
    const XmlElement* stream = selection.child("stream");
    ASSERT_TRUE(stream) << selection.toXml();
    EXPECT_EQ(s_hall->mainStream(), stream->attribute("guid"));
    const XmlElement* media = stream->child("media");
    ASSERT_TRUE(media && media->child("audio") && media->child("video")) << selection.toXml();
    EXPECT_EQ("1", media->child("audio")->attribute("multiplexId"));
    EXPECT_EQ("2", media->child("video")->attribute("multiplexId"));
    const XmlElement* configuration = stream->child("configuration");
    ASSERT_TRUE(configuration && configuration->child("displaySize")) << selection.toXml();
    EXPECT_EQ("640", configuration->child("displaySize")->attribute("width"));

    m_session->advertiseMedia(true, true, false);
    ASSERT_TRUE(
        s_server->waitForRequests("streamAdvertisement", advertisementsBefore + 1, 20000));
    EXPECT_TRUE(m_recorder.m_events.waitFor("requested audio video", 20000))
        << m_recorder.m_events.take();
}

} // namespace
