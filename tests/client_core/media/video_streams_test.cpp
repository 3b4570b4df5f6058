// The video and whiteboard streams over the real media framework on an RTP session without
// sockets: what they tell the framework's decoder, bitmapifier, compose and encoder objects for
// far-end descriptions (codec choice, packetization, bit-rate limits, frame sizes), restarts,
// down-speeding results, key frames and sender reports; remote-input mapping to the source;
// whiteboard configuration and annotation drawing.
// test-labels: threads
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_video_streams.h"
#include "client_core/media/client_core_media_whiteboard.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/session_description/zv_event_translator.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "media/media_framework/mf_remote.h"
#include "tests/client_core/media/video_streams_test_support.h"
#include "tests/support/whiteboard_path_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace ClientCore::Media;
using videotest::Commands;
using videotest::Owner;
using videotest::TestSource;

namespace {

void startMedia()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    mf_force_num_threads = 2;
    // No sound server: the audio device object stays out of PulseAudio's threads.
    setenv("PULSE_SERVER", "unix:/nonexistent/zv-no-sound-server", 1);
    init(nullptr, 0, 0, MemoryAllocatorProviderBasic::Create(16), nullptr, false);
}

struct RtpOwner : RtpSessionOwner
{
    void candidateGatheringComplete(RtpSessionInterface*) override {}
    void iceComplete(RtpSessionInterface*) override {}
    void lipSyncData(RtpSessionInterface*, MEDIA_TYPE, const unsigned char*, unsigned long) override
    {
    }
};

struct SessionDeleter
{
    void operator()(RtpSession* session) const { session->deleteDetached(); }
};
using SessionPtr = std::unique_ptr<RtpSession, SessionDeleter>;

struct DescriptionDeleter
{
    void operator()(MediaDescription* d) const { MediaDescription::free(d); }
};
using DescriptionPtr = std::unique_ptr<MediaDescription, DescriptionDeleter>;

SessionPtr detached(RtpOwner* owner, unsigned txBandwidth)
{
    startMedia();
    RtpSessionParameters parameters{};
    parameters.m_videoTransmitBandwidth = txBandwidth;
    parameters.m_videoReceiveBandwidth = 1500000;
    parameters.m_owner = owner;
    return SessionPtr(RtpSession::createDetached(&parameters));
}

DescriptionPtr remote(MediaDescription::MEDIA_DESCRIPTION_TYPE type)
{
    MediaDescription* d = MediaDescription::allocate();
    d->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    d->type = type;
    d->port = 5000;
    ipAddressFromString(&d->connectionAddress, "192.0.2.7", 9);
    return DescriptionPtr(d);
}

MediaCodec* addCodec(MediaDescription* d, MediaCodec::MEDIA_CODEC_CODEC kind, uint8_t payloadType)
{
    MediaCodec* codec = MediaCodec::allocate(payloadType);
    codec->setCodec(kind);
    codec->clockRate = 90000;
    d->addMediaCodec(codec);
    return codec;
}

void applyRemote(RtpSession* session, const MediaDescription* d)
{
    session->resetMediaDescriptionConsumption(true);
    ASSERT_TRUE(session->setRemoteMediaDescription(d));
}

struct Locked
{
    Locked() { zv_mutex_lock(mediaMutex, __FILE__, __LINE__); }
    ~Locked() { zv_mutex_unlock(mediaMutex, __FILE__, __LINE__); }
};

// A transmit stream on a detached session (2 Mbit/s) with a test source unless told otherwise,
// the commands the stream sends, and mediaMutex held while the rig lives.
struct TxRig
{
    explicit TxRig(bool content, bool withSource = true)
        : session(detached(&rtpOwner, 2000000)), tx(ownerWith(withSource), session.get(), content)
    {
    }
    Owner* ownerWith(bool withSource)
    {
        owner.m_source = withSource ? &source : nullptr;
        return &owner;
    }
    // The far end takes H.264 (payload type 97) and nothing else.
    void farEndH264()
    {
        DescriptionPtr d = remote(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO);
        addCodec(d.get(), MediaCodec::MEDIA_CODEC_CODEC_H264, 97);
        applyRemote(session.get(), d.get());
    }

