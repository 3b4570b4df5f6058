// ZvMeetroomMessages: what the client says to the server about meetrooms (persistent meeting
// rooms): create, edit and destroy a meetroom, add and remove members, the URI availability
// query, and the two publish-subscribe lists (the user's meetrooms, the members of one meetroom).
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill a request record and write it with writeXxxRequest into the request's TextBuffer.
// 2. Hand the answer's payload to its response handler (meetroom_response_handlers.h).
// 3. The list items are read one entry at a time: the list object hands each meetroomListEntry
//    (memberListEntry) subtree to a MeetroomListEntryReader (MeetroomMemberListEntryReader) and
//    takes the record with getEntry, which refuses an entry without its required attribute.
// 4. The request readers serve the server side of the same set.
// Every text a writer emits is escaped, JIDs and server names included, so any record writes
// well-formed XML.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvMeetroomMessages {

// Records.

struct MeetroomCreateRequest
{
    char m_name[100];
    bool m_uriPresent; // the uri attribute is sent, also when empty
    bool m_uriExact;
    char m_uri[100];
    char m_passcode[100];
    bool m_assignDialIn;
};

struct MeetroomCreateResponse
{
    ZvGuid m_guid;
};

struct MeetroomEditRequest
{
    ZvGuid m_guid;
    char m_name[100];  // empty: not sent
    bool m_uriPresent; // an empty uri is never sent
    bool m_uriExact;
    char m_uri[100];
    bool m_passcodePresent; // the passcode attribute is sent, also when empty
    char m_passcode[100];
    bool m_assignDialIn;
};

struct MeetroomDestroyRequest
{
    ZvGuid m_guid;
};

struct MeetroomEditResponse
{
};
struct MeetroomDestroyResponse
{
};
struct AddMeetroomMemberResponse
{
};
struct RemoveMeetroomMemberResponse
{
};

struct AddMeetroomMemberRequest
{
    ZvGuid m_meetroomGuid;
    char m_jid[256];
};

struct RemoveMeetroomMemberRequest
{
    ZvGuid m_meetroomGuid;
    char m_jid[256];
};

struct MeetroomMemberPermissions
{
    bool m_destroy;
    bool m_changeName;
    bool m_changeUri;
    bool m_changeDialInNumber;
    bool m_changePasscode;
    bool m_addRemoveMembers;
    bool m_removeSelf;
    bool m_postMessages;
    bool m_deleteAllMessages;
};

struct MeetroomListEntry
{
    char m_name[256];
    ZvGuid m_guid;
    char m_pubsub[256]; // the publish-subscribe server of the meetroom's nodes; may be empty
    bool m_member;
    bool m_administrator;
    bool m_permissionsPresent;
    MeetroomMemberPermissions m_permissions;
    bool m_brandingPresent;
    ZvGuid m_callBrandingId;
    bool m_messageBoardEnabled;
};

struct MeetroomMemberListEntry
{
    char m_name[256];
    char m_jid[256];
    bool m_member;
    bool m_administrator;
};

struct UriQuerySlot
{
    char m_uri[256];
    bool m_uriIsHint; // a name offered as a hint rather than a URI
};

struct UriQueryRequest
{
    enum { MAX_SLOTS = 2 };
    ZvGuid m_meetroomGuid; // all zero: not about an existing meetroom
    UriQuerySlot m_slots[MAX_SLOTS];
    uint32_t m_count;
};

enum URI_STATUS : int32_t {
    URI_STATUS_AVAILABLE = 0,
    URI_STATUS_INVALID = 1,
    URI_STATUS_CLASH_SAME_MEETROOM = 2,
    URI_STATUS_CLASH_OTHER_MEETROOM = 3,
};

struct UriQueryAnswer
{
    URI_STATUS m_status;
    char m_snippet[256];
    char m_snippetBase[256];
    char m_hyperlink[256];
    char m_sipAddress[256];
};

struct UriQueryResponse
{
    enum { MAX_SLOTS = 2 };
    UriQueryAnswer m_slots[MAX_SLOTS];
    uint32_t m_count;
};

// Writers: append the message's XML to the buffer; they never fail (overflow shows in the
// buffer's counts). Counts beyond an array's size are written as the size.

void writeMeetroomCreateRequest(TextBuffer<char>* out, const MeetroomCreateRequest* request);
void writeMeetroomCreateResponse(TextBuffer<char>* out, const MeetroomCreateResponse* response);
void writeMeetroomEditRequest(TextBuffer<char>* out, const MeetroomEditRequest* request);
void writeMeetroomDestroyRequest(TextBuffer<char>* out, const MeetroomDestroyRequest* request);
void writeAddMeetroomMemberRequest(TextBuffer<char>* out, const AddMeetroomMemberRequest* request);
void writeRemoveMeetroomMemberRequest(TextBuffer<char>* out,
                                      const RemoveMeetroomMemberRequest* request);
