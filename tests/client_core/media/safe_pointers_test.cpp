// The safe-pointer tables behind audio and video session handles.
#include "client_core/media/client_core_media_safe_pointers.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_random/zv_random.h"

#include <gtest/gtest.h>

using namespace ClientCore::Media;

namespace {

MemoryAllocator* allocator()
{
    static MemoryAllocator* a = MemoryAllocatorProviderBasic::Create(16);
    return a;
}

} // namespace

TEST(SafePointers, AllocateLookUpReleaseAndRejectStaleOrForeignHandles)
{
    ZvRandom::initialise();
    SafePointerTable* table = safePointerTableCreate(allocator(), 10, "VideoSessionSafePointers");
    SafePointerTable* other = safePointerTableCreate(allocator(), 10, "AudioSessionSafePointers");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(other, nullptr);
    int objects[11];

    uint32_t handles[10];
    for (int i = 0; i < 10; ++i) {
        handles[i] = safePointerAllocate(table, &objects[i]);
        ASSERT_NE(handles[i], 0u);
        EXPECT_EQ(handles[i] >> 24, table->m_id);
        EXPECT_EQ(safePointerLookup(table, handles[i]), &objects[i]);
    }
    // The eleventh has no slot; handle 0 never matches.
    EXPECT_EQ(safePointerAllocate(table, &objects[10]), 0u);
    EXPECT_EQ(safePointerLookup(table, 0), nullptr);
    EXPECT_FALSE(safePointerRelease(table, 0));

    // Another table's identifier is refused (forced to differ from this one's).
    uint32_t foreign = handles[3] ^ 0x01000000u;
    if ((foreign >> 24) == 0)
        foreign ^= 0x03000000u;
    EXPECT_EQ(safePointerLookup(table, foreign), nullptr);
    EXPECT_FALSE(safePointerRelease(table, foreign));
    // An index outside the table is refused.
    EXPECT_EQ(safePointerLookup(table, (handles[0] & 0xFFFF0000u) | 10), nullptr);

    // Released: the old handle goes stale; the slot comes back last (first in, first out).
    EXPECT_TRUE(safePointerRelease(table, handles[3]));
    EXPECT_EQ(safePointerLookup(table, handles[3]), nullptr);
    EXPECT_FALSE(safePointerRelease(table, handles[3]));
    uint32_t again = safePointerAllocate(table, &objects[10]);
    EXPECT_EQ(again & 0xFFFF, handles[3] & 0xFFFF);
    EXPECT_NE(again, handles[3]);
    EXPECT_EQ(safePointerLookup(table, again), &objects[10]);
    EXPECT_EQ(safePointerLookup(table, handles[3]), nullptr);

    EXPECT_TRUE(safePointerRelease(table, handles[1]));
    EXPECT_TRUE(safePointerRelease(table, handles[2]));
    EXPECT_EQ(safePointerAllocate(table, &objects[0]) & 0xFFFF, handles[1] & 0xFFFF);
    EXPECT_EQ(safePointerAllocate(table, &objects[0]) & 0xFFFF, handles[2] & 0xFFFF);

    safePointerTableDestroy(allocator(), table);
    safePointerTableDestroy(allocator(), other);
}