    RtpOwner rtpOwner;
    SessionPtr session;
    Owner owner;
    TestSource source;
    Commands commands;
    Locked hold;
    TxVideo tx;
};

} // namespace

TEST(VideoStreams, SendCodecAndLimitsFollowTheFarEnd)
{
    // The session's current share is min(2 Mbit/s, 2/3 of the 600 kbit/s start estimate).
    struct Row
    {
        const char* name;
        bool vp8First;
        int packetizationMode; // -1: absent
        uint32_t maxBr;
        uint32_t maxFs;
        uint32_t tias;
        const char* configure;
        uint32_t maximum;
        const char* choice; // empty: none expected
    };
    const Row rows[] = {
        {"H.264 by table order", true, 1, 0, 0, 0,
         "configure h264\npayload_type 97\nbit_rate 400000\npacketization_mode 1", 2000000,
         "resolution add_choice\nmax_framesize_in_macroblocks 0\nmax_macroblocks_per_second "
         "0\nmax_bitrate 2000000\nmagic_match_source_size"},
        {"packetization mode absent", false, -1, 0, 0, 0,
         "configure h264\npayload_type 97\nbit_rate 400000\npacketization_mode 0", 2000000, ""},
        {"max-br below the maximum", false, 1, 300000, 0, 0,
         "configure h264\npayload_type 97\nbit_rate 300000\npacketization_mode 1", 300000, ""},
        {"max-fs 8160 at level 8", false, 1, 0, 8160, 0,
         "configure h264\npayload_type 97\nbit_rate 400000\npacketization_mode 1", 2000000,
         "resolution add_choice\nmax_framesize_in_macroblocks 8160\nmax_macroblocks_per_second "
         "244800\nmax_bitrate 2000000\nmagic_match_source_size"},
        {"far-end bandwidth lowers", false, 1, 0, 0, 250000,
         "configure h264\npayload_type 97\nbit_rate 250000\npacketization_mode 1", 250000, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TxRig rig(false);
        ASSERT_TRUE(rig.session);
        rig.tx.sendMedia(true);
        DescriptionPtr d = remote(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO);
        d->rtp.tias = row.tias;
        if (row.vp8First)
            addCodec(d.get(), MediaCodec::MEDIA_CODEC_CODEC_VP8, 96);
        MediaCodec* h264 = addCodec(d.get(), MediaCodec::MEDIA_CODEC_CODEC_H264, 97);
        h264->parameters.h264.packetizationMode = row.packetizationMode < 0 ? 0 : 1;
        h264->parameters.h264.maxBr = row.maxBr;
        h264->parameters.h264.maxFs = row.maxFs;
        h264->parameters.h264.maxMbps = 30 * row.maxFs;
        applyRemote(rig.session.get(), d.get());
        EXPECT_TRUE(rig.tx.canSend());
        EXPECT_EQ(rig.tx.m_maximumBitRate, row.maximum);
        std::vector<std::string> configures = rig.commands.to(rig.tx.m_encoder, "configure ");
        ASSERT_EQ(configures.size(), 1u);
        EXPECT_EQ(configures[0], row.configure);
        std::vector<std::string> compose = rig.commands.to(rig.tx.m_compose, "resolution");
        ASSERT_GE(compose.size(), 3u);
        EXPECT_EQ(compose.front(), "resolution reset\n");
        if (row.choice[0]) {
            EXPECT_EQ(compose[1], row.choice);
        }
        // The down-speeding limit is the maximum: a higher result is cut to it.
        MediaDownspeeding::Result result{row.maximum + 1000000, row.maximum, 1200};
        rig.commands.clear();
        rig.tx.applyDownspeedingResult(&result);
        std::vector<std::string> rate = rig.commands.to(rig.tx.m_encoder, "ratecontrol");
        if (row.maximum != 2000000) {
            // The commanded rate starts at the maximum: a cut result equal to it sends nothing.
            EXPECT_TRUE(rate.empty());
        }
        EXPECT_EQ(rig.tx.m_bitRate, row.maximum);
    }
}

TEST(VideoStreams, NoTransmitCodecOrNoSourceLeavesTheEncoderAsItIs)
{
    TxRig rig(false, false);
    rig.tx.sendMedia(true);
    DescriptionPtr d = remote(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO);
    addCodec(d.get(), MediaCodec::MEDIA_CODEC_CODEC_H263_1998, 96);
    applyRemote(rig.session.get(), d.get());
    EXPECT_FALSE(rig.tx.canSend());
    EXPECT_TRUE(rig.commands.to(rig.tx.m_encoder, "configure").empty());
    // H.264 without a source: the encoder is configured, the compose object gets no choice.
    DescriptionPtr h264 = remote(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO);
    addCodec(h264.get(), MediaCodec::MEDIA_CODEC_CODEC_H264, 97);
    applyRemote(rig.session.get(), h264.get());
    EXPECT_TRUE(rig.tx.canSend());
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder, "configure").size(), 1u);
    EXPECT_TRUE(rig.commands.to(rig.tx.m_compose, "resolution").empty());
}

