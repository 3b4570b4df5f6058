#include "media/media_common/zv_media_util/media_memory.h"

#include <assert.h>

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_native_clock.h"
#include "media/media_common/include/zv_media_debug.h"
#include "platform/spin_lock/spin_lock.h"

#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

const uint32_t SUPERBLOCK_MARKER = 0x5678;
const uint32_t SUPERBLOCK_DEAD = 0xDED1;
const uint32_t BLOCK_FREE = 0xDED2;
const uint32_t BLOCK_END = 0xDED3;
const uint32_t BLOCK_IN_USE = 0x1234;
const uint32_t HEADER_SIZE = 64;
const uint32_t SUPERBLOCK_OVERHEAD = 192; // header, alignment slack and the end header
const uint32_t BIG_CLASS_CAPACITY = 8192;
const uint16_t CLASS_COUNTER_LIMIT = 65535;
const unsigned INTEGRITY_PERIODS = 5;

} // namespace

// Outside the anonymous namespace: the allocator's type (media_block_allocator) holds them.
struct media_block_header;

struct media_superblock
{
    media_superblock* next;
    media_block_header* first;
    int32_t count;
    uint32_t free_mask; // bit 31 - i set when block i is free
    uint32_t full_mask;
    uint32_t class_index;
    uint32_t marker;
    uint32_t stride;
    uint32_t size;
    uint32_t reserved;
    uint64_t free_since;
    uint64_t last_check;
};
static_assert(sizeof(media_superblock) == 64, "the first block header follows at 64 bytes");

struct media_block_header
{
    media_superblock* superblock;
    media_block_allocator* owner;
    uint32_t this_mask;
    uint32_t size;
    uint32_t reserved;
    uint32_t marker; // 28 bytes into the header
    uint8_t padding[32];
};
static_assert(sizeof(media_block_header) == HEADER_SIZE, "block data keeps the headers' alignment");
static_assert(offsetof(media_block_header, marker) == 28, "overrun checks read this word");

namespace {

uint64_t (*g_ticks)() = nullptr;
uint64_t g_ticksPerSecond = 0;

uint64_t ticksNow()
{
    return g_ticks ? g_ticks() : zv_native_clock_value();
}

uint64_t ticksPerSecond()
{
    return g_ticks ? g_ticksPerSecond : zv_native_clock_frequency();
}

[[noreturn]] void systemAssertFailed(const char* expression, int line, const char* function)
{
    __assert_fail(expression, "media/media_common/zv_media_util/media_memory", line, function);
}

// A system assertion naming the failed condition with the given text.
#define MEDIA_MEMORY_ASSERT(condition, text)                                                       \
    ((condition) ? static_cast<void>(0) : systemAssertFailed(text, __LINE__, __func__))

// Block markers are read by the overrun check of the neighbouring block, which another thread
// may own, so they are accessed as atomic words.
uint32_t loadMarker(const media_block_header* header)
{
    return __atomic_load_n(&header->marker, __ATOMIC_RELAXED);
}

void storeMarker(media_block_header* header, uint32_t marker)
{
    __atomic_store_n(&header->marker, marker, __ATOMIC_RELAXED);
}

media_block_header* headerAt(const media_superblock* sb, int index)
{
    return reinterpret_cast<media_block_header*>(reinterpret_cast<char*>(sb->first) +
                                                 static_cast<size_t>(index) * sb->stride);
}

media_block_header* nextHeader(const media_block_header* header)
{
    return reinterpret_cast<media_block_header*>(
        reinterpret_cast<char*>(const_cast<media_block_header*>(header)) +
        header->superblock->stride);
}

media_block_header* headerOf(void* block)
{
    return reinterpret_cast<media_block_header*>(static_cast<char*>(block) - HEADER_SIZE);
}

} // namespace

