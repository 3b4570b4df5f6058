// The media side's entry points for a program that links no media side (the models' tests and
// the benchmarks on the test desktop), each handed to the recording stand-in. A program that links
// the media side installs the stand-in instead (tests/clients/pc/install_media_stand_in.cpp).
#include "tests/client_core/models/support/fake_media.h"

namespace ClientCore {
namespace Media {

void setAudioEventHandler(AudioEventHandler* handler)
{
    fakemodelmedia::standIn().setAudioEventHandler(handler);
}
void setVideoEventHandler(VideoEventHandler* handler)
{
    fakemodelmedia::standIn().setVideoEventHandler(handler);
}
void muteAudioSource(bool mute)
{
    fakemodelmedia::standIn().muteAudioSource(mute);
}
void muteAudioSink(bool mute)
{
    fakemodelmedia::standIn().muteAudioSink(mute);
}
void muteVideo(bool mute)
{
    fakemodelmedia::standIn().muteVideo(mute);
}
bool audioMuted()
{
    return fakemodelmedia::standIn().audioMuted();
}
bool videoMuted()
{
    return fakemodelmedia::standIn().videoMuted();
}
MediaFactoryInterface* defaultMediaFactory()
{
    return fakemodelmedia::standIn().defaultMediaFactory();
}
void setActivityState(MEDIA_ACTIVITY_STATE state)
{
    fakemodelmedia::standIn().setActivityState(state);
}
void configureScreenScraper(const ScreenScraperConfiguration* configuration)
{
    fakemodelmedia::standIn().configureScreenScraper(configuration);
}

} // namespace Media
} // namespace ClientCore