TEST(VideoStreams, RestartConfiguresAgainWithANewSsrcAndAKeyFrame)
{
    TxRig rig(true);
    std::vector<std::string> init = rig.commands.to(rig.tx.m_encoder);
    ASSERT_EQ(init.size(), 2u);
    EXPECT_EQ(init[1], "rtp_retransmission\nheader_extension_ID 2\nenabled yes");
    std::vector<std::string> pane = rig.commands.to(rig.tx.m_compose);
    ASSERT_EQ(pane.size(), 5u);
    EXPECT_NE(pane[0].find("type content"), std::string::npos);
    EXPECT_EQ(pane[4], "quality sharpness\n");

    rig.farEndH264();
    rig.commands.clear();
    rig.tx.sendMedia(true); // ready (plain, no candidates): starts and configures
    ASSERT_TRUE(rig.tx.m_started);
    EXPECT_EQ(rig.source.m_user, rig.tx.m_compose);
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder, "control\niframe").size(), 1u);
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder, "configure").size(), 1u);
    uint32_t first = rig.session->getSsrc(rig.tx.m_encoderState);
    rig.tx.configureEncoders(); // the same far-end codec changes nothing
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder, "configure").size(), 1u);

    rig.tx.sendMedia(false);
    EXPECT_FALSE(rig.tx.m_started);
    EXPECT_EQ(rig.source.m_user, 0u);
    uint32_t second = rig.session->getSsrc(rig.tx.m_encoderState);
    EXPECT_NE(first, second);
    rig.commands.clear();
    rig.tx.sendMedia(true);
    char ssrc[64];
    snprintf(ssrc, sizeof ssrc, "rtp_configure\nssrc %x\n", second);
    std::vector<std::string> rtp = rig.commands.to(rig.tx.m_encoder, "rtp_configure\nssrc");
    ASSERT_EQ(rtp.size(), 1u);
    EXPECT_EQ(rtp[0], ssrc);
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder, "configure").size(), 1u);
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder, "control\niframe").size(), 1u);
    // A far-end key-frame request is counted and asks for an intra frame.
    rig.tx.keyframeRequest();
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder, "control\niframe").size(), 2u);
    EXPECT_EQ(rig.tx.m_statistics.m_firRequests, 1u);
}