// A thread's own stock of free blocks for one allocator: allocation and free in the classes up to
// 8192 bytes take and put blocks here without the allocator's lock or any shared write, and the
// thread counts its operations here. Blocks in a bin are free to callers (marker 0xDED2) but
// still taken in their superblock's mask; they go back when a bin overflows, when housekeeping
// asks (flush generation), and when the thread ends.
struct media_block_thread_cache
{
    media_block_allocator* allocator; // atomic: null once the allocator is destroyed
    media_block_thread_cache* thread_next;
    media_block_thread_cache* allocator_prev; // the allocator's list (registry lock)
    media_block_thread_cache* allocator_next;
    uint32_t generation;
    // Written by the owner only, with release stores; statistics read them with acquire loads.
    uint64_t allocations;
    uint64_t frees;
    uint64_t requested_in;
    uint64_t requested_out;
    struct Bin
    {
        uint32_t count;
        uint32_t limit;
        uint64_t stamp; // when the bin last became non-empty: no block in it was freed earlier
        media_block_header* blocks[32];
    } bins[28]; // classes 0 to 27: capacities up to 8192 bytes
};

struct media_block_allocator
{
    MemoryAllocator* source;
    PlatformSpinLock lock;
    int32_t num_at_once;
    uint64_t last_housekeeping;
    uint64_t housekeeping_period;
    uint64_t release_age;
    uint64_t superblock_bytes;
    uint64_t max_superblock_bytes;
    // The figures of threads without a cache (and of ended caches), under the lock; statistics
    // add those of the live caches.
    uint64_t requested_bytes;
    uint64_t allocations;
    uint64_t frees;
    uint64_t superblocks_created;
    int32_t full_superblocks;
    int32_t superblocks;
    int32_t blocks;
    const char* name;
    media_superblock* classes[MEDIA_BLOCK_CLASS_COUNT];
    uint16_t class_counters[MEDIA_BLOCK_CLASS_COUNT];
    media_block_thread_cache* caches; // registry lock
    uint8_t separation[64];           // keeps the lock's line away from the line every call reads
    uint32_t flush_generation;        // moved on by housekeeping: caches give their blocks back
};

namespace {

const unsigned CACHED_CLASSES = 28;
// A bin holds at most BIN_BYTES of capacity (and 2 blocks at least): room for a batch of
// packet-sized blocks. With half of it, a thread taking and freeing 18 blocks of 1536 bytes at a
// time went to the shared lock on every batch, and its blocks changed threads on the way.
const uint32_t BIN_SLOTS = 32;
const uint64_t BIN_BYTES = 32768;
static_assert(sizeof(media_block_thread_cache::Bin::blocks) / sizeof(void*) == BIN_SLOTS,
              "bin slots");
static_assert(sizeof(media_block_thread_cache::bins) / sizeof(media_block_thread_cache::Bin) ==
                  CACHED_CLASSES,
              "cached classes");

// Guards every allocator's cache list and each cache's tie to its allocator; taken before an
// allocator's lock, never after it.
pthread_mutex_t g_registry = PTHREAD_MUTEX_INITIALIZER;

void registryLock()
{
    pthread_mutex_lock(&g_registry);
}

void registryUnlock()
{
    pthread_mutex_unlock(&g_registry);
}

// The calling thread's caches, the one used last first in line.
__thread media_block_thread_cache* t_last;
__thread media_block_thread_cache* t_caches;
// Set when the thread's caches have ended: calls from its later exit steps use the shared lists.
__thread bool t_ended;

void endThreadCaches();

struct ThreadCachesEnd
{
    ~ThreadCachesEnd() { endThreadCaches(); }
};

thread_local ThreadCachesEnd t_end;

inline media_block_allocator* cacheAllocator(media_block_thread_cache* cache)
{
    return __atomic_load_n(&cache->allocator, __ATOMIC_ACQUIRE);
}

// Frees the thread's caches whose allocator was destroyed. Registry lock held.
void pruneDeadCaches()
{
    media_block_thread_cache** link = &t_caches;
    while (media_block_thread_cache* cache = *link) {
        if (cache->allocator) {
            link = &cache->thread_next;
            continue;
        }
        *link = cache->thread_next;
        if (t_last == cache) {
            t_last = nullptr;
        }
        delete cache;
    }
}

// The slow way to the calling thread's cache for the allocator, making it when `create` is set.
media_block_thread_cache* findCache(media_block_allocator* allocator, bool create)
{
    for (media_block_thread_cache* cache = t_caches; cache; cache = cache->thread_next) {
        if (cacheAllocator(cache) == allocator) {
            t_last = cache;
            return cache;
        }
    }
    if (!create || t_ended) {
        return nullptr;
    }
    static_cast<void>(&t_end); // the first cache arranges the give-back at thread end
    media_block_thread_cache* cache = new (std::nothrow) media_block_thread_cache();
    if (!cache) {
        return nullptr;
    }
    for (unsigned size_class = 0; size_class < CACHED_CLASSES; ++size_class) {
        uint64_t capacity = media_block_class_capacity(size_class);
        uint64_t limit = capacity ? BIN_BYTES / capacity : BIN_SLOTS;
        cache->bins[size_class].limit = static_cast<uint32_t>(limit < 2           ? 2
                                                              : limit > BIN_SLOTS ? BIN_SLOTS
                                                                                  : limit);
    }
    cache->generation = __atomic_load_n(&allocator->flush_generation, __ATOMIC_RELAXED);
    registryLock();
    pruneDeadCaches();
    cache->allocator = allocator;
    cache->allocator_next = allocator->caches;
    if (allocator->caches) {
        allocator->caches->allocator_prev = cache;
    }
    allocator->caches = cache;
    registryUnlock();
    cache->thread_next = t_caches;
    t_caches = cache;
    t_last = cache;
    return cache;
}

// The allocator's caches stay with their threads, which free them.
void detachCaches(media_block_allocator* allocator)
{
    registryLock();
    while (media_block_thread_cache* cache = allocator->caches) {
        allocator->caches = cache->allocator_next;
        cache->allocator_prev = nullptr;
        cache->allocator_next = nullptr;
        __atomic_store_n(&cache->allocator, static_cast<media_block_allocator*>(nullptr),
                         __ATOMIC_RELEASE);
    }
    registryUnlock();
}

} // namespace

