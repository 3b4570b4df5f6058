#include "common/memory_allocator/memory_allocator_provider.h"

#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_native_mutex.h"

#include <pthread.h>
#include <string.h>

IntrusiveList MemoryAllocatorProvider::s_provider_list;
ZvNativeMutexImplementation* MemoryAllocatorProvider::s_provider_mutex = nullptr;

static pthread_once_t s_provider_mutex_once = PTHREAD_ONCE_INIT;

static void create_provider_mutex()
{
    MemoryAllocatorProvider::s_provider_mutex = zv_native_mutex_create(false);
    ZV_ASSERT(MemoryAllocatorProvider::s_provider_mutex != nullptr);
}

void MemoryAllocatorProvider::initialise()
{
    // Providers made before the start-up got here (tests, tools) would otherwise register
    // under a lock that does not exist yet.
    pthread_once(&s_provider_mutex_once, create_provider_mutex);
}

MemoryAllocatorProvider::MemoryAllocatorProvider()
{
    initialise();
    zv_native_mutex_lock(s_provider_mutex);
    m_list_entry.m_provider = this;
    s_provider_list.append(&m_list_entry.m_link);
    zv_native_mutex_unlock(s_provider_mutex);
}

MemoryAllocatorProvider::~MemoryAllocatorProvider()
{
    zv_native_mutex_lock(s_provider_mutex);
    m_list_entry.m_link.unlink();
    zv_native_mutex_unlock(s_provider_mutex);
}

void MemoryAllocatorProvider::writeDebug() {}

const char* MemoryAllocatorProvider::getName()
{
    return "unnamed";
}

void MemoryAllocatorProvider::tare() {}

MemoryAllocatorProvider* MemoryAllocatorProvider::fromLink(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, ListEntry, m_link)->m_provider;
}

void MemoryAllocatorProvider::writeDebugAll()
{
    initialise();
    zv_native_mutex_lock(s_provider_mutex);
    for (LinkedListLink* link = s_provider_list.first(); link; link = link->next())
        fromLink(link)->writeDebug();
    zv_native_mutex_unlock(s_provider_mutex);
}

void MemoryAllocatorProvider::enumerateAll(MemoryAllocatorEnumerateCallback callback, void* user)
{
    initialise();
    zv_native_mutex_lock(s_provider_mutex);
    for (LinkedListLink* link = s_provider_list.first(); link; link = link->next()) {
        MemoryAllocatorProvider* provider = fromLink(link);
        MemoryAllocatorProviderStats current;
        MemoryAllocatorProviderStats tare;
        memset(&current, 0, sizeof(current));
        memset(&tare, 0, sizeof(tare));
        if (provider->getStats(&current, &tare))
            callback(user, provider->getName(), &current, &tare);
    }
    zv_native_mutex_unlock(s_provider_mutex);
}

void MemoryAllocatorProvider::setTare()
{
    initialise();
    zv_native_mutex_lock(s_provider_mutex);
    for (LinkedListLink* link = s_provider_list.first(); link; link = link->next())
        fromLink(link)->tare();
    zv_native_mutex_unlock(s_provider_mutex);
}

MemoryAllocatorProviderCounters::MemoryAllocatorProviderCounters()
{
    memset(&m_current, 0, sizeof(m_current));
    memset(&m_tare, 0, sizeof(m_tare));
}

bool MemoryAllocatorProviderCounters::create()
{
    m_mutex = zv_native_mutex_create(false);
    return m_mutex != nullptr;
}

void MemoryAllocatorProviderCounters::destroy()
{
    if (m_mutex)
        zv_native_mutex_destroy(m_mutex);
    m_mutex = nullptr;
}

void MemoryAllocatorProviderCounters::add(MemoryAllocatorProviderStatsGroup* group, unsigned size)
{
    zv_native_mutex_lock(m_mutex);
    group->count++;
    group->bytes += size;
    zv_native_mutex_unlock(m_mutex);
}

void MemoryAllocatorProviderCounters::countStatic(unsigned size)
{
    add(&m_current.staticAllocations, size);
}

void MemoryAllocatorProviderCounters::countDynamic(unsigned size)
{
    add(&m_current.dynamicAllocations, size);
}

void MemoryAllocatorProviderCounters::countRelease(unsigned size)
{
    add(&m_current.dynamicReleases, size);
}

void MemoryAllocatorProviderCounters::copy(MemoryAllocatorProviderStats* current,
                                           MemoryAllocatorProviderStats* tare)
{
    zv_native_mutex_lock(m_mutex);
    if (current)
        *current = m_current;
    if (tare)
        *tare = m_tare;
    zv_native_mutex_unlock(m_mutex);
}

void MemoryAllocatorProviderCounters::tare()
{
    zv_native_mutex_lock(m_mutex);
    m_tare = m_current;
    zv_native_mutex_unlock(m_mutex);
}

void MemoryAllocatorLeakDetectionInit(unsigned capacity) {}

void MemoryAllocatorLeakDetectionLog(void* block, const char* tag, unsigned size) {}

void MemoryAllocatorLeakDetectionUnlog(void* block) {}
