// A scoped hold on a ZvMutex that passes the caller's source position, for the XMPP stack's
// locks. Use: XMPP_LOCK(lock, m_responseMutex); ... lock.unlock(); ... lock.relock();
#pragma once

#include "common/zv_environment/zv_mutex.h"

namespace Xmpp {

class ScopedLock
{
public:
    ScopedLock(ZvMutex* mutex, const char* file, unsigned line)
        : m_mutex(mutex), m_file(file), m_line(line), m_held(false)
    {
        relock();
    }
    ~ScopedLock()
    {
        if (m_held)
            unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void unlock()
    {
        zv_mutex_unlock(m_mutex, m_file, m_line);
        m_held = false;
    }
    void relock()
    {
        zv_mutex_lock(m_mutex, m_file, m_line);
        m_held = true;
    }

private:
    ZvMutex* m_mutex;
    const char* m_file;
    unsigned m_line;
    bool m_held;
};

} // namespace Xmpp

#define XMPP_LOCK(name, mutex) Xmpp::ScopedLock name((mutex), __FILE__, __LINE__)