// Two classes per power of two: for bit length L and the bit h just below the leading one, the
// class is 2L + h, holding 3 * 2^(L-2) bytes when h is 0 and 2^L when h is 1.
unsigned media_block_size_class(unsigned size)
{
    unsigned length = size ? 32u - static_cast<unsigned>(__builtin_clz(size)) : 0u;
    unsigned below = length >= 2 ? (size >> (length - 2)) & 1u : 0u;
    return 2 * length + below;
}

uint64_t media_block_class_capacity(unsigned size_class)
{
    unsigned length = size_class / 2;
    return (size_class & 1) ? (uint64_t(1) << length) : ((uint64_t(3) << length) >> 2);
}

void media_block_allocator_set_clock(uint64_t (*ticks)(), uint64_t ticks_per_second)
{
    g_ticks = ticks;
    g_ticksPerSecond = ticks_per_second;
}

media_block_allocator* media_block_allocator_create(MemoryAllocator* source, const char* name,
                                                    int num_at_once, int)
{
    MEDIA_MEMORY_ASSERT((num_at_once >= 1) && (num_at_once <= 32),
                        "(num_at_once>=1)&&(num_at_once<=32)");
    void* memory = source->allocateDynamic(sizeof(media_block_allocator), name);
    MEDIA_MEMORY_ASSERT(memory != 0, "memory!=0");
    std::memset(memory, 0, sizeof(media_block_allocator));
    media_block_allocator* allocator = new (memory) media_block_allocator();
    allocator->source = source;
    platform_spin_lock_init(&allocator->lock);
    allocator->num_at_once = num_at_once;
    allocator->last_housekeeping = ticksNow();
    allocator->housekeeping_period = 2 * ticksPerSecond();
    allocator->release_age = 4 * ticksPerSecond();
    allocator->name = name;
    return allocator;
}

void media_block_allocator_destroy(media_block_allocator* allocator)
{
    if (!allocator) {
        return;
    }
    detachCaches(allocator);
    MemoryAllocator* source = allocator->source;
    allocator->~media_block_allocator();
    source->releaseDynamic(allocator);
}

const char* media_block_allocator_name(media_block_allocator* allocator)
{
    return allocator->name;
}

