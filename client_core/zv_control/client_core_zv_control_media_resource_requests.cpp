// The models' resource requests: create, modify and destroy a configured resource, and connect,
// disconnect and configure a media connection between two server objects.
#include "client_core/media/media_session.h"
#include "client_core/zv_control/client_core_zv_control_media_control.h"
#include "client_core/zv_control/client_core_zv_control_result_requester.h"
#include "protocols/zv_management_client_messages/resource_response_handlers.h"

namespace ClientCore {
namespace ZvControl {

namespace {

enum { RESOURCE_REQUEST_SIZE = 1024 };

template <typename Response> struct NoGuidDelivery
{
    static void print(const char* line, const Response*) { zv_printf("%s", line); }
    static void deliver(SipEndpointCreateResponseHandler* handler, const Response*)
    {
        handler->success(nullptr);
    }
};

} // namespace

// The models hear of a created resource as its configured GUID, of a changed or removed one
// with no GUID; the create and connect lines name the new GUID.
template <>
struct SuccessDelivery<SipEndpointCreateResponseHandler,
                       ZvManagementClientMessages::ResourceCreateResponse>
{
    static void print(const char* line,
                      const ZvManagementClientMessages::ResourceCreateResponse* response)
    {
        zv_printf(line, &response->m_configuredGuid);
    }
    static void deliver(SipEndpointCreateResponseHandler* handler,
                        const ZvManagementClientMessages::ResourceCreateResponse* response)
    {
        handler->success(&response->m_configuredGuid);
    }
};

template <>
struct SuccessDelivery<SipEndpointCreateResponseHandler,
                       ZvManagementClientMessages::ResourceModifyResponse>
    : NoGuidDelivery<ZvManagementClientMessages::ResourceModifyResponse>
{
};
template <>
struct SuccessDelivery<SipEndpointCreateResponseHandler,
                       ZvManagementClientMessages::ResourceDestroyResponse>
    : NoGuidDelivery<ZvManagementClientMessages::ResourceDestroyResponse>
{
};

template <>
struct SuccessDelivery<ConnectMediaResponseHandler,
                       ZvManagementClientMessages::ResourceConnectionCreateResponse>
{
    static void print(const char* line,
                      const ZvManagementClientMessages::ResourceConnectionCreateResponse* response)
    {
        zv_printf(line, &response->m_connectionGuid);
    }
    static void
    deliver(ConnectMediaResponseHandler* handler,
            const ZvManagementClientMessages::ResourceConnectionCreateResponse* response)
    {
        handler->success(response);
    }
};

namespace {

using CreateRequester = ResultRequester<ZvManagementClientMessages::ResourceCreateResponseHandler,
                                        ZvManagementClientMessages::ResourceCreateResponse,
                                        SipEndpointCreateResponseHandler>;
using ModifyRequester = ResultRequester<ZvManagementClientMessages::ResourceModifyResponseHandler,
                                        ZvManagementClientMessages::ResourceModifyResponse,
                                        SipEndpointCreateResponseHandler>;
using DestroyRequester = ResultRequester<ZvManagementClientMessages::ResourceDestroyResponseHandler,
                                         ZvManagementClientMessages::ResourceDestroyResponse,
                                         SipEndpointCreateResponseHandler>;
using ConnectRequester =
    ResultRequester<ZvManagementClientMessages::ResourceConnectionCreateResponseHandler,
                    ZvManagementClientMessages::ResourceConnectionCreateResponse,
                    ConnectMediaResponseHandler>;
using DisconnectRequester =
    ResultRequester<ZvManagementClientMessages::ResourceConnectionDestroyResponseHandler,
                    ZvManagementClientMessages::ResourceConnectionDestroyResponse,
                    DisconnectMediaResponseHandler>;
using ConfigureRequester =
    ResultRequester<ZvManagementClientMessages::ResourceConnectionConfigureResponseHandler,
                    ZvManagementClientMessages::ResourceConnectionConfigureResponse,
                    ConfigureConnectionResponseHandler>;

bool emptyAddress(const char* server)
{
    return !server || !server[0];
}

} // namespace

bool sendResourceCreate(const ZvManagementClientMessages::ResourceCreateRequest* request,
                        SipEndpointCreateResponseHandler* handler, ::Xmpp::CommonInterface* client,
                        const char* server)
{
    if (emptyAddress(server)) {
        zv_printf("ZV Server address unknown; can't send resource create message\n");
        return false;
    }
    char space[RESOURCE_REQUEST_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeResourceCreateRequest(&buffer, request);
    return sendWithRequester(
        buffer,
        new CreateRequester(handler, "Create resource failed\n",
                            "Create resource succeeded with configured GUID %G\n"),
        client, server);
}

bool sendResourceModify(const ZvManagementClientMessages::ResourceModifyRequest* request,
                        SipEndpointCreateResponseHandler* handler, ::Xmpp::CommonInterface* client,
                        const char* server)
{
    if (emptyAddress(server))
        return false;
    char space[RESOURCE_REQUEST_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeResourceModifyRequest(&buffer, request);
    return sendWithRequester(buffer,
                             new ModifyRequester(handler, nullptr, "Modify resource succeeded\n"),
                             client, server);
}

bool sendResourceDestroy(const ZvManagementClientMessages::ResourceDestroyRequest* request,
                         SipEndpointCreateResponseHandler* handler, ::Xmpp::CommonInterface* client,
                         const char* server)
{
    zv_printf("Sending resource destroy\n");
    if (emptyAddress(server)) {
        zv_printf("ZV Server address unknown; can't send resource destroy message\n");
        return false;
    }
    char space[RESOURCE_REQUEST_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeResourceDestroyRequest(&buffer, request);
    return sendWithRequester(
        buffer,
        new DestroyRequester(handler, "Destroy resource failed\n", "Destroy resource succeeded\n"),
        client, server);
}

bool connectMedia(const ZvGuid* source, const ZvGuid* sink,
                  const ZvManagementClientMessages::ResourceConnectionParameters* parameters,
                  ConnectMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* server)
{
    ZvManagementClientMessages::ResourceConnectionCreateRequest request{};
    request.m_sourceGuid = *source;
    request.m_sinkGuid = *sink;
    request.m_parameters = *parameters;
    char space[RESOURCE_REQUEST_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeResourceConnectionCreateRequest(&buffer, &request);
    return sendWithRequester(buffer,
                             new ConnectRequester(handler, "Connect resource failed\n",
                                                  "Connect resource succeeded with GUID %G\n"),
                             client, server);
}

bool disconnectMedia(const ZvGuid* connection, DisconnectMediaResponseHandler* handler,
                     ::Xmpp::CommonInterface* client, const char* server)
{
    ZvManagementClientMessages::ResourceConnectionDestroyRequest request{};
    request.m_connectionGuid = *connection;
    char space[RESOURCE_REQUEST_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeResourceConnectionDestroyRequest(&buffer, &request);
    return sendWithRequester(buffer,
                             new DisconnectRequester(handler, "Disconnect resource failed\n",
                                                     "Disconnect resource succeeded\n"),
                             client, server);
}

bool configureConnection(const ZvGuid* connection,
                         const ZvManagementClientMessages::ResourceConnectionParameters* parameters,
                         ConfigureConnectionResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server)
{
    ZvManagementClientMessages::ResourceConnectionConfigureRequest request{};
    request.m_connectionGuid = *connection;
    request.m_parameters = *parameters;
    char space[RESOURCE_REQUEST_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeResourceConnectionConfigureRequest(&buffer, &request);
    return sendWithRequester(buffer,
                             new ConfigureRequester(handler, "Configure resource failed\n",
                                                    "Configure resource succeeded\n"),
                             client, server);
}

} // namespace ZvControl
} // namespace ClientCore
