// Media sessions over the in-memory connection and a recording media factory: the offer after
// gathering, the request counters, refusals and retries, the server's media requests (answers in
// both namespaces, media failure, unknown call, malformed, unknown element, another server), the
// closing offer, DTMF, the change queue's merging rules and the debug text.
// test-labels: threads
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions_map.h"
#include "client_core/zv_control/control_setup.h"

#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/client_core/zv_control/media_session_fixture.h"
#include "tests/common/session_description/session_description_fixture.h"
#include "tests/fakes/fake_media_factory.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/zv_media_messages/media_session_messages.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;

const char* const MIX = "mix1.example.com";
const std::string MEDIA_NS = "xmlns='http://orvik.net/protocol/media'";
const std::string MEDIA_V2_NS = "xmlns='http://orvik.net/protocol/mediav2'";

class Handler : public MediaSessionEventHandler
{
public:
    void sessionConnected() override { add("connected"); }
    void serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement&) override {}
    bool serverRequestedStreams(bool, bool, bool, bool, bool) override { return true; }
    void serverRequestedBackchannelStreams(const ZvGuid&, bool, bool) override {}
    void sessionFailed(Xmpp::ERROR_CONDITION condition) override
    {
        add("failed " + std::to_string(condition));
    }
    void mediaFailed(bool fatal) override
    {
        add(std::string("mediaFailed ") + (fatal ? "1" : "0"));
    }

    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }

private:
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

using Lines = std::vector<std::string>;

class MediaSessions : public MediaSessionFixture
{
protected:
    void SetUp() override
    {
        MediaSessionFixture::SetUp();
        m_guid = zvmsgtest_guid(0x51);
    }
    static ZvGuid zvmsgtest_guid(unsigned char seed)
    {
        ZvGuid guid;
        memset(&guid, seed, sizeof(guid));
        return guid;
    }
    static std::string guidText(const ZvGuid& guid)
    {
        char text[40];
        zv_sprintf(text, sizeof(text), "%G", &guid);
        return text;
    }
    void create(bool single, unsigned version = 2, uint32_t tx = 1000000)
    {
        MediaSessionCreateParameters p = {};
        p.m_transmitBandwidth = tx;
        p.m_receiveBandwidth = 1000000;
        p.m_clientName = "desk";
        p.m_clientVersion = "1.0";
        p.m_flagA = true;
        p.m_flagB = single;
        m_session = static_cast<MediaSession*>(createMediaSession(
            &p, &m_guid, m_connection, MIX, nullptr, &m_handler, &m_factory, nullptr, version));
    }
    // Every RTP session reports its candidates gathered; the media-sessions thread applies it.
    void gather()
    {
        for (unsigned i = 0; i < m_session->rtpSessionCount(); ++i)
            m_factory.owner()->candidateGatheringComplete(m_session->rtpSession(i));
        idle();
    }
    std::vector<SentIq> offers()
    {
        std::vector<SentIq> out;
        for (const SentIq& iq : sent()) {
            if (iq.has("sessionOffer"))
                out.push_back(iq);
        }
        return out;
    }
    SentIq oneOffer()
    {
        std::vector<SentIq> all = offers();
        EXPECT_EQ(1u, all.size());
        return all.empty() ? SentIq() : all.front();
    }
    std::string answerPayload(const std::string& ns, const ZvGuid& guid)
    {
        std::vector<char> space(16384);
        TextBuffer<char> buffer(space.data(), unsigned(space.size()));
        SessionDescription* description = sdtest::sample();
        ZvMediaMessages::SessionAnswer answer{guid, description};
        ZvMediaMessages::writeSessionAnswer(
            &buffer, &answer, ns == MEDIA_V2_NS ? "http://orvik.net/protocol/mediav2" : nullptr);
        SessionDescription::free(description);
        return std::string(buffer.getBuffer(), buffer.getLength());
    }
    std::string pushAndApply(const std::string& from, const std::string& payload)
    {
        std::string outcome = push(from, payload);
        idle();
        return outcome;
    }
    Lines counters()
    {
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        const MediaSession::Counters c = m_session->counters();
        bool pending = m_session->offerPending();
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
        return {"offers " + std::to_string(c.m_offersSent) + "/" +
                std::to_string(c.m_offerResponses) + (pending ? " pending" : "")};
    }

