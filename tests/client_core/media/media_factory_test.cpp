// The media factory over real RTP sessions and the in-process framework: the getters' lock
// contract, the BUNDLE flag, the end call of a remote description, the send codec choice with
// its exact framework texts, DTMF, the whiteboard client's replacement, the statistics from the
// audio objects' reports, the TURN answer reaching every interface's chooser, and the call's
// set-up clock started by its first answer only.
// test-labels: threads
#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/client_core_media_factory.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "tests/client_core/media/media_devices_test_support.h"
#include "tests/client_core/media/rtp_session_test_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace ClientCore::Media;
using mediadevicetest::CommandRecorder;
using rtptest::Locked;

namespace {

typedef MediaCodec MC;

struct CodecRow
{
    MC::MEDIA_CODEC_CODEC m_kind;
    uint32_t m_clockRate;
    uint8_t m_payloadType;
};

// Whether this thread holds mediaMutex: another thread cannot take it for 300 ms (the status
// thread takes it briefly now and then, so one failed try proves nothing).
bool mediaMutexHeld()
{
    return std::async(std::launch::async,
                      [] {
                          auto deadline =
                              std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                          while (std::chrono::steady_clock::now() < deadline) {
                              if (zv_mutex_trylock(mediaMutex, __FILE__, __LINE__)) {
                                  zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
                                  return false;
                              }
                              std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          }
                          return true;
                      })
        .get();
}

// A remote description of one section of that type with the codecs, plain (no keys, no ICE).
SessionDescription* remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE type,
                               const std::vector<CodecRow>& codecs)
{
    SessionDescription* description = SessionDescription::allocate();
    MediaDescription* media = MediaDescription::allocate();
    media->type = type;
    media->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    media->connectionAddress = rtptest::addressOf(rtptest::kSecondAddress);
    media->port = 40000;
    for (const CodecRow& row : codecs) {
        MediaCodec* codec = MediaCodec::allocate(row.m_payloadType);
        codec->setCodec(row.m_kind);
        codec->clockRate = row.m_clockRate;
        media->addMediaCodec(codec);
    }
    description->addMediaDescription(media);
    return description;
}

// A receive stream that counts the remote descriptions it is given and the end calls.
class DescriptionCounter : public rtptest::TestRx
{
public:
    using TestRx::TestRx;
    void setRemoteMediaDescription(const MediaDescription* description) override
    {
        ++(description ? m_descriptions : m_ends);
    }
    unsigned m_descriptions = 0;
    unsigned m_ends = 0;
};

class MediaFactory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!rtptest::network())
            GTEST_SKIP() << "no network namespace here";
        m_factory = defaultMediaFactory();
    }
    void TearDown() override
    {
        for (AudioSessionInterface* a : m_audio)
            m_factory->deleteAudioSession(a);
        for (RtpSessionInterface* s : m_sessions)
            m_factory->deleteRtpSession(s);
    }
    RtpSessionInterface* newRtp()
    {
        RtpSessionCreateParameters parameters{};
        parameters.m_multiplexRtcp = true;
        RtpSessionInterface* session = m_factory->createRtpSession(&parameters, &m_owner, nullptr);
        EXPECT_NE(session, nullptr);
        m_sessions.push_back(session);
        return session;
    }
    AudioSessionInterface* newAudio(RtpSessionInterface* rtp)
    {
        AudioSessionCreateParameters parameters{rtp};
        AudioSessionInterface* audio = m_factory->createAudioSession(&parameters, nullptr, nullptr);
        m_audio.push_back(audio);
        return audio;
    }
    TxAudio* tx(AudioSessionInterface* audio)
    {
        TxAudioInterface* t = m_factory->getTxAudio(audio);
        m_factory->releaseMediaObject(t);
        return static_cast<TxAudio*>(t);
    }
    void setRemote(RtpSessionInterface* rtp, SessionDescription* description)
    {
        m_factory->setRemoteSessionDescription(description, &rtp, 1, nullptr);
        SessionDescription::free(description);
    }

    MediaFactoryInterface* m_factory = nullptr;
    rtptest::Owner m_owner;
    std::vector<RtpSessionInterface*> m_sessions;
    std::vector<AudioSessionInterface*> m_audio;
};

} // namespace

