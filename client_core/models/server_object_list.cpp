#include "client_core/models/server_object_list.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object.h"
#include "client_core/models/sip_endpoint.h"
#include "common/text_utils/text_writer.h"

namespace ClientCore {
namespace Models {

ServerObjectListEvent::ServerObjectListEvent(int32_t type, ServerObject* object)
    : TypedModelEvent(type), m_object(object)
{
    referenceModelImpl(m_object, __FILE__, __LINE__);
}

ServerObjectListEvent::~ServerObjectListEvent()
{
    releaseModelImpl(m_object, __FILE__, __LINE__);
}

void ServerObjectList::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    for (ServerObject* object : m_objects)
        writer->printf("  %p\n", static_cast<void*>(object));
}

void ServerObjectList::addObject(ServerObject* object)
{
    object->signalReference(this, __FILE__, __LINE__);
    pushEventImpl(new ServerObjectListEventAdd(object), __FILE__, __LINE__);
}

void ServerObjectList::removeObject(ServerObject* object)
{
    pushEventImpl(new ServerObjectListEventRemove(object), __FILE__, __LINE__);
}

ServerObjectListEvent* ServerObjectList::processEvent()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    for (;;) {
        ServerObjectListEvent* event;
        {
            EventsLock lock(user->eventsMutex());
            event = popEvent<ServerObjectListEvent>();
        }
        if (!event)
            return nullptr;
        ServerObject* object = event->getObject();
        if (event->getType() == ServerObjectListEvent::EVENT_TYPE_ADD) {
            EventsLock lock(user->eventsMutex());
            if (m_objects.insert(object).second) {
                object->setInList(true);
                return event;
            }
            // Already a member: the second add's reference goes.
            object->signalRelease(this, __FILE__, __LINE__);
            delete event;
            continue;
        }
        ZV_ASSERT(event->getType() == ServerObjectListEvent::EVENT_TYPE_REMOVE);
        if (user->getActiveEndpoint(nullptr) &&
            static_cast<ServerObject*>(user->getActiveEndpoint(nullptr)) == object)
            user->setActiveEndpoint(nullptr);
        EventsLock lock(user->eventsMutex());
        if (m_objects.erase(object)) {
            object->setInList(false);
            object->signalRelease(this, __FILE__, __LINE__);
        }
        return event;
    }
}

unsigned ServerObjectList::enumerate(ServerObjectListEnumerator* enumerator) const
{
    if (enumerator)
        for (ServerObject* object : m_objects)
            enumerator->object(object);
    return static_cast<unsigned>(m_objects.size());
}

} // namespace Models
} // namespace ClientCore
