// A media session against prosody and the test conferencing server's mix hall, signed in as
// user: the offer goes out after gathering, the hall answers with its leg (a media peer in
// reflect mode) in the media or mediav2 namespace, ICE and DTLS run between our RTP session and
// the leg, sessionConnected() follows, and with the audio streams switched on our Opus comes back
// from the leg and is decoded (the receiver's statistics and the debug text say so, without any
// ICE password); the hall refusing, keeping silent, reporting a media failure; another mix hall
// speaking for the session; relaying between our leg and synthetic participants; DTMF before
// connection as a request, once connected as telephone events that tshark reads at a sink leg's
// port; the closing offer; no ICE password in the wire log. The media factory is the real one, over
// a private sound server's silent microphone.
// test-labels: threads network
#include "client_core/media/client_core_media_factory.h"
#include "client_core/media/media_session.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "client_core/zv_control/control_setup.h"
#include "common/network_interface/network_interface.h"
#include "common/text_utils/text_writer.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "protocols/sdp/sdp_writer.h"
#include "protocols/xmpp/wire_log_scrubber.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_network_logger.h"
#include "protocols/zv_namespace.h"
#include "tests/client_core/media/coturn_process.h"
#include "tests/client_core/media/media_devices_test_support.h"
#include "tests/client_core/media/mix_hall_support.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/media/video_streams_test_support.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/support/audio_peer.h"
#include "tests/support/pcap_file.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/test_support.h"
#include "tests/support/udp_rtp_sink.h"
#include "tools/test_server/mix_hall_media.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ClientCore::Media;
using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using namespace rtptest;
using halltest::HallFactory;
using halltest::UdpSink;

const char* const MIX1 = "mix1.localhost";
const char* const MIX2 = "mix2.localhost";

using zvtest::rtpPayloadOffset;
using zvtest::rtpPayloadType;

// Whether an H.264 RTP packet carries (or starts) an IDR slice: a single unit, the first
// fragment of one, or one inside an aggregate.
bool startsIdr(const std::vector<uint8_t>& packet)
{
    const size_t at = rtpPayloadOffset(packet);
    if (!at || at >= packet.size())
        return false;
    const unsigned type = packet[at] & 0x1f;
    if (type == 5)
        return true;
    if (type == 28)
        return at + 1 < packet.size() && (packet[at + 1] & 0x80) && (packet[at + 1] & 0x1f) == 5;
    if (type != 24)
        return false;
    for (size_t unit = at + 1; unit + 2 < packet.size();) {
        const size_t size = size_t(packet[unit]) << 8 | packet[unit + 1];
        if ((packet[unit + 2] & 0x1f) == 5)
            return true;
        unit += 2 + size;
    }
    return false;
}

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
        s_pulse = halltest::startTonePulse();
        if (!network())
            return;
        halltest::waitForSoundDevices(s_pulse);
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
        delete s_pulse;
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
        // A skipped suite never started the media sessions' thread.
        if (s_handlers)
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

    // The statistics of our main audio streams, through the session.
    void audioStatistics(MediaStatistics* tx, MediaStatistics* rx)
    {
        MediaSessionStatistics statistics = {};
        statistics.m_statistics[0] = tx;
        statistics.m_statistics[1] = rx;
        m_session->getMediaStatistics(statistics);
    }
    // The local description's telephone-event payload type and first ICE password.
    void localDescription(unsigned* eventPayloadType, std::string* password)
    {
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        const SessionDescription* d = static_cast<MediaSession*>(m_session)->localDescription();
        const MediaDescription* m = d ? d->getFirstMediaDescription() : nullptr;
        const MediaCodec* event =
            m ? m->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_TELEPHONE_EVENT, 8000) : nullptr;
        *eventPayloadType = event ? event->payloadType : 256;
        *password = m ? m->icePwd : "";
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
    }

    // The payload type our offer gave a codec (256 when absent).
    unsigned payloadType(MediaCodec::MEDIA_CODEC_CODEC kind, unsigned rate)
    {
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        const SessionDescription* d = static_cast<MediaSession*>(m_session)->localDescription();
        unsigned type = 256;
        for (const MediaDescription* m = d ? d->getFirstMediaDescription() : nullptr;
             m && type == 256; m = SessionDescription::getNext(m)) {
            const MediaCodec* codec = m->lookupMediaCodec(kind, rate);
            if (codec)
                type = codec->payloadType;
        }
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
        return type;
    }

    static zvtest::PulseDaemon* s_pulse;
    static TestConferencingServer* s_server;
    static MixHallMedia* s_hall;
    static Connection s_connection;
    static xmpptest::TestAllocator s_allocator;
    static Xmpp::ClientInterface* s_client;
    static ControlHandlers* s_handlers;
    static WireLog s_wire;
    static std::string s_error;

    HallFactory m_factory;
    Recorder m_recorder;
    MediaSessionInterface* m_session = nullptr;
    ZvGuid m_guid;
    std::string m_guidText;
    std::string m_jid;
};