TEST(VideoStreams, DownspeedingMtuAndPacingSendOnlyChanges)
{
    TxRig rig(false);
    rig.tx.sendMedia(true);
    rig.farEndH264();
    ASSERT_EQ(rig.tx.m_maximumBitRate, 2000000u);
    rig.commands.clear();
    // Equal to what was commanded: nothing.
    MediaDownspeeding::Result same{rig.tx.m_bitRate, rig.tx.m_pacingRate, rig.tx.m_maxPacketSize};
    rig.tx.applyDownspeedingResult(&same);
    EXPECT_TRUE(rig.commands.to(rig.tx.m_encoder).empty());
    EXPECT_TRUE(rig.commands.to(rig.tx.m_compose).empty());
    // Lower: rate, hint and pacing; the packet size stays while the MTU is discovered.
    MediaDownspeeding::Result lower{800000, 800000, 900};
    rig.tx.applyDownspeedingResult(&lower);
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder),
              (std::vector<std::string>{"ratecontrol\nbit_rate 800000\n",
                                        "packet_pacing\nbit_rate 800000\n"}));
    EXPECT_EQ(rig.commands.to(rig.tx.m_compose),
              (std::vector<std::string>{
                  "resolution_selection_hint\nbit_rate 800000\nstable_bit_rate 2000000\n"}));
    rig.commands.clear();
    rig.tx.setDiscoveredMtu(1200);
    EXPECT_TRUE(rig.commands.to(rig.tx.m_encoder).empty());
    rig.tx.setDiscoveredMtu(1000);
    rig.tx.setRawChannelBandwidth(3000000);
    rig.tx.setRawChannelBandwidth(3000000);
    EXPECT_EQ(rig.commands.to(rig.tx.m_encoder),
              (std::vector<std::string>{"rtp_configure\nmax_packet_size 1000\n",
                                        "packet_pacing\nauto_tune yes\nmax_bit_rate 3000000"}));

    // Reports of heavy loss bring the encoder's rate down from the maximum it starts at.
    Rtcp::ReceiverReport report{};
    report.fractionLost = 64;
    report.roundTripTime = 40;
    for (int i = 0; i < 20; ++i) {
        report.extendedHighestSequence += 100;
        report.cumulativeLost += 25;
        rig.tx.m_lastReportTime -= 1000; // a second between reports
        rig.tx.receiverReport(&report);
    }
    std::vector<std::string> rates = rig.commands.to(rig.tx.m_encoder, "ratecontrol");
    ASSERT_FALSE(rates.empty());
    EXPECT_LT(rig.tx.m_bitRate, rig.tx.m_maximumBitRate);
    EXPECT_EQ(rates.back(), "ratecontrol\nbit_rate " + std::to_string(rig.tx.m_bitRate) + "\n");
}

