// ZvManagementClientMessages: the handlers of the answers to directory searches, call
// conference, URI lookup and the disconnected-call question.
//
// How to use:
// 1. Derive from the handler and implement gotResponse(); send the request with the handler.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition (0 when a
//    result arrived). A foreign answer element leaves the record cleared.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_management_client_messages/directory_messages.h"

namespace ZvManagementClientMessages {

// Reads the session id of a searching answer, for both forms of the directory search.
class DirectorySearchingResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;

protected:
    // foreignRootText names the request in the line printed for a foreign answer.
    explicit DirectorySearchingResponseHandler(const char* foreignRootText);
    ZvGuid m_sessionId;

private:
    const char* m_foreignRootText;
};

class DirectoryServiceSearchResponseHandler : public DirectorySearchingResponseHandler
{
public:
    DirectoryServiceSearchResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(DirectoryServiceSearchResponse* response) const;
};

class DirectoryServiceLookupResponseHandler : public DirectorySearchingResponseHandler
{
public:
    DirectoryServiceLookupResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(DirectoryServiceLookupResponse* response) const;
};

class CallConferenceResponseHandler : public Xmpp::IqResponseHandler
{
public:
    CallConferenceResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    Xmpp::ERROR_CONDITION getResponse(CallConferenceResponse* response) const;

private:
    CallConferenceResponse m_response;
};

class ConferenceUriLookupResponseHandler : public Xmpp::IqResponseHandler
{
public:
    ConferenceUriLookupResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    Xmpp::ERROR_CONDITION getResponse(ConferenceUriLookupResponse* response) const;

private:
    ConferenceUriLookupResponse m_response;
};

class DisconnectCallInfoResponseHandler : public Xmpp::IqResponseHandler
{
public:
    DisconnectCallInfoResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void resultReceived(void* userData) override;
    Xmpp::ERROR_CONDITION getResponse(DisconnectedCallInfoResponse* response) const;

private:
    enum PARSE_STATE {
        PARSE_STATE_IDLE,
        PARSE_STATE_ANSWER,
        PARSE_STATE_REASON,
    };
    DisconnectedCallInfoResponse m_response;
    PARSE_STATE m_state;
    char m_reasonText[128];
};

} // namespace ZvManagementClientMessages
