// The camera source, the screen-grab source, the self view and the video codec table.
#include "client_core/media/client_core_media_video.h"

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/media_stand_in.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/kinds/mf_video_bitmapifier.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_remote.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace ClientCore {
namespace Media {

namespace {

typedef MediaCodec MC;

const CodecConfiguration k_defaultVideoCodecs[] = {
    {"H.264", MC::MEDIA_CODEC_CODEC_H264, 90000, 255, 4000000, 8, true, true},
    {"H.264UC", MC::MEDIA_CODEC_CODEC_X_H264UC, 90000, 255, 4000000, 8, false, false},
    {"H.263", MC::MEDIA_CODEC_CODEC_H263, 90000, 34, 2000000, 8, false, false},
    {"H.263+", MC::MEDIA_CODEC_CODEC_H263_1998, 90000, 255, 2000000, 8, false, false},
    {"H.261", MC::MEDIA_CODEC_CODEC_H261, 90000, 31, 1000000, 8, false, false},
    {"VP8", MC::MEDIA_CODEC_CODEC_VP8, 90000, 255, 4000000, 8, false, false},
    {"H.265", MC::MEDIA_CODEC_CODEC_H265, 90000, 255, 4000000, 8, false, false},
    {"rtv", MC::MEDIA_CODEC_CODEC_X_RTVC1, 90000, 255, 4000000, 8, false, false},
};

struct VideoState
{
    CameraSource* m_camera = nullptr;
    ScreenGrabSource* m_grab = nullptr;
    VideoDeviceEventHandler* m_deviceHandler = nullptr; // under devicesLock()
    CodecTable m_codecs{k_defaultVideoCodecs};
};

VideoState& video()
{
    static VideoState* s = new VideoState; // outlives the status thread
    return *s;
}

// Handler calls made once the devices lock is released.
typedef std::vector<std::function<void()>> Notices;

void runNotices(Notices* notices)
{
    if (notices->empty())
        return;
    std::lock_guard<std::recursive_mutex> hold(deviceNoticesLock());
    for (auto& call : *notices)
        call();
    notices->clear();
}

void awaitNotices()
{
    std::lock_guard<std::recursive_mutex> hold(deviceNoticesLock());
}

Notices* g_pending = nullptr; // the notices of the operation in progress (devices lock)

void notify(std::function<void()> call)
{
    if (g_pending)
        g_pending->push_back(std::move(call));
    else
        call();
}

// Holds the devices lock and gathers notices, made after the lock goes (outermost holder).
class DeviceOperation
{
public:
    DeviceOperation() : m_hold(devicesLock())
    {
        if (g_pending == nullptr) {
            g_pending = &m_notices;
            m_outermost = true;
        }
    }
    ~DeviceOperation()
    {
        if (m_outermost)
            g_pending = nullptr;
        m_hold.unlock();
        runNotices(&m_notices);
    }

private:
    std::unique_lock<std::recursive_mutex> m_hold;
    Notices m_notices;
    bool m_outermost = false;
};

const char* yesNo(bool on)
{
    return on ? "yes" : "no";
}

void sendInput(uint64_t instance, uint64_t object, const CameraDevice* camera, const char* tail)
{
    char name[DEVICE_TEXT_LENGTH];
    copyDeviceText(name, sizeof name, camera->m_deviceName);
    sendMfCommand(instance, object, "input %s\n%s", name, tail);
}

} // namespace

// CameraDevice.

CameraDevice::CameraDevice(const char* name, const char* deviceName)
{
    copyDeviceText(m_name, sizeof m_name, name);
    copyDeviceText(m_deviceName, sizeof m_deviceName, deviceName);
    m_handle = allocateMediaDeviceHandle(this);
}

CameraDevice::~CameraDevice()
{
    releaseMediaDeviceHandle(m_handle);
}

void CameraDevice::getName(char* buffer, unsigned long size) const
{
    zv_sprintf(buffer, unsigned(size), "%s", m_name);
}

bool CameraDevice::getDeviceName(char* buffer, unsigned long size) const
{
    zv_sprintf(buffer, unsigned(size), "%s", m_deviceName);
    return true;
}

int compareResolutions(const void* a, const void* b)
{
    auto* x = static_cast<const VideoSourceResolution*>(a);
    auto* y = static_cast<const VideoSourceResolution*>(b);
    uint64_t areaX = uint64_t(x->m_width) * x->m_height;
    uint64_t areaY = uint64_t(y->m_width) * y->m_height;
    return areaX < areaY ? -1 : areaX > areaY ? 1 : 0;
}

void CameraDevice::setResolutions(const VideoSourceResolution* resolutions, unsigned count)
{
    m_resolutionCount = count < MAX_VIDEO_RESOLUTIONS ? count : unsigned(MAX_VIDEO_RESOLUTIONS);
    memcpy(m_resolutions, resolutions, m_resolutionCount * sizeof *resolutions);
    qsort(m_resolutions, m_resolutionCount, sizeof *m_resolutions, compareResolutions);
}

// VideoSource.

VideoSource::VideoSource() = default;

VideoSource::VideoSource(uint64_t instance) : MediaSource(instance) {}

videosurface* VideoSource::getSelfViewVideoSurface(unsigned long long time, int width, int height)
{
    uint64_t bitmapifier;
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        bitmapifier = m_bitmapifier;
    }
    if (bitmapifier == 0)
        return nullptr;
    return mf_provide_surface(getLocalHandle(), bitmapifier, time, width, height);
}

void VideoSource::setSelfViewBitmapifierFormat(BITMAPIFIER_FORMAT format)
{
    DeviceOperation operation;
    uint64_t local = getLocalHandle();
    if (m_bitmapifier == 0) {
        m_bitmapifier = createMfObject(local, "video_bitmapifier");
        mf_remote_connect(m_instance, local, m_source, 1, m_bitmapifier, 0);
    }
    if (format == BITMAPIFIER_FORMAT_RGB32)
        sendMfCommand(local, m_bitmapifier, "configure\nformats rgb32\n");
    else if (format == BITMAPIFIER_FORMAT_YUV420)
        sendMfCommand(local, m_bitmapifier, "configure\nformats yuv420\n");
}

void VideoSource::incrementSelfViewCount()
{
    DeviceOperation operation;
    if (m_selfViewCount++ == 0)
        start();
}

void VideoSource::decrementSelfViewCount()
{
    DeviceOperation operation;
    ZV_ASSERT(m_selfViewCount != 0);
    if (--m_selfViewCount == 0) {
        stop();
        if (m_bitmapifier)
            sendMfCommand(getLocalHandle(), m_bitmapifier, "reset");
    }
}

// CameraSource.

CameraSource::CameraSource(uint64_t instance) : VideoSource(instance)
{
    m_source = createMfObject(instance, "video_io");
    sendMfCommand(instance, m_source, "diagnostics\nenabled yes\n");
    sendMfCommand(instance, m_source, "enumerate_devices\n");
}

CameraSource::~CameraSource()
{
    for (CameraDevice* camera : m_cameras)
        delete camera;
}

void CameraSource::handleStatus(const ObjectState* state)
{
    DeviceOperation operation;
    const CameraEnumeration& e = state->m_cameras;
    VideoDeviceEventHandler* h = video().m_deviceHandler;
    if (e.m_firstSeen)
        for (CameraDevice* camera : m_cameras)
            camera->m_seen = false;
    for (unsigned i = 0; i < e.m_count && i < MAX_STATUS_CAMERAS; ++i) {
        const StatusCamera& entry = e.m_cameras[i];
        char friendly[DEVICE_TEXT_LENGTH];
        copyDeviceText(friendly, sizeof friendly, entry.m_friendlyName);
        CameraDevice* camera = nullptr;
        for (CameraDevice* c : m_cameras)
            if (strcmp(c->m_name, friendly) == 0)
                camera = c;
        bool created = false;
        if (camera == nullptr) {
            zv_printf("Creating new camera device\n");
            camera = new CameraDevice(friendly, entry.m_name);
            if (camera->m_handle == MEDIA_DEVICE_HANDLE_INVALID) {
                zv_printf("Camera %s skipped: the device table is full\n", friendly);
                delete camera;
                continue;
            }
            created = true;
        }
        camera->m_seen = true;
        VideoSourceResolution resolutions[MAX_CAMERA_RESOLUTIONS];
        unsigned count = entry.m_resolutionCount < MAX_CAMERA_RESOLUTIONS
                             ? entry.m_resolutionCount
                             : unsigned(MAX_CAMERA_RESOLUTIONS);
        for (unsigned r = 0; r < count; ++r)
            resolutions[r] = {entry.m_resolutions[r].m_width, entry.m_resolutions[r].m_height,
                              entry.m_resolutions[r].m_frameRate10};
        camera->setResolutions(resolutions, count);
        m_cameras.insert(camera);
        if (created && h) {
            unsigned handle = camera->m_handle;
            notify([h, handle] { h->newVideoSource(handle); });
        }
    }
    if (!e.m_lastSeen)
        return;
    bool chosenGone = false;
    for (auto it = m_cameras.begin(); it != m_cameras.end();) {
        CameraDevice* camera = *it;
        if (camera->m_seen) {
            ++it;
            continue;
        }
        if (h) {
            unsigned handle = camera->m_handle;
            notify([h, handle] { h->videoSourceRemoved(handle); });
        }
        if (camera == m_camera) {
            chosenGone = true;
            m_camera = nullptr;
        }
        delete camera;
        it = m_cameras.erase(it);
    }
    if (chosenGone || m_camera == nullptr)
        setCamera(m_cameras.empty() ? nullptr : *m_cameras.begin());
}

void CameraSource::setCamera(CameraDevice* camera)
{
    DeviceOperation operation;
    m_camera = camera;
    if (camera == nullptr) {
        sendMfCommand(m_instance, m_source, "input_off\n");
        m_started = false;
    } else if (m_started) {
        sendInput(m_instance, m_source, camera, "");
    } else {
        refreshState();
    }
    if (VideoDeviceEventHandler* h = video().m_deviceHandler) {
        unsigned handle = camera ? camera->m_handle : MEDIA_DEVICE_HANDLE_INVALID;
        notify([h, handle] { h->videoSourceChosen(handle); });
    }
}

void CameraSource::refreshState()
{
    DeviceOperation operation;
    bool run = m_selfViewCount != 0 || anyUsers();
    bool runMuted = anyUsers() && m_selfViewCount == 0 && !m_connected;
    if (run != m_started) {
        if (run && m_camera) {
            sendInput(m_instance, m_source, m_camera,
                      m_muted && m_selfViewCount == 0 ? "muted yes\n" : "muted no\n");
            m_started = true;
        } else {
            sendMfCommand(m_instance, m_source, "input_off\n");
            m_started = false;
        }
    } else if (m_started) {
        sendMfCommand(m_instance, m_source, "input_control\nmuted %s\n", yesNo(runMuted));
    }
}

void CameraSource::mute(bool muted)
{
    DeviceOperation operation;
    if (muted == m_muted)
        return;
    if (muted)
        disconnectAllUsers();
    else
        connectAllUsers();
    m_muted = muted;
    if (VideoEventHandler* p = m_processHandler)
        notify([p, muted] { p->videoMuteChange(muted); });
    if (VideoEventHandler* c = m_callHandler)
        notify([c, muted] { c->videoMuteChange(muted); });
    refreshState();
}

void CameraSource::setUserEventHandler(VideoEventHandler* handler)
{
    DeviceOperation operation;
    m_callHandler = handler;
    if (handler) {
        bool muted = m_muted;
        notify([handler, muted] { handler->videoMuteChange(muted); });
    }
}

void CameraSource::setEventHandler(VideoEventHandler* handler)
{
    DeviceOperation operation;
    m_processHandler = handler;
}

void CameraSource::setCpuUsage(CPU_USAGE usage)
{
    static const char* const k_presets[] = {
        "camera_resolution_control\ncpu_tradeoff low_cpu\nmax_width 1280\nmax_height 720",
        "camera_resolution_control\ncpu_tradeoff balanced\nmax_width 1280\nmax_height 720",
        "camera_resolution_control\ncpu_tradeoff high_cpu\nmax_width 1920\nmax_height 1080",
    };
    if (unsigned(usage) < 3)
        sendMfCommand(m_instance, m_source, "%s", k_presets[usage]);
}

void CameraSource::showProperties(unsigned long long parentWindow)
{
    sendMfCommand(m_instance, m_source, "show_camera_property_page\nparent_window_handle %L64u\n",
                  uint64_t(parentWindow));
}

unsigned CameraSource::enumerateCameras(MediaDeviceEnumerator* enumerator)
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    if (enumerator)
        for (CameraDevice* camera : m_cameras)
            enumerator->source(camera, camera == m_camera);
    return unsigned(m_cameras.size());
}

