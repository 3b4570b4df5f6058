#include "client_core/media/client_core_media.h"

#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_private.h"
#include "client_core/media/client_core_media_rtp_session.h"

#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/client_core_media_video.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "client_core/media/media_factory.h"
#include "client_core/media/media_stand_in.h"
#include "common/logging/logging_interface.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/media_framework/mf_remote.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace ClientCore {
namespace Media {

ZvMutex* mediaMutex = nullptr;
MemoryAllocator* mediaMemoryAllocator = nullptr;
LoggingInterface* mediaLoggingInterface = nullptr;
SafePointerTable* audioSafePointers = nullptr;
SafePointerTable* videoSafePointers = nullptr;

namespace {

enum { MEDIA_TEXT_SIZE = 16384, TRACE_SCRATCH_SIZE = 16896 };

struct SocketEntry
{
    RtpSession* m_session;
    MEDIA_TYPE m_type;
};

struct MediaState
{
    ZvNativeSemaphoreImplementation* m_initialisedLocal = nullptr;
    ZvNativeSemaphoreImplementation* m_initialisedRemote = nullptr;
    std::atomic<uint64_t> m_localHandle{0};
    std::atomic<uint64_t> m_remoteHandle{0};
    std::atomic<uint64_t> m_nextObjectHandle{1};
    std::atomic<bool> m_ready{false};

    std::map<uint64_t, SocketEntry> m_socketMap;
    std::set<RtpSession*> m_rtpSessions; // under mediaMutex

    MediaDeviceInterface* m_devices[MEDIA_DEVICE_SLOTS] = {};

    std::mutex m_textLock; // the three texts
    char m_debugText[MEDIA_TEXT_SIZE] = "";
    char m_traceText[MEDIA_TEXT_SIZE] = "";
    char m_diagnosticsText[MEDIA_TEXT_SIZE] = "";
};

MediaState& media()
{
    static MediaState* s = new MediaState; // outlives the framework's threads
    return *s;
}

// Keeps the last MEDIA_TEXT_SIZE - 1 characters of `text`.
void keepTail(char* out, const char* text)
{
    size_t length = strlen(text);
    if (length > MEDIA_TEXT_SIZE - 1)
        text += length - (MEDIA_TEXT_SIZE - 1);
    memmove(out, text, strlen(text) + 1);
}

} // namespace

std::recursive_mutex& devicesLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex; // outlives every thread
    return *lock;
}

std::mutex& socketMutex()
{
    static std::mutex* mutex = new std::mutex; // outlives the framework's threads
    return *mutex;
}

uint64_t createMfObject(uint64_t instance, const char* kind)
{
    uint64_t handle = media().m_nextObjectHandle.fetch_add(1);
    sendMfCommand(instance, 0, "create %s\nhandle %L64u", kind, handle);
    return handle;
}

void destroyMfObject(uint64_t instance, uint64_t handle)
{
    sendMfCommand(instance, 0, "destroy\nhandle %L64u", handle);
}

uint64_t getLocalHandle()
{
    return media().m_localHandle;
}

uint64_t getRemoteHandle()
{
    return media().m_remoteHandle;
}

void mfInstanceRegistered(uint64_t instance)
{
    media().m_localHandle = instance;
    if (media().m_initialisedLocal)
        zv_native_semaphore_post(media().m_initialisedLocal);
}

void mfRemoteInstanceRegistered(uint64_t instance)
{
    media().m_remoteHandle = instance;
    if (media().m_initialisedRemote)
        zv_native_semaphore_post(media().m_initialisedRemote);
}

void instanceRegistered(uint64_t instance)
{
    if ((instance >> 8) & 0xFF) {
        if (media().m_remoteHandle == 0) {
            zv_printf("Registering Remote Handle %L64u\n", instance);
            mfRemoteInstanceRegistered(instance);
        }
    } else if (media().m_localHandle == 0) {
        zv_printf("Registering Local Handle %L64u\n", instance);
        mfInstanceRegistered(instance);
    }
}

void rtpSessionCreated(RtpSession* session)
{
    media().m_rtpSessions.insert(session);
}

void rtpSessionDestroyed(RtpSession* session)
{
    media().m_rtpSessions.erase(session);
}

