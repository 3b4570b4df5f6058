// The presence and message traffic of Xmpp::Common: sending presence, the presence queue and
// chat messages, and reading incoming presence and message stanzas (with the publish-subscribe
// events that messages carry, handed to the PubSubService).
#include "protocols/xmpp/xmpp_common.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_number_parse.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/pubsub_namespaces.h"
#include "protocols/xmpp/pubsub_service.h"
#include "protocols/xmpp/xmpp_lock.h"
#include "protocols/xmpp/xmpp_network.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Xmpp {

namespace {

const unsigned PRESENCE_BUFFER = 512;
// Room for the longest own presence: a 255-byte status whose every byte needs an entity.
const unsigned OWN_PRESENCE_BUFFER = 2048;
const unsigned MESSAGE_BUFFER = 1024;
const unsigned long MAX_BODY = 131072;
const unsigned long MAX_SUBJECT = 1024;
// Body bytes escaped into one piece of MESSAGE_BUFFER bytes.
const unsigned long BODY_RUN = (MESSAGE_BUFFER - 1) / 6;

const char CHAT_STATES_NAMESPACE[] = "http://jabber.org/protocol/chatstates";

const char* const CHAT_TYPE_WORDS[] = {"normal", "chat", "error", "groupchat", "headline"};
const char* const CHAT_STATE_NAMES[] = {"active", "inactive", "gone", "composing", "paused"};

// How many of the first n bytes of text can be kept without cutting a UTF-8 character: a cut
// that falls on a continuation byte moves back to the start of that character.
unsigned long characterBoundary(const char* text, unsigned long n, unsigned long length)
{
    if (n >= length)
        return length;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Appends counted text to a terminated field of size bytes, cutting at a character boundary.
void appendToField(char* field, unsigned long size, const char* text, unsigned long length)
{
    unsigned long used = std::strlen(field);
    unsigned long room = size - 1 - used;
    unsigned long n = characterBoundary(text, room, length);
    std::memcpy(field + used, text, n);
    field[used + n] = '\0';
}

// Appends to a heap text of at most limit bytes; text beyond the limit is dropped. A failed
// allocation empties the text and drops the rest of it (a text with a hole would be wrong).
void appendToHeap(char** text, unsigned long* length, bool* dropped, unsigned long limit,
                  const char* data, unsigned long dataLength)
{
    if (*dropped || *length >= limit)
        return;
    unsigned long n = characterBoundary(data, limit - *length, dataLength);
    if (n == 0)
        return;
    char* grown = static_cast<char*>(std::realloc(*text, *length + n));
    if (!grown) {
        std::free(*text);
        *text = nullptr;
        *length = 0;
        *dropped = true;
        return;
    }
    std::memcpy(grown + *length, data, n);
    *text = grown;
    *length += n;
}

bool fits(const TextBuffer<char>& buffer)
{
    return buffer.getRequestedLength() == buffer.getLength();
}

} // namespace

// ---- Sending presence -------------------------------------------------------------------------

bool Common::sendPresence(const char* to, unsigned long toLength, const char* id,
                          unsigned long idLength, const char* type)
{
    if (!m_network)
        return false;
    char data[PRESENCE_BUFFER];
    TextBuffer<char> presence(data, sizeof(data));
    presence.stringCopyTerminated("<presence to=\"");
    if (to)
        presence.writeAsEscapedXml(to, toLength);
    presence.stringCopyTerminated("\" id=\"");
    if (id)
        presence.writeAsEscapedXml(id, idLength);
    presence.stringCopyTerminated("\" type=\"");
    if (type)
        presence.writeAsEscapedXml(type);
    presence.stringCopyTerminated("\" />");
    // A cut stanza would not be well-formed and would end the stream.
    if (!fits(presence))
        return false;
    return m_network->send(presence.getBuffer(), presence.getLength(),
                           Network::MESSAGE_TYPE_ORDINARY, false);
}

bool Common::sendPresenceProbe(const char* to, unsigned long toLength, const char* id,
                               unsigned long idLength)
{
    return sendPresence(to, toLength, id, idLength, "probe");
}

bool Common::sendPresenceSubscriptionRequest(const char* to, unsigned long toLength, const char* id,
                                             unsigned long idLength)
{
    return sendPresence(to, toLength, id, idLength, "subscribe");
}

bool Common::sendPresenceSubscriptionResponse(const char* to, unsigned long toLength,
                                              const char* id, unsigned long idLength, bool accept)
{
    return sendPresence(to, toLength, id, idLength, accept ? "subscribed" : "unsubscribed");
}

bool Common::suspendRxPresence(bool suspend)
{
    static const char kEnable[] = "<query xmlns='google:queue'><enable/></query>";
    static const char kDisable[] = "<query xmlns='google:queue'><disable/></query>";
    char id[IQ_ID_LENGTH + 1];
    generateId(id, IQ_ID_LENGTH);
    const char* payload = suspend ? kEnable : kDisable;
    return sendIq(id, IQ_ID_LENGTH, IQ_TYPE_SET, payload, std::strlen(payload), nullptr, nullptr);
}

bool Common::flushRxPresence()
{
    static const char kFlush[] = "<query xmlns='google:queue'><flush/></query>";
    char id[IQ_ID_LENGTH + 1];
    generateId(id, IQ_ID_LENGTH);
    return sendIq(id, IQ_ID_LENGTH, IQ_TYPE_SET, kFlush, sizeof(kFlush) - 1, nullptr, nullptr);
}

void Common::setPresence(PRESENCE_STATE state, const char* status)
{
    {
        XMPP_LOCK(lock, m_presenceMutex);
        m_presenceState = state;
        m_status[0] = '\0';
        if (status)
            appendToField(m_status, sizeof(m_status), status, std::strlen(status));
    }
    transmitPresence();
}

void Common::transmitPresence()
{
    static const char* const kShow[] = {nullptr, "xa", "away", "dnd", nullptr, "chat"};
    PRESENCE_STATE state;
    char status[sizeof(m_status)];
    {
        XMPP_LOCK(lock, m_presenceMutex);
        state = m_presenceState;
        std::memcpy(status, m_status, sizeof(status));
    }
    if (state == PRESENCE_STATE_NONE || !xmppConnected() || !m_network)
        return;
    char data[OWN_PRESENCE_BUFFER];
    TextBuffer<char> presence(data, sizeof(data));
    presence.stringCopyTerminated("<presence>");
    if (static_cast<unsigned>(state) < 6 && kShow[state]) {
        presence.stringCopyTerminated("<show>");
        presence.stringCopyTerminated(kShow[state]);
        presence.stringCopyTerminated("</show>");
    }
    if (status[0]) {
        // The status is the user's own (translated) text: escaped, unlike the bare insertion
        // that would let a '<' break the stanza.
        presence.stringCopyTerminated("<status>");
        presence.writeAsEscapedXml(status);
        presence.stringCopyTerminated("</status>");
    }
    m_serviceDiscovery.writePresenceNode(&presence);
    presence.stringCopyTerminated("</presence>");
    if (fits(presence))
        m_network->send(presence.getBuffer(), presence.getLength(), Network::MESSAGE_TYPE_ORDINARY,
                        false);
}

bool Common::sendUnavailablePresence()
{
    static const char kUnavailable[] = "<presence type=\"unavailable\"/>";
    return m_network && m_network->send(kUnavailable, sizeof(kUnavailable) - 1,
                                        Network::MESSAGE_TYPE_ORDINARY, false);
}

// ---- Sending messages -------------------------------------------------------------------------

bool Common::sendMessage(const char* from, unsigned long fromLength, const char* to,
                         unsigned long toLength, CHAT_TYPE type, const char* body)
{
    return sendMessage(from, fromLength, to, toLength, type, body, body ? std::strlen(body) : 0);
}

bool Common::sendMessage(const char* from, unsigned long fromLength, const char* to,
                         unsigned long toLength, CHAT_TYPE type, const char* body,
                         unsigned long bodyLength)
{
    if (!xmppConnected() || !m_network)
        return false;
    // A NUL ends the body, as it ends any text the escaper writes.
    bodyLength = body ? strnlen(body, bodyLength) : 0;
    unsigned typeIndex = static_cast<unsigned>(type);
    if (typeIndex >= sizeof(CHAT_TYPE_WORDS) / sizeof(CHAT_TYPE_WORDS[0]))
        return false;
    char data[MESSAGE_BUFFER];
    TextBuffer<char> header(data, sizeof(data));
    header.stringCopyTerminated("<message ");
    if (from && fromLength) {
        header.stringCopyTerminated("from=\"");
        header.writeAsEscapedXml(from, fromLength);
        header.stringCopyTerminated("\" ");
    }
    header.stringCopyTerminated("to=\"");
    if (to)
        header.writeAsEscapedXml(to, toLength);
    header.stringCopyTerminated("\" type=\"");
    header.stringCopyTerminated(CHAT_TYPE_WORDS[typeIndex]);
    header.stringCopyTerminated("\"><body>");
    if (!fits(header))
        return false;
    unsigned handle = m_network->sendStart(header.getBuffer(), header.getLength(),
                                           Network::MESSAGE_TYPE_ORDINARY, false);
    if (!handle)
        return false;

    // The body in pieces of at most one buffer: each piece escapes at most BODY_RUN bytes
    // (an entity is at most 6 bytes), cut between characters so that the escaper never sees
    // a broken UTF-8 sequence.
    bool sent = true;
    unsigned long used = 0;
    while (sent && used < bodyLength) {
        unsigned long run = characterBoundary(body + used, BODY_RUN, bodyLength - used);
        if (run == 0) // no character starts in the run: let the escaper replace the byte
            run = 1;
        TextBuffer<char> piece(data, sizeof(data));
        piece.writeAsEscapedXml(body + used, run);
        used += run;
        sent = m_network->sendPart(handle, piece.getBuffer(), piece.getLength());
    }
    // The stanza is closed even after a failed piece: an open streamed stanza would hold back
    // every later message.
    static const char kEnd[] = "</body></message>";
    bool ended = m_network->sendEnd(handle, kEnd, sizeof(kEnd) - 1);
    return sent && ended;
}

// ---- Receiving presence -----------------------------------------------------------------------

bool Common::currentPresenceValid() const
{
    THREAD_STATE state = m_threadState.load();
    if (!m_writingDebug)
        ZV_ASSERT(zv_mutex_get_status(m_currentMutex) != ZvMutexStatus_DefinitelyNotLocked);
    return state >= THREAD_STATE_PRESENCE && state <= THREAD_STATE_PRESENCE_PRIORITY;
}

bool Common::currentMessageValid() const
{
    THREAD_STATE state = m_threadState.load();
    if (!m_writingDebug)
        ZV_ASSERT(zv_mutex_get_status(m_currentMutex) != ZvMutexStatus_DefinitelyNotLocked);
    return state >= THREAD_STATE_MESSAGE && state <= THREAD_STATE_PUBSUB_ITEM;
}

void Common::beginPresence(const ElementAttribute* attributes, unsigned int attributeCount)
{
    XMPP_LOCK(lock, m_currentMutex);
    m_threadState = THREAD_STATE_PRESENCE;
    std::memset(&m_presence, 0, sizeof(m_presence));
    copyAttribute(m_presence.id, sizeof(m_presence.id), attributes, attributeCount, "id");
    copyAttribute(m_presence.from, sizeof(m_presence.from), attributes, attributeCount, "from");
    const XmlAttribute* type = findAttribute(attributes, attributeCount, "type");
    if (type)
        m_presence.type = textIs(type->m_value, type->m_valueLength, "unavailable") ? 3
                          : textIs(type->m_value, type->m_valueLength, "subscribe") ? 2
                                                                                    : 1;
}

void Common::presenceElementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                  const char* name, unsigned long nameLength,
                                  const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_depth != 3)
        return;
    XMPP_LOCK(lock, m_currentMutex);
    if (textIs(name, nameLength, "c") && textIs(nameSpace, nameSpaceLength, CAPS_NAMESPACE)) {
        const XmlAttribute* hash = findAttribute(attributes, attributeCount, "hash");
        m_presence.capsHashIsSha1 = hash && textIs(hash->m_value, hash->m_valueLength, "sha-1");
        copyAttribute(m_presence.capsNode, sizeof(m_presence.capsNode), attributes, attributeCount,
                      "node");
        copyAttribute(m_presence.capsVer, sizeof(m_presence.capsVer), attributes, attributeCount,
                      "ver");
    } else if (textIs(name, nameLength, "show")) {
        m_threadState = THREAD_STATE_PRESENCE_SHOW;
    } else if (textIs(name, nameLength, "status")) {
        m_threadState = THREAD_STATE_PRESENCE_STATUS;
    } else if (textIs(name, nameLength, "priority")) {
        m_threadState = THREAD_STATE_PRESENCE_PRIORITY;
    }
}

