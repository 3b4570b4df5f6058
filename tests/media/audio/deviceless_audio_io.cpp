#include "tests/media/audio/deviceless_audio_io.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"

#include <cstdlib>

namespace zvtest {

audio_io* createDevicelessAudioIo(media_clock** manualClock)
{
    static bool once = [] {
        MemoryAllocatorProvider::initialise();
        zv_environment_initialise_multithreading(nullptr);
        return true;
    }();
    (void)once;
    setenv("PULSE_SERVER", "unix:/nonexistent/zv-loopback", 1);
    if (manualClock == nullptr)
        return audio_io_create(nullptr, nullptr, nullptr);
    // The default environment with a clock of its own; like the default, never torn down.
    static media_environment environment;
    static bool made = [] {
        const media_environment* shared = zv_media_get_default_media_environment();
        environment.allocator = shared->allocator;
        environment.default_block_allocator = shared->default_block_allocator;
        environment.rtp = shared->rtp;
        environment.afc = shared->afc;
        environment.cpu_info = shared->cpu_info;
        platform_spin_lock_init(&environment.lock);
        environment.clock = media_clock_create(environment.default_block_allocator, 2000, -1);
        return true;
    }();
    (void)made;
    *manualClock = environment.clock;
    return audio_io_create(&environment, nullptr, nullptr);
}

} // namespace zvtest