namespace {

// Called with the allocator's lock held.
media_superblock* createSuperblock(media_block_allocator* allocator, unsigned size_class)
{
    uint64_t capacity = media_block_class_capacity(size_class);
    // Strides stay multiples of 64 so every block keeps the headers' alignment.
    uint64_t stride = ((capacity + HEADER_SIZE - 1) & ~uint64_t(HEADER_SIZE - 1)) + HEADER_SIZE;
    int32_t count = allocator->num_at_once;
    if (capacity > BIG_CLASS_CAPACITY && allocator->class_counters[size_class] < count) {
        // Big classes start small: 1, 2, 4 ... blocks while nothing is freed.
        count = allocator->class_counters[size_class];
    }
    // The source takes 32-bit sizes: fewer blocks rather than a wrapped size.
    while (count > 1 && SUPERBLOCK_OVERHEAD + uint64_t(count) * stride > 0xFFFFFFFFull) {
        --count;
    }
    uint64_t bytes = SUPERBLOCK_OVERHEAD + uint64_t(count) * stride;
    dbgout("superblock create", static_cast<uint32_t>(count), static_cast<uint32_t>(bytes));
    void* mem =
        bytes <= 0xFFFFFFFFull
            ? allocator->source->allocateDynamic(static_cast<unsigned>(bytes), allocator->name)
            : nullptr;
    if (!mem) {
        systemAssertFailed("mem!=0", __LINE__, "media_superblock_create");
    }
    uint64_t now = ticksNow();
    media_superblock* sb = static_cast<media_superblock*>(mem);
    uintptr_t first = (reinterpret_cast<uintptr_t>(mem) + HEADER_SIZE + HEADER_SIZE - 1) &
                      ~uintptr_t(HEADER_SIZE - 1);
    sb->next = nullptr;
    sb->first = reinterpret_cast<media_block_header*>(first);
    sb->count = count;
    sb->full_mask = count == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> count);
    sb->free_mask = sb->full_mask;
    sb->class_index = size_class;
    sb->marker = SUPERBLOCK_MARKER;
    sb->stride = static_cast<uint32_t>(stride);
    sb->size = static_cast<uint32_t>(bytes);
    sb->reserved = 0;
    sb->free_since = now;
    sb->last_check = now;

    uint64_t held = __atomic_add_fetch(&allocator->superblock_bytes, bytes, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&allocator->superblocks_created, 1, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&allocator->superblocks, 1, __ATOMIC_SEQ_CST);
    if (held > allocator->max_superblock_bytes) {
        allocator->max_superblock_bytes = held;
    }
    for (int32_t i = 0; i <= count; ++i) {
        media_block_header* header = headerAt(sb, i);
        std::memset(header, 0, sizeof *header);
        header->superblock = sb;
        header->this_mask = i < count ? 0x80000000u >> i : 0;
        storeMarker(header, i < count ? BLOCK_FREE : BLOCK_END);
    }
    sb->next = allocator->classes[size_class];
    allocator->classes[size_class] = sb;
    return sb;
}

// Called with the allocator's lock held.
void destroySuperblock(media_block_allocator* allocator, media_superblock* sb)
{
    dbgout("superblock destroy", sb->size, sb->marker);
    if (sb->marker != SUPERBLOCK_MARKER) {
        do_zv_media_assertf(0, "bad media superblock marker %x", sb->marker);
    }
    sb->marker = SUPERBLOCK_DEAD;
    __atomic_sub_fetch(&allocator->superblock_bytes, uint64_t(sb->size), __ATOMIC_SEQ_CST);
    __atomic_sub_fetch(&allocator->superblocks, 1, __ATOMIC_SEQ_CST);
    dbgout("superblock releaseDynamic", sb->size);
    allocator->source->releaseDynamic(sb);
}

void checkIntegrity(media_superblock* sb)
{
    dbgout("superblock integrity check", sb->size);
    bool marker_ok = true;
    for (int32_t i = 0; i < sb->count; ++i) {
        uint32_t marker = loadMarker(headerAt(sb, i));
        marker_ok = marker_ok && (marker == BLOCK_IN_USE || marker == BLOCK_FREE);
    }
    marker_ok = marker_ok && loadMarker(headerAt(sb, sb->count)) == BLOCK_END;
    MEDIA_MEMORY_ASSERT(marker_ok, "marker_ok");
}