void CameraSource::writeDebug(TextWriter* writer)
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    writer->printf("Camera source\n");
    writer->printf("  Started: %s\n", yesNo(m_started));
    writer->printf("  Muted: %s\n", yesNo(m_muted));
    writer->printf("  Self view users: %u\n", m_selfViewCount);
}

// ScreenGrabSource.

ScreenGrabSource::ScreenGrabSource()
{
    memset(&m_parameters, 0, sizeof m_parameters);
    m_parameters.m_unconfigured = 1;
    m_parameters.m_cursor = 1;
    m_source = createMfObject(m_instance, "video_screen_grab");
    sendMfCommand(m_instance, m_source, "diagnostics\nenabled yes");
}

void ScreenGrabSource::start()
{
    ScreenGrabParameters parameters;
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        parameters = m_parameters;
    }
    zv_printf("configuring screen grab  window:%p \n",
              reinterpret_cast<void*>(uintptr_t(parameters.m_windowId)));
    sendMfCommand(m_instance, m_source, reinterpret_cast<const uint8_t*>(&parameters),
                  sizeof parameters, "input\n");
}

void ScreenGrabSource::stop()
{
    sendMfCommand(m_instance, m_source, "input_off");
}

void ScreenGrabSource::setCpuUsage(CPU_USAGE usage)
{
    static const char* const k_tradeoffs[] = {"low_cpu", "balanced", "high_cpu"};
    if (unsigned(usage) < 3)
        sendMfCommand(m_instance, m_source, "grab_control\ncpu_tradeoff %s\n", k_tradeoffs[usage]);
}

// Process-wide functions.

void videoInit(bool remoteCamera)
{
    uint64_t instance = remoteCamera ? getRemoteHandle() : getLocalHandle();
    if (remoteCamera)
        zv_printf("Remote Camera Enabled, using Remote Handle %L64u\n", instance);
    else
        zv_printf("Local Camera Enabled, using Local Handle %L64u\n", instance);
    CameraSource* camera = new CameraSource(instance);
    ScreenGrabSource* grab = new ScreenGrabSource();
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        video().m_camera = camera;
        video().m_grab = grab;
    }
    setVideoSourceRoute(isVideoSource, handleVideoSourceStatus);
}

CameraSource* cameraSource()
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    return video().m_camera;
}

ScreenGrabSource* screenGrabSource()
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    return video().m_grab;
}

unsigned enumerateVideoSources(MediaDeviceEnumerator* enumerator)
{
    CameraSource* camera = cameraSource();
    return camera ? camera->enumerateCameras(enumerator) : 0;
}

void setVideoDeviceEventHandler(VideoDeviceEventHandler* handler)
{
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        video().m_deviceHandler = handler;
    }
    awaitNotices();
}

void setVideoEventHandler(VideoEventHandler* handler)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->setVideoEventHandler(handler);
    if (CameraSource* camera = cameraSource())
        camera->setEventHandler(handler);
    awaitNotices();
}

