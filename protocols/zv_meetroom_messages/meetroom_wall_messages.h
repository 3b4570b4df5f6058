// ZvMeetroomMessages: the message board (wall) of a meetroom. Posting, deleting and fetching
// messages, the pages of older messages that the server pushes as IQs of its own, and the
// message header that the board's publish-subscribe items carry (meetroom_wall_receiver.h).
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Post: writeMeetroomMessagePostRequestHeader, the message text written escaped (in as many
//    pieces as wanted), writeMeetroomMessagePostRequestFooter; the answer goes to
//    MeetroomMessagePostResponseHandler (meetroom_wall_response_handlers.h).
// 2. Fetch: writeMeetroomMessageGetRequest; the answer (a session id) goes to
//    MeetroomMessageGetRequestResponseHandler; the page arrives later as a server request read by
//    a MeetroomMessageGetResponseReader, which delivers its header, then every message (header,
//    text, end) in document order.
// 3. The post, delete and get request readers serve the server side of the same set.
// Message texts, senders and display names are escaped by every writer.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvMeetroomMessages {

enum MEETROOM_MESSAGE_SENDER_TYPE : int32_t {
    MEETROOM_MESSAGE_SENDER_TYPE_NONE = 0,
    MEETROOM_MESSAGE_SENDER_TYPE_MEMBER = 1,
    MEETROOM_MESSAGE_SENDER_TYPE_PARTICIPANT = 2,
    MEETROOM_MESSAGE_SENDER_TYPE_LYNC = 3,
    MEETROOM_MESSAGE_SENDER_TYPE_API = 4,
};

enum MEETROOM_MESSAGE_TYPE : int32_t {
    MEETROOM_MESSAGE_TYPE_NORMAL = 0,
    MEETROOM_MESSAGE_TYPE_EDITED = 1,
    MEETROOM_MESSAGE_TYPE_DELETED = 2,
    MEETROOM_MESSAGE_TYPE_DELETE_RANGE = 3,
};

// Records.

struct MeetroomMessageHeader
{
    ZvGuid m_id;
    bool m_firstMessage; // the oldest message of the board
    MEETROOM_MESSAGE_TYPE m_type;
    char m_from[100];
    char m_displayName[201];
    int64_t m_timestamp;
    uint64_t m_index; // position on the board
    MEETROOM_MESSAGE_SENDER_TYPE m_senderType;
    uint64_t m_rangeStart; // first and last index deleted by a deleteRange message
    uint64_t m_rangeEnd;
};

// The header of a board item: the item id is the message GUID.
struct MeetroomPubsubMessageHeader
{
    bool m_firstMessage;
    MEETROOM_MESSAGE_TYPE m_type;
    char m_from[100];
    char m_displayName[201];
    int64_t m_timestamp;
    uint64_t m_index;
    MEETROOM_MESSAGE_SENDER_TYPE m_senderType;
    uint64_t m_rangeStart;
    uint64_t m_rangeEnd;
};

struct MeetroomMessagePostRequestHeader
{
    ZvGuid m_meetroom;
    ZvGuid m_messageId;  // all zero: not given
    ZvGuid m_responseTo; // all zero: not given
};

struct MeetroomMessagePostResponse
{
    ZvGuid m_id;
};

struct MeetroomMessageDeleteRequest
{
    ZvGuid m_meetroom;
    bool m_deleteAll;
};

struct MeetroomMessageDeleteResponse
{
};

struct MeetroomMessageGetRequest
{
    ZvGuid m_meetroom;
    ZvGuid m_lastMessage; // all zero: from the newest message
    uint32_t m_maxMessages;
};

struct MeetroomMessageGetRequestResponse
{
    ZvGuid m_sessionId;
};

struct MeetroomMessageGetResponseHeader
{
    ZvGuid m_sessionId;
    bool m_sessionComplete;
    bool m_failure;
};

struct MeetroomMessageGetResponseResponse
{
};

// Enumeration words.

// "member", "participant", "lync" or "api"; NULL for any other value.
const char* getSenderTypeText(MEETROOM_MESSAGE_SENDER_TYPE type);
// The four words ignoring case; anything else gives MEETROOM_MESSAGE_SENDER_TYPE_NONE.
MEETROOM_MESSAGE_SENDER_TYPE parseSenderType(const char* text, unsigned length);
// "normal", "edited", "deleted" or "deleteRange"; NULL for any other value.
const char* meetroomMessageTypeToString(MEETROOM_MESSAGE_TYPE type);

// Writers: append the message's XML to the buffer; they never fail (overflow shows in the
// buffer's counts).

// Leaves postRequest open: the escaped text and the footer follow.
void writeMeetroomMessagePostRequestHeader(TextBuffer<char>* out,
                                           const MeetroomMessagePostRequestHeader* header);
// The message text (or a piece of it), escaped. A piece should end between UTF-8 characters:
// a character cut at its end is replaced.
void writeMeetroomMessageText(TextBuffer<char>* out, const char* text);
void writeMeetroomMessageText(TextBuffer<char>* out, const char* text, unsigned long length);
void writeMeetroomMessagePostRequestFooter(TextBuffer<char>* out);
void writeMeetroomMessagePostResponse(TextBuffer<char>* out,
                                      const MeetroomMessagePostResponse* response);
void writeMeetroomMessageDeleteRequest(TextBuffer<char>* out,
                                       const MeetroomMessageDeleteRequest* request);
void writeMeetroomMessageDeleteResponse(TextBuffer<char>* out,
                                        const MeetroomMessageDeleteResponse* response);
void writeMeetroomMessageGetRequest(TextBuffer<char>* out,
                                    const MeetroomMessageGetRequest* request);
void writeMeetroomMessageGetRequestResponse(TextBuffer<char>* out,
                                            const MeetroomMessageGetRequestResponse* response);
// A page: its header, per message writeMeetroomMessageHeader + text + writeMeetroomMessageFooter,
// then its footer.
void writeMeetroomMessageGetResponseHeader(TextBuffer<char>* out,
                                           const MeetroomMessageGetResponseHeader* header);
void writeMeetroomMessageHeader(TextBuffer<char>* out, const MeetroomMessageHeader* header);
void writeMeetroomMessageFooter(TextBuffer<char>* out);
void writeMeetroomMessageGetResponseFooter(TextBuffer<char>* out);
// The client answers a page with an empty result: writes nothing.
void writeMeetroomMessageGetResponseResponse(TextBuffer<char>* out,
                                             const MeetroomMessageGetResponseResponse* response);
// A board item: the message element without id and without a namespace declaration.
void writeMeetroomPubsubMessageHeader(TextBuffer<char>* out,
                                      const MeetroomPubsubMessageHeader* header);
void writeMeetroomPubsubMessageFooter(TextBuffer<char>* out);

// Reads the attributes of a message element into a header (already cleared by the caller); id
// is read only when readId. Malformed values are reported in one line each and read as 0.
void readMeetroomMessageAttributes(MeetroomMessageHeader* header,
                                   const Xml::XmlParserClient::ElementAttribute* attributes,
                                   unsigned int attributeCount, bool readId);

// Reads a page of older messages (a server request). Derive and implement the four callbacks;
// they run on the thread that parses, in document order.
class MeetroomMessageGetResponseReader : public Xml::XmlParserClient
{
public:
    MeetroomMessageGetResponseReader();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // Both start the next page afresh (a message cut off gets no messageEnd).
    void payloadComplete() override;
    void payloadAborted() override;

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);

    virtual void headerReceived(const MeetroomMessageGetResponseHeader* header) = 0;
    virtual void messageHeaderReceived(const MeetroomMessageHeader* header) = 0;
    virtual void messageBodyReceived(const char* text, unsigned long length) = 0;
    virtual void messageEnd() = 0;

private:
    enum PARSE_STATE {
        PARSE_STATE_IDLE = 0,
        PARSE_STATE_MESSAGES = 1,
        PARSE_STATE_MESSAGE = 2,
    };
    PARSE_STATE m_state;
    unsigned m_depth; // elements open below the one that set the state are skipped
    MeetroomMessageGetResponseHeader m_header;
    MeetroomMessageHeader m_message;
};

// Server side: reads a post. Derive and implement the three callbacks.
class MeetroomMessagePostRequestReader : public Xml::XmlParserClient
{
public:
    MeetroomMessagePostRequestReader();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);

    virtual void postStarted(const MeetroomMessagePostRequestHeader* header) = 0;
    virtual void postData(const char* text, unsigned long length) = 0;
    // true when the payload completed, false when it was aborted.
    virtual void postEnd(bool complete) = 0;

private:
    bool m_inMessage;
    unsigned m_depth;
};

// Server side: refuses a meetroom that is missing or does not parse. Only the outermost element
// is read.
class MeetroomMessageDeleteRequestReader
    : public ZvMessageSet::MessageReader<MeetroomMessageDeleteRequestReader,
                                         MeetroomMessageDeleteRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "deleteMessageRequest";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing MeetroomMessageDeleteRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Server side: malformed values are reported and read as 0; only a foreign root refuses.
class MeetroomMessageGetRequestReader
    : public ZvMessageSet::MessageReader<MeetroomMessageGetRequestReader, MeetroomMessageGetRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEETROOM;
    static constexpr const char* MESSAGE_NAME = "getMessages";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing MeetroomMessageGetRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvMeetroomMessages
