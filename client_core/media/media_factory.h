// What the client core models and the desktop use of the client-core media side: start-up, the
// interface list, muting, the receivers of mute, volume and echo notifications, the screen
// grabber's configuration and the media factory through which models reach the media objects
// of a video session. The media side implements these (test programs link a fake).
//
// Media objects: getRxVideo / getRxWhiteboard / getTxWhiteboard take the media lock and return
// with it held when they return an object (released when they return null);
// releaseMediaObject gives the object and the lock back. Nothing that needs the media lock, and
// nothing that takes the models' events mutex, may be called in between.
#pragma once

#include "common/whiteboard/client_model.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"

#include <cstdint>

class LoggingInterface;
class SessionDescription;
class TextWriter;
class MemoryAllocator;
struct InterfaceStatus;
struct ZvEvent;
struct videosurface;

namespace ClientCore {
namespace Media {

struct MediaStatistics;

enum BITMAPIFIER_FORMAT {
    BITMAPIFIER_FORMAT_RGB32 = 0,
    BITMAPIFIER_FORMAT_YUV420 = 1,
};

// The address names the display of a received video; it carries no data.
struct RxVideoDisplay
{
};

// The base of every object handed out by the factory.
class MediaInterface
{
public:
    virtual ~MediaInterface() = default;
};

class RxVideoInterface : public MediaInterface
{
public:
    virtual void receiveMedia() {}
    virtual void receiveMedia(unsigned) {}
    virtual void stopReceiveMedia() {}
    virtual void getStatistics(MediaStatistics*) {}
    // Null: no display. Configures the bitmapifier for the format.
    virtual void setDisplay(RxVideoDisplay* display, BITMAPIFIER_FORMAT format) = 0;
    // The picture to show at that time and size, referenced for the caller (who releases it),
    // or null.
    virtual videosurface* getRxVideoSurface(unsigned long long time, int width, int height) = 0;
    virtual void sendZvEvent(const ZvEvent* event) = 0;
    virtual void sendBackchannelMessage(const unsigned char* data, int length) = 0;
};

class RxWhiteboardInterface : public MediaInterface
{
public:
    virtual void renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long time) = 0;
};

class TxWhiteboardInterface : public MediaInterface
{
public:
    virtual void sendMedia(bool on) {}
    virtual void sendMediaWithMultiplexId(unsigned multiplexId) {}
    // Whether a whiteboard codec was negotiated.
    virtual bool canSend() const { return false; }
    virtual void sendAnnotation(whiteboard::PenEvent& event, unsigned long long time) = 0;
};

class RtpSessionInterface;
class RtpSessionOwner;
class AudioEventHandler;
class VideoEventHandler;

// The sessions the factory makes for a media session; opaque outside the media side.
class AudioSessionInterface
{
public:
    virtual ~AudioSessionInterface() = default;
};
class VideoSessionInterface
{
public:
    virtual ~VideoSessionInterface() = default;
};
class BfcpInterface
{
public:
    virtual ~BfcpInterface() = default;
};
class WhiteboardEventHandler
{
public:
    virtual ~WhiteboardEventHandler() = default;
};

// The audio transmitter as a media session uses it: DTMF, whether it can send, switching it on
// and off, its statistics.
class TxAudioInterface : public MediaInterface
{
public:
    // True when the digits went out in-band (the RTP session can send).
    virtual bool sendDtmf(const char* digits) = 0;
    virtual bool canSend() const = 0;
    virtual void sendMedia(bool) {}
    virtual void sendMediaWithMultiplexId(unsigned) {}
    virtual void getStatistics(MediaStatistics*) {}
};

// The audio receiver and the video streams as the factory hands them out (the receive video's
// interface is RxVideoInterface above). The streams override these; the defaults do nothing.
class RxAudioInterface : public MediaInterface
{
public:
    virtual void receiveMedia() {}
    virtual void receiveMedia(unsigned) {}
    virtual void stopReceiveMedia() {}
    virtual void getStatistics(MediaStatistics*) {}
};
class TxVideoInterface : public MediaInterface
{
public:
    virtual void sendMedia(bool) {}
    virtual void sendMediaWithMultiplexId(unsigned) {}
    // An intra frame from the encoder.
    virtual void keyframe() {}
    virtual void getStatistics(MediaStatistics*) {}
};

// Copied into every session offer.
struct MediaOptions
{
    bool m_latchVideoStreams;
    bool m_disableDtlsAes;
};

struct RtpSessionCreateParameters
{
    bool m_multiplexRtcp;
    bool m_iceEnabled;
    bool m_lyncCompatibility;
    bool m_reducedSizeRtcp;
    bool m_fastRtcp;
    uint32_t m_videoReceiveBandwidth;  // bits per second; 0: none
    uint32_t m_videoTransmitBandwidth; // bits per second; 0: none
};

struct AudioSessionCreateParameters
{
    RtpSessionInterface* m_rtpSession;
};

struct VideoSessionCreateParameters
{
    uint32_t m_contentFlags;
    char m_label[33];
    RtpSessionInterface* m_rtpSession;
    bool m_extended;
    bool m_frameworkDisplay;
};

class MediaFactoryInterface
{
public:
    virtual ~MediaFactoryInterface() = default;
    // Both options false, whatever sessions are given.
    virtual void getMediaOptions(MediaOptions* options, RtpSessionInterface** sessions,
                                 unsigned count)
    {
        options->m_latchVideoStreams = false;
        options->m_disableDtlsAes = false;
    }
    // The media sessions' operations (the desktop's stand-in makes nothing).
    virtual RtpSessionInterface* createRtpSession(const RtpSessionCreateParameters* parameters,
                                                  RtpSessionOwner* owner, void* user)
    {
        return nullptr;
    }
    virtual void deleteRtpSession(RtpSessionInterface* session) {}
    virtual void configureRtpSession(RtpSessionInterface* session, unsigned txBandwidth) {}
    virtual void reinitialiseRtpSession(RtpSessionInterface* session) {}
    virtual AudioSessionInterface*
    createAudioSession(const AudioSessionCreateParameters* parameters, AudioEventHandler* handler,
                       void* user)
    {
        return nullptr;
    }
    virtual void deleteAudioSession(AudioSessionInterface* session) {}
    virtual VideoSessionInterface*
    createVideoSession(const VideoSessionCreateParameters* parameters,
                       VideoEventHandler* videoHandler, WhiteboardEventHandler* whiteboardHandler,
                       void* user)
    {
        return nullptr;
    }
    virtual void deleteVideoSession(VideoSessionInterface* session) {}
    // A new description the caller owns; null when none can be made.
    virtual SessionDescription* generateSessionDescription(RtpSessionInterface** sessions,
                                                           unsigned count, BfcpInterface* bfcp,
                                                           bool withFingerprint)
    {
        return nullptr;
    }
    virtual void setLocalSessionDescription(const SessionDescription* description,
                                            RtpSessionInterface** sessions, unsigned count,
                                            BfcpInterface* bfcp)
    {
    }
    virtual void setRemoteSessionDescription(const SessionDescription* description,
                                             RtpSessionInterface** sessions, unsigned count,
                                             BfcpInterface* bfcp)
    {
    }
    virtual void writeDebug(TextWriter* writer, VideoSessionInterface* session) {}
    virtual void writeDebug(TextWriter* writer, AudioSessionInterface* session) {}
    // Returns with the media lock held, also when it returns null; releaseMediaObject gives it
    // back.
    virtual TxAudioInterface* getTxAudio(AudioSessionInterface* session) { return nullptr; }
    // The sessions' safe-pointer handles (0 when the table was full).
    virtual unsigned long getSafePointer(AudioSessionInterface* session) { return 0; }
    virtual unsigned long getSafePointer(VideoSessionInterface* session) { return 0; }
    virtual BfcpInterface* createBfcp(void* user) { return nullptr; }
    virtual void deleteBfcp(BfcpInterface* bfcp) {}
    // A new whiteboard model and whiteboard_client object for the session's whiteboards.
    virtual void resetWhiteboard(VideoSessionInterface* session) {}
    // The getters below return with the media lock held; the handle forms release it and
    // return null for a stale handle.
    virtual RxVideoInterface* getRxVideo(VideoSessionInterface* session) { return nullptr; }
    virtual TxVideoInterface* getTxVideo(VideoSessionInterface* session) { return nullptr; }
    virtual TxVideoInterface* getTxVideo(unsigned long handle) { return nullptr; }
    virtual RxWhiteboardInterface* getRxWhiteboard(VideoSessionInterface* session)
    {
        return nullptr;
    }
    virtual TxWhiteboardInterface* getTxWhiteboard(VideoSessionInterface* session)
    {
        return nullptr;
    }
    virtual RxAudioInterface* getRxAudio(AudioSessionInterface* session) { return nullptr; }
    virtual RxAudioInterface* getRxAudio(unsigned long handle) { return nullptr; }
    virtual TxAudioInterface* getTxAudio(unsigned long handle) { return nullptr; }
    virtual void
    configureTurnServer(const ZvManagementClientMessages::TurnServerResponse* configuration) = 0;
    virtual void deconfigureTurnServer() = 0;
    virtual bool audioMuted() = 0;
    virtual bool videoMuted() = 0;
    // A handle: generation (top 8 bits), sequence (next 8), table slot (low 16). A stale or
    // unknown handle yields null.
    virtual RxVideoInterface* getRxVideo(unsigned long handle) = 0;
    virtual RxWhiteboardInterface* getRxWhiteboard(unsigned long handle) = 0;
    virtual TxWhiteboardInterface* getTxWhiteboard(unsigned long handle) = 0;
    virtual void releaseMediaObject(MediaInterface* object) = 0;
};

// Receivers of the media layer's notifications (media threads).
class AudioEventHandler
{
public:
    virtual ~AudioEventHandler() = default;
    virtual void audioMuteChange(bool muted) = 0;
    virtual void audioVolumeChanged(uint8_t volume) = 0;
    virtual void audioEchoStatus(bool echo) = 0;
};

class VideoEventHandler
{
public:
    virtual ~VideoEventHandler() = default;
    virtual void videoMuteChange(bool muted) = 0;
};

struct ScreenScraperConfiguration
{
    bool m_windowGiven;
    uint64_t m_windowId;
    bool m_monitorGiven;
    uint32_t m_monitorId;
};

// Start-up: locks, device table, status thread, media object kinds and the media framework
// (in-process, or a local and a remote instance with remoteCamera).
void init(const InterfaceStatus* interfaces, unsigned count, unsigned preferred,
          MemoryAllocator* allocator, LoggingInterface* logger, bool remoteCamera);
void reconfigureInterfaces(const InterfaceStatus* interfaces, unsigned count, unsigned preferred);
// The process-wide factory; never null.
MediaFactoryInterface* defaultMediaFactory();

// Null removes the receiver.
void setAudioEventHandler(AudioEventHandler* handler);
void setVideoEventHandler(VideoEventHandler* handler);

void muteAudioSource(bool mute);
void muteAudioSink(bool mute);
void muteVideo(bool mute);
bool audioMuted();
bool videoMuted();

void configureScreenScraper(const ScreenScraperConfiguration* configuration);

// What the desktop's debug menu and debug windows use.
enum MEDIA_ACTIVITY_STATE {
    MEDIA_ACTIVITY_STATE_RUNNING = 0,
    MEDIA_ACTIVITY_STATE_IDLE = 1,
    MEDIA_ACTIVITY_STATE_SLEEP = 2,
};
// Tells the media framework the activity state.
void setActivityState(MEDIA_ACTIVITY_STATE state);
// Sends a debug command text to the media framework.
void sendMfDebug(const char* command);
// Writes the media side's debug text into the sink.
void writeDebug(TextWriter* writer);

} // namespace Media
} // namespace ClientCore
