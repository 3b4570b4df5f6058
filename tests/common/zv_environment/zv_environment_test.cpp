#include "common/zv_environment/zv_environment.h"

#include "common/zv_environment/zv_environment_memory_allocator.h"
#include "tests/common/zv_environment/runtime_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

TEST(Environment, SecondInitialisationIsIgnoredWithAWarning)
{
    EXPECT_EQ(zv_environment_memory_allocator, nullptr);
    MemoryAllocatorProviderBasic* first = zvtest::environmentAllocator();
    EXPECT_EQ(zv_environment_memory_allocator, first);
    ZvNativeMutexImplementation* listMutex = zv_environment_mutex_list_mutex;
    ASSERT_NE(listMutex, nullptr);

    auto output = zvtest::capture([] { zv_environment_initialise_multithreading(nullptr); });
    EXPECT_EQ(output.err, "ignoring multiple call to zv_environment_initialise_multithreading()\n");
    EXPECT_EQ(zv_environment_memory_allocator, first);
    EXPECT_EQ(zv_environment_mutex_list_mutex, listMutex);
}

TEST(Environment, NullAllocatorInstallsTheHeapAllocator)
{
    // Runs in a fresh process, where the environment is still unset.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zv_environment_initialise_multithreading(nullptr);
            MemoryAllocator* a = zv_environment_memory_allocator;
            bool heapAllocator = dynamic_cast<ZvEnvironmentMemoryAllocator*>(a) != nullptr;
            MemoryAllocatorProviderStats stats;
            void* block = a->allocateDynamic(24, "t");
            a->releaseDynamic(block);
            exit(heapAllocator && a->getAlignment() == 1 && !a->getStats(&stats, &stats) && block &&
                         zv_environment_mutex_list_mutex
                     ? 0
                     : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Environment, StartUpPrintsTheClockResolution)
{
    auto output = zvtest::capture([] { zv_native_environment_initialise(); });
    EXPECT_EQ(output.out, "clock resolution is 1 nanoseconds\n");
}

TEST(Environment, MacAssertExitPrintsTheSiteAndAborts)
{
    // The site goes to standard output; the death test reads standard error, so join them.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ios_assert_exit("where.cpp", 42);
        },
        testing::KilledBySignal(SIGABRT), "Mac assert exit file:where.cpp line:42");
}

} // namespace
