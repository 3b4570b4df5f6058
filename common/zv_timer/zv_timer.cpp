#include "common/zv_timer/zv_timer.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_native_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "platform/native_runtime/thread_name.h"

#include <new>
#include <stdint.h>
#include <stdio.h>

static const unsigned IDLE_WAIT_MS = 60000;

ZvTimer* ZvTimerSystem::timerOf(LinkedListLink* link)
{
    return link ? ZV_LIST_ENTRY(link, ZvTimer, m_link) : nullptr;
}

ZvTimerSystem* ZvTimerSystem::Create(MemoryAllocator* allocator)
{
    void* memory = allocator->allocateDynamic(sizeof(ZvTimerSystem), "ZvTimerSystem");
    if (!memory)
        return nullptr;
    ZvTimerSystem* system = new (memory) ZvTimerSystem();
    system->m_planned_wakeup = 0;
    system->m_allocator = allocator;
    system->m_num_associated_timers = 0;
    system->m_tree_root = nullptr;
    system->m_tree_random = 0x9e3779b9u;
    system->m_destroyed = false;
    system->m_mutex = zv_native_mutex_create(false);
    system->m_wait = system->m_mutex ? zv_native_interruptible_wait_create() : nullptr;
    if (system->m_wait && zv_thread_start(threadMain, system))
        return system;
    if (system->m_wait)
        zv_native_interruptible_wait_destroy(system->m_wait);
    if (system->m_mutex)
        zv_native_mutex_destroy(system->m_mutex);
    system->~ZvTimerSystem();
    allocator->releaseDynamic(memory);
    return nullptr;
}

void ZvTimerSystem::Destroy()
{
    zv_native_mutex_lock(m_mutex);
    if (m_num_associated_timers != 0)
        fprintf(stderr, "warning: ZvTimerSystem::Destroy() with m_num_associated_timers=%u\n",
                m_num_associated_timers);
    m_destroyed = true;
    // Woken under the lock: once it is released the thread may free the system.
    zv_native_interruptible_wait_interrupt(m_wait);
    zv_native_mutex_unlock(m_mutex);
}

ZvTimer* ZvTimerSystem::createTimer()
{
    void* memory = m_allocator->allocateDynamic(sizeof(ZvTimer), "ZvTimer");
    if (!memory)
        return nullptr;
    ZvTimer* timer = new (memory) ZvTimer();
    timer->m_system = this;
    timer->m_fn = nullptr;
    timer->m_arg = nullptr;
    timer->m_expiry = 0;
    timer->m_period = 0;
    timer->m_tree_parent = nullptr;
    timer->m_tree_child[0] = nullptr;
    timer->m_tree_child[1] = nullptr;
    timer->m_tree_priority = 0;
    zv_native_mutex_lock(m_mutex);
    bool destroyed = m_destroyed;
    if (destroyed)
        fprintf(stderr, "warning: ZvTimerSystem::createTimer(%p) when destroyed\n",
                static_cast<void*>(this));
    else
        m_num_associated_timers++;
    zv_native_mutex_unlock(m_mutex);
    if (destroyed) {
        timer->~ZvTimer();
        m_allocator->releaseDynamic(memory);
        return nullptr;
    }
    return timer;
}

ZvTimer* ZvTimerSystem::firstTimer() const
{
    return timerOf(m_timers.first());
}

void ZvTimerSystem::insertInOrder(ZvTimer* timer)
{
    // The tree's in-order walk is the list, sorted by expiry with equal ones in the order set:
    // going right past every timer that does not expire later reaches the place after the last
    // of those, and the last timer gone left of is the first that expires strictly later.
    ZvTimer* parent = nullptr;
    ZvTimer* later = nullptr;
    ZvTimer** slot = &m_tree_root;
    while (*slot) {
        parent = *slot;
        // Chosen without a branch: among timers set in random order each step is a coin toss
        // that a branch would mispredict half the time.
        bool left = parent->m_expiry > timer->m_expiry;
        later = left ? parent : later;
        slot = &parent->m_tree_child[left ? 0 : 1];
    }
    m_tree_random ^= m_tree_random << 13;
    m_tree_random ^= m_tree_random >> 17;
    m_tree_random ^= m_tree_random << 5;
    timer->m_tree_priority = m_tree_random;
    timer->m_tree_parent = parent;
    timer->m_tree_child[0] = nullptr;
    timer->m_tree_child[1] = nullptr;
    *slot = timer;
    while (timer->m_tree_parent && timer->m_tree_parent->m_tree_priority < timer->m_tree_priority)
        treeRotateUp(timer);
    if (later)
        timer->m_link.addBefore(&later->m_link);
    else
        m_timers.append(&timer->m_link);
}

void ZvTimerSystem::unschedule(ZvTimer* timer)
{
    if (!timer->m_link.isLinked())
        return;
    timer->m_link.unlink();
    // Rotated down below its children until it has at most one, which then takes its place.
    ZvTimer** children = timer->m_tree_child;
    while (children[0] && children[1])
        treeRotateUp(children[children[0]->m_tree_priority > children[1]->m_tree_priority ? 0 : 1]);
    ZvTimer* child = children[0] ? children[0] : children[1];
    if (child)
        child->m_tree_parent = timer->m_tree_parent;
    treeReplaceChild(timer->m_tree_parent, timer, child);
    timer->m_tree_parent = nullptr;
    timer->m_tree_child[0] = nullptr;
    timer->m_tree_child[1] = nullptr;
}

