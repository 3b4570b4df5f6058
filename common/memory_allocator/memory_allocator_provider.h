// Allocators that keep statistics and register themselves in one process-wide list, so that
// the statistics of all of them can be listed together (writeDebugAll, enumerateAll) or
// measured from a common starting point (setTare).
//
// 1. MemoryAllocatorProvider::initialise() once at start-up (later calls change nothing; the
//    first provider made also makes sure it has run).
// 2. Make providers: MemoryAllocatorProviderBasic::Create, MemoryAllocatorProviderAdvanced::Create.
// 3. Any time: writeDebugAll(), enumerateAll(callback, user), setTare().
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/memory_allocator/memory_allocator.h"

struct ZvNativeMutexImplementation;

// A provider's current and tare statistics under the provider's own native mutex.
class MemoryAllocatorProviderCounters
{
public:
    MemoryAllocatorProviderCounters();
    // False when the mutex cannot be had.
    bool create();
    void destroy();

    void countStatic(unsigned size);
    void countDynamic(unsigned size);
    void countRelease(unsigned size);
    // Copies each record asked for; null records are skipped.
    void copy(MemoryAllocatorProviderStats* current, MemoryAllocatorProviderStats* tare);
    void tare();

private:
    void add(MemoryAllocatorProviderStatsGroup* group, unsigned size);

    ZvNativeMutexImplementation* m_mutex = nullptr;
    MemoryAllocatorProviderStats m_current;
    MemoryAllocatorProviderStats m_tare;
};

typedef void (*MemoryAllocatorEnumerateCallback)(void* user, const char* name,
                                                 const MemoryAllocatorProviderStats* current,
                                                 const MemoryAllocatorProviderStats* tare);

class MemoryAllocatorProvider : public MemoryAllocator
{
public:
    // Prints the statistics on standard output; by default nothing.
    virtual void writeDebug();
    // By default "unnamed".
    virtual const char* getName();
    // Copies the current statistics into the tare record; by default nothing.
    virtual void tare();

    static void initialise();
    static void writeDebugAll();
    // Calls back, in registration order, for every provider whose getStats succeeds.
    static void enumerateAll(MemoryAllocatorEnumerateCallback callback, void* user);
    static void setTare();

    static IntrusiveList s_provider_list;
    static ZvNativeMutexImplementation* s_provider_mutex;

protected:
    MemoryAllocatorProvider();
    ~MemoryAllocatorProvider();

private:
    // The element of s_provider_list: a plain record, so that the list can find the provider
    // from the link (a polymorphic class has no fixed member offsets to rely on).
    struct ListEntry
    {
        LinkedListLink m_link;
        MemoryAllocatorProvider* m_provider;
    };
    ListEntry m_list_entry;
    static MemoryAllocatorProvider* fromLink(LinkedListLink* link);
};

// Hooks for a leak detector; their bodies are empty.
void MemoryAllocatorLeakDetectionInit(unsigned capacity);
void MemoryAllocatorLeakDetectionLog(void* block, const char* tag, unsigned size);
void MemoryAllocatorLeakDetectionUnlog(void* block);
