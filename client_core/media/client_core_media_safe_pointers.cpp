#include "client_core/media/client_core_media_safe_pointers.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_random/zv_random.h"

#include <cstring>

namespace ClientCore {
namespace Media {

namespace {

uint32_t makeHandle(const SafePointerTable* table, const SafePointerSlot* slot)
{
    return uint32_t(table->m_id) << 24 | uint32_t(slot->m_generation) << 16 | slot->m_index;
}

SafePointerSlot* findSlot(const SafePointerTable* table, uint32_t handle)
{
    if (table == nullptr || (handle >> 24) != table->m_id)
        return nullptr;
    uint32_t index = handle & 0xFFFF;
    if (index >= table->m_count)
        return nullptr;
    SafePointerSlot* slot = &table->m_slots[index];
    if (!slot->m_inUse || slot->m_generation != ((handle >> 16) & 0xFF))
        return nullptr;
    return slot;
}

} // namespace

SafePointerTable* safePointerTableCreate(MemoryAllocator* allocator, unsigned slots,
                                         const char* tag)
{
    if (slots == 0 || slots > SAFE_POINTER_MAX_SLOTS - 1)
        return nullptr;
    auto* table =
        static_cast<SafePointerTable*>(allocator->allocateDynamic(sizeof(SafePointerTable), tag));
    if (table == nullptr)
        return nullptr;
    table->m_slots = static_cast<SafePointerSlot*>(
        allocator->allocateDynamic(unsigned(sizeof(SafePointerSlot) * slots), "Pointer storage"));
    if (table->m_slots == nullptr) {
        allocator->releaseDynamic(table);
        return nullptr;
    }
    do {
        table->m_id = ZvRandom::generateU8();
    } while (table->m_id == 0);
    table->m_count = uint16_t(slots);
    for (unsigned i = 0; i < slots; ++i) {
        SafePointerSlot& slot = table->m_slots[i];
        slot.m_pointer = nullptr;
        slot.m_generation = 0;
        slot.m_index = uint16_t(i);
        slot.m_next = i + 1 < slots ? uint16_t(i + 1) : uint16_t(SAFE_POINTER_NONE);
        slot.m_inUse = 0;
    }
    table->m_head = 0;
    table->m_tail = uint16_t(slots - 1);
    return table;
}

void safePointerTableDestroy(MemoryAllocator* allocator, SafePointerTable* table)
{
    if (table == nullptr)
        return;
    allocator->releaseDynamic(table->m_slots);
    allocator->releaseDynamic(table);
}

uint32_t safePointerAllocate(SafePointerTable* table, void* pointer)
{
    if (table == nullptr || table->m_head == SAFE_POINTER_NONE)
        return 0;
    SafePointerSlot* slot = &table->m_slots[table->m_head];
    table->m_head = slot->m_next;
    if (table->m_head == SAFE_POINTER_NONE)
        table->m_tail = SAFE_POINTER_NONE;
    slot->m_next = SAFE_POINTER_NONE;
    slot->m_inUse = 1;
    slot->m_pointer = pointer;
    return makeHandle(table, slot);
}

void* safePointerLookup(const SafePointerTable* table, uint32_t handle)
{
    SafePointerSlot* slot = findSlot(table, handle);
    return slot ? slot->m_pointer : nullptr;
}

bool safePointerRelease(SafePointerTable* table, uint32_t handle)
{
    SafePointerSlot* slot = findSlot(table, handle);
    if (slot == nullptr)
        return false;
    slot->m_generation = uint8_t(slot->m_generation + 1);
    slot->m_inUse = 0;
    slot->m_pointer = nullptr;
    slot->m_next = SAFE_POINTER_NONE;
    if (table->m_tail == SAFE_POINTER_NONE)
        table->m_head = slot->m_index;
    else
        table->m_slots[table->m_tail].m_next = slot->m_index;
    table->m_tail = slot->m_index;
    return true;
}

} // namespace Media
} // namespace ClientCore