void ZvTimerSystem::treeRotateUp(ZvTimer* timer)
{
    ZvTimer* parent = timer->m_tree_parent;
    ZvTimer* grandparent = parent->m_tree_parent;
    int side = parent->m_tree_child[0] == timer ? 0 : 1;
    // The timer's inner subtree moves over to the parent, which becomes the timer's child.
    ZvTimer* inner = timer->m_tree_child[1 - side];
    parent->m_tree_child[side] = inner;
    if (inner)
        inner->m_tree_parent = parent;
    timer->m_tree_child[1 - side] = parent;
    parent->m_tree_parent = timer;
    timer->m_tree_parent = grandparent;
    treeReplaceChild(grandparent, parent, timer);
}

void ZvTimerSystem::treeReplaceChild(ZvTimer* parent, ZvTimer* old, ZvTimer* child)
{
    if (!parent)
        m_tree_root = child;
    else
        parent->m_tree_child[parent->m_tree_child[0] == old ? 0 : 1] = child;
}

void ZvTimerSystem::threadMain(void* arg)
{
    platform_thread_set_name("ZvTimerSystem");
    static_cast<ZvTimerSystem*>(arg)->run();
}

void ZvTimerSystem::run()
{
    for (;;) {
        zv_native_mutex_lock(m_mutex);
        uint64_t now = zv_timer_now();
        uint64_t wait = IDLE_WAIT_MS;
        if (ZvTimer* first = firstTimer())
            wait = first->m_expiry > now ? first->m_expiry - now : 0;
        // Nothing is scheduled that far ahead; a long wait is simply cut into shorter ones.
        if (wait > UINT32_MAX)
            wait = UINT32_MAX;
        m_planned_wakeup = now + wait;
        // A Destroy that came before this pass has already sent its interrupt.
        if (!m_destroyed)
            zv_native_interruptible_wait_wait(m_wait, unsigned(wait), m_mutex);
        bool destroyed = m_destroyed;
        runDueTimers(zv_timer_now());
        zv_native_mutex_unlock(m_mutex);
        if (destroyed)
            break;
    }
    zv_native_mutex_destroy(m_mutex);
    zv_native_interruptible_wait_destroy(m_wait);
    MemoryAllocator* allocator = m_allocator;
    this->~ZvTimerSystem();
    allocator->releaseDynamic(this);
}

void ZvTimerSystem::runDueTimers(uint64_t now)
{
    LinkedListLink* link = m_timers.first();
    while (link && timerOf(link)->m_expiry <= now) {
        ZvTimer* timer = timerOf(link);
        link = link->next();
        unschedule(timer);
        timer->m_fn(timer->m_arg);
        if (timer->m_period != 0) {
            // From this pass's wake-up time: a late run is not made up by extra runs.
            timer->m_expiry = now + timer->m_period;
            insertInOrder(timer);
        }
    }
}

void ZvTimer::set(uint64_t expiry, void (*fn)(void*), void* arg)
{
    setGeneric(expiry, 0, fn, arg);
}

void ZvTimer::setPeriodic(uint64_t period, void (*fn)(void*), void* arg)
{
    setGeneric(zv_timer_now() + period, period, fn, arg);
}

void ZvTimer::setGeneric(uint64_t expiry, uint64_t period, void (*fn)(void*), void* arg)
{
    ZvTimerSystem* system = m_system;
    zv_native_mutex_lock(system->m_mutex);
    if (m_link.isLinked()) {
        ZvTimer* previous = ZvTimerSystem::timerOf(m_link.previous());
        ZvTimer* next = ZvTimerSystem::timerOf(m_link.next());
        bool staysInOrder =
            (!previous || previous->m_expiry <= expiry) && (!next || next->m_expiry >= expiry);
        // Kept in place, the tree stays sorted too: its neighbours are the list's.
        if (!staysInOrder)
            system->unschedule(this);
    }
    m_expiry = expiry;
    m_period = period;
    m_fn = fn;
    m_arg = arg;
    if (!m_link.isLinked())
        system->insertInOrder(this);
    // Decided under the lock, signalled after it: the thread only needs waking when it sleeps
    // past the new earliest expiry.
    bool wake =
        system->m_planned_wakeup == 0 || system->firstTimer()->m_expiry < system->m_planned_wakeup;
    zv_native_mutex_unlock(system->m_mutex);
    if (wake)
        zv_native_interruptible_wait_interrupt(system->m_wait);
}

void ZvTimer::clear()
{
    zv_native_mutex_lock(m_system->m_mutex);
    m_system->unschedule(this);
    zv_native_mutex_unlock(m_system->m_mutex);
}

bool ZvTimer::getExpiryTime(uint64_t* expiry)
{
    zv_native_mutex_lock(m_system->m_mutex);
    bool scheduled = m_link.isLinked();
    if (scheduled && expiry)
        *expiry = m_expiry;
    zv_native_mutex_unlock(m_system->m_mutex);
    return scheduled;
}

void ZvTimer::Destroy()
{
    ZvTimerSystem* system = m_system;
    zv_native_mutex_lock(system->m_mutex);
    system->unschedule(this);
    system->m_num_associated_timers--;
    zv_native_mutex_unlock(system->m_mutex);
    this->~ZvTimer();
    system->m_allocator->releaseDynamic(this);
}
