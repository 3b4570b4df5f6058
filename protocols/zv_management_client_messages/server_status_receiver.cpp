#include "protocols/zv_management_client_messages/server_status_receiver.h"

#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cassert>

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

ServerStatusReceiver::ServerStatusReceiver(Xmpp::CommonInterface* client, const char* server,
                                           const char* node)
    : m_client(client), m_registration(nullptr), m_state(RECEIVER_STATE_IDLE), m_up(), m_down()
{
    m_registration = m_client->addPubSubReceiveImpl(this, node, server, 0, __FILE__, __LINE__);
}

ServerStatusReceiver::~ServerStatusReceiver()
{
    assert(m_registration == NULL);
}

void ServerStatusReceiver::deregister()
{
    if (m_registration != nullptr) {
        Xmpp::PubSubReceiverRegistrationInterface* registration = m_registration;
        m_registration = nullptr;
        m_client->removePubSubReceive(registration, true);
    }
}

void ServerStatusReceiver::itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration,
                                        const char* from, unsigned long fromLength,
                                        const char* itemId, unsigned long itemIdLength)
{
    m_state = RECEIVER_STATE_GOT_ITEM;
}

void ServerStatusReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength,
                                        const ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    if (m_state == RECEIVER_STATE_GOT_ITEM) {
        if (elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                      "serverUp")) {
            m_up = ServerUpMessage();
            m_state = RECEIVER_STATE_IN_UP;
        } else if (elementIs(nameSpace, nameSpaceLength, name, nameLength,
                             ZV_NAMESPACE_MANAGEMENT_CLIENT, "serverDown")) {
            m_down.m_reason = SERVER_DOWN_REASON_UNKNOWN;
            m_state = RECEIVER_STATE_IN_DOWN;
        }
    } else if (m_state == RECEIVER_STATE_IN_DOWN && textIs(name, nameLength, "reason")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (!attributeIs(a, "type")) {
                continue;
            }
            // Exact words only; anything else leaves the reason unknown.
            if (textIs(a.m_value, a.m_valueLength, "shutdown")) {
                m_down.m_reason = SERVER_DOWN_REASON_SHUTDOWN;
            } else if (textIs(a.m_value, a.m_valueLength, "upgrade")) {
                m_down.m_reason = SERVER_DOWN_REASON_UPGRADE;
            }
        }
    }
}

void ServerStatusReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                      const char* name, unsigned long nameLength)
{
    if (m_state == RECEIVER_STATE_IN_DOWN && textIs(name, nameLength, "serverDown")) {
        m_state = RECEIVER_STATE_GOT_ITEM;
        serverDown(&m_down);
    } else if (m_state == RECEIVER_STATE_IN_UP && textIs(name, nameLength, "serverUp")) {
        m_state = RECEIVER_STATE_GOT_ITEM;
        serverUp(&m_up);
    }
}

void ServerStatusReceiver::payloadComplete()
{
    // The element that entered the up or down state has closed before its item can end (the
    // parser pairs tags), so any other state here is our own fault.
    assert(m_state == RECEIVER_STATE_GOT_ITEM);
    m_state = RECEIVER_STATE_IDLE;
}

void ServerStatusReceiver::payloadAborted()
{
    m_state = RECEIVER_STATE_IDLE;
}

} // namespace ZvManagementClientMessages
