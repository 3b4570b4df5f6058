#include "media/media_common/include/zv_generic_cache.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <assert.h>
#include <cstring>
#include <new>

namespace {

const char* const kGenericCacheSource = "media/media_common/zv_media_util/zv_generic_cache";

#define GENERIC_CACHE_ASSERT(condition, text)                                                      \
    ((condition) ? (void)0 : __assert_fail(text, kGenericCacheSource, __LINE__, __func__))

const unsigned GENERIC_CACHE_HEADER_BYTES = 64;
const uint32_t GENERIC_CACHE_OPPORTUNISTIC_EVERY = 32;
const unsigned GENERIC_CACHE_MAX_CLEAN = 1024;

static_assert(sizeof(generic_cache_block) <= GENERIC_CACHE_HEADER_BYTES, "block header fits");

unsigned round16(int length)
{
    return (static_cast<unsigned>(length) + 15u) & ~15u;
}

uint32_t cacheNowMs()
{
    return static_cast<uint32_t>(media_clock_millisecond(get_default_media_clock()));
}

void checkCache(generic_cache* cache)
{
    GENERIC_CACHE_ASSERT(cache != nullptr, "cache");
    GENERIC_CACHE_ASSERT(GENERIC_CACHE_MARKER_ALIVE == cache->marker,
                         "GENERIC_CACHE_MARKER_ALIVE==cache->marker");
}

void checkBlock(const generic_cache_block* block)
{
    GENERIC_CACHE_ASSERT(GENERIC_CACHE_BLOCK_MARKER_ALIVE == block->marker,
                         "GENERIC_CACHE_BLOCK_MARKER_ALIVE==block->marker");
    GENERIC_CACHE_ASSERT(block->reference_count.load() >= 1, "block->reference_count>=1");
}

unsigned slotCount(const generic_cache* cache)
{
    return 1u << cache->slots_log;
}

unsigned wayCount(const generic_cache* cache)
{
    return 1u << cache->ways_log;
}

unsigned slotOf(const generic_cache* cache, uint32_t hash)
{
    return hash & (slotCount(cache) - 1);
}

unsigned firstWayOf(const generic_cache* cache, uint32_t hash)
{
    return (hash >> cache->slots_log) & (wayCount(cache) - 1);
}

generic_cache_entry* entryAt(generic_cache* cache, unsigned slot, unsigned way)
{
    return &cache->table[(slot << cache->ways_log) + way];
}

bool generic_cache_check_block_key(generic_cache_block* block, unsigned char* key, int key_length)
{
    GENERIC_CACHE_ASSERT(GENERIC_CACHE_BLOCK_MARKER_ALIVE == block->marker,
                         "GENERIC_CACHE_BLOCK_MARKER_ALIVE==block->marker");
    GENERIC_CACHE_ASSERT(key_length > 0, "key_length>0");
    GENERIC_CACHE_ASSERT(key != nullptr, "key");
    return block->key_length == key_length &&
           std::memcmp(block->key, key, static_cast<size_t>(key_length)) == 0;
}

// Deletes the least recently used entry of the next slot in turn; unless forced, only entries
// older than the maximum age qualify.
void generic_cache_delete_entry(generic_cache* cache, bool forced)
{
    uint32_t counter = cache->eviction_counter.fetch_add(1, std::memory_order_relaxed);
    unsigned slot = slotOf(cache, counter);
    unsigned first = firstWayOf(cache, counter);
    unsigned ways = wayCount(cache);
    uint32_t now = cacheNowMs();
    platform_spin_lock(&cache->slot_locks[slot]);
    generic_cache_entry* oldest = nullptr;
    for (unsigned i = 0; i < ways; ++i) {
        generic_cache_entry* entry = entryAt(cache, slot, (first + i) & (ways - 1));
        if (entry->block == nullptr) {
            continue;
        }
        if (!forced && now - entry->last_use_ms <= cache->max_age_ms) {
            continue;
        }
        if (oldest == nullptr || entry->last_use_ms < oldest->last_use_ms) {
            oldest = entry;
        }
    }
    generic_cache_block* victim = nullptr;
    if (oldest) {
        victim = oldest->block;
        oldest->block = nullptr;
        cache->bytes_allocated.fetch_sub(generic_cache_block_size(victim));
        cache->used.fetch_sub(1);
        cache->stale_deleted.fetch_add(1);
    }
    platform_spin_unlock(&cache->slot_locks[slot]);
    if (victim) {
        generic_cache_destroy_block(victim);
    }
}

} // namespace

