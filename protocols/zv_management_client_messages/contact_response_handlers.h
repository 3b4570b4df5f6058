// ZvManagementClientMessages: the handlers of the answers to the contact requests.
//
// How to use:
// 1. Derive from the handler and implement gotResponse(); send the request with the handler.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition: 0 when a
//    result arrived (for an add: one that names the new contact), 2 (receive stream aborted)
//    when an add result carries no guid that parses, else the condition of the error or
//    time-out.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_management_client_messages/contact_messages.h"

namespace ZvManagementClientMessages {

class AddContactResponseHandler : public Xmpp::IqResponseHandler
{
public:
    AddContactResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void payloadComplete() override;

    Xmpp::ERROR_CONDITION getResponse(AddContactResponse* response) const;

private:
    AddContactResponse m_response;
    bool m_guidParsed;
};

// The modify and remove answers are empty results.
class ModifyContactResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    Xmpp::ERROR_CONDITION getResponse(ModifyContactResponse*) const { return m_condition; }
};

class RemoveContactResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    Xmpp::ERROR_CONDITION getResponse(RemoveContactResponse*) const { return m_condition; }
};

} // namespace ZvManagementClientMessages
