// The cost of the two flight recorders on the media code's paths: one debug ring entry, a
// media log line on a channel and level that are off, and one that is kept (printing off),
// against a plain snprintf of the same line as the yardstick of "formatting something", and the
// monotonic clock read that every ring entry makes.
#include "common/zv_debugout/zv_debugout.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_media_log/zv_media_log.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_dbgout(benchmark::State& state)
{
    zv_debugout_thread_init("bench", MemoryAllocatorProviderBasic::Create(16), 128);
    uint32_t i = 0;
    for (auto _ : state) {
        dbgout("bench entry", i, i + 1, i + 2, i + 3);
        ++i;
    }
}
BENCHMARK(BM_dbgout);

// The ring entry's clock read alone: most of an entry's cost.
void BM_clock_value(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(zv_native_clock_value());
    }
}
BENCHMARK(BM_clock_value);

void BM_media_log_off(benchmark::State& state)
{
    zv_media_log_set_printf(false, nullptr);
    int i = 0;
    for (auto _ : state) {
        zv_media_logf(ZV_MEDIA_LOG_VIDEO, ZV_MEDIA_LOG_LEVEL_DEBUG, "frame %d size %dx%d", i++,
                      1280, 720);
    }
}
BENCHMARK(BM_media_log_off);

void BM_media_log_kept(benchmark::State& state)
{
    zv_media_log_set_printf(false, nullptr);
    int i = 0;
    for (auto _ : state) {
        zv_media_logf(ZV_MEDIA_LOG_VIDEO, ZV_MEDIA_LOG_LEVEL_INFO, "frame %d size %dx%d", i++, 1280,
                      720);
    }
}
BENCHMARK(BM_media_log_kept);

void BM_snprintf_line(benchmark::State& state)
{
    char line[1024];
    int i = 0;
    for (auto _ : state) {
        snprintf(line, sizeof(line), "frame %d size %dx%d", i++, 1280, 720);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_snprintf_line);

} // namespace

BENCHMARK_MAIN();
