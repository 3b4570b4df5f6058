// The video sources of the media side: the camera source over the framework's "video_io"
// object with the cameras it reports, the screen grab used for presentations, the self-view
// bitmapifier the display windows read, the CPU-usage presets and the video codec table.
//
// How to use:
// 1. videoInit(remoteCamera) once (init does it): the camera object asks for its cameras; the
//    end of each complete camera list chooses one when none is chosen.
// 2. The settings UI: setVideoDeviceEventHandler, enumerateVideoSources, setVideoSource.
// 3. A self view: setSelfViewBitmapifierFormat, incrementSelfViewCount while shown (the camera
//    runs), getSelfViewVideoSurface on each repaint, decrementSelfViewCount when hidden.
// Locks: the camera set, the choice, the flags and the handler pointers are kept under the
// devices lock (devicesLock()); handlers are called after it is released.
#pragma once

#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/media_factory.h"

#include <cstdint>
#include <set>

struct videosurface;

namespace ClientCore {
namespace Media {

class VideoDeviceEventHandler
{
public:
    virtual ~VideoDeviceEventHandler() = default;
    virtual void newVideoSource(unsigned handle) = 0;
    virtual void videoSourceRemoved(unsigned handle) = 0;
    // 4294967295 when no camera is chosen.
    virtual void videoSourceChosen(unsigned handle) = 0;
};

enum CPU_USAGE {
    CPU_USAGE_LOW = 0,
    CPU_USAGE_BALANCED = 1,
    CPU_USAGE_HIGH = 2,
};

struct VideoSourceResolution
{
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_frameRate10; // tenths of a frame per second
};

enum { MAX_VIDEO_RESOLUTIONS = 32 };

class CameraDevice : public MediaDeviceInterface
{
public:
    CameraDevice(const char* name, const char* deviceName);
    ~CameraDevice() override;
    void getName(char* buffer, unsigned long size) const override;
    bool getDeviceName(char* buffer, unsigned long size) const override;
    bool isDefaultDevice() const override { return false; }
    unsigned getHandle() const override { return m_handle; }
    // Keeps the first 32, sorted by area (smaller first).
    void setResolutions(const VideoSourceResolution* resolutions, unsigned count);

    char m_name[DEVICE_TEXT_LENGTH];
    char m_deviceName[DEVICE_TEXT_LENGTH];
    VideoSourceResolution m_resolutions[MAX_VIDEO_RESOLUTIONS];
    unsigned m_resolutionCount = 0;
    bool m_seen = false;
    unsigned m_handle;
};

int compareResolutions(const void* a, const void* b);

class VideoSource : public MediaSource
{
public:
    VideoSource();
    explicit VideoSource(uint64_t instance);
    videosurface* getSelfViewVideoSurface(unsigned long long time, int width, int height);
    void setSelfViewBitmapifierFormat(BITMAPIFIER_FORMAT format);
    void incrementSelfViewCount();
    void decrementSelfViewCount();

    unsigned m_selfViewCount = 0;
    uint64_t m_bitmapifier = 0;
};

class CameraSource : public VideoSource
{
public:
    explicit CameraSource(uint64_t instance);
    ~CameraSource() override;
    void handleStatus(const ObjectState* state) override;
    void setCamera(CameraDevice* camera);
    void setUserEventHandler(VideoEventHandler* handler);
    void setEventHandler(VideoEventHandler* handler);
    void start() override { refreshState(); }
    void stop() override { refreshState(); }
    void refreshState();
    void mute(bool muted) override;
    void setCpuUsage(CPU_USAGE usage);
    void showProperties(unsigned long long parentWindow);
    unsigned enumerateCameras(MediaDeviceEnumerator* enumerator);
    void writeDebug(TextWriter* writer);

    bool m_started = false;
    bool m_muted = false;
    VideoEventHandler* m_callHandler = nullptr;
    VideoEventHandler* m_processHandler = nullptr;
    std::set<CameraDevice*> m_cameras;
    CameraDevice* m_camera = nullptr;
};

// The 16 bytes sent with the grab's input command.
struct ScreenGrabParameters
{
    uint8_t m_window;
    uint8_t m_monitor;
    uint8_t m_unconfigured;
    uint8_t m_cursor;
    uint32_t m_monitorId;
    uint64_t m_windowId;
};
static_assert(sizeof(ScreenGrabParameters) == 16, "the grab record is 16 bytes");

class ScreenGrabSource : public VideoSource
{
public:
    ScreenGrabSource();
    void mute(bool) override {}
    void start() override;
    void stop() override;
    void setCpuUsage(CPU_USAGE usage);

    ScreenGrabParameters m_parameters;
};

// Start-up (init).
void videoInit(bool remoteCamera);
unsigned enumerateVideoSources(MediaDeviceEnumerator* enumerator);
void setVideoDeviceEventHandler(VideoDeviceEventHandler* handler);
// device is a camera this side reported (or null: none).
void setVideoSource(MediaDeviceInterface* device);
void setCpuUsage(CPU_USAGE usage);
void showCameraProperties(unsigned long long parentWindow);
// A referenced surface (the caller releases it), or null.
videosurface* getSelfViewVideoSurface(unsigned long long time, int width, int height);
void setSelfViewBitmapifierFormat(BITMAPIFIER_FORMAT format);
void incrementSelfViewCount();
void decrementSelfViewCount();
bool isVideoSource(uint64_t object);
void handleVideoSourceStatus(uint64_t object, const ObjectState* state);
void enumerateVideoCodecs(CodecVisitor* visitor);
void setVideoCodecs(const CodecConfiguration* rows, unsigned count);
void writeVideoDebug(TextWriter* writer);

// The sources the video streams use (null before videoInit).
CameraSource* cameraSource();
ScreenGrabSource* screenGrabSource();

} // namespace Media
} // namespace ClientCore
