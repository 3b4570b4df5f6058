#include "tests/media/video/camera/hotswap/fake_av_device_hash.h"

#include "media/video/camera/camera.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex g_fakeHashMutex;
std::condition_variable g_fakeHashReleased;
unsigned g_fakeAudioHash = 0;
unsigned g_fakeVideoHash = 0;
bool g_fakeHashHeld = false;
int g_fakeHashCalls = 0;

} // namespace

void osx_av_device_hash(unsigned* audio_hash, unsigned* video_hash)
{
    std::unique_lock<std::mutex> lock(g_fakeHashMutex);
    g_fakeHashReleased.wait(lock, [] { return !g_fakeHashHeld; });
    *audio_hash = g_fakeAudioHash;
    *video_hash = g_fakeVideoHash;
    ++g_fakeHashCalls;
}

namespace zvtest {

void setAvDeviceHashes(unsigned audio, unsigned video)
{
    std::lock_guard<std::mutex> lock(g_fakeHashMutex);
    g_fakeAudioHash = audio;
    g_fakeVideoHash = video;
}

void holdAvDeviceHash(bool hold)
{
    std::lock_guard<std::mutex> lock(g_fakeHashMutex);
    g_fakeHashHeld = hold;
    g_fakeHashReleased.notify_all();
}

int avDeviceHashCalls()
{
    std::lock_guard<std::mutex> lock(g_fakeHashMutex);
    return g_fakeHashCalls;
}

} // namespace zvtest
