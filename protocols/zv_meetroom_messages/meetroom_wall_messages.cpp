#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvMeetroomMessages {

using namespace ZvMessageSet;

namespace {

const char* const senderTypeWords[] = {"", "member", "participant", "lync", "api"};
const char* const messageTypeWords[] = {"normal", "edited", "deleted", "deleteRange"};

const unsigned SENDER_TYPE_COUNT = sizeof(senderTypeWords) / sizeof(senderTypeWords[0]);
const unsigned MESSAGE_TYPE_COUNT = sizeof(messageTypeWords) / sizeof(messageTypeWords[0]);

bool parseUnsigned64(uint64_t* out, const char* value, unsigned long length)
{
    uint64_t parsed;
    if (length == 0 || !parseToUnsigned(&parsed, value, length, 10)) {
        return false;
    }
    *out = parsed;
    return true;
}

bool parseSigned64(int64_t* out, const char* value, unsigned long length)
{
    int64_t parsed;
    if (length == 0 || !parseToSigned(&parsed, value, length)) {
        return false;
    }
    *out = parsed;
    return true;
}

template <typename Header>
void writeMessageElement(TextBuffer<char>* out, const Header* header, const ZvGuid* id)
{
    out->printf("<message");
    writeAttribute(out, "from", header->m_from);
    const char* type = meetroomMessageTypeToString(header->m_type);
    if (type != nullptr) {
        out->printf(" type=\"%s\"", type);
    }
    if (id != nullptr) {
        writeGuidAttribute(out, "id", id);
    }
    out->printf(" timestamp=\"%L64d\"", header->m_timestamp);
    if (header->m_firstMessage) {
        out->printf(" firstMessage=\"true\"");
    }
    writeOptionalAttribute(out, "displayName", header->m_displayName);
    const char* senderType = getSenderTypeText(header->m_senderType);
    if (senderType != nullptr) {
        out->printf(" senderType=\"%s\"", senderType);
    }
    if (header->m_rangeStart != 0) {
        out->printf(" rangeStart=\"%L64u\"", header->m_rangeStart);
    }
    if (header->m_rangeEnd != 0) {
        out->printf(" rangeEnd=\"%L64u\"", header->m_rangeEnd);
    }
    out->printf(" index=\"%L64u\">", header->m_index);
}

} // namespace

const char* getSenderTypeText(MEETROOM_MESSAGE_SENDER_TYPE type)
{
    unsigned index = unsigned(type);
    return index >= 1 && index < SENDER_TYPE_COUNT ? senderTypeWords[index] : nullptr;
}

MEETROOM_MESSAGE_SENDER_TYPE parseSenderType(const char* text, unsigned length)
{
    int index = wordIndexIgnoringCase(senderTypeWords, SENDER_TYPE_COUNT, text, length);
    return index < 0 ? MEETROOM_MESSAGE_SENDER_TYPE_NONE : MEETROOM_MESSAGE_SENDER_TYPE(index);
}

const char* meetroomMessageTypeToString(MEETROOM_MESSAGE_TYPE type)
{
    unsigned index = unsigned(type);
    return index < MESSAGE_TYPE_COUNT ? messageTypeWords[index] : nullptr;
}

// Writers.

