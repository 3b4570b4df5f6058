// A media session's stream negotiation over the in-memory connection, with a factory whose
// streams record what the session asks of them: advertisements and selections in both protocol
// versions, the receive filters and video handles, configurations, the back channel, the
// server's stream requests, the device-list fallback and disconnecting every session.
// test-labels: threads
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "client_core/zv_control/control_setup.h"

#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/client_core/zv_control/media_session_fixture.h"
#include "tests/common/session_description/session_description_fixture.h"

#include "client_core/media/client_core_media_rtp_session.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/zv_media_messages/media_session_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using namespace ClientCore;
using Lines = std::vector<std::string>;

const char* const MIX = "mix1.example.com";

// Every stream the session reaches through the factory writes one line.
class Recorder
{
public:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_lines.push_back(line);
    }
    Lines take()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        Lines out;
        out.swap(m_lines);
        return out;
    }

private:
    std::mutex m_mutex;
    Lines m_lines;
};

struct TxAudio : Media::TxAudioInterface
{
    Recorder* m_log;
    bool sendDtmf(const char*) override { return false; }
    bool canSend() const override { return true; }
    void sendMedia(bool on) override { m_log->add(on ? "tx audio on" : "tx audio off"); }
    void sendMediaWithMultiplexId(unsigned id) override
    {
        m_log->add("tx audio " + std::to_string(id));
    }
};

struct RxAudio : Media::RxAudioInterface
{
    Recorder* m_log;
    void receiveMedia(unsigned id) override { m_log->add("rx audio " + std::to_string(id)); }
    void stopReceiveMedia() override { m_log->add("rx audio stop"); }
};

struct TxVideo : Media::TxVideoInterface
{
    Recorder* m_log;
    std::string m_name;
    void sendMedia(bool on) override { m_log->add("tx " + m_name + (on ? " on" : " off")); }
    void sendMediaWithMultiplexId(unsigned id) override
    {
        m_log->add("tx " + m_name + " " + std::to_string(id));
    }
};

struct RxVideo : Media::RxVideoInterface
{
    Recorder* m_log;
    std::string m_name;
    void receiveMedia(unsigned id) override
    {
        m_log->add("rx " + m_name + " " + std::to_string(id));
    }
    void stopReceiveMedia() override { m_log->add("rx " + m_name + " stop"); }
    void setDisplay(Media::RxVideoDisplay*, Media::BITMAPIFIER_FORMAT) override {}
    videosurface* getRxVideoSurface(unsigned long long, int, int) override { return nullptr; }
    void sendZvEvent(const ZvEvent*) override {}
    void sendBackchannelMessage(const unsigned char*, int) override {}
};

struct TxWhiteboard : Media::TxWhiteboardInterface
{
    Recorder* m_log;
    std::string m_name;
    bool m_canSend = true;
    void sendAnnotation(whiteboard::PenEvent&, unsigned long long) override {}
    void sendMedia(bool on) override { m_log->add("tx " + m_name + (on ? " on" : " off")); }
    void sendMediaWithMultiplexId(unsigned id) override
    {
        m_log->add("tx " + m_name + " " + std::to_string(id));
    }
    bool canSend() const override { return m_canSend; }
};

struct Rtp : Media::RtpSessionInterface
{
    void lipSyncData(Media::MEDIA_TYPE, const unsigned char*, unsigned long) override {}
};

struct Video : Media::VideoSessionInterface
{
    TxVideo m_tx;
    RxVideo m_rx;
    TxWhiteboard m_whiteboard;
    unsigned long m_handle = 0;
};

struct Audio : Media::AudioSessionInterface
{
};

