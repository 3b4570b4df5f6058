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
const char* const RequestReader<Request>::MESSAGE_NAME = Traits<Request>::element;
template <typename Request>
const char* const RequestReader<Request>::m_message = Traits<Request>::element;
template <typename Request>
const char* const RequestReader<Request>::FOREIGN_ROOT_TEXT = Traits<Request>::foreignRootText;

template <typename Request>
void RequestReader<Request>::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    typedef Traits<Request> T;
    std::string unknown = std::string("Unknown attribute %*.*s in ") + T::words + "\n";
    unsigned seen = 0;
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!T::read(&this->m_record, attributes[i], &seen)) {
            printNamed(unknown.c_str(), attributes[i].m_name, attributes[i].m_nameLength);
        }
    }
    if (!T::complete(this->m_record, seen)) {
        zv_printf("Missing or invalid required attribute in %s\n", T::words);
        this->refuse();
    }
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
{
    refuse(); // nothing read yet
}

void PairingParticipantListEntryReader::foreignRoot(const char* name, unsigned long nameLength)
{
    printNamed("Unexpected element %*.*s when parsing PairingParticipantListEntry\n", name,
               nameLength);
    refuse();
}

void PairingParticipantListEntryReader::readRoot(const ElementAttribute* attributes,
                                                 unsigned attributeCount)
{
    bool jidPresent = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "jid")) {
            m_record.m_jid.assign(a.m_value, a.m_valueLength);
            jidPresent = true;
        } else if (attributeIs(a, "name")) {
            m_record.m_name.assign(a.m_value, a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in pairing participant list entry\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!jidPresent) {
        refuse("Missing jid in pairing participant list entry\n");
    }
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

PairingSessionReader::PairingSessionReader() : m_rootSeen(false)
{
    refuse();
}

void PairingSessionReader::foreignRoot(const char* name, unsigned long nameLength)
{
    m_rootSeen = true;
    printNamed("ignoring unexpected element %*.*s at root of pairing session\n", name, nameLength);
    refuse();
}

void PairingSessionReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    m_rootSeen = true;
    unsigned seen = 0;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        Detail::readString(a, "jid", &m_record.m_jid, Detail::HAS_JID, &seen) ||
            Detail::readString(a, "name", &m_record.m_name, Detail::HAS_NAME, &seen) ||
            Detail::readGuid(a, "pairing", &m_record.m_pairing, Detail::HAS_PAIRING, &seen,
                             "pairing session") ||
            Detail::readGuid(a, "meetroom", &m_record.m_meetroom, Detail::HAS_MEETROOM, &seen,
                             "pairing session");
    }
    const unsigned all =
        Detail::HAS_JID | Detail::HAS_NAME | Detail::HAS_PAIRING | Detail::HAS_MEETROOM;
    if ((seen & all) != all) {
        refuse("Missing or invalid required attribute in pairing session\n");
    }
}

void PairingSessionReader::payloadComplete()
{
    if (inMessage()) {
        zv_printf("pairing session: item ended inside an element\n");
    } else if (!m_rootSeen) {
        refuse();
    }
    m_rootSeen = false;
    MessageReader::payloadComplete();
}

} // namespace ZvTavrinMessages
