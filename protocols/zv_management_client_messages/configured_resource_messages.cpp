#include "protocols/zv_management_client_messages/configured_resource_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_fields.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const char* const resourceTypeWords[] = {"sip", "rdp"};
const unsigned RESOURCE_TYPE_COUNT = sizeof(resourceTypeWords) / sizeof(resourceTypeWords[0]);

const char* resourceTypeWord(uint32_t type)
{
    return type < RESOURCE_TYPE_COUNT ? resourceTypeWords[type] : "";
}

// The parameters element of a resource of the given type (nothing for another type).
void writeResourceParameters(TextBuffer<char>* out, uint32_t type,
                             const ResourceParameters* parameters)
{
    if (type == RESOURCE_TYPE_SIP) {
        writeSipConnectionParameters(out, &parameters->m_sip);
    } else if (type == RESOURCE_TYPE_RDP) {
        writeRdpConnectParameters(out, &parameters->m_rdp, true);
    }
}

// The rest of a create or modify request after its `guid`: type, name, parameters.
void writeResourceDefinition(TextBuffer<char>* out, const char* element, uint32_t type,
                             const char* name, const ResourceParameters* parameters)
{
    out->printf(" type=\"%s\"", resourceTypeWord(type));
    writeOptionalAttribute(out, "name", name);
    if (type >= RESOURCE_TYPE_COUNT) {
        out->printf("/>");
        return;
    }
    out->write('>');
    writeResourceParameters(out, type, parameters);
    out->printf("</%s>", element);
}

// Reads `name` and `type` of a create or modify request; false (with its line) when the type
// names no parameter reader.
bool readResourceDefinition(const Attribute& a, char (&name)[256], uint32_t* type,
                            ResourceParametersChoice* choice, const char* message, bool* typeSeen)
{
    if (attributeIs(a, "name")) {
        copyValue(name, a);
    } else if (attributeIs(a, "type")) {
        *typeSeen = true;
        if (!choice->choose(a.m_value, a.m_valueLength, type)) {
            int n = a.m_valueLength > 64 ? 64 : int(a.m_valueLength);
            zv_printf("Unknown resource type %*.*s in %s\n", n, n, a.m_value, message);
            return false;
        }
    }
    return true;
}

} // namespace

// Writers.

void writeSipConnectionParameters(TextBuffer<char>* out, const SipConnectionParameters* parameters)
{
    out->printf("<sip");
    writeAttribute(out, "uri", parameters->m_uri);
    out->printf(" numScreens=\"%u\"/>", parameters->m_numScreens);
}

void writeRdpConnectParameters(TextBuffer<char>* out, const RdpConnectionParameters* parameters,
                               bool withPassword)
{
    out->printf("<rdp");
    writeAttribute(out, "hostname", parameters->m_hostName);
    writeAttribute(out, "username", parameters->m_userName);
    if (withPassword) {
        writeAttribute(out, "password", parameters->m_password);
    }
    out->printf("/>");
}

void writeResourceCreateRequest(TextBuffer<char>* out, const ResourceCreateRequest* request)
{
    out->printf("<resourceCreate xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeResourceDefinition(out, "resourceCreate", request->m_type, request->m_name,
                            &request->m_parameters);
}