// The checks shared by free and check: the block's own marker, its owner, its superblock and
// the next header, which a write past the block's end reaches first.
void checkNeighbours(media_block_allocator* allocator, media_block_header* header,
                     const char* function)
{
    if (header->owner != allocator) {
        do_zv_media_assertf(0, "%s: media_block_free allocator mismatch %p %p", function,
                            static_cast<void*>(header->owner), static_cast<void*>(allocator));
    }
    if (header->superblock->marker != SUPERBLOCK_MARKER) {
        do_zv_media_assertf(0, "%s: bad superblock marker %x", function,
                            header->superblock->marker);
    }
    uint32_t next = loadMarker(nextHeader(header));
    if (next != BLOCK_FREE && next != BLOCK_END && next != BLOCK_IN_USE) {
        do_zv_media_assertf(0, "media_block_free: bad end media block marker %x", next);
    }
}

} // namespace

namespace {

uint64_t stampNow()
{
    return g_ticks ? g_ticks() : zv_native_clock_coarse_value();
}

// Called with the allocator's lock held: the class's head superblock, made when the class has
// none. The class counter counts the allocation about to be made (before a superblock is made).
media_superblock* headSuperblock(media_block_allocator* allocator, unsigned size_class)
{
    if (allocator->class_counters[size_class] < CLASS_COUNTER_LIMIT) {
        ++allocator->class_counters[size_class];
    }
    media_superblock* sb = allocator->classes[size_class];
    if (!sb) {
        sb = createSuperblock(allocator, size_class);
    }
    MEDIA_MEMORY_ASSERT(sb->free_mask != 0, "sb->free_mask!=0");
    if (sb->marker != SUPERBLOCK_MARKER) {
        platform_spin_unlock(&allocator->lock);
        do_zv_media_assertf(0, "media_block_alloc: bad superblock marker");
    }
    return sb;
}

// Called with the allocator's lock held: the head superblock of its class leaves `left` free; with
// none left it leaves the list and counts as full.
void keepFree(media_block_allocator* allocator, media_superblock* sb, uint32_t left)
{
    sb->free_mask = left;
    if (left == 0) {
        allocator->classes[sb->class_index] = sb->next;
        sb->next = nullptr;
        ++allocator->full_superblocks;
    }
}

// Called with the allocator's lock held: takes the first free block of the class's head
// superblock, making a superblock when the class has none.
media_block_header* takeBlock(media_block_allocator* allocator, unsigned size_class)
{
    media_superblock* sb = headSuperblock(allocator, size_class);
    int index = __builtin_clz(sb->free_mask);
    uint32_t mask = 0x80000000u >> index;
    keepFree(allocator, sb, sb->free_mask & ~mask);
    media_block_header* m = headerAt(sb, index);
    MEDIA_MEMORY_ASSERT(m->this_mask == mask, "m->this_mask==mask");
    return m;
}

// Called with the allocator's lock held: sets the blocks' bits of the superblock again. `freed` is
// when the caller freed the blocks, or no later.
void giveBits(media_block_allocator* allocator, media_superblock* sb, uint32_t bits, uint64_t freed)
{
    MEDIA_MEMORY_ASSERT((sb->free_mask & bits) == 0, "(sb->free_mask & m->this_mask)==0");
    bool wasFull = sb->free_mask == 0;
    sb->free_mask |= bits;
    if (sb->free_mask == sb->full_mask) {
        sb->free_since = freed;
    }
    if (wasFull) {
        --allocator->full_superblocks;
        sb->next = allocator->classes[sb->class_index];
        allocator->classes[sb->class_index] = sb;
    }
}

void giveBlock(media_block_allocator* allocator, media_block_header* m, uint64_t freed)
{
    giveBits(allocator, m->superblock, m->this_mask, freed);
}

// Fills an empty bin with up to half its limit from the class's head superblock, lowest block
// on top: a thread's blocks then lie side by side, and their neighbours' headers, which every
// free reads, are seldom written by another thread. The lock covers only the superblock's mask:
// the blocks' headers are checked after it, when they are this thread's.
void refillBin(media_block_allocator* allocator, media_block_thread_cache::Bin* bin,
               unsigned size_class)
{
    uint32_t want = bin->limit / 2;
    platform_spin_lock(&allocator->lock);
    media_superblock* sb = headSuperblock(allocator, size_class);
    uint32_t left = sb->free_mask;
    int first[BIN_SLOTS];
    uint32_t count = 0;
    do {
        first[count] = __builtin_clz(left);
        left &= ~(0x80000000u >> first[count]);
        ++count;
    } while (count < want && left != 0);
    keepFree(allocator, sb, left);
    uint16_t& counter = allocator->class_counters[size_class];
    uint32_t counted = counter + (count - 1);
    counter = static_cast<uint16_t>(counted < CLASS_COUNTER_LIMIT ? counted : CLASS_COUNTER_LIMIT);
    platform_spin_unlock(&allocator->lock);
    for (uint32_t i = 0; i < count; ++i) {
        media_block_header* m = headerAt(sb, first[i]);
        MEDIA_MEMORY_ASSERT(m->this_mask == 0x80000000u >> first[i], "m->this_mask==mask");
        bin->blocks[count - 1 - i] = m;
    }
    bin->count = count;
    bin->stamp = stampNow();
}

// Gives the first `count` blocks of the bin back to their superblocks. The headers are read
// before the lock (the blocks are still this thread's), and neighbours of one superblock go back
// with one mask update.
void flushBin(media_block_allocator* allocator, media_block_thread_cache::Bin* bin, uint32_t count)
{
    media_superblock* superblocks[BIN_SLOTS];
    uint32_t bits[BIN_SLOTS];
    uint32_t runs = 0;
    for (uint32_t i = 0; i < count; ++i) {
        media_block_header* m = bin->blocks[i];
        if (runs > 0 && superblocks[runs - 1] == m->superblock &&
            !(bits[runs - 1] & m->this_mask)) {
            bits[runs - 1] |= m->this_mask;
            continue;
        }
        superblocks[runs] = m->superblock;
        bits[runs] = m->this_mask;
        ++runs;
    }
    platform_spin_lock(&allocator->lock);
    for (uint32_t i = 0; i < runs; ++i) {
        giveBits(allocator, superblocks[i], bits[i], bin->stamp);
    }
    platform_spin_unlock(&allocator->lock);
    bin->count -= count;
    std::memmove(bin->blocks, bin->blocks + count, bin->count * sizeof bin->blocks[0]);
}

void flushCache(media_block_allocator* allocator, media_block_thread_cache* cache)
{
    for (media_block_thread_cache::Bin& bin : cache->bins) {
        if (bin.count) {
            flushBin(allocator, &bin, bin.count);
        }
    }
}

// The calling thread's cache for the allocator: made on first use, null once the thread's caches
// have ended (its last destructors) or when memory is short. A cache whose generation is behind
// the allocator's gives its blocks back first.
inline media_block_thread_cache* cacheOf(media_block_allocator* allocator)
{
    media_block_thread_cache* cache = t_last;
    if (__builtin_expect(!cache || cacheAllocator(cache) != allocator, 0)) {
        cache = findCache(allocator, true);
        if (!cache) {
            return nullptr;
        }
    }
    uint32_t generation = __atomic_load_n(&allocator->flush_generation, __ATOMIC_RELAXED);
    if (__builtin_expect(cache->generation != generation, 0)) {
        flushCache(allocator, cache);
        cache->generation = generation;
    }
    return cache;
}

inline void countUp(uint64_t* counter, uint64_t amount)
{
    __atomic_store_n(counter, *counter + amount, __ATOMIC_RELEASE);
}

} // namespace

