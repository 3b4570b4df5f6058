#include "protocols/zv_crash_server_messages/crash_server_messages.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvCrashServerMessages {

void writeCrashServerFindRequest(TextBuffer<char>* out, const CrashServerFindRequest* request)
{
    out->printf("<crashServerFind xmlns=\"%s\"/>", ZV_NAMESPACE_CRASH_REPORT);
}

void writeCrashServerFindResponse(TextBuffer<char>* out, const CrashServerFindResponse* response)
{
    out->printf("<crashServerFindResponse xmlns=\"%s\"><url>", ZV_NAMESPACE_CRASH_REPORT);
    ZvMessageSet::writeEscaped(out, response->m_url.c_str());
    out->printf("</url></crashServerFindResponse>");
}

} // namespace ZvCrashServerMessages
