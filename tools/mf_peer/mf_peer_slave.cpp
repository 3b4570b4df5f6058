#include "tools/mf_peer/mf_peer_slave.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_remote.h"

#include <cstdio>

uint64_t mf_peer_start_slave(int workers)
{
    // The link's start-up lines (retries, refusals) must reach the log before an exit or kill.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    zv_environment_initialise_multithreading(nullptr);
    mf_load();
    if (workers > 0) {
        mf_force_num_threads = workers;
    }
    mf_remote_init(MF_REMOTE_SLAVE, MemoryAllocatorProviderBasic::Create(16), nullptr, nullptr,
                   "mf_peer");
    // The slave's one instance: the first slot under this host's identifier.
    for (uint64_t slot = 0; slot < uint64_t(MAX_MEDIA_FRAMEWORK_INSTANCES); slot++) {
        uint64_t handle = MF_HANDLE_MAGIC << 16 | uint64_t(mf_remote_my_host()) << 8 | slot;
        if (mf_find_global_context(handle) != nullptr) {
            return handle;
        }
    }
    return 0;
}