TEST_F(MediaFactory, GettersHoldTheMediaLockOnlyForALiveObject)
{
    RtpSessionInterface* rtp = newRtp();
    AudioSessionInterface* audio = newAudio(rtp);
    VideoSessionCreateParameters videoParameters{};
    videoParameters.m_rtpSession = rtp;
    VideoSessionInterface* video =
        m_factory->createVideoSession(&videoParameters, nullptr, nullptr, nullptr);
    unsigned long audioHandle = m_factory->getSafePointer(audio);
    unsigned long videoHandle = m_factory->getSafePointer(video);
    EXPECT_NE(audioHandle, 0ul);
    EXPECT_NE(videoHandle, 0ul);

    struct Row
    {
        const char* m_what;
        std::function<MediaInterface*()> m_get;
        bool m_live;
    } rows[] = {
        {"receive audio by handle", [&] { return m_factory->getRxAudio(audioHandle); }, true},
        {"transmit audio by handle", [&] { return m_factory->getTxAudio(audioHandle); }, true},
        {"transmit audio by session", [&] { return m_factory->getTxAudio(audio); }, true},
        {"an audio handle for video", [&] { return m_factory->getRxVideo(audioHandle); }, false},
        {"a video handle for audio", [&] { return m_factory->getRxAudio(videoHandle); }, false},
        {"handle 0", [&] { return m_factory->getTxAudio(0ul); }, false},
        {"a video session's whiteboard by handle",
         [&] { return m_factory->getRxWhiteboard(videoHandle); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_what);
        MediaInterface* object = row.m_get();
        EXPECT_EQ(object != nullptr, row.m_live);
        EXPECT_EQ(mediaMutexHeld(), row.m_live);
        if (object) {
            m_factory->releaseMediaObject(object);
            EXPECT_FALSE(mediaMutexHeld());
        }
    }
    // The pointer form returns with the lock held; a video session has its whiteboard streams
    // from the start.
    MediaInterface* board = m_factory->getTxWhiteboard(video);
    EXPECT_NE(board, nullptr);
    EXPECT_TRUE(mediaMutexHeld());
    m_factory->releaseMediaObject(board);
    // A video session has its video streams from the start.
    MediaInterface* rxVideo = m_factory->getRxVideo(video);
    EXPECT_NE(rxVideo, nullptr);
    EXPECT_TRUE(mediaMutexHeld());
    m_factory->releaseMediaObject(rxVideo);
    EXPECT_FALSE(mediaMutexHeld());

    // A stale handle: the slot's generation moved on.
    m_factory->deleteAudioSession(audio);
    m_audio.clear();
    AudioSessionInterface* again = newAudio(rtp);
    EXPECT_NE(m_factory->getSafePointer(again), audioHandle);
    EXPECT_EQ(m_factory->getRxAudio(audioHandle), nullptr);
    EXPECT_FALSE(mediaMutexHeld());
    m_factory->deleteVideoSession(video);
    EXPECT_EQ(m_factory->getTxVideo(videoHandle), nullptr);
    EXPECT_FALSE(mediaMutexHeld());
}

TEST_F(MediaFactory, BundleOnlyForOneSessionWithSeveralMedia)
{
    RtpSessionInterface* both = newRtp();
    newAudio(both);
    RtpSessionInterface* audioOnly = newRtp();
    newAudio(audioOnly);
    RtpSessionInterface* videoOnly = newRtp();
    std::unique_ptr<rtptest::TestRx> videoOfBoth, videoOfOther;
    {
        Locked hold;
        videoOfBoth.reset(new rtptest::TestRx(static_cast<RtpSession*>(both), MEDIA_TYPE_VIDEO, 0));
        videoOfOther.reset(
            new rtptest::TestRx(static_cast<RtpSession*>(videoOnly), MEDIA_TYPE_VIDEO, 0));
    }
    struct Row
    {
        const char* m_what;
        std::vector<RtpSessionInterface*> m_sessions;
        unsigned m_media;
        bool m_bundle;
    } rows[] = {
        {"one session, audio and video", {both}, 2, true},
        {"one session, audio only", {audioOnly}, 1, false},
        {"two sessions", {audioOnly, videoOnly}, 2, false},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.m_what);
        SessionDescription* d = m_factory->generateSessionDescription(
            row.m_sessions.data(), unsigned(row.m_sessions.size()), nullptr, true);
        unsigned media = 0;
        for (const MediaDescription* m = d->getFirstMediaDescription(); m;
             m = SessionDescription::getNext(m))
            ++media;
        EXPECT_EQ(media, row.m_media);
        EXPECT_EQ(d->bundle != 0, row.m_bundle);
        EXPECT_STREQ(d->username, "ClientCore");
        IpAddress first = rtptest::addressOf(rtptest::kFirstAddress);
        EXPECT_TRUE(ipAddressesEqual(&d->originAddress, &first));
        SessionDescription::free(d);
    }
    Locked hold;
    videoOfBoth.reset();
    videoOfOther.reset();
}

