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

BrandingResourceLocationLookupRequestReader::BrandingResourceLocationLookupRequestReader()
    : m_request(), m_error(false), m_depth(0)
{
}

bool BrandingResourceLocationLookupRequestReader::canHandleMessage(const char* nameSpace,
                                                                   unsigned long nameSpaceLength,
                                                                   const char* name,
                                                                   unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                     "brandingResourceLookup");
}

void BrandingResourceLocationLookupRequestReader::elementStart(
    const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength, const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_depth++ > 0) {
        return;
    }
    m_request = BrandingResourceLocationLookupRequest();
    m_error = !canHandleMessage(nameSpace, nameSpaceLength, name, nameLength);
    if (m_error) {
        return;
    }
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "id")) {
            if (!parseGuid(&m_request.m_id, a.m_value, a.m_valueLength)) {
                m_error = true;
            }
        } else if (attributeIs(a, "type")) {
            m_request.m_type = textIsIgnoringCase(a.m_value, a.m_valueLength, "meetroom")
                                   ? BRANDING_RESOURCE_TYPE_MEETROOM
                                   : 0;
        }
    }
}

void BrandingResourceLocationLookupRequestReader::elementEnd(const char* nameSpace,
                                                             unsigned long nameSpaceLength,
                                                             const char* name,
                                                             unsigned long nameLength)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

bool BrandingResourceLocationLookupRequestReader::getRequest(
    BrandingResourceLocationLookupRequest* request) const
{
    if (m_error) {
        return false;
    }
    *request = m_request;
    return true;
}

// BrandingResourceLocationLookupResultRequestReader.

BrandingResourceLocationLookupResultRequestReader::
    BrandingResourceLocationLookupResultRequestReader()
    : m_request(), m_state(PARSE_STATE_IDLE), m_depth(0), m_error(false)
{
}

bool BrandingResourceLocationLookupResultRequestReader::canHandleMessage(
    const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                     "brandingResourceLookupResult");
}

void BrandingResourceLocationLookupResultRequestReader::elementStart(
    const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength, const ElementAttribute* attributes, unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth == 0) {
        m_request = BrandingResourceLocationLookupResultRequest();
        m_error = false;
        if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
            m_error = true;
            printNamed("Unexpected element %*.*s when parsing branding resource lookup result\n",
                       name, nameLength);
            return;
        }
        m_state = PARSE_STATE_RESULT;
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "session") &&
                !parseGuid(&m_request.m_session, attributes[i].m_value,
                           attributes[i].m_valueLength)) {
                m_error = true;
            }
        }
        return;
    }
    if (m_state == PARSE_STATE_IDLE) {
        return; // inside a refused root
    }
    if (depth == 1 && m_state == PARSE_STATE_RESULT && textIs(name, nameLength, "resource")) {
        m_request.m_found = true;
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "id") &&
                !parseGuid(&m_request.m_resourceId, attributes[i].m_value,
                           attributes[i].m_valueLength)) {
                m_error = true;
            }
        }
        m_state = PARSE_STATE_RESOURCE;
    } else if (depth == 1 && m_state == PARSE_STATE_RESULT && textIs(name, nameLength, "failure")) {
        m_request.m_found = false;
    } else {
        m_error = true;
        printNamed("Unexpected element %*.*s when parsing branding resource lookup result\n", name,
                   nameLength);
    }
}

void BrandingResourceLocationLookupResultRequestReader::bodyData(const char* text,
                                                                 unsigned long length)
{
    if (m_state == PARSE_STATE_RESOURCE && m_depth == 2) {
        appendText(m_request.m_url, sizeof(m_request.m_url), text, length);
    }
}

void BrandingResourceLocationLookupResultRequestReader::elementEnd(const char* nameSpace,
                                                                   unsigned long nameSpaceLength,
                                                                   const char* name,
                                                                   unsigned long nameLength)
{
    if (m_depth == 0) {
        return;
    }
    --m_depth;
    if (m_depth == 1 && m_state == PARSE_STATE_RESOURCE) {
        m_state = PARSE_STATE_RESULT;
    } else if (m_depth == 0) {
        m_state = PARSE_STATE_IDLE;
    }
}

void BrandingResourceLocationLookupResultRequestReader::payloadComplete()
{
    if (m_state != PARSE_STATE_IDLE || m_depth != 0) {
        m_error = true;
        zv_printf("branding resource lookup result ended inside an element\n");
    }
    payloadAborted();
}

void BrandingResourceLocationLookupResultRequestReader::payloadAborted()
{
    m_state = PARSE_STATE_IDLE;
    m_depth = 0;
}

bool BrandingResourceLocationLookupResultRequestReader::getRequest(
    BrandingResourceLocationLookupResultRequest* request) const
{
    if (m_error) {
        return false;
    }
    *request = m_request;
    return true;
}

} // namespace ZvManagementClientMessages