void Common::presenceBodyData(const char* text, unsigned long length)
{
    // Only the text of the child itself, not of elements nested in it.
    if (m_depth != 3)
        return;
    XMPP_LOCK(lock, m_currentMutex);
    switch (m_threadState.load()) {
    case THREAD_STATE_PRESENCE_SHOW:
        appendToField(m_presence.show, sizeof(m_presence.show), text, length);
        break;
    case THREAD_STATE_PRESENCE_STATUS:
        appendToField(m_presence.status, sizeof(m_presence.status), text, length);
        break;
    case THREAD_STATE_PRESENCE_PRIORITY:
        appendToField(m_presence.priority, sizeof(m_presence.priority), text, length);
        break;
    default:
        break;
    }
}

void Common::presenceElementEnd()
{
    if (m_depth == 3) {
        m_threadState = THREAD_STATE_PRESENCE;
        return;
    }
    if (m_depth != 2)
        return;
    // Only the receive thread writes the record, so it is read here without the lock: the
    // handler is called with no stack lock held.
    PresenceEventHandler* handler = m_presenceHandler.load();
    const CurrentPresence& p = m_presence;
    if (handler && (p.type == 0 || p.type == 3)) {
        PresenceData data;
        data.state = PRESENCE_STATE_AVAILABLE;
        if (p.type == 3)
            data.state = PRESENCE_STATE_NONE;
        else if (std::strcmp(p.show, "away") == 0)
            data.state = PRESENCE_STATE_AWAY;
        else if (std::strcmp(p.show, "chat") == 0)
            data.state = PRESENCE_STATE_CHAT;
        else if (std::strcmp(p.show, "dnd") == 0)
            data.state = PRESENCE_STATE_DND;
        else if (std::strcmp(p.show, "xa") == 0)
            data.state = PRESENCE_STATE_XA;
        int8_t priority = 0;
        if (!parseToSigned(&priority, p.priority, std::strlen(p.priority)))
            priority = 0;
        data.priority = priority;
        data.status = p.status;
        CapsData caps = {p.capsHashIsSha1, p.capsNode, p.capsVer};
        const char* slash = std::strchr(p.from, '/');
        if (slash)
            handler->presenceReceived(p.from, slash - p.from, slash + 1, std::strlen(slash + 1),
                                      &data, &caps);
        else
            handler->presenceReceived(p.from, std::strlen(p.from), nullptr, 0, &data, &caps);
    } else if (handler && p.type == 2) {
        handler->subscriptionRequest(p.from, std::strlen(p.from), p.id, std::strlen(p.id));
    }
    m_threadState = THREAD_STATE_READY;
}

