// Signal-kit start-up and its block allocator.
#include "media/ipp/ipp_stuff.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

enum ipp_init_state { IPP_INIT_NONE = 0, IPP_INIT_RUNNING = 1, IPP_INIT_DONE = 2 };

std::atomic<int> g_ippInitState{IPP_INIT_NONE};
std::atomic<bool> g_usingIpp{false};
media_environment* g_ippEnvironment = nullptr;
std::atomic<media_block_allocator*> ipp_block_allocator{nullptr};
const int IPP_BLOCKS_PER_SUPERBLOCK = 4;

media_block_allocator* ipp_allocator_checked()
{
    media_block_allocator* allocator = ipp_block_allocator.load(std::memory_order_acquire);
    zv_media_assertf(allocator != nullptr, "ipp_block_allocator!=0");
    return allocator;
}

} // namespace

void ipp_init(media_environment* env)
{
    int expected = IPP_INIT_NONE;
    if (!g_ippInitState.compare_exchange_strong(expected, IPP_INIT_RUNNING)) {
        while (g_ippInitState.load() != IPP_INIT_DONE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
    ensure_media_environment(&env);
    g_ippEnvironment = env;
    // Our primitives are plain portable code: they start on every processor.
    g_usingIpp.store(true);
    media_block_allocator* allocator =
        media_block_allocator_create(env->allocator, "ipp allocator", IPP_BLOCKS_PER_SUPERBLOCK, 0);
    media_environment_register_block_allocator(env, allocator);
    ipp_block_allocator.store(allocator, std::memory_order_release);
    g_ippInitState.store(IPP_INIT_DONE);
}

bool is_using_ipp()
{
    return g_usingIpp.load();
}

void* zv_ipp_malloc(size_t size, const char* name)
{
    return media_block_alloc(ipp_allocator_checked(), static_cast<unsigned>(size));
}

void* zv_ipp_calloc(size_t size, const char* name)
{
    void* p = zv_ipp_malloc(size, name);
    std::memset(p, 0, size);
    return p;
}

void zv_ipp_free(void* p)
{
    if (p) {
        media_block_free(ipp_allocator_checked(), p);
    }
}

void zv_ipp_mem_check(void* p) {}
