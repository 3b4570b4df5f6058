// Time in milliseconds since start-up, and timer systems that run one-shot and periodic
// time-outs on a thread of their own.
//
// 1. zv_timer_init() once at start-up (zv_timer_now() also sets the clock up on first use).
// 2. ZvTimerSystem::Create(allocator): starts the system's thread; null when something is short.
// 3. system->createTimer(); then timer->set(zv_timer_now() + 500, fn, arg) for a one-shot, or
//    timer->setPeriodic(1000, fn, arg); timer->clear() to cancel; timer->Destroy() to free it.
// 4. system->Destroy(): the thread runs what is due, frees the system and ends. Destroy the
//    timers first; the system must not be used afterwards.
//
// Callbacks run on the system's thread, one at a time, in expiry order (timers set for the same
// time in the order they were set), with the system's lock held: a callback must be short and
// must not call any operation on a timer of its own system. Everything else may be called from
// any thread.
#pragma once

#include "common/data_structures/intrusive_list.h"

#include <stdint.h>
#include <time.h>

class MemoryAllocator;
class ZvTimer;
struct ZvNativeMutexImplementation;
struct ZvNativeInterruptibleWaitImplementation;

void zv_timer_init();
// Milliseconds since zv_timer_init, on the monotonic clock.
uint64_t zv_timer_now();

// Local time of day at `ms`, from the start-up local time.
void zv_timer_get_timestamp(uint64_t ms, unsigned* hours, unsigned* minutes, unsigned* seconds,
                            unsigned* milliseconds);
// The monotonic clock at `ms` as seconds and a 2^-32 fraction since the clock's own origin.
void zv_timer_get_timestamp(unsigned* seconds, unsigned* fraction, uint64_t ms);
// Local broken-down time at `ms` (normalised by mktime); returns and stores (when `when` is not
// null) the calendar time. `milliseconds` may be null.
time_t zv_timer_get_timestamp(uint64_t ms, struct tm* out, time_t* when, unsigned* milliseconds);
// UTC at `ms`; `out` and `when` may be null. False only when `out` is given and cannot be filled.
bool zv_timer_get_timestamp_utc(uint64_t ms, struct tm* out, time_t* when);

class ZvTimerSystem
{
public:
    static ZvTimerSystem* Create(MemoryAllocator* allocator);
    // Marks the system destroyed and wakes its thread, which frees it. Timers still existing
    // are reported on standard error and not freed.
    void Destroy();
    // A new, unscheduled timer from the system's allocator; null when memory is short or the
    // system is being destroyed.
    ZvTimer* createTimer();

private:
    friend class ZvTimer;
    static void threadMain(void* arg);
    void run();
    void runDueTimers(uint64_t now);
    // Puts an unscheduled timer in order: before the first one that expires strictly later.
    void insertInOrder(ZvTimer* timer);
    // Takes a timer off the list and the tree; nothing happens when it is not scheduled.
    void unschedule(ZvTimer* timer);
    void treeRotateUp(ZvTimer* timer);
    void treeReplaceChild(ZvTimer* parent, ZvTimer* old, ZvTimer* child);
    ZvTimer* firstTimer() const;
    static ZvTimer* timerOf(LinkedListLink* link);

    uint64_t m_planned_wakeup; // 0: no wake-up planned yet
    MemoryAllocator* m_allocator;
    ZvNativeMutexImplementation* m_mutex;
    ZvNativeInterruptibleWaitImplementation* m_wait;
    IntrusiveList m_timers; // scheduled timers, earliest first
    // The same timers as a randomised search tree (in-order walk = the list), so that a timer
    // set among thousands finds its place in logarithmic time rather than by walking the list.
    ZvTimer* m_tree_root;
    uint32_t m_tree_random;
    uint32_t m_num_associated_timers;
    uint8_t m_destroyed;
};

class ZvTimer
{
public:
    // One-shot at the absolute time `expiry` (units of zv_timer_now).
    void set(uint64_t expiry, void (*fn)(void*), void* arg);
    // Every `period` ms from now, measured from the moment each run's pass began.
    void setPeriodic(uint64_t period, void (*fn)(void*), void* arg);
    // A period of 0 makes a one-shot timer. Re-setting a scheduled timer moves it.
    void setGeneric(uint64_t expiry, uint64_t period, void (*fn)(void*), void* arg);
    // Unschedules the timer; the thread is not woken.
    void clear();
    // True, with the expiry when `expiry` is not null, while the timer is scheduled.
    bool getExpiryTime(uint64_t* expiry);
    void Destroy();

private:
    friend class ZvTimerSystem;
    // What a search through the tree reads of each timer comes first, in one cache line.
    uint64_t m_expiry;
    ZvTimer* m_tree_child[2]; // earlier or equal expiries left, later right
    ZvTimer* m_tree_parent;
    uint32_t m_tree_priority; // a parent's is never below its children's
    ZvTimerSystem* m_system;
    LinkedListLink m_link; // on the system's list exactly while scheduled
    void (*m_fn)(void*);
    void* m_arg;
    uint64_t m_period;
};
