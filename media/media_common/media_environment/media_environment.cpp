#include "media/media_common/media_environment/media_environment.h"

#include "common/memory_allocator/memory_allocator_provider.h"
#include "common/memory_allocator/memory_allocator_provider_advanced.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/audioframe_context.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <assert.h>
#include <atomic>
#include <cstring>

namespace {

const char* const kEnvironmentSource = "media/media_common/media_environment/media_environment";

zv_media_once g_environmentOnce;
media_environment g_environment;
std::atomic<media_environment*> g_default{nullptr};
std::atomic<media_environment*> g_preset{nullptr};
std::atomic<media_environment_rtp_init_fn> g_rtpInit{nullptr};

void buildDefault(int clock_mode)
{
    media_environment* env = &g_environment;
    media_environment* preset = g_preset.load(std::memory_order_acquire);
    if (preset) {
        env->allocator = preset->allocator;
        env->default_block_allocator = preset->default_block_allocator;
        env->clock = preset->clock;
        env->afc = preset->afc;
        env->rtp = preset->rtp;
        zv_cpu_info(&env->cpu_info);
    } else {
        zv_native_environment_initialise();
        MemoryAllocatorProvider::initialise();
        MemoryAllocator* basic = MemoryAllocatorProviderBasic::Create(16);
        if (!basic) {
            __assert_fail("basic!=0", kEnvironmentSource, __LINE__, __func__);
        }
        env->allocator = MemoryAllocatorProviderAdvanced::Create(basic, "media allocator advanced");
        if (!env->allocator) {
            __assert_fail("allocator!=0", kEnvironmentSource, __LINE__, __func__);
        }
        zv_environment_initialise_multithreading(env->allocator);
        zv_environment_initialise_networking();
        zv_debugout_init();
        zv_cpu_info(&env->cpu_info);
        env->default_block_allocator =
            media_block_allocator_create(env->allocator, "get_default_block_allocator", 4, 0);
        env->clock =
            media_clock_create(env->default_block_allocator, env->cpu_info.mhz, clock_mode);
        // The environment's own RTP context (the process-wide default context is another one).
        if (media_environment_rtp_init_fn rtpInit = g_rtpInit.load(std::memory_order_acquire)) {
            env->rtp = rtpInit(env->allocator, env->clock, "audio codec test rtp context");
        }
        env->afc = audioframe_init(env->allocator, "MF audioframe allocator");
    }
    platform_spin_lock_init(&env->lock);
    env->num_registered_block_allocators = 0;
    zv_barrier();
    g_default.store(env, std::memory_order_release);
}

} // namespace

void media_environment_set_rtp_init(media_environment_rtp_init_fn fn)
{
    g_rtpInit.store(fn, std::memory_order_release);
}

void zv_media_set_default_media_environment(media_environment* env)
{
    g_preset.store(env, std::memory_order_release);
}

void zv_media_environment_init(int clock_mode)
{
    zv_media_once_run(&g_environmentOnce, [clock_mode] { buildDefault(clock_mode); });
}

media_environment* zv_media_get_default_media_environment()
{
    media_environment* env = g_default.load(std::memory_order_acquire);
    if (env) {
        return env;
    }
    zv_media_environment_init(0);
    return g_default.load(std::memory_order_acquire);
}

void ensure_media_environment(media_environment** env)
{
    if (!*env) {
        *env = zv_media_get_default_media_environment();
    }
}

media_block_allocator* zv_media_get_default_block_allocator()
{
    return zv_media_get_default_media_environment()->default_block_allocator;
}

MemoryAllocator* zv_media_get_default_allocator()
{
    return zv_media_get_default_media_environment()->allocator;
}

rtp_context* zv_media_get_default_rtp_context()
{
    return zv_media_get_default_media_environment()->rtp;
}

audioframe_context* zv_media_get_default_afc()
{
    return zv_media_get_default_media_environment()->afc;
}

media_clock* get_default_media_clock()
{
    return zv_media_get_default_media_environment()->clock;
}

void media_environment_register_block_allocator(media_environment* env,
                                                media_block_allocator* allocator)
{
    if (!env) {
        env = g_default.load(std::memory_order_acquire);
        if (!env) {
            return;
        }
    }
    platform_spin_lock(&env->lock);
    if (!(env->num_registered_block_allocators <
          MEDIA_ENVIRONMENT_MAX_REGISTERED_BLOCK_ALLOCATORS)) {
        __assert_fail("env->num_registered_block_allocators<"
                      "MEDIA_ENVIRONMENT_MAX_REGISTERED_BLOCK_ALLOCATORS",
                      kEnvironmentSource, __LINE__, __func__);
    }
    env->registered_block_allocators[env->num_registered_block_allocators++] = allocator;
    platform_spin_unlock(&env->lock);
}

namespace {

// The registered allocators, copied under the lock so that the caller works without it.
int copyRegistered(media_environment* env, media_block_allocator** out)
{
    platform_spin_lock(&env->lock);
    int count = env->num_registered_block_allocators;
    std::memcpy(out, env->registered_block_allocators, sizeof(out[0]) * count);
    platform_spin_unlock(&env->lock);
    return count;
}

} // namespace

void media_environment_periodic_stuff(media_environment* env)
{
    if (!env) {
        return;
    }
    media_block_allocator* registered[MEDIA_ENVIRONMENT_MAX_REGISTERED_BLOCK_ALLOCATORS];
    int count = copyRegistered(env, registered);
    if (env->default_block_allocator) {
        media_block_allocator_periodic_stuff(env->default_block_allocator);
    }
    for (int i = 0; i < count; ++i) {
        media_block_allocator_periodic_stuff(registered[i]);
    }
}

unsigned media_environment_get_stats(media_environment* env, char* buffer, unsigned size)
{
    ensure_media_environment(&env);
    MemoryAllocatorProviderStats stats;
    std::memset(&stats, 0, sizeof stats);
    if (env->allocator) {
        env->allocator->getStats(&stats, nullptr);
    }
    const MemoryAllocatorProviderStatsGroup& allocated = stats.dynamicAllocations;
    const MemoryAllocatorProviderStatsGroup& released = stats.dynamicReleases;
    unsigned used = 0;
    used += zv_text_append(buffer + used, size - used, "MA DYN %L64u,%L64u,%L64u,%L64u\n",
                           allocated.bytes - released.bytes, allocated.bytes,
                           allocated.count - released.count, allocated.count);
    used +=
        zv_text_append(buffer + used, size - used, "MA STA %L64u\n", stats.staticAllocations.bytes);
    media_block_allocator* registered[MEDIA_ENVIRONMENT_MAX_REGISTERED_BLOCK_ALLOCATORS];
    int count = copyRegistered(env, registered);
    for (int i = 0; i < count; ++i) {
        media_block_allocator_stats s;
        media_block_allocator_get_stats(registered[i], &s);
        unsigned efficiency =
            s.superblock_bytes ? static_cast<unsigned>(s.requested_bytes * 100 / s.superblock_bytes)
                               : 100;
        used += zv_text_append(
            buffer + used, size - used,
            "[%s] SB C=%L64u M=%L64u A=%u TA=%L64u IN C=%L64u A=%u TA=%L64u E=%u\n",
            media_block_allocator_name(registered[i]), s.superblock_bytes, s.max_superblock_bytes,
            static_cast<unsigned>(s.superblocks), s.superblocks_created, s.requested_bytes,
            static_cast<unsigned>(s.blocks), s.allocations, efficiency);
    }
    return used;
}