void writeMeetroomMessagePostRequestHeader(TextBuffer<char>* out,
                                           const MeetroomMessagePostRequestHeader* header)
{
    out->printf("<postRequest xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "meetroom", &header->m_meetroom);
    if (!zv_guid_null(&header->m_messageId)) {
        writeGuidAttribute(out, "messageId", &header->m_messageId);
    }
    if (!zv_guid_null(&header->m_responseTo)) {
        writeGuidAttribute(out, "responseTo", &header->m_responseTo);
    }
    out->write('>');
}

void writeMeetroomMessageText(TextBuffer<char>* out, const char* text)
{
    writeEscaped(out, text);
}

void writeMeetroomMessageText(TextBuffer<char>* out, const char* text, unsigned long length)
{
    out->writeAsEscapedXml(text, length);
}

void writeMeetroomMessagePostRequestFooter(TextBuffer<char>* out)
{
    out->printf("</postRequest>");
}

void writeMeetroomMessagePostResponse(TextBuffer<char>* out,
                                      const MeetroomMessagePostResponse* response)
{
    out->printf("<postRequestResponse xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "id", &response->m_id);
    out->printf("/>");
}

void writeMeetroomMessageDeleteRequest(TextBuffer<char>* out,
                                       const MeetroomMessageDeleteRequest* request)
{
    out->printf("<deleteMessageRequest xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "meetroom", &request->m_meetroom);
    if (request->m_deleteAll) {
        out->printf(" deleteAll=\"true\"");
    }
    out->printf("/>");
}

void writeMeetroomMessageDeleteResponse(TextBuffer<char>* out,
                                        const MeetroomMessageDeleteResponse* response)
{
    out->printf("<deleteMessageResponse xmlns=\"%s\"/>", ZV_NAMESPACE_MEETROOM);
}

void writeMeetroomMessageGetRequest(TextBuffer<char>* out, const MeetroomMessageGetRequest* request)
{
    out->printf("<getMessages xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "meetroom", &request->m_meetroom);
    if (!zv_guid_null(&request->m_lastMessage)) {
        writeGuidAttribute(out, "lastMessage", &request->m_lastMessage);
    }
    out->printf(" maxMessages=\"%u\"/>", request->m_maxMessages);
}

void writeMeetroomMessageGetRequestResponse(TextBuffer<char>* out,
                                            const MeetroomMessageGetRequestResponse* response)
{
    out->printf("<fetching xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "sessionId", &response->m_sessionId);
    out->printf("/>");
}

void writeMeetroomMessageGetResponseHeader(TextBuffer<char>* out,
                                           const MeetroomMessageGetResponseHeader* header)
{
    out->printf("<messages xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "sessionId", &header->m_sessionId);
    if (header->m_failure) {
        out->printf(" failure=\"true\"");
    }
    if (header->m_sessionComplete || header->m_failure) {
        out->printf(" sessionComplete=\"true\"");
    }
    out->write('>');
}

void writeMeetroomMessageHeader(TextBuffer<char>* out, const MeetroomMessageHeader* header)
{
    writeMessageElement(out, header, &header->m_id);
}

void writeMeetroomMessageFooter(TextBuffer<char>* out)
{
    out->printf("</message>");
}

void writeMeetroomMessageGetResponseFooter(TextBuffer<char>* out)
{
    out->printf("</messages>");
}

void writeMeetroomMessageGetResponseResponse(TextBuffer<char>*,
                                             const MeetroomMessageGetResponseResponse*)
{
}

void writeMeetroomPubsubMessageHeader(TextBuffer<char>* out,
                                      const MeetroomPubsubMessageHeader* header)
{
    writeMessageElement(out, header, nullptr);
}

void writeMeetroomPubsubMessageFooter(TextBuffer<char>* out)
{
    out->printf("</message>");
}

// Readers.

void readMeetroomMessageAttributes(MeetroomMessageHeader* header,
                                   const Xml::XmlParserClient::ElementAttribute* attributes,
                                   unsigned int attributeCount, bool readId)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        bool parsed = true;
        if (attributeIs(a, "from")) {
            copyText(header->m_from, sizeof(header->m_from), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "displayName")) {
            copyText(header->m_displayName, sizeof(header->m_displayName), a.m_value,
                     a.m_valueLength);
        } else if (attributeIs(a, "type")) {
            int index = wordIndex(messageTypeWords, MESSAGE_TYPE_COUNT, a.m_value, a.m_valueLength);
            header->m_type =
                index < 0 ? MEETROOM_MESSAGE_TYPE_NORMAL : MEETROOM_MESSAGE_TYPE(index);
        } else if (attributeIs(a, "timestamp")) {
            parsed = parseSigned64(&header->m_timestamp, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "index")) {
            parsed = parseUnsigned64(&header->m_index, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "rangeStart")) {
            parsed = parseUnsigned64(&header->m_rangeStart, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "rangeEnd")) {
            parsed = parseUnsigned64(&header->m_rangeEnd, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "senderType")) {
            header->m_senderType = parseSenderType(a.m_value, unsigned(a.m_valueLength));
        } else if (attributeIs(a, "firstMessage")) {
            header->m_firstMessage = isTrue(a.m_value, a.m_valueLength);
        } else if (readId && attributeIs(a, "id")) {
            parsed = parseGuid(&header->m_id, a.m_value, a.m_valueLength);
        }
        if (!parsed) {
            printNamed("Failed to parse attribute %*.*s of meetroom message\n", a.m_name,
                       a.m_nameLength);
        }
    }
}

// MeetroomMessageGetResponseReader.

MeetroomMessageGetResponseReader::MeetroomMessageGetResponseReader()
    : m_state(PARSE_STATE_IDLE), m_depth(0), m_header(), m_message()
{
}

bool MeetroomMessageGetResponseReader::canHandleMessage(const char* nameSpace,
                                                        unsigned long nameSpaceLength,
                                                        const char* name, unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                     "messages");
}

void MeetroomMessageGetResponseReader::elementStart(const char* nameSpace,
                                                    unsigned long nameSpaceLength, const char* name,
                                                    unsigned long nameLength,
                                                    const ElementAttribute* attributes,
                                                    unsigned int attributeCount)
{
    if (m_depth > 0) {
        ++m_depth; // inside an element that is not ours, or inside a message
        return;
    }
    if (m_state == PARSE_STATE_IDLE) {
        if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
            ++m_depth;
            return;
        }
        m_header = MeetroomMessageGetResponseHeader();
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "sessionId")) {
                if (!parseGuid(&m_header.m_sessionId, a.m_value, a.m_valueLength)) {
                    printNamed("Failed to parse attribute %*.*s of meetroom messages\n", a.m_name,
                               a.m_nameLength);
                }
            } else if (attributeIs(a, "sessionComplete")) {
                m_header.m_sessionComplete = true;
            } else if (attributeIs(a, "failure")) {
                m_header.m_failure = true;
            }
        }
        m_state = PARSE_STATE_MESSAGES;
        headerReceived(&m_header);
        return;
    }
    if (m_state == PARSE_STATE_MESSAGES && textIs(name, nameLength, "message")) {
        m_message = MeetroomMessageHeader();
        readMeetroomMessageAttributes(&m_message, attributes, attributeCount, true);
        m_state = PARSE_STATE_MESSAGE;
        messageHeaderReceived(&m_message);
        return;
    }
    ++m_depth;
}

