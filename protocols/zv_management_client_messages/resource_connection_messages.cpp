#include "protocols/zv_management_client_messages/resource_connection_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_fields.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const char* const FAILED_ELEMENT_TEXT =
    "ResourceConnectionCreateRequestReader: failed to handle element %*.*s\n";

// Reads the named GUID attributes into their fields; true when each was present and converted.
// Reading stops at the first GUID that does not convert.
struct GuidField
{
    const char* name;
    ZvGuid* field;
};

bool readGuids(const Attribute* attributes, unsigned attributeCount, GuidField* fields,
               unsigned fieldCount, const char* message)
{
    bool seen[3] = {false, false, false};
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        for (unsigned f = 0; f < fieldCount; ++f) {
            if (!attributeIs(a, fields[f].name) || seen[f]) {
                continue;
            }
            seen[f] = true;
            if (!parseGuid(fields[f].field, a.m_value, a.m_valueLength)) {
                int n = a.m_valueLength > 64 ? 64 : int(a.m_valueLength);
                zv_printf("Invalid guid %*.*s in %s\n", n, n, a.m_value, message);
                return false;
            }
        }
    }
    for (unsigned f = 0; f < fieldCount; ++f) {
        if (!seen[f]) {
            zv_printf("Missing %s in %s\n", fields[f].name, message);
            return false;
        }
    }
    return true;
}

} // namespace

void ConnectionListEntry::reset()
{
    zv_guid_clear(&m_connectionGuid);
    zv_guid_clear(&m_sourceActiveGuid);
    zv_guid_clear(&m_sinkActiveGuid);
}

// Writers.

void writeResourceConnectionCreateRequest(TextBuffer<char>* out,
                                          const ResourceConnectionCreateRequest* request)
{
    out->printf("<connectionCreate xmlns=\"%s\" sourceGuid=\"%G\" sinkGuid=\"%G\">",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_sourceGuid, &request->m_sinkGuid);
    writeResourceConnectionParameters(out, &request->m_parameters);
    out->printf("</connectionCreate>");
}

