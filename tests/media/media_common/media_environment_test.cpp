#include "media/media_common/media_environment/media_environment.h"

#include "common/memory_allocator/memory_allocator.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

TEST(MediaEnvironment, DefaultIsBuiltOnceAndPresetsComeTooLate)
{
    media_environment* env = nullptr;
    ensure_media_environment(&env);
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(env, zv_media_get_default_media_environment());
    ASSERT_NE(nullptr, env->allocator);
    ASSERT_NE(nullptr, env->default_block_allocator);
    ASSERT_NE(nullptr, env->clock);
    EXPECT_FALSE(media_clock_asynchronous_mode(env->clock));
    EXPECT_STREQ("get_default_block_allocator",
                 media_block_allocator_name(env->default_block_allocator));
    EXPECT_NE(nullptr, env->cpu_info.id_text);
    EXPECT_GE(env->cpu_info.logical_processors, 1);
    // Its own RTP context, on its clock: packets of the environment's users come from it.
    ASSERT_NE(nullptr, env->rtp);
    EXPECT_EQ(env->clock, rtp_get_media_clock(env->rtp));

    media_environment preset = {};
    preset.allocator = reinterpret_cast<MemoryAllocator*>(0x1000);
    preset.clock = reinterpret_cast<media_clock*>(0x2000);
    zv_media_set_default_media_environment(&preset);
    zv_media_environment_init(-1);
    EXPECT_EQ(env, zv_media_get_default_media_environment());
    EXPECT_EQ(env->allocator, zv_media_get_default_allocator());
    EXPECT_EQ(env->clock, get_default_media_clock());
    EXPECT_EQ(env->default_block_allocator, zv_media_get_default_block_allocator());
    EXPECT_EQ(env->rtp, zv_media_get_default_rtp_context());
    EXPECT_EQ(env->afc, zv_media_get_default_afc());
    zv_media_set_default_media_environment(nullptr);

    media_environment* given = &preset;
    ensure_media_environment(&given);
    EXPECT_EQ(&preset, given);
}

// A preset given before anything media runs supplies the default's pointers. Needs a process
// that has not built its default yet.
TEST(MediaEnvironmentDeathTest, PresetBeforeFirstUseIsTaken)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static media_environment preset = {};
            preset.allocator = reinterpret_cast<MemoryAllocator*>(0x1000);
            preset.clock = reinterpret_cast<media_clock*>(0x2000);
            zv_media_set_default_media_environment(&preset);
            media_environment* env = zv_media_get_default_media_environment();
            bool ok = env != &preset && env->allocator == preset.allocator &&
                      get_default_media_clock() == preset.clock &&
                      zv_media_get_default_block_allocator() == nullptr;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A record of the caller's own, so the registrations of one test do not reach another.
struct LocalEnvironment
{
    media_environment env;
    LocalEnvironment() : env()
    {
        env.allocator = zv_media_get_default_allocator();
        platform_spin_lock_init(&env.lock);
    }
};

TEST(MediaEnvironment, StatisticsLines)
{
    LocalEnvironment local;
    char text[2048];
    unsigned length = media_environment_get_stats(&local.env, text, sizeof text);
    EXPECT_EQ(std::strlen(text), length);
    MemoryAllocatorProviderStats stats;
    ASSERT_TRUE(local.env.allocator->getStats(&stats, nullptr));
    std::smatch match;
    std::string lines(text);
    ASSERT_TRUE(std::regex_match(lines, match,
                                 std::regex("MA DYN (\\d+),(\\d+),(\\d+),(\\d+)\nMA STA (\\d+)\n")))
        << lines;
    const MemoryAllocatorProviderStatsGroup& allocated = stats.dynamicAllocations;
    const MemoryAllocatorProviderStatsGroup& released = stats.dynamicReleases;
    EXPECT_EQ(allocated.bytes - released.bytes, std::stoull(match[1]));
    EXPECT_EQ(allocated.bytes, std::stoull(match[2]));
    EXPECT_EQ(allocated.count - released.count, std::stoull(match[3]));
    EXPECT_EQ(allocated.count, std::stoull(match[4]));
    EXPECT_EQ(stats.staticAllocations.bytes, std::stoull(match[5]));

    // Pools live for the process, as registered pools do.
    static media_block_allocator* idle =
        media_block_allocator_create(local.env.allocator, "idle", 4, 0);
    static media_block_allocator* busy =
        media_block_allocator_create(local.env.allocator, "busy", 4, 0);
    media_environment_register_block_allocator(&local.env, idle);
    media_environment_register_block_allocator(&local.env, busy);
    void* block = media_block_alloc(busy, 1000);
    media_block_allocator_stats s;
    media_block_allocator_get_stats(busy, &s);
    length = media_environment_get_stats(&local.env, text, sizeof text);
    lines = text;
    EXPECT_NE(std::string::npos, lines.find("[idle] SB C=0 M=0 A=0 TA=0 IN C=0 A=0 TA=0 E=100\n"))
        << lines;
    std::string busyLine = "[busy] SB C=" + std::to_string(s.superblock_bytes) +
                           " M=" + std::to_string(s.max_superblock_bytes) +
                           " A=1 TA=1 IN C=" + std::to_string(s.requested_bytes) + " A=1 TA=1 E=" +
                           std::to_string(s.requested_bytes * 100 / s.superblock_bytes) + "\n";
    EXPECT_NE(std::string::npos, lines.find(busyLine)) << lines;
    EXPECT_LT(lines.find("[idle]"), lines.find("[busy]")) << "registration order";

    char small[20];
    EXPECT_EQ(20u, media_environment_get_stats(&local.env, small, sizeof small));

    media_environment_periodic_stuff(&local.env);
    media_environment_periodic_stuff(nullptr);
    media_block_free(busy, block);
}

TEST(MediaEnvironmentDeathTest, ThirtyThirdRegistrationStopsTheProcess)
{
    LocalEnvironment local;
    static media_block_allocator* pool =
        media_block_allocator_create(local.env.allocator, "pool", 4, 0);
    for (int i = 0; i < MEDIA_ENVIRONMENT_MAX_REGISTERED_BLOCK_ALLOCATORS; ++i) {
        media_environment_register_block_allocator(&local.env, pool);
    }
    EXPECT_EQ(32, local.env.num_registered_block_allocators);
    EXPECT_DEATH(media_environment_register_block_allocator(&local.env, pool),
                 "num_registered_block_allocators<MEDIA_ENVIRONMENT_MAX_REGISTERED");
}

} // namespace
