// The context handed to every media object: the general allocator, the default block
// allocator, the media clock, the RTP context, the audio-frame context and the processor
// description. A null environment means the process-wide default, built on first use.
//
// 1. Optionally zv_media_set_default_media_environment(preset) before anything media runs:
//    the default then takes its pointers from the preset.
// 2. zv_media_environment_init(clock mode) (or any getter, with clock mode 0) builds the default
//    once per process; it is never torn down.
// 3. media_environment_register_block_allocator for pools that want housekeeping and
//    statistics; media_environment_periodic_stuff every few seconds;
//    media_environment_get_stats for the debug output.
// Every function may be called from any thread.
//
// The RTP code stands above the environment: it hands over rtp_init while the program starts
// (media_environment_set_rtp_init), and the default environment builds its RTP context with it.
#pragma once

#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

class MemoryAllocator;
struct media_block_allocator;
struct media_clock;
struct rtp_context;
struct audioframe_context;

static const int MEDIA_ENVIRONMENT_MAX_REGISTERED_BLOCK_ALLOCATORS = 32;

struct media_environment
{
    MemoryAllocator* allocator;
    media_block_allocator* default_block_allocator;
    media_clock* clock;
    rtp_context* rtp;
    audioframe_context* afc;
    struct zv_cpu_info cpu_info;
    PlatformSpinLock lock;
    int32_t num_registered_block_allocators;
    media_block_allocator*
        registered_block_allocators[MEDIA_ENVIRONMENT_MAX_REGISTERED_BLOCK_ALLOCATORS];
};

// How the default environment builds its own RTP context; set before the environment is built
// (the RTP code does so while the program starts). Without it the default environment has none.
typedef rtp_context* (*media_environment_rtp_init_fn)(MemoryAllocator* allocator,
                                                      media_clock* clock, const char* name);
void media_environment_set_rtp_init(media_environment_rtp_init_fn fn);

// Takes effect only before the default environment is built; the preset is not copied until
// then and must stay valid until it is.
void zv_media_set_default_media_environment(media_environment* env);
// Builds the default environment once per process; clock_mode as for media_clock_create.
void zv_media_environment_init(int clock_mode);
media_environment* zv_media_get_default_media_environment();
// Replaces a null *env with the default environment.
void ensure_media_environment(media_environment** env);

media_block_allocator* zv_media_get_default_block_allocator();
MemoryAllocator* zv_media_get_default_allocator();
rtp_context* zv_media_get_default_rtp_context();
audioframe_context* zv_media_get_default_afc();
media_clock* get_default_media_clock();

// Null means the default environment (nothing happens when it is not built yet). At most 32
// registrations per environment; there is no deregistration.
void media_environment_register_block_allocator(media_environment* env,
                                                media_block_allocator* allocator);
// Housekeeping of the default and every registered block allocator. Null does nothing.
void media_environment_periodic_stuff(media_environment* env);
// Appends the allocator and block-allocator statistics lines; returns the characters written.
unsigned media_environment_get_stats(media_environment* env, char* buffer, unsigned size);
