#include "media/media_common/poll_thread/poll_thread.h"

#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/spin_lock/spin_lock.h"

#include <assert.h>
#include <atomic>
#include <cstdint>
#include <new>

namespace {

const char* const kPollThreadSource = "media/media_common/poll_thread/poll_thread";
const unsigned MAX_ENTRIES = POLL_THREAD_MAX_ENTRIES;
const unsigned POLL_PASS_MS = 5;

// The poll thread reads slots without the lock: the callback is published last (release) and a
// null callback means free, so it never sees a half-filled slot.
struct PollSlot
{
    void* context;
    std::atomic<void (*)(void*)> callback;
    uint64_t next_due;
    uint32_t period;
    std::atomic<uint8_t> deregister;
    ZvNativeSemaphoreImplementation* semaphore;
};

struct PollTable
{
    media_environment* env;
    PlatformSpinLock lock;
    PollSlot entries[MAX_ENTRIES];
};

zv_media_once g_pollOnce;
PollTable* g_table = nullptr;
std::atomic<int> g_startIndex{0};

void pollThreadFn(void* argument)
{
    PollTable* table = static_cast<PollTable*>(argument);
    media_clock* clock = table->env->clock;
    for (;;) {
        uint64_t now = media_clock_microsecond(clock);
        for (unsigned index = 0; index < MAX_ENTRIES; ++index) {
            PollSlot* slot = &table->entries[index];
            if (slot->deregister.load(std::memory_order_acquire)) {
                zv_barrier();
                slot->callback.store(nullptr, std::memory_order_release);
                slot->deregister.store(0, std::memory_order_release);
                zv_native_semaphore_post(slot->semaphore);
                continue;
            }
            void (*callback)(void*) = slot->callback.load(std::memory_order_acquire);
            // Signed: a registration made during this pass may be due slightly after "now".
            if (callback &&
                static_cast<int64_t>(now - slot->next_due) > static_cast<int64_t>(slot->period)) {
                callback(slot->context);
                slot->next_due += slot->period;
            }
        }
        zv_sleep(POLL_PASS_MS);
    }
}

PollTable* pollTable()
{
    zv_media_once_run(&g_pollOnce, [] {
        PollTable* table = static_cast<PollTable*>(zv_calloc(sizeof(PollTable), "zv_calloc"));
        new (table) PollTable();
        table->env = zv_media_get_default_media_environment();
        platform_spin_lock_init(&table->lock);
        for (unsigned index = 0; index < MAX_ENTRIES; ++index) {
            table->entries[index].semaphore = zv_native_semaphore_create(0);
            if (!table->entries[index].semaphore) {
                __assert_fail("semaphore!=0", kPollThreadSource, __LINE__, __func__);
            }
        }
        if (!zv_thread_start(pollThreadFn, table)) {
            __assert_fail("zv_thread_start(pollThreadFn)", kPollThreadSource, __LINE__, __func__);
        }
        g_table = table;
    });
    return g_table;
}

bool slotFree(const PollSlot* slot)
{
    return slot->callback.load(std::memory_order_acquire) == nullptr &&
           slot->deregister.load(std::memory_order_acquire) == 0;
}

} // namespace

unsigned poll_thread_register_periodic(void* context, void (*callback)(void*), int period_ms)
{
    PollTable* table = pollTable();
    g_startIndex.fetch_add(1, std::memory_order_relaxed);
    unsigned j = 0;
    for (;; ++j) {
        if (!(j < MAX_ENTRIES)) {
            __assert_fail("j<MAX_ENTRIES", kPollThreadSource, __LINE__, __func__);
        }
        unsigned start = static_cast<unsigned>(g_startIndex.load(std::memory_order_relaxed));
        unsigned index = (start + j) % MAX_ENTRIES;
        if (index == 0) {
            continue;
        }
        PollSlot* slot = &table->entries[index];
        if (!slotFree(slot)) {
            continue;
        }
        platform_spin_lock(&table->lock);
        if (!slotFree(slot)) {
            platform_spin_unlock(&table->lock);
            continue;
        }
        slot->context = context;
        slot->period = static_cast<uint32_t>(period_ms) * 1000u;
        slot->next_due = media_clock_microsecond(table->env->clock);
        slot->deregister.store(0, std::memory_order_relaxed);
        zv_barrier();
        slot->callback.store(callback, std::memory_order_release);
        platform_spin_unlock(&table->lock);
        return index;
    }
}

void poll_thread_deregister(unsigned index)
{
    if (!((index != 0) && (index < MAX_ENTRIES))) {
        __assert_fail("(index!=0)&&(index<MAX_ENTRIES)", kPollThreadSource, __LINE__, __func__);
    }
    PollTable* s = pollTable();
    PollSlot* slot = &s->entries[index];
    if (!(slot->callback.load(std::memory_order_acquire) != nullptr)) {
        __assert_fail("s->entries[index].callback!=0", kPollThreadSource, __LINE__, __func__);
    }
    zv_barrier();
    slot->deregister.store(1, std::memory_order_release);
    zv_native_semaphore_wait(slot->semaphore);
}