    fakemedia::FakeMediaFactory m_factory;
    Handler m_handler;
    ZvGuid m_guid;
};

// One or two RTP sessions: what the factory makes, and the offer only once every session has
// gathered its candidates.
TEST_F(MediaSessions, OfferGoesOutOnceEveryRtpSessionHasGathered)
{
    struct Row
    {
        bool single;
        Lines made;
    } rows[] = {
        {true, {"rtp 1 mux bw=1000000", "audio on 1", "video on 1", "extended video on 1"}},
        {false,
         {"rtp 1 mux bw=0", "audio on 1", "rtp 2 mux bw=1000000", "video on 2",
          "extended video on 2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.single ? "one RTP session" : "two RTP sessions");
        create(row.single);
        ASSERT_NE(nullptr, m_session);
        EXPECT_EQ(row.made, m_factory.calls());
        EXPECT_TRUE(offers().empty());
        m_factory.owner()->candidateGatheringComplete(m_session->rtpSession(0));
        idle();
        EXPECT_EQ(row.single ? 1u : 0u, offers().size());
        if (!row.single) {
            m_factory.owner()->candidateGatheringComplete(m_session->rtpSession(1));
            idle();
            SentIq offer = oneOffer();
            EXPECT_EQ(MIX, offer.m_to);
            EXPECT_TRUE(offer.has("mediav2")) << offer.m_payload;
            EXPECT_TRUE(offer.has("<sessionDescription>")) << offer.m_payload;
            EXPECT_TRUE(offer.has("name=\"desk\"")) << offer.m_payload;
        }
        m_session->destroy(false);
        m_session = nullptr;
        idle();
        m_factory.calls();
        m_factory.forgetRtpSessions();
    }
}

// The request counters: one outstanding offer; rx bandwidth before and after gathering; tx
// bandwidth reconfigures only the last RTP session.
TEST_F(MediaSessions, CountersAllowOneOutstandingOffer)
{
    create(false);
    m_factory.calls();
    MediaSessionCreateParameters p = {};
    p.m_transmitBandwidth = 1000000;
    p.m_receiveBandwidth = 700000; // before gathering: no offer yet
    m_session->configure(&p);
    EXPECT_TRUE(offers().empty());
    gather();
    SentIq first = oneOffer();
    EXPECT_EQ((Lines{"local rx=700000 sessions=2"}), m_factory.calls());

    p.m_receiveBandwidth = 500000; // an offer is outstanding: pending
    m_session->configure(&p);
    EXPECT_TRUE(offers().empty());
    EXPECT_EQ((Lines{"offers 1/0 pending"}), counters());
    answer(first);
    idle();
    SentIq second = oneOffer();
    EXPECT_EQ((Lines{"local rx=500000 sessions=2"}), m_factory.calls());
    EXPECT_EQ((Lines{"offers 2/1"}), counters());
    answer(second);
    idle();
    EXPECT_EQ((Lines{"offers 2/2"}), counters());
    EXPECT_TRUE(offers().empty());

    p.m_transmitBandwidth = 2000000;
    m_session->configure(&p);
    EXPECT_EQ((Lines{"configure 2 bw=2000000"}), m_factory.calls());
    EXPECT_TRUE(m_handler.take().empty());
}

// An offer that could not go out is not counted: the next one is not held back waiting for it.
TEST_F(MediaSessions, UnsentOfferIsNotAwaited)
{
    create(true);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    gather();
    EXPECT_EQ((Lines{"offers 0/0"}), counters());
    zv_mutex_lock(changesMutex, __FILE__, __LINE__);
    EXPECT_EQ(0u, m_session->changes()->awaitedResponses());
    zv_mutex_unlock(changesMutex, __FILE__, __LINE__);
    m_connection->goReady();
    m_connection->wire();
    m_session->retry();
    oneOffer();
    EXPECT_EQ((Lines{"offers 1/0"}), counters());
}

// Refusals: unexpected-request fails the session and retry offers again on reinitialised RTP
// sessions; silence gives "no response".
TEST_F(MediaSessions, RefusedAndUnansweredOffersFailTheSession)
{
    create(true);
    gather();
    answerError(oneOffer(), "unexpected-request");
    idle();
    EXPECT_EQ((Lines{"failed " + std::to_string(Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST)}),
              m_handler.take());
    m_factory.calls();
    m_session->retry();
    EXPECT_EQ((Lines{"reinit 1", "local rx=1000000 sessions=1"}), m_factory.calls());
    oneOffer();
    timeOut();
    idle();
    EXPECT_EQ((Lines{"failed " + std::to_string(Xmpp::ERROR_CONDITION_NO_RESPONSE)}),
              m_handler.take());
}

// The server's requests: answers in both namespaces reach the session; media failure; and the
// refusals, which change nothing.
TEST_F(MediaSessions, ServerRequestsAreAnsweredByOutcome)
{
    create(true, 1);
    gather();
    SentIq offer = oneOffer();
    EXPECT_FALSE(offer.has("mediav2")) << "version 1 speaks the media namespace";
    answer(offer);
    idle();
    m_factory.calls();
    const std::string guid = guidText(m_guid);
    const std::string unknown = guidText(zvmsgtest_guid(0x77));
    struct Row
    {
        const char* title;
        std::string from;
        std::string payload;
        std::string outcome;
        Lines factory;
        Lines events;
    } rows[] = {
        {"answer (media)", MIX, answerPayload(MEDIA_NS, m_guid), "result", {"remote"}, {}},
        {"answer (mediav2)", MIX, answerPayload(MEDIA_V2_NS, m_guid), "result", {"remote"}, {}},
        {"media failure",
         MIX,
         "<sessionMediaFailure " + MEDIA_NS + " guid='" + guid + "'/>",
         "result",
         {},
         {"mediaFailed 1"}},
        {"unknown call",
         MIX,
         answerPayload(MEDIA_NS, zvmsgtest_guid(0x77)),
         "item-not-found",
         {},
         {}},
        {"unknown call, failure",
         MIX,
         "<sessionMediaFailure " + MEDIA_NS + " guid='" + unknown + "'/>",
         "item-not-found",
         {},
         {}},
        {"malformed", MIX, "<sessionMediaFailure " + MEDIA_NS + "/>", "bad-request", {}, {}},
        {"unknown element",
         MIX,
         "<sessionRefresh " + MEDIA_NS + "/>",
         "feature-not-implemented",
         {},
         {}},
        {"unknown element (mediav2)",
         MIX,
         "<sessionMediaFailure " + MEDIA_V2_NS + "/>",
         "feature-not-implemented",
         {},
         {}},
        {"another mix hall",
         "mix2.example.com",
         answerPayload(MEDIA_NS, m_guid),
         "item-not-found",
         {},
         {}},
        {"another mix hall, failure",
         "mix2.example.com",
         "<sessionMediaFailure " + MEDIA_NS + " guid='" + guid + "'/>",
         "item-not-found",
         {},
         {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.outcome, pushAndApply(row.from, row.payload)) << row.title;
        EXPECT_EQ(row.factory, m_factory.calls()) << row.title;
        EXPECT_EQ(row.events, m_handler.take()) << row.title;
    }
    zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
    EXPECT_EQ(2u, m_session->counters().m_answersReceived);
    zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
}

// destroy(true) sends one offer without a description and waits for nothing; the answer to an
// offer of the destroyed session frees its changes object and touches nothing else.
TEST_F(MediaSessions, DestroyClosesTheSessionAndLateAnswersAreHarmless)
{
    create(true);
    gather();
    SentIq outstanding = oneOffer();
    m_factory.calls();
    m_session->destroy(true);
    m_session = nullptr;
    SentIq closing = oneOffer();
    EXPECT_FALSE(closing.has("sessionDescription")) << closing.m_payload;
    EXPECT_EQ((Lines{"delete audio", "delete video", "delete extended video", "delete rtp 1"}),
              m_factory.calls());
    EXPECT_EQ(0u, MediaSession::existingSessions());
    answer(outstanding);
    answer(closing);
    idle();
    EXPECT_TRUE(m_handler.take().empty());
    EXPECT_TRUE(offers().empty());
    zv_mutex_lock(changesMutex, __FILE__, __LINE__);
    EXPECT_TRUE(mediaSessionChanges().empty());
    zv_mutex_unlock(changesMutex, __FILE__, __LINE__);
}

// DTMF goes in-band when the audio transmitter can send, else as a dtmfData request.
TEST_F(MediaSessions, DtmfInBandOrToTheServer)
{
    create(true);
    gather();
    answer(oneOffer());
    idle();
    m_session->sendDtmf("12#");
    SentIq request = sentOne();
    EXPECT_TRUE(request.has("dtmfData")) << request.m_payload;
    EXPECT_TRUE(request.has("12#")) << request.m_payload;
    m_factory.m_txAudio.m_canSend = true;
    m_session->sendDtmf("9");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ((Lines{"9"}), m_factory.m_txAudio.m_digits);
}

// The change queue's merging rules, each recorded while the thread is held off.
TEST_F(MediaSessions, ChangeQueueMergesWhatArrivesBetweenRuns)
{
    create(true);
    gather();
    SentIq first = oneOffer();
    m_factory.calls();
    MediaSessionChanges* changes = m_session->changes();
    fakemedia::FakeMediaFactory::Rtp* rtp = m_factory.rtp(1);
    auto held = [&](const std::function<void()>& record) {
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        record();
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
        idle();
    };
    const std::string failedUnexpected =
        "failed " + std::to_string(Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST);

    // Two answers: only the later one is applied (the first one freed: ASan watches).
    held([&] {
        EXPECT_EQ("result", push(MIX, answerPayload(MEDIA_NS, m_guid)));
        EXPECT_EQ("result", push(MIX, answerPayload(MEDIA_V2_NS, m_guid)));
    });
    EXPECT_EQ((Lines{"remote"}), m_factory.calls());

    // An answer and an offer failure together: the answer, and no failure.
    held([&] {
        answerError(first, "not-acceptable");
        EXPECT_EQ("result", push(MIX, answerPayload(MEDIA_NS, m_guid)));
    });
    EXPECT_EQ((Lines{"remote"}), m_factory.calls());
    EXPECT_TRUE(m_handler.take().empty());

    // A media failure after an answer in the same run: the answer, then the failure; one before a
    // later answer is superseded by it.
    const std::string mediaFailure =
        "<sessionMediaFailure " + MEDIA_NS + " guid='" + guidText(m_guid) + "'/>";
    held([&] {
        EXPECT_EQ("result", push(MIX, answerPayload(MEDIA_NS, m_guid)));
        EXPECT_EQ("result", push(MIX, mediaFailure));
    });
    EXPECT_EQ((Lines{"remote"}), m_factory.calls());
    EXPECT_EQ((Lines{"mediaFailed 1"}), m_handler.take());
    held([&] {
        EXPECT_EQ("result", push(MIX, mediaFailure));
        EXPECT_EQ("result", push(MIX, answerPayload(MEDIA_NS, m_guid)));
    });
    EXPECT_EQ((Lines{"remote"}), m_factory.calls());
    EXPECT_TRUE(m_handler.take().empty());

    // An offer success and a request failure together: nothing reported.
    m_session->retry();
    m_factory.calls();
    SentIq second = oneOffer();
    held([&] {
        answer(second);
        changes->awaitResponse();
        changes->failure(Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST);
    });
    EXPECT_TRUE(m_handler.take().empty());
    // An offer success and a media failure together: the failure.
    m_session->retry();
    m_factory.calls();
    SentIq third = oneOffer();
    held([&] {
        answer(third);
        EXPECT_EQ("result", push(MIX, "<sessionMediaFailure " + MEDIA_NS + " guid='" +
                                          guidText(m_guid) + "'/>"));
    });
    EXPECT_EQ((Lines{"mediaFailed 1"}), m_handler.take());
    // Alone, the request failure fails the session.
    changes->awaitResponse();
    changes->failure(Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST);
    idle();
    EXPECT_EQ((Lines{failedUnexpected}), m_handler.take());

    // The same RTP session reporting gathering twice: one offer.
    held([&] {
        changes->candidateGatheringRestart(rtp);
        changes->candidateGatheringComplete(rtp);
        changes->candidateGatheringComplete(rtp);
    });
    oneOffer();

    // A third lip-sync datum is dropped, and so is one of 64 bytes.
    unsigned char data[64] = {};
    held([&] {
        changes->lipSyncData(rtp, ClientCore::Media::MEDIA_TYPE_AUDIO, data, 8);
        changes->lipSyncData(rtp, ClientCore::Media::MEDIA_TYPE_VIDEO, data, 63);
        changes->lipSyncData(rtp, ClientCore::Media::MEDIA_TYPE_AUDIO, data, 9);
        changes->lipSyncData(rtp, ClientCore::Media::MEDIA_TYPE_AUDIO, data, 64);
    });
    EXPECT_EQ((Lines{"1:8", "0:63"}), rtp->m_lipSync);

    // A volume report queues nothing.
    zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
    changes->audioVolumeChanged(40);
    zv_mutex_lock(changesMutex, __FILE__, __LINE__);
    EXPECT_TRUE(pendingChanges().empty());
    zv_mutex_unlock(changesMutex, __FILE__, __LINE__);
    zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);

    // ICE complete on the only RTP session: connected.
    changes->iceComplete(rtp);
    idle();
    EXPECT_EQ((Lines{"connected"}), m_handler.take());
}

// One call GUID on two connections: two sessions; the same key again: the same session.
TEST_F(MediaSessions, SessionsAreKeyedByCallAndConnection)
{
    create(true);
    MediaSessionCreateParameters p = {};
    p.m_flagB = true;
    MediaSessionInterface* again = createMediaSession(&p, &m_guid, m_connection, "other", nullptr,
                                                      nullptr, &m_factory, nullptr, 2);
    EXPECT_EQ(m_session, again);
    TestConnection* second = new TestConnection(&m_events, &m_allocator);
    ASSERT_TRUE(second->isValid());
    MediaSessionInterface* other =
        createMediaSession(&p, &m_guid, second, MIX, nullptr, nullptr, &m_factory, nullptr, 2);
    EXPECT_NE(static_cast<MediaSessionInterface*>(m_session), other);
    EXPECT_EQ(2u, MediaSession::existingSessions());
    other->destroy(false);
    second->destroy();
    EXPECT_EQ(1u, MediaSession::existingSessions());
}

// The debug text of an answered session: the counters and both descriptions, with no ICE
// password or key in it.
TEST_F(MediaSessions, DebugTextHidesPasswordsAndKeys)
{
    create(true);
    std::vector<char> space(65536);
    TextBuffer<char> waiting(space.data(), unsigned(space.size()));
    m_session->writeDebug(&waiting);
    EXPECT_NE(std::string(waiting.getBuffer()).find("Waiting for ICE candidates on session 0\n"),
              std::string::npos);
    gather();
    answer(oneOffer());
    idle();
    EXPECT_EQ("result", pushAndApply(MIX, answerPayload(MEDIA_NS, m_guid)));
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    writeMediaSessionsDebug(&buffer);
    const std::string text = buffer.getBuffer();
    for (const char* line :
         {"==== Media session ", "  Change object awaiting 0 responses\n",
          "Session offers sent 1 response 1, pending 0\n", "Session answers received 1\n",
          "Media server mix1.example.com\n", "Protocol Version: 2\n",
          "-- Remote session description --\n", "a=ice-pwd:***", "inline:***",
          "Num media sessions 1; num changes objects 1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("pAsSwOrD"), std::string::npos) << text;
}

} // namespace
