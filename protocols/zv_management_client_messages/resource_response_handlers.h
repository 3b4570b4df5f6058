// ZvManagementClientMessages: the handlers of the answers to the resource, connection,
// activation and TURN server requests.
//
// How to use:
// 1. Derive from the handler, implement gotResponse(), and send the request with it.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition (0 when a
//    result arrived). The activation and TURN answers report content that cannot be used as
//    condition 2 (ERROR_CONDITION_RECEIVE_STREAM_ABORTED), with an empty record.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_management_client_messages/configured_resource_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"
#include "protocols/zv_messages_common/empty_result_response_handler.h"

namespace ZvManagementClientMessages {

// Reads `guid` of `connectionCreating`; a value that does not convert reads as null.
class ResourceConnectionCreateResponseHandler : public Xmpp::IqResponseHandler
{
public:
    ResourceConnectionCreateResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    Xmpp::ERROR_CONDITION getResponse(ResourceConnectionCreateResponse* response) const;

private:
    ResourceConnectionCreateResponse m_response;
};

// Reads `configuredGuid` of `creating`; a value that does not convert reads as null.
class ResourceCreateResponseHandler : public Xmpp::IqResponseHandler
{
public:
    ResourceCreateResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    Xmpp::ERROR_CONDITION getResponse(ResourceCreateResponse* response) const;

private:
    ResourceCreateResponse m_response;
};

class ResourceConnectionDestroyResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceConnectionDestroyResponse>
{
};

class ResourceConnectionConfigureResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceConnectionConfigureResponse>
{
};

class RemoveConferenceParticipantResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<RemoveConferenceParticipantResponse>
{
};

class ResourceModifyResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceModifyResponse>
{
};

class ResourceDestroyResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceDestroyResponse>
{
};

class DeactivateResourceResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<DeactivateResourceResponse>
{
};

// The activation fails (condition 2) unless the result holds `activating` with an `activeGuid`
// that converts.
class ActivateResourceResponseHandler : public Xmpp::IqResponseHandler
{
public:
    ActivateResourceResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    Xmpp::ERROR_CONDITION getResponse(ActivateResourceResponse* response) const;

private:
    ActivateResourceResponse m_response;
    bool m_activated;
};

// The servers of the answer: the root's own attributes are one server, replaced by the
// `turnServer` children when there are any. An incomplete server, a bad number or GUID, or more
// than MAX_SERVERS servers fail the answer (condition 2). No credential is ever printed.
class TurnServerResponseHandler : public Xmpp::IqResponseHandler
{
public:
    TurnServerResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    Xmpp::ERROR_CONDITION getResponse(TurnServerResponse* response) const;

private:
    enum SERVER_READ {
        SERVER_READ_ABSENT,   // none of ip, port, username, password
        SERVER_READ_COMPLETE, // all four, every value converting
        SERVER_READ_BROKEN,
    };
    static SERVER_READ readServer(const ElementAttribute* attributes, unsigned attributeCount,
                                  TurnServerResponse::Server* server);
    void fail(const char* line);

    TurnServerResponse m_response;
    unsigned m_depth;
    bool m_open;
    bool m_rootServer;
    bool m_childRead;
};

} // namespace ZvManagementClientMessages