TEST(VideoStreams, MouseEventsMapToTheSourceSize)
{
    RtpOwner rtpOwner;
    SessionPtr session = detached(&rtpOwner, 2000000);
    Owner owner;
    Locked hold;
    TxVideo tx(&owner, session.get(), true);
    ObjectState state;
    memset(&state, 0, sizeof state);
    state.m_composePane = {true, 1280, 720, 100, 50, 640, 360, 1920, 1080};
    struct Row
    {
        const char* name;
        bool paneKnown;
        uint32_t paneWidth;
        uint16_t x, y;
        bool mapped;
        uint16_t outX, outY;
    };
    const Row rows[] = {
        {"inside", true, 640, 420, 230, true, 960, 540},
        {"right and bottom edge", true, 640, 740, 410, true, 1920, 1080},
        {"top left corner", true, 640, 100, 50, true, 0, 0},
        {"outside to the right", true, 640, 741, 100, false, 741, 100},
        {"outside above", true, 640, 200, 49, false, 200, 49},
        {"unknown pane", false, 640, 420, 230, false, 420, 230},
        {"zero-width pane", true, 0, 100, 50, false, 100, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TxVideo fresh(&owner, session.get(), true);
        state.m_composePane.m_paneSurfaceWidth = row.paneWidth;
        if (row.paneKnown)
            fresh.handleStatus(fresh.m_compose, &state);
        ZvEvent event;
        ZvMouseEvent* mouse = zv_event_translator_construct_mouse_event(&event);
        mouse->x = row.x;
        mouse->y = row.y;
        EXPECT_EQ(fresh.mapZvEventToSourceSize(&event), row.mapped);
        EXPECT_EQ(event.mouse.x, row.outX);
        EXPECT_EQ(event.mouse.y, row.outY);
    }
    // Other events pass as they are.
    ZvEvent key;
    memset(&key, 0, sizeof key);
    key.type = ZV_EVENT_TYPE_KEYBOARD;
    EXPECT_TRUE(tx.mapZvEventToSourceSize(&key));
}

TEST(VideoStreams, ReceiveStreamOffersDisplaysAndFollowsSenderReports)
{
    RtpOwner rtpOwner;
    SessionPtr session = detached(&rtpOwner, 2000000);
    Owner owner;
    Commands commands;
    Locked hold;
    RxVideo rx(&owner, session.get(), false, nullptr, MediaDescription::CONTENT_MAIN);
    EXPECT_EQ(commands.to(rx.m_decoder),
              (std::vector<std::string>{"error_behaviour\nconcealment freeze"}));
    EXPECT_EQ(commands.to(rx.m_bitmapifier),
              (std::vector<std::string>{"automatic_scaling\nenabled no"}));

    MediaDescription* offer = MediaDescription::allocate();
    DescriptionPtr own(offer);
    unsigned next = 96;
    rx.generateCapabilities(&next, offer, false);
    const MediaCodec* h264 = offer->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_H264, 90000);
    ASSERT_NE(h264, nullptr);
    EXPECT_EQ(h264->payloadType, 96);
    EXPECT_EQ(h264->parameters.h264.maxFs, 32400u);
    EXPECT_EQ(h264->parameters.h264.maxMbps, 30u * 32400u);
    EXPECT_EQ(h264->parameters.h264.maxBr, 4000000u);
    EXPECT_EQ(h264->feedback, 3u);
    EXPECT_NE(offer->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_X_IO, 90000), nullptr);
    EXPECT_EQ(offer->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_VP8, 90000), nullptr);
    EXPECT_EQ(next, 98u);
    // A second pass adds nothing.
    rx.generateCapabilities(&next, offer, false);
    EXPECT_EQ(next, 98u);

    commands.clear();
    RxVideoDisplay display;
    rx.setDisplay(&display, BITMAPIFIER_FORMAT_YUV420);
    EXPECT_EQ(commands.to(rx.m_bitmapifier),
              (std::vector<std::string>{"diagnostics\nenabled yes", "reset\n",
                                        "configure\nformats yuv420\n"}));
    Rtcp::SenderReport report{0x1234, 0xdeadbeef, 0x01020304, 0xa0b0c0d0, 1, 2};
    rx.senderReport(&report);
    EXPECT_EQ(commands.to(rx.m_decoder, "rtcp_lipsync"),
              (std::vector<std::string>{"rtcp_lipsync\nntp_time deadbeef01020304\nrtp_time "
                                        "a0b0c0d0\nuid 0000000000000000\n"}));
    // Nothing decoded yet: no picture.
    EXPECT_EQ(rx.getRxVideoSurface(0, 176, 144), nullptr);

    // The framework-display configuration has no bitmapifier: no surface, setDisplay is quiet.
    RxVideo framework(&owner, session.get(), true, nullptr, MediaDescription::CONTENT_MAIN);
    EXPECT_EQ(framework.m_bitmapifier, 0u);
    EXPECT_EQ(commands.to(framework.m_output),
              (std::vector<std::string>{"diagnostics\nenabled yes\n",
                                        "output potato\nwidth 1280\nheight 720\n"}));
    commands.clear();
    framework.setDisplay(&display, BITMAPIFIER_FORMAT_RGB32);
    EXPECT_TRUE(commands.to(framework.m_decoder).empty());
    EXPECT_EQ(framework.getRxVideoSurface(0, 176, 144), nullptr);
}

