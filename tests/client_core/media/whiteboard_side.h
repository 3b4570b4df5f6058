// One side of a shared whiteboard over the network for the whiteboard streams' tests: an ICE
// session (mediaMutex taken inside), both whiteboard streams and a client object with a model;
// strokes drawn into the transmit stream and looked for in what the receive stream's model draws.
#pragma once

#include "client_core/media/client_core_media_whiteboard.h"
#include "media/media_framework/kinds/mf_whiteboard_client.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_object.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/media/video_streams_test_support.h"
#include "tests/support/whiteboard_path_recorder.h"

#include <cstring>
#include <memory>

namespace wbtest {

using namespace ClientCore::Media;
using rtptest::Locked;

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
        m_owner.m_rxData = m_rx.get();
        m_owner.m_txData = m_tx.get();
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
        m_owner.m_rxData = nullptr;
        m_owner.m_txData = nullptr;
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
inline bool built(uint64_t handle)
{
    mf_object_t* object = mf_lookup_object(getLocalHandle(), handle);
    return object != nullptr && object->status.load() == MF_OBJECT_NORMAL;
}

inline bool holdsItsModel(const WhiteboardSide& side)
{
    return built(side.m_client) &&
           dynamic_cast<whiteboard::NullTransport*>(side.m_model->get_transport().get()) == nullptr;
}

inline void drawStroke(WhiteboardSide& side, float x)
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

inline bool drawsStroke(WhiteboardSide& side, unsigned number)
{
    testsupport::WhiteboardPathRecorder recorder;
    side.m_rx->renderWhiteboard(&recorder, 0);
    return recorder.drew(number);
}

} // namespace wbtest
