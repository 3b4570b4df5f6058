// ZvCrashServerMessages: the client asks the server where crash reports are uploaded.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. The desktop application makes a CrashServerFindRequestSender
//    (crash_server_find_request_sender.h) and calls getUrl(); its callback gets the answer.
// 2. The writers and readers here define the wire form for both sides.
#pragma once

#include "common/xml/xml_parser_client.h"

#include <string>

template <typename T> class TextBuffer;

namespace ZvCrashServerMessages {

struct CrashServerFindRequest
{
};

struct CrashServerFindResponse
{
    std::string m_url;
};

void writeCrashServerFindRequest(TextBuffer<char>* out, const CrashServerFindRequest* request);
void writeCrashServerFindResponse(TextBuffer<char>* out, const CrashServerFindResponse* response);

// The request has no content: any crashServerFind element is a valid request.
class CrashServerFindRequestReader : public Xml::XmlParserClient
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool getRequest(CrashServerFindRequest* request) const { return true; }
};

} // namespace ZvCrashServerMessages