class StreamFactory : public Media::MediaFactoryInterface
{
public:
    StreamFactory()
    {
        m_txAudio.m_log = m_rxAudio.m_log = &m_log;
        Video* videos[] = {&m_main, &m_extended};
        const char* names[] = {"video", "extended"};
        for (int i = 0; i < 2; ++i) {
            videos[i]->m_tx.m_log = videos[i]->m_rx.m_log = videos[i]->m_whiteboard.m_log = &m_log;
            videos[i]->m_tx.m_name = videos[i]->m_rx.m_name = names[i];
            videos[i]->m_whiteboard.m_name = std::string(names[i]) + " whiteboard";
            videos[i]->m_handle = 0x100u * (i + 1);
        }
    }
    ~StreamFactory() override
    {
        for (Rtp* rtp : m_rtp)
            delete rtp;
    }
    Media::RtpSessionInterface* createRtpSession(const Media::RtpSessionCreateParameters*,
                                                 Media::RtpSessionOwner* owner, void*) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_owner = owner;
        m_rtp.push_back(new Rtp);
        return m_rtp.back();
    }
    Media::AudioSessionInterface* createAudioSession(const Media::AudioSessionCreateParameters*,
                                                     Media::AudioEventHandler*, void*) override
    {
        return &m_audio;
    }
    Media::VideoSessionInterface* createVideoSession(const Media::VideoSessionCreateParameters* p,
                                                     Media::VideoEventHandler*,
                                                     Media::WhiteboardEventHandler*, void*) override
    {
        return p->m_extended ? &m_extended : &m_main;
    }
    SessionDescription* generateSessionDescription(Media::RtpSessionInterface**, unsigned,
                                                   Media::BfcpInterface*, bool) override
    {
        return SessionDescription::allocate();
    }
    Media::TxAudioInterface* getTxAudio(Media::AudioSessionInterface*) override
    {
        return &m_txAudio;
    }
    Media::RxAudioInterface* getRxAudio(Media::AudioSessionInterface*) override
    {
        return &m_rxAudio;
    }
    Media::TxVideoInterface* getTxVideo(Media::VideoSessionInterface* s) override
    {
        return &static_cast<Video*>(s)->m_tx;
    }
    Media::RxVideoInterface* getRxVideo(Media::VideoSessionInterface* s) override
    {
        return &static_cast<Video*>(s)->m_rx;
    }
    Media::TxWhiteboardInterface* getTxWhiteboard(Media::VideoSessionInterface* s) override
    {
        return &static_cast<Video*>(s)->m_whiteboard;
    }
    unsigned long getSafePointer(Media::VideoSessionInterface* s) override
    {
        return static_cast<Video*>(s)->m_handle;
    }
    void configureTurnServer(const ZvManagementClientMessages::TurnServerResponse*) override {}
    void deconfigureTurnServer() override {}
    bool audioMuted() override { return false; }
    bool videoMuted() override { return false; }
    Media::RxVideoInterface* getRxVideo(unsigned long) override { return nullptr; }
    Media::RxWhiteboardInterface* getRxWhiteboard(unsigned long) override { return nullptr; }
    Media::TxWhiteboardInterface* getTxWhiteboard(unsigned long) override { return nullptr; }
    void releaseMediaObject(Media::MediaInterface*) override {}

    Media::RtpSessionOwner* owner()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_owner;
    }
    std::vector<Rtp*> rtp()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_rtp;
    }

    Recorder m_log;
    Video m_main;
    Video m_extended;

private:
    std::mutex m_mutex;
    Media::RtpSessionOwner* m_owner = nullptr;
    std::vector<Rtp*> m_rtp;
    Audio m_audio;
    TxAudio m_txAudio;
    RxAudio m_rxAudio;
};

class Handler : public MediaSessionEventHandler
{
public:
    void sessionConnected() override {}
    void serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& a) override
    {
        add("advertised " + std::to_string(a.m_count));
    }
    bool serverRequestedStreams(bool audio, bool video, bool extended, bool, bool) override
    {
        add(std::string("requested ") + (audio ? "a" : "-") + (video ? "v" : "-") +
            (extended ? "x" : "-"));
        return m_accept;
    }
    void serverRequestedBackchannelStreams(const ZvGuid&, bool annotation, bool control) override
    {
        add(std::string("backchannel ") + (annotation ? "a" : "-") + (control ? "c" : "-"));
    }
    void sessionFailed(Xmpp::ERROR_CONDITION c) override { add("failed " + std::to_string(c)); }
    void mediaFailed(bool) override { add("mediaFailed"); }
    Lines take()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        Lines out;
        out.swap(m_events);
        return out;
    }
    bool m_accept = true;

