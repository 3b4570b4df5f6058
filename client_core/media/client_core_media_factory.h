// The media factory: the one way from the media sessions of calls and the video displays to
// the RTP sessions, the audio and video sessions on them and their streams.
//
// How to use:
// 1. defaultMediaFactory() (media_factory.h) returns the process's factory.
// 2. createRtpSession, then createAudioSession / createVideoSession on it; the session
//    descriptions go through generate / setLocal / setRemoteSessionDescription.
// 3. Every get(Rx|Tx)... returns with mediaMutex held: call releaseMediaObject when done. The
//    handle forms release it themselves and return null when the handle is stale.
#pragma once

#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/client_core_media_video_streams.h"
#include "client_core/media/media_factory.h"

#include <cstdint>
#include <memory>

namespace ClientCore {
namespace Media {

class RtpSession;
class RxAudio;
class TxAudio;

class AudioSession : public AudioSessionInterface, public MediaStatusReceiver
{
public:
    void handleStatus(uint64_t object, const ObjectState* state) override;

    RtpSession* m_rtpSession = nullptr;
    RxAudio* m_rx = nullptr;
    TxAudio* m_tx = nullptr;
    AudioEventHandler* m_handler = nullptr;
    uint32_t m_handle = 0;
};

class RxWhiteboard;
class TxWhiteboard;

// The streams of a video session reach their objects' reports, the call's video event handler,
// the video sources and the codec table through it (client_core_media_video_session.cpp).
class VideoSession : public VideoSessionInterface, public VideoStreamOwner
{
public:
    ~VideoSession() override;
    void handleStatus(uint64_t object, const ObjectState* state) override;
    VideoEventHandler* videoEventHandler() override { return m_handler; }
    MediaSource* videoSource(bool extended) override;
    void setCameraCallEventHandler(VideoEventHandler* handler) override;
    void enumerateVideoCodecs(CodecVisitor* visitor) override;

    RtpSession* m_rtpSession = nullptr;
    uint32_t m_handle = 0;
    // The video streams and the whiteboard streams join here when they are made.
    RxVideo* m_rxVideo = nullptr;
    TxVideo* m_txVideo = nullptr;
    VideoEventHandler* m_handler = nullptr;
    RxWhiteboard* m_rxWhiteboard = nullptr;
    TxWhiteboard* m_txWhiteboard = nullptr;
    std::shared_ptr<whiteboard::ClientModel> m_whiteboardModel;
    uint64_t m_whiteboardModelId = 0; // the framework's registry id of the model
    uint64_t m_whiteboardClient = 0;  // the whiteboard_client object
};

class DefaultMediaFactory : public MediaFactoryInterface
{
public:
    void getMediaOptions(MediaOptions* options, RtpSessionInterface** sessions,
                         unsigned count) override;
    void configureTurnServer(
        const ZvManagementClientMessages::TurnServerResponse* configuration) override;
    void deconfigureTurnServer() override;
    RtpSessionInterface* createRtpSession(const RtpSessionCreateParameters* parameters,
                                          RtpSessionOwner* owner, void* user) override;
    void deleteRtpSession(RtpSessionInterface* session) override;
    void configureRtpSession(RtpSessionInterface* session, unsigned txBandwidth) override;
    void reinitialiseRtpSession(RtpSessionInterface* session) override;
    AudioSessionInterface* createAudioSession(const AudioSessionCreateParameters* parameters,
                                              AudioEventHandler* handler, void* user) override;
    void deleteAudioSession(AudioSessionInterface* session) override;
    unsigned long getSafePointer(AudioSessionInterface* session) override;
    VideoSessionInterface* createVideoSession(const VideoSessionCreateParameters* parameters,
                                              VideoEventHandler* videoHandler,
                                              WhiteboardEventHandler* whiteboardHandler,
                                              void* user) override;
    void deleteVideoSession(VideoSessionInterface* session) override;
    unsigned long getSafePointer(VideoSessionInterface* session) override;
    BfcpInterface* createBfcp(void* user) override;
    void deleteBfcp(BfcpInterface* bfcp) override;
    SessionDescription* generateSessionDescription(RtpSessionInterface** sessions, unsigned count,
                                                   BfcpInterface* bfcp,
                                                   bool withFingerprint) override;
    void setLocalSessionDescription(const SessionDescription* description,
                                    RtpSessionInterface** sessions, unsigned count,
                                    BfcpInterface* bfcp) override;
    void setRemoteSessionDescription(const SessionDescription* description,
                                     RtpSessionInterface** sessions, unsigned count,
                                     BfcpInterface* bfcp) override;
    void writeDebug(TextWriter* writer, VideoSessionInterface* session) override;
    void writeDebug(TextWriter* writer, AudioSessionInterface* session) override;
    RxVideoInterface* getRxVideo(VideoSessionInterface* session) override;
    RxVideoInterface* getRxVideo(unsigned long handle) override;
    TxVideoInterface* getTxVideo(VideoSessionInterface* session) override;
    TxVideoInterface* getTxVideo(unsigned long handle) override;
    void resetWhiteboard(VideoSessionInterface* session) override;
    RxWhiteboardInterface* getRxWhiteboard(VideoSessionInterface* session) override;
    RxWhiteboardInterface* getRxWhiteboard(unsigned long handle) override;
    TxWhiteboardInterface* getTxWhiteboard(VideoSessionInterface* session) override;
    TxWhiteboardInterface* getTxWhiteboard(unsigned long handle) override;
    RxAudioInterface* getRxAudio(AudioSessionInterface* session) override;
    RxAudioInterface* getRxAudio(unsigned long handle) override;
    TxAudioInterface* getTxAudio(AudioSessionInterface* session) override;
    TxAudioInterface* getTxAudio(unsigned long handle) override;
    void releaseMediaObject(MediaInterface* object) override;
    bool audioMuted() override;
    bool videoMuted() override;

private:
    static void joinNewWhiteboard(VideoSession* session);
    // Takes mediaMutex; the session of a live handle, or null with the lock released.
    AudioSession* lockAudio(unsigned long handle);
    VideoSession* lockVideo(unsigned long handle);
};

} // namespace Media
} // namespace ClientCore