generic_cache* generic_cache_create(const char* name, int slots_log, int ways_log,
                                    unsigned long long byte_budget, unsigned max_age_ms)
{
    GENERIC_CACHE_ASSERT(slots_log >= 0 && slots_log <= 10, "slots_log>=0 && slots_log<=10");
    GENERIC_CACHE_ASSERT(ways_log >= 0 && ways_log <= 4, "ways_log>=0 && ways_log<=4");
    GENERIC_CACHE_ASSERT(name != nullptr, "name");
    void* memory = zv_malloc(sizeof(generic_cache), "zv generic cache");
    GENERIC_CACHE_ASSERT(memory != nullptr, "cache");
    std::memset(memory, 0, sizeof(generic_cache));
    generic_cache* cache = new (memory) generic_cache();
    cache->slots_log = slots_log;
    cache->ways_log = ways_log;
    unsigned slots = 1u << slots_log;
    unsigned entries = slots << ways_log;
    cache->slot_locks = static_cast<PlatformSpinLock*>(
        zv_malloc(sizeof(PlatformSpinLock) * slots, "zv generic cache"));
    GENERIC_CACHE_ASSERT(cache->slot_locks != nullptr, "cache->slot_locks");
    for (unsigned i = 0; i < slots; ++i) {
        new (&cache->slot_locks[i]) PlatformSpinLock();
        platform_spin_lock_init(&cache->slot_locks[i]);
    }
    cache->table = static_cast<generic_cache_entry*>(
        zv_malloc(sizeof(generic_cache_entry) * entries, "zv generic cache"));
    GENERIC_CACHE_ASSERT(cache->table != nullptr, "cache->table");
    std::memset(cache->table, 0, sizeof(generic_cache_entry) * entries);
    platform_spin_lock_init(&cache->maintenance_lock);
    cache->byte_budget = byte_budget;
    cache->max_age_ms = max_age_ms;
    cache->enabled = 1;
    cache->name = name;
    cache->marker = GENERIC_CACHE_MARKER_ALIVE;
    return cache;
}

void generic_cache_destroy(generic_cache* cache)
{
    checkCache(cache);
    unsigned entries = slotCount(cache) << cache->ways_log;
    for (unsigned i = 0; i < entries; ++i) {
        generic_cache_block* block = cache->table[i].block;
        if (block) {
            cache->table[i].block = nullptr;
            cache->bytes_allocated.fetch_sub(generic_cache_block_size(block));
            cache->used.fetch_sub(1);
            generic_cache_destroy_block(block);
        }
    }
    GENERIC_CACHE_ASSERT(0 == cache->bytes_allocated.load(), "0==cache->bytes_allocated");
    GENERIC_CACHE_ASSERT(0 == cache->used.load(), "0==cache->used");
    zv_free(cache->table);
    zv_free(cache->slot_locks);
    cache->marker = GENERIC_CACHE_MARKER_DEAD;
    cache->~generic_cache();
    zv_free(cache);
}

generic_cache_block* generic_cache_create_block(unsigned char* key, int key_length,
                                                unsigned char* data, int data_length,
                                                void (*destroy_fn)(void*), int extra_bytes)
{
    GENERIC_CACHE_ASSERT(key_length > 0, "key_length>0");
    GENERIC_CACHE_ASSERT(data_length > 0, "data_length>0");
    unsigned long long alloc_size = static_cast<unsigned long long>(GENERIC_CACHE_HEADER_BYTES) +
                                    round16(key_length) + round16(data_length);
    GENERIC_CACHE_ASSERT(alloc_size > 0 && alloc_size < 0x80000000ull, "alloc_size>0");
    void* memory = zv_malloc(static_cast<size_t>(alloc_size), "zv generic cache");
    GENERIC_CACHE_ASSERT(memory != nullptr, "block");
    GENERIC_CACHE_ASSERT(key != nullptr, "key");
    GENERIC_CACHE_ASSERT(data != nullptr, "data");
    GENERIC_CACHE_ASSERT(destroy_fn != nullptr, "destroy_fn");
    generic_cache_block* block = new (memory) generic_cache_block();
    unsigned char* bytes = static_cast<unsigned char*>(memory);
    block->key = bytes + GENERIC_CACHE_HEADER_BYTES;
    block->key_length = key_length;
    std::memcpy(block->key, key, static_cast<size_t>(key_length));
    block->data = block->key + round16(key_length);
    block->data_length = data_length;
    std::memcpy(block->data, data, static_cast<size_t>(data_length));
    block->destroy_fn = destroy_fn;
    block->reference_count.store(1);
    block->extra_bytes = extra_bytes;
    block->marker = GENERIC_CACHE_BLOCK_MARKER_ALIVE;
    return block;
}