zvtest::PulseDaemon* MediaSessionMixHall::s_pulse = nullptr;
TestConferencingServer* MediaSessionMixHall::s_server = nullptr;
MixHallMedia* MediaSessionMixHall::s_hall = nullptr;
Connection MediaSessionMixHall::s_connection;
xmpptest::TestAllocator MediaSessionMixHall::s_allocator;
Xmpp::ClientInterface* MediaSessionMixHall::s_client = nullptr;
ControlHandlers* MediaSessionMixHall::s_handlers = nullptr;
WireLog MediaSessionMixHall::s_wire;
std::string MediaSessionMixHall::s_error;

// Versions 1 and 2: offer, the hall's answer in the matching namespace, ICE and DTLS with the
// leg, sessionConnected once; our Opus goes out, comes back from the reflecting leg and is
// decoded, and so are the bandwidth probes, none in the clear; the debug text carries the
// streams' statistics and no password; the hall saw a dtmfData request before the connection;
// destroy(true) ends the leg.
TEST_F(MediaSessionMixHall, OurOpusComesBackFromTheLegAndIsDecoded)
{
    if (!s_pulse)
        GTEST_SKIP() << "the sound server is not installed";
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

        // The answer's audio description gives the transmitter its codec.
        ASSERT_TRUE(mediadevicetest::waitFor([&] { return m_factory.audioCanSend(); }));
        m_factory.startAudio();
        MediaStatistics tx, rx;
        // The codec's name comes with a later report than the first decoded frames.
        EXPECT_TRUE(mediadevicetest::waitFor([&] {
            audioStatistics(&tx, &rx);
            return rx.m_framesDecoded > 0 && strcasecmp(rx.m_codecName, "opus") == 0;
        })) << "sent "
            << tx.m_packetsSent << " received " << rx.m_packetsReceived << " codec \""
            << rx.m_codecName << "\""
            << " leg: rtp " << leg->counters().rtpReceived << " rtcp "
            << leg->counters().rtcpReceived << " unprotect failures "
            << leg->counters().unprotectFailures << " reflected " << leg->counters().reflected;
        EXPECT_TRUE(tx.m_active);
        EXPECT_TRUE(tx.m_encrypted);
        EXPECT_EQ(1u, rx.m_decryption); // SRTP from the leg, decrypted
        EXPECT_STRCASEEQ("opus", rx.m_codecName);
        EXPECT_GT(leg->counters().reflected, 0u);
        if (version == 1) {
            // The bandwidth probes (their first round 5 s after the answer, with their own
            // SSRC) reach the leg protected as the media are.
            // (Shared: a handler call may still run after the handler is replaced.)
            auto probes = std::make_shared<std::atomic<unsigned>>(0);
            leg->setPacketHandler([probes](const uint8_t* bytes, size_t length, bool rtcp) {
                if (!rtcp && length >= 12 && bytes[8] == 0x12 && bytes[9] == 0x34 &&
                    bytes[10] == 0x56 && bytes[11] == 0x78)
                    ++*probes;
            });
            EXPECT_TRUE(mediadevicetest::waitFor([&] { return *probes > 0; }));
            leg->setPacketHandler(nullptr);
        }
        EXPECT_EQ(0u, leg->counters().unprotectFailures);

        // The debug text: the streams' blocks, the descriptions without passwords.
        unsigned eventPayloadType = 0;
        std::string ourPassword;
        localDescription(&eventPayloadType, &ourPassword);
        std::vector<char> space(65536);
        TextBuffer<char> buffer(space.data(), unsigned(space.size()));
        m_session->writeDebug(&buffer);
        const std::string debug(buffer.getBuffer(), buffer.getLength());
        for (const std::string& line :
             {std::string("\tTx statistics:\n\t\tMultiplex ID\t\t1\n"),
              std::string("\tRx statistics:\n\t\tMultiplex ID\t\t1\n"),
              std::string("\t\tEncryption\t\tOn\n"),
              std::string("\tTx video statistics:\n\t\tDisabled\n"),
              std::string("\t\tCodec\t\t") + rx.m_codecName + "\n",
              std::string("Protocol Version: ") + std::to_string(version) + "\n",
              std::string("-- Remote session description --\n"), std::string("a=ice-pwd:***")})
            EXPECT_NE(debug.find(line), std::string::npos) << line << "\n" << debug;
        ASSERT_FALSE(ourPassword.empty());
        EXPECT_EQ(debug.find(ourPassword), std::string::npos) << debug;
        EXPECT_EQ(debug.find(legPasswords.back()), std::string::npos) << debug;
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

// Connected, digits go in-band: the leg (sink mode) hands the RTP to a port of ours, where tshark
// decodes the telephone events as digits 1 and # (event 11); no dtmfData request is sent then.
TEST_F(MediaSessionMixHall, ConnectedDigitsTravelAsTelephoneEvents)
{
    if (!s_pulse)
        GTEST_SKIP() << "the sound server is not installed";
    if (!zvtest::haveProgram("tshark"))
        GTEST_SKIP() << "tshark is not installed";
    UdpSink sink;
    ASSERT_NE(0, sink.m_port);
    MixHallMediaScript script;
    script.m_mode = MediaPeer::MODE_SINK;
    script.m_sinkRtpPort = sink.m_port;
    s_hall->setScript(script);
    create(2);
    ASSERT_TRUE(m_recorder.m_events.waitFor("connected", 20000)) << m_recorder.m_events.all();
    std::shared_ptr<MediaPeer::Peer> leg = s_hall->leg(m_guidText);
    ASSERT_NE(nullptr, leg);
    ASSERT_TRUE(leg->waitConnected(20000)) << MediaPeer::stateName(leg->state());
    unsigned eventPayloadType = 0;
    std::string password;
    localDescription(&eventPayloadType, &password);
    ASSERT_LT(eventPayloadType, 128u);

    ASSERT_TRUE(mediadevicetest::waitFor([&] { return m_factory.audioCanSend(); }));
    m_factory.startAudio();
    ASSERT_TRUE(
        sink.collect([](const std::vector<std::vector<uint8_t>>& p) { return !p.empty(); }));
    const size_t dtmfRequests = s_server->requests("dtmfData").size();
    m_session->sendDtmf("1#");
    // Each digit ends with end-of-event packets (E bit, the top bit of the second payload byte).
    ASSERT_TRUE(sink.collect([&](const std::vector<std::vector<uint8_t>>& packets) {
        return zvtest::endedTelephoneEvents(packets, eventPayloadType).size() == 2;
    }));

    // The digits in order, each repeated over its packets.
    std::vector<std::string> digits;
    std::string fields;
    ASSERT_TRUE(zvtest::tsharkTelephoneEvents(sink, eventPayloadType, &digits, &fields)) << fields;
    EXPECT_EQ((std::vector<std::string>{"1", "11"}), digits) << fields;
    EXPECT_EQ(dtmfRequests, s_server->requests("dtmfData").size());
}

// A new presentation stream GUID stops the extended video transmitter; video unmuted again asks
// the main video encoder for an intra frame, muting does not.
TEST_F(MediaSessionMixHall, NewPresentationGuidStopsItsStreamAndUnmuteAsksForAKeyFrame)
{
    create(2);
    ASSERT_NE(nullptr, m_session);
    m_factory.txVideoEncoder(1, true);
    MediaStatistics extendedTx;
    MediaSessionStatistics statistics = {};
    statistics.m_statistics[6] = &extendedTx;
    m_session->getMediaStatistics(statistics);
    EXPECT_TRUE(extendedTx.m_active);
    m_session->newExtendedVideoGuid();
    m_session->getMediaStatistics(statistics);
    EXPECT_FALSE(extendedTx.m_active);

    const uint64_t encoder = m_factory.txVideoEncoder(0);
    ASSERT_NE(0u, encoder);
    mediadevicetest::CommandRecorder commands;
    auto keyFrames = [&] {
        std::vector<std::string> texts = commands.texts(encoder);
        return std::count(texts.begin(), texts.end(), std::string("control\niframe\n"));
    };
    MediaSessionChanges* changes = static_cast<MediaSession*>(m_session)->changes();
    changes->videoMuteChange(true);
    ASSERT_TRUE(waitForMediaSessionsIdle(20000));
    EXPECT_EQ(0, keyFrames());
    changes->videoMuteChange(false);
    ASSERT_TRUE(waitForMediaSessionsIdle(20000));
    EXPECT_EQ(1, keyFrames());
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
    ASSERT_TRUE(m_recorder.m_events.waitFor("media failed", 20000)) << m_recorder.m_events.all();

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
    ASSERT_TRUE(s_server->waitForRequests("streamAdvertisement", advertisementsBefore + 1, 20000));
    EXPECT_TRUE(m_recorder.m_events.waitFor("requested audio video", 20000))
        << m_recorder.m_events.take();
}

// The hall asks for our advertised audio with multiplex id 1: our encoder's packets carry it in
// a one-byte header extension element, as the sink leg hands them on.
TEST_F(MediaSessionMixHall, OurAudioGoesOutWithTheIdTheHallAskedFor)
{
    if (!s_pulse)
        GTEST_SKIP() << "the sound server is not installed";
    UdpSink sink;
    ASSERT_NE(0, sink.m_port);
    MixHallMediaScript script;
    script.m_mode = MediaPeer::MODE_SINK;
    script.m_sinkRtpPort = sink.m_port;
    s_hall->setScript(script);
    create(2);
    ASSERT_TRUE(m_recorder.m_events.waitFor("connected", 20000)) << m_recorder.m_events.all();
    m_session->advertiseMedia(true, false, false);
    ASSERT_TRUE(m_recorder.m_events.waitFor("requested audio", 20000)) << m_recorder.m_events.all();
    // The answer's audio description gives the transmitter its codec.
    ASSERT_TRUE(mediadevicetest::waitFor([&] { return m_factory.audioCanSend(); }))
        << m_recorder.m_events.all();
    m_factory.startAudio();
    ASSERT_TRUE(sink.collect([](const std::vector<std::vector<uint8_t>>& packets) {
        for (const std::vector<uint8_t>& p : packets) {
            const size_t header = p.empty() ? 0 : 12 + 4 * size_t(p[0] & 0x0f);
            if (p.size() < header + 5 || !(p[0] & 0x10) || p[header] != 0xbe ||
                p[header + 1] != 0xde)
                continue;
            // The first element: the multiplex id, big-endian, in its (length + 1) bytes.
            const size_t length = size_t(p[header + 4] & 0x0f) + 1;
            uint32_t id = 0;
            for (size_t i = 0; i < length && header + 5 + i < p.size(); ++i)
                id = id << 8 | p[header + 5 + i];
            if (id == 1)
                return true;
        }
        return false;
    }));
}

// Through the relay, with two synthetic participants in our conference: the first one's tone
// and pattern reach our decoders (the hall's main stream selected: ids 1 and 2); our tone reaches
// the second one (sink mode) and GStreamer decodes it from what it received; our main video
// (from a clip) reaches it with an IDR, and a picture loss indication from that participant
// reaches our encoder as a key-frame request, after which another IDR arrives.
TEST_F(MediaSessionMixHall, ThroughTheRelayParticipantsHearUsAndWeDecodeThem)
{
    if (!s_pulse)
        GTEST_SKIP() << "the sound server is not installed";
    if (!zvtest::haveProgram("ffmpeg") || !zvtest::haveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "ffmpeg or GStreamer is not installed";
    MixHallMediaScript relay;
    relay.m_relay = true;
    s_hall->setScript(relay);
    create(2);
    ASSERT_TRUE(m_recorder.m_events.waitFor("connected", 20000)) << m_recorder.m_events.all();
    ASSERT_TRUE(m_recorder.m_events.waitFor("advertised 1", 20000)) << m_recorder.m_events.all();
    const unsigned opus = payloadType(MediaCodec::MEDIA_CODEC_CODEC_OPUS, 48000);
    const unsigned h264 = payloadType(MediaCodec::MEDIA_CODEC_CODEC_H264, 90000);
    ASSERT_LT(opus, 128u);
    ASSERT_LT(h264, 128u);
    s_hall->setConference(m_guidText, m_guidText);

    zvtest::TempDir dir;
    SyntheticParticipantOptions source;
    source.m_callGuid = m_guidText + "-source";
    source.m_conference = m_guidText;
    source.m_audioPayloadType = opus;
    source.m_videoPayloadType = h264;
    source.m_logPath = dir.file("ffmpeg.log");
    UdpSink sink;
    ASSERT_NE(0, sink.m_port);
    SyntheticParticipantOptions listener = source;
    listener.m_callGuid = m_guidText + "-sink";
    listener.m_source = false;
    listener.m_sinkRtpPort = sink.m_port;
    std::string error;
    ASSERT_TRUE(s_hall->addSyntheticParticipant(source, &error)) << error;
    ASSERT_TRUE(s_hall->addSyntheticParticipant(listener, &error)) << error;
    struct Leave
    {
        std::vector<std::string> calls;
        ~Leave()
        {
            for (const std::string& call : calls)
                s_hall->removeSyntheticParticipant(call);
        }
    } leave{{source.m_callGuid, listener.m_callGuid}};

    // We select the hall's main stream: the participant's tone and pattern are decoded.
    MediaSessionInterface::RequestedStream main = {};
    zv_guid_from_string(&main.m_stream, s_hall->mainStream().c_str());
    main.m_width = 176;
    main.m_height = 144;
    main.m_audio = main.m_video = true;
    m_session->requestMedia(&main, nullptr, 1);
    MediaStatistics rxAudio, rxVideo, txVideo;
    MediaSessionStatistics statistics = {};
    statistics.m_statistics[1] = &rxAudio;
    statistics.m_statistics[2] = &txVideo;
    statistics.m_statistics[3] = &rxVideo;
    // A report can count a decoded frame while its decoder waits for the next packet to take
    // its codec again (the stream was configured anew after the first one): the wait is also
    // for a report that names the codec.
    EXPECT_TRUE(mediadevicetest::waitFor([&] {
        m_session->getMediaStatistics(statistics);
        return rxAudio.m_framesDecoded > 0 && rxVideo.m_framesDecoded > 0 &&
               rxAudio.m_codecName[0] != 0;
    })) << "leg sent "
        << s_hall->leg(m_guidText)->counters().sent << " audio " << rxAudio.m_packetsReceived << "/"
        << rxAudio.m_framesDecoded << " video " << rxVideo.m_packetsReceived << "/"
        << rxVideo.m_framesDecoded << "\n"
        << zvtest::readFile(source.m_logPath);
    EXPECT_STRCASEEQ("opus", rxAudio.m_codecName)
        << "payload type " << unsigned(rxAudio.m_payloadType) << " (opus " << opus << "), "
        << rxAudio.m_packetsReceived << " packets, " << rxAudio.m_framesDecoded << " frames";

    // We advertise audio and video; the hall asks for them and our tone reaches the listener.
    m_session->advertiseMedia(true, true, false);
    ASSERT_TRUE(m_recorder.m_events.waitFor("requested audio video", 20000))
        << m_recorder.m_events.all();
    // The other participant leaves; the listener's last tone packets are ours, and ours are
    // those with their SSRC.
    s_hall->removeSyntheticParticipant(source.m_callGuid);
    auto ssrcOf = [](const std::vector<uint8_t>& p) {
        return uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
    };
    uint32_t ourSsrc = 0;
    auto isOurs = [&](const std::vector<uint8_t>& p) {
        return rtpPayloadType(p) == opus && ssrcOf(p) == ourSsrc;
    };
    ASSERT_TRUE(sink.collect([&](const std::vector<std::vector<uint8_t>>& packets) {
        for (auto p = packets.rbegin(); p != packets.rend() && p - packets.rbegin() < 10; ++p)
            if (rtpPayloadType(*p) == opus) {
                ourSsrc = ssrcOf(*p);
                break;
            }
        return std::count_if(packets.begin(), packets.end(), isOurs) >= 100; // two seconds
    })) << sink.m_packets.size()
        << " packets";
    std::vector<std::vector<uint8_t>> ours;
    std::copy_if(sink.m_packets.begin(), sink.m_packets.end(), std::back_inserter(ours), isOurs);
    ASSERT_TRUE(zvtest::writeUdpPcap(dir.file("ours.pcap"), ours, sink.m_port));
    int status = 0;
    const std::string output = zvtest::runPeer(
        "gst-launch-1.0 -q filesrc location=" + dir.file("ours.pcap") +
            " ! pcapparse ! 'application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,"
            "payload=" +
            std::to_string(opus) +
            "' ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
            "'audio/x-raw,format=S16LE,channels=1,rate=48000' ! filesink location=" +
            dir.file("ours.raw"),
        &status);
    ASSERT_EQ(0, status) << output;
    const std::vector<short> samples = zvtest::readRawSamples(dir.file("ours.raw"));
    ASSERT_GT(samples.size(), 48000u) << output;
    // The sound server's tone, not silence (the encoder's first frames may be quiet).
    EXPECT_GT(zvtest::rmsLevelDb(samples.data() + samples.size() / 2, samples.size() / 2), -40.0);

    // Our main video, from a clip of grey frames instead of the camera, starts with an IDR at
    // the listener.
    {
        FILE* clip = fopen(dir.file("grey_176x144_15.yuv").c_str(), "wb");
        ASSERT_NE(nullptr, clip);
        const std::vector<unsigned char> frame(176 * 144 * 3 / 2, 128);
        for (int i = 0; i < 5; ++i)
            fwrite(frame.data(), 1, frame.size(), clip);
        fclose(clip);
    }
    media_set_debug_file_path((dir.path() + "/").c_str());
    videotest::TestSource* grey;
    {
        Locked hold;
        grey = new videotest::TestSource("video_file");
        sendMfCommand(getLocalHandle(), grey->m_source, "input grey_176x144_15.yuv");
    }
    struct StopVideo
    {
        HallFactory* factory;
        videotest::TestSource* source;
        ~StopVideo()
        {
            factory->sendVideoFrom(0, nullptr, 0);
            Locked hold;
            delete source;
        }
    } stopVideo{&m_factory, grey};
    m_factory.sendVideoFrom(0, grey, 2);
    const uint32_t ssrc = m_factory.txVideoSsrc(0);
    ASSERT_NE(0u, ssrc);
    auto idrs = [&](const std::vector<std::vector<uint8_t>>& packets) {
        return std::count_if(packets.begin(), packets.end(), [&](const std::vector<uint8_t>& p) {
            return rtpPayloadType(p) == h264 && ssrcOf(p) == ssrc && startsIdr(p);
        });
    };
    ASSERT_TRUE(sink.collect([&](const std::vector<std::vector<uint8_t>>& p) {
        return idrs(p) > 0;
    })) << sink.m_packets.size()
        << " packets";

    // A picture loss indication for it reaches its encoder, and another IDR follows.
    const uint64_t encoder = m_factory.txVideoEncoder(0);
    ASSERT_NE(0u, encoder);
    std::shared_ptr<MediaPeer::Peer> participant =
        s_hall->syntheticParticipant(listener.m_callGuid);
    ASSERT_NE(nullptr, participant);
    mediadevicetest::CommandRecorder commands;
    m_session->getMediaStatistics(statistics);
    const uint32_t requestsBefore = txVideo.m_firRequests;
    const auto idrsBefore = idrs(sink.m_packets);
    const uint8_t pli[12] = {0x81,
                             206,
                             0,
                             2,
                             0,
                             0,
                             0,
                             9,
                             uint8_t(ssrc >> 24),
                             uint8_t(ssrc >> 16),
                             uint8_t(ssrc >> 8),
                             uint8_t(ssrc)};
    EXPECT_TRUE(mediadevicetest::waitFor([&] {
        participant->send(pli, sizeof pli);
        m_session->getMediaStatistics(statistics);
        std::vector<std::string> texts = commands.texts(encoder);
        sink.collect([](const std::vector<std::vector<uint8_t>>&) { return true; });
        return txVideo.m_firRequests > requestsBefore &&
               std::count(texts.begin(), texts.end(), std::string("control\niframe\n")) > 0 &&
               idrs(sink.m_packets) > idrsBefore;
    })) << "key-frame requests "
        << txVideo.m_firRequests << " ssrc " << ssrc << " IDRs " << idrs(sink.m_packets);
}

// Everything of the media side a diagnostics upload sends (the media sessions, the media and the
// network interfaces), written during a connected call that found its TURN server: the ICE
// passwords and SDES keys of both sides and the TURN user name and password appear nowhere; the
// masked lines and the TURN server's address do.
TEST_F(MediaSessionMixHall, DiagnosticsDumpHoldsNoSecrets)
{
    const char* const TURN_USER = "turn-user-Heron-5521";
    const char* const TURN_PASSWORD = "Turn-Secret-Violet-8812";
    zvtest::Coturn coturn;
    if (!coturn.start(kFirstAddress, TURN_USER, TURN_PASSWORD))
        GTEST_SKIP() << "turnserver is not installed";
    ZvManagementClientMessages::TurnServerResponse servers = {};
    servers.m_count = 1;
    snprintf(servers.m_servers[0].m_serverAddress, 100, "%s", kFirstAddress);
    servers.m_servers[0].m_port = coturn.m_port;
    servers.m_servers[0].m_guid.bytes[0] = 7;
    snprintf(servers.m_servers[0].m_userName, 256, "%s", TURN_USER);
    snprintf(servers.m_servers[0].m_password, 256, "%s", TURN_PASSWORD);
    m_factory.configureTurnServer(&servers);
    auto dump = [] {
        std::vector<char> space(1 << 22);
        TextBuffer<char> buffer(space.data(), unsigned(space.size()));
        writeMediaSessionsDebug(&buffer);
        ClientCore::Media::writeDebug(&buffer);
        write_interface_debug(&buffer);
        return std::string(buffer.getBuffer(), buffer.getLength());
    };
    const std::string chosen = std::string("best TURN server ") + kFirstAddress + ":";
    const bool found =
        mediadevicetest::waitFor([&] { return dump().find(chosen) != std::string::npos; });

    if (found) {
        create(2);
        ASSERT_NE(nullptr, m_session);
        ASSERT_TRUE(m_recorder.m_events.waitFor("connected", 20000))
            << m_recorder.m_events.all() << s_hall->lastError();
    }
    std::shared_ptr<MediaPeer::Peer> leg = found ? s_hall->leg(m_guidText) : nullptr;
    std::vector<std::string> secrets = {TURN_USER, TURN_PASSWORD};
    std::string local;
    if (m_session) {
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        if (const SessionDescription* d =
                static_cast<MediaSession*>(m_session)->localDescription()) {
            std::vector<char> text(16384);
            text.resize(Sdp::writeSdp(text.data(), unsigned(text.size()), d));
            local.assign(text.begin(), text.end());
        }
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
    }
    // Our ICE passwords and SDES keys, read from our own description.
    for (const char* marker : {"a=ice-pwd:", "inline:"}) {
        for (size_t at = local.find(marker); at != std::string::npos;
             at = local.find(marker, at + 1)) {
            const size_t start = at + strlen(marker);
            const size_t end = local.find_first_of("|\r\n ", start);
            secrets.push_back(local.substr(start, end - start));
        }
    }
    if (leg) {
        secrets.push_back(leg->localRecord().password);
        for (const MediaPeer::Crypto& crypto : leg->localRecord().cryptos)
            secrets.push_back(crypto.keyText);
    }
    const std::string text = dump();
    // Forget the TURN server before anything can fail, for the tests that follow.
    ZvManagementClientMessages::TurnServerResponse none = {};
    m_factory.configureTurnServer(&none);
    m_factory.deconfigureTurnServer();

    ASSERT_TRUE(found) << text;
    ASSERT_NE(nullptr, leg);
    EXPECT_NE(std::string::npos, local.find("a=ice-pwd:"));
    EXPECT_NE(std::string::npos, text.find("a=ice-pwd:***"));
    if (local.find("inline:") != std::string::npos) {
        EXPECT_NE(std::string::npos, text.find("inline:***"));
    }
    EXPECT_NE(std::string::npos, text.find(". allocation ")) << "no TURN allocation: " << text;
    EXPECT_NE(std::string::npos, text.find(std::string("TURN server ") + kFirstAddress + ":" +
                                           std::to_string(coturn.m_port)));
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 8u) << secret;
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
    }
}

} // namespace
