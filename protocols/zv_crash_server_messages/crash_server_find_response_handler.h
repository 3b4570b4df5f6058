// ZvCrashServerMessages: the handler of the crash-server answer, and the requester that the
// desktop application uses to ask for the upload address.
//
// How to use the requester:
// 1. CrashServerFindRequestSender sender(client, callback); sender.getUrl();
// 2. The callback hears crashServerFound(url) or crashServerNotFound() once, on the XMPP
//    receive thread (or the IQ clean-up thread after a time-out). The creator owns the sender
//    and keeps it alive until then.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_crash_server_messages/crash_server_messages.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ZvCrashServerMessages {

// Implemented by the desktop application.
class CrashServerFindResponseCallback
{
public:
    virtual void crashServerFound(std::string url) = 0;
    virtual void crashServerNotFound() = 0;

protected:
    ~CrashServerFindResponseCallback() = default;
};

// Any element besides the answer and its url fails the exchange with condition 2.
class CrashServerFindResponseHandler : public Xmpp::IqResponseHandler
{
public:
    CrashServerFindResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    Xmpp::ERROR_CONDITION getResponse(CrashServerFindResponse* response) const;

private:
    enum PARSE_STATE {
        PARSE_STATE_IDLE,
        PARSE_STATE_RESPONSE,
        PARSE_STATE_URL,
    };
    CrashServerFindResponse m_response;
    PARSE_STATE m_state;
};

class CrashServerFindRequestSender : public CrashServerFindResponseHandler
{
public:
    // Neither pointer is owned. The client is the user's connection (any Xmpp::ClientInterface).
    CrashServerFindRequestSender(Xmpp::CommonInterface* client,
                                 CrashServerFindResponseCallback* callback);
    // Sends the question to the user's own bare JID; false when nothing was sent.
    bool getUrl();
    void gotResponse() override;

private:
    Xmpp::CommonInterface* m_client;
    CrashServerFindResponseCallback* m_callback;
    std::string m_url;
};

} // namespace ZvCrashServerMessages
