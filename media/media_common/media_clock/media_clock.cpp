#include "media/media_common/media_clock/media_clock.h"

#include "common/zv_environment/zv_native_clock.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "platform/spin_lock/spin_lock.h"

#include <assert.h>
#include <atomic>
#include <cstring>
#include <new>

namespace {

const char* const kMediaClockSource = "media/media_common/media_clock/media_clock";

// Query counters are spread over cache lines, one per group of threads, so that readers on
// several cores do not bounce one line between them on every time query.
const unsigned QUERY_COUNTER_SHARDS = 16;

std::atomic<unsigned> g_nextShard{0};
thread_local int t_shard = -1;

unsigned queryShard()
{
    if (t_shard < 0) {
        t_shard = static_cast<int>(g_nextShard.fetch_add(1, std::memory_order_relaxed) %
                                   QUERY_COUNTER_SHARDS);
    }
    return static_cast<unsigned>(t_shard);
}

} // namespace

// Outside the anonymous namespace: the clock's type holds them.
struct alignas(64) media_clock_query_counter
{
    std::atomic<uint64_t> count;
};

struct media_clock_node
{
    media_clock_node* next;
    media_clock_callback_fn fn;
    unsigned long long due_us;
    const char* name;
    void* context;
    bool cancelled;
};

struct media_clock
{
    media_block_allocator* allocator;
    PlatformSpinLock list_lock;
    PlatformSpinLock callback_lock;
    bool real_time;
    bool asynchronous;
    int32_t mode;
    uint64_t frequency;
    std::atomic<uint64_t> update_count;
    media_clock_query_counter query_counts[QUERY_COUNTER_SHARDS];
    uint64_t quantum;
    uint64_t frequency64;
    uint64_t base;
    std::atomic<uint64_t> cancel_count;
    int cpu_mhz;
    double us_factor;
    double ms_factor;
    double khz90_factor;
    // Written under the list lock, read by everyone without it.
    std::atomic<uint64_t> value;
    media_clock_node* head;
};

