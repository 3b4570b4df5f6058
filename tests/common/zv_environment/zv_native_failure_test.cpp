// Failures of the platform's thread primitives end the process through an assertion that
// names the failed condition, after printing the error number.
#include "common/zv_environment/zv_environment.h"

#include "common/zv_environment/zv_mutex.h"
#include "tests/common/zv_environment/runtime_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(NativeFailure, DestroyingALockedMutexAbortsWithTheErrorNumber)
{
    EXPECT_DEATH(
        {
            dup2(2, 1);
            ZvNativeMutexImplementation* mutex = zv_native_mutex_create(false);
            zv_native_mutex_lock(mutex);
            zv_native_mutex_destroy(mutex);
        },
        "pthread_mutex_destroy err 16.*EBUSY != err");
}

TEST(NativeFailure, ThreadLocalKeyDeleteOfAnInvalidKeyAborts)
{
    EXPECT_DEATH(zv_thread_local_storage_key_destroy(~0ul), "0==pthread_key_delete\\(key\\)");
}

TEST(NativeFailure, DestroyingALockedZvMutexReportsTheHolderThenAborts)
{
    EXPECT_DEATH(
        {
            zvtest::environmentAllocator();
            zv_environment_initialise_mutex_debug(true);
            ZvMutex* mutex = zv_mutex_create("m_held", "owner.cpp", 7);
            zv_mutex_lock(mutex, "user.cpp", 11);
            zv_mutex_destroy(mutex, "user.cpp", 12);
        },
        "mutex destroy when locked for \"m_held\" \\(thread [0-9A-F]{8}, \"owner.cpp\", line 7\\)\n"
        "  locked by \"user.cpp\", line 11, thread [0-9A-F]{8}\n.*EBUSY != err");
}

} // namespace