TEST_F(MediaFactory, ARemoteDescriptionEndsEverySessionsDescription)
{
    RtpSessionInterface* video = newRtp();
    RtpSessionInterface* audio = newRtp();
    std::unique_ptr<DescriptionCounter> videoStream, audioStream;
    {
        Locked hold;
        videoStream.reset(
            new DescriptionCounter(static_cast<RtpSession*>(video), MEDIA_TYPE_VIDEO, 0));
        audioStream.reset(
            new DescriptionCounter(static_cast<RtpSession*>(audio), MEDIA_TYPE_AUDIO, 0));
    }
    RtpSessionInterface* both[] = {video, audio};
    SessionDescription* remote = remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO,
                                            {{MC::MEDIA_CODEC_CODEC_H264, 90000, 96}});
    m_factory->setRemoteSessionDescription(remote, both, 2, nullptr);
    SessionDescription::free(remote);
    {
        Locked hold;
        EXPECT_EQ(videoStream->m_descriptions, 1u);
        EXPECT_EQ(audioStream->m_descriptions, 0u);
        EXPECT_EQ(audioStream->m_ends, 1u); // no audio section: the end call still comes
    }
    // No description at all still ends both.
    m_factory->setRemoteSessionDescription(nullptr, both, 2, nullptr);
    Locked hold;
    EXPECT_EQ(videoStream->m_ends, 1u);
    EXPECT_EQ(audioStream->m_ends, 2u);
    videoStream.reset();
    audioStream.reset();
}

// The set-up time runs from the call's first answer: one clock for the call's sessions, kept by
// later answers, shared with a session that joins later, and reported once.
TEST_F(MediaFactory, TheSetUpClockStartsAtTheCallsFirstAnswerAndReportsOnce)
{
    RtpSessionInterface* video = newRtp();
    RtpSessionInterface* audio = newRtp();
    RtpSessionInterface* both[] = {video, audio};
    auto clockOf = [](RtpSessionInterface* s) {
        Locked hold;
        return static_cast<RtpSession*>(s)->setupClock();
    };
    m_factory->setRemoteSessionDescription(nullptr, both, 2, nullptr);
    EXPECT_EQ(clockOf(video), nullptr); // no answer yet
    SessionDescription* remote = remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO,
                                            {{MC::MEDIA_CODEC_CODEC_H264, 90000, 96}});
    m_factory->setRemoteSessionDescription(remote, both, 2, nullptr);
    const std::shared_ptr<SetupClock> first = clockOf(video);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(clockOf(audio), first);
    RtpSessionInterface* later = newRtp();
    RtpSessionInterface* three[] = {video, audio, later};
    m_factory->setRemoteSessionDescription(remote, three, 3, nullptr);
    SessionDescription::free(remote);
    EXPECT_EQ(clockOf(video), first);
    EXPECT_EQ(clockOf(later), first);
    EXPECT_GE(setupClockReport(first.get()), 0.0);
    EXPECT_LT(setupClockReport(first.get()), 0.0); // another session's first packet: no line
}

