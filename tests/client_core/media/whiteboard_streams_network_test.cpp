// Whiteboard strokes between two of our sessions over ICE and DTLS-SRTP on loopback: pen
// events given to one side's transmit stream reach the other side's model through its receive
// stream and its whiteboard client object, and are drawn from there (on the test's thread,
// while the receiving side's worker applies them).
// Not labelled "threads": the models' threads are covered by mf_whiteboard_threads_test.
#include "client_core/media/client_core_media_whiteboard.h"
#include "media/media_framework/kinds/mf_whiteboard_client.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_object.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/media/video_streams_test_support.h"
#include "tests/support/whiteboard_path_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace ClientCore::Media;
using rtptest::Locked;
using rtptest::network;
using rtptest::waitFor;

using DescriptionPtr = std::unique_ptr<MediaDescription, void (*)(MediaDescription*)>;

namespace {

// One side of a shared whiteboard: its session, both streams and a client object with a model.
struct WhiteboardSide
{
    explicit WhiteboardSide(bool controlling)
    {
        Locked hold;
        m_session = rtptest::createIceSession(&m_rtpOwner, controlling, 1000000);
        if (!m_session)
            return;
        m_rx.reset(new RxWhiteboard(&m_owner, m_session));
        m_tx.reset(new TxWhiteboard(&m_owner, m_session));
        m_rx->registerObjects();
        m_tx->registerObjects();
        m_rx->receiveMedia();
        m_model = std::make_shared<whiteboard::ClientModel>();
        m_modelId = mf_whiteboard_model_register(m_model);
        m_client = createMfObject(getLocalHandle(), "whiteboard_client");
        uint8_t id[8];
        memcpy(id, &m_modelId, sizeof id);
        sendMfCommand(getLocalHandle(), m_client, id, sizeof id, "set_model\n");
        m_rx->setClientHandle(m_model, m_client);
        m_tx->setClientHandle(m_model, m_client);
    }
    ~WhiteboardSide()
    {
        Locked hold;
        m_rx.reset();
        m_tx.reset();
        if (m_client)
            destroyMfObject(getLocalHandle(), m_client);
        mf_whiteboard_model_unregister(m_modelId);
        if (m_session)
            m_session->destroy();
    }
    MediaDescription* offer() { return rtptest::firstOffer(m_session); }

