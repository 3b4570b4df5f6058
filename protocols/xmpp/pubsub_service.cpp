#include "protocols/xmpp/pubsub_service.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/pubsub_namespaces.h"
#include "protocols/xmpp/pubsub_sender.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/xmpp/xmpp_lock.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <cassert>
#include <cstring>
#include <new>
#include <strings.h>

namespace Xmpp {

namespace {

const unsigned REQUEST_BUFFER = 1024;
const unsigned FULL_JID_BUFFER = 322;
const char REGISTRATION_TAG[] = "XMPP PubSub receiver registration";

bool sameText(const char* a, unsigned long aLength, const char* b)
{
    return aLength == std::strlen(b) && std::memcmp(a, b, aLength) == 0;
}

// Whether the stanza's sender is the given JID, ignoring case and any resource of the sender.
bool senderIs(const char* from, unsigned long fromLength, const char* jid, unsigned long jidLength)
{
    const char* bare = nullptr;
    unsigned long bareLength = 0;
    splitJid(&bare, &bareLength, nullptr, nullptr, from, fromLength);
    return jidLength != 0 && bareLength == jidLength && strncasecmp(bare, jid, jidLength) == 0;
}

bool sendRequest(CommonInterface* common, const char* service, IQ_TYPE type,
                 const TextBuffer<char>& payload, IqResponseHandler* handler)
{
    if (payload.getRequestedLength() > payload.getLength()) {
        return false;
    }
    char id[CommonInterface::IQ_ID_LENGTH + 1];
    CommonInterface::generateId(id, CommonInterface::IQ_ID_LENGTH);
    return common->sendIq(service, std::strlen(service), id, CommonInterface::IQ_ID_LENGTH, type,
                          payload.getBuffer(), payload.getLength(), handler, nullptr);
}

} // namespace

PubSubReceiverHandler::~PubSubReceiverHandler()
{
    assert(m_registrations.empty());
}

// Registration.

PubSubReceiverRegistration::PubSubReceiverRegistration(PubSubService* owner,
                                                       PubSubReceiverHandler* handler,
                                                       const char* node, const char* service,
                                                       unsigned maxItems, const char* file,
                                                       unsigned line)
    : m_owner(owner), m_maxItems(maxItems), m_file(file), m_line(line), m_handler(handler),
      m_references(OWNER_REFERENCE), m_destroying(false), m_state(PARSE_STATE_IDLE), m_depth(0),
      m_previous(nullptr), m_next(nullptr)
{
    zv_string_copy(m_node, sizeof(m_node), node);
    zv_string_copy(m_service, sizeof(m_service), service ? service : "");
}

PubSubReceiverRegistration::~PubSubReceiverRegistration() = default;

bool PubSubReceiverRegistration::subscribe(bool unsubscribe)
{
    char jid[FULL_JID_BUFFER];
    if (m_owner->common()->getFullJid(jid, sizeof(jid)) == 0) {
        jid[0] = '\0';
    }
    char data[REQUEST_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><%s node='", PUBSUB_NAMESPACE,
                  unsubscribe ? "unsubscribe" : "subscribe");
    buffer.writeAsEscapedXml(m_node);
    buffer.printf("' jid='");
    buffer.writeAsEscapedXml(jid);
    buffer.printf("'/></pubsub>");
    return sendRequest(m_owner->common(), m_service, IQ_TYPE_SET, buffer, nullptr);
}

bool PubSubReceiverRegistration::requestPastItems(unsigned maxItems)
{
    char data[REQUEST_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><items node='", PUBSUB_NAMESPACE);
    buffer.writeAsEscapedXml(m_node);
    buffer.write('\'');
    if (maxItems != ALL_ITEMS) {
        buffer.printf(" max_items='%u'", maxItems);
    }
    buffer.printf("/></pubsub>");
    // The reference is taken first: the answer may come back on the receive thread at once.
    m_references.fetch_add(1, std::memory_order_relaxed);
    if (!sendRequest(m_owner->common(), m_service, IQ_TYPE_GET, buffer, this)) {
        dropAnswerReference();
        return false;
    }
    return true;
}

void PubSubReceiverRegistration::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                              const char* name, unsigned long nameLength,
                                              const ElementAttribute* attributes,
                                              unsigned int attributeCount)
{
    if (!m_handler) {
        return;
    }
    switch (m_state) {
    case PARSE_STATE_IDLE:
        if (textIs(name, nameLength, "pubsub") &&
            textIs(nameSpace, nameSpaceLength, PUBSUB_NAMESPACE)) {
            m_state = PARSE_STATE_IN_PUBSUB;
        }
        break;
    case PARSE_STATE_IN_PUBSUB:
        if (textIs(name, nameLength, "items")) {
            m_state = PARSE_STATE_IN_ITEMS;
        }
        break;
    case PARSE_STATE_IN_ITEMS:
        if (textIs(name, nameLength, "item")) {
            const XmlAttribute* id = findAttribute(attributes, attributeCount, "id");
            const char* from = nullptr;
            unsigned long fromLength = 0;
            m_owner->common()->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
            m_state = PARSE_STATE_IN_ITEM;
            m_depth = 0;
            m_handler->itemReceived(this, from, fromLength, id ? id->m_value : nullptr,
                                    id ? id->m_valueLength : 0);
        }
        break;
    case PARSE_STATE_IN_ITEM:
        ++m_depth;
        m_handler->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                attributeCount);
        break;
    }
}