// ---- Receiving messages -----------------------------------------------------------------------

void Common::beginMessage(const ElementAttribute* attributes, unsigned int attributeCount)
{
    bool feed;
    {
        XMPP_LOCK(lock, m_handlerMutex);
        feed = m_pubsub->hasRegistrations();
    }
    // Nobody listens: the stanza is skipped.
    if (!feed && !m_messageHandler.load())
        return;
    {
        XMPP_LOCK(lock, m_currentMutex);
        discardMessageLocked();
        m_threadState = THREAD_STATE_MESSAGE;
        std::memset(&m_message, 0, sizeof(m_message));
        m_message.timeStamp = static_cast<long>(time(nullptr));
        copyAttribute(m_message.id, sizeof(m_message.id), attributes, attributeCount, "id");
        copyAttribute(m_message.to, sizeof(m_message.to), attributes, attributeCount, "to");
        copyAttribute(m_message.from, sizeof(m_message.from), attributes, attributeCount, "from");
        const XmlAttribute* type = findAttribute(attributes, attributeCount, "type");
        m_message.chat = type && textIs(type->m_value, type->m_valueLength, "chat");
        m_message.pubSubFeed = feed;
    }
    if (feed)
        m_pubsub->beginMessage(m_message.from, std::strlen(m_message.from));
}

