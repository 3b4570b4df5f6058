// ServerObjectList: a set of server objects that the UI shows as a list (the call list, the
// resource list, the SIP endpoint list and the endpoint list of the generic mode).
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class ServerObject;

class ServerObjectListEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_ADD = 0,
        EVENT_TYPE_REMOVE = 1,
    };
    explicit ServerObjectListEvent(int32_t type) : TypedModelEvent(type) {}
};

class ServerObjectListEnumerator
{
public:
    virtual ~ServerObjectListEnumerator() = default;
    virtual void object(ServerObject* object) = 0;
};

class ServerObjectList : public Model
{
public:
    explicit ServerObjectList(UserModels* user) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("ServerObjectList");
        return name;
    }
};

// Factories: defined by the desktop layer; the object made is the desktop's class.
ServerObjectList* createCallList(UserModels* user, const ReferenceDetails& details);
ServerObjectList* createResourceList(UserModels* user, const ReferenceDetails& details);
// Generic endpoint mode only; the desktop returns null.
ServerObjectList* createEndpointList(UserModels* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
