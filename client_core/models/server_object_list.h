// ServerObjectList: a set of server objects that the UI shows as a list (the call list, the
// resource list, the SIP endpoint list and the endpoint list of the generic mode).
//
// How to use:
// 1. addObject / removeObject from any thread with the events mutex held: each queues an event.
// 2. On the UI thread processEvent() applies the membership change and hands the event to the
//    UI, so the UI's view and the list change together; enumerate() reads the membership.
// Reaches the hub through: HubActiveState, HubEvents (model_hub.h).
#pragma once

#include "client_core/models/model.h"

#include <set>

namespace ClientCore {
namespace Models {

class ServerObject;

// Holds a reference on its object while it lives.
class ServerObjectListEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_ADD = 0,
        EVENT_TYPE_REMOVE = 1,
    };
    ServerObjectListEvent(int32_t type, ServerObject* object);
    ~ServerObjectListEvent() override;
    ServerObject* getObject() const { return m_object; }

private:
    ServerObject* m_object;
};

class ServerObjectListEventAdd : public ServerObjectListEvent
{
public:
    explicit ServerObjectListEventAdd(ServerObject* object)
        : ServerObjectListEvent(EVENT_TYPE_ADD, object)
    {
    }
};

class ServerObjectListEventRemove : public ServerObjectListEvent
{
public:
    explicit ServerObjectListEventRemove(ServerObject* object)
        : ServerObjectListEvent(EVENT_TYPE_REMOVE, object)
    {
    }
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
    explicit ServerObjectList(ModelHub* user) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("ServerObjectList");
        return name;
    }
    void writeDebug(TextWriter* writer) const override;

    // Events mutex held. The list takes a reference for the object.
    void addObject(ServerObject* object);
    void removeObject(ServerObject* object);
    // UI thread.
    ServerObjectListEvent* processEvent();
    // The number of members; a null enumerator only counts.
    unsigned enumerate(ServerObjectListEnumerator* enumerator) const;
    bool contains(const ServerObject* object) const
    {
        return m_objects.count(const_cast<ServerObject*>(object)) != 0;
    }

private:
    std::set<ServerObject*> m_objects;
};

// Factories: defined by the desktop layer; the object made is the desktop's class.
ServerObjectList* createCallList(ModelHub* user, const ReferenceDetails& details);
ServerObjectList* createResourceList(ModelHub* user, const ReferenceDetails& details);
// Generic endpoint mode only; the desktop returns null.
ServerObjectList* createEndpointList(ModelHub* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
