#include "protocols/zv_tavrin_messages/tavrin_messages.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_tavrin_messages/tavrin_message_traits.h"

namespace ZvTavrinMessages {

using namespace ZvMessageSet;

namespace Detail {

bool readString(const Attribute& a, const char* name, std::string* out, unsigned bit,
                unsigned* seen)
{
    if (!attributeIs(a, name)) {
        return false;
    }
    out->assign(a.m_value, a.m_valueLength);
    if (!out->empty() || bit == HAS_NAME) {
        *seen |= bit;
    }
    return true;
}

bool readGuid(const Attribute& a, const char* name, ZvGuid* out, unsigned bit, unsigned* seen,
              const char* words)
{
    if (!attributeIs(a, name)) {
        return false;
    }
    if (parseGuid(out, a.m_value, a.m_valueLength)) {
        *seen |= bit;
    } else {
        zv_guid_clear(out);
        *seen &= ~bit;
        std::string format = std::string("Invalid guid %*.*s in ") + words + "\n";
        printNamed(format.c_str(), a.m_value, a.m_valueLength);
    }
    return true;
}

void writeString(TextWriter* out, const char* name, const std::string& value)
{
    writeAttribute(out, name, value.c_str());
}

bool Traits<TavrinLookupRequest>::read(Record* r, const Attribute& a, unsigned* seen)
{
    if (readString(a, "jid", &r->m_jid, HAS_JID, seen)) {
        r->m_kind = TAVRIN_LOOKUP_KIND_JID;
        return true;
    }
    if (!attributeIs(a, "uid")) {
        return false;
    }
    r->m_kind = TAVRIN_LOOKUP_KIND_UID;
    if (parseUnsigned(&r->m_uid, a.m_value, a.m_valueLength)) {
        *seen |= HAS_UID;
    } else {
        r->m_uid = 0;
        *seen &= ~HAS_UID;
        printNamed("Failed to parse attribute %*.*s as tavrin uid\n", a.m_name, a.m_nameLength);
    }
    return true;
}

} // namespace Detail

using Detail::Traits;

PairingSession::PairingSession()
    : m_pairing(), m_meetroom(), m_jid(), m_name(), m_seen(false), m_active(false)
{
    zv_guid_clear(&m_pairing);
    zv_guid_clear(&m_meetroom);
}

// The family's writers: one empty element, xmlns first, then the attributes.

namespace {

template <typename Record> void writeElement(TextBuffer<char>* out, const Record* record)
{
    out->printf("<%s xmlns=\"%s\"", Traits<Record>::element, ZV_NAMESPACE_TAVRIN);
    Traits<Record>::write(out, record);
    out->printf("/>");
}

} // namespace

#define ZV_TAVRIN_WRITER(kind, Record)                                                             \
    template <> void kind(TextBuffer<char>* out, const Record* record)                             \
    {                                                                                              \
        writeElement(out, record);                                                                 \
    }

ZV_TAVRIN_WRITER(writeRequest, CreatePairingSessionRequest)
ZV_TAVRIN_WRITER(writeRequest, DestroyPairingSessionRequest)
ZV_TAVRIN_WRITER(writeRequest, GetPairingSessionRequest)
ZV_TAVRIN_WRITER(writeRequest, JoinPairingSessionRequest)
ZV_TAVRIN_WRITER(writeRequest, LeavePairingSessionRequest)
ZV_TAVRIN_WRITER(writeRequest, TavrinLookupRequest)
ZV_TAVRIN_WRITER(writeResponse, CreatePairingSessionResponse)
ZV_TAVRIN_WRITER(writeResponse, DestroyPairingSessionResponse)
ZV_TAVRIN_WRITER(writeResponse, GetPairingSessionResponse)
ZV_TAVRIN_WRITER(writeResponse, JoinPairingSessionResponse)
ZV_TAVRIN_WRITER(writeResponse, LeavePairingSessionResponse)
ZV_TAVRIN_WRITER(writeResponse, TavrinLookupResponse)

#undef ZV_TAVRIN_WRITER

// RequestReader.

template <typename Request>
const char* const RequestReader<Request>::m_message = Traits<Request>::element;

template <typename Request>
RequestReader<Request>::RequestReader() : m_request(), m_depth(0), m_error(true)
{
}

template <typename Request>
bool RequestReader<Request>::canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                              const char* name, unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_TAVRIN, m_message);
}

template <typename Request>
void RequestReader<Request>::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned int attributeCount)
{
    typedef Traits<Request> T;
    if (m_depth++ > 0) {
        return;
    }
    m_request = Request();
    m_error = true;
    if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
        zv_printf("Unexpected element when parsing %s\n", T::recordName);
        return;
    }
    std::string unknown = std::string("Unknown attribute %*.*s in ") + T::words + "\n";
    unsigned seen = 0;
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!T::read(&m_request, attributes[i], &seen)) {
            printNamed(unknown.c_str(), attributes[i].m_name, attributes[i].m_nameLength);
        }
    }
    m_error = !T::complete(m_request, seen);
    if (m_error) {
        zv_printf("Missing or invalid required attribute in %s\n", T::words);
    }
}

template <typename Request>
void RequestReader<Request>::elementEnd(const char*, unsigned long, const char*, unsigned long)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

template <typename Request> bool RequestReader<Request>::getRequest(Request* request) const
{
    if (m_error) {
        return false;
    }
    *request = m_request;
    return true;
}

template class RequestReader<CreatePairingSessionRequest>;
template class RequestReader<DestroyPairingSessionRequest>;
template class RequestReader<GetPairingSessionRequest>;
template class RequestReader<JoinPairingSessionRequest>;
template class RequestReader<LeavePairingSessionRequest>;
template class RequestReader<TavrinLookupRequest>;

