// ZvManagementClientMessages: the handlers of the answers to the conference requests.
//
// How to use:
// 1. Derive from the handler and implement gotResponse(); send the request with the handler.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition (0 when a
//    result arrived). The create and instantiate handlers report condition 2 for a result that
//    carries no usable GUID; the others never turn a result into a failure.
#pragma once

#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_messages_common/guid_result_response_handler.h"

namespace ZvManagementClientMessages {

class ConferenceCreateResponseHandler : public ZvMessageSet::GuidResultResponseHandler
{
public:
    ConferenceCreateResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(ConferenceCreateResponse* response) const;
};

class InstantiateConferenceResponseHandler : public ZvMessageSet::GuidResultResponseHandler
{
public:
    InstantiateConferenceResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(InstantiateConferenceResponse* response) const;
};

// Other attributes and other answer elements are ignored silently.
class AddConferenceParticipantResponseHandler : public ZvMessageSet::GuidResultResponseHandler
{
public:
    AddConferenceParticipantResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(AddConferenceParticipantResponse* response) const;
};

class DeinstantiateConferenceResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};

class ConferenceDestroyResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};

// Collects the invitation text: all text inside the response element (that of nested elements
// included), joined and never cut. A later response element in the same payload starts again.
class ConferenceInviteResponseHandler : public Xmpp::IqResponseHandler
{
public:
    ConferenceInviteResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;

    Xmpp::ERROR_CONDITION getResponse(ConferenceInviteResponse* response) const;

private:
    ConferenceInviteResponse m_response;
    unsigned m_depth; // elements open inside the response element; 0 outside it
};

} // namespace ZvManagementClientMessages