void* media_block_alloc(media_block_allocator* allocator, unsigned size)
{
    unsigned size_class = media_block_size_class(size);
    if (size_class >= MEDIA_BLOCK_CLASS_COUNT) {
        do_zv_media_assertf(0, "media_block_alloc: unsupported size %u", size);
    }
    media_block_thread_cache* cache = cacheOf(allocator);
    media_block_header* m;
    if (cache && size_class < CACHED_CLASSES) {
        media_block_thread_cache::Bin& bin = cache->bins[size_class];
        if (__builtin_expect(bin.count == 0, 0)) {
            refillBin(allocator, &bin, size_class);
        }
        m = bin.blocks[--bin.count];
    } else {
        platform_spin_lock(&allocator->lock);
        m = takeBlock(allocator, size_class);
        if (!cache) {
            ++allocator->allocations;
            ++allocator->blocks;
            __atomic_store_n(&allocator->requested_bytes, allocator->requested_bytes + size,
                             __ATOMIC_RELAXED);
        }
        platform_spin_unlock(&allocator->lock);
    }
    if (cache) {
        countUp(&cache->allocations, 1);
        countUp(&cache->requested_in, size);
    }
    uint32_t marker = loadMarker(m);
    if (marker != BLOCK_FREE) {
        do_zv_media_assertf(0, "bad media block marker %x", marker);
    }
    storeMarker(m, BLOCK_IN_USE);
    m->owner = allocator;
    m->size = size;
    return reinterpret_cast<char*>(m) + HEADER_SIZE;
}

