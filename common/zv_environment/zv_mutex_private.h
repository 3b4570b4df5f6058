// The records behind ZvMutex and its debugging, shared by the files of the mutex module.
// Every method here runs with zv_environment_mutex_list_mutex held.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"

class MemoryAllocator;
struct ZvNativeMutexImplementation;
struct ZvMutexLocker;

static const uint32_t ZV_MUTEX_SIGNATURE = 0x1298F1C3;
static const uint32_t ZV_MUTEX_SIGNATURE_DESTROYED = 0x7412B09A;

struct ZvMutex
{
    uint32_t m_start_signature;
    ZvNativeMutexImplementation* m_native;
    const char* m_name;
    const char* m_file;
    uint32_t m_line;
    LinkedListLink m_global_link;
    IntrusiveList m_lockers;      // ZvMutexLocker records, oldest first
    IntrusiveList m_predecessors; // ZvMutexDeadlock: this mutex was locked while m_first was held
    IntrusiveList m_successors;   // ZvMutexDeadlock records naming this mutex as m_first
    uint8_t m_exempt;
    uint8_t m_tracing;
    const char* m_breadcrumb_file;
    uint32_t m_breadcrumb_line;
    uint32_t m_lock_count;
    uint64_t m_lock_time;
    uint32_t m_end_signature;

    static ZvMutex* Create(MemoryAllocator* allocator, const char* name, const char* file,
                           unsigned line);
    void Destroy(MemoryAllocator* allocator);

    // Reports a damaged record; `step` is "pre-lock", "post-lock", "pre-unlock" or "post-unlock".
    void checkSignatures(const char* step, const char* file, unsigned line);
    void preLock(const char* file, unsigned line, bool tryLock);
    void postLock(const char* file, unsigned line, bool granted);
    ZvMutexLocker* preUnlock(const char* file, unsigned line);
    void detectDeadlocks(ZvNativeThreadId thread, const char* file, unsigned line);
    void ensureDeadlockRecord(ZvMutex* first, const char* firstFile, unsigned firstLine,
                              const char* file, unsigned line);
    void releaseDeadlockRecords(MemoryAllocator* allocator);
    // The calling thread's newest record on this mutex, or null.
    ZvMutexLocker* findLock(ZvNativeThreadId thread);
};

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