void writeResourceCreateResponse(TextBuffer<char>* out, const ResourceCreateResponse* response)
{
    out->printf("<creating xmlns=\"%s\" configuredGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_configuredGuid);
}

void writeResourceModifyRequest(TextBuffer<char>* out, const ResourceModifyRequest* request)
{
    out->printf("<resourceModify xmlns=\"%s\" guid=\"%G\"", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &request->m_configuredGuid);
    writeResourceDefinition(out, "resourceModify", request->m_type, request->m_name,
                            &request->m_parameters);
}

void writeResourceDestroyRequest(TextBuffer<char>* out, const ResourceDestroyRequest* request)
{
    out->printf("<resourceDestroy xmlns=\"%s\" configuredGuid=\"%G\"/>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_configuredGuid);
}

void writeResourceListEntryHeader(TextBuffer<char>* out, const char* serverName)
{
    out->printf("<resourceList xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeAttribute(out, "serverName", serverName);
    out->write('>');
}

void writeResourceListEntry(TextBuffer<char>* out, const ResourceListEntry* entry)
{
    out->printf("<resourceListEntry");
    writeOptionalAttribute(out, "name", entry->m_name);
    out->printf(" configuredGuid=\"%G\" type=\"%s\" lastUsed=\"%L64d\">", &entry->m_configuredGuid,
                resourceTypeWord(entry->m_type), entry->m_lastUsed);
    uint32_t count = entry->m_activeGuidCount < uint32_t(ResourceListEntry::MAX_ACTIVE_GUIDS)
                         ? entry->m_activeGuidCount
                         : uint32_t(ResourceListEntry::MAX_ACTIVE_GUIDS);
    for (uint32_t i = 0; i < count; ++i) {
        if (!zv_guid_null(&entry->m_activeGuids[i])) {
            out->printf("<active guid=\"%G\"/>", &entry->m_activeGuids[i]);
        }
    }
    writeResourceParameters(out, entry->m_type, &entry->m_parameters);
    out->printf("</resourceListEntry>");
}

void writeResourceListEntryFooter(TextBuffer<char>* out)
{
    out->printf("</resourceList>");
}

void writeActivateResourceRequest(TextBuffer<char>* out, const ActivateResourceRequest* request)
{
    out->printf("<activate xmlns=\"%s\" configuredGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &request->m_configuredGuid);
}

void writeActivateResourceResponse(TextBuffer<char>* out, const ActivateResourceResponse* response)
{
    out->printf("<activating xmlns=\"%s\" activeGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_activeGuid);
}

void writeDeactivateResourceRequest(TextBuffer<char>* out, const DeactivateResourceRequest* request)
{
    out->printf("<deactivate xmlns=\"%s\" activeGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &request->m_activeGuid);
}

// SipConnectionParametersReader.

SipConnectionParametersReader::SipConnectionParametersReader()
    : ParametersReader("sip", "SIP connection parameters")
{
    reset();
}

SipConnectionParameters SipConnectionParametersReader::emptyRecord() const
{
    SipConnectionParameters empty{};
    empty.m_numScreens = 1;
    return empty;
}

bool SipConnectionParametersReader::readAttributes(const ElementAttribute* attributes,
                                                   unsigned attributeCount)
{
    bool uri = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "uri")) {
            copyValue(m_parameters.m_uri, a);
            uri = true;
        } else if (attributeIs(a, "numScreens")) {
            uint32_t screens;
            if (parseUnsigned(&screens, a.m_value, a.m_valueLength)) {
                m_parameters.m_numScreens = screens;
            }
        } else {
            reportUnknown(a);
        }
    }
    return required(uri, "uri");
}

// RdpConnectParametersReader.

RdpConnectParametersReader::RdpConnectParametersReader()
    : ParametersReader("rdp", "RDP connection parameters")
{
}

bool RdpConnectParametersReader::readAttributes(const ElementAttribute* attributes,
                                                unsigned attributeCount)
{
    bool hostName = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "hostname")) {
            copyValue(m_parameters.m_hostName, a);
            hostName = true;
        } else if (attributeIs(a, "username")) {
            copyValue(m_parameters.m_userName, a);
        } else if (attributeIs(a, "password")) {
            copyValue(m_parameters.m_password, a);
        } else {
            reportUnknown(a);
        }
    }
    return required(hostName, "hostname");
}

// ResourceParametersChoice.

ResourceParametersChoice::ResourceParametersChoice(RdpConnectParametersReader* rdp,
                                                   SipConnectionParametersReader* sip)
    : m_rdp(rdp), m_sip(sip), m_chosen(nullptr), m_parametersRead(false)
{
}

void ResourceParametersChoice::forget()
{
    m_chosen = nullptr;
    m_parametersRead = false;
}

bool ResourceParametersChoice::choose(const char* type, unsigned long length,
                                      uint32_t* resourceType)
{
    int index = wordIndex(resourceTypeWords, RESOURCE_TYPE_COUNT, type, length);
    m_chosen = nullptr;
    if (index == RESOURCE_TYPE_SIP) {
        m_sip->reset();
        m_chosen = m_sip;
    } else if (index == RESOURCE_TYPE_RDP) {
        m_rdp->reset();
        m_chosen = m_rdp;
    } else {
        return false;
    }
    *resourceType = uint32_t(index);
    return true;
}