void setVideoSource(MediaDeviceInterface* device)
{
    CameraSource* source = cameraSource();
    if (source == nullptr)
        return;
    DeviceOperation operation;
    // Only cameras of this source are taken: a device from elsewhere would be misread.
    CameraDevice* camera = nullptr;
    for (CameraDevice* c : source->m_cameras)
        if (c == device)
            camera = c;
    if (device != nullptr && camera == nullptr)
        return;
    source->setCamera(camera);
}

void muteVideo(bool mute)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->muteVideo(mute);
    if (CameraSource* camera = cameraSource())
        camera->mute(mute);
}

bool videoMuted()
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->videoMuted();
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    return video().m_camera ? video().m_camera->m_muted : false;
}

void setCpuUsage(CPU_USAGE usage)
{
    if (CameraSource* camera = cameraSource())
        camera->setCpuUsage(usage);
    if (ScreenGrabSource* grab = screenGrabSource())
        grab->setCpuUsage(usage);
}

void showCameraProperties(unsigned long long parentWindow)
{
    if (CameraSource* camera = cameraSource())
        camera->showProperties(parentWindow);
}

videosurface* getSelfViewVideoSurface(unsigned long long time, int width, int height)
{
    CameraSource* camera = cameraSource();
    return camera ? camera->getSelfViewVideoSurface(time, width, height) : nullptr;
}

