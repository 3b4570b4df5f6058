#include "client_core/models/event_block_pool.h"

#include "platform/spin_lock/spin_lock.h"

#include <new>

namespace ClientCore {
namespace Models {

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool POOLED = false;
#else
const bool POOLED = true;
#endif

const std::size_t GRAIN = 16;
const std::size_t CLASSES = 16; // blocks of up to 256 bytes
// A class keeps at most this many free blocks: a burst of changes for every contact of a large
// roster, without holding more than a few megabytes after it.
const unsigned KEPT_PER_CLASS = 16384;

struct FreeBlock
{
    FreeBlock* next;
};

struct alignas(64) SizeClass
{
    PlatformSpinLock lock;
    FreeBlock* head;
    unsigned count;
};

SizeClass g_classes[CLASSES];

// The class of a size, or CLASSES for sizes the pool does not keep.
std::size_t classOf(std::size_t size)
{
    return size == 0 ? 0 : (size - 1) / GRAIN < CLASSES ? (size - 1) / GRAIN : CLASSES;
}

} // namespace

void* eventBlockAllocate(std::size_t size)
{
    const std::size_t index = classOf(size);
    if (!POOLED || index == CLASSES)
        return ::operator new(size);
    SizeClass& sizeClass = g_classes[index];
    platform_spin_lock(&sizeClass.lock);
    FreeBlock* block = sizeClass.head;
    if (block) {
        sizeClass.head = block->next;
        --sizeClass.count;
    }
    platform_spin_unlock(&sizeClass.lock);
    return block ? static_cast<void*>(block) : ::operator new((index + 1) * GRAIN);
}

void eventBlockRelease(void* block, std::size_t size)
{
    if (!block)
        return;
    const std::size_t index = classOf(size);
    if (!POOLED || index == CLASSES) {
        ::operator delete(block);
        return;
    }
    SizeClass& sizeClass = g_classes[index];
    platform_spin_lock(&sizeClass.lock);
    if (sizeClass.count < KEPT_PER_CLASS) {
        FreeBlock* freed = static_cast<FreeBlock*>(block);
        freed->next = sizeClass.head;
        sizeClass.head = freed;
        ++sizeClass.count;
        block = nullptr;
    }
    platform_spin_unlock(&sizeClass.lock);
    if (block)
        ::operator delete(block);
}

} // namespace Models
} // namespace ClientCore