    rtptest::Owner m_rtpOwner;
    videotest::Owner m_owner;
    RtpSession* m_session = nullptr;
    std::unique_ptr<RxWhiteboard> m_rx;
    std::unique_ptr<TxWhiteboard> m_tx;
    std::shared_ptr<whiteboard::ClientModel> m_model;
    uint64_t m_modelId = 0;
    uint64_t m_client = 0;
};

// The framework builds its objects on its workers, apart from ICE and DTLS: a packet reaching a
// decoder still being built is dropped, and a stroke drawn before the client object holds its
// model goes out only with the model's next bundle. A user draws well after the call is up.
bool built(uint64_t handle)
{
    mf_object_t* object = mf_lookup_object(getLocalHandle(), handle);
    return object != nullptr && object->status.load() == MF_OBJECT_NORMAL;
}

bool holdsItsModel(const WhiteboardSide& side)
{
    return built(side.m_client) &&
           dynamic_cast<whiteboard::NullTransport*>(side.m_model->get_transport().get()) == nullptr;
}

void drawStroke(WhiteboardSide& side, float x)
{
    Locked hold;
    whiteboard::PenEvent down = whiteboard::PenDownEvent{};
    side.m_tx->sendAnnotation(down, 1);
    int pen = std::get<whiteboard::PenDownEvent>(down).pen;
    for (int i = 0; i < 4; ++i) {
        whiteboard::PenEvent point = whiteboard::AddPointEvent{x + float(i), 20, pen};
        side.m_tx->sendAnnotation(point, 2);
    }
    whiteboard::PenEvent up = whiteboard::PenUpEvent{pen};
    side.m_tx->sendAnnotation(up, 3);
}

bool drawsStroke(WhiteboardSide& side, unsigned number)
{
    testsupport::WhiteboardPathRecorder recorder;
    side.m_rx->renderWhiteboard(&recorder, 0);
    return recorder.drew(number);
}

class WhiteboardStreamsNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!network())
            GTEST_SKIP() << "no network namespaces here";
        m_a = std::make_unique<WhiteboardSide>(true);
        m_b = std::make_unique<WhiteboardSide>(false);
    }

    // Negotiates a (offerer) with b and waits until both sessions are ready and the framework
    // has built the stroke's objects. a's transmit stream sends from the start when asked.
    // `beforeReady` runs once a has b's description (its codec chosen) and the stroke's objects
    // are built, but before b has a's: a cannot connect, so it has no keys and cannot send yet.
    void connect(bool aSends, const std::function<void()>& beforeReady = {})
    {
        WhiteboardSide& a = *m_a;
        WhiteboardSide& b = *m_b;
        ASSERT_NE(a.m_session, nullptr);
        ASSERT_NE(b.m_session, nullptr);
        ASSERT_TRUE(waitFor([&] { return a.m_rtpOwner.m_gathered && b.m_rtpOwner.m_gathered; }));
        DescriptionPtr offerA(a.offer(), MediaDescription::free);
        DescriptionPtr offerB(b.offer(), MediaDescription::free);
        ASSERT_NE(offerB->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 90000),
                  nullptr);
        offerB->setup = MediaDescription::SETUP_ACTIVE;
        offerA->setup = MediaDescription::SETUP_PASSIVE;
        {
            // The stream starts sending between the answerer's local and the offerer's remote
            // description, as before.
            Locked hold;
            b.m_session->resetMediaDescriptionConsumption(false);
            ASSERT_TRUE(b.m_session->setLocalMediaDescription(offerB.get()));
            if (aSends)
                a.m_tx->sendMedia(true);
            a.m_session->resetMediaDescriptionConsumption(true);
            ASSERT_TRUE(a.m_session->setRemoteMediaDescription(offerB.get()));
        }
        if (beforeReady) {
            ASSERT_TRUE(waitFor([&] {
                return a.m_tx->canSend() && built(a.m_tx->m_encoder) && built(b.m_rx->m_decoder) &&
                       holdsItsModel(a) && holdsItsModel(b);
            }));
            {
                Locked hold;
                ASSERT_FALSE(a.m_session->readyToSendMedia());
            }
            beforeReady();
        }
        {
            Locked hold;
            b.m_session->resetMediaDescriptionConsumption(true);
            ASSERT_TRUE(b.m_session->setRemoteMediaDescription(offerA.get()));
        }
        ASSERT_TRUE(waitFor([&] {
            return a.m_tx->canSend() && a.m_session->readyToSendMedia() &&
                   b.m_session->readyToSendMedia() && (!aSends || a.m_tx->m_started);
        }));
        ASSERT_TRUE(waitFor([&] {
            return built(a.m_tx->m_encoder) && built(b.m_rx->m_decoder) && holdsItsModel(a) &&
                   holdsItsModel(b);
        }));
    }

    std::unique_ptr<WhiteboardSide> m_a;
    std::unique_ptr<WhiteboardSide> m_b;
};

} // namespace

TEST_F(WhiteboardStreamsNetwork, StrokeReachesTheOtherSide)
{
    ASSERT_NO_FATAL_FAILURE(connect(true));
    // One bundle carries the stroke: it goes once the receiver has its keys too.
    drawStroke(*m_a, 10);
    ASSERT_TRUE(waitFor([&] { return drawsStroke(*m_b, 0); }));
}

TEST_F(WhiteboardStreamsNetwork, OnlyAStartedStreamSendsAndItsStrokesArrive)
{
    // A stroke drawn before the stream starts must not leave under the encoder's SSRC from before
    // the start: the receiver would hold on to that SSRC and refuse the started stream's packets
    // until four of them had come, so the stroke after the start would never be drawn. It waits
    // for the start and arrives with the one after it.
    ASSERT_NO_FATAL_FAILURE(connect(false));
    WhiteboardSide& a = *m_a;
    WhiteboardSide& b = *m_b;
    drawStroke(a, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // time for it to leave, if it may
    {
        Locked hold;
        a.m_tx->sendMedia(true);
    }
    ASSERT_TRUE(waitFor([&] { return a.m_tx->m_started; }));
    drawStroke(a, 100);
    ASSERT_TRUE(waitFor([&] { return drawsStroke(b, 0) && drawsStroke(b, 1); }));
}

TEST_F(WhiteboardStreamsNetwork, AStrokeDrawnBeforeTheSessionCanSendArrivesOnceItCan)
{
    // Annotation may be granted while the call's DTLS handshake is still going on, and a stroke
    // drawn then has neither keys nor a started stream to leave with. It waits for them instead
    // of being encoded at once: sent nowhere, and kept for resending unprotected, which the far
    // end refuses every time.
    ASSERT_NO_FATAL_FAILURE(connect(true, [&] { drawStroke(*m_a, 10); }));
    ASSERT_TRUE(waitFor([&] { return drawsStroke(*m_b, 0); }));
}
