// ZvControlMessages: asking the server which media streams a resource can send (the resource
// query) and its answer, the resource's stream details.
//
// How to use:
// 1. writeResourceQueryRequest, sent as a get with a ResourceQueryResponseHandler subclass.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition. A slot
//    whose stream GUID is null is absent.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

template <typename T> class TextBuffer;

namespace ZvControlMessages {

struct ResourceQueryRequest
{
    ZvGuid m_guid;
};

struct ResourceQueryResponse
{
    ZvGuid m_version;
    ZvMessages::MediaStreamDetails m_mainAudio;
    ZvMessages::MediaStreamDetails m_mainVideo;
    ZvMessages::MediaStreamDetails m_extendedVideo;
};

// Writers: they never fail (overflow shows in the buffer's counts).
void writeResourceQueryRequest(TextBuffer<char>* out, const ResourceQueryRequest* request);
// The present slots in the order main video, main audio, extended video.
void writeResourceQueryResponse(TextBuffer<char>* out, const ResourceQueryResponse* response);

// Refused unless `guid` converts; children are skipped.
class ResourceQueryRequestReader
    : public ZvMessageSet::MessageReader<ResourceQueryRequestReader, ResourceQueryRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CONTROL;
    static constexpr const char* MESSAGE_NAME = "resourceQuery";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing resourceQuery\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Values that do not convert read as absent: a `media` element with a bad GUID or an unknown
// type fills no slot; a `layout` outside a slot-filling `media` is ignored.
class ResourceQueryResponseHandler : public Xmpp::IqResponseHandler
{
public:
    ResourceQueryResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    Xmpp::ERROR_CONDITION getResponse(ResourceQueryResponse* response) const;

private:
    void readMedia(const ElementAttribute* attributes, unsigned int attributeCount);

    ResourceQueryResponse m_response;
    ZvMessages::MediaStreamDetails* m_slot; // the stream being filled, none outside `media`
};

} // namespace ZvControlMessages
