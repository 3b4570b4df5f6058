// Two shapes of answer shared by many requests of the server's message sets, as response-handler
// bases:
// - GuidResultResponseHandler: the answer is one element carrying one GUID (of the conference,
//   schedule, whiteboard or participant the request made). A strict form turns an answer
//   without a usable GUID, or a foreign answer element, into ERROR_CONDITION 2 (the request
//   failed although a result arrived); a lenient form ignores both and reports success.
// - ConditionOnlyResponseHandler: the answer carries nothing the client reads; any payload is
//   accepted and getResponse returns the condition.
//
// How to use: derive the message's handler, hand the base its Form (a static constant) and give
// it a getResponse that copies guid() into the response record; the requester derives from the
// message's handler and implements gotResponse().
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/iq_handler.h"

namespace ZvMessageSet {

class GuidResultResponseHandler : public Xmpp::IqResponseHandler
{
public:
    struct Form
    {
        const char* nameSpace;
        const char* element;
        const char* attribute;
        // Strict form only: printed for another attribute, and for a foreign answer element.
        const char* unknownAttributeText;
        const char* foreignRootText;
        bool strict;
    };

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

protected:
    explicit GuidResultResponseHandler(const Form* form);
    // The GUID read last; all zero when none was.
    const ZvGuid* guid() const { return &m_guid; }

private:
    const Form* m_form;
    ZvGuid m_guid;
    unsigned m_depth; // elements open in the payload; only depth 0 is an answer element
};

class ConditionOnlyResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
    }
    Xmpp::ERROR_CONDITION getResponse() const { return m_condition; }
};

} // namespace ZvMessageSet
