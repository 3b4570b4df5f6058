// A stand-in for the camera module's device-list hashes: the test sets both hashes, can hold
// the watcher inside the call, and counts the calls.
#pragma once

namespace zvtest {

void setAvDeviceHashes(unsigned audio, unsigned video);
// While held, calls wait inside osx_av_device_hash until released.
void holdAvDeviceHash(bool hold);
// Calls that have returned.
int avDeviceHashCalls();

} // namespace zvtest
