// The video streams of a call's video session. RxVideo owns a video decoder whose pictures go to
// the client's display through a bitmapifier (or, in the framework-display configuration, to a
// display output of the framework). TxVideo feeds the camera or the screen grab through a
// compose object into an encoder, chooses the send codec and its resolution limits from the
// far end's description, and follows the network with media down-speeding.
//
// How to use (the factory, with mediaMutex held):
// 1. Construct with the video session (a VideoStreamOwner) and its RTP session, then
//    registerObjects() so that the objects' reports reach the session.
// 2. The RTP session drives the streams: descriptions, reports, key-frame requests.
// 3. Delete the streams before the session; their framework objects go with them.
#pragma once

#include "client_core/media/client_core_media_codec_configuration.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/client_core_media_streams.h"
#include "client_core/media/media_factory.h"

#include <cstdint>

namespace ClientCore {
namespace Media {

// What a video stream needs of its video session: the report routing (the session is the
// receiver of its streams' object reports), the call's video event handler, the process-wide
// video sources and the video codec table.
class VideoStreamOwner : public MediaStatusReceiver
{
public:
    virtual VideoEventHandler* videoEventHandler() = 0;
    // The screen-grab source for extended video, the camera otherwise; null when none.
    virtual MediaSource* videoSource(bool extended) = 0;
    // The camera's call event handler (null clears it); a new one hears the mute state at once.
    virtual void setCameraCallEventHandler(VideoEventHandler* handler) = 0;
    virtual void enumerateVideoCodecs(CodecVisitor* visitor) = 0;
};

class RxVideo : public RxMedia, public virtual RxVideoInterface
{
public:
    RxVideo(VideoStreamOwner* videoSession, RtpSession* session, bool frameworkDisplay,
            const char* label, unsigned contentFlags);
    ~RxVideo() override;
    void receiveMedia() override { RxMedia::receiveMedia(); }
    void receiveMedia(unsigned multiplexId) override { RxMedia::receiveMedia(multiplexId); }
    void stopReceiveMedia() override { RxMedia::stopReceiveMedia(); }
    void getStatistics(MediaStatistics* statistics) override { RxMedia::getStatistics(statistics); }
    void registerObjects() override;
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_VIDEO; }
    void senderReport(const Rtcp::SenderReport* report) override;
    void generateCapabilities(unsigned* nextPayloadType, MediaDescription* description,
                              bool withFingerprint) const override;
    // Null in the framework-display configuration (no bitmapifier).
    videosurface* getRxVideoSurface(unsigned long long time, int width, int height) override;
    void setDisplay(RxVideoDisplay* display, BITMAPIFIER_FORMAT format) override;
    void clearDisplay() { m_display = nullptr; }
    // A picture loss indication to the far end for the stream's last reported SSRC.
    void keyframe();
    void sendZvEvent(const ZvEvent* event) override { RxMedia::sendZvEvent(event); }
    void sendBackchannelMessage(const unsigned char* data, int length) override
    {
        RxMedia::sendBackchannelMessage(data, length);
    }

    VideoStreamOwner* m_videoSession;
    RxVideoDisplay* m_display = nullptr;
    uint64_t m_bitmapifier = 0;
    uint64_t m_output = 0;
};

class TxVideo : public TxMedia, public virtual TxVideoInterface
{
public:
    TxVideo(VideoStreamOwner* videoSession, RtpSession* session, bool extended);
    TxVideo(VideoStreamOwner* videoSession, RtpSession* session, bool extended, uint64_t instance);
    ~TxVideo() override;
    void sendMedia(bool on) override { TxMedia::sendMedia(on); }
    void sendMediaWithMultiplexId(unsigned id) override { TxMedia::sendMediaWithMultiplexId(id); }
    void getStatistics(MediaStatistics* statistics) override { TxMedia::getStatistics(statistics); }
    void registerObjects() override;
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_VIDEO; }
    void refreshSendMedia() override;
    void configureEncoders() override;
    void setRemoteMediaDescription(const MediaDescription*) override { configureEncoders(); }
    void handleZvEvent(const ZvEvent* event) override;
    void receiverReport(const Rtcp::ReceiverReport* report) override;
    void applyDownspeedingResult(const MediaDownspeeding::Result* result) override;
    void setDiscoveredMtu(unsigned mtu) override;
    void setRawChannelBandwidth(unsigned bandwidth) override;
    bool ownsObject(uint64_t handle) const override
    {
        return handle != 0 && (handle == m_compose || handle == m_encoder);
    }
    void handleStatus(uint64_t object, const ObjectState* state) override;
    void keyframeRequest() override;
    // "control\niframe" to the encoder, when it exists.
    void keyframe() override;
    // A mouse event's position made relative to the pane and scaled to the source; false when
    // it lies outside the pane or the pane is not known. Other events are left as they are.
    bool mapZvEventToSourceSize(ZvEvent* event) const;

    VideoStreamOwner* m_videoSession;
    bool m_extended;
    MediaSource* m_source = nullptr;
    uint64_t m_compose = 0;
    bool m_started = false;
    MediaCodec::MEDIA_CODEC_CODEC m_configuredCodec = MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN;
    uint32_t m_configuredClockRate = 0;
    bool m_encoderConfigured = false; // the configured codec reached the encoder
    MediaDownspeeding m_downspeeding;
    uint32_t m_maximumBitRate = 0;
    uint32_t m_discoveredMtu = 1200;
    uint32_t m_rawChannelBandwidth = 0;
    uint32_t m_bitRate = 0;
    uint32_t m_pacingRate = 0;
    uint32_t m_maxPacketSize = 0;
    uint64_t m_lastReportTime = 0;
    uint32_t m_paneX = 0, m_paneY = 0, m_paneWidth = 0, m_paneHeight = 0;
    uint32_t m_paneSourceWidth = 0, m_paneSourceHeight = 0;

private:
    void init(bool extended);
    void sendResolutionChoices(const MediaCodec* codec, uint32_t level);
};

} // namespace Media
} // namespace ClientCore