void Common::messageElementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength,
                                 const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (m_message.pubSubFeed)
        m_pubsub->eventParser()->elementStart(nameSpace, nameSpaceLength, name, nameLength,
                                              attributes, attributeCount);
    if (m_depth != 3)
        return;
    XMPP_LOCK(lock, m_currentMutex);
    if (textIs(name, nameLength, "body")) {
        m_threadState = THREAD_STATE_MESSAGE_BODY;
    } else if (textIs(name, nameLength, "subject")) {
        m_threadState = THREAD_STATE_MESSAGE_SUBJECT;
    } else if (textIs(name, nameLength, "thread")) {
        m_threadState = THREAD_STATE_MESSAGE_THREAD;
    } else if (textIs(name, nameLength, "delay")) {
        const XmlAttribute* stamp = findAttribute(attributes, attributeCount, "stamp");
        if (stamp)
            m_message.timeStamp = parseXep82DateTime(stamp->m_value, stamp->m_valueLength);
        m_threadState = THREAD_STATE_MESSAGE_DELAY;
    } else if (textIs(nameSpace, nameSpaceLength, CHAT_STATES_NAMESPACE)) {
        for (unsigned i = 0; i < sizeof(CHAT_STATE_NAMES) / sizeof(CHAT_STATE_NAMES[0]); ++i)
            if (textIs(name, nameLength, CHAT_STATE_NAMES[i]))
                m_message.chatState = static_cast<CHAT_STATE>(i + 1);
    } else if (textIs(name, nameLength, "event") &&
               textIs(nameSpace, nameSpaceLength, PUBSUB_EVENT_NAMESPACE)) {
        m_threadState = THREAD_STATE_PUBSUB_EVENT;
    }
}

