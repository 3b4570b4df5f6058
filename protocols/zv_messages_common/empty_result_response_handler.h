// ZvMessageSet::EmptyResultResponseHandler: the response handler of every request whose answer is
// an empty IQ result, where only the condition matters.
//
// How to use:
// 1. class ResourceDestroyResponseHandler
//        : public ZvMessageSet::EmptyResultResponseHandler<ResourceDestroyResponse> {};
// 2. The requester derives from it, implements gotResponse() and calls getResponse there: it
//    returns the condition (0 when a result arrived). Any payload is ignored.
#pragma once

#include "protocols/xmpp/iq_handler.h"

namespace ZvMessageSet {

template <typename Response> class EmptyResultResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
    }
    Xmpp::ERROR_CONDITION getResponse(Response* response) const { return m_condition; }
};

} // namespace ZvMessageSet
