// ServerObject: the model of anything the server knows by GUID and that can carry media (a
// conference call, a SIP endpoint, a generic endpoint). This declares the part that the hub
// searches by; the object's behaviour is built on top of it.
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"

#include <cstring>

namespace ClientCore {
namespace Models {

// The event family of server objects (codes 0 to 21).
class ServerObjectEvent : public TypedModelEvent
{
public:
    explicit ServerObjectEvent(int32_t type) : TypedModelEvent(type) {}
};

class ServerObject : public Model
{
public:
    enum OBJECT_TYPE {
        OBJECT_TYPE_CALL = 0,
        OBJECT_TYPE_RESOURCE = 1,
    };

    // Events mutex held (Model).
    ServerObject(UserModels* user, OBJECT_TYPE type) : Model(user, false), m_objectType(type)
    {
        zv_guid_clear(&m_activeGuid);
        zv_guid_clear(&m_configuredGuid);
        zv_guid_clear(&m_instanceGuid);
    }

    OBJECT_TYPE getObjectType() const { return m_objectType; }
    const ZvGuid* getActiveGuid() const { return &m_activeGuid; }
    const ZvGuid* getConfiguredGuid() const { return &m_configuredGuid; }
    const ZvGuid* getConferenceInstanceGuid() const { return &m_instanceGuid; }
    // Whether one of the server's lists or a join of this client names the active GUID.
    bool activeGuidIsKnown() const
    {
        return m_onDeviceList || m_onManagementList || m_fromConferenceJoin;
    }

protected:
    OBJECT_TYPE m_objectType;
    ZvGuid m_activeGuid;
    ZvGuid m_configuredGuid;
    ZvGuid m_instanceGuid;
    bool m_onDeviceList = false;
    bool m_onManagementList = false;
    bool m_fromConferenceJoin = false;
};

inline bool sameGuid(const ZvGuid* a, const ZvGuid* b)
{
    return std::memcmp(a->bytes, b->bytes, sizeof(a->bytes)) == 0;
}

} // namespace Models
} // namespace ClientCore
