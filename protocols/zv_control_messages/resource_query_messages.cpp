#include "protocols/zv_control_messages/resource_query_messages.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/message_fields.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvControlMessages {

using namespace ZvMessageSet;

void writeResourceQueryRequest(TextBuffer<char>* out, const ResourceQueryRequest* request)
{
    out->printf("<resourceQuery xmlns=\"%s\" guid=\"%G\"/>", ZV_NAMESPACE_CONTROL,
                &request->m_guid);
}

void writeResourceQueryResponse(TextBuffer<char>* out, const ResourceQueryResponse* response)
{
    struct Slot
    {
        ZvMessages::MEDIA_STREAM_TYPE type;
        const ZvMessages::MediaStreamDetails* details;
    } slots[] = {
        {ZvMessages::MEDIA_STREAM_TYPE_MAIN_VIDEO, &response->m_mainVideo},
        {ZvMessages::MEDIA_STREAM_TYPE_MAIN_AUDIO, &response->m_mainAudio},
        {ZvMessages::MEDIA_STREAM_TYPE_EXTENDED_VIDEO, &response->m_extendedVideo},
    };
    out->printf("<resourceInfo xmlns=\"%s\" version=\"%G\">", ZV_NAMESPACE_CONTROL,
                &response->m_version);
    for (const Slot& slot : slots) {
        if (!zv_guid_null(&slot.details->m_streamGuid)) {
            ZvMessages::writeMediaStreamDetails(out, ZvMessages::mediaStreamTypeName(slot.type),
                                                slot.details);
        }
    }
    out->printf("</resourceInfo>");
}

void ResourceQueryRequestReader::readRoot(const ElementAttribute* attributes,
                                          unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_guid,
                          "resource query request", true)) {
        refuse();
    }
}

ResourceQueryResponseHandler::ResourceQueryResponseHandler() : m_response(), m_slot(nullptr) {}

void ResourceQueryResponseHandler::elementStart(const char* nameSpace,
                                                unsigned long nameSpaceLength, const char* name,
                                                unsigned long nameLength,
                                                const ElementAttribute* attributes,
                                                unsigned int attributeCount)
{
    if (elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_CONTROL,
                  "resourceInfo")) {
        m_response = ResourceQueryResponse();
        m_slot = nullptr;
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "version") &&
                !parseGuid(&m_response.m_version, a.m_value, a.m_valueLength)) {
                zv_guid_clear(&m_response.m_version);
            }
        }
    } else if (textIs(name, nameLength, "media")) {
        readMedia(attributes, attributeCount);
    } else if (m_slot != nullptr && textIs(name, nameLength, "layout")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            ZvMessages::Layout layout = ZvMessages::LAYOUT_NONE;
            if (attributeIs(a, "type")) {
                layout = ZvMessages::layoutFromString(a.m_value, a.m_valueLength);
            }
            // A name outside the table offers nothing (no "none" member in the set).
            if (layout != ZvMessages::LAYOUT_NONE) {
                m_slot->m_layouts = ZvMessages::layoutSetWith(m_slot->m_layouts, layout);
            }
        }
    }
}

void ResourceQueryResponseHandler::readMedia(const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    ZvMessages::MediaStreamDetails details{};
    ZvMessages::MEDIA_STREAM_TYPE type = ZvMessages::MEDIA_STREAM_TYPE_NONE;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid")) {
            if (!parseGuid(&details.m_streamGuid, a.m_value, a.m_valueLength)) {
                zv_guid_clear(&details.m_streamGuid);
            }
        } else if (attributeIs(a, "controlMuxId")) {
            details.m_controlMuxIdPresent =
                parseUnsigned(&details.m_controlMuxId, a.m_value, a.m_valueLength);
            if (!details.m_controlMuxIdPresent) {
                details.m_controlMuxId = 0;
            }
        } else if (attributeIs(a, "type")) {
            type = ZvMessages::mediaStreamTypeFromString(a.m_value, a.m_valueLength);
        }
    }
    switch (type) {
    case ZvMessages::MEDIA_STREAM_TYPE_MAIN_AUDIO:
        m_slot = &m_response.m_mainAudio;
        break;
    case ZvMessages::MEDIA_STREAM_TYPE_MAIN_VIDEO:
        m_slot = &m_response.m_mainVideo;
        break;
    case ZvMessages::MEDIA_STREAM_TYPE_EXTENDED_VIDEO:
        m_slot = &m_response.m_extendedVideo;
        break;
    default:
        m_slot = nullptr;
        return;
    }
    *m_slot = details; // an empty layout set until its `layout` children
}

void ResourceQueryResponseHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                              const char* name, unsigned long nameLength)
{
    if (textIs(name, nameLength, "media")) {
        m_slot = nullptr;
    }
}

Xmpp::ERROR_CONDITION
ResourceQueryResponseHandler::getResponse(ResourceQueryResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvControlMessages
