#include "tests/media/audio/deviceless_audio_io.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"

#include <cstdlib>

namespace zvtest {

audio_io* createDevicelessAudioIo()
{
    static bool once = [] {
        MemoryAllocatorProvider::initialise();
        zv_environment_initialise_multithreading(nullptr);
        return true;
    }();
    (void)once;
    setenv("PULSE_SERVER", "unix:/nonexistent/zv-loopback", 1);
    return audio_io_create(nullptr, nullptr, nullptr);
}

} // namespace zvtest