void ResourceParametersChoice::child(const char* nameSpace, unsigned long nameSpaceLength,
                                     const char* name, unsigned long nameLength,
                                     const Xml::XmlParserClient::ElementAttribute* attributes,
                                     unsigned attributeCount)
{
    if (m_chosen != nullptr) {
        m_chosen->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                               attributeCount);
    }
}

bool ResourceParametersChoice::childEnd(unsigned depth, uint32_t resourceType,
                                        ResourceParameters* parameters)
{
    if (depth != 1 || m_chosen == nullptr) {
        return false;
    }
    m_chosen->payloadComplete();
    m_parametersRead = true;
    return resourceType == RESOURCE_TYPE_SIP ? m_sip->getParameters(&parameters->m_sip)
                                             : m_rdp->getParameters(&parameters->m_rdp);
}

// ResourceCreateRequestReader and ResourceModifyRequestReader.

ResourceCreateRequestReader::ResourceCreateRequestReader(RdpConnectParametersReader* rdp,
                                                         SipConnectionParametersReader* sip)
    : m_choice(rdp, sip)
{
}

void ResourceCreateRequestReader::readRoot(const ElementAttribute* attributes,
                                           unsigned attributeCount)
{
    bool typeSeen = false;
    m_choice.forget();
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!readResourceDefinition(attributes[i], m_record.m_name, &m_record.m_type, &m_choice,
                                    "resource create request", &typeSeen)) {
            refuse();
        }
    }
    if (!typeSeen) {
        refuse("Missing type in resource create request\n");
    }
}

void ResourceCreateRequestReader::readChild(unsigned depth, const char* nameSpace,
                                            unsigned long nameSpaceLength, const char* name,
                                            unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned attributeCount)
{
    m_choice.child(nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount);
}

void ResourceCreateRequestReader::childEnd(unsigned depth, const char* name,
                                           unsigned long nameLength)
{
    if (m_choice.childEnd(depth, m_record.m_type, &m_record.m_parameters)) {
        refuse();
    }
}

bool ResourceCreateRequestReader::getRequest(ResourceCreateRequest* request) const
{
    return m_choice.parametersRead() && copyRecord(request);
}

ResourceModifyRequestReader::ResourceModifyRequestReader(RdpConnectParametersReader* rdp,
                                                         SipConnectionParametersReader* sip)
    : m_choice(rdp, sip)
{
}

void ResourceModifyRequestReader::readRoot(const ElementAttribute* attributes,
                                           unsigned attributeCount)
{
    bool typeSeen = false;
    bool guidSeen = false;
    m_choice.forget();
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid")) {
            guidSeen = true;
            if (!parseGuid(&m_record.m_configuredGuid, a.m_value, a.m_valueLength)) {
                printNamed("Invalid guid %*.*s in resource modify request\n", a.m_value,
                           a.m_valueLength);
                refuse();
            }
        } else if (!readResourceDefinition(a, m_record.m_name, &m_record.m_type, &m_choice,
                                           "resource modify request", &typeSeen)) {
            refuse();
        }
    }
    if (!guidSeen) {
        refuse("Missing guid in resource modify request\n");
    }
    if (!typeSeen) {
        refuse("Missing type in resource modify request\n");
    }
}

void ResourceModifyRequestReader::readChild(unsigned depth, const char* nameSpace,
                                            unsigned long nameSpaceLength, const char* name,
                                            unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned attributeCount)
{
    m_choice.child(nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount);
}

void ResourceModifyRequestReader::childEnd(unsigned depth, const char* name,
                                           unsigned long nameLength)
{
    if (m_choice.childEnd(depth, m_record.m_type, &m_record.m_parameters)) {
        refuse();
    }
}

bool ResourceModifyRequestReader::getRequest(ResourceModifyRequest* request) const
{
    return m_choice.parametersRead() && copyRecord(request);
}

// ResourceDestroyRequestReader.