TEST_F(MediaFactory, TheSendCodecFollowsTheFarEndsOffer)
{
    const MC::MEDIA_CODEC_CODEC speex = MC::MEDIA_CODEC_CODEC_SPEEX,
                                opus = MC::MEDIA_CODEC_CODEC_OPUS,
                                events = MC::MEDIA_CODEC_CODEC_TELEPHONE_EVENT,
                                pcmu = MC::MEDIA_CODEC_CODEC_PCMU;
    struct Row
    {
        const char* m_what;
        std::vector<CodecRow> m_codecs;
        const char* m_configure; // "" for none
    } rows[] = {
        {"speex, opus and events",
         {{speex, 8000, 97}, {opus, 48000, 111}, {events, 8000, 101}},
         "configure opus\npayload_type 111\nrfc2833_payload_type 101\nrfc2833_rtp_clock_rate "
         "8000\n"},
        {"opus only", {{opus, 48000, 96}}, "configure opus\npayload_type 96\n"},
        {"speex wideband before narrowband",
         {{speex, 8000, 97}, {speex, 16000, 98}},
         "configure speex_wb\npayload_type 98\n"},
        {"PCMU only: this client does not send it", {{pcmu, 8000, 0}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_what);
        RtpSessionInterface* rtp = newRtp();
        AudioSessionInterface* audio = newAudio(rtp);
        CommandRecorder commands;
        setRemote(rtp, remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, row.m_codecs));
        std::vector<std::string> sent = commands.texts(tx(audio)->m_encoder);
        if (row.m_configure[0]) {
            ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
            EXPECT_EQ(sent[0], row.m_configure);
            EXPECT_EQ(sent[1], "rfc6464\nID 2");
        } else {
            EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
        }
        TxAudioInterface* t = m_factory->getTxAudio(audio);
        EXPECT_EQ(t->canSend(), row.m_configure[0] != 0);
        m_factory->releaseMediaObject(t);
    }

    // The configured codec stays unless the better one scores more than 1.5 above it.
    RtpSessionInterface* rtp = newRtp();
    AudioSessionInterface* audio = newAudio(rtp);
    CommandRecorder commands;
    setRemote(rtp, remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, {{speex, 8000, 97}}));
    setRemote(rtp, remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO,
                              {{speex, 8000, 97}, {speex, 16000, 98}}));
    uint64_t encoder = tx(audio)->m_encoder;
    EXPECT_EQ(commands.texts(encoder),
              (std::vector<std::string>{"configure speex_nb\npayload_type 97\n", "rfc6464\nID 2"}));
    EXPECT_TRUE(tx(audio)->canSend());
    setRemote(rtp, remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO,
                              {{speex, 8000, 97}, {opus, 48000, 111}}));
    EXPECT_EQ(commands.texts(encoder).back(), "rfc6464\nID 2");
    EXPECT_EQ(commands.texts(encoder).size(), 4u);
    EXPECT_EQ(commands.texts(encoder)[2], "configure opus\npayload_type 111\n");
}

TEST_F(MediaFactory, DtmfGoesOutOnceTheSessionCanSend)
{
    RtpSessionInterface* rtp = newRtp();
    AudioSessionInterface* audio = newAudio(rtp);
    CommandRecorder commands;
    TxAudioInterface* t = m_factory->getTxAudio(audio);
    EXPECT_FALSE(t->sendDtmf("1#"));
    m_factory->releaseMediaObject(t);
    EXPECT_TRUE(commands.starting("dtmf_string").empty());

    // A plain far end without ICE: the session can send at once.
    setRemote(rtp, remoteWith(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO,
                              {{MC::MEDIA_CODEC_CODEC_OPUS, 48000, 111}}));
    t = m_factory->getTxAudio(audio);
    EXPECT_TRUE(t->sendDtmf("1#"));
    m_factory->releaseMediaObject(t);
    std::vector<mediadevicetest::SentCommand> sent = commands.all();
    auto dtmf = std::find_if(sent.begin(), sent.end(), [](const mediadevicetest::SentCommand& c) {
        return c.m_text.rfind("dtmf_string", 0) == 0;
    });
    ASSERT_NE(dtmf, sent.end());
    EXPECT_EQ(dtmf->m_text,
              "dtmf_string\ncharacter_duration 100\ncharacter_gap 40\nmethod rfc2833");
    EXPECT_EQ(dtmf->m_data, (std::vector<uint8_t>{'1', '#'}));
}