void setSelfViewBitmapifierFormat(BITMAPIFIER_FORMAT format)
{
    if (CameraSource* camera = cameraSource())
        camera->setSelfViewBitmapifierFormat(format);
}

void incrementSelfViewCount()
{
    if (CameraSource* camera = cameraSource())
        camera->incrementSelfViewCount();
}

void decrementSelfViewCount()
{
    if (CameraSource* camera = cameraSource())
        camera->decrementSelfViewCount();
}

void configureScreenScraper(const ScreenScraperConfiguration* configuration)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->configureScreenScraper(configuration);
    ScreenGrabSource* grab = screenGrabSource();
    if (grab == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    ScreenGrabParameters& p = grab->m_parameters;
    p.m_window = configuration->m_windowGiven ? 1 : 0;
    p.m_windowId = configuration->m_windowId;
    p.m_monitor = configuration->m_monitorGiven ? 1 : 0;
    p.m_monitorId = configuration->m_monitorId;
    p.m_unconfigured = 0;
    p.m_cursor = 1;
    char value[64] = "";
    if (zv_configfile_get_string_parameter("grab_cursor", value, sizeof value)) {
        if (strcmp(value, "yes") == 0 || strcmp(value, "true") == 0) {
            p.m_cursor = 1;
            zv_printf("setting cursor grab to true (config file override)\n");
        } else if (strcmp(value, "no") == 0 || strcmp(value, "false") == 0) {
            p.m_cursor = 0;
            zv_printf("setting cursor grab to false (config file override)\n");
        } else {
            zv_printf("found invalid grab_cursor line in config file (value '%s')\n", value);
        }
    }
    zv_printf("%s cursor\n", p.m_cursor ? "grabbing" : "not grabbing");
}

bool isVideoSource(uint64_t object)
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    VideoState& v = video();
    return object != 0 && ((v.m_camera && v.m_camera->isThisMediaSource(object)) ||
                           (v.m_grab && v.m_grab->isThisMediaSource(object)));
}

void handleVideoSourceStatus(uint64_t object, const ObjectState* state)
{
    CameraSource* camera = cameraSource();
    if (camera && camera->isThisMediaSource(object))
        camera->handleStatus(state);
}

void enumerateVideoCodecs(CodecVisitor* visitor)
{
    video().m_codecs.visit(visitor);
}

void setVideoCodecs(const CodecConfiguration* rows, unsigned count)
{
    video().m_codecs.set(rows, count);
}

void writeVideoDebug(TextWriter* writer)
{
    if (CameraSource* camera = cameraSource())
        camera->writeDebug(writer);
}

} // namespace Media
} // namespace ClientCore
