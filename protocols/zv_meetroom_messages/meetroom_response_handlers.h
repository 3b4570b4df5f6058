// ZvMeetroomMessages: the handlers of the answers to the meetroom requests.
//
// How to use:
// 1. Derive from the handler and implement gotResponse(); send the request with the handler.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition: 0 when a
//    result of the expected form arrived, 2 (receive stream aborted) when the result did not have
//    that form (no answer element, a foreign element, no guid, too many uri answers), else the
//    condition of the error or time-out.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"

namespace ZvMeetroomMessages {

class MeetroomCreateResponseHandler : public Xmpp::IqResponseHandler
{
public:
    MeetroomCreateResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // A result without the creating element carries no guid: it fails with condition 2.
    void payloadComplete() override;

    Xmpp::ERROR_CONDITION getResponse(MeetroomCreateResponse* response) const;

private:
    MeetroomCreateResponse m_response;
    unsigned m_depth;
    bool m_answered;
};

// The answers of edit, destroy, add member and remove member are empty results.
template <typename Response> class MeetroomEmptyResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    Xmpp::ERROR_CONDITION getResponse(Response*) const { return m_condition; }
};

typedef MeetroomEmptyResponseHandler<MeetroomEditResponse> MeetroomEditResponseHandler;
typedef MeetroomEmptyResponseHandler<MeetroomDestroyResponse> MeetroomDestroyResponseHandler;
typedef MeetroomEmptyResponseHandler<AddMeetroomMemberResponse> AddMeetroomMemberResponseHandler;
typedef MeetroomEmptyResponseHandler<RemoveMeetroomMemberResponse>
    RemoveMeetroomMemberResponseHandler;

class UriQueryResponseHandler : public Xmpp::IqResponseHandler
{
public:
    UriQueryResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // A result without the uriQuery element fails with condition 2.
    void payloadComplete() override;
    void payloadAborted() override;
    void reset() { m_depth = 0; }

    Xmpp::ERROR_CONDITION getResponse(UriQueryResponse* response) const;

private:
    UriQueryResponse m_response;
    unsigned m_depth;
    bool m_answered;
};

} // namespace ZvMeetroomMessages
