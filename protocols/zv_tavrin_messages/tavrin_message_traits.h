// Private to the tavrin message set: what each request and response of the template family
// reads and writes (element, texts, attributes). Used by tavrin_messages.cpp and
// tavrin_response_handlers.cpp only.
#pragma once

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/message_set.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"

#include <string>

namespace ZvTavrinMessages {
namespace Detail {

typedef Xml::XmlParserClient::ElementAttribute Attribute;

// Bits of the attributes read so far: set only for a GUID that parsed, a non-empty string, a
// number that parsed, or (HAS_NAME) any name attribute.
enum {
    HAS_JID = 1,
    HAS_GUID = 2,
    HAS_PAIRING = 4,
    HAS_MEETROOM = 8,
    HAS_UID = 16,
    HAS_NAME = 32,
};

// Each reads the attribute when it has the name (and then returns true).
bool readString(const Attribute& a, const char* name, std::string* out, unsigned bit,
                unsigned* seen);
bool readGuid(const Attribute& a, const char* name, ZvGuid* out, unsigned bit, unsigned* seen,
              const char* words);
void writeString(TextWriter* out, const char* name, const std::string& value);

template <typename Record> struct Traits;

template <> struct Traits<CreatePairingSessionRequest>
{
    typedef CreatePairingSessionRequest Record;
    static constexpr const char* element = "pairTavrin";
    static constexpr const char* recordName = "CreatePairingSessionRequest";
    static constexpr const char* foreignRootText =
        "Unexpected element when parsing CreatePairingSessionRequest\n";
    static constexpr const char* words = "create pairing session request";
    static bool read(Record* r, const Attribute& a, unsigned* seen)
    {
        return readGuid(a, "guid", &r->m_guid, HAS_GUID, seen, words) ||
               readString(a, "jid", &r->m_jid, HAS_JID, seen);
    }
    static bool complete(const Record&, unsigned seen)
    {
        return (seen & (HAS_GUID | HAS_JID)) == (HAS_GUID | HAS_JID);
    }
    static void write(TextWriter* out, const Record* r)
    {
        ZvMessageSet::writeGuidAttribute(out, "guid", &r->m_guid);
        writeString(out, "jid", r->m_jid);
    }
};

// The three requests that carry only the pairing GUID.
template <typename Record> struct PairingOnlyTraits
{
    static bool read(Record* r, const Attribute& a, unsigned* seen, const char* words)
    {
        return readGuid(a, "pairing", &r->m_pairing, HAS_PAIRING, seen, words);
    }
    static bool complete(const Record&, unsigned seen) { return (seen & HAS_PAIRING) != 0; }
    static void write(TextWriter* out, const Record* r)
    {
        ZvMessageSet::writeGuidAttribute(out, "pairing", &r->m_pairing);
    }
};

template <>
struct Traits<DestroyPairingSessionRequest> : PairingOnlyTraits<DestroyPairingSessionRequest>
{
    static constexpr const char* element = "destroyPairingSession";
    static constexpr const char* recordName = "DestroyPairingSessionRequest";
    static constexpr const char* foreignRootText =
        "Unexpected element when parsing DestroyPairingSessionRequest\n";
    static constexpr const char* words = "destroy pairing session request";
    static bool read(DestroyPairingSessionRequest* r, const Attribute& a, unsigned* seen)
    {
        return PairingOnlyTraits::read(r, a, seen, words);
    }
};

template <> struct Traits<JoinPairingSessionRequest> : PairingOnlyTraits<JoinPairingSessionRequest>
{
    static constexpr const char* element = "joinPairingSession";
    static constexpr const char* recordName = "JoinPairingSessionRequest";
    static constexpr const char* foreignRootText =
        "Unexpected element when parsing JoinPairingSessionRequest\n";
    static constexpr const char* words = "join pairing session request";
    static bool read(JoinPairingSessionRequest* r, const Attribute& a, unsigned* seen)
    {
        return PairingOnlyTraits::read(r, a, seen, words);
    }
};

template <>
struct Traits<LeavePairingSessionRequest> : PairingOnlyTraits<LeavePairingSessionRequest>
{
    static constexpr const char* element = "leavePairingSession";
    static constexpr const char* recordName = "LeavePairingSessionRequest";
    static constexpr const char* foreignRootText =
        "Unexpected element when parsing LeavePairingSessionRequest\n";
    static constexpr const char* words = "leave pairing session request";
    static bool read(LeavePairingSessionRequest* r, const Attribute& a, unsigned* seen)
    {
        return PairingOnlyTraits::read(r, a, seen, words);
    }
};

template <> struct Traits<GetPairingSessionRequest>
{
    typedef GetPairingSessionRequest Record;
    static constexpr const char* element = "getPairingSession";
    static constexpr const char* recordName = "GetPairingSessionRequest";
    static constexpr const char* foreignRootText =
        "Unexpected element when parsing GetPairingSessionRequest\n";
    static constexpr const char* words = "get pairing session request";
    static bool read(Record* r, const Attribute& a, unsigned* seen)
    {
        return readString(a, "jid", &r->m_jid, HAS_JID, seen);
    }
    static bool complete(const Record&, unsigned seen) { return (seen & HAS_JID) != 0; }
    static void write(TextWriter* out, const Record* r) { writeString(out, "jid", r->m_jid); }
};

template <> struct Traits<TavrinLookupRequest>
{
    typedef TavrinLookupRequest Record;
    static constexpr const char* element = "tavrinLookup";
    static constexpr const char* recordName = "TavrinLookupRequest";
    static constexpr const char* foreignRootText =
        "Unexpected element when parsing TavrinLookupRequest\n";
    static constexpr const char* words = "lookup tavrin request";
    // The attribute read last decides the kind.
    static bool read(Record* r, const Attribute& a, unsigned* seen);
    static bool complete(const Record& r, unsigned seen)
    {
        return r.m_kind == TAVRIN_LOOKUP_KIND_UID ? (seen & HAS_UID) != 0 : (seen & HAS_JID) != 0;
    }
    static void write(TextWriter* out, const Record* r)
    {
        if (r->m_kind == TAVRIN_LOOKUP_KIND_UID) {
            out->printf(" uid=\"%u\"", r->m_uid);
        } else {
            writeString(out, "jid", r->m_jid);
        }
    }
};

// Responses: jid, pairing, meetroom, all required.
template <typename Record> struct SessionResponseTraits
{
    static bool read(Record* r, const Attribute& a, unsigned* seen, const char* words)
    {
        return readString(a, "jid", &r->m_jid, HAS_JID, seen) ||
               readGuid(a, "pairing", &r->m_pairing, HAS_PAIRING, seen, words) ||
               readGuid(a, "meetroom", &r->m_meetroom, HAS_MEETROOM, seen, words);
    }
    static bool complete(const Record&, unsigned seen)
    {
        const unsigned all = HAS_JID | HAS_PAIRING | HAS_MEETROOM;
        return (seen & all) == all;
    }
    static void write(TextWriter* out, const Record* r)
    {
        writeString(out, "jid", r->m_jid);
        ZvMessageSet::writeGuidAttribute(out, "pairing", &r->m_pairing);
        ZvMessageSet::writeGuidAttribute(out, "meetroom", &r->m_meetroom);
    }
};

template <>
struct Traits<CreatePairingSessionResponse> : SessionResponseTraits<CreatePairingSessionResponse>
{
    static constexpr const char* element = "pairTavrinResponse";
    static constexpr const char* recordName = "CreatePairingSessionResponse";
    static constexpr const char* words = "create pairing session response";
    static constexpr bool hasContent = true;
    static bool read(CreatePairingSessionResponse* r, const Attribute& a, unsigned* seen)
    {
        return SessionResponseTraits::read(r, a, seen, words);
    }
};

template <>
struct Traits<GetPairingSessionResponse> : SessionResponseTraits<GetPairingSessionResponse>
{
    static constexpr const char* element = "getPairingSessionResponse";
    static constexpr const char* recordName = "GetPairingSessionResponse";
    static constexpr const char* words = "get pairing session response";
    static constexpr bool hasContent = true;
    static bool read(GetPairingSessionResponse* r, const Attribute& a, unsigned* seen)
    {
        return SessionResponseTraits::read(r, a, seen, words);
    }
};

template <> struct Traits<TavrinLookupResponse>
{
    typedef TavrinLookupResponse Record;
    static constexpr const char* element = "tavrinLookupResponse";
    static constexpr const char* recordName = "TavrinLookupResponse";
    static constexpr const char* words = "tavrin lookup response";
    static constexpr bool hasContent = true;
    static bool read(Record* r, const Attribute& a, unsigned* seen)
    {
        return readString(a, "jid", &r->m_jid, HAS_JID, seen) ||
               readString(a, "name", &r->m_name, HAS_NAME, seen);
    }
    static bool complete(const Record&, unsigned seen) { return (seen & HAS_JID) != 0; }
    static void write(TextWriter* out, const Record* r)
    {
        writeString(out, "jid", r->m_jid);
        if (!r->m_name.empty()) {
            writeString(out, "name", r->m_name);
        }
    }
};

// The empty answers.
template <typename Record> struct EmptyResponseTraits
{
    static constexpr bool hasContent = false;
    static void write(TextWriter*, const Record*) {}
};

template <>
struct Traits<DestroyPairingSessionResponse> : EmptyResponseTraits<DestroyPairingSessionResponse>
{
    static constexpr const char* element = "destroyPairingSessionResponse";
    static constexpr const char* recordName = "DestroyPairingSessionResponse";
};
template <>
struct Traits<JoinPairingSessionResponse> : EmptyResponseTraits<JoinPairingSessionResponse>
{
    static constexpr const char* element = "joinPairingSessionResponse";
    static constexpr const char* recordName = "JoinPairingSessionResponse";
};
template <>
struct Traits<LeavePairingSessionResponse> : EmptyResponseTraits<LeavePairingSessionResponse>
{
    static constexpr const char* element = "leavePairingSessionResponse";
    static constexpr const char* recordName = "LeavePairingSessionResponse";
};

} // namespace Detail
} // namespace ZvTavrinMessages
