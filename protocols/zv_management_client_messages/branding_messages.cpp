#include "protocols/zv_management_client_messages/branding_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cassert>

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

void writeBrandingResourceLocationLookupRequest(
    TextBuffer<char>* out, const BrandingResourceLocationLookupRequest* request)
{
    if (request->m_type == 0) {
        assert(0);
    }
    out->printf("<brandingResourceLookup xmlns=\"%s\" type=\"meetroom\" id=\"%G\" />",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_id);
}

void writeBrandingResourceLocationLookupResponse(
    TextBuffer<char>* out, const BrandingResourceLocationLookupResponse* response)
{
    out->printf("<brandingResourceLookupResponse xmlns=\"%s\" session=\"%G\" />",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &response->m_session);
}

void writeBrandingResourceLocationLookupResultRequest(
    TextBuffer<char>* out, const BrandingResourceLocationLookupResultRequest* request)
{
    out->printf("<brandingResourceLookupResult xmlns=\"%s\" session=\"%G\">",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_session);
    if (request->m_found) {
        out->printf("<resource id=\"%G\">", &request->m_resourceId);
        writeEscaped(out, request->m_url);
        out->printf("</resource>");
    } else {
        out->printf("<failure/>");
    }
    out->printf("</brandingResourceLookupResult>");
}

void writeBrandingResourceLocationLookupResultResponse(TextBuffer<char>* out) {}

// BrandingResourceLocationLookupRequestReader.

void BrandingResourceLocationLookupRequestReader::readRoot(const ElementAttribute* attributes,
                                                           unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "id")) {
            if (!parseGuid(&m_record.m_id, a.m_value, a.m_valueLength)) {
                refuse();
            }
        } else if (attributeIs(a, "type")) {
            m_record.m_type = textIsIgnoringCase(a.m_value, a.m_valueLength, "meetroom")
                                  ? BRANDING_RESOURCE_TYPE_MEETROOM
                                  : 0;
        }
    }
}

// BrandingResourceLocationLookupResultRequestReader.

BrandingResourceLocationLookupResultRequestReader::
    BrandingResourceLocationLookupResultRequestReader()
    : m_inResource(false)
{
}

void BrandingResourceLocationLookupResultRequestReader::foreignRoot(const char* name,
                                                                    unsigned long nameLength)
{
    refuse();
    printNamed("Unexpected element %*.*s when parsing branding resource lookup result\n", name,
               nameLength);
}

void BrandingResourceLocationLookupResultRequestReader::readRoot(const ElementAttribute* attributes,
                                                                 unsigned attributeCount)
{
    m_inResource = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (attributeIs(attributes[i], "session") &&
            !parseGuid(&m_record.m_session, attributes[i].m_value, attributes[i].m_valueLength)) {
            refuse();
        }
    }
}

void BrandingResourceLocationLookupResultRequestReader::readChild(
    unsigned depth, const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength, const ElementAttribute* attributes, unsigned attributeCount)
{
    if (depth == 1 && textIs(name, nameLength, "resource")) {
        m_record.m_found = true;
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "id") &&
                !parseGuid(&m_record.m_resourceId, attributes[i].m_value,
                           attributes[i].m_valueLength)) {
                refuse();
            }
        }
        m_inResource = true;
    } else if (depth == 1 && textIs(name, nameLength, "failure")) {
        m_record.m_found = false;
    } else {
        refuse();
        printNamed("Unexpected element %*.*s when parsing branding resource lookup result\n", name,
                   nameLength);
    }
}

void BrandingResourceLocationLookupResultRequestReader::readText(unsigned depth, const char* text,
                                                                 unsigned long length)
{
    if (m_inResource && depth == 1) {
        appendText(m_record.m_url, sizeof(m_record.m_url), text, length);
    }
}

void BrandingResourceLocationLookupResultRequestReader::childEnd(unsigned depth, const char* name,
                                                                 unsigned long nameLength)
{
    if (depth == 1) {
        m_inResource = false;
    }
}

void BrandingResourceLocationLookupResultRequestReader::payloadComplete()
{
    if (m_depth != 0) {
        zv_printf("branding resource lookup result ended inside an element\n");
    }
    MessageReader::payloadComplete();
}

} // namespace ZvManagementClientMessages
