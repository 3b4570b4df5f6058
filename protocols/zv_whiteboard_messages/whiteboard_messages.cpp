#include "protocols/zv_whiteboard_messages/whiteboard_messages.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/required_guids.h"

namespace ZvWhiteboardMessages {

void writeWhiteboardCreateRequest(TextWriter* out, const WhiteboardCreateRequest* request)
{
    out->printf("<whiteboardCreate xmlns=\"%s\" meetroomGuid=\"%G\"/>", ZV_NAMESPACE_WHITEBOARD,
                &request->m_meetroomGuid);
}

void writeWhiteboardCreateResponse(TextWriter* out, const WhiteboardCreateResponse* response)
{
    out->printf("<creating xmlns=\"%s\" guid=\"%G\"/>", ZV_NAMESPACE_WHITEBOARD,
                &response->m_whiteboardGuid);
}

void WhiteboardCreateRequestReader::readRoot(const ElementAttribute* attributes,
                                             unsigned attributeCount)
{
    if (!ZvMessageSet::readGuidRequest(attributes, attributeCount, "meetroomGuid",
                                       &m_record.m_meetroomGuid, nullptr)) {
        refuse();
    }
}

} // namespace ZvWhiteboardMessages