void generic_cache_destroy_block(generic_cache_block* block)
{
    checkBlock(block);
    if (block->reference_count.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0) {
        return;
    }
    GENERIC_CACHE_ASSERT(0 == block->reference_count.load(), "0==block->reference_count");
    block->marker = GENERIC_CACHE_BLOCK_MARKER_DEAD;
    block->destroy_fn(block->data);
    block->~generic_cache_block();
    zv_free(block);
}

void generic_cache_reference_block(generic_cache_block* block)
{
    checkBlock(block);
    block->reference_count.fetch_add(1, std::memory_order_relaxed);
}

uint64_t generic_cache_block_size(const generic_cache_block* block)
{
    return GENERIC_CACHE_HEADER_BYTES + round16(block->key_length) + round16(block->data_length) +
           static_cast<int64_t>(block->extra_bytes);
}

generic_cache_block* generic_cache_lookup(generic_cache* cache, unsigned hash, unsigned char* key,
                                          int key_length)
{
    checkCache(cache);
    if (!cache->enabled.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    if (cache->bytes_allocated.load() > cache->byte_budget) {
        generic_cache_delete_entry(cache, true);
    } else if (cache->lookup_counter.fetch_add(1, std::memory_order_relaxed) %
                   GENERIC_CACHE_OPPORTUNISTIC_EVERY ==
               GENERIC_CACHE_OPPORTUNISTIC_EVERY - 1) {
        generic_cache_delete_entry(cache, false);
    }
    cache->lookups.fetch_add(1);
    uint32_t now = cacheNowMs();
    unsigned slot = slotOf(cache, hash);
    unsigned first = firstWayOf(cache, hash);
    unsigned ways = wayCount(cache);
    platform_spin_lock(&cache->slot_locks[slot]);
    for (unsigned i = 0; i < ways; ++i) {
        generic_cache_entry* entry = entryAt(cache, slot, (first + i) & (ways - 1));
        generic_cache_block* block = entry->block;
        if (block == nullptr || entry->hash != hash) {
            continue;
        }
        generic_cache_reference_block(block);
        platform_spin_unlock(&cache->slot_locks[slot]);
        if (generic_cache_check_block_key(block, key, key_length)) {
            platform_spin_lock(&cache->slot_locks[slot]);
            // The entry may have been replaced meanwhile; only its own block's time moves.
            if (entry->block == block) {
                entry->last_use_ms = now;
            }
            platform_spin_unlock(&cache->slot_locks[slot]);
            cache->hits.fetch_add(1);
            return block;
        }
        cache->collisions.fetch_add(1);
        generic_cache_destroy_block(block);
        platform_spin_lock(&cache->slot_locks[slot]);
    }
    platform_spin_unlock(&cache->slot_locks[slot]);
    return nullptr;
}

void generic_cache_add(generic_cache* cache, generic_cache_block* block, unsigned hash)
{
    checkCache(cache);
    checkBlock(block);
    if (!cache->enabled.load(std::memory_order_relaxed)) {
        return;
    }
    uint32_t now = cacheNowMs();
    unsigned slot = slotOf(cache, hash);
    unsigned first = firstWayOf(cache, hash);
    unsigned ways = wayCount(cache);
    platform_spin_lock(&cache->slot_locks[slot]);
    generic_cache_entry* oldest = nullptr;
    bool relocked = false;
    for (unsigned i = 0; i < ways; ++i) {
        generic_cache_entry* entry = entryAt(cache, slot, (first + i) & (ways - 1));
        generic_cache_block* held = entry->block;
        if (held == nullptr) {
            entry->hash = hash;
            entry->last_use_ms = now;
            generic_cache_reference_block(block);
            entry->block = block;
            cache->bytes_allocated.fetch_add(generic_cache_block_size(block));
            cache->used.fetch_add(1);
            platform_spin_unlock(&cache->slot_locks[slot]);
            return;
        }
        if (entry->hash == hash) {
            generic_cache_reference_block(held);
            platform_spin_unlock(&cache->slot_locks[slot]);
            bool same = generic_cache_check_block_key(held, block->key, block->key_length);
            generic_cache_destroy_block(held);
            if (same) {
                return;
            }
            platform_spin_lock(&cache->slot_locks[slot]);
            relocked = true;
            continue;
        }
        if (oldest == nullptr || entry->last_use_ms < oldest->last_use_ms) {
            oldest = entry;
        }
    }
    if (relocked || oldest == nullptr) {
        // The slot was unlocked for a key comparison and may have changed meanwhile: choose
        // again, now that it stays locked, an empty way or the least recently used one.
        oldest = nullptr;
        for (unsigned i = 0; i < ways; ++i) {
            generic_cache_entry* entry = entryAt(cache, slot, (first + i) & (ways - 1));
            if (entry->block == nullptr) {
                oldest = entry;
                break;
            }
            if (oldest == nullptr || entry->last_use_ms < oldest->last_use_ms) {
                oldest = entry;
            }
        }
    }
    generic_cache_block* old = oldest->block;
    oldest->hash = hash;
    oldest->last_use_ms = now;
    generic_cache_reference_block(block);
    oldest->block = block;
    cache->bytes_allocated.fetch_add(generic_cache_block_size(block));
    if (old) {
        cache->bytes_allocated.fetch_sub(generic_cache_block_size(old));
    } else {
        cache->used.fetch_add(1);
    }
    platform_spin_unlock(&cache->slot_locks[slot]);
    if (old) {
        generic_cache_destroy_block(old);
    }
}

void generic_cache_enable(generic_cache* cache, int enabled)
{
    checkCache(cache);
    cache->enabled.store(enabled, std::memory_order_relaxed);
}

void generic_cache_periodic_tasks(generic_cache* cache, int period_ms)
{
    checkCache(cache);
    platform_spin_lock(&cache->maintenance_lock);
    dbgout("generic cache periodic");
    uint32_t now = cacheNowMs();
    if (!cache->periodic_started) {
        cache->periodic_started = true;
        cache->last_periodic_ms = now;
    }
    if (period_ms != 0) {
        unsigned long long entries = slotCount(cache) << cache->ways_log;
        unsigned long long elapsed = now - cache->last_periodic_ms;
        unsigned long long period = static_cast<unsigned>(period_ms);
        unsigned long long n = (entries * elapsed + period - 1) / period;
        if (n < 1) {
            n = 1;
        }
        if (n > GENERIC_CACHE_MAX_CLEAN) {
            n = GENERIC_CACHE_MAX_CLEAN;
        }
        dbgout("generic cache clean", static_cast<uint32_t>(n));
        for (unsigned long long i = 0; i < n; ++i) {
            generic_cache_delete_entry(cache, false);
        }
    }
    cache->last_periodic_ms = now;
    platform_spin_unlock(&cache->maintenance_lock);
}

void generic_cache_output_stats(generic_cache* cache)
{
    checkCache(cache);
    platform_spin_lock(&cache->maintenance_lock);
    uint32_t lookups = cache->lookups.load();
    uint32_t hits = cache->hits.load();
    uint32_t used = cache->used.load();
    uint64_t bytes = cache->bytes_allocated.load();
    uint32_t stale = cache->stale_deleted.load();
    uint32_t collisions = cache->collisions.load();
    if (lookups || hits || used || bytes || stale || collisions) {
        double rate = lookups ? hits * 100.0 / lookups : 0.0;
        zv_media_logf(ZV_MEDIA_LOG_GENERAL, ZV_MEDIA_LOG_LEVEL_INFO,
                      "cache '%s': %.2f%% (%u/%u) hits, %u/%.2fMB cached, %u stale deleted, %u "
                      "collisions\n",
                      cache->name, rate, hits, lookups, used, bytes / (1024.0 * 1024.0), stale,
                      collisions);
    }
    cache->lookups.store(0);
    cache->hits.store(0);
    cache->stale_deleted.store(0);
    cache->collisions.store(0);
    platform_spin_unlock(&cache->maintenance_lock);
}

void generic_cache_flush(generic_cache* cache)
{
    checkCache(cache);
    platform_spin_lock(&cache->maintenance_lock);
    unsigned entries = slotCount(cache) << cache->ways_log;
    for (unsigned i = 0; i < entries; ++i) {
        generic_cache_delete_entry(cache, true);
    }
    platform_spin_unlock(&cache->maintenance_lock);
}