namespace {

// Stores a new native value (every unit is read from it); the list lock is held.
void storeValue(media_clock* clock, uint64_t value)
{
    clock->value.store(value, std::memory_order_relaxed);
    clock->update_count.fetch_add(1, std::memory_order_relaxed);
}

// Brings the stored time up to date when more than the quantum has passed. Readers that find
// the lock taken use the stored values: the holder is updating them.
inline void update(media_clock* clock)
{
    if (clock->asynchronous) {
        return;
    }
    std::atomic<uint64_t>& queries = clock->query_counts[queryShard()].count;
    queries.store(queries.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    uint64_t elapsed = (zv_native_clock_value() - clock->base) *
                       static_cast<uint64_t>(clock->mode > 1 ? clock->mode : 1);
    if (elapsed <= clock->value.load(std::memory_order_relaxed) + clock->quantum) {
        return;
    }
    if (!platform_spin_try_lock(&clock->list_lock)) {
        return;
    }
    if (elapsed > clock->value.load(std::memory_order_relaxed) + clock->quantum) {
        storeValue(clock, elapsed);
    }
    platform_spin_unlock(&clock->list_lock);
}

// Every unit is derived from the one stored native value: readings in two units taken one after
// the other then never disagree about their order, even while another thread's update is only
// half stored.
inline unsigned long long storedIn(const media_clock* clock, double factor)
{
    return static_cast<uint64_t>(static_cast<double>(clock->value.load(std::memory_order_relaxed)) *
                                 factor);
}

void mediaClockThreadFn(void* argument)
{
    media_clock* clock = static_cast<media_clock*>(argument);
    for (;;) {
        zv_sleep(5);
        while (media_clock_process_callbacks(clock)) {
        }
    }
}

} // namespace

media_clock* media_clock_create(media_block_allocator* allocator, int cpu_mhz, int mode)
{
    void* block = media_block_alloc(allocator, sizeof(media_clock));
    std::memset(block, 0, sizeof(media_clock));
    media_clock* clock = new (block) media_clock();
    clock->allocator = allocator;
    platform_spin_lock_init(&clock->list_lock);
    platform_spin_lock_init(&clock->callback_lock);
    clock->real_time = mode == 0;
    clock->asynchronous = mode < 0;
    clock->mode = mode;
    clock->frequency = clock->asynchronous ? 1000000u : zv_native_clock_frequency();
    clock->quantum = clock->frequency / 2000u;
    if (mode > 0) {
        clock->quantum /= static_cast<uint64_t>(mode);
    }
    clock->frequency64 = clock->frequency;
    clock->base = zv_native_clock_value() - clock->frequency;
    clock->cpu_mhz = cpu_mhz;
    double frequency = static_cast<double>(clock->frequency);
    clock->us_factor = 1000000.0 / frequency;
    clock->ms_factor = 1000.0 / frequency;
    clock->khz90_factor = 90000.0 / frequency;
    clock->head = nullptr;
    if (!clock->asynchronous && !zv_thread_start(mediaClockThreadFn, clock)) {
        __assert_fail("zv_thread_start(mediaClockThreadFn)", kMediaClockSource, __LINE__, __func__);
    }
    return clock;
}

unsigned long long media_clock_90khz(media_clock* clock)
{
    update(clock);
    return storedIn(clock, clock->khz90_factor);
}

unsigned long long media_clock_millisecond(media_clock* clock)
{
    update(clock);
    return storedIn(clock, clock->ms_factor);
}

unsigned long long media_clock_microsecond(media_clock* clock)
{
    update(clock);
    return storedIn(clock, clock->us_factor);
}

unsigned long long media_clock_native_clock_value(media_clock* clock)
{
    update(clock);
    return clock->value.load(std::memory_order_relaxed);
}

unsigned long long media_clock_native_clock_frequency(media_clock* clock)
{
    return clock->frequency64;
}

unsigned long long media_clock_native_to_90khz(media_clock* clock, unsigned long long native)
{
    return static_cast<uint64_t>(static_cast<double>(native) * clock->khz90_factor);
}

unsigned long long media_clock_high_resolution_real_time_clock(media_clock*)
{
    return zv_native_clock_value();
}

unsigned long long media_clock_high_resolution_real_time_clock_frequency(media_clock*)
{
    return zv_native_clock_frequency();
}

void media_clock_sleep(media_clock* clock, unsigned ms)
{
    if (clock->real_time) {
        zv_sleep(ms);
        return;
    }
    unsigned long long start = media_clock_microsecond(clock);
    while (media_clock_microsecond(clock) - start < static_cast<unsigned long long>(ms) * 1000u) {
        zv_sleep(1);
    }
}

unsigned long long media_clock_ntp(media_clock* clock)
{
    if (clock->real_time) {
        return zv_ntp_time_now();
    }
    return static_cast<unsigned long long>(
        media_clock_ms_to_ntp(clock, static_cast<double>(media_clock_millisecond(clock))));
}

long long media_clock_ms_to_ntp(media_clock*, double ms)
{
    return zv_ms_to_ntp(ms);
}

double media_clock_ntp_to_ms(media_clock*, long long ntp)
{
    return zv_ntp_to_ms(ntp);
}

bool media_clock_asynchronous_mode(media_clock* clock)
{
    return clock->mode < 0;
}

void media_clock_asynchronous_mode_advance(media_clock* clock, unsigned long long delta)
{
    platform_spin_lock(&clock->list_lock);
    storeValue(clock, clock->value.load(std::memory_order_relaxed) + delta);
    platform_spin_unlock(&clock->list_lock);
    while (media_clock_process_callbacks(clock)) {
    }
}

void media_clock_register_callback(media_clock* clock, unsigned long long due_us, void* context,
                                   media_clock_callback_fn fn, const char* name)
{
    media_clock_node* node =
        static_cast<media_clock_node*>(media_block_alloc(clock->allocator, sizeof *node));
    node->next = nullptr;
    node->fn = fn;
    node->due_us = due_us;
    node->name = name;
    node->context = context;
    node->cancelled = false;
    platform_spin_lock(&clock->list_lock);
    // Kept in ascending due time; equal due times keep the order of registration.
    media_clock_node** link = &clock->head;
    unsigned c = 0;
    while (*link && (*link)->due_us <= due_us) {
        // At most 999 pending callbacks may be due at or before a new one.
        if (!(++c < 1000)) {
            __assert_fail("(c++)<1000", kMediaClockSource, __LINE__, __func__);
        }
        link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
    platform_spin_unlock(&clock->list_lock);
}

bool media_clock_process_callbacks(media_clock* clock)
{
    update(clock);
    unsigned long long now = storedIn(clock, clock->us_factor);
    // The callback lock is taken before the node leaves the list: a cancel that finds the node
    // gone must also find its callback finished.
    platform_spin_lock(&clock->callback_lock);
    platform_spin_lock(&clock->list_lock);
    media_clock_node* node = clock->head;
    if (!node || node->due_us >= now) {
        platform_spin_unlock(&clock->list_lock);
        platform_spin_unlock(&clock->callback_lock);
        return false;
    }
    clock->head = node->next;
    platform_spin_unlock(&clock->list_lock);
    if (!node->cancelled) {
        node->fn(node->context, node->due_us);
        if (node->cancelled) {
            __assert_fail("node->cancelled==false", kMediaClockSource, __LINE__, __func__);
        }
    }
    platform_spin_unlock(&clock->callback_lock);
    media_block_free(clock->allocator, node);
    return true;
}

void media_clock_callback_cancel(media_clock* clock, void* context)
{
    platform_spin_lock(&clock->callback_lock);
    platform_spin_lock(&clock->list_lock);
    for (media_clock_node* node = clock->head; node; node = node->next) {
        if (node->context == context) {
            node->cancelled = true;
        }
    }
    clock->cancel_count.fetch_add(1, std::memory_order_relaxed);
    platform_spin_unlock(&clock->list_lock);
    platform_spin_unlock(&clock->callback_lock);
}
