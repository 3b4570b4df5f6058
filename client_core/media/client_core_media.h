// The process-wide spine of the client's media side: start-up of the media framework (init,
// declared with the factory in media_factory.h), the media locks, the numbering of framework
// objects, the routing of the data the framework hands back, the registry of RTP sessions, the
// media device table, the audio and video safe-pointer tables and the media debug texts.
//
// How to use:
// 1. init(...) once on the main thread: returns once the framework instance (and, in remote
//    camera mode, the remote instance) has registered.
// 2. createMfObject / destroyMfObject name framework objects by handles that are never reused.
// 3. Streams map their objects to RTP sessions with addSocket / removeSocket (under mediaMutex).
// Lock order: mediaMutex, then socketMutex; the status lock is never held while mediaMutex is
// taken; the devices lock is independent and held from getMediaDevice to releaseMediaDevice.
#pragma once

#include <cstdint>
#include <mutex>

class LoggingInterface;
class MemoryAllocator;
class TextWriter;
struct ZvMutex;

namespace ClientCore {
namespace Media {

class MediaDeviceInterface;
class RtpSession;
struct SafePointerTable;

// 0 video, 1 audio, 2 application (whiteboard), 3 none.
enum MEDIA_TYPE {
    MEDIA_TYPE_VIDEO = 0,
    MEDIA_TYPE_AUDIO = 1,
    MEDIA_TYPE_APPLICATION = 2,
    MEDIA_TYPE_NONE = 3,
};

// Created by init.
extern ZvMutex* mediaMutex;
extern MemoryAllocator* mediaMemoryAllocator;
extern LoggingInterface* mediaLoggingInterface;
extern SafePointerTable* audioSafePointers;
extern SafePointerTable* videoSafePointers;

// Sends "create <kind>" to the instance under the next handle (the first is 1); any thread.
uint64_t createMfObject(uint64_t instance, const char* kind);
void destroyMfObject(uint64_t instance, uint64_t handle);

// 0 until the instance has registered.
uint64_t getLocalHandle();
uint64_t getRemoteHandle();
void mfInstanceRegistered(uint64_t instance);
void mfRemoteInstanceRegistered(uint64_t instance);
// A register report of an instance (the status up-call): the first of the local and of the
// remote instance (non-zero bits 8-15) is kept, later ones change nothing.
void instanceRegistered(uint64_t instance);

// Callers hold mediaMutex.
void rtpSessionCreated(RtpSession* session);
void rtpSessionDestroyed(RtpSession* session);
unsigned rtpSessionCount();
// Every registered session's interfacesChanged (its socket pairs and host candidates).
void interfacesChangedForAllSessions();

// Which RTP session carries a framework object's data; an existing key is kept.
void addSocket(uint64_t objectHandle, RtpSession* session, MEDIA_TYPE type);
void removeSocket(uint64_t objectHandle);

// The framework's data up-call (its worker threads).
void mfDataCallback(uint64_t instance, uint64_t object, const char* channel, uint8_t* data,
                    unsigned length);
// The SSRC of a "ZV_MEDIA_CONTROL" channel text ("Ssrc " and 1 to 8 hexadecimal digits up to
// the line feed or the end); false when there is none.
bool parseMediaControlSsrc(const char* channel, uint32_t* ssrc);

// The status thread's routes for the device sources' reports, delivered without mediaMutex
// (audioInit and videoInit set them), and the echo flag of the instance's diagnostics.
typedef bool (*SourceTest)(uint64_t object);
typedef void (*SourceStatusHandler)(uint64_t object, const struct ObjectState* state);
void setAudioSourceRoute(SourceTest test, SourceStatusHandler handler, void (*echo)(bool));
void setVideoSourceRoute(SourceTest test, SourceStatusHandler handler);

// The texts kept for the debug text (status up-call); each keeps its last 16,383 characters.
void handleMediaDebug(const char* text);
void handleMediaTrace(uint64_t object, const char* text);
void handleMediaDiagnostics(const char* text);

// The media device table: 256 slots. A full table refuses the device (logged) with
// MEDIA_DEVICE_HANDLE_INVALID.
enum : unsigned { MEDIA_DEVICE_SLOTS = 256, MEDIA_DEVICE_HANDLE_INVALID = 0xFFFFFFFFu };
unsigned allocateMediaDeviceHandle(MediaDeviceInterface* device);
void releaseMediaDeviceHandle(unsigned handle);
// The devices lock: the device table and the audio and video device state (recursive, so that
// a caller holding a device can choose it).
std::recursive_mutex& devicesLock();
// A device comes back with the devices lock held until releaseMediaDevice; null releases it.
MediaDeviceInterface* getMediaDevice(unsigned handle);
void releaseMediaDevice(MediaDeviceInterface* device);

} // namespace Media
} // namespace ClientCore