private:
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    Lines m_events;
};

ZvGuid guidOf(unsigned char seed)
{
    ZvGuid guid;
    memset(&guid, seed, sizeof(guid));
    return guid;
}

std::string text(const ZvGuid& guid)
{
    char out[40];
    zv_sprintf(out, sizeof(out), "%G", &guid);
    return out;
}

template <typename Write> std::string written(Write write)
{
    std::vector<char> space(16384);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    write(&buffer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

class MediaSessionStreams : public MediaSessionFixture
{
protected:
    void SetUp() override
    {
        MediaSessionFixture::SetUp();
        m_call = guidOf(0x51);
    }

    // A server request and the client's answer; what the client sent meanwhile (the
    // media-sessions thread may act before the answer is read) is kept for sent().
    std::string pushKeeping(const std::string& payload)
    {
        std::string wire = serverRequest(MIX, payload);
        // While the media-sessions thread is sending, the answer may follow a little later.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answerOf(wire).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            wire += m_connection->wire();
        }
        m_early += wire;
        return answerOf(wire);
    }
    // The client's own requests since the last call (answers to server requests left out).
    std::vector<SentIq> sent()
    {
        const std::string wire = m_early + m_connection->wire();
        m_early.clear();
        std::vector<SentIq> out;
        size_t at = wire.find("<iq");
        while (at != std::string::npos) {
            size_t next = wire.find("<iq", at + 3);
            const std::string stanza =
                wire.substr(at, next == std::string::npos ? next : next - at);
            const std::string type = attributeOf(stanza, "type");
            if (type != "result" && type != "error")
                out.push_back({attributeOf(stanza, "to"), attributeOf(stanza, "id"), type, stanza});
            at = next;
        }
        return out;
    }

    // A session whose offer was answered with a result; with answered, also its sessionAnswer.
    void start(unsigned version, bool answered = true)
    {
        MediaSessionCreateParameters p = {};
        p.m_transmitBandwidth = 1000000;
        p.m_receiveBandwidth = 1000000;
        p.m_flagA = true;
        p.m_flagB = true;
        m_session = static_cast<MediaSession*>(createMediaSession(
            &p, &m_call, m_connection, MIX, nullptr, &m_handler, &m_factory, nullptr, version));
        for (Rtp* rtp : m_factory.rtp())
            m_factory.owner()->candidateGatheringComplete(rtp);
        idle();
        std::vector<SentIq> offer = sent();
        ASSERT_EQ(1u, offer.size());
        answer(offer[0]);
        idle();
        if (answered)
            pushAnswer();
        m_factory.m_log.take();
    }
    void pushAnswer()
    {
        SessionDescription* description = sdtest::sample();
        ZvMediaMessages::SessionAnswer a{m_call, description};
        std::string payload = written(
            [&](TextBuffer<char>* out) { ZvMediaMessages::writeSessionAnswer(out, &a, nullptr); });
        SessionDescription::free(description);
        EXPECT_EQ("result", pushKeeping(payload));
        idle();
    }
    // The far end: a main stream (audio, video, whiteboard, annotatable) and a presentation.
    ZvMediaMessagesV2::StreamAdvertisement farAdvertisement(bool withPresentation = true)
    {
        ZvMediaMessagesV2::StreamAdvertisement a = {};
        a.m_call = m_call;
        ZvMediaMessagesV2::MediaStreamDetails& main = a.m_streams[a.m_count++];
        main.m_streamGuid = FAR_MAIN;
        main.m_type = ZvMediaMessagesV2::STREAM_TYPE_MAIN;
        main.m_audio = main.m_video = main.m_whiteboard = true;
        main.m_layouts = 0x6; // layouts 1 and 2
        main.m_annotatable = true;
        if (withPresentation) {
            ZvMediaMessagesV2::MediaStreamDetails& ext = a.m_streams[a.m_count++];
            ext.m_streamGuid = FAR_PRESENTATION;
            ext.m_type = ZvMediaMessagesV2::STREAM_TYPE_EXTENDED;
            ext.m_video = true;
            ext.m_layouts = 0x20;
        }
        return a;
    }
    void pushAdvertisement(const ZvMediaMessagesV2::StreamAdvertisement& a)
    {
        EXPECT_EQ("result", pushKeeping(written([&](TextBuffer<char>* out) {
                      ZvMediaMessagesV2::writeStreamAdvertisement(out, &a);
                  })));
        idle();
    }
    void pushSelection(const ZvMediaMessagesV2::StreamSelection& s)
    {
        EXPECT_EQ("result", pushKeeping(written([&](TextBuffer<char>* out) {
                      ZvMediaMessagesV2::writeStreamSelection(out, &s);
                  })));
        idle();
    }
    void pushBackchannel(const ZvMediaMessagesV2::BackChannelStreamSelection& s)
    {
        EXPECT_EQ("result", pushKeeping(written([&](TextBuffer<char>* out) {
                      ZvMediaMessagesV2::writeBackChannelStreamSelection(out, &s);
                  })));
        idle();
    }
    static MediaSessionInterface::RequestedStream wanted(const ZvGuid& guid, uint32_t width,
                                                         bool audio, bool video)
    {
        MediaSessionInterface::RequestedStream r = {};
        r.m_stream = guid;
        r.m_width = width;
        r.m_height = width * 3 / 4;
        r.m_layout = ZvMessages::LAYOUT_NONE;
        r.m_audio = audio;
        r.m_video = video;
        return r;
    }
    // The payloads of the IQs sent since the last call that carry the element.
    Lines sentWith(const std::string& element)
    {
        Lines out;
        for (const SentIq& iq : sent()) {
            if (iq.has("<" + element))
                out.push_back(iq.m_payload);
        }
        return out;
    }
    MediaSession::Counters counters()
    {
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        MediaSession::Counters c = m_session->counters();
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
        return c;
    }

    const ZvGuid FAR_MAIN = guidOf(0xa1);
    const ZvGuid FAR_PRESENTATION = guidOf(0xa2);
    StreamFactory m_factory;
    Handler m_handler;
    ZvGuid m_call;
    std::string m_early;
};

bool contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

// Our advertisement and selection in both protocol versions: the streams, the multiplex ids
// 1, 2 and 3, the display size, aspect, media-info flag and layout version; the video handles
// of the sessions that render; the receive filters; and the answers counted.
TEST_F(MediaSessionStreams, AdvertisementAndSelectionInBothVersions)
{
    for (unsigned version : {2u, 1u}) {
        SCOPED_TRACE("version " + std::to_string(version));
        start(version);
        m_session->advertiseMedia(true, true, false);
        Lines adverts = sentWith("streamAdvertisement");
        ASSERT_EQ(1u, adverts.size());
        const std::string audio = text(m_session->streamGuid(0));
        const std::string video = text(m_session->streamGuid(1));
        EXPECT_TRUE(contains(adverts[0], audio)) << adverts[0];
        EXPECT_TRUE(contains(adverts[0], video)) << adverts[0];
        EXPECT_FALSE(contains(adverts[0], text(m_session->streamGuid(2)))) << adverts[0];
        EXPECT_EQ(version == 2, contains(adverts[0], "mediav2")) << adverts[0];
        EXPECT_EQ((Lines{"tx extended off"}), m_factory.m_log.take());

        pushAdvertisement(farAdvertisement());
        EXPECT_EQ((Lines{"advertised 2"}), m_handler.take());
        MediaSessionInterface::RequestedStream streams[] = {
            wanted(FAR_MAIN, 640, true, true), wanted(FAR_PRESENTATION, 1280, false, true)};
        unsigned long handles[2] = {9, 9};
        m_session->requestMedia(streams, handles, 2);
        EXPECT_EQ(0x100u, handles[0]);
        EXPECT_EQ(0x200u, handles[1]);
        EXPECT_EQ((Lines{"rx audio 1", "rx video 2", "rx extended 3"}), m_factory.m_log.take());
        Lines selections = sentWith("streamSelection");
        ASSERT_EQ(1u, selections.size());
        const std::string& s = selections[0];
        EXPECT_TRUE(contains(s, "<displaySize width=\"640\" height=\"480\"/>")) << s;
        EXPECT_TRUE(contains(s, "<displayAspectRatio width=\"1280\" height=\"960\"/>")) << s;
        EXPECT_TRUE(contains(s, "<mediaInfo flags=\"1\" layoutVersion=\"5\"/>")) << s;
        if (version == 2) {
            EXPECT_TRUE(contains(s, "<video multiplexId=\"2\"/><audio multiplexId=\"1\"/>")) << s;
            EXPECT_TRUE(contains(s, "<video multiplexId=\"3\"/>")) << s;
        } else {
            // One id per stream: the audio id for the stream with audio and video.
            EXPECT_TRUE(contains(s, "guid=\"" + text(FAR_MAIN) + "\" multiplexId=\"1\"")) << s;
            EXPECT_TRUE(contains(s, "guid=\"" + text(FAR_PRESENTATION) + "\" multiplexId=\"3\""))
                << s;
        }
        EXPECT_TRUE(m_session->streamCurrentlyRequested(&FAR_MAIN));
        EXPECT_FALSE(m_session->sessionUnused());
        m_session->destroy(false);
        m_session = nullptr;
        idle();
    }
}

// The selection table: the same streams and sizes again send nothing and leave the filters; a
// stream without details keeps its place with handle 0; a stream nobody advertised is not
// selected.
TEST_F(MediaSessionStreams, SelectionKeepsPlacesAndSendsOnlyChanges)
{
    start(2);
    pushAdvertisement(farAdvertisement());
    MediaSessionInterface::RequestedStream streams[] = {wanted(guidOf(0x77), 320, true, true),
                                                        wanted(FAR_MAIN, 320, true, true)};
    unsigned long handles[2] = {9, 9};
    m_session->requestMedia(streams, handles, 2);
    EXPECT_EQ(0u, handles[0]);
    EXPECT_EQ(0x100u, handles[1]);
    Lines first = sentWith("streamSelection");
    ASSERT_EQ(1u, first.size());
    EXPECT_FALSE(contains(first[0], text(guidOf(0x77)))) << first[0];
    EXPECT_TRUE(contains(first[0], text(FAR_MAIN))) << first[0];
    EXPECT_EQ((Lines{"rx audio 1", "rx video 2", "rx extended stop"}), m_factory.m_log.take());

    m_session->requestMedia(streams, handles, 2);
    EXPECT_TRUE(sentWith("streamSelection").empty());
    EXPECT_TRUE(m_factory.m_log.take().empty());
    EXPECT_EQ(1u, counters().m_selectionsSent);

    // A new size while the first is unanswered: held back, sent once the answer arrives.
    streams[1].m_width = 640;
    streams[1].m_height = 480;
    m_session->requestMedia(streams, handles, 2);
    EXPECT_TRUE(sentWith("streamSelection").empty());
    EXPECT_TRUE(m_session->selectionPending());
}

// Our transmitters follow the server's requests, only for streams we advertise and with the ids
// the request names; withdrawing a stream stops its transmitter before the server answers; a
// model that refuses leaves them as they are.
TEST_F(MediaSessionStreams, ServerRequestsSwitchAdvertisedTransmitters)
{
    start(2);
    m_session->advertiseMedia(true, true, false);
    sent();
    EXPECT_EQ((Lines{"tx extended off"}), m_factory.m_log.take());

    ZvMediaMessagesV2::StreamSelection request;
    request.m_call = m_call;
    request.m_count = 3;
    request.m_streams[0].m_streamGuid = m_session->streamGuid(0);
    request.m_streams[0].m_audio = ZvMediaMessagesV2::MediaSlot{true, 11};
    request.m_streams[1].m_streamGuid = m_session->streamGuid(1);
    request.m_streams[1].m_video = ZvMediaMessagesV2::MediaSlot{true, 12};
    request.m_streams[2].m_streamGuid = m_session->streamGuid(2); // not advertised
    request.m_streams[2].m_video = ZvMediaMessagesV2::MediaSlot{true, 13};
    pushSelection(request);
    EXPECT_EQ((Lines{"requested av-"}), m_handler.take());
    EXPECT_EQ((Lines{"tx audio 11", "tx video 12", "tx extended off"}), m_factory.m_log.take());
    EXPECT_EQ(1u, counters().m_selectionsReceived);

    m_session->advertiseMedia(true, false, false);
    EXPECT_EQ((Lines{"tx video off", "tx extended off"}), m_factory.m_log.take());

    m_handler.m_accept = false;
    request.m_streams[1].m_video = ZvMediaMessagesV2::MediaSlot{false, 0};
    pushSelection(request);
    EXPECT_EQ((Lines{"requested a--"}), m_handler.take());
    EXPECT_TRUE(m_factory.m_log.take().empty());
}

// Configurations: entries of unselected streams dropped, an emptied one still sent, merging
// while one is outstanding, always the media (version-1) form.
TEST_F(MediaSessionStreams, ConfigurationsDropMergeAndUseOneForm)
{
    start(2);
    pushAdvertisement(farAdvertisement());
    MediaSessionInterface::RequestedStream main[] = {wanted(FAR_MAIN, 320, true, true)};
    m_session->requestMedia(main, nullptr, 1);
    sent();
    MediaSessionInterface::RequestedStream both[] = {wanted(FAR_MAIN, 800, true, true),
                                                     wanted(FAR_PRESENTATION, 1024, false, true)};
    m_session->configureMedia(both, 2);
    std::vector<SentIq> iqs = sent();
    ASSERT_EQ(1u, iqs.size());
    EXPECT_TRUE(iqs[0].has("<streamConfiguration")) << iqs[0].m_payload;
    EXPECT_FALSE(iqs[0].has("mediav2")) << iqs[0].m_payload;
    EXPECT_TRUE(iqs[0].has(text(FAR_MAIN))) << iqs[0].m_payload;
    EXPECT_FALSE(iqs[0].has(text(FAR_PRESENTATION))) << iqs[0].m_payload;
    EXPECT_TRUE(iqs[0].has("width=\"800\"")) << iqs[0].m_payload;

    // Outstanding: the next two merge into one, sent with the answer.
    MediaSessionInterface::RequestedStream smaller[] = {wanted(FAR_MAIN, 400, true, true)};
    m_session->configureMedia(smaller, 1);
    MediaSessionInterface::RequestedStream smallest[] = {wanted(FAR_MAIN, 200, true, true)};
    m_session->configureMedia(smallest, 1);
    EXPECT_TRUE(sent().empty());
    answer(iqs[0]);
    idle();
    std::vector<SentIq> merged = sent();
    ASSERT_EQ(1u, merged.size());
    EXPECT_TRUE(merged[0].has("width=\"200\"")) << merged[0].m_payload;
    EXPECT_FALSE(merged[0].has("width=\"400\"")) << merged[0].m_payload;

    // Only an unselected stream: an empty configuration, once nothing is outstanding.
    answer(merged[0]);
    idle();
    MediaSessionInterface::RequestedStream other[] = {wanted(FAR_PRESENTATION, 640, false, true)};
    m_session->configureMedia(other, 1);
    Lines empty = sentWith("streamConfiguration");
    ASSERT_EQ(1u, empty.size());
    EXPECT_FALSE(contains(empty[0], "<stream ")) << empty[0];
    EXPECT_EQ(3u, counters().m_configuresSent);
    EXPECT_EQ(2u, counters().m_configureResponses);
}

// The back channel: offered only on annotatable far-end streams, withdrawn by an advertisement
// without the stream, a fifth stream refused; a server selection makes the whiteboard
// transmitter send with the annotation id, and without a negotiated codec prints its line.
TEST_F(MediaSessionStreams, BackChannelFollowsTheFarEnd)
{
    start(2);
    ZvMediaMessagesV2::BackChannelStreamDetails onMain{FAR_MAIN, true, false};
    EXPECT_TRUE(m_session->advertiseBackchannel(onMain)); // no far-end advertisement yet
    EXPECT_TRUE(sentWith("backChannelStreamAdvertisement").empty());

    ZvMediaMessagesV2::StreamAdvertisement far = farAdvertisement();
    for (unsigned char seed = 0xb1; seed <= 0xb4; ++seed) {
        ZvMediaMessagesV2::MediaStreamDetails& extra = far.m_streams[far.m_count++];
        extra.m_streamGuid = guidOf(seed);
        extra.m_type = ZvMediaMessagesV2::STREAM_TYPE_MAIN;
        extra.m_video = true;
        extra.m_annotatable = true;
    }
    pushAdvertisement(far);
    m_handler.take();
    EXPECT_TRUE(m_session->advertiseBackchannel(onMain));
    Lines offered = sentWith("backChannelStreamAdvertisement");
    ASSERT_EQ(1u, offered.size());
    EXPECT_TRUE(contains(offered[0], "referred=\"" + text(FAR_MAIN) + "\"><media><annotation/>"))
        << offered[0];
    // The presentation is not annotatable: nothing changes.
    EXPECT_TRUE(m_session->advertiseBackchannel({FAR_PRESENTATION, true, false}));
    EXPECT_TRUE(sentWith("backChannelStreamAdvertisement").empty());
    for (unsigned char seed = 0xb1; seed <= 0xb3; ++seed)
        EXPECT_TRUE(m_session->advertiseBackchannel({guidOf(seed), true, false}));
    EXPECT_FALSE(m_session->advertiseBackchannel({guidOf(0xb4), true, false}));
    EXPECT_EQ(4u, m_session->ownBackchannel().m_count);
    sent();

    // The server asks for annotation on our offer: the main whiteboard sends with its id.
    ZvMediaMessagesV2::BackChannelStreamSelection selection = {};
    selection.m_call = m_call;
    selection.m_count = 1;
    selection.m_streams[0].m_referredGuid = FAR_MAIN;
    selection.m_streams[0].m_annotation = ZvMediaMessagesV2::MediaSlot{true, 9};
    m_factory.m_main.m_whiteboard.m_canSend = false;
    testing::internal::CaptureStdout();
    pushBackchannel(selection);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "Server has offered annotation, and requested our stream, but "
                              "hasn't negotiated whiteboard codec"))
        << out;
    EXPECT_EQ((Lines{"tx video whiteboard 9"}), m_factory.m_log.take());
    EXPECT_EQ((Lines{"backchannel a-"}), m_handler.take());

    // The far end drops the main stream: our offer on it is withdrawn.
    far.m_streams[0] = far.m_streams[--far.m_count];
    pushAdvertisement(far);
    Lines withdrawn = sentWith("backChannelStreamAdvertisement");
    ASSERT_EQ(1u, withdrawn.size());
    EXPECT_FALSE(contains(withdrawn[0], text(FAR_MAIN))) << withdrawn[0];
    EXPECT_EQ(3u, m_session->ownBackchannel().m_count);
}

