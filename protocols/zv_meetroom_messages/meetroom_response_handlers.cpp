#include "protocols/zv_meetroom_messages/meetroom_response_handlers.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvMeetroomMessages {

using namespace ZvMessageSet;

// MeetroomCreateResponseHandler.

MeetroomCreateResponseHandler::MeetroomCreateResponseHandler()
    : m_response(), m_depth(0), m_answered(false)
{
}

void MeetroomCreateResponseHandler::elementStart(const char* nameSpace,
                                                 unsigned long nameSpaceLength, const char* name,
                                                 unsigned long nameLength,
                                                 const ElementAttribute* attributes,
                                                 unsigned int attributeCount)
{
    if (m_depth++ > 0) {
        return;
    }
    m_answered = true;
    zv_guid_clear(&m_response.m_guid);
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                   "creating")) {
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
        zv_printf("Unexpected element when parsing MeetroomCreateResponse\n");
        return;
    }
    bool guidParsed = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid")) {
            guidParsed = parseGuid(&m_response.m_guid, a.m_value, a.m_valueLength);
            if (!guidParsed) {
                zv_guid_clear(&m_response.m_guid);
                printNamed("Invalid guid %*.*s in meetroom create response\n", a.m_value,
                           a.m_valueLength);
            }
        } else {
            printNamed("Unknown attribute %*.*s in meetroom create response\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!guidParsed) {
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
}

void MeetroomCreateResponseHandler::elementEnd(const char*, unsigned long, const char*,
                                               unsigned long)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

void MeetroomCreateResponseHandler::payloadComplete()
{
    if (m_condition == Xmpp::ERROR_CONDITION_NONE && !m_answered) {
        zv_printf("Unexpected element when parsing MeetroomCreateResponse\n");
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
    m_depth = 0;
    gotResponse();
}

Xmpp::ERROR_CONDITION
MeetroomCreateResponseHandler::getResponse(MeetroomCreateResponse* response) const
{
    *response = m_response;
    return m_condition;
}

// UriQueryResponseHandler.

UriQueryResponseHandler::UriQueryResponseHandler() : m_response(), m_depth(0), m_answered(false) {}

void UriQueryResponseHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength,
                                           const ElementAttribute* attributes,
                                           unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth == 0) {
        m_answered = true;
        if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                       "uriQuery")) {
            m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
            zv_printf("Unexpected element when parsing URI query response\n");
            return;
        }
        m_response.m_count = 0;
        return;
    }
    if (depth != 1 || !textIs(name, nameLength, "uri")) {
        return;
    }
    if (m_response.m_count >= UriQueryResponse::MAX_SLOTS) {
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
        zv_printf("Too many uri elements in URI query response\n");
        return;
    }
    UriQueryAnswer& slot = m_response.m_slots[m_response.m_count];
    slot = UriQueryAnswer();
    slot.m_status = URI_STATUS_INVALID;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "status")) {
            if (textIs(a.m_value, a.m_valueLength, "available")) {
                slot.m_status = URI_STATUS_AVAILABLE;
            } else if (textIs(a.m_value, a.m_valueLength, "clashSamemeetRoom")) {
                slot.m_status = URI_STATUS_CLASH_SAME_MEETROOM;
            } else if (textIs(a.m_value, a.m_valueLength, "clashOthermeetRoom")) {
                slot.m_status = URI_STATUS_CLASH_OTHER_MEETROOM;
            } else {
                slot.m_status = URI_STATUS_INVALID;
            }
        } else if (attributeIs(a, "snippet")) {
            copyText(slot.m_snippet, sizeof(slot.m_snippet), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "snippetBase")) {
            copyText(slot.m_snippetBase, sizeof(slot.m_snippetBase), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "hyperlink")) {
            copyText(slot.m_hyperlink, sizeof(slot.m_hyperlink), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "sipAddress")) {
            copyText(slot.m_sipAddress, sizeof(slot.m_sipAddress), a.m_value, a.m_valueLength);
        }
    }
    if (m_condition == Xmpp::ERROR_CONDITION_NONE) {
        ++m_response.m_count;
    }
}

void UriQueryResponseHandler::elementEnd(const char*, unsigned long, const char*, unsigned long)
{
    if (m_depth == 0) {
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
        return;
    }
    --m_depth;
}

void UriQueryResponseHandler::payloadComplete()
{
    if (m_condition == Xmpp::ERROR_CONDITION_NONE && !m_answered) {
        zv_printf("Unexpected element when parsing URI query response\n");
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
    reset();
    gotResponse();
}

void UriQueryResponseHandler::payloadAborted()
{
    reset();
    Xmpp::IqResponseHandler::payloadAborted();
}

Xmpp::ERROR_CONDITION UriQueryResponseHandler::getResponse(UriQueryResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvMeetroomMessages
