#include "common/memory_allocator/memory_allocator_provider_advanced.h"

#include "common/zv_environment/zv_assert.h"

#include <limits.h>
#include <new>
#include <stdio.h>
#include <string.h>

bool memory_allocator_provider_advanced_write_patterns = false;

static const uint32_t HEADER_SIGNATURE = 0x12436578;
static const uint32_t HEADER_SIGNATURE_RELEASED = 0x77779999;
static const uint32_t TRAILER_SIGNATURE = 0x1A2B3C4D;
static const uint32_t TRAILER_SIGNATURE_RELEASED = 0x3333BBBB;
static const unsigned HEADER_SIZE = 16;
static const unsigned GUARD_SIZE = HEADER_SIZE + 4;

struct BlockHeader
{
    uint32_t signature;
    uint32_t size;
    uint32_t unused[2]; // keeps the caller's data at the parent's alignment
};

// The trailer directly follows the caller's data and so is not aligned: packed, so that the
// compiler reads it byte-safe.
struct __attribute__((packed)) BlockTrailer
{
    uint32_t signature;
};

MemoryAllocatorProviderAdvanced* MemoryAllocatorProviderAdvanced::Create(MemoryAllocator* parent,
                                                                         const char* name)
{
    void* memory = parent->allocateDynamic(sizeof(MemoryAllocatorProviderAdvanced),
                                           "MemoryAllocatorProviderAdvanced");
    if (!memory)
        return nullptr;
    MemoryAllocatorProviderAdvanced* provider =
        new (memory) MemoryAllocatorProviderAdvanced(parent, name);
    if (!provider->m_counters.create()) {
        provider->~MemoryAllocatorProviderAdvanced();
        parent->releaseDynamic(memory);
        return nullptr;
    }
    return provider;
}

MemoryAllocatorProviderAdvanced::MemoryAllocatorProviderAdvanced(MemoryAllocator* parent,
                                                                 const char* name)
    : m_name(name), m_parent(parent)
{
}

MemoryAllocatorProviderAdvanced::~MemoryAllocatorProviderAdvanced()
{
    m_counters.destroy();
}

void* MemoryAllocatorProviderAdvanced::allocateDynamic(unsigned size, const char* tag)
{
    // A size this close to the limit would wrap the guarded size and the trailer would land
    // beyond the block.
    if (size > UINT_MAX - GUARD_SIZE)
        return nullptr;
    unsigned char* block =
        static_cast<unsigned char*>(m_parent->allocateDynamic(size + GUARD_SIZE, tag));
    if (!block)
        return nullptr;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(block);
    header->signature = HEADER_SIGNATURE;
    header->size = size;
    header->unused[0] = 0;
    header->unused[1] = 0;
    unsigned char* data = block + HEADER_SIZE;
    reinterpret_cast<BlockTrailer*>(data + size)->signature = TRAILER_SIGNATURE;
    if (memory_allocator_provider_advanced_write_patterns)
        memset(data, 0xBB, size);
    m_counters.countDynamic(size);
    return data;
}

void MemoryAllocatorProviderAdvanced::releaseDynamic(void* block)
{
    unsigned char* data = static_cast<unsigned char*>(block);
    BlockHeader* header = reinterpret_cast<BlockHeader*>(data - HEADER_SIZE);
    ZV_ASSERT(header->signature == HEADER_SIGNATURE);
    unsigned size = header->size;
    BlockTrailer* trailer = reinterpret_cast<BlockTrailer*>(data + size);
    ZV_ASSERT(trailer->signature == TRAILER_SIGNATURE);
    header->signature = HEADER_SIGNATURE_RELEASED;
    trailer->signature = TRAILER_SIGNATURE_RELEASED;
    if (memory_allocator_provider_advanced_write_patterns)
        memset(data, 0xDD, size);
    m_parent->releaseDynamic(header);
    m_counters.countRelease(size);
}

void* MemoryAllocatorProviderAdvanced::allocateStatic(unsigned size, const char* tag)
{
    void* block = m_parent->allocateStatic(size, tag);
    if (!block)
        return nullptr;
    m_counters.countStatic(size);
    return block;
}

unsigned MemoryAllocatorProviderAdvanced::getAlignment()
{
    return m_parent->getAlignment();
}

bool MemoryAllocatorProviderAdvanced::getStats(MemoryAllocatorProviderStats* current,
                                               MemoryAllocatorProviderStats* tare)
{
    m_counters.copy(current, tare);
    return true;
}

void MemoryAllocatorProviderAdvanced::writeDebug()
{
    MemoryAllocatorProviderStats stats;
    getStats(&stats, nullptr);
    printf("\"%s\" memory allocator:\n", m_name);
    printf("  num allocations / releases = %u / %u\n", unsigned(stats.dynamicAllocations.count),
           unsigned(stats.dynamicReleases.count));
    printf("  num bytes allocated / released = %u / %u\n", unsigned(stats.dynamicAllocations.bytes),
           unsigned(stats.dynamicReleases.bytes));
    printf("  num static allocations / static bytes allocated = %u / %u\n",
           unsigned(stats.staticAllocations.count), unsigned(stats.staticAllocations.bytes));
}

const char* MemoryAllocatorProviderAdvanced::getName()
{
    return m_name;
}

void MemoryAllocatorProviderAdvanced::tare()
{
    m_counters.tare();
}
