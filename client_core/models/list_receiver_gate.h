// The gate of the hub's list receivers: the events mutex first, then the destroying mutex, kept
// while the receiver runs; closed (nothing to do) once the hub is being destroyed.
#pragma once

#include "client_core/models/user_models.h"
#include "common/zv_environment/zv_mutex.h"

namespace ClientCore {
namespace Models {

// Events mutex first, then the destroying mutex (kept while the receiver runs).
class ListReceiverGate
{
public:
    ListReceiverGate(UserModels* user, ZvMutex* eventsMutex)
        : m_user(user), m_eventsMutex(eventsMutex)
    {
        // A list may deliver while the hub's constructor still runs, and the constructor takes
        // the events mutex: the wait for it comes before the mutex.
        m_user->waitForInitialisationComplete();
        zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
        m_open = m_user->waitForInitialisationCompleteAndCheckDestroying();
    }
    ~ListReceiverGate()
    {
        if (m_open)
            m_user->unlockDestroyingMutex();
        zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    }
    bool open() const { return m_open; }

private:
    UserModels* m_user;
    ZvMutex* m_eventsMutex;
    bool m_open;
};
} // namespace Models
} // namespace ClientCore
