// The media framework's status up-call: registration, traces, key-frame pleas and named text
// reports, parsed line by line into one ObjectState per framework object and handed to a status
// thread that delivers them to their owners outside the framework's threads.
//
// How to use:
// 1. statusInit() once, then start statusThreadFn on a thread of its own (init does both).
// 2. The framework calls mfStatusCallback on its worker threads; it takes only the status lock.
// 3. A stream registers the framework objects whose reports it wants (addTxAudioObject ...)
//    and removes them before it goes; the status thread calls its handleStatus under
//    mediaMutex with the states gathered since the last delivery.
// 4. statusShutdown() at process exit: later up-calls are ignored and the thread ends.
#pragma once

#include "media/media_framework/media_framework.h"

#include <cstdint>

namespace ClientCore {
namespace Media {

enum { MEDIA_DIAGNOSTICS_LEVELS = 26 };

// The highest level reported for each kind of user-relevant media condition.
struct MediaDiagnostics
{
    uint32_t m_levels[MEDIA_DIAGNOSTICS_LEVELS];
};

enum { STATUS_TEXT_LENGTH = 128 }; // names, GUIDs and feature texts keep 127 characters
enum { MAX_STATUS_CAMERAS = 4, MAX_CAMERA_RESOLUTIONS = 32, MAX_STATUS_AUDIO_DEVICES = 48 };

struct FirPlea
{
    bool m_plea;
    uint8_t m_payloadType;
    uint32_t m_ssrc;
};

struct DecoderReport
{
    bool m_seen;
    uint32_t m_ssrc;
    uint32_t m_srtpRoc;
    uint32_t m_highestSeq;
    uint8_t m_payloadType;
    uint32_t m_reportPeriod;
    uint32_t m_packetsReceived;
    uint32_t m_packetsDropped;
    uint32_t m_packetsDroppedPreRtx;
    uint64_t m_octetsReceived;
    uint32_t m_fecPacketsReceived;
    uint32_t m_packetsFecRecovered;
    uint32_t m_packetsDroppedDecryptionFailed;
    uint32_t m_largestPacketReceived;
    uint32_t m_framesDecoded;
    uint32_t m_uniqueFrames;
    uint32_t m_requestFir;
    uint32_t m_gainedSync;
    uint32_t m_lostSync;
    uint32_t m_intraFrames;
    uint32_t m_repairFrames;
    uint32_t m_discardableFrames;
    uint32_t m_ltrFrames;
    uint32_t m_decodedWidth;
    uint32_t m_decodedHeight;
    uint32_t m_decodedOptimisedWidth;
    uint32_t m_decodedOptimisedHeight;
    uint32_t m_networkJitter;
    uint32_t m_rtpTimestampFrequency;
    uint32_t m_gapDuration;
    uint32_t m_burstDuration;
    uint32_t m_gapDensity; // hundredths
    uint32_t m_burstDensity;
    uint16_t m_passthroughConsumers;
    uint16_t m_passthroughExactConsumers;
    uint32_t m_decodedOriginalBitrate;
    char m_mediaControlFeatures[STATUS_TEXT_LENGTH];
};

struct EncoderReport
{
    uint64_t m_reportTime; // zv_timer_now() of the last report; 0 = none
    uint32_t m_ssrc;
    uint32_t m_lipSyncRtp;
    uint64_t m_lipSyncNtp;
    uint64_t m_octetsSent;
    uint32_t m_framesSent;
    uint32_t m_packetsSent;
    uint32_t m_reportPeriod;
    uint32_t m_rtxPackets;
    uint32_t m_rtxBuffered;
    uint32_t m_rtxFailed;
    uint32_t m_rtxAcksRx;
    uint32_t m_rtxRtt;
    uint16_t m_encoderConsumers;
    uint16_t m_encoderConsumerWidth;
    uint16_t m_encoderConsumerHeight;
    uint16_t m_encoderConsumerPeriod;
    uint32_t m_txPacingDelay;
    uint32_t m_txPacingTunedRate;
    char m_mediaControlFeatures[STATUS_TEXT_LENGTH];
};

struct ComposePaneReport
{
    bool m_seen;
    uint32_t m_composeSurfaceWidth;
    uint32_t m_composeSurfaceHeight;
    uint32_t m_paneSurfaceX;
    uint32_t m_paneSurfaceY;
    uint32_t m_paneSurfaceWidth;
    uint32_t m_paneSurfaceHeight;
    uint32_t m_paneSourceWidth;
    uint32_t m_paneSourceHeight;
};

struct CameraResolution
{
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_frameRate10; // frames per second times 10
};

struct StatusCamera
{
    char m_name[STATUS_TEXT_LENGTH];
    char m_friendlyName[STATUS_TEXT_LENGTH];
    uint32_t m_resolutionCount;
    CameraResolution m_resolutions[MAX_CAMERA_RESOLUTIONS];
};

struct CameraEnumeration
{
    bool m_firstSeen;
    bool m_lastSeen;
    bool m_overflow; // a camera beyond the table is being read: its lines are ignored
    uint32_t m_count;
    StatusCamera m_cameras[MAX_STATUS_CAMERAS];
};

struct AudioIoReport
{
    bool m_seen;
    bool m_micMuted;
    uint8_t m_micVolume;
};

struct StatusAudioDevice
{
    char m_name[STATUS_TEXT_LENGTH];
    char m_guid[STATUS_TEXT_LENGTH];
    uint32_t m_playback;
    bool m_playbackDefault;
    uint32_t m_capture;
    bool m_captureDefault;
};

struct AudioDeviceEnumeration
{
    bool m_firstSeen;
    bool m_lastSeen;
    bool m_overflow;
    uint32_t m_count;
    StatusAudioDevice m_devices[MAX_STATUS_AUDIO_DEVICES];
};

struct MicrophoneLevel
{
    bool m_seen;
    double m_current;
    double m_peak;
    double m_floor;
};

struct DiagnosticsReport
{
    bool m_seen;
    MediaDiagnostics m_diagnostics;
};

// What the reports about one framework object said since its last delivery (zeroed at start).
struct ObjectState
{
    FirPlea m_fir;
    DecoderReport m_decoder;
    EncoderReport m_encoder;
    ComposePaneReport m_composePane;
    CameraEnumeration m_cameras;
    AudioIoReport m_audioIo;
    AudioDeviceEnumeration m_audioDevices;
    MicrophoneLevel m_microphoneLevel;
    DiagnosticsReport m_diagnostics;
};

// One report kind's reader of "key value" lines; false only when a number cannot be read.
class StatusReportParser
{
public:
    virtual ~StatusReportParser() = default;
    virtual bool handleLine(ObjectState* state, const char* key, unsigned long keyLength,
                            const char* value, unsigned long valueLength) const = 0;
};

// The owner of framework objects whose states the status thread delivers (a stream's session);
// called on the status thread with mediaMutex held.
class MediaStatusReceiver
{
public:
    virtual ~MediaStatusReceiver() = default;
    virtual void handleStatus(uint64_t object, const ObjectState* state) = 0;
};

// Receives the instance's diagnostics on the status thread, under mediaMutex.
class MediaEventHandler
{
public:
    virtual ~MediaEventHandler() = default;
    virtual void diagnostics(const MediaDiagnostics* diagnostics) = 0;
};

void statusInit();
void statusThreadFn(void* unused);
// Ignores every later up-call and ends the status thread at its next wake-up.
void statusShutdown();

void mfStatusCallback(uint64_t instance, uint64_t object, mf_status_t kind, const char* text);

// Object registries (stream code, with mediaMutex held; the handle is a framework object's).
void addTxAudioObject(uint64_t object, MediaStatusReceiver* session);
void addRxAudioObject(uint64_t object, MediaStatusReceiver* session);
void addTxVideoObject(uint64_t object, MediaStatusReceiver* session);
void addRxVideoObject(uint64_t object, MediaStatusReceiver* session);
void addTxWhiteboardObject(uint64_t object, MediaStatusReceiver* session);
void addRxWhiteboardObject(uint64_t object, MediaStatusReceiver* session);
void removeTxAudioObject(uint64_t object);
void removeRxAudioObject(uint64_t object);
void removeTxVideoObject(uint64_t object);
void removeRxVideoObject(uint64_t object);
void removeTxWhiteboardObject(uint64_t object);
void removeRxWhiteboardObject(uint64_t object);

// Stored under mediaMutex; null removes it.
void setEventHandler(MediaEventHandler* handler);

// Parses one report text as the up-call would, into `state` (no locks, no delivery); true
// when the text names a report kind that is parsed. For the fuzz target and the parser tests.
bool parseStatusReport(ObjectState* state, mf_status_t kind, const char* text);

} // namespace Media
} // namespace ClientCore
