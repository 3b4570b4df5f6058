#include "protocols/xmpp/roster.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <cstring>
#include <strings.h>

namespace Xmpp {

namespace {

const char ROSTER_NAMESPACE[] = "jabber:iq:roster";
const unsigned ROSTER_REQUEST_BUFFER = 1024;

} // namespace

Roster::Roster(CommonInterface* common, RosterEventHandler* handler, bool connected)
    : m_common(common), m_handler(handler), m_registration(nullptr), m_state(PARSE_STATE_IDLE),
      m_jidLength(0), m_subscription(ROSTER_SUBSCRIPTION_NONE), m_remove(false),
      m_pendingSubscribe(false)
{
    m_jid[0] = '\0';
    m_registration = m_common->registerIqHandlerImpl(this, ROSTER_NAMESPACE, __FILE__, __LINE__);
    if (connected) {
        xmppConnected();
    }
}

Roster::~Roster()
{
    if (m_registration) {
        m_common->deregisterIqHandler(m_registration);
    }
}

void Roster::xmppConnected()
{
    char id[CommonInterface::IQ_ID_LENGTH + 1];
    CommonInterface::generateId(id, CommonInterface::IQ_ID_LENGTH);
    id[CommonInterface::IQ_ID_LENGTH] = '\0';
    static const char QUERY[] = "<query xmlns='jabber:iq:roster'/>";
    m_common->sendIq(id, CommonInterface::IQ_ID_LENGTH, IQ_TYPE_GET, QUERY, sizeof(QUERY) - 1,
                     static_cast<IqResponseHandler*>(this), nullptr);
    if (m_handler) {
        m_handler->xmppConnectionUp();
    }
}

void Roster::xmppDisconnected(DISCONNECT_REASON reason)
{
    m_state = PARSE_STATE_IDLE;
    if (m_handler) {
        m_handler->xmppConnectionDown(reason);
    }
}

bool Roster::sendItem(const char* payload, unsigned long length)
{
    char id[CommonInterface::IQ_ID_LENGTH + 1];
    CommonInterface::generateId(id, CommonInterface::IQ_ID_LENGTH);
    id[CommonInterface::IQ_ID_LENGTH] = '\0';
    return m_common->sendIq(id, CommonInterface::IQ_ID_LENGTH, IQ_TYPE_SET, payload, length,
                            static_cast<IqResponseHandler*>(this), nullptr);
}

bool Roster::addRosterItem(const char* jid, const char* name, const char** groups, unsigned count)
{
    char data[ROSTER_REQUEST_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<query xmlns='%s'><item jid='", ROSTER_NAMESPACE);
    // Escaped although a valid JID needs no escaping: a resource may hold any character.
    buffer.writeAsEscapedXml(jid);
    buffer.write('\'');
    if (name && name[0]) {
        buffer.printf(" name='");
        buffer.writeAsEscapedXml(name);
        buffer.write('\'');
    }
    if (count == 0) {
        buffer.printf("/>");
    } else {
        buffer.write('>');
        for (unsigned i = 0; i < count; ++i) {
            buffer.printf("<group>");
            buffer.writeAsEscapedXml(groups[i]);
            buffer.printf("</group>");
        }
        buffer.printf("</item>");
    }
    buffer.printf("</query>");
    // A cut request would be malformed XML: send nothing rather than half an item.
    if (buffer.getRequestedLength() > buffer.getLength()) {
        zv_printf("Roster item for %s too long to send\n", jid);
        return false;
    }
    return sendItem(buffer.getBuffer(), buffer.getLength());
}

bool Roster::removeRosterItem(const char* jid)
{
    char data[ROSTER_REQUEST_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<query xmlns='%s'><item jid='", ROSTER_NAMESPACE);
    buffer.writeAsEscapedXml(jid);
    buffer.printf("' subscription='remove'/></query>");
    if (buffer.getRequestedLength() > buffer.getLength()) {
        zv_printf("Roster item for %s too long to send\n", jid);
        return false;
    }
    return sendItem(buffer.getBuffer(), buffer.getLength());
}

bool Roster::pushFromOwnAccount(const char* from, unsigned long fromLength) const
{
    // RFC 6121 section 2.1.6: a push without "from" comes from the user's own account; one that
    // names any other entity must not be processed.
    if (fromLength == 0) {
        return true;
    }
    char bare[MAX_JID * 3];
    unsigned long bareLength = m_common->getBareJid(bare, sizeof(bare));
    return bareLength != 0 && bareLength == fromLength && strncasecmp(bare, from, fromLength) == 0;
}

void Roster::requestReceived()
{
    const char* from = nullptr;
    unsigned long fromLength = 0;
    const char* id = nullptr;
    unsigned long idLength = 0;
    m_common->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, &id, &idLength);
    if (!pushFromOwnAccount(from, fromLength)) {
        zv_printf("Roster push from %.*s refused: not the user's own account\n", int(fromLength),
                  from);
        m_common->sendIqError(nullptr, 0, from, fromLength, id, idLength,
                              ERROR_CONDITION_SERVICE_UNAVAILABLE);
        m_state = PARSE_STATE_REFUSED;
        return;
    }
    m_state = PARSE_STATE_PUSH_RECEIVED;
}

void Roster::resultReceived(void* userData)
{
    IqResponseHandler::resultReceived(userData);
    m_state = PARSE_STATE_RESULT_RECEIVED;
}

void Roster::elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                          unsigned long nameLength, const ElementAttribute* attributes,
                          unsigned int attributeCount)
{
    switch (m_state) {
    case PARSE_STATE_PUSH_RECEIVED:
    case PARSE_STATE_RESULT_RECEIVED:
        if (textIs(name, nameLength, "query")) {
            m_state = PARSE_STATE_IN_QUERY;
        }
        break;
    case PARSE_STATE_IN_QUERY:
        if (textIs(name, nameLength, "item")) {
            m_state = PARSE_STATE_IN_ITEM;
            m_jidLength = copyAttribute(m_jid, sizeof(m_jid), attributes, attributeCount, "jid");
            m_subscription = ROSTER_SUBSCRIPTION_NONE;
            m_remove = false;
            m_pendingSubscribe = false;
            const XmlAttribute* subscription =
                findAttribute(attributes, attributeCount, "subscription");
            if (subscription) {
                const char* value = subscription->m_value;
                unsigned long length = subscription->m_valueLength;
                if (textIs(value, length, "to")) {
                    m_subscription = ROSTER_SUBSCRIPTION_TO;
                } else if (textIs(value, length, "from")) {
                    m_subscription = ROSTER_SUBSCRIPTION_FROM;
                } else if (textIs(value, length, "both")) {
                    m_subscription = ROSTER_SUBSCRIPTION_BOTH;
                } else if (textIs(value, length, "remove")) {
                    m_remove = true;
                }
            }
            const XmlAttribute* ask = findAttribute(attributes, attributeCount, "ask");
            m_pendingSubscribe = ask && textIs(ask->m_value, ask->m_valueLength, "subscribe");
        }
        break;
    case PARSE_STATE_IN_ITEM:
        if (textIs(name, nameLength, "group")) {
            m_state = PARSE_STATE_IN_GROUP;
        }
        break;
    default:
        break;
    }
}

void Roster::elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                        unsigned long nameLength)
{
    switch (m_state) {
    case PARSE_STATE_IN_GROUP:
        if (textIs(name, nameLength, "group")) {
            m_state = PARSE_STATE_IN_ITEM;
        }
        break;
    case PARSE_STATE_IN_ITEM:
        if (textIs(name, nameLength, "item")) {
            m_state = PARSE_STATE_IN_QUERY;
            if (m_handler && m_jidLength != 0) {
                if (m_remove) {
                    m_handler->rosterParticipantRemoved(m_jid, m_jidLength);
                }
                if (m_pendingSubscribe || m_subscription == ROSTER_SUBSCRIPTION_TO ||
                    m_subscription == ROSTER_SUBSCRIPTION_BOTH) {
                    m_handler->rosterParticipantAdded(m_jid, m_jidLength, m_subscription, nullptr,
                                                      0);
                }
            }
        }
        break;
    case PARSE_STATE_IN_QUERY:
        if (textIs(name, nameLength, "query")) {
            m_state = PARSE_STATE_IDLE;
        }
        break;
    default:
        break;
    }
}