unsigned rtpSessionCount()
{
    return unsigned(media().m_rtpSessions.size());
}

void interfacesChangedForAllSessions()
{
    for (RtpSession* session : media().m_rtpSessions)
        session->interfacesChanged();
}

void addSocket(uint64_t objectHandle, RtpSession* session, MEDIA_TYPE type)
{
    std::lock_guard<std::mutex> hold(socketMutex());
    media().m_socketMap.emplace(objectHandle, SocketEntry{session, type});
}

void removeSocket(uint64_t objectHandle)
{
    std::lock_guard<std::mutex> hold(socketMutex());
    media().m_socketMap.erase(objectHandle);
}

bool parseMediaControlSsrc(const char* channel, uint32_t* ssrc)
{
    const char* at = strstr(channel, "Ssrc ");
    if (at == nullptr)
        return false;
    at += 5;
    uint32_t value = 0;
    unsigned digits = 0;
    for (; at[digits] != 0 && at[digits] != '\n'; ++digits) {
        char c = at[digits];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return false;
        if (digits == 8)
            return false; // more than 32 bits
        value = value << 4 | d;
    }
    if (digits == 0)
        return false;
    *ssrc = value;
    return true;
}

namespace {

// Media-control messages (a decoder's hello, out-of-sync and acknowledgements) that came while
// mediaMutex was busy. The framework's worker never waits for that lock, so the network loop,
// which may, sends them. Guarded by socketMutex; bounded, the oldest going first.
struct PendingControl
{
    uint64_t m_object;
    uint32_t m_ssrc;
    std::vector<uint8_t> m_bytes;
};
const size_t PENDING_CONTROL_LIMIT = 64;

std::deque<PendingControl>& pendingControl()
{
    static auto* queue = new std::deque<PendingControl>; // outlives the framework's threads
    return *queue;
}

void sendPendingControl(void*)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    std::vector<std::pair<RtpSession*, PendingControl>> ready;
    {
        std::lock_guard<std::mutex> hold(socketMutex());
        for (PendingControl& p : pendingControl()) {
            auto it = media().m_socketMap.find(p.m_object);
            if (it != media().m_socketMap.end())
                ready.emplace_back(it->second.m_session, std::move(p));
        }
        pendingControl().clear();
    }
    // mediaMutex keeps the sessions alive.
    for (auto& r : ready)
        r.first->rtcpSession()->sendAppFeedback(r.second.m_ssrc, 0, r.second.m_bytes.data(),
                                                unsigned(r.second.m_bytes.size()));
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

} // namespace

