// The records of mutex debugging, shared by the files of the mutex module.
// Every method here runs with zv_environment_mutex_list_mutex held.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"

class MemoryAllocator;

static const uint32_t ZV_MUTEX_SIGNATURE = 0x1298F1C3;
static const uint32_t ZV_MUTEX_SIGNATURE_DESTROYED = 0x7412B09A;

struct ZvMutexLocker
{
    ZvMutex* m_mutex; // null once the mutex was destroyed during the unlock
    LinkedListLink m_mutex_link;
    LinkedListLink m_global_link; // in the global locker list while in use, else the free list
    const char* m_file;
    uint32_t m_line;
    ZvNativeThreadId m_thread;
    uint32_t m_lock_index;
    uint8_t m_try;
    uint8_t m_granted;
    uint8_t m_unlocking;

    // Reuses an idle record or allocates one; null when memory is short.
    static ZvMutexLocker* Create(MemoryAllocator* allocator);
    // Detaches the record from its mutex and returns it to the free list.
    void recycle();
    bool completeUnlock(const char* file, unsigned line);
};

struct ZvMutexDeadlock
{
    LinkedListLink m_predecessor_link; // in the second mutex's predecessor list (owning)
    ZvMutex* m_first;
    LinkedListLink m_successor_link; // in the first mutex's successor list
    const char* m_first_file;
    uint32_t m_first_line;
    const char* m_second_file;
    uint32_t m_second_line;
};

// Process globals of mutex debugging, guarded by zv_environment_mutex_list_mutex.
extern IntrusiveList zv_environment_mutex_global_mutex_list;
extern IntrusiveList zv_environment_mutex_locker_list;
extern IntrusiveList zv_environment_mutex_locker_free_list;
extern uint32_t zv_environment_mutex_lock_index;
extern bool zv_environment_mutex_deadlock_detection_enabled;
extern bool zv_environment_mutex_deadlock_detection_assert;
extern uint64_t zv_environment_mutex_current_lock_time;

// Threads print as the low 32 bits of their identity.
inline unsigned zv_mutex_thread_print(ZvNativeThreadId thread)
{
    return unsigned(thread & 0xFFFFFFFFul);
}
