// A stand-in for the media side's services to the models and the desktop (muting, the
// notification receivers, the factory, the screen grabber, the activity state, the debug
// operations, the interface list): a program that links the media side for its devices but runs
// its models over a recording media side (the desktop's test programs) installs one, and each of
// these entry points then goes to it. The client itself never installs one.
#pragma once

#include "client_core/media/media_factory.h"

namespace ClientCore {
namespace Media {

class MediaStandIn
{
public:
    virtual ~MediaStandIn() = default;
    virtual MediaFactoryInterface* defaultMediaFactory() = 0;
    virtual void setAudioEventHandler(AudioEventHandler* handler) = 0;
    virtual void setVideoEventHandler(VideoEventHandler* handler) = 0;
    virtual void muteAudioSource(bool mute) = 0;
    virtual void muteAudioSink(bool mute) = 0;
    virtual void muteVideo(bool mute) = 0;
    virtual bool audioMuted() = 0;
    virtual bool videoMuted() = 0;
    virtual void configureScreenScraper(const ScreenScraperConfiguration* configuration) = 0;
    virtual void setActivityState(MEDIA_ACTIVITY_STATE state) = 0;
    virtual void sendMfDebug(const char* command) = 0;
    virtual void writeDebug(TextWriter* writer) = 0;
    virtual void reconfigureInterfaces(const InterfaceStatus* interfaces, unsigned count,
                                       unsigned preferred) = 0;
};

// Null (the start) leaves the media side's own entry points in charge. Installed before anything
// calls them, removed after the last call.
void setMediaStandIn(MediaStandIn* standIn);
MediaStandIn* mediaStandIn();

} // namespace Media
} // namespace ClientCore
