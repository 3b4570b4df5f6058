#include "protocols/zv_control_messages/resource_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_fields.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvControlMessages {

using namespace ZvMessageSet;

namespace {

const char* const resourceTypeWords[] = {"sip", "rdp", "conferenceParticipation"};
const unsigned RESOURCE_TYPE_COUNT = sizeof(resourceTypeWords) / sizeof(resourceTypeWords[0]);

void writeGuidRequest(TextBuffer<char>* out, const char* element, const ZvGuid* guid)
{
    out->printf("<%s xmlns=\"%s\" guid=\"%G\"/>", element, ZV_NAMESPACE_CONTROL, guid);
}

} // namespace

// Writers.

void writeResourceListHeader(TextBuffer<char>* out, const char* serverName)
{
    out->printf("<resources xmlns=\"%s\"", ZV_NAMESPACE_CONTROL);
    writeAttribute(out, "serverName", serverName);
    out->write('>');
}

void writeResourceListEntry(TextBuffer<char>* out, const ResourceListEntry* entry)
{
    out->printf("<resource guid=\"%G\" type=\"%s\"", &entry->m_guid,
                entry->m_type < RESOURCE_TYPE_COUNT ? resourceTypeWords[entry->m_type] : "");
    writeOptionalAttribute(out, "name", entry->m_name);
    if (!zv_guid_null(&entry->m_mediaDescriptionGuid)) {
        writeGuidAttribute(out, "mediaDescriptionGuid", &entry->m_mediaDescriptionGuid);
    }
    out->write('>');
    switch (entry->m_type) {
    case RESOURCE_TYPE_SIP:
        writeSipConnectionParameters(out, &entry->m_parameters.m_sip);
        break;
    case RESOURCE_TYPE_RDP:
        writeRdpConnectParameters(out, &entry->m_parameters.m_rdp, false);
        break;
    case RESOURCE_TYPE_CONFERENCE_PARTICIPATION:
        writeConferenceParticipationParameters(out, &entry->m_parameters.m_conferenceParticipation);
        break;
    default:
        break;
    }
    out->printf("</resource>");
}

void writeResourceListFooter(TextBuffer<char>* out)
{
    out->printf("</resources>");
}

void writeResourceCancelRequest(TextBuffer<char>* out, const ResourceCancelRequest* request)
{
    writeGuidRequest(out, "resourceCancel", &request->m_guid);
}

void writeResourceIgnore(TextBuffer<char>* out, const ResourceIgnore* request)
{
    writeGuidRequest(out, "resourceIgnore", &request->m_guid);
}

void writeResourceRinging(TextBuffer<char>* out, const ResourceRinging* request)
{
    writeGuidRequest(out, "resourceRinging", &request->m_guid);
}

void writeResourceSetFocus(TextBuffer<char>* out, const ResourceSetFocus* request)
{
    out->printf("<resourceSetFocus xmlns=\"%s\" guid=\"%G\"", ZV_NAMESPACE_CONTROL,
                &request->m_guid);
    if (request->m_unsetFocus) {
        out->printf(" unsetFocus=\"true\"");
    }
    if (request->m_setFocusUidPresent) {
        out->printf(" setFocusUid=\"%u\"", request->m_setFocusUid);
    }
    if (request->m_setFocusParticipantPresent) {
        writeGuidAttribute(out, "setFocusParticipantGuid", &request->m_setFocusParticipantGuid);
    }
    out->printf("/>");
}

void writeResourceCancelResponse(TextBuffer<char>* out, const ResourceCancelResponse* response) {}

void writeResourceIgnoreResponse(TextBuffer<char>* out, const ResourceIgnoreResponse* response) {}

void writeResourceRingingResponse(TextBuffer<char>* out, const ResourceRingingResponse* response) {}

void writeResourceSetFocusResponse(TextBuffer<char>* out, const ResourceSetFocusResponse* response)
{
}

// ResourceListEntryReader.

ResourceListEntryReader::ResourceListEntryReader(
    RdpConnectParametersReader* rdp, SipConnectionParametersReader* sip,
    ConferenceParticipationParametersReader* conferenceParticipation)
    : m_rdp(rdp), m_sip(sip), m_conferenceParticipation(conferenceParticipation), m_chosen(nullptr),
      m_parametersRead(false)
{
}

void ResourceListEntryReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    // Every entry starts afresh: nothing of the previous one decides this one.
    m_chosen = nullptr;
    m_parametersRead = false;
    bool guid = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid") || attributeIs(a, "mediaDescriptionGuid")) {
            bool own = attributeIs(a, "guid");
            ZvGuid* field = own ? &m_record.m_guid : &m_record.m_mediaDescriptionGuid;
            if (parseGuid(field, a.m_value, a.m_valueLength)) {
                guid = guid || own;
            } else {
                printNamed("Invalid guid %*.*s in resource list entry\n", a.m_value,
                           a.m_valueLength);
                refuse();
            }
        } else if (attributeIs(a, "name")) {
            copyText(m_record.m_name, sizeof(m_record.m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "type")) {
            int type =
                wordIndex(resourceTypeWords, RESOURCE_TYPE_COUNT, a.m_value, a.m_valueLength);
            if (type < 0) {
                // An entry without parameters is no use to anyone.
                printNamed("Unknown resource type %*.*s in resource list entry\n", a.m_value,
                           a.m_valueLength);
                refuse();
                m_chosen = nullptr;
                continue;
            }
            m_record.m_type = uint32_t(type);
            switch (type) {
            case RESOURCE_TYPE_SIP:
                m_sip->reset();
                m_chosen = m_sip;
                break;
            case RESOURCE_TYPE_RDP:
                m_rdp->reset();
                m_chosen = m_rdp;
                break;
            default:
                m_conferenceParticipation->reset();
                m_chosen = m_conferenceParticipation;
                break;
            }
        }
    }
    if (!guid && !m_error) {
        refuse("Missing guid in resource list entry\n");
    }
    if (m_chosen == nullptr && !m_error) {
        refuse("Missing type in resource list entry\n");
    }
}

void ResourceListEntryReader::readChild(unsigned depth, const char* nameSpace,
                                        unsigned long nameSpaceLength, const char* name,
                                        unsigned long nameLength,
                                        const ElementAttribute* attributes, unsigned attributeCount)
{
    if (m_chosen != nullptr) {
        m_chosen->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                               attributeCount);
    }
}

void ResourceListEntryReader::readText(unsigned depth, const char* text, unsigned long length)
{
    if (depth > 0 && m_chosen != nullptr) {
        m_chosen->bodyData(text, length);
    }
}

void ResourceListEntryReader::childEnd(unsigned depth, const char* name, unsigned long nameLength)
{
    if (m_chosen == nullptr) {
        return;
    }
    m_chosen->elementEnd(nullptr, 0, name, nameLength);
    if (depth != 1) {
        return;
    }
    // The parameters element has ended: take what its reader made of it.
    m_chosen->payloadComplete();
    bool malformed;
    switch (m_record.m_type) {
    case RESOURCE_TYPE_SIP:
        malformed = m_sip->getParameters(&m_record.m_parameters.m_sip);
        break;
    case RESOURCE_TYPE_RDP:
        malformed = m_rdp->getParameters(&m_record.m_parameters.m_rdp);
        break;
    default:
        malformed = m_conferenceParticipation->getParameters(
            &m_record.m_parameters.m_conferenceParticipation);
        break;
    }
    if (malformed) {
        refuse();
    }
    m_parametersRead = true;
}

bool ResourceListEntryReader::getEntry(ResourceListEntry* entry) const
{
    return m_parametersRead && copyRecord(entry);
}

// Requests that name one resource.

void ResourceCancelRequestReader::readRoot(const ElementAttribute* attributes,
                                           unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_guid,
                          "resource cancel request", true)) {
        refuse();
    }
}

void ResourceIgnoreReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_guid,
                          "resource ignore request", true)) {
        refuse();
    }
}

void ResourceRingingReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    if (!readRequiredGuid(attributes, attributeCount, "guid", &m_record.m_guid,
                          "resource ringing request", true)) {
        refuse();
    }
}

void ResourceSetFocusReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    bool guid = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid") || attributeIs(a, "setFocusParticipantGuid")) {
            bool own = attributeIs(a, "guid");
            ZvGuid* field = own ? &m_record.m_guid : &m_record.m_setFocusParticipantGuid;
            if (parseGuid(field, a.m_value, a.m_valueLength)) {
                guid = guid || own;
                m_record.m_setFocusParticipantPresent =
                    m_record.m_setFocusParticipantPresent || !own;
            } else {
                printNamed("Invalid guid %*.*s in resource set focus request\n", a.m_value,
                           a.m_valueLength);
                refuse();
            }
        } else if (attributeIs(a, "unsetFocus")) {
            m_record.m_unsetFocus = true; // its presence says so, whatever its value
        } else if (attributeIs(a, "setFocusUid")) {
            if (parseUnsigned(&m_record.m_setFocusUid, a.m_value, a.m_valueLength)) {
                m_record.m_setFocusUidPresent = true;
            } else {
                printNamed("Failed to parse attribute %*.*s as a number in resource set focus "
                           "request\n",
                           a.m_name, a.m_nameLength);
                refuse();
            }
        } else {
            printNamed("Unknown attribute %*.*s in resource set focus request\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!guid && !m_error) {
        refuse("Missing guid in resource set focus request\n");
    }
}

} // namespace ZvControlMessages
