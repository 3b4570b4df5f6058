#include "client_core/media/client_core_media_ice.h"

#include "client_core/media/client_core_media.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"

namespace ClientCore {
namespace Media {

IceThreadHelper::IceThreadHelper() : m_semaphore(zv_native_semaphore_create(0))
{
    ZV_ASSERT(zv_thread_start(timeoutThread, this));
}

IceThreadHelper::~IceThreadHelper() = default; // lives until the process ends

void IceThreadHelper::notifyTimeout()
{
    zv_native_semaphore_post(m_semaphore);
}

void IceThreadHelper::timeoutThread(void* self)
{
    auto* helper = static_cast<IceThreadHelper*>(self);
    for (;;) {
        zv_native_semaphore_wait(helper->m_semaphore);
        zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
        Ice::runTimeoutFunction();
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    }
}

void iceInit()
{
    static IceThreadHelper* helper = new IceThreadHelper;
    Ice::initialise(mediaMemoryAllocator, mediaLoggingInterface, nullptr, helper);
}

} // namespace Media
} // namespace ClientCore
