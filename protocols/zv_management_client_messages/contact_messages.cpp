#include "protocols/zv_management_client_messages/contact_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_fields.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

unsigned methodCount(uint32_t count)
{
    return count < CONTACT_MAX_METHODS ? count : unsigned(CONTACT_MAX_METHODS);
}

// `<name>text</name>` with the text escaped, also when empty.
void writeTextElement(TextWriter* out, const char* name, const char* text)
{
    out->printf("<%s>", name);
    writeEscaped(out, text);
    out->printf("</%s>", name);
}

void writeMethods(TextWriter* out, const ContactMethod* methods, uint32_t count)
{
    for (unsigned i = 0; i < methodCount(count); ++i) {
        const char* type = invitationTypeToString(methods[i].m_type);
        out->printf("<method type=\"%s\"", type != nullptr ? type : "unknown");
        writeAttribute(out, "label", methods[i].m_label);
        out->write('>');
        writeEscaped(out, methods[i].m_value);
        out->printf("</method>");
    }
}

template <typename Record> void writeName(TextWriter* out, const Record* record)
{
    out->printf("<name>");
    writeTextElement(out, "first", record->m_first);
    writeTextElement(out, "last", record->m_last);
    writeTextElement(out, "display", record->m_display);
    out->printf("</name>");
}

} // namespace

// Writers.