void ResourceDestroyRequestReader::readRoot(const ElementAttribute* attributes,
                                            unsigned attributeCount)
{
    // A destroy that names nothing cannot be carried out: it is refused, not read as null.
    if (!readRequiredGuid(attributes, attributeCount, "configuredGuid", &m_record.m_configuredGuid,
                          "resource destroy request", false)) {
        refuse();
    }
}

// ResourceListEntryReader.

ResourceListEntryReader::ResourceListEntryReader(SipConnectionParametersReader* sip,
                                                 RdpConnectParametersReader* rdp)
    : m_sip(sip), m_rdp(rdp)
{
}

void ResourceListEntryReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    bool configuredGuid = false;
    bool type = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "lastUsed")) {
            if (a.m_valueLength == 0 ||
                !parseToSigned(&m_record.m_lastUsed, a.m_value, a.m_valueLength)) {
                printNamed("Failed to parse attribute %*.*s as a time in ResourceListEntry\n",
                           a.m_name, a.m_nameLength);
                refuse();
            }
        } else if (attributeIs(a, "name")) {
            copyValue(m_record.m_name, a);
        } else if (attributeIs(a, "type")) {
            int index =
                wordIndex(resourceTypeWords, RESOURCE_TYPE_COUNT, a.m_value, a.m_valueLength);
            if (index >= 0) {
                m_record.m_type = uint32_t(index);
                type = true;
            }
        } else if (attributeIs(a, "configuredGuid")) {
            configuredGuid = parseGuid(&m_record.m_configuredGuid, a.m_value, a.m_valueLength);
        }
    }
    if (!configuredGuid) {
        refuse("Missing or invalid configuredGuid in ResourceListEntry\n");
    }
    if (!type) {
        refuse("Missing or unknown type in ResourceListEntry\n");
    }
}

void ResourceListEntryReader::readChild(unsigned depth, const char* nameSpace,
                                        unsigned long nameSpaceLength, const char* name,
                                        unsigned long nameLength,
                                        const ElementAttribute* attributes, unsigned attributeCount)
{
    if (depth != 1) {
        return; // nothing below the entry's children is read
    }
    if (textIs(name, nameLength, "active")) {
        readActive(attributes, attributeCount);
        return;
    }
    bool sip = textIs(name, nameLength, "sip") && m_record.m_type == RESOURCE_TYPE_SIP;
    bool rdp = textIs(name, nameLength, "rdp") && m_record.m_type == RESOURCE_TYPE_RDP;
    if (!sip && !rdp) {
        refuse("Unexpected element when parsing ResourceListEntry\n");
        return;
    }
    // The list is the server's own record of the user's resources: the parameters are taken as
    // they come, without the parameter reader's verdict.
    if (sip) {
        m_sip->reset();
        m_sip->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                            attributeCount);
        m_sip->getParameters(&m_record.m_parameters.m_sip);
    } else {
        m_rdp->reset();
        m_rdp->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                            attributeCount);
        m_rdp->getParameters(&m_record.m_parameters.m_rdp);
    }
}

void ResourceListEntryReader::readActive(const ElementAttribute* attributes,
                                         unsigned attributeCount)
{
    bool added = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        ZvGuid guid;
        if (!attributeIs(a, "guid") || !parseGuid(&guid, a.m_value, a.m_valueLength)) {
            continue;
        }
        if (m_record.m_activeGuidCount >= uint32_t(ResourceListEntry::MAX_ACTIVE_GUIDS)) {
            refuse("Too many active guids in ResourceListEntry\n");
            return;
        }
        m_record.m_activeGuids[m_record.m_activeGuidCount++] = guid;
        added = true;
    }
    if (!added) {
        refuse("No valid guid in active element of ResourceListEntry\n");
    }
}

// Activation.

void ActivateResourceRequestReader::readRoot(const ElementAttribute* attributes,
                                             unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "configuredGuid", &m_record.m_configuredGuid,
                          "activate request", true)) {
        refuse();
    }
}

void DeactivateResourceRequestReader::readRoot(const ElementAttribute* attributes,
                                               unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "activeGuid", &m_record.m_activeGuid,
                          "deinstantiate request", true)) {
        refuse();
    }
}

} // namespace ZvManagementClientMessages