// Participant list.

void writePairingParticipantListHeader(TextBuffer<char>* out)
{
    out->printf("<memberList xmlns=\"%s\">", ZV_NAMESPACE_TAVRIN);
}

void writePairingParticipantListEntry(TextBuffer<char>* out,
                                      const PairingParticipantListEntry* entry)
{
    out->printf("<memberListEntry");
    if (!entry->m_name.empty()) {
        Detail::writeString(out, "name", entry->m_name);
    }
    Detail::writeString(out, "jid", entry->m_jid);
    out->printf("/>");
}

void writePairingParticipantListFooter(TextBuffer<char>* out)
{
    out->printf("</memberList>");
}

PairingParticipantListEntryReader::PairingParticipantListEntryReader()
    : m_entry(), m_depth(0), m_error(true)
{
}

void PairingParticipantListEntryReader::elementStart(const char* nameSpace,
                                                     unsigned long nameSpaceLength,
                                                     const char* name, unsigned long nameLength,
                                                     const ElementAttribute* attributes,
                                                     unsigned int attributeCount)
{
    if (m_depth++ > 0) {
        return;
    }
    m_entry = PairingParticipantListEntry();
    m_error = true;
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_TAVRIN,
                   "memberListEntry")) {
        printNamed("Unexpected element %*.*s when parsing PairingParticipantListEntry\n", name,
                   nameLength);
        return;
    }
    bool jidPresent = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "jid")) {
            m_entry.m_jid.assign(a.m_value, a.m_valueLength);
            jidPresent = true;
        } else if (attributeIs(a, "name")) {
            m_entry.m_name.assign(a.m_value, a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in pairing participant list entry\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!jidPresent) {
        zv_printf("Missing jid in pairing participant list entry\n");
    }
    m_error = !jidPresent;
}

void PairingParticipantListEntryReader::elementEnd(const char*, unsigned long, const char*,
                                                   unsigned long)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

bool PairingParticipantListEntryReader::getEntry(PairingParticipantListEntry* entry) const
{
    if (m_error) {
        return false;
    }
    *entry = m_entry;
    return true;
}

// Pairing session.

void writePairingSession(TextBuffer<char>* out, const PairingSession* session)
{
    out->printf("<pairingSession xmlns=\"%s\"", ZV_NAMESPACE_TAVRIN);
    writeGuidAttribute(out, "pairing", &session->m_pairing);
    writeGuidAttribute(out, "meetroom", &session->m_meetroom);
    Detail::writeString(out, "jid", session->m_jid);
    Detail::writeString(out, "name", session->m_name);
    out->printf("><permissions/><capabilities/></pairingSession>");
}

PairingSessionReader::PairingSessionReader()
    : m_session(), m_state(PARSE_STATE_IDLE), m_depth(0), m_error(true)
{
}

void PairingSessionReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength,
                                        const ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth == 0) {
        m_session = PairingSession();
        m_error = true;
        if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_TAVRIN,
                       "pairingSession")) {
            printNamed("ignoring unexpected element %*.*s at root of pairing session\n", name,
                       nameLength);
            return;
        }
        m_state = PARSE_STATE_SESSION;
        unsigned seen = 0;
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            Detail::readString(a, "jid", &m_session.m_jid, Detail::HAS_JID, &seen) ||
                Detail::readString(a, "name", &m_session.m_name, Detail::HAS_NAME, &seen) ||
                Detail::readGuid(a, "pairing", &m_session.m_pairing, Detail::HAS_PAIRING, &seen,
                                 "pairing session") ||
                Detail::readGuid(a, "meetroom", &m_session.m_meetroom, Detail::HAS_MEETROOM, &seen,
                                 "pairing session");
        }
        const unsigned all =
            Detail::HAS_JID | Detail::HAS_NAME | Detail::HAS_PAIRING | Detail::HAS_MEETROOM;
        m_error = (seen & all) != all;
        if (m_error) {
            zv_printf("Missing or invalid required attribute in pairing session\n");
        }
        return;
    }
    if (depth == 1 && m_state == PARSE_STATE_SESSION) {
        if (textIs(name, nameLength, "permissions")) {
            m_state = PARSE_STATE_PERMISSIONS;
        } else if (textIs(name, nameLength, "capabilities")) {
            m_state = PARSE_STATE_CAPABILITIES;
        }
    }
}

void PairingSessionReader::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                      const char* name, unsigned long nameLength)
{
    if (m_depth == 0) {
        return;
    }
    unsigned depth = m_depth--;
    if (depth == 2 && (m_state == PARSE_STATE_PERMISSIONS || m_state == PARSE_STATE_CAPABILITIES) &&
        (textIs(name, nameLength, "permissions") || textIs(name, nameLength, "capabilities"))) {
        m_state = PARSE_STATE_SESSION;
    } else if (depth == 1) {
        m_state = PARSE_STATE_IDLE;
    }
}

void PairingSessionReader::payloadComplete()
{
    if (m_depth != 0 || m_state != PARSE_STATE_IDLE) {
        zv_printf("pairing session: item ended inside an element\n");
        m_error = true;
    }
    m_state = PARSE_STATE_IDLE;
    m_depth = 0;
}

void PairingSessionReader::payloadAborted()
{
    m_error = true;
    m_state = PARSE_STATE_IDLE;
    m_depth = 0;
}

bool PairingSessionReader::getEntry(PairingSession* session) const
{
    if (m_error) {
        return false;
    }
    *session = m_session;
    return true;
}

} // namespace ZvTavrinMessages
