// The whiteboard streams of a call's video session: RxWhiteboard decodes incoming whiteboard
// media into the "whiteboard_client" object (and so into the shared model) and lets the display
// draw the model; TxWhiteboard encodes what the client object produces from local annotations.
// The factory's resetWhiteboard hands both streams a fresh model and client object.
//
// How to use (the factory, with mediaMutex held): construct both with the video session and
// its RTP session, registerObjects(), then setClientHandle on the receive stream and then on
// the transmit stream with the same model and client object; delete them before the session.
#pragma once

#include "client_core/media/client_core_media_video_streams.h"
#include "common/whiteboard/client_model.h"

#include <cstdint>
#include <memory>

namespace ClientCore {
namespace Media {

class RxWhiteboard : public RxMedia, public virtual RxWhiteboardInterface
{
public:
    RxWhiteboard(VideoStreamOwner* videoSession, RtpSession* session);
    ~RxWhiteboard() override;
    void registerObjects() override;
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_APPLICATION; }
    void lipSyncData(const unsigned char*, unsigned long) override {}
    void senderReport(const Rtcp::SenderReport*) override {}
    void generateCapabilities(unsigned* nextPayloadType, MediaDescription* description,
                              bool withFingerprint) const override;
    void renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long time) override;
    // Client object 0 only disconnects the previous one.
    void setClientHandle(std::shared_ptr<whiteboard::ClientModel> model, uint64_t clientObject);

    VideoStreamOwner* m_videoSession;
    uint64_t m_client = 0;
    std::shared_ptr<whiteboard::ClientModel> m_model;
};

class TxWhiteboard : public TxMedia, public virtual TxWhiteboardInterface
{
public:
    TxWhiteboard(VideoStreamOwner* videoSession, RtpSession* session);
    ~TxWhiteboard() override;
    void registerObjects() override;
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_APPLICATION; }
    void refreshSendMedia() override;
    void setRemoteMediaDescription(const MediaDescription* description) override;
    // Nothing before a model is set.
    void sendAnnotation(whiteboard::PenEvent& event, unsigned long long time) override;
    void sendMedia(bool on) override { TxMedia::sendMedia(on); }
    void sendMediaWithMultiplexId(unsigned id) override { TxMedia::sendMediaWithMultiplexId(id); }
    bool canSend() const override { return TxMedia::canSend(); }
    void setClientHandle(std::shared_ptr<whiteboard::ClientModel> model, uint64_t clientObject);

    VideoStreamOwner* m_videoSession;
    uint64_t m_client = 0;
    std::shared_ptr<whiteboard::ClientModel> m_model;
    bool m_started = false;

private:
    void joinClient(bool join);
};

} // namespace Media
} // namespace ClientCore
