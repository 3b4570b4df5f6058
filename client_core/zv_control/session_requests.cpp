#include "client_core/zv_control/session_requests.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

bool sendJoin(const CallConferenceRequest& request, JoinConferenceResponseHandler* handler,
              ::Xmpp::CommonInterface* client, const char* server)
{
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    writeCallConferenceRequest(&buffer, &request);
    ConferenceJoiner* joiner = new ConferenceJoiner(handler);
    if (sendControlRequest(client, server, ::Xmpp::IQ_TYPE_GET, buffer, joiner))
        return true;
    delete joiner;
    return false;
}

void copyOptional(char* field, unsigned capacity, const char* text)
{
    if (text)
        zv_string_copy(field, capacity, text);
}

} // namespace

void ConferenceJoiner::gotResponse()
{
    CallConferenceResponse response = CallConferenceResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    if (m_handler) {
        if (condition != ::Xmpp::ERROR_CONDITION_NONE)
            m_handler->failure(condition);
        else
            m_handler->success(&response);
    }
    delete this;
}

bool joinConference(const ZvGuid* configuredGuid, const char* uri, const char* passcode,
                    JoinConferenceResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* server)
{
    CallConferenceRequest request = CallConferenceRequest();
    request.m_configuredGuid = *configuredGuid;
    copyOptional(request.m_uri, sizeof(request.m_uri), uri);
    copyOptional(request.m_passcode, sizeof(request.m_passcode), passcode);
    return sendJoin(request, handler, client, server);
}

bool joinConferenceByNumericId(const ZvGuid* configuredGuid, const char* numericId,
                               const char* passcode, JoinConferenceResponseHandler* handler,
                               ::Xmpp::CommonInterface* client, const char* server)
{
    if (!numericId)
        return false;
    CallConferenceRequest request = CallConferenceRequest();
    request.m_configuredGuid = *configuredGuid;
    copyOptional(request.m_numericId, sizeof(request.m_numericId), numericId);
    copyOptional(request.m_passcode, sizeof(request.m_passcode), passcode);
    return sendJoin(request, handler, client, server);
}

DisconnectInfoRequester::DisconnectInfoRequester(const ZvGuid* callGuid,
                                                 DisconnectInfoResponseHandler* handler)
    : m_callGuid(*callGuid), m_handler(handler)
{
}

bool DisconnectInfoRequester::send(::Xmpp::CommonInterface* client, const char* server)
{
    DisconnectedCallInfoRequest request;
    request.m_callGuid = m_callGuid;
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    writeDisconnectedCallInfoRequest(&buffer, &request);
    return sendControlRequest(client, server, ::Xmpp::IQ_TYPE_SET, buffer, this);
}

void DisconnectInfoRequester::gotResponse()
{
    DisconnectedCallInfoResponse response = DisconnectedCallInfoResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    if (m_handler) {
        if (condition != ::Xmpp::ERROR_CONDITION_NONE)
            m_handler->failure(condition);
        else
            m_handler->success(&response);
    }
    delete this;
}

bool sendDisconnectInfoRequest(const ZvGuid* callGuid, DisconnectInfoResponseHandler* handler,
                               ::Xmpp::CommonInterface* client, const char* server)
{
    DisconnectInfoRequester* requester = new DisconnectInfoRequester(callGuid, handler);
    if (requester->send(client, server))
        return true;
    delete requester;
    return false;
}

} // namespace ZvControl
} // namespace ClientCore