void PubSubReceiverRegistration::bodyData(const char* text, unsigned long length)
{
    if (m_handler && m_state == PARSE_STATE_IN_ITEM) {
        m_handler->bodyData(text, length);
    }
}

void PubSubReceiverRegistration::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength)
{
    if (!m_handler) {
        return;
    }
    switch (m_state) {
    case PARSE_STATE_IN_ITEM:
        if (m_depth > 0) {
            --m_depth;
            m_handler->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        } else {
            // The parser pairs start and end tags, so the end at depth 0 is the item's own.
            m_state = PARSE_STATE_IN_ITEMS;
            m_handler->payloadComplete();
        }
        break;
    case PARSE_STATE_IN_ITEMS:
        m_state = PARSE_STATE_IN_PUBSUB;
        m_handler->itemRequestComplete();
        break;
    case PARSE_STATE_IN_PUBSUB:
        m_state = PARSE_STATE_IDLE;
        break;
    case PARSE_STATE_IDLE:
        break;
    }
}

void PubSubReceiverRegistration::abortItem()
{
    if (m_handler && m_state == PARSE_STATE_IN_ITEM) {
        m_handler->payloadAborted();
    }
    m_state = PARSE_STATE_IDLE;
}

void PubSubReceiverRegistration::payloadAborted()
{
    abortItem();
    IqResponseHandler::payloadAborted();
}

void PubSubReceiverRegistration::gotResponse()
{
    m_state = PARSE_STATE_IDLE;
    dropAnswerReference();
}

void PubSubReceiverRegistration::dropAnswerReference()
{
    // A request whose sending failed while the connection dropped may be reported both as
    // unanswered and as unsent: the count of requests never goes below zero.
    unsigned count = m_references.load(std::memory_order_relaxed);
    do {
        if ((count & ~OWNER_REFERENCE) == 0) {
            return;
        }
    } while (!m_references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed));
    if (count == 1) {
        release();
    }
}

void PubSubReceiverRegistration::dropOwnerReference()
{
    if (m_references.fetch_and(~OWNER_REFERENCE, std::memory_order_acq_rel) == OWNER_REFERENCE) {
        release();
    }
}

void PubSubReceiverRegistration::release()
{
    MemoryAllocator* allocator = m_owner->allocator();
    this->~PubSubReceiverRegistration();
    allocator->releaseDynamic(this);
}

// Service.

PubSubService::PubSubService(CommonInterface* common, MemoryAllocator* allocator,
                             ZvMutex* handlerMutex, ZvMutex* currentMutex)
    : m_common(common), m_allocator(allocator), m_handlerMutex(handlerMutex),
      m_currentMutex(currentMutex), m_connected(false), m_senders(nullptr),
      m_registrations(nullptr), m_events(this), m_eventState(EVENT_STATE_IDLE), m_eventDepth(0),
      m_fromLength(0), m_eventRegistration(nullptr)
{
    m_from[0] = '\0';
}

PubSubService::~PubSubService()
{
    while (m_senders) {
        m_senders->destroy();
    }
}

PubSubSenderInterface* PubSubService::addSender(PubSubSender* sender)
{
    XMPP_LOCK(lock, m_handlerMutex);
    sender->m_nextSender = m_senders;
    m_senders = sender;
    return sender;
}

PubSubSenderInterface* PubSubService::createPubSubSender(const char* service, const char* node,
                                                         const PubSubConfiguration* configuration,
                                                         bool reconfigureIfExists,
                                                         bool alwaysRecreate)
{
    return addSender(new PubSubSender(this, m_common, service, node, configuration,
                                      reconfigureIfExists, alwaysRecreate, m_connected));
}

PubSubSenderInterface* PubSubService::createPepSender(const char* node,
                                                      const PubSubConfiguration* configuration,
                                                      bool reconfigureIfExists, bool alwaysRecreate,
                                                      const char* service)
{
    return createPubSubSender(service, node, configuration, reconfigureIfExists, alwaysRecreate);
}

void PubSubService::unlinkSender(PubSubSender* sender)
{
    XMPP_LOCK(lock, m_handlerMutex);
    for (PubSubSender** link = &m_senders; *link; link = &(*link)->m_nextSender) {
        if (*link == sender) {
            *link = sender->m_nextSender;
            sender->m_nextSender = nullptr;
            break;
        }
    }
}

PubSubReceiverRegistrationInterface*
PubSubService::addPubSubReceiveImpl(PubSubReceiverHandler* handler, const char* node,
                                    const char* service, unsigned maxItems, const char* file,
                                    unsigned line)
{
    void* memory =
        m_allocator->allocateDynamic(sizeof(PubSubReceiverRegistration), REGISTRATION_TAG);
    if (!memory) {
        return nullptr;
    }
    PubSubReceiverRegistration* registration =
        new (memory) PubSubReceiverRegistration(this, handler, node, service, maxItems, file, line);
    // Linked before subscribing: the service sends the node's last item right after the
    // subscription, and the receive thread drops events for nodes it does not know yet. Under
    // the lock, as on connection, so that a connection coming up meanwhile subscribes it once.
    XMPP_LOCK(lock, m_handlerMutex);
    assert(handler->m_registrations.find(std::string(node)) == handler->m_registrations.end());
    handler->m_registrations[std::string(node)] = registration;
    registration->m_next = m_registrations;
    if (m_registrations) {
        m_registrations->m_previous = registration;
    }
    m_registrations = registration;
    if (m_connected) {
        if (registration->m_service[0]) {
            registration->subscribe(false);
        }
        if (maxItems != 0) {
            registration->requestPastItems(maxItems);
        }
    }
    return registration;
}

void PubSubService::removePubSubReceive(PubSubReceiverRegistrationInterface* interface,
                                        bool unsubscribe)
{
    PubSubReceiverRegistration* registration = static_cast<PubSubReceiverRegistration*>(interface);
    {
        XMPP_LOCK(lock, m_handlerMutex);
        if (registration->m_previous) {
            registration->m_previous->m_next = registration->m_next;
        } else if (m_registrations == registration) {
            m_registrations = registration->m_next;
        }
        if (registration->m_next) {
            registration->m_next->m_previous = registration->m_previous;
        }
        registration->m_previous = registration->m_next = nullptr;
    }
    {
        XMPP_LOCK(lock, m_currentMutex);
        if (m_eventRegistration == registration) {
            if (m_eventState == EVENT_STATE_IN_ITEM && registration->m_handler) {
                registration->m_handler->payloadAborted();
            }
            m_eventRegistration = nullptr;
            if (m_eventState >= EVENT_STATE_IN_ITEMS) {
                m_eventState = EVENT_STATE_IN_EVENT;
            }
        }
        registration->abortItem();
        PubSubReceiverHandler* handler = registration->m_handler;
        registration->m_destroying = true;
        registration->m_handler = nullptr;
        if (handler) {
            auto found = handler->m_registrations.find(std::string(registration->m_node));
            assert(found != handler->m_registrations.end());
            handler->m_registrations.erase(found);
        }
    }
    if (unsubscribe && registration->m_service[0]) {
        registration->subscribe(true);
    }
    registration->dropOwnerReference();
}

void PubSubService::connectionUp()
{
    XMPP_LOCK(lock, m_handlerMutex);
    m_connected = true;
    for (PubSubSender* sender = m_senders; sender; sender = sender->m_nextSender) {
        sender->createNode();
    }
    for (PubSubReceiverRegistration* r = m_registrations; r; r = r->m_next) {
        if (r->m_service[0]) {
            r->subscribe(false);
        }
        if (r->m_maxItems != 0) {
            r->requestPastItems(r->m_maxItems);
        }
    }
}

void PubSubService::connectionDown(DISCONNECT_REASON reason)
{
    XMPP_LOCK(lock, m_handlerMutex);
    m_connected = false;
    for (PubSubReceiverRegistration* r = m_registrations; r; r = r->m_next) {
        r->m_state = PubSubReceiverRegistration::PARSE_STATE_IDLE;
        if (r->m_handler) {
            r->m_handler->xmppConnectionDown(reason);
        }
    }
}

void PubSubService::writeDebug(TextWriter* writer)
{
    XMPP_LOCK(lock, m_handlerMutex);
    for (PubSubReceiverRegistration* r = m_registrations; r; r = r->m_next) {
        writer->printf("  %p: %s -> %p @ %s:%u%s\n", static_cast<void*>(r), r->m_node,
                       static_cast<void*>(r->m_handler), r->m_file, r->m_line,
                       r->m_destroying ? " (destroying)" : "");
    }
}

// Event messages.

void PubSubService::beginMessage(const char* from, unsigned long fromLength)
{
    XMPP_LOCK(lock, m_currentMutex);
    m_fromLength = copyText(m_from, sizeof(m_from), from ? from : "", from ? fromLength : 0);
    m_eventState = EVENT_STATE_IDLE;
    m_eventDepth = 0;
    m_eventRegistration = nullptr;
}

bool PubSubService::fromRegisteredService(const PubSubReceiverRegistration* registration) const
{
    if (registration->m_service[0]) {
        return senderIs(m_from, m_fromLength, registration->m_service,
                        std::strlen(registration->m_service));
    }
    // A personal node: only the user's own account publishes to it; a message without "from"
    // comes from the account itself (RFC 6120 section 8.1.2.1).
    if (m_fromLength == 0) {
        return true;
    }
    char bare[FULL_JID_BUFFER];
    unsigned long bareLength = m_common->getBareJid(bare, sizeof(bare));
    return senderIs(m_from, m_fromLength, bare, bareLength);
}

PubSubReceiverRegistration* PubSubService::findForEvent(const char* node, unsigned long nodeLength)
{
    bool nodeKnown = false;
    for (PubSubReceiverRegistration* r = m_registrations; r; r = r->m_next) {
        if (!sameText(node, nodeLength, r->m_node)) {
            continue;
        }
        nodeKnown = true;
        if (fromRegisteredService(r)) {
            return r;
        }
    }
    if (nodeKnown) {
        zv_printf("PubSub event for node %.*s from %s ignored: not the registered publisher\n",
                  int(nodeLength), node, m_from);
    }
    return nullptr;
}