// Disconnecting every session: the empty selection and advertisement go out (no answers
// awaited) and every session is destroyed with its closing offer.
TEST_F(MediaSessionStreams, DisconnectAllEmptiesAndDestroys)
{
    start(2);
    pushAdvertisement(farAdvertisement());
    m_session->advertiseMedia(true, true, false);
    MediaSessionInterface::RequestedStream main[] = {wanted(FAR_MAIN, 320, true, true)};
    m_session->requestMedia(main, nullptr, 1);
    for (const SentIq& iq : sent())
        answer(iq);
    idle();
    m_factory.m_log.take();
    unsigned before = MediaSession::existingSessions();
    disconnectAllMediaSessions();
    m_session = nullptr;
    EXPECT_EQ(before - 1, MediaSession::existingSessions());
    std::vector<SentIq> iqs = sent();
    ASSERT_EQ(3u, iqs.size());
    EXPECT_TRUE(iqs[0].has("<streamSelection")) << iqs[0].m_payload;
    EXPECT_FALSE(iqs[0].has("<stream ")) << iqs[0].m_payload;
    EXPECT_TRUE(iqs[1].has("<streamAdvertisement")) << iqs[1].m_payload;
    EXPECT_FALSE(iqs[1].has("<stream ")) << iqs[1].m_payload;
    EXPECT_TRUE(iqs[2].has("<sessionOffer")) << iqs[2].m_payload;
    EXPECT_EQ((Lines{"rx audio stop", "rx video stop", "rx extended stop", "tx audio off",
                     "tx video off", "tx extended off"}),
              m_factory.m_log.take());
}