void media_block_free(media_block_allocator* allocator, void* block)
{
    if (!block) {
        return;
    }
    media_block_header* m = headerOf(block);
    uint32_t marker = loadMarker(m);
    if (marker != BLOCK_IN_USE) {
        do_zv_media_assertf(0, "media_block_free: bad media block marker %x", marker);
    }
    checkNeighbours(allocator, m, "media_block_free");
    storeMarker(m, BLOCK_FREE);

    unsigned size_class = m->superblock->class_index;
    media_block_thread_cache* cache = cacheOf(allocator);
    if (cache) {
        countUp(&cache->frees, 1);
        countUp(&cache->requested_out, m->size);
        if (size_class < CACHED_CLASSES) {
            media_block_thread_cache::Bin& bin = cache->bins[size_class];
            if (bin.count == bin.limit) {
                flushBin(allocator, &bin, bin.count / 2);
            }
            if (bin.count == 0) {
                bin.stamp = stampNow();
            }
            bin.blocks[bin.count++] = m;
            return;
        }
    }
    platform_spin_lock(&allocator->lock);
    if (!cache) {
        __atomic_store_n(&allocator->requested_bytes, allocator->requested_bytes - m->size,
                         __ATOMIC_RELAXED);
        --allocator->blocks;
        ++allocator->frees;
    }
    giveBlock(allocator, m, ticksNow());
    platform_spin_unlock(&allocator->lock);
}

void media_block_check(media_block_allocator* allocator, void* block)
{
    if (!block) {
        return;
    }
    media_block_header* m = headerOf(block);
    uint32_t marker = loadMarker(m);
    if (marker != BLOCK_IN_USE) {
        do_zv_media_assertf(0, "media_block_check: bad media block marker %x", marker);
    }
    checkNeighbours(allocator, m, "media_block_check");
}

