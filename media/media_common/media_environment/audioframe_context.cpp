#include "media/media_common/media_environment/audioframe_context.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/memory_allocator/memory_allocator_provider.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <assert.h>
#include <cstdio>
#include <cstring>

audioframe_context* audioframe_init(MemoryAllocator* allocator, const char* name)
{
    if (!allocator) {
        MemoryAllocatorProvider::initialise();
        allocator = MemoryAllocatorProviderBasic::Create(16);
    }
    audioframe_context* afc =
        allocator ? static_cast<audioframe_context*>(allocator->allocateDynamic(sizeof *afc, name))
                  : nullptr;
    if (!afc) {
        // As the audio pipeline's own assertions: the report lines printed so far go out first.
        std::fflush(stdout);
        __assert_fail("afc!=0", __FILE__, __LINE__, __func__);
    }
    std::memset(afc, 0, sizeof *afc);
    afc->allocator = allocator;
    afc->block_allocator = media_block_allocator_create(allocator, "audio frames", 32, 0);
    media_environment_register_block_allocator(nullptr, afc->block_allocator);
    return afc;
}

void audioframe_periodic_stuff(audioframe_context* afc)
{
    media_block_allocator_periodic_stuff(afc->block_allocator);
}