// Session status and DTMF report whether their IQ went out.
TEST_F(MediaSessionStreams, StatusAndDtmfReportARefusedSend)
{
    ZvMediaMessages::MediaSessionStatusRequest status = {};
    status.m_guid = m_call;
    ZvMediaMessages::DtmfData dtmf = {};
    dtmf.m_guid = m_call;
    strcpy(dtmf.m_digits, "12#");
    EXPECT_TRUE(sendSessionStatus(&status, m_connection, MIX));
    EXPECT_TRUE(sendDtmf(&dtmf, m_connection, MIX));
    EXPECT_EQ(2u, sent().size());
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(sendSessionStatus(&status, m_connection, MIX));
    EXPECT_FALSE(sendDtmf(&dtmf, m_connection, MIX));
}

// A client that shows the main streams itself: a newly selected main stream is handed over with
// the main video handle and marked shown; a stream that leaves the selection is removed; the
// presentation (not a main stream) is not handed over.
TEST_F(MediaSessionStreams, DisplayManagerFollowsTheSelection)
{
    class Manager : public DisplayManager
    {
    public:
        void displayStream(uint64_t handle, const ZvMediaMessagesV2::StreamSelection*,
                           const ZvGuid* stream) override
        {
            m_log.add("display " + std::to_string(handle) + " " + text(*stream));
        }
        void setStreamDisplayed(const ZvGuid* stream, bool shown) override
        {
            m_log.add(std::string(shown ? "shown " : "hidden ") + text(*stream));
        }
        void streamRemoved(const ZvGuid* stream) override { m_log.add("removed " + text(*stream)); }
        Recorder m_log;
    } manager;
    init(&manager);
    start(2);
    pushAdvertisement(farAdvertisement());
    MediaSessionInterface::RequestedStream both[] = {wanted(FAR_MAIN, 320, true, true),
                                                     wanted(FAR_PRESENTATION, 640, false, true)};
    m_session->requestMedia(both, nullptr, 2);
    EXPECT_EQ((Lines{"display 256 " + text(FAR_MAIN), "shown " + text(FAR_MAIN)}),
              manager.m_log.take());
    both[0].m_width = 640; // the same streams: nothing new to show
    m_session->requestMedia(both, nullptr, 2);
    EXPECT_TRUE(manager.m_log.take().empty());
    m_session->requestMedia(both + 1, nullptr, 1);
    EXPECT_EQ((Lines{"removed " + text(FAR_MAIN)}), manager.m_log.take());
    m_session->destroy(false);
    m_session = nullptr;
    init(false, true, true); // no display manager for the tests that follow
}

} // namespace
