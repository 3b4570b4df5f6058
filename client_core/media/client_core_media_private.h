// The start-up's hold on the media side's shared state (client_core_media.cpp), for init
// (client_core_media_init.cpp) only.
#pragma once

namespace ClientCore {
namespace Media {

// Creates the media and devices locks and the registration semaphores; resets the handles.
void prepareMediaState(bool remoteCamera);
// Returns once the local (or remote) framework instance has registered; no time limit.
void waitForInstance(bool remote);
// From now on the data up-call routes data.
void setMediaReady();

} // namespace Media
} // namespace ClientCore
