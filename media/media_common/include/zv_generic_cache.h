// generic_cache: a thread-safe, set-associative cache of reference-counted blocks. A block holds
// a copy of a key and a copy of the data with a destroy function for the data; entries are
// found by a 32-bit hash the caller chooses and confirmed by comparing the whole key. A byte
// budget bounds the memory and a maximum age the staleness; the least recently used entries go
// first.
//
// 1. generic_cache_create(name, slots_log 0..10, ways_log 0..4, byte budget, maximum age ms).
// 2. block = generic_cache_create_block(key, data, destroy_fn, extra bytes): the caller holds
//    one reference. generic_cache_add(cache, block, hash) gives the cache its own reference
//    (unless the key is already cached: the cache then keeps its block); the caller still
//    releases its own with generic_cache_destroy_block.
// 3. generic_cache_lookup(cache, hash, key) returns a referenced block or null; the caller
//    releases it with generic_cache_destroy_block.
// 4. generic_cache_periodic_tasks(cache, period_ms) every period deletes stale entries so that
//    each entry is examined about once per period; generic_cache_output_stats logs and clears
//    the hit statistics; generic_cache_flush empties the cache.
// 5. generic_cache_destroy once every caller has stopped using the cache.
// Every function may be called from any thread; time is the default media clock's.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdint>

static const uint32_t GENERIC_CACHE_BLOCK_MARKER_ALIVE = 0x34568955u;
static const uint32_t GENERIC_CACHE_BLOCK_MARKER_DEAD = 0xDEAD1234u;
static const uint32_t GENERIC_CACHE_MARKER_ALIVE = 0x3630896Eu;
static const uint32_t GENERIC_CACHE_MARKER_DEAD = 0xDEAD5678u;

// The header of a block; the key copy follows at offset 64, the data copy after the key (both
// rounded up to 16 bytes).
struct generic_cache_block
{
    uint32_t marker;
    unsigned char* key;
    int32_t key_length;
    unsigned char* data;
    int32_t data_length;
    void (*destroy_fn)(void* data);
    std::atomic<int32_t> reference_count;
    // Memory the data refers to, counted in the cache's budget.
    int32_t extra_bytes;
};

struct generic_cache_entry
{
    uint32_t hash;
    uint32_t last_use_ms;
    generic_cache_block* block;
};

struct generic_cache
{
    uint32_t marker;
    int slots_log;
    int ways_log;
    // Serialises periodic tasks, statistics and flushing with each other.
    PlatformSpinLock maintenance_lock;
    PlatformSpinLock* slot_locks;
    generic_cache_entry* table;
    std::atomic<uint64_t> bytes_allocated;
    uint64_t byte_budget;
    uint32_t max_age_ms;
    std::atomic<int> enabled;
    const char* name;
    std::atomic<uint32_t> eviction_counter;
    uint32_t last_periodic_ms;
    bool periodic_started;
    std::atomic<uint32_t> lookup_counter;
    std::atomic<uint32_t> lookups;
    std::atomic<uint32_t> used;
    std::atomic<uint32_t> hits;
    std::atomic<uint32_t> stale_deleted;
    std::atomic<uint32_t> collisions;
};

// The name is kept, not copied.
generic_cache* generic_cache_create(const char* name, int slots_log, int ways_log,
                                    unsigned long long byte_budget, unsigned max_age_ms);
// Releases the cache's references; the caller's own must all be released already.
void generic_cache_destroy(generic_cache* cache);

generic_cache_block* generic_cache_create_block(unsigned char* key, int key_length,
                                                unsigned char* data, int data_length,
                                                void (*destroy_fn)(void*), int extra_bytes);
// Drops one reference; the last one calls destroy_fn with the data and frees the block.
void generic_cache_destroy_block(generic_cache_block* block);
void generic_cache_reference_block(generic_cache_block* block);
// The bytes the block counts in a cache's budget.
uint64_t generic_cache_block_size(const generic_cache_block* block);

generic_cache_block* generic_cache_lookup(generic_cache* cache, unsigned hash, unsigned char* key,
                                          int key_length);
void generic_cache_add(generic_cache* cache, generic_cache_block* block, unsigned hash);
// While disabled, lookups find nothing and adds do nothing.
void generic_cache_enable(generic_cache* cache, int enabled);

void generic_cache_periodic_tasks(generic_cache* cache, int period_ms);
void generic_cache_output_stats(generic_cache* cache);
void generic_cache_flush(generic_cache* cache);
