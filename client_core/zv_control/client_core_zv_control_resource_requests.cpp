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

// The create answer reaches the models' handler as the configured GUID.
class CreateRequester : public ZvManagementClientMessages::ResourceCreateResponseHandler
{
public:
    explicit CreateRequester(SipEndpointCreateResponseHandler* handler) : m_handler(handler) {}
    void gotResponse() override
    {
        ZvManagementClientMessages::ResourceCreateResponse response{};
        ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
        if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
            zv_printf("Create resource failed\n");
            if (m_handler)
                m_handler->failure(condition);
        } else {
            zv_printf("Create resource succeeded with configured GUID %G\n",
                      &response.m_configuredGuid);
            if (m_handler)
                m_handler->success(&response.m_configuredGuid);
        }
        delete this;
    }

private:
    SipEndpointCreateResponseHandler* m_handler;
};

// Modify and destroy answers carry nothing: the models' handler hears success with no GUID.
template <typename Base, typename Response>
class EmptyAnswerRequester : public Base
{
public:
    EmptyAnswerRequester(SipEndpointCreateResponseHandler* handler, const char* failureLine,
                         const char* successLine)
        : m_handler(handler), m_failureLine(failureLine), m_successLine(successLine)
    {
    }
    void gotResponse() override
    {
        Response response{};
        ::Xmpp::ERROR_CONDITION condition = this->getResponse(&response);
        if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
            if (m_failureLine)
                zv_printf("%s", m_failureLine);
            if (m_handler)
                m_handler->failure(condition);
        } else {
            zv_printf("%s", m_successLine);
            if (m_handler)
                m_handler->success(nullptr);
        }
        delete this;
    }

private:
    SipEndpointCreateResponseHandler* m_handler;
    const char* m_failureLine;
    const char* m_successLine;
};

using ModifyRequester =
    EmptyAnswerRequester<ZvManagementClientMessages::ResourceModifyResponseHandler,
                         ZvManagementClientMessages::ResourceModifyResponse>;
using DestroyRequester =
    EmptyAnswerRequester<ZvManagementClientMessages::ResourceDestroyResponseHandler,
                         ZvManagementClientMessages::ResourceDestroyResponse>;

class ConnectRequester
    : public ZvManagementClientMessages::ResourceConnectionCreateResponseHandler
{
public:
    explicit ConnectRequester(ConnectMediaResponseHandler* handler) : m_handler(handler) {}
    void gotResponse() override
    {
        ZvManagementClientMessages::ResourceConnectionCreateResponse response{};
        ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
        if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
            zv_printf("Connect resource failed\n");
            if (m_handler)
                m_handler->failure(condition);
        } else {
            zv_printf("Connect resource succeeded with GUID %G\n", &response.m_connectionGuid);
            if (m_handler)
                m_handler->success(&response);
        }
        delete this;
    }

private:
    ConnectMediaResponseHandler* m_handler;
};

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
    return sendWithRequester(buffer, new CreateRequester(handler), client, server);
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
                         SipEndpointCreateResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server)
{
    zv_printf("Sending resource destroy\n");
    if (emptyAddress(server)) {
        zv_printf("ZV Server address unknown; can't send resource destroy message\n");
        return false;
    }
    char space[RESOURCE_REQUEST_SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeResourceDestroyRequest(&buffer, request);
    return sendWithRequester(buffer,
                             new DestroyRequester(handler, "Destroy resource failed\n",
                                                  "Destroy resource succeeded\n"),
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
    return sendWithRequester(buffer, new ConnectRequester(handler), client, server);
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
