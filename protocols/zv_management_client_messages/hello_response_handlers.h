// ZvManagementClientMessages: the handlers of the answers to pre-hello, hello and keepalive.
//
// How to use:
// 1. Derive from the handler and implement gotResponse(); send the request with the handler.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition (0 when a
//    result arrived). Values that do not parse read as 0 (or their stated default).
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_management_client_messages/hello_messages.h"

namespace ZvManagementClientMessages {

class PreHelloResponseHandler : public Xmpp::IqResponseHandler
{
public:
    PreHelloResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // An answer that ended with elements open (only a broken feeder can do that) is reported;
    // the exchange ends as usual.
    void payloadComplete() override;
    void payloadAborted() override;

    Xmpp::ERROR_CONDITION getResponse(PreHelloResponse* response) const;

private:
    void readTurnServer(const ElementAttribute* attributes, unsigned int attributeCount);
    void readHost(const ElementAttribute* attributes, unsigned int attributeCount);

    PreHelloResponse m_response;
    unsigned m_depth;
};

class HelloResponseHandler : public Xmpp::IqResponseHandler
{
public:
    HelloResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;

    Xmpp::ERROR_CONDITION getResponse(HelloResponse* response) const;

private:
    enum PARSE_STATE {
        PARSE_STATE_OUTSIDE,
        PARSE_STATE_RESPONSE,
        PARSE_STATE_NAME,
        PARSE_STATE_DISPLAY,
        PARSE_STATE_FIRST,
        PARSE_STATE_LAST,
    };
    HelloResponse m_response;
    PARSE_STATE m_state;
};

// The answer is an empty result: only the condition matters.
class KeepaliveResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
    }
    Xmpp::ERROR_CONDITION getResponse(KeepaliveResponse* response) const { return m_condition; }
};

} // namespace ZvManagementClientMessages