TEST_F(MediaFactory, ReportsOfTheAudioObjectsReachTheStatistics)
{
    RtpSessionInterface* rtp = newRtp();
    AudioSessionInterface* audio = newAudio(rtp);
    RxAudioInterface* r = m_factory->getRxAudio(audio);
    uint64_t decoder = static_cast<RxAudio*>(r)->m_decoder;
    m_factory->releaseMediaObject(r);
    uint64_t encoder = tx(audio)->m_encoder;
    uint64_t local = getLocalHandle();
    // 1000 ms with 90 received and 10 dropped, 12,500 bytes: 100 per mille, 100 kbit/s.
    mfStatusCallback(local, decoder, MF_STATUS_REPORT,
                     "DecoderReport\nSsrc 1a2b\nPacketsReceived 90\nPacketsDropped 10\n"
                     "OctetsReceived 12500\nReportPeriod 1000\n");
    mfStatusCallback(
        local, encoder, MF_STATUS_REPORT,
        "EncoderReport\nSsrc 77\nPacketsSent 50\nOctetsSent 4000\nReportPeriod 1000\n");
    auto statistics = [&](bool receive) {
        MediaStatistics s;
        Locked hold;
        AudioSession* session = static_cast<AudioSession*>(audio);
        if (receive)
            session->m_rx->getStatistics(&s);
        else
            session->m_tx->getStatistics(&s);
        return s;
    };
    ASSERT_TRUE(mediadevicetest::waitFor(
        [&] { return statistics(true).m_ssrc == 0x1a2b && statistics(false).m_ssrc == 0x77; }));
    EXPECT_EQ(statistics(true).m_lossPerMille, 100u);
    EXPECT_EQ(statistics(true).m_bitRate, 100000u);
    EXPECT_EQ(statistics(false).m_txBitRate, 32000u);
    EXPECT_EQ(statistics(false).m_packetsSent, 50u);
    // A period of 10 ms or less gives no rates.
    mfStatusCallback(local, decoder, MF_STATUS_REPORT,
                     "DecoderReport\nSsrc 1a2c\nPacketsReceived 10\nOctetsReceived 500\n"
                     "ReportPeriod 10\n");
    ASSERT_TRUE(mediadevicetest::waitFor([&] { return statistics(true).m_ssrc == 0x1a2c; }));
    EXPECT_EQ(statistics(true).m_bitRate, 0u);
    EXPECT_EQ(statistics(true).m_lossPerMille, 90u); // 10 dropped of 100 + 10 received
}

TEST_F(MediaFactory, ResetWhiteboardReplacesTheClientObjectAfterTheNewOneExists)
{
    RtpSessionInterface* rtp = newRtp();
    VideoSessionCreateParameters parameters{};
    parameters.m_rtpSession = rtp;
    VideoSessionInterface* video =
        m_factory->createVideoSession(&parameters, nullptr, nullptr, nullptr);
    CommandRecorder commands;
    m_factory->resetWhiteboard(video);
    m_factory->resetWhiteboard(video);
    std::vector<mediadevicetest::SentCommand> sent = commands.all();
    std::vector<std::string> order;
    std::vector<uint64_t> clients;
    for (const auto& c : sent) {
        if (c.m_text.rfind("create whiteboard_client", 0) == 0) {
            clients.push_back(std::stoull(c.m_text.substr(c.m_text.rfind(' ') + 1)));
            order.push_back("create " + std::to_string(clients.back()));
        } else if (c.m_text.rfind("destroy", 0) == 0) {
            order.push_back("destroy " + c.m_text.substr(c.m_text.rfind(' ') + 1));
        } else if (c.m_text == "set_model") {
            EXPECT_EQ(c.m_data.size(), 8u);
            order.push_back("set_model " + std::to_string(c.m_object));
        }
    }
    ASSERT_EQ(clients.size(), 2u);
    // The first reset also ends the client object the session was made with.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[2].rfind("destroy ", 0), 0u);
    order.erase(order.begin() + 2);
    std::string first = std::to_string(clients[0]), second = std::to_string(clients[1]);
    EXPECT_EQ(order,
              (std::vector<std::string>{"create " + first, "set_model " + first, "create " + second,
                                        "set_model " + second, "destroy " + first}));
    m_factory->deleteVideoSession(video);
}

TEST_F(MediaFactory, TheTurnAnswerReachesEveryInterfacesChooser)
{
    InterfaceStatus interfaces[] = {rtptest::interfaceOf(rtptest::kFirstAddress),
                                    rtptest::interfaceOf(rtptest::kSecondAddress)};
    reconfigureInterfaces(interfaces, 2, 0);
    ZvManagementClientMessages::TurnServerResponse answer{};
    answer.m_count = 1;
    answer.m_servers[0].m_guid.bytes[0] = 0x42;
    strcpy(answer.m_servers[0].m_serverAddress, rtptest::kSecondAddress);
    answer.m_servers[0].m_port = 3478;
    m_factory->configureTurnServer(&answer);
    {
        Locked hold;
        unsigned choosers = 0;
        for (InterfaceEntry* entry : getClientCoreNetworkInterfaces()->entries()) {
            if (!entry->m_chooser)
                continue;
            ++choosers;
            unsigned count = 0;
            TurnChooserResult results[2];
            EXPECT_NE(
                entry->m_chooser->getResultsByGuid(&answer.m_servers[0].m_guid, &count, results, 2),
                TURN_CHOOSER_SERVER_STATUS_NOT_CONFIGURED);
        }
        EXPECT_EQ(choosers, 2u);
    }
    m_factory->deconfigureTurnServer();
    reconfigureInterfaces(interfaces, 1, 0);
}
