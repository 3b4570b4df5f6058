// The requests the client sends about one of the user's resources (SIP endpoints and
// remote-desktop targets): bring a configured resource into service (activate) and take an
// active one out again (deactivate), and, for a resource that is being called, cancel the call,
// ignore it or report that the resource is ringing.
//
// How to use:
// 1. activateResource(configuredGuid, handler, client, server): true when the IQ went out. The
//    handler (may be null) then receives exactly one success (with the new active GUID) or
//    failure, on the XMPP receive thread, or on the IQ clean-up thread after a time-out; it must
//    outlive the request. deactivateResource works the same way with an active GUID.
// 2. cancelResource / ignoreResource / sendResourceRinging send and forget: their answers are
//    not read. They return whether the IQ went out.
// Every operation may be called from any thread.
#pragma once

#include "protocols/zv_management_client_messages/resource_response_handlers.h"

struct ZvGuid;

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class ActivateSipEndpointResponseHandler
{
public:
    virtual ~ActivateSipEndpointResponseHandler() = default;
    virtual void success(const ZvManagementClientMessages::ActivateResourceResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class DeactivateSipEndpointResponseHandler
{
public:
    virtual ~DeactivateSipEndpointResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// Hands the answer to an activation to its handler, prints the outcome, then deletes itself.
class SipEndpointActivater : public ZvManagementClientMessages::ActivateResourceResponseHandler
{
public:
    explicit SipEndpointActivater(ActivateSipEndpointResponseHandler* handler) : m_handler(handler)
    {
    }
    void gotResponse() override;

private:
    ActivateSipEndpointResponseHandler* m_handler;
};

class SipEndpointDeactivater : public ZvManagementClientMessages::DeactivateResourceResponseHandler
{
public:
    explicit SipEndpointDeactivater(DeactivateSipEndpointResponseHandler* handler)
        : m_handler(handler)
    {
    }
    void gotResponse() override;

private:
    DeactivateSipEndpointResponseHandler* m_handler;
};

bool activateResource(const ZvGuid* configuredGuid, ActivateSipEndpointResponseHandler* handler,
                      ::Xmpp::CommonInterface* client, const char* server);
bool deactivateResource(const ZvGuid* activeGuid, DeactivateSipEndpointResponseHandler* handler,
                        ::Xmpp::CommonInterface* client, const char* server);
bool cancelResource(const ZvGuid* guid, ::Xmpp::CommonInterface* client, const char* server);
bool ignoreResource(const ZvGuid* guid, ::Xmpp::CommonInterface* client, const char* server);
bool sendResourceRinging(const ZvGuid* guid, ::Xmpp::CommonInterface* client, const char* server);

} // namespace ZvControl
} // namespace ClientCore
