// ZvCrashServerMessages: the client asks the server where crash reports are uploaded.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. The desktop application makes a CrashServerFindRequestSender
//    (crash_server_find_request_sender.h) and calls getUrl(); its callback gets the answer.
// 2. The writers and readers here define the wire form for both sides.
#pragma once

#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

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

// The request has no content: any crashServerFind element is a valid request; a foreign root
// changes nothing (the pattern of protocols/zv_messages_common/message_reader.h).
class CrashServerFindRequestReader
    : public ZvMessageSet::MessageReader<CrashServerFindRequestReader, CrashServerFindRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CRASH_REPORT;
    static constexpr const char* MESSAGE_NAME = "crashServerFind";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void foreignRoot(const char* name, unsigned long nameLength) override {}
};

} // namespace ZvCrashServerMessages