void MeetroomMessageGetResponseReader::bodyData(const char* text, unsigned long length)
{
    if (m_state == PARSE_STATE_MESSAGE && m_depth == 0) {
        messageBodyReceived(text, length);
    }
}

void MeetroomMessageGetResponseReader::elementEnd(const char*, unsigned long, const char*,
                                                  unsigned long)
{
    if (m_depth > 0) {
        --m_depth;
    } else if (m_state == PARSE_STATE_MESSAGE) {
        m_state = PARSE_STATE_MESSAGES;
        messageEnd();
    } else if (m_state == PARSE_STATE_MESSAGES) {
        m_state = PARSE_STATE_IDLE;
    }
}

void MeetroomMessageGetResponseReader::payloadComplete()
{
    payloadAborted();
}

void MeetroomMessageGetResponseReader::payloadAborted()
{
    m_state = PARSE_STATE_IDLE;
    m_depth = 0;
}

// MeetroomMessagePostRequestReader.

MeetroomMessagePostRequestReader::MeetroomMessagePostRequestReader()
    : m_inMessage(false), m_depth(0)
{
}

bool MeetroomMessagePostRequestReader::canHandleMessage(const char* nameSpace,
                                                        unsigned long nameSpaceLength,
                                                        const char* name, unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                     "postRequest");
}

void MeetroomMessagePostRequestReader::elementStart(const char* nameSpace,
                                                    unsigned long nameSpaceLength, const char* name,
                                                    unsigned long nameLength,
                                                    const ElementAttribute* attributes,
                                                    unsigned int attributeCount)
{
    if (m_depth++ > 0 || !canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
        return;
    }
    if (m_inMessage) {
        // Only one post per payload: a second one is the peer's fault, not ours.
        zv_printf("Second postRequest while a post is open: ignored\n");
        return;
    }
    MeetroomMessagePostRequestHeader header = MeetroomMessagePostRequestHeader();
    bool meetroomPresent = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        ZvGuid* field = nullptr;
        if (attributeIs(a, "meetroom")) {
            field = &header.m_meetroom;
            meetroomPresent = true;
        } else if (attributeIs(a, "messageId")) {
            field = &header.m_messageId;
        } else if (attributeIs(a, "responseTo")) {
            field = &header.m_responseTo;
        }
        if (field != nullptr && !parseGuid(field, a.m_value, a.m_valueLength)) {
            zv_guid_clear(field);
            printNamed("Failed to parse attribute %*.*s of post request\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (meetroomPresent) {
        m_inMessage = true;
        postStarted(&header);
    }
}

void MeetroomMessagePostRequestReader::bodyData(const char* text, unsigned long length)
{
    if (m_inMessage && m_depth == 1) {
        postData(text, length);
    }
}

void MeetroomMessagePostRequestReader::elementEnd(const char*, unsigned long, const char*,
                                                  unsigned long)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

void MeetroomMessagePostRequestReader::payloadComplete()
{
    m_depth = 0;
    if (m_inMessage) {
        m_inMessage = false;
        postEnd(true);
    }
}

void MeetroomMessagePostRequestReader::payloadAborted()
{
    m_depth = 0;
    if (m_inMessage) {
        m_inMessage = false;
        postEnd(false);
    }
}

// MeetroomMessageDeleteRequestReader.

void MeetroomMessageDeleteRequestReader::readRoot(const ElementAttribute* attributes,
                                                  unsigned attributeCount)
{
    bool meetroomPresent = false;
    bool meetroomParsed = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "meetroom")) {
            meetroomPresent = true;
            meetroomParsed = parseGuid(&m_record.m_meetroom, a.m_value, a.m_valueLength);
            if (!meetroomParsed) {
                printNamed("Invalid guid %*.*s in delete message request\n", a.m_value,
                           a.m_valueLength);
            }
        } else if (attributeIs(a, "deleteAll")) {
            m_record.m_deleteAll = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
        }
    }
    if (!meetroomPresent) {
        zv_printf("Missing meetroom in delete message request\n");
    }
    if (!meetroomParsed) {
        refuse();
    }
}

// MeetroomMessageGetRequestReader.

void MeetroomMessageGetRequestReader::readRoot(const ElementAttribute* attributes,
                                               unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        bool parsed = true;
        if (attributeIs(a, "meetroom")) {
            parsed = parseGuid(&m_record.m_meetroom, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "lastMessage")) {
            parsed = parseGuid(&m_record.m_lastMessage, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "maxMessages")) {
            parsed = parseUnsigned(&m_record.m_maxMessages, a.m_value, a.m_valueLength);
        }
        if (!parsed) {
            printNamed("Failed to parse attribute %*.*s of get messages request\n", a.m_name,
                       a.m_nameLength);
        }
    }
}

} // namespace ZvMeetroomMessages