// The answers of edit, destroy, add and remove are empty IQ results: these write nothing.
void writeMeetroomEditResponse(TextBuffer<char>* out, const MeetroomEditResponse* response);
void writeMeetroomDestroyResponse(TextBuffer<char>* out, const MeetroomDestroyResponse* response);
void writeAddMeetroomMemberResponse(TextBuffer<char>* out,
                                    const AddMeetroomMemberResponse* response);
void writeRemoveMeetroomMemberResponse(TextBuffer<char>* out,
                                       const RemoveMeetroomMemberResponse* response);
void writeUriQueryRequest(TextBuffer<char>* out, const UriQueryRequest* request);
void writeUriQueryResponse(TextBuffer<char>* out, const UriQueryResponse* response);

// The meetroom list item: header, one entry per meetroom, footer.
void writeMeetroomListEntryHeader(TextBuffer<char>* out, const char* serverName);
void writeMeetroomListEntry(TextBuffer<char>* out, const MeetroomListEntry* entry);
void writeMeetroomListEntryFooter(TextBuffer<char>* out);
// The member list item of one meetroom.
void writeMeetroomMemberListHeader(TextBuffer<char>* out);
void writeMeetroomMemberListEntry(TextBuffer<char>* out, const MeetroomMemberListEntry* entry);
void writeMeetroomMemberListFooter(TextBuffer<char>* out);

// The status word of a URI query answer; NULL for a value outside the enumeration.
const char* uriStatusToString(URI_STATUS status);

// List entry readers (client side).

// Reads a permissions element into the caller's record (the entry reader uses it for the
// permissions child of a meetroom list entry).
class MeetroomMemberPermissionsReader : public Xml::XmlParserClient
{
public:
    explicit MeetroomMemberPermissionsReader(MeetroomMemberPermissions* permissions);
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { m_depth = 0; }
    void payloadAborted() override { m_depth = 0; }

    bool failed() const { return m_error; }

private:
    MeetroomMemberPermissions* m_permissions;
    unsigned m_depth;
    bool m_error;
};

// Reads one meetroomListEntry; refuses an entry without a guid that parses.
class MeetroomListEntryReader
    : public ZvMessageSet::MessageReader<MeetroomListEntryReader, MeetroomListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "meetroomListEntry";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing MeetroomListEntry\n";

    // getEntry is false before the first entry and for a refused one.
    MeetroomListEntryReader();
    // Both also finish a permissions element left open.
    void payloadComplete() override;
    void payloadAborted() override;

    bool getEntry(MeetroomListEntry* entry) const { return copyRecord(entry); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;
    void finishPermissions();

    MeetroomMemberPermissionsReader m_permissionsReader;
    bool m_inPermissions;
};

// Reads one memberListEntry; refuses an entry without a jid.
class MeetroomMemberListEntryReader
    : public ZvMessageSet::MessageReader<MeetroomMemberListEntryReader, MeetroomMemberListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "memberListEntry";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr; // printed with the element's name

    MeetroomMemberListEntryReader();
    // False before the first entry and for a refused one.
    bool getEntry(MeetroomMemberListEntry* entry) const { return copyRecord(entry); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void foreignRoot(const char* name, unsigned long nameLength) override;
};

// Request readers (the server side of the conversation, built with the set). The pattern of
// every reader is in protocols/zv_messages_common/message_reader.h.

// The meetroom child carries the attributes; another child refuses the request.
class MeetroomCreateRequestReader
    : public ZvMessageSet::MessageReader<MeetroomCreateRequestReader, MeetroomCreateRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "meetroomCreate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing MeetroomCreateRequest\n";

private:
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
};

// Refuses a meetroom child without a guid that parses, and an edit without a meetroom child.
class MeetroomEditRequestReader
    : public ZvMessageSet::MessageReader<MeetroomEditRequestReader, MeetroomEditRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "meetroomEdit";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing MeetroomEditRequest\n";

    MeetroomEditRequestReader();
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    bool getRequest(MeetroomEditRequest* request) const;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;

    bool m_guidParsed;
};

class MeetroomDestroyRequestReader
    : public ZvMessageSet::MessageReader<MeetroomDestroyRequestReader, MeetroomDestroyRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "meetroomDestroy";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing meetroom destroy request\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class AddMeetroomMemberRequestReader
    : public ZvMessageSet::MessageReader<AddMeetroomMemberRequestReader, AddMeetroomMemberRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "addMember";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing AddMeetroomMemberRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class RemoveMeetroomMemberRequestReader
    : public ZvMessageSet::MessageReader<RemoveMeetroomMemberRequestReader,
                                         RemoveMeetroomMemberRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "removeMember";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing RemoveMeetroomMemberRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Refuses a third uri and a meetroomGuid that does not parse.
class UriQueryRequestReader
    : public ZvMessageSet::MessageReader<UriQueryRequestReader, UriQueryRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "uriQuery";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing URI query request\n";

    void reset() { payloadAborted(); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
};

} // namespace ZvMeetroomMessages