void PubSubService::EventParser::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                              const char* name, unsigned long nameLength,
                                              const ElementAttribute* attributes,
                                              unsigned int attributeCount)
{
    PubSubService* s = m_owner;
    unsigned depth = ++s->m_eventDepth;
    switch (s->m_eventState) {
    case EVENT_STATE_IDLE:
        if (depth == 1 && textIs(name, nameLength, "event") &&
            textIs(nameSpace, nameSpaceLength, PUBSUB_EVENT_NAMESPACE)) {
            s->m_eventState = EVENT_STATE_IN_EVENT;
        }
        break;
    case EVENT_STATE_IN_EVENT: {
        if (depth != 2) {
            break;
        }
        const XmlAttribute* node = findAttribute(attributes, attributeCount, "node");
        if (!node) {
            break;
        }
        bool items = textIs(name, nameLength, "items");
        bool purge = textIs(name, nameLength, "purge");
        if (!items && !purge) {
            break;
        }
        XMPP_LOCK(handlerLock, s->m_handlerMutex);
        PubSubReceiverRegistration* registration =
            s->findForEvent(node->m_value, node->m_valueLength);
        if (!registration || !registration->m_handler) {
            break;
        }
        if (purge) {
            registration->m_handler->purgeReceived(registration);
            break;
        }
        XMPP_LOCK(lock, s->m_currentMutex);
        s->m_eventRegistration = registration;
        s->m_eventState = EVENT_STATE_IN_ITEMS;
        break;
    }
    case EVENT_STATE_IN_ITEMS: {
        if (depth != 3) {
            break;
        }
        XMPP_LOCK(lock, s->m_currentMutex);
        PubSubReceiverRegistration* registration = s->m_eventRegistration;
        PubSubReceiverHandler* handler = registration ? registration->m_handler : nullptr;
        if (!handler) {
            break;
        }
        const XmlAttribute* id = findAttribute(attributes, attributeCount, "id");
        if (textIs(name, nameLength, "retract")) {
            if (id) {
                handler->retractReceived(registration, id->m_value, id->m_valueLength);
            }
        } else if (textIs(name, nameLength, "item")) {
            s->m_eventState = EVENT_STATE_IN_ITEM;
            handler->itemReceived(registration, s->m_from, s->m_fromLength,
                                  id ? id->m_value : nullptr, id ? id->m_valueLength : 0);
        }
        break;
    }
    case EVENT_STATE_IN_ITEM: {
        XMPP_LOCK(lock, s->m_currentMutex);
        if (s->m_eventRegistration && s->m_eventRegistration->m_handler) {
            s->m_eventRegistration->m_handler->elementStart(nameSpace, nameSpaceLength, name,
                                                            nameLength, attributes, attributeCount);
        }
        break;
    }
    }
}

void PubSubService::EventParser::bodyData(const char* text, unsigned long length)
{
    PubSubService* s = m_owner;
    if (s->m_eventState != EVENT_STATE_IN_ITEM) {
        return;
    }
    XMPP_LOCK(lock, s->m_currentMutex);
    if (s->m_eventRegistration && s->m_eventRegistration->m_handler) {
        s->m_eventRegistration->m_handler->bodyData(text, length);
    }
}

void PubSubService::EventParser::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength)
{
    PubSubService* s = m_owner;
    unsigned depth = s->m_eventDepth;
    if (s->m_eventDepth > 0) {
        --s->m_eventDepth;
    }
    switch (s->m_eventState) {
    case EVENT_STATE_IN_ITEM: {
        XMPP_LOCK(lock, s->m_currentMutex);
        PubSubReceiverHandler* handler =
            s->m_eventRegistration ? s->m_eventRegistration->m_handler : nullptr;
        if (depth == 3) {
            s->m_eventState = EVENT_STATE_IN_ITEMS;
            if (handler) {
                handler->payloadComplete();
            }
        } else if (handler) {
            handler->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        }
        break;
    }
    case EVENT_STATE_IN_ITEMS:
        if (depth == 2) {
            XMPP_LOCK(lock, s->m_currentMutex);
            s->m_eventState = EVENT_STATE_IN_EVENT;
            s->m_eventRegistration = nullptr;
        }
        break;
    case EVENT_STATE_IN_EVENT:
        if (depth == 1) {
            s->m_eventState = EVENT_STATE_IDLE;
        }
        break;
    case EVENT_STATE_IDLE:
        break;
    }
}

void PubSubService::EventParser::payloadComplete()
{
    PubSubService* s = m_owner;
    XMPP_LOCK(lock, s->m_currentMutex);
    // A message that ends inside an item was cut short: the handler must not wait for its end.
    if (s->m_eventState == EVENT_STATE_IN_ITEM && s->m_eventRegistration &&
        s->m_eventRegistration->m_handler) {
        s->m_eventRegistration->m_handler->payloadAborted();
    }
    s->m_eventState = EVENT_STATE_IDLE;
    s->m_eventDepth = 0;
    s->m_eventRegistration = nullptr;
}

void PubSubService::EventParser::payloadAborted()
{
    PubSubService* s = m_owner;
    XMPP_LOCK(lock, s->m_currentMutex);
    if (s->m_eventState == EVENT_STATE_IN_ITEM && s->m_eventRegistration &&
        s->m_eventRegistration->m_handler) {
        s->m_eventRegistration->m_handler->payloadAborted();
    }
    s->m_eventState = EVENT_STATE_IDLE;
    s->m_eventDepth = 0;
    s->m_eventRegistration = nullptr;
}

} // namespace Xmpp