void media_block_allocator_periodic_stuff(media_block_allocator* allocator)
{
    uint64_t now = ticksNow();
    // An instance's monitor and its workers both come here for shared allocators: one of them
    // claims each period's housekeeping.
    uint64_t last = __atomic_load_n(&allocator->last_housekeeping, __ATOMIC_RELAXED);
    if (now - last < allocator->housekeeping_period ||
        !__atomic_compare_exchange_n(&allocator->last_housekeeping, &last, now, false,
                                     __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        return;
    }
    // Blocks in thread caches keep their superblocks: this thread's go back now, the other
    // threads' at their next call.
    __atomic_add_fetch(&allocator->flush_generation, 1, __ATOMIC_RELAXED);
    if (media_block_thread_cache* cache = findCache(allocator, false)) {
        flushCache(allocator, cache);
        cache->generation = __atomic_load_n(&allocator->flush_generation, __ATOMIC_RELAXED);
    }
    for (unsigned size_class = 0; size_class < MEDIA_BLOCK_CLASS_COUNT; ++size_class) {
        // The class list is read under the lock: allocating threads add superblocks to it.
        platform_spin_lock(&allocator->lock);
        if (!allocator->classes[size_class]) {
            platform_spin_unlock(&allocator->lock);
            continue;
        }
        media_superblock** link = &allocator->classes[size_class];
        while (media_superblock* sb = *link) {
            if (sb->marker != SUPERBLOCK_MARKER) {
                do_zv_media_assertf(0, "bad media superblock marker %x", sb->marker);
            }
            if (now - sb->last_check >= INTEGRITY_PERIODS * allocator->housekeeping_period) {
                checkIntegrity(sb);
                sb->last_check = now;
            }
            if (sb->free_mask == sb->full_mask && now - sb->free_since > allocator->release_age) {
                *link = sb->next;
                destroySuperblock(allocator, sb);
                continue;
            }
            link = &sb->next;
        }
        platform_spin_unlock(&allocator->lock);
    }
}

void media_block_allocator_get_stats(media_block_allocator* allocator,
                                     media_block_allocator_stats* stats)
{
    // The live caches' figures are added to the allocator's under the registry lock, which
    // keeps caches from ending (and folding their figures in) meanwhile. Every cache's frees
    // are read before any allocation: a block freed on one thread after its allocation on
    // another is then never counted freed but not allocated.
    uint64_t frees = 0;
    uint64_t requested_out = 0;
    uint64_t allocations = 0;
    uint64_t requested_in = 0;
    registryLock();
    for (media_block_thread_cache* c = allocator->caches; c; c = c->allocator_next) {
        frees += __atomic_load_n(&c->frees, __ATOMIC_ACQUIRE);
        requested_out += __atomic_load_n(&c->requested_out, __ATOMIC_ACQUIRE);
    }
    for (media_block_thread_cache* c = allocator->caches; c; c = c->allocator_next) {
        allocations += __atomic_load_n(&c->allocations, __ATOMIC_ACQUIRE);
        requested_in += __atomic_load_n(&c->requested_in, __ATOMIC_ACQUIRE);
    }
    platform_spin_lock(&allocator->lock);
    stats->superblock_bytes = __atomic_load_n(&allocator->superblock_bytes, __ATOMIC_SEQ_CST);
    stats->max_superblock_bytes = allocator->max_superblock_bytes;
    stats->superblocks_created = __atomic_load_n(&allocator->superblocks_created, __ATOMIC_SEQ_CST);
    stats->superblocks = __atomic_load_n(&allocator->superblocks, __ATOMIC_SEQ_CST);
    stats->blocks = allocator->blocks + static_cast<int32_t>(allocations - frees);
    stats->allocations = allocator->allocations + allocations;
    stats->frees = allocator->frees + frees;
    stats->requested_bytes = __atomic_load_n(&allocator->requested_bytes, __ATOMIC_RELAXED) +
                             requested_in - requested_out;
    platform_spin_unlock(&allocator->lock);
    registryUnlock();
}

int media_block_allocator_get_outstanding_allocations(media_block_allocator* allocator)
{
    media_block_allocator_stats stats;
    media_block_allocator_get_stats(allocator, &stats);
    return stats.blocks;
}

namespace {

// At thread end the thread's blocks go back to their superblocks and its figures to the
// allocators', so the counts stay right and the superblocks can be released.
void endThreadCaches()
{
    registryLock();
    t_ended = true;
    t_last = nullptr;
    while (media_block_thread_cache* cache = t_caches) {
        t_caches = cache->thread_next;
        if (media_block_allocator* allocator = cache->allocator) {
            flushCache(allocator, cache);
            if (cache->allocator_prev) {
                cache->allocator_prev->allocator_next = cache->allocator_next;
            } else {
                allocator->caches = cache->allocator_next;
            }
            if (cache->allocator_next) {
                cache->allocator_next->allocator_prev = cache->allocator_prev;
            }
            platform_spin_lock(&allocator->lock);
            allocator->allocations += cache->allocations;
            allocator->frees += cache->frees;
            allocator->blocks += static_cast<int32_t>(cache->allocations - cache->frees);
            __atomic_store_n(&allocator->requested_bytes,
                             allocator->requested_bytes + cache->requested_in -
                                 cache->requested_out,
                             __ATOMIC_RELAXED);
            platform_spin_unlock(&allocator->lock);
        }
        delete cache;
    }
    registryUnlock();
}

} // namespace
