#include "common/zv_environment/zv_native_mutex.h"

#include "common/zv_environment/zv_assert.h"

#include "platform/native_runtime/monotonic_clock.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct ZvNativeCondImplementation
{
    pthread_cond_t m_cond;
};

struct ZvNativeInterruptibleWaitImplementation
{
    pthread_cond_t m_cond;
};

// The error number goes out before the assertion so that the report shows both.
static void report_error(const char* call, int err)
{
    printf("%s err %d", call, err);
    fflush(stdout);
}

ZvNativeMutexImplementation* zv_native_mutex_create(bool recursive)
{
    ZvNativeMutexImplementation* mutex =
        static_cast<ZvNativeMutexImplementation*>(malloc(sizeof(ZvNativeMutexImplementation)));
    if (!mutex)
        return nullptr;
    if (pthread_mutex_init(&mutex->m_mutex, nullptr) != 0) {
        free(mutex);
        return nullptr;
    }
    return mutex;
}

bool zv_native_mutex_destroy(ZvNativeMutexImplementation* mutex)
{
    int err = pthread_mutex_destroy(&mutex->m_mutex);
    if (err != 0) {
        report_error("pthread_mutex_destroy", err);
        ZV_ASSERT(EBUSY != err);
        ZV_ASSERT(EINVAL != err);
        ZV_ASSERT(0);
    }
    free(mutex);
    return true;
}

void zv_native_mutex_lock_failed(int err)
{
    report_error("pthread_mutex_lock", err);
    ZV_ASSERT(EDEADLK != err);
    ZV_ASSERT(EINVAL != err);
    ZV_ASSERT(0);
}

// "Busy" is the ordinary refusal; anything else is a broken invariant.
bool zv_native_mutex_trylock_failed(int err)
{
    if (err == EBUSY || err == EAGAIN)
        return false;
    report_error("pthread_mutex_trylock", err);
    ZV_ASSERT(EINVAL != err);
    ZV_ASSERT(0);
    return false;
}

void zv_native_mutex_unlock_failed(int err)
{
    report_error("pthread_mutex_unlock", err);
    ZV_ASSERT(EPERM != err);
    ZV_ASSERT(EINVAL != err);
    ZV_ASSERT(EAGAIN != err);
    ZV_ASSERT(0);
}

ZvNativeCondImplementation* zv_native_cond_create()
{
    ZvNativeCondImplementation* cond =
        static_cast<ZvNativeCondImplementation*>(malloc(sizeof(ZvNativeCondImplementation)));
    if (!cond)
        return nullptr;
    if (pthread_cond_init(&cond->m_cond, nullptr) != 0) {
        free(cond);
        return nullptr;
    }
    return cond;
}

bool zv_native_cond_destroy(ZvNativeCondImplementation* cond)
{
    pthread_cond_destroy(&cond->m_cond);
    free(cond);
    return true;
}

static void check_cond_result(const char* call, int err)
{
    if (err != 0) {
        report_error(call, err);
        ZV_ASSERT(EINVAL != err);
        ZV_ASSERT(0);
    }
}

bool zv_native_cond_wait(ZvNativeCondImplementation* cond, ZvNativeMutexImplementation* mutex)
{
    check_cond_result("pthread_cond_wait", pthread_cond_wait(&cond->m_cond, &mutex->m_mutex));
    return true;
}

bool zv_native_cond_signal(ZvNativeCondImplementation* cond)
{
    check_cond_result("pthread_cond_signal", pthread_cond_signal(&cond->m_cond));
    return true;
}

bool zv_native_cond_broadcast(ZvNativeCondImplementation* cond)
{
    check_cond_result("pthread_cond_broadcast", pthread_cond_broadcast(&cond->m_cond));
    return true;
}

ZvNativeInterruptibleWaitImplementation* zv_native_interruptible_wait_create()
{
    ZvNativeInterruptibleWaitImplementation* wait =
        static_cast<ZvNativeInterruptibleWaitImplementation*>(
            malloc(sizeof(ZvNativeInterruptibleWaitImplementation)));
    if (!wait)
        return nullptr;
    // The limit is a relative one; measuring it on the monotonic clock keeps wall-clock
    // changes from stretching or cutting the wait.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    int err = pthread_cond_init(&wait->m_cond, &attributes);
    pthread_condattr_destroy(&attributes);
    if (err != 0) {
        free(wait);
        return nullptr;
    }
    return wait;
}

bool zv_native_interruptible_wait_destroy(ZvNativeInterruptibleWaitImplementation* wait)
{
    pthread_cond_destroy(&wait->m_cond);
    free(wait);
    return true;
}

void zv_native_interruptible_wait_wait(ZvNativeInterruptibleWaitImplementation* wait,
                                       unsigned milliseconds, ZvNativeMutexImplementation* mutex)
{
    struct timespec deadline = platform_monotonic_clock_deadline(milliseconds);
    pthread_cond_timedwait(&wait->m_cond, &mutex->m_mutex, &deadline);
}

void zv_native_interruptible_wait_interrupt(ZvNativeInterruptibleWaitImplementation* wait)
{
    pthread_cond_signal(&wait->m_cond);
}