void Roster::payloadComplete()
{
    PARSE_STATE state = m_state;
    m_state = PARSE_STATE_IDLE;
    const char* from = nullptr;
    unsigned long fromLength = 0;
    const char* id = nullptr;
    unsigned long idLength = 0;
    IQ_TYPE type = IQ_TYPE_ERROR;
    m_common->getCurrentIq(&from, &fromLength, nullptr, nullptr, &type, &id, &idLength);
    const bool answer = type == IQ_TYPE_RESULT || type == IQ_TYPE_ERROR;

    if (state == PARSE_STATE_REFUSED || state == PARSE_STATE_RESULT_RECEIVED) {
        // A refused push was answered already; a result without a query reports nothing.
    } else if (state != PARSE_STATE_IDLE) {
        zv_printf("Roster payload complete in unexpected state %u\n", unsigned(state));
    } else if (type == IQ_TYPE_RESULT) {
        if (m_handler) {
            m_handler->rosterListComplete();
        }
    } else if (type == IQ_TYPE_SET) {
        m_common->sendIq(nullptr, 0, id, idLength, IQ_TYPE_RESULT, nullptr, 0, nullptr, nullptr);
    }
    if (answer) {
        gotResponse();
    }
}

void Roster::payloadAborted()
{
    m_state = PARSE_STATE_IDLE;
}

} // namespace Xmpp
