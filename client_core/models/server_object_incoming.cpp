// The connections that come into a server object: every object of the hub's server-object lists
// that contributes to it.
#include "client_core/models/server_object.h"

#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_list.h"

namespace ClientCore {
namespace Models {

namespace {
// Every object of the hub's server-object lists that contributes to one object.
class IncomingConnectionFinder : public ServerObjectListEnumerator
{
public:
    IncomingConnectionFinder(ServerObject* sink, ConnectionEnumerator* out, bool endpointsOnly)
        : m_sink(sink), m_out(out), m_endpointsOnly(endpointsOnly)
    {
    }
    void object(ServerObject* object) override
    {
        if (m_endpointsOnly && object->getObjectType() != ServerObject::OBJECT_TYPE_RESOURCE)
            return;
        if (!object->isContributing(m_sink, nullptr))
            return;
        if (m_out)
            m_out->connection(object);
        m_found.push_back(object);
    }
    std::vector<ServerObject*> m_found;

private:
    ServerObject* m_sink;
    ConnectionEnumerator* m_out;
    bool m_endpointsOnly;
};

void walkHubLists(ModelHub* user, ServerObjectList* a, ServerObjectList* b, ServerObjectList* c,
                  ServerObjectList* d, ServerObjectListEnumerator* enumerator)
{
    (void)user;
    for (ServerObjectList* list : {a, b, c, d})
        if (list)
            list->enumerate(enumerator);
}
} // namespace

void ServerObject::removeAllIncomingConnections(RESOURCE_TYPE)
{
    ModelHub* user = getModelHub();
    IncomingConnectionFinder finder(this, nullptr, true);
    walkHubLists(user, user->m_resourceList, user->m_callList, user->m_sipEndpointList,
                 user->m_useGenericEndpointList ? user->m_endpointList : nullptr, &finder);
    for (ServerObject* source : finder.m_found)
        source->stopContributing(this);
}

unsigned ServerObject::enumerateIncomingConnections(ConnectionEnumerator* enumerator)
{
    ModelHub* user = getModelHub();
    IncomingConnectionFinder finder(this, enumerator, false);
    walkHubLists(user, user->m_resourceList, user->m_callList, user->m_sipEndpointList,
                 user->m_useGenericEndpointList ? user->m_endpointList : nullptr, &finder);
    return static_cast<unsigned>(finder.m_found.size());
}

unsigned ServerObject::enumerateIncomingConnections(ConnectionEnumerator* enumerator, RESOURCE_TYPE)
{
    ModelHub* user = getModelHub();
    IncomingConnectionFinder finder(this, enumerator, true);
    walkHubLists(user, user->m_resourceList, user->m_callList, user->m_sipEndpointList,
                 user->m_useGenericEndpointList ? user->m_endpointList : nullptr, &finder);
    return static_cast<unsigned>(finder.m_found.size());
}

} // namespace Models
} // namespace ClientCore
