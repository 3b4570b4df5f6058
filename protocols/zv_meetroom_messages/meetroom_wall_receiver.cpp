#include "protocols/zv_meetroom_messages/meetroom_wall_receiver.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cassert>
#include <cstring>

namespace ZvMeetroomMessages {

using namespace ZvMessageSet;

MeetroomWallReceiver::MeetroomWallReceiver(const ZvGuid* meetroom, Xmpp::CommonInterface* client,
                                           const char* pubsubServer, bool noHistory)
    : m_meetroom(*meetroom), m_client(client), m_server(), m_noHistory(noHistory),
      m_registration(nullptr), m_state(RECEIVE_STATE_IDLE), m_depth(0), m_messageStarted(false),
      m_itemId(), m_header()
{
    if (pubsubServer != nullptr) {
        copyText(m_server, sizeof(m_server), pubsubServer, std::strlen(pubsubServer));
    }
}

MeetroomWallReceiver::~MeetroomWallReceiver()
{
    assert(m_registration == NULL);
}

void MeetroomWallReceiver::suspend(bool suspended)
{
    if (suspended) {
        if (m_registration != nullptr) {
            m_client->removePubSubReceive(m_registration, true);
            m_registration = nullptr;
        }
        return;
    }
    if (m_registration != nullptr) {
        return;
    }
    char node[256];
    TextBuffer<char> buffer(node, sizeof(node));
    buffer.printf("%s/%G/%s", ZV_NAMESPACE_MEETROOM, &m_meetroom, "messageBoard");
    m_registration =
        m_client->addPubSubReceiveImpl(this, node, m_server[0] != '\0' ? m_server : nullptr,
                                       m_noHistory ? 0 : HISTORY_ITEMS, __FILE__, __LINE__);
}

void MeetroomWallReceiver::destroyWithoutUnsubscribe()
{
    if (m_registration != nullptr) {
        m_client->removePubSubReceive(m_registration, false);
        m_registration = nullptr;
    }
}

void MeetroomWallReceiver::itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char*,
                                        unsigned long, const char* itemId,
                                        unsigned long itemIdLength)
{
    m_state = RECEIVE_STATE_ITEM;
    m_depth = 0;
    m_messageStarted = false;
    zv_guid_clear(&m_itemId);
    if (itemId == nullptr || !parseGuid(&m_itemId, itemId, itemIdLength)) {
        printNamed("Message board item id %*.*s is not a message guid\n",
                   itemId != nullptr ? itemId : "", itemIdLength);
    }
}

void MeetroomWallReceiver::elementStart(const char*, unsigned long, const char* name,
                                        unsigned long nameLength,
                                        const ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    // One message per item: the item id names it.
    if (m_state != RECEIVE_STATE_ITEM || depth != 0 || m_messageStarted ||
        !textIs(name, nameLength, "message")) {
        return;
    }
    m_header = MeetroomMessageHeader();
    m_header.m_id = m_itemId;
    readMeetroomMessageAttributes(&m_header, attributes, attributeCount, false);
    m_state = RECEIVE_STATE_MESSAGE;
    m_messageStarted = true;
    messageStarted(&m_header);
}

void MeetroomWallReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVE_STATE_MESSAGE && m_depth == 1) {
        messageData(text, length);
    }
}

void MeetroomWallReceiver::elementEnd(const char*, unsigned long, const char*, unsigned long)
{
    if (m_depth == 0) {
        return;
    }
    if (--m_depth == 0 && m_state == RECEIVE_STATE_MESSAGE) {
        m_state = RECEIVE_STATE_ITEM;
    }
}

void MeetroomWallReceiver::payloadComplete()
{
    if (m_state == RECEIVE_STATE_MESSAGE) {
        zv_printf("Message board item ended inside its message: discarded\n");
    } else if (m_state == RECEIVE_STATE_ITEM && m_messageStarted) {
        messageEnd();
    }
    payloadAborted();
}

void MeetroomWallReceiver::payloadAborted()
{
    m_state = RECEIVE_STATE_IDLE;
    m_depth = 0;
    m_messageStarted = false;
}

} // namespace ZvMeetroomMessages