void writeAddContactRequest(TextBuffer<char>* out, const AddContactRequest* request, bool nested)
{
    if (nested) {
        out->printf("<contact>");
    } else {
        out->printf("<addContact xmlns=\"%s\">", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    }
    writeName(out, request);
    writeTextElement(out, "organisation", request->m_organisation);
    writeTextElement(out, "jobTitle", request->m_jobTitle);
    writeMethods(out, request->m_methods, request->m_methodCount);
    out->printf(nested ? "</contact>" : "</addContact>");
}

void writeModifyContactRequest(TextBuffer<char>* out, const ModifyContactRequest* request)
{
    out->printf("<modifyContact xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeGuidAttribute(out, "guid", &request->m_guid);
    out->write('>');
    writeAddContactRequest(out, &request->m_contact, true);
    out->printf("</modifyContact>");
}

void writeRemoveContactRequest(TextBuffer<char>* out, const RemoveContactRequest* request)
{
    out->printf("<removeContact xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeGuidAttribute(out, "guid", &request->m_guid);
    out->printf("/>");
}

void writeAddContactResponse(TextBuffer<char>* out, const AddContactResponse* response)
{
    out->printf("<addingContact xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeGuidAttribute(out, "guid", &response->m_guid);
    out->printf("/>");
}

void writeModifyContactResponse(TextBuffer<char>*, const ModifyContactResponse*) {}
void writeRemoveContactResponse(TextBuffer<char>*, const RemoveContactResponse*) {}

void writeContact(TextBuffer<char>* out, const Contact* contact)
{
    out->printf("<contact xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeGuidAttribute(out, "guid", &contact->m_guid);
    out->write('>');
    writeName(out, contact);
    writeOptionalTextElement(out, "jobTitle", contact->m_jobTitle);
    writeOptionalTextElement(out, "organisation", contact->m_organisation);
    writeMethods(out, contact->m_methods, contact->m_methodCount);
    out->printf("</contact>");
}

// ContactBodyParser.

template <typename Record>
ContactBodyParser<Record>::ContactBodyParser(bool keepFirstXmppOnly)
    : m_record(nullptr), m_state(STATE_CONTACT), m_skipDepth(0),
      m_keepFirstXmppOnly(keepFirstXmppOnly), m_xmppSeen(false)
{
}

template <typename Record> void ContactBodyParser<Record>::begin(Record* record)
{
    m_record = record;
    m_state = STATE_CONTACT;
    m_skipDepth = 0;
    m_xmppSeen = false;
}

template <typename Record>
void ContactBodyParser<Record>::elementStart(
    const char* name, unsigned long nameLength,
    const Xml::XmlParserClient::ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_record == nullptr || m_skipDepth > 0) {
        ++m_skipDepth;
        return;
    }
    if (m_state == STATE_CONTACT) {
        if (textIs(name, nameLength, "name")) {
            m_state = STATE_NAME;
            return;
        }
        if (textIs(name, nameLength, "organisation")) {
            m_state = STATE_ORGANISATION;
            return;
        }
        if (textIs(name, nameLength, "jobTitle")) {
            m_state = STATE_JOB_TITLE;
            return;
        }
        if (textIs(name, nameLength, "method")) {
            if (m_record->m_methodCount >= CONTACT_MAX_METHODS) {
                zv_printf("Ignoring contact method beyond the %u of a contact\n",
                          unsigned(CONTACT_MAX_METHODS));
                ++m_skipDepth;
                return;
            }
            ContactMethod method = ContactMethod();
            for (unsigned i = 0; i < attributeCount; ++i) {
                const Attribute& a = attributes[i];
                if (attributeIs(a, "label")) {
                    copyText(method.m_label, sizeof(method.m_label), a.m_value, a.m_valueLength);
                } else if (attributeIs(a, "type")) {
                    method.m_type = invitationTypeFromString(a.m_value, a.m_valueLength);
                }
            }
            if (m_keepFirstXmppOnly && method.m_type == INVITATION_TYPE_XMPP) {
                if (m_xmppSeen) {
                    ++m_skipDepth; // only the first xmpp method of a contact counts
                    return;
                }
                m_xmppSeen = true;
            }
            m_record->m_methods[m_record->m_methodCount] = method;
            m_state = STATE_METHOD;
            return;
        }
    } else if (m_state == STATE_NAME) {
        if (textIs(name, nameLength, "first")) {
            m_state = STATE_FIRST;
            return;
        }
        if (textIs(name, nameLength, "last")) {
            m_state = STATE_LAST;
            return;
        }
        if (textIs(name, nameLength, "display")) {
            m_state = STATE_DISPLAY;
            return;
        }
    }
    ++m_skipDepth;
}

template <typename Record>
void ContactBodyParser<Record>::bodyData(const char* text, unsigned long length)
{
    if (m_record == nullptr || m_skipDepth > 0) {
        return;
    }
    switch (m_state) {
    case STATE_FIRST:
        appendText(m_record->m_first, sizeof(m_record->m_first), text, length);
        break;
    case STATE_LAST:
        appendText(m_record->m_last, sizeof(m_record->m_last), text, length);
        break;
    case STATE_DISPLAY:
        appendText(m_record->m_display, sizeof(m_record->m_display), text, length);
        break;
    case STATE_ORGANISATION:
        appendText(m_record->m_organisation, sizeof(m_record->m_organisation), text, length);
        break;
    case STATE_JOB_TITLE:
        appendText(m_record->m_jobTitle, sizeof(m_record->m_jobTitle), text, length);
        break;
    case STATE_METHOD: {
        ContactMethod& method = m_record->m_methods[m_record->m_methodCount];
        appendText(method.m_value, sizeof(method.m_value), text, length);
        break;
    }
    default:
        break;
    }
}

template <typename Record>
void ContactBodyParser<Record>::elementEnd(const char* name, unsigned long nameLength)
{
    if (m_record == nullptr) {
        return;
    }
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    switch (m_state) {
    case STATE_FIRST:
    case STATE_LAST:
    case STATE_DISPLAY:
        m_state = STATE_NAME;
        break;
    case STATE_NAME:
    case STATE_ORGANISATION:
    case STATE_JOB_TITLE:
        m_state = STATE_CONTACT;
        break;
    case STATE_METHOD:
        m_state = STATE_CONTACT;
        ++m_record->m_methodCount;
        break;
    case STATE_CONTACT:
        m_record = nullptr; // the contact element itself ended
        break;
    }
}

template class ContactBodyParser<AddContactRequest>;
template class ContactBodyParser<Contact>;

// AddContactRequestReader.

AddContactRequestReader::AddContactRequestReader()
    : m_request(), m_body(false), m_depth(0), m_error(true)
{
}

bool AddContactRequestReader::canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                               const char* name, unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                     "addContact");
}

void AddContactRequestReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength,
                                           const ElementAttribute* attributes,
                                           unsigned int attributeCount)
{
    if (m_depth++ > 0) {
        m_body.elementStart(name, nameLength, attributes, attributeCount);
        return;
    }
    m_request = AddContactRequest();
    m_error = !canHandleMessage(nameSpace, nameSpaceLength, name, nameLength) &&
              !textIs(name, nameLength, "contact");
    if (m_error) {
        zv_printf("Unexpected element when parsing AddContactRequest\n");
        m_body.begin(nullptr);
        return;
    }
    m_body.begin(&m_request);
}

void AddContactRequestReader::bodyData(const char* text, unsigned long length)
{
    if (m_depth > 0) {
        m_body.bodyData(text, length);
    }
}

void AddContactRequestReader::elementEnd(const char*, unsigned long, const char* name,
                                         unsigned long nameLength)
{
    if (m_depth > 0) {
        --m_depth;
        m_body.elementEnd(name, nameLength);
    }
}

bool AddContactRequestReader::getRequest(AddContactRequest* request) const
{
    if (m_error) {
        return false;
    }
    *request = m_request;
    return true;
}

// ModifyContactRequestReader.

ModifyContactRequestReader::ModifyContactRequestReader(AddContactRequestReader* contactReader)
    : m_contactReader(contactReader), m_request(), m_depth(0), m_inContact(false), m_error(true)
{
}

bool ModifyContactRequestReader::canHandleMessage(const char* nameSpace,
                                                  unsigned long nameSpaceLength, const char* name,
                                                  unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                     "modifyContact");
}

void ModifyContactRequestReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                              const char* name, unsigned long nameLength,
                                              const ElementAttribute* attributes,
                                              unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (m_inContact) {
        m_contactReader->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                      attributeCount);
        return;
    }
    if (depth == 0) {
        m_request = ModifyContactRequest();
        m_error = true;
        if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
            zv_printf("Unexpected element when parsing ModifyContactRequest\n");
            return;
        }
        m_error = !readRequiredGuid(attributes, attributeCount, "guid", &m_request.m_guid,
                                    "modify contact request", false);
        return;
    }
    if (depth == 1 && textIs(name, nameLength, "contact")) {
        m_inContact = true;
        m_contactReader->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                      attributeCount);
    }
}

void ModifyContactRequestReader::bodyData(const char* text, unsigned long length)
{
    if (m_inContact) {
        m_contactReader->bodyData(text, length);
    }
}

void ModifyContactRequestReader::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength)
{
    if (m_depth == 0) {
        return;
    }
    unsigned depth = m_depth--;
    if (!m_inContact) {
        return;
    }
    m_contactReader->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
    if (depth == 2) {
        m_inContact = false;
        m_contactReader->payloadComplete();
        m_contactReader->getRequest(&m_request.m_contact);
    }
}

bool ModifyContactRequestReader::getRequest(ModifyContactRequest* request) const
{
    if (m_error) {
        return false;
    }
    *request = m_request;
    return true;
}

// RemoveContactRequestReader.

RemoveContactRequestReader::RemoveContactRequestReader() : m_request(), m_depth(0), m_error(true) {}

bool RemoveContactRequestReader::canHandleMessage(const char* nameSpace,
                                                  unsigned long nameSpaceLength, const char* name,
                                                  unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                     "removeContact");
}

void RemoveContactRequestReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                              const char* name, unsigned long nameLength,
                                              const ElementAttribute* attributes,
                                              unsigned int attributeCount)
{
    if (m_depth++ > 0) {
        return;
    }
    m_request = RemoveContactRequest();
    m_error = true;
    if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
        zv_printf("Unexpected element when parsing RemoveContactRequest\n");
        return;
    }
    m_error = !readRequiredGuid(attributes, attributeCount, "guid", &m_request.m_guid,
                                "remove contact request", false);
}

void RemoveContactRequestReader::elementEnd(const char*, unsigned long, const char*, unsigned long)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

bool RemoveContactRequestReader::getRequest(RemoveContactRequest* request) const
{
    if (m_error) {
        return false;
    }
    *request = m_request;
    return true;
}

} // namespace ZvManagementClientMessages