void writeResourceConnectionCreateResponse(TextBuffer<char>* out,
                                           const ResourceConnectionCreateResponse* response)
{
    out->printf("<connectionCreating xmlns=\"%s\" guid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_connectionGuid);
}

void writeResourceConnectionDestroyRequest(TextBuffer<char>* out,
                                           const ResourceConnectionDestroyRequest* request)
{
    out->printf("<connectionDestroy xmlns=\"%s\" guid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &request->m_connectionGuid);
}

void writeResourceConnectionConfigureRequest(TextBuffer<char>* out,
                                             const ResourceConnectionConfigureRequest* request)
{
    out->printf("<resourceConnectionConfigure xmlns=\"%s\" connectionGuid=\"%G\">",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_connectionGuid);
    writeResourceConnectionParameters(out, &request->m_parameters);
    out->printf("</resourceConnectionConfigure>");
}

void writeConnectionListEntryHeader(TextBuffer<char>* out, const char* serverName)
{
    out->printf("<connections xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeAttribute(out, "serverName", serverName);
    out->write('>');
}

void writeConnectionListEntry(TextBuffer<char>* out, const ConnectionListEntry* entry)
{
    out->printf("<connection guid=\"%G\" sourceActiveGuid=\"%G\" sinkActiveGuid=\"%G\">",
                &entry->m_connectionGuid, &entry->m_sourceActiveGuid, &entry->m_sinkActiveGuid);
    writeResourceConnectionParameters(out, &entry->m_parameters);
    out->printf("</connection>");
}

void writeConnectionListEntryFooter(TextBuffer<char>* out)
{
    out->printf("</connections>");
}

void writeRemoveConferenceParticipantRequest(TextBuffer<char>* out,
                                             const RemoveConferenceParticipantRequest* request)
{
    out->printf("<removeConferenceParticipant xmlns=\"%s\" participationGuid=\"%G\"/>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_participationGuid);
}

// EmbeddedConnectionParameters.

EmbeddedConnectionParameters::EmbeddedConnectionParameters(
    ResourceConnectionParametersParser* parser)
    : m_parser(parser), m_inParameters(false), m_malformed(false)
{
}

bool EmbeddedConnectionParameters::start(unsigned depth, const char* nameSpace,
                                         unsigned long nameSpaceLength, const char* name,
                                         unsigned long nameLength,
                                         const Xml::XmlParserClient::ElementAttribute* attributes,
                                         unsigned attributeCount,
                                         ResourceConnectionParameters* target)
{
    if (!m_inParameters) {
        if (depth != 1 || !ResourceConnectionParametersParser::canHandleElement(name, nameLength)) {
            return false;
        }
        m_inParameters = true;
        m_parser->setParameters(target, &m_malformed);
    }
    m_parser->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                           attributeCount);
    return true;
}

void EmbeddedConnectionParameters::end(unsigned depth, const char* name, unsigned long nameLength)
{
    if (!m_inParameters) {
        return;
    }
    m_parser->elementEnd(nullptr, 0, name, nameLength);
    if (depth == 1) {
        m_inParameters = false;
        m_parser->payloadComplete();
    }
}

void EmbeddedConnectionParameters::abort()
{
    if (m_inParameters) {
        m_inParameters = false;
        m_parser->payloadAborted();
    }
}

// ResourceConnectionCreateRequestReader.

ResourceConnectionCreateRequestReader::ResourceConnectionCreateRequestReader(
    ResourceConnectionParametersParser* parser)
    : m_parameters(parser)
{
}

void ResourceConnectionCreateRequestReader::readRoot(const ElementAttribute* attributes,
                                                     unsigned attributeCount)
{
    m_parameters.reset();
    GuidField fields[] = {{"sourceGuid", &m_record.m_sourceGuid},
                          {"sinkGuid", &m_record.m_sinkGuid}};
    if (!readGuids(attributes, attributeCount, fields, 2, "resource connection create request")) {
        refuse();
    }
}

void ResourceConnectionCreateRequestReader::readChild(unsigned depth, const char* nameSpace,
                                                      unsigned long nameSpaceLength,
                                                      const char* name, unsigned long nameLength,
                                                      const ElementAttribute* attributes,
                                                      unsigned attributeCount)
{
    if (!m_parameters.start(depth, nameSpace, nameSpaceLength, name, nameLength, attributes,
                            attributeCount, &m_record.m_parameters)) {
        printNamed(FAILED_ELEMENT_TEXT, name, nameLength);
    }
}

void ResourceConnectionCreateRequestReader::childEnd(unsigned depth, const char* name,
                                                     unsigned long nameLength)
{
    m_parameters.end(depth, name, nameLength);
}

void ResourceConnectionCreateRequestReader::payloadAborted()
{
    m_parameters.abort();
    MessageReader::payloadAborted();
}

// ResourceConnectionConfigureRequestReader.

ResourceConnectionConfigureRequestReader::ResourceConnectionConfigureRequestReader(
    ResourceConnectionParametersParser* parser)
    : m_parameters(parser)
{
}

void ResourceConnectionConfigureRequestReader::readRoot(const ElementAttribute* attributes,
                                                        unsigned attributeCount)
{
    m_parameters.reset();
    GuidField fields[] = {{"connectionGuid", &m_record.m_connectionGuid}};
    if (!readGuids(attributes, attributeCount, fields, 1,
                   "resource connection configure request")) {
        refuse();
    }
}

void ResourceConnectionConfigureRequestReader::readChild(unsigned depth, const char* nameSpace,
                                                         unsigned long nameSpaceLength,
                                                         const char* name, unsigned long nameLength,
                                                         const ElementAttribute* attributes,
                                                         unsigned attributeCount)
{
    if (!m_parameters.start(depth, nameSpace, nameSpaceLength, name, nameLength, attributes,
                            attributeCount, &m_record.m_parameters)) {
        // The same text as the create reader's: both requests share the parameters.
        printNamed(FAILED_ELEMENT_TEXT, name, nameLength);
    }
}

void ResourceConnectionConfigureRequestReader::childEnd(unsigned depth, const char* name,
                                                        unsigned long nameLength)
{
    m_parameters.end(depth, name, nameLength);
}

void ResourceConnectionConfigureRequestReader::payloadAborted()
{
    m_parameters.abort();
    MessageReader::payloadAborted();
}

// Requests of one GUID.

void ResourceConnectionDestroyRequestReader::readRoot(const ElementAttribute* attributes,
                                                      unsigned attributeCount)
{
    // A destroy that names nothing cannot be carried out: it is refused, not read as null.
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_connectionGuid,
                          "resource connection destroy request", false)) {
        refuse();
    }
}

void RemoveConferenceParticipantRequestReader::readRoot(const ElementAttribute* attributes,
                                                        unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "participationGuid",
                          &m_record.m_participationGuid, "remove conference participant request",
                          true)) {
        refuse();
    }
}

// ConnectionListEntryReader.

ConnectionListEntryReader::ConnectionListEntryReader() : m_parser(), m_parameters(&m_parser) {}

void ConnectionListEntryReader::readRoot(const ElementAttribute* attributes,
                                         unsigned attributeCount)
{
    m_parameters.reset();
    GuidField fields[] = {{"guid", &m_record.m_connectionGuid},
                          {"sourceActiveGuid", &m_record.m_sourceActiveGuid},
                          {"sinkActiveGuid", &m_record.m_sinkActiveGuid}};
    if (!readGuids(attributes, attributeCount, fields, 3, "connection list")) {
        refuse();
    }
}

void ConnectionListEntryReader::readChild(unsigned depth, const char* nameSpace,
                                          unsigned long nameSpaceLength, const char* name,
                                          unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned attributeCount)
{
    if (!m_parameters.start(depth, nameSpace, nameSpaceLength, name, nameLength, attributes,
                            attributeCount, &m_record.m_parameters)) {
        refuse("Unexpected element when parsing connection list\n");
    }
}

void ConnectionListEntryReader::childEnd(unsigned depth, const char* name, unsigned long nameLength)
{
    m_parameters.end(depth, name, nameLength);
}

void ConnectionListEntryReader::payloadAborted()
{
    m_parameters.abort();
    MessageReader::payloadAborted();
}

} // namespace ZvManagementClientMessages
