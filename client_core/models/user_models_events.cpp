#include "client_core/models/user_models_events.h"

#include "client_core/models/call.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/sip_endpoint.h"

namespace ClientCore {
namespace Models {

ActiveEndpointChangedEvent::ActiveEndpointChangedEvent(SipEndpoint* endpoint, bool endpointLost,
                                                       bool setByThisClient)
    : ModelHoldingEvent(USER_MODELS_EVENT_ACTIVE_ENDPOINT_CHANGED, endpoint), m_endpoint(endpoint),
      m_endpointLost(endpointLost), m_setByThisClient(setByThisClient)
{
}

ActiveCallChangedEvent::ActiveCallChangedEvent(Call* call, bool setByThisClient)
    : ModelHoldingEvent(USER_MODELS_EVENT_ACTIVE_CALL_CHANGED, call), m_call(call),
      m_setByThisClient(setByThisClient)
{
}

ActivePairingSessionChangedEvent::ActivePairingSessionChangedEvent(PairingSession* session,
                                                                   bool set)
    : ModelHoldingEvent(USER_MODELS_EVENT_ACTIVE_PAIRING_SESSION_CHANGED, session),
      m_session(session), m_set(set)
{
}

LocalSourcePresentedEvent::LocalSourcePresentedEvent(LocalVideoSource* source)
    : ModelHoldingEvent(USER_MODELS_EVENT_LOCAL_SOURCE_PRESENTED, source), m_source(source)
{
}

ConnectionEvent::ConnectionEvent(
    int32_t type, const ZvGuid& connection, ServerObject* source, ServerObject* sink,
    const ZvManagementClientMessages::ResourceConnectionParameters* parameters)
    : ModelHoldingEvent(type, source, sink), m_connection(connection), m_source(source),
      m_sink(sink), m_parameters()
{
    if (parameters)
        m_parameters = *parameters;
}

bool ConnectionEvent::isConnectionSourceResource() const
{
    return m_source && m_source->getObjectType() == ServerObject::OBJECT_TYPE_RESOURCE;
}

bool ConnectionEvent::isConnectionSinkResource() const
{
    return m_sink && m_sink->getObjectType() == ServerObject::OBJECT_TYPE_RESOURCE;
}

} // namespace Models
} // namespace ClientCore
