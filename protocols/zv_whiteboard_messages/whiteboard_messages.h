// ZvWhiteboardMessages: the whiteboard service's one message, creating a whiteboard for a
// meetroom.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. writeWhiteboardCreateRequest with the meetroom's GUID; send it as an IQ set.
// 2. WhiteboardCreateResponseHandler (whiteboard_response_handlers.h) reads the new
//    whiteboard's GUID; a result without one is reported as condition 2.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/required_message_reader.h"
#include "protocols/zv_namespace.h"

class TextWriter;

namespace ZvWhiteboardMessages {

struct WhiteboardCreateRequest
{
    ZvGuid m_meetroomGuid;
};

struct WhiteboardCreateResponse
{
    ZvGuid m_whiteboardGuid;
};

void writeWhiteboardCreateRequest(TextWriter* out, const WhiteboardCreateRequest* request);
void writeWhiteboardCreateResponse(TextWriter* out, const WhiteboardCreateResponse* response);

// Refused (silently) when the meetroom GUID is missing or does not parse, or the root is
// another element; other attributes are ignored.
class WhiteboardCreateRequestReader
    : public ZvMessageSet::RequiredMessageReader<WhiteboardCreateRequestReader,
                                                 WhiteboardCreateRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_WHITEBOARD;
    static constexpr const char* MESSAGE_NAME = "whiteboardCreate";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvWhiteboardMessages
