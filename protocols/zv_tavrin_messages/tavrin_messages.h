// ZvTavrinMessages: pairing a room device (a tavrin) with a meetroom. Looking the device up,
// creating, fetching, joining, leaving and destroying pairing sessions, the user's own
// pairing-session items and the participant list of one session.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h, with one template
// family for the six request/response pairs):
// 1. Fill a request record and write it with writeRequest(out, &request).
// 2. Hand the answer to a ResponseHandler<Response> (tavrin_response_handlers.h).
// 3. Pairing-session items are read by PairingSessionReader, participant list entries (one
//    memberListEntry at a time) by PairingParticipantListEntryReader; getEntry refuses an item
//    without its required attributes. RequestReader<Request> serves the server side.
// Every JID and name a writer emits is escaped.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>
#include <string>

template <typename T> class TextBuffer;

namespace ZvTavrinMessages {

// Records.

struct CreatePairingSessionRequest
{
    std::string m_jid; // the device
    ZvGuid m_guid;     // the meetroom to pair it into
};

struct CreatePairingSessionResponse
{
    ZvGuid m_pairing;
    std::string m_jid;
    ZvGuid m_meetroom;
};

struct DestroyPairingSessionRequest
{
    ZvGuid m_pairing;
};

struct GetPairingSessionRequest
{
    std::string m_jid;
};

struct GetPairingSessionResponse
{
    std::string m_jid;
    ZvGuid m_pairing;
    ZvGuid m_meetroom;
};

struct JoinPairingSessionRequest
{
    ZvGuid m_pairing;
};

struct LeavePairingSessionRequest
{
    ZvGuid m_pairing;
};

enum TAVRIN_LOOKUP_KIND : int32_t {
    TAVRIN_LOOKUP_KIND_JID = 0,
    TAVRIN_LOOKUP_KIND_UID = 1,
};

struct TavrinLookupRequest
{
    std::string m_jid;
    uint32_t m_uid; // the device's numeric id
    TAVRIN_LOOKUP_KIND m_kind;
};

struct TavrinLookupResponse
{
    std::string m_jid;
    std::string m_name;
};

struct DestroyPairingSessionResponse
{
};
struct JoinPairingSessionResponse
{
};
struct LeavePairingSessionResponse
{
};

struct PairingParticipantListEntry
{
    std::string m_jid;
    std::string m_name;
    bool m_seen = false; // not on the wire: the participant list marks entries with it
};

// One item of the user's pairing-session node.
struct PairingSession
{
    // Both GUIDs all zero, both strings empty, both flags false.
    PairingSession();

    ZvGuid m_pairing;
    ZvGuid m_meetroom;
    std::string m_jid;
    std::string m_name;
    // Not on the wire: kept by the pairing-session receiver for its own bookkeeping.
    bool m_seen;
    bool m_active;
};

// The request/response family: a specialisation exists for each record above.

template <typename Request> void writeRequest(TextBuffer<char>* out, const Request* request);
template <typename Response> void writeResponse(TextBuffer<char>* out, const Response* response);

template <> void writeRequest(TextBuffer<char>* out, const CreatePairingSessionRequest* request);
template <> void writeRequest(TextBuffer<char>* out, const DestroyPairingSessionRequest* request);
template <> void writeRequest(TextBuffer<char>* out, const GetPairingSessionRequest* request);
template <> void writeRequest(TextBuffer<char>* out, const JoinPairingSessionRequest* request);
template <> void writeRequest(TextBuffer<char>* out, const LeavePairingSessionRequest* request);
template <> void writeRequest(TextBuffer<char>* out, const TavrinLookupRequest* request);
template <> void writeResponse(TextBuffer<char>* out, const CreatePairingSessionResponse* response);
template <>
void writeResponse(TextBuffer<char>* out, const DestroyPairingSessionResponse* response);
template <> void writeResponse(TextBuffer<char>* out, const GetPairingSessionResponse* response);
template <> void writeResponse(TextBuffer<char>* out, const JoinPairingSessionResponse* response);
template <> void writeResponse(TextBuffer<char>* out, const LeavePairingSessionResponse* response);
template <> void writeResponse(TextBuffer<char>* out, const TavrinLookupResponse* response);

// Reads one request (server side). The request is refused, with a line naming the reason, for
// a foreign root element, a malformed GUID or number, or a required attribute that is missing.
template <typename Request>
class RequestReader : public ZvMessageSet::MessageReader<RequestReader<Request>, Request>
{
public:
    typedef Xml::XmlParserClient::ElementAttribute ElementAttribute;
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_TAVRIN;
    // The request's element name (m_message is its name in the message set's description).
    static const char* const MESSAGE_NAME;
    static const char* const m_message;
    // "Unexpected element when parsing <record name>\n".
    static const char* const FOREIGN_ROOT_TEXT;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

extern template class RequestReader<CreatePairingSessionRequest>;
extern template class RequestReader<DestroyPairingSessionRequest>;
extern template class RequestReader<GetPairingSessionRequest>;
extern template class RequestReader<JoinPairingSessionRequest>;
extern template class RequestReader<LeavePairingSessionRequest>;
extern template class RequestReader<TavrinLookupRequest>;

// The participant list item of a pairing session: header, one entry per participant, footer.
void writePairingParticipantListHeader(TextBuffer<char>* out);
void writePairingParticipantListEntry(TextBuffer<char>* out,
                                      const PairingParticipantListEntry* entry);
void writePairingParticipantListFooter(TextBuffer<char>* out);

// Reads one memberListEntry element (the list hands it each entry subtree); refuses an entry
// without a jid.
class PairingParticipantListEntryReader
    : public ZvMessageSet::MessageReader<PairingParticipantListEntryReader,
                                         PairingParticipantListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_TAVRIN;
    static constexpr const char* MESSAGE_NAME = "memberListEntry";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr; // printed with the element's name

    PairingParticipantListEntryReader();
    // False before the first entry and for a refused one.
    bool getEntry(PairingParticipantListEntry* entry) const { return copyRecord(entry); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void foreignRoot(const char* name, unsigned long nameLength) override;
};

// A pairing-session item.
void writePairingSession(TextBuffer<char>* out, const PairingSession* session);

// Reads one pairing-session item; its permissions and capabilities children are skipped.
class PairingSessionReader
    : public ZvMessageSet::MessageReader<PairingSessionReader, PairingSession>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_TAVRIN;
    static constexpr const char* MESSAGE_NAME = "pairingSession";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr; // printed with the element's name

    // Nothing read yet: getEntry refuses.
    PairingSessionReader();
    // An item that ended inside its element (only a broken feeder does that) is reported and
    // refused; so is an item without any element (the previous item's record is not given
    // again).
    void payloadComplete() override;

    // False (and nothing copied) unless the item was a pairingSession with both GUIDs, a
    // non-empty jid and a name attribute. The reader never sets the two flags: they read false.
    bool getEntry(PairingSession* session) const { return copyRecord(session); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void foreignRoot(const char* name, unsigned long nameLength) override;

    bool m_rootSeen; // in the payload being read
};

} // namespace ZvTavrinMessages
