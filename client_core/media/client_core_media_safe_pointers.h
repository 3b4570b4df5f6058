// Safe-pointer tables: 32-bit handles for objects that other threads may still name after the
// object went. A handle holds the slot index (bits 0-15), the slot's generation (16-23) and the
// table's identifier (24-31); releasing a slot bumps its generation, so older handles stop
// matching, and handle 0 never matches.
//
// How to use:
// 1. table = safePointerTableCreate(allocator, slots, tag): null when memory is short.
// 2. handle = safePointerAllocate(table, object): 0 when every slot is taken.
// 3. safePointerLookup(table, handle): the object, or null for a stale or foreign handle.
// 4. safePointerRelease(table, handle) when the object goes.
// The table has no lock of its own: callers hold the lock that guards its objects.
#pragma once

#include <cstdint>

class MemoryAllocator;

namespace ClientCore {
namespace Media {

struct SafePointerSlot
{
    void* m_pointer;
    uint8_t m_generation;
    uint16_t m_index;
    uint16_t m_next; // free-list link
    uint8_t m_inUse;
};

struct SafePointerTable
{
    uint8_t m_id; // never 0
    uint16_t m_count;
    SafePointerSlot* m_slots;
    uint16_t m_head; // first-in-first-out free list; SAFE_POINTER_NONE when empty
    uint16_t m_tail;
};

enum { SAFE_POINTER_NONE = 0xFFFF, SAFE_POINTER_MAX_SLOTS = 0xFFFF };

SafePointerTable* safePointerTableCreate(MemoryAllocator* allocator, unsigned slots,
                                         const char* tag);
void safePointerTableDestroy(MemoryAllocator* allocator, SafePointerTable* table);
uint32_t safePointerAllocate(SafePointerTable* table, void* pointer);
void* safePointerLookup(const SafePointerTable* table, uint32_t handle);
// False for a handle that does not match.
bool safePointerRelease(SafePointerTable* table, uint32_t handle);

} // namespace Media
} // namespace ClientCore