void Common::messageBodyData(const char* text, unsigned long length)
{
    if (m_message.pubSubFeed && m_depth >= 3)
        m_pubsub->eventParser()->bodyData(text, length);
    if (m_depth != 3)
        return;
    XMPP_LOCK(lock, m_currentMutex);
    switch (m_threadState.load()) {
    case THREAD_STATE_MESSAGE_BODY:
        appendToHeap(&m_message.body, &m_message.bodyLength, &m_message.bodyDropped, MAX_BODY, text,
                     length);
        break;
    case THREAD_STATE_MESSAGE_SUBJECT:
        appendToHeap(&m_message.subject, &m_message.subjectLength, &m_message.subjectDropped,
                     MAX_SUBJECT, text, length);
        break;
    case THREAD_STATE_MESSAGE_THREAD:
        appendToField(m_message.thread, sizeof(m_message.thread), text, length);
        break;
    default:
        break;
    }
}

void Common::messageElementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                               const char* name, unsigned long nameLength)
{
    if (m_depth > 2) {
        if (m_message.pubSubFeed)
            m_pubsub->eventParser()->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (m_depth == 3)
            m_threadState = THREAD_STATE_MESSAGE;
        return;
    }
    if (m_message.pubSubFeed)
        m_pubsub->eventParser()->payloadComplete();

    char* body;
    unsigned long bodyLength;
    char* subject;
    unsigned long subjectLength;
    {
        XMPP_LOCK(lock, m_currentMutex);
        body = m_message.body;
        bodyLength = m_message.bodyLength;
        subject = m_message.subject;
        subjectLength = m_message.subjectLength;
        m_message.body = nullptr;
        m_message.subject = nullptr;
        m_message.bodyLength = m_message.subjectLength = 0;
        m_threadState = THREAD_STATE_READY;
    }
    // The record stays as it is until the next message, which only this thread begins.
    const CurrentMessage& m = m_message;
    MessageEventHandler* handler = m_messageHandler.load();
    if (handler && m.chatState != CHAT_STATE_NONE)
        handler->chatStateReceived(m.from, std::strlen(m.from), m.chatState);
    if (handler && body) {
        handler->messageReceived(m.from, std::strlen(m.from), m.to, std::strlen(m.to), m.id,
                                 std::strlen(m.id), m.chat ? CHAT_TYPE_CHAT : CHAT_TYPE_NORMAL,
                                 body, bodyLength, subject, subjectLength, m.thread,
                                 std::strlen(m.thread), m.timeStamp);
        return;
    }
    std::free(body);
    std::free(subject);
}

