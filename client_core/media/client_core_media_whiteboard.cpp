#include "client_core/media/client_core_media_whiteboard.h"

#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "common/text_utils/zv_printf.h"
#include "media/media_framework/mf_remote.h"

namespace ClientCore {
namespace Media {

// RxWhiteboard.

RxWhiteboard::RxWhiteboard(VideoStreamOwner* videoSession, RtpSession* session)
    : RxMedia(session, nullptr, 0xFFFFFFFFu), m_videoSession(videoSession)
{
    m_decoder = createMfObject(getLocalHandle(), "video_decoder");
    addSocket(m_decoder, session, MEDIA_TYPE_APPLICATION);
}

RxWhiteboard::~RxWhiteboard()
{
    uint64_t local = getLocalHandle();
    stopReceiveMedia();
    removeSocket(m_decoder);
    removeRxWhiteboardObject(m_decoder);
    if (m_client)
        mf_remote_disconnect(local, local, m_decoder, 0, m_client, 0);
    destroyMfObject(local, m_decoder);
    m_decoder = 0;
    m_session->removeMedia(m_decoderState);
    m_model.reset();
}

void RxWhiteboard::registerObjects()
{
    addRxWhiteboardObject(m_decoder, m_videoSession);
}

void RxWhiteboard::generateCapabilities(unsigned* nextPayloadType, MediaDescription* description,
                                        bool) const
{
    if (description->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 90000))
        return;
    MediaCodec* codec = MediaCodec::allocate(uint8_t((*nextPayloadType)++));
    if (codec == nullptr)
        return;
    codec->setCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD);
    description->addMediaCodec(codec);
}

void RxWhiteboard::renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long)
{
    if (m_model && renderer)
        m_model->draw(*renderer, nullptr);
}

void RxWhiteboard::setClientHandle(std::shared_ptr<whiteboard::ClientModel> model,
                                   uint64_t clientObject)
{
    uint64_t local = getLocalHandle();
    if (m_client)
        mf_remote_disconnect(local, local, m_decoder, 0, m_client, 0);
    m_client = clientObject;
    if (m_client)
        mf_remote_connect(local, local, m_decoder, 0, m_client, 0);
    m_model = std::move(model);
}

// TxWhiteboard.

TxWhiteboard::TxWhiteboard(VideoStreamOwner* videoSession, RtpSession* session)
    : TxMedia(session), m_videoSession(videoSession)
{
    // Mapped to the session, and fed by the client object, only while started: a bundle encoded
    // before then (the paths a model sends when it gets its client object, a stroke drawn while
    // the call's keys are still being agreed) would go nowhere, stay in the retransmission
    // buffer unprotected and be resent so, and the far end would refuse it every time. Until
    // the start the bundles wait in the client object.
    m_encoder = createMfObject(m_encoderInstance, "video_encoder");
}

TxWhiteboard::~TxWhiteboard()
{
    removeTxWhiteboardObject(m_encoder);
    joinClient(false);
    uint64_t local = m_encoderInstance;
    // The socket-map entry normally goes with stopping; a stream deleted while it still
    // sends must not leave its destroyed encoder mapped.
    removeSocket(m_encoder);
    destroyMfObject(local, m_encoder);
    m_encoder = 0;
    m_session->removeMedia(m_encoderState);
    m_model.reset();
}

void TxWhiteboard::registerObjects()
{
    addTxWhiteboardObject(m_encoder, m_videoSession);
}

void TxWhiteboard::setRemoteMediaDescription(const MediaDescription* description)
{
    m_canSend = false;
    m_statistics.m_payloadType = 0;
    m_statistics.m_codecName[0] = 0;
    m_statistics.m_codecKind = 0;
    if (description == nullptr)
        return;
    const MediaCodec* codec =
        description->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, 90000);
    char engine[17];
    if (codec == nullptr || !codec->toDspCodec(engine, sizeof engine))
        return;
    m_canSend = true;
    sendMfCommand(m_encoderInstance, m_encoder, "configure %s\npayload_type %L8u\n", engine,
                  codec->payloadType);
    m_statistics.m_payloadType = codec->payloadType;
    zv_sprintf(m_statistics.m_codecName, STREAM_CODEC_NAME_LENGTH, "%s",
               MediaCodec::getCodecName(codec->codec));
    m_statistics.m_codecKind = codec->codec;
}

void TxWhiteboard::refreshSendMedia()
{
    if (m_sending && m_session->readyToSendMedia()) {
        if (!m_started) {
            sendMfCommand(m_encoderInstance, m_encoder, "rtp_configure\nssrc %x\n",
                          m_session->getSsrc(m_encoderState));
            addSocket(m_encoder, m_session, MEDIA_TYPE_APPLICATION);
            m_started = true;
            joinClient(true);
        }
    } else if (m_started) {
        joinClient(false);
        removeSocket(m_encoder);
        m_session->newSsrc(m_encoderState);
        m_started = false;
    } else {
        return;
    }
    m_session->refreshTxBandwidth();
}

void TxWhiteboard::sendAnnotation(whiteboard::PenEvent& event, unsigned long long time)
{
    if (m_model)
        m_model->pen_event(event, time);
}

void TxWhiteboard::setClientHandle(std::shared_ptr<whiteboard::ClientModel> model,
                                   uint64_t clientObject)
{
    joinClient(false);
    m_client = clientObject;
    joinClient(true);
    m_model = std::move(model);
}

// The client object's output 0 feeds the encoder's input 0 while the stream is started. The
// framework joins them only once the encoder has taken the messages sent to it before (its
// keys and its SSRC), so the first bundle after the start is encoded with both.
void TxWhiteboard::joinClient(bool join)
{
    if (m_client == 0 || !m_started)
        return;
    uint64_t local = m_encoderInstance;
    if (join)
        mf_remote_connect(local, local, m_client, 0, m_encoder, 0);
    else
        mf_remote_disconnect(local, local, m_client, 0, m_encoder, 0);
}

} // namespace Media
} // namespace ClientCore
