#include "client_core/zv_control/resource_actions.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_control_messages/resource_messages.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

const unsigned BUFFER_SIZE = 512;

// Writes the request and sends it with its requester, which answers for itself from then on;
// when nothing went out the requester is deleted here.
template <typename Request>
bool sendWithRequester(const Request& request, void (*write)(TextBuffer<char>*, const Request*),
                       ::Xmpp::IqResponseHandler* requester, ::Xmpp::CommonInterface* client,
                       const char* server)
{
    char space[BUFFER_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    write(&buffer, &request);
    if (sendControlRequest(client, server, ::Xmpp::IQ_TYPE_SET, buffer, requester))
        return true;
    delete requester;
    return false;
}

// Sends a request about one resource (its GUID being the whole message) with no response
// handler: nobody reads the answer.
template <typename Request, void (*write)(TextBuffer<char>*, const Request*)>
bool sendWithoutAnswer(const ZvGuid* guid, ::Xmpp::CommonInterface* client, const char* server)
{
    Request request;
    request.m_guid = *guid;
    return sendWithRequester(request, write, nullptr, client, server);
}

} // namespace

void SipEndpointActivater::gotResponse()
{
    ActivateResourceResponse response = ActivateResourceResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
        zv_printf("Activate resource failed\n");
        if (m_handler)
            m_handler->failure(condition);
    } else {
        zv_printf("Activate resource succeeded with GUID %G\n", &response.m_activeGuid);
        if (m_handler)
            m_handler->success(&response);
    }
    delete this;
}

void SipEndpointDeactivater::gotResponse()
{
    DeactivateResourceResponse response;
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
        zv_printf("Deactivate resource failed\n");
        if (m_handler)
            m_handler->failure(condition);
    } else {
        zv_printf("Deactivate resource succeeded\n");
        if (m_handler)
            m_handler->success();
    }
    delete this;
}

bool activateResource(const ZvGuid* configuredGuid, ActivateSipEndpointResponseHandler* handler,
                      ::Xmpp::CommonInterface* client, const char* server)
{
    ActivateResourceRequest request;
    request.m_configuredGuid = *configuredGuid;
    return sendWithRequester(request, writeActivateResourceRequest,
                             new SipEndpointActivater(handler), client, server);
}

bool deactivateResource(const ZvGuid* activeGuid, DeactivateSipEndpointResponseHandler* handler,
                        ::Xmpp::CommonInterface* client, const char* server)
{
    DeactivateResourceRequest request;
    request.m_activeGuid = *activeGuid;
    return sendWithRequester(request, writeDeactivateResourceRequest,
                             new SipEndpointDeactivater(handler), client, server);
}

bool cancelResource(const ZvGuid* guid, ::Xmpp::CommonInterface* client, const char* server)
{
    return sendWithoutAnswer<ZvControlMessages::ResourceCancelRequest,
                             ZvControlMessages::writeResourceCancelRequest>(guid, client, server);
}

bool ignoreResource(const ZvGuid* guid, ::Xmpp::CommonInterface* client, const char* server)
{
    return sendWithoutAnswer<ZvControlMessages::ResourceIgnore,
                             ZvControlMessages::writeResourceIgnore>(guid, client, server);
}

bool sendResourceRinging(const ZvGuid* guid, ::Xmpp::CommonInterface* client, const char* server)
{
    return sendWithoutAnswer<ZvControlMessages::ResourceRinging,
                             ZvControlMessages::writeResourceRinging>(guid, client, server);
}

} // namespace ZvControl
} // namespace ClientCore