void Common::discardMessageLocked()
{
    std::free(m_message.body);
    std::free(m_message.subject);
    m_message.body = nullptr;
    m_message.subject = nullptr;
    m_message.bodyLength = m_message.subjectLength = 0;
}

void Common::abortMessage()
{
    THREAD_STATE state = m_threadState.load();
    if (state >= THREAD_STATE_MESSAGE && state <= THREAD_STATE_PUBSUB_ITEM &&
        m_message.pubSubFeed) {
        m_message.pubSubFeed = false;
        m_pubsub->eventParser()->payloadAborted();
    }
}

void Common::writeStanzaDebug(TextWriter* writer)
{
    if (currentMessageValid()) {
        writer->printf("Message state:\n");
        writer->printf("  from: %s\n", m_message.from);
        writer->printf("  pubsub feed: %s\n", m_message.pubSubFeed ? "yes" : "no");
    } else if (currentPresenceValid()) {
        writer->printf("Presence state:\n");
        writer->printf("  from: %s\n", m_presence.from);
        writer->printf("  type: %u\n", m_presence.type);
    }
}

// ---- Publish-subscribe ------------------------------------------------------------------------

PubSubSenderInterface* Common::createPubSubSender(const char* service, const char* node,
                                                  const PubSubConfiguration* configuration,
                                                  bool reconfigureIfExists, bool alwaysRecreate)
{
    return m_pubsub->createPubSubSender(service, node, configuration, reconfigureIfExists,
                                        alwaysRecreate);
}

PubSubSenderInterface* Common::createPepSender(const char* node,
                                               const PubSubConfiguration* configuration,
                                               bool reconfigureIfExists, bool alwaysRecreate,
                                               const char* service)
{
    return m_pubsub->createPepSender(node, configuration, reconfigureIfExists, alwaysRecreate,
                                     service);
}

PubSubReceiverRegistrationInterface*
Common::addPubSubReceiveImpl(PubSubReceiverHandler* handler, const char* node, const char* service,
                             unsigned maxItems, const char* file, unsigned line)
{
    return m_pubsub->addPubSubReceiveImpl(handler, node, service, maxItems, file, line);
}

void Common::removePubSubReceive(PubSubReceiverRegistrationInterface* registration,
                                 bool unsubscribe)
{
    m_pubsub->removePubSubReceive(registration, unsubscribe);
}

} // namespace Xmpp
