// A scope that holds the hub's events mutex.
#pragma once

#include "common/zv_environment/zv_mutex.h"

namespace ClientCore {
namespace Models {

class EventsLock
{
public:
    explicit EventsLock(ZvMutex* mutex) : m_mutex(mutex)
    {
        zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    }
    ~EventsLock() { zv_mutex_unlock(m_mutex, __FILE__, __LINE__); }
    EventsLock(const EventsLock&) = delete;
    EventsLock& operator=(const EventsLock&) = delete;

private:
    ZvMutex* m_mutex;
};

} // namespace Models
} // namespace ClientCore