void mfDataCallback(uint64_t instance, uint64_t object, const char* channel, uint8_t* data,
                    unsigned length)
{
    if (!media().m_ready || channel == nullptr)
        return;
    std::unique_lock<std::mutex> hold(socketMutex());
    auto it = media().m_socketMap.find(object);
    if (it == media().m_socketMap.end())
        return;
    RtpSession* session = it->second.m_session;
    if (strncmp(channel, "RTP", 3) == 0) {
        session->sendMediaDataLocked(data, length);
        return;
    }
    bool control = strncmp(channel, "ZV_MEDIA_CONTROL", 16) == 0;
    uint32_t ssrc = 0;
    if (control && !parseMediaControlSsrc(channel, &ssrc))
        return;
    if (!control && strncmp(channel, "LipSyncLink", 11) != 0)
        return;
    // Only tried: the up-call never waits for mediaMutex. Holding it keeps the session alive
    // once socketMutex is released (the session's own sends take socketMutex).
    if (!zv_mutex_trylock(mediaMutex, __FILE__, __LINE__)) {
        if (!control)
            return; // only media-control messages are kept for later
        std::deque<PendingControl>& pending = pendingControl();
        bool first = pending.empty();
        if (pending.size() >= PENDING_CONTROL_LIMIT)
            pending.pop_front();
        pending.push_back({object, ssrc, std::vector<uint8_t>(data, data + length)});
        hold.unlock();
        if (first)
            getClientCoreNetworkInterfaces()->performFunction(sendPendingControl, nullptr);
        return;
    }
    MEDIA_TYPE type = it->second.m_type;
    hold.unlock();
    if (control)
        session->rtcpSession()->sendAppFeedback(ssrc, 0, data, length);
    else
        session->lipSyncDataCallback(type, data, length);
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

void handleMediaDebug(const char* text)
{
    std::lock_guard<std::mutex> hold(media().m_textLock);
    keepTail(media().m_debugText, text);
}

void handleMediaDiagnostics(const char* text)
{
    std::lock_guard<std::mutex> hold(media().m_textLock);
    keepTail(media().m_diagnosticsText, text);
}

void handleMediaTrace(uint64_t object, const char* text)
{
    static char scratch[TRACE_SCRATCH_SIZE]; // under the text lock
    std::lock_guard<std::mutex> hold(media().m_textLock);
    zv_sprintf(scratch, sizeof scratch, "%s\n0x%L64x %s", media().m_traceText, object, text);
    keepTail(media().m_traceText, scratch);
}

unsigned allocateMediaDeviceHandle(MediaDeviceInterface* device)
{
    if (device == nullptr)
        return MEDIA_DEVICE_HANDLE_INVALID;
    devicesLock().lock();
    unsigned handle = MEDIA_DEVICE_HANDLE_INVALID;
    for (unsigned i = 0; i < MEDIA_DEVICE_SLOTS; ++i) {
        if (media().m_devices[i] == nullptr) {
            media().m_devices[i] = device;
            handle = i;
            break;
        }
    }
    devicesLock().unlock();
    if (handle == MEDIA_DEVICE_HANDLE_INVALID && mediaLoggingInterface)
        mediaLoggingInterface->messageError("Media device table full: device refused");
    return handle;
}

void releaseMediaDeviceHandle(unsigned handle)
{
    if (handle >= MEDIA_DEVICE_SLOTS)
        return;
    devicesLock().lock();
    media().m_devices[handle] = nullptr;
    devicesLock().unlock();
}

MediaDeviceInterface* getMediaDevice(unsigned handle)
{
    devicesLock().lock();
    MediaDeviceInterface* device =
        handle < MEDIA_DEVICE_SLOTS ? media().m_devices[handle] : nullptr;
    if (device == nullptr)
        devicesLock().unlock();
    return device;
}

void releaseMediaDevice(MediaDeviceInterface* device)
{
    if (device != nullptr)
        devicesLock().unlock();
}

void prepareMediaState(bool remoteCamera)
{
    MediaState& m = media();
    mediaMutex = zv_mutex_create("mediaMutex", __FILE__, __LINE__);
    memset(m.m_devices, 0, sizeof m.m_devices);
    m.m_initialisedLocal = zv_native_semaphore_create(0);
    if (remoteCamera)
        m.m_initialisedRemote = zv_native_semaphore_create(0);
    m.m_nextObjectHandle = 1;
    m.m_localHandle = 0;
    m.m_remoteHandle = 0;
}

void waitForInstance(bool remote)
{
    zv_native_semaphore_wait(remote ? media().m_initialisedRemote : media().m_initialisedLocal);
}

void setMediaReady()
{
    media().m_ready = true;
}

void writeDebug(TextWriter* writer)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->writeDebug(writer);
    writeAudioDebug(writer);
    writeVideoDebug(writer);
    writeTurnDebug(writer);
    writer->printf("\n======== OS & CPU =========\n\n");
    struct zv_cpu_info cpu;
    memset(&cpu, 0, sizeof cpu);
    zv_cpu_info(&cpu);
    writer->printf("CPU %s\nFreq %u Cores %u Threads %u Caps 0x%x Rating %f\n",
                   cpu.id_text ? cpu.id_text : "", unsigned(cpu.mhz), unsigned(cpu.physical_cores),
                   unsigned(cpu.logical_processors), cpu.caps, double(cpu.score));
    std::lock_guard<std::mutex> hold(media().m_textLock);
    writer->printf("\n======== Media Diagnostics =========\n\n");
    writer->stringCopyTerminated(media().m_diagnosticsText);
    writer->printf("\n");
    writer->printf("\n========= Media Debug =========\n\n");
    writer->stringCopyTerminated(media().m_debugText);
    writer->printf("\n========= Media Trace =========\n\n");
    writer->stringCopyTerminated(media().m_traceText);
}

} // namespace Media
} // namespace ClientCore
