#include "client_core/models/model_hub.h"

#include "client_core/models/events_lock.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"

namespace ClientCore {
namespace Models {

void ModelHub::flushRetired()
{
    std::vector<Retired*> retired;
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    retired.swap(m_retired);
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    for (Retired* object : retired)
        delete object;
}

std::string ModelHub::managementServer() const
{
    EventsLock lock(m_eventsMutex);
    return m_managementServer;
}

void ModelHub::getManagementServerAddress(char* out, unsigned long size) const
{
    zv_string_copy(out, size, managementServer().c_str());
}

bool ModelHub::lowTrafficInForce() const
{
    EventsLock lock(m_eventsMutex);
    return m_lowTrafficInForce;
}

Call* ModelHub::getActiveCall(bool* setByThisClient) const
{
    if (setByThisClient)
        *setByThisClient = m_activeCallSetByThisClient;
    return m_activeCall;
}

} // namespace Models
} // namespace ClientCore