TEST(WhiteboardStreams, ConfigureOnceRestartWithNewSsrcAndDrawAnnotations)
{
    RtpOwner rtpOwner;
    SessionPtr session = detached(&rtpOwner, 2000000);
    Owner owner;
    Commands commands;
    Locked hold;
    RxWhiteboard rx(&owner, session.get());
    TxWhiteboard tx(&owner, session.get());
    MediaDescription* offer = MediaDescription::allocate();
    DescriptionPtr own(offer);
    unsigned next = 100;
    rx.generateCapabilities(&next, offer, false);
    rx.generateCapabilities(&next, offer, false);
    EXPECT_EQ(next, 101u);
    ASSERT_NE(offer->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 90000),
              nullptr);

    DescriptionPtr d = remote(MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION);
    addCodec(d.get(), MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 110);
    tx.sendMedia(true);
    applyRemote(session.get(), d.get());
    EXPECT_TRUE(tx.canSend());
    tx.refreshSendMedia();
    ASSERT_TRUE(tx.m_started);
    EXPECT_EQ(commands.to(tx.m_encoder, "configure"),
              (std::vector<std::string>{"configure o-wb\npayload_type 110\n"}));
    uint32_t first = session->getSsrc(tx.m_encoderState);
    tx.sendMedia(false);
    EXPECT_FALSE(tx.m_started);
    uint32_t second = session->getSsrc(tx.m_encoderState);
    EXPECT_NE(first, second);
    commands.clear();
    tx.sendMedia(true);
    char ssrc[64];
    snprintf(ssrc, sizeof ssrc, "rtp_configure\nssrc %x\n", second);
    EXPECT_EQ(commands.to(tx.m_encoder), (std::vector<std::string>{ssrc}));

    // Sender reports change nothing on the whiteboard decoder.
    Rtcp::SenderReport report{1, 2, 3, 4, 5, 6};
    rx.senderReport(&report);
    EXPECT_TRUE(commands.to(rx.m_decoder).empty());

    // Without a model annotations and drawing do nothing; with one the stroke is drawn.
    testsupport::WhiteboardPathRecorder recorder;
    whiteboard::PenEvent down = whiteboard::PenDownEvent{};
    tx.sendAnnotation(down, 1);
    rx.renderWhiteboard(&recorder, 0);
    EXPECT_EQ(recorder.paths(), 0u);
    uint64_t client1 = createMfObject(getLocalHandle(), "whiteboard_client");
    uint64_t client2 = createMfObject(getLocalHandle(), "whiteboard_client");
    auto stale = std::make_shared<whiteboard::ClientModel>();
    auto model = std::make_shared<whiteboard::ClientModel>();
    rx.setClientHandle(stale, client1);
    tx.setClientHandle(stale, client1);
    rx.setClientHandle(model, client2);
    tx.setClientHandle(model, client2);
    EXPECT_EQ(rx.m_client, client2);
    EXPECT_EQ(tx.m_client, client2);
    EXPECT_EQ(stale.use_count(), 1); // both streams let the first model go
    whiteboard::PenEvent stroke = whiteboard::PenDownEvent{};
    tx.sendAnnotation(stroke, 1);
    int pen = std::get<whiteboard::PenDownEvent>(stroke).pen;
    whiteboard::PenEvent point = whiteboard::AddPointEvent{10, 20, pen};
    tx.sendAnnotation(point, 2);
    whiteboard::PenEvent up = whiteboard::PenUpEvent{pen};
    tx.sendAnnotation(up, 3);
    rx.renderWhiteboard(&recorder, 0);
    EXPECT_GE(recorder.paths(), 1u);
    rx.setClientHandle(nullptr, 0);
    tx.setClientHandle(nullptr, 0);
    destroyMfObject(getLocalHandle(), client1);
    destroyMfObject(getLocalHandle(), client2);
}
