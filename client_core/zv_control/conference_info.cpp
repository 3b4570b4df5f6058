#include "client_core/zv_control/conference_info.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

ConferenceInfoReceiver::ConferenceInfoReceiver(const ZvGuid* conference, bool configured,
                                               ConferenceInfoEventHandler* handler,
                                               ::Xmpp::CommonInterface* client,
                                               const char* pubsubServer, bool suspended)
    : m_state(RECEIVER_STATE_IDLE), m_depth(0), m_parser(), m_handler(handler), m_client(client),
      m_conference(*conference), m_configured(configured), m_pubsubServer(),
      m_pubsubRegistration(nullptr)
{
    zv_string_copy(m_pubsubServer, sizeof(m_pubsubServer), pubsubServer ? pubsubServer : "");
    if (!suspended)
        suspend(false);
}

ConferenceInfoReceiver::~ConferenceInfoReceiver()
{
    assert(!m_pubsubRegistration);
}

void ConferenceInfoReceiver::suspend(bool suspended)
{
    if (suspended && m_pubsubRegistration) {
        m_client->removePubSubReceive(m_pubsubRegistration, true);
        m_pubsubRegistration = nullptr;
    } else if (!suspended && !m_pubsubRegistration) {
        char node[256];
        zv_sprintf(node, sizeof(node), "%s/%G/%s",
                   m_configured ? ZV_SERVER_NAMESPACE_BASE "/management/configured_conferences"
                                : ZV_SERVER_NAMESPACE_BASE "/management/conferences",
                   &m_conference, "info");
        m_pubsubRegistration =
            m_client->addPubSubReceiveImpl(this, node, m_pubsubServer, 0, __FILE__, __LINE__);
    }
}

void ConferenceInfoReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*, const char*,
                                          unsigned long, const char*, unsigned long)
{
    m_state = RECEIVER_STATE_GOT_ITEM;
    m_depth = 0;
}

void ConferenceInfoReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned int attributeCount)
{
    const unsigned depth = m_depth++;
    switch (m_state) {
    case RECEIVER_STATE_IDLE:
        break;
    case RECEIVER_STATE_GOT_ITEM:
        if (depth == 0 && ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                                  ZV_NAMESPACE_MANAGEMENT_CLIENT, "conferenceInfo"))
            m_state = RECEIVER_STATE_IN_INFO;
        break;
    case RECEIVER_STATE_IN_INFO:
        if (depth == 1 && ZvMessageSet::textIs(name, nameLength, "conferenceInfo")) {
            m_state = RECEIVER_STATE_IN_RECORD;
            m_parser.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                  attributeCount);
        }
        break;
    case RECEIVER_STATE_IN_RECORD:
        m_parser.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                              attributeCount);
        break;
    }
}

void ConferenceInfoReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVER_STATE_IN_RECORD)
        m_parser.bodyData(text, length);
}

void ConferenceInfoReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength)
{
    if (m_depth > 0)
        --m_depth;
    if (m_state == RECEIVER_STATE_IN_RECORD) {
        m_parser.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (m_depth == 1) {
            m_state = RECEIVER_STATE_IN_INFO;
            ZvManagementClientMessages::ConferenceInfo info;
            if (m_parser.getInfo(&info))
                m_handler->infoReceived(&info);
        }
    } else if (m_state == RECEIVER_STATE_IN_INFO && m_depth == 0) {
        m_state = RECEIVER_STATE_GOT_ITEM;
    }
}

void ConferenceInfoReceiver::goIdle()
{
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
}

void ConferenceInfoReceiver::payloadComplete()
{
    goIdle();
}

void ConferenceInfoReceiver::payloadAborted()
{
    goIdle();
}

ConferenceInfoReceiverInterface*
createConferenceInfoReceiver(const ZvGuid* conference, bool configured,
                             ConferenceInfoEventHandler* handler, ::Xmpp::CommonInterface* client,
                             const char* pubsubServer, bool suspended)
{
    return new ConferenceInfoReceiver(conference, configured, handler, client, pubsubServer,
                                      suspended);
}

void deleteConferenceInfoReceiver(ConferenceInfoReceiverInterface* receiver)
{
    if (!receiver)
        return;
    receiver->suspend(true);
    delete receiver;
}

} // namespace ZvControl
} // namespace ClientCore
