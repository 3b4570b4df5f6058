// ZvTavrinMessages: the handlers of the answers to the pairing requests, one template for all
// six.
//
// How to use:
// 1. Derive from ResponseHandler<Response> and implement gotResponse(); send the request with it.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition: 0 when a
//    result of the expected form arrived; 2 when the answer element was another one, lacked a
//    required attribute or (for the answers with content) was missing altogether; else the
//    condition of the error or time-out.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"

namespace ZvTavrinMessages {

template <typename Response> class ResponseHandler : public Xmpp::IqResponseHandler
{
public:
    ResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;

    Xmpp::ERROR_CONDITION getResponse(Response* response) const;

protected:
    Response m_response;

private:
    unsigned m_depth;
    bool m_answered;
};

extern template class ResponseHandler<CreatePairingSessionResponse>;
extern template class ResponseHandler<DestroyPairingSessionResponse>;
extern template class ResponseHandler<GetPairingSessionResponse>;
extern template class ResponseHandler<JoinPairingSessionResponse>;
extern template class ResponseHandler<LeavePairingSessionResponse>;
extern template class ResponseHandler<TavrinLookupResponse>;

} // namespace ZvTavrinMessages
