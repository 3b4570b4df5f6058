#include "client_core/zv_control/shared_client_state.h"

#include "client_core/zv_control/list_support.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/service_discovery.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <map>
#include <vector>

namespace ClientCore {
namespace Xmpp {

namespace {

using ZvMessageSet::textIs;
typedef ::Xml::XmlParserClient::ElementAttribute Attribute;

#define CLIENT_NODE(path) ZV_SERVER_NAMESPACE_BASE "/client/" path
const char ACTIVE_ENDPOINT_NODE[] = CLIENT_NODE("activeEndpoint");
const char ACTIVE_CALL_NODE[] = CLIENT_NODE("activeCall");
const char CALL_PARTICIPATION_NODE[] = CLIENT_NODE("callParticipation");
const char MESSAGE_BOARD_NODE[] = CLIENT_NODE("messageBoard");
const char ACTIVE_ENDPOINT_NOTIFY[] = CLIENT_NODE("activeEndpoint+notify");
const char ACTIVE_CALL_NOTIFY[] = CLIENT_NODE("activeCall+notify");
const char CALL_PARTICIPATION_NOTIFY[] = CLIENT_NODE("callParticipation+notify");
const char MESSAGE_BOARD_NOTIFY[] = CLIENT_NODE("messageBoard+notify");
const char MESSAGE_BOARD_NAMESPACE[] = ZV_SERVER_NAMESPACE_BASE "/client";
#undef CLIENT_NODE

const unsigned ITEM_BUFFER = 1024;
const unsigned HISTORY_PIECE_BUFFER = 128;
const unsigned JID_BUFFER = 322;

const Attribute* findAttribute(const Attribute* attributes, unsigned count, const char* name)
{
    for (unsigned i = 0; i < count; ++i)
        if (ZvMessageSet::attributeIs(attributes[i], name))
            return &attributes[i];
    return nullptr;
}

std::string attributeText(const Attribute* attribute)
{
    return attribute ? std::string(attribute->m_value, attribute->m_valueLength) : std::string();
}

// A GUID attribute; false when absent or malformed.
bool guidAttribute(ZvGuid* out, const Attribute* attributes, unsigned count, const char* name)
{
    const Attribute* a = findAttribute(attributes, count, name);
    return a && ZvMessageSet::parseGuid(out, a->m_value, a->m_valueLength);
}

class ClientState;

// One personal node's receiver: the publisher check and the "+notify" feature.
class NodeReceiver : public ::Xmpp::PubSubReceiverHandler,
                     public ::Xmpp::ServiceDiscoveryFeatureProvider
{
public:
    NodeReceiver(ClientState* owner, const char* notify, const char* strangerFormat)
        : m_owner(owner), m_notify(notify), m_strangerFormat(strangerFormat)
    {
    }
    void getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                     void* context) const override;

protected:
    // Only the user's own account publishes to these nodes. A missing sender is the account
    // itself (RFC 6120 section 8.1.2.1).
    bool fromOwnAccount(const char* from, unsigned long fromLength) const;

    ClientState* m_owner;

private:
    const char* m_notify;
    const char* m_strangerFormat;
};

class ActiveEndpointReceiver : public NodeReceiver
{
public:
    explicit ActiveEndpointReceiver(ClientState* owner)
        : NodeReceiver(owner, ACTIVE_ENDPOINT_NOTIFY,
                       "Received %*.*s's active endpoint list; todo: make sure this doesn't "
                       "happen\n")
    {
    }
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                      unsigned long fromLength, const char*, unsigned long) override;
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned int count) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char*, unsigned long, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override { m_state = STATE_IDLE; }

private:
    enum STATE { STATE_IDLE, STATE_ITEM, STATE_IN_ENDPOINT, STATE_IN_GUID };
    STATE m_state = STATE_IDLE;
    ActiveEndpointState m_record{};
    std::string m_guidText;
};

class ActiveCallReceiver : public NodeReceiver
{
public:
    explicit ActiveCallReceiver(ClientState* owner)
        : NodeReceiver(owner, ACTIVE_CALL_NOTIFY,
                       "Received %*.*s's active call list; todo: make sure this doesn't happen\n")
    {
    }
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                      unsigned long fromLength, const char*, unsigned long) override;
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned int count) override;
    void elementEnd(const char*, unsigned long, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { endList(); }
    void payloadAborted() override { endList(); }

private:
    void call(const ElementAttribute* attributes, unsigned count);
    void endList();

    struct Call
    {
        ZvGuid guid;
        std::string setBy;
    };

    bool m_item = false;
    bool m_inList = false;
    unsigned m_depth = 0; // inside the list
    std::string m_listSetBy;
    std::vector<Call> m_calls; // the active calls the list names, in order
};

class CallParticipationReceiver : public NodeReceiver
{
public:
    explicit CallParticipationReceiver(ClientState* owner)
        : NodeReceiver(owner, CALL_PARTICIPATION_NOTIFY,
                       "Received %*.*s's call participation; todo: make sure this doesn't "
                       "happen\n")
    {
    }
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned int count) override;
    void elementEnd(const char*, unsigned long, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { m_state = STATE_IDLE; }
    void payloadAborted() override { m_state = STATE_IDLE; }
    void retractReceived(::Xmpp::PubSubReceiverRegistrationInterface*, const char* itemId,
                         unsigned long itemIdLength) override;

private:
    enum STATE { STATE_IDLE, STATE_ITEM, STATE_IN_PARTICIPATION };
    STATE m_state = STATE_IDLE;
    std::string m_itemId;
    ParticipationState m_record{};
};

class MessageBoardHistoryReceiver : public NodeReceiver
{
public:
    explicit MessageBoardHistoryReceiver(ClientState* owner)
        : NodeReceiver(owner, MESSAGE_BOARD_NOTIFY,
                       "Received %*.*s's message board history; todo: make sure this doesn't "
                       "happen\n")
    {
    }
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                      unsigned long fromLength, const char*, unsigned long) override;
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned int count) override;
    void elementEnd(const char*, unsigned long, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { m_state = STATE_IDLE; }
    void payloadAborted() override { m_state = STATE_IDLE; }

private:
    enum STATE { STATE_IDLE, STATE_ITEM, STATE_IN_HISTORY };
    STATE m_state = STATE_IDLE;
};

class ClientState : public ClientStateInterface
{
public:
    ClientState(::Xmpp::CommonInterface* client, ClientStateEventHandler* handler);
    ~ClientState() override;

    void clearCache() override;
    void suspend(bool suspended) override { m_suspended = suspended; }
    void setActiveCall(const ZvGuid* guid) override;
    // Clears the cached active call and tells the models, as an echo of a cleared item would.
    void forgetActiveCall(const char* setBy);
    bool lookupCall(ActiveCallState* state, std::string* setBy, const ZvGuid* guid) override;
    void setActiveEndpoint(const ZvGuid* guid, bool audioMuted, bool videoMuted) override;
    bool lookupEndpoint(const ZvGuid* guid, bool* audioMuted, bool* videoMuted) override;
    CallParticipationRegistration* addCallParticipation(const ParticipationState* state) override;
    void updateCallParticipation(CallParticipationRegistration* registration,
                                 const ParticipationState* state) override;
    void removeCallParticipation(CallParticipationRegistration* registration) override;
    unsigned enumerateCallParticipations(ParticipationEnumerator* enumerator,
                                         const ZvGuid* conference) override;
    bool startMessageBoardHistory() override;
    void meetroomMessageBoardHistory(const ZvGuid* guid, long timestamp) override;
    void conferenceMessageBoardHistory(const ZvGuid* guid, long timestamp) override;
    void endMessageBoardHistory() override;
    long getMessageBoardHistory(const ZvGuid* guid) override;
    bool hasMessageBoardHistory() override;
    ::Xmpp::CommonInterface* getClient() override { return m_client; }
    bool isSuspended() override { return m_suspended; }

    void lock() { zv_mutex_lock(m_mutex, __FILE__, __LINE__); }
    void unlock() { zv_mutex_unlock(m_mutex, __FILE__, __LINE__); }

    enum NODE {
        NODE_ACTIVE_ENDPOINT,
        NODE_ACTIVE_CALL,
        NODE_CALL_PARTICIPATION,
        NODE_MESSAGE_BOARD,
        NODE_COUNT
    };

    // The caches (under m_mutex) and the handler.
    ActiveEndpointState m_activeEndpoint{};
    ZvGuid m_activeCall{};
    std::string m_activeCallSetBy;
    std::map<std::string, ParticipationState> m_participations;
    // Guarded by m_mutex too: the models read it from their own threads.
    std::map<ZvGuid, long, ZvControl::GuidLess> m_messageBoardHistory;
    bool m_messageBoardHistoryComplete = false;
    ClientStateEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;

private:
    bool writeParticipation(TextBuffer<char>* item, const ParticipationState* state);
    void historyEntry(const char* element, const ZvGuid* guid, long timestamp);
    unsigned fullJid(char* out, unsigned size);

    ZvMutex* m_mutex;
    std::atomic<bool> m_suspended{false};
    bool m_historyOpen = false; // a history item is being streamed
    ActiveEndpointReceiver m_endpointReceiver;
    ActiveCallReceiver m_callReceiver;
    CallParticipationReceiver m_participationReceiver;
    MessageBoardHistoryReceiver m_historyReceiver;
    ::Xmpp::PubSubSenderInterface* m_senders[NODE_COUNT] = {};
    ::Xmpp::PubSubReceiverRegistrationInterface* m_registrations[NODE_COUNT] = {};
    ::Xmpp::ServiceDiscoveryProviderRegistration* m_providers[NODE_COUNT] = {};
};

// Node receivers.

void NodeReceiver::getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                               void* context) const
{
    if (!m_owner->isSuspended())
        discovery->node(m_notify, context);
}

bool NodeReceiver::fromOwnAccount(const char* from, unsigned long fromLength) const
{
    if (fromLength == 0)
        return true;
    char bare[JID_BUFFER];
    unsigned long bareLength = m_owner->getClient()->getBareJid(bare, sizeof(bare));
    if (bareLength != 0 && bareLength < sizeof(bare)) {
        bare[bareLength] = 0;
        if (ZvMessageSet::textIsIgnoringCase(from, fromLength, bare))
            return true;
    }
    ZvMessageSet::printNamed(m_strangerFormat, from, fromLength);
    return false;
}

void ActiveEndpointReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                          const char* from, unsigned long fromLength, const char*,
                                          unsigned long)
{
    if (!fromOwnAccount(from, fromLength))
        return;
    assert(m_state == STATE_IDLE);
    m_record = ActiveEndpointState();
    m_state = STATE_ITEM;
}

void ActiveEndpointReceiver::elementStart(const char*, unsigned long, const char* name,
                                          unsigned long nameLength,
                                          const ElementAttribute* attributes, unsigned int count)
{
    if (m_state == STATE_ITEM && textIs(name, nameLength, "activeEndpoint")) {
        m_record.setBy = attributeText(findAttribute(attributes, count, "setBy"));
        m_state = STATE_IN_ENDPOINT;
    } else if (m_state == STATE_IN_ENDPOINT) {
        if (textIs(name, nameLength, "activeGuid")) {
            m_guidText.clear();
            m_state = STATE_IN_GUID;
        } else if (textIs(name, nameLength, "audioMuted")) {
            m_record.audioMuted = true;
        } else if (textIs(name, nameLength, "videoMuted")) {
            m_record.videoMuted = true;
        }
    }
}

void ActiveEndpointReceiver::bodyData(const char* text, unsigned long length)
{
    // A GUID is 36 characters; anything longer is not one, so stop collecting there.
    if (m_state == STATE_IN_GUID && m_guidText.size() + length <= ZV_GUID_STRING_SIZE)
        m_guidText.append(text, length);
}

void ActiveEndpointReceiver::elementEnd(const char*, unsigned long, const char* name,
                                        unsigned long nameLength)
{
    if (m_state == STATE_IN_GUID && textIs(name, nameLength, "activeGuid")) {
        if (!ZvMessageSet::parseGuid(&m_record.activeGuid, m_guidText.data(), m_guidText.size()))
            zv_guid_clear(&m_record.activeGuid);
        m_state = STATE_IN_ENDPOINT;
    } else if (m_state == STATE_IN_ENDPOINT && textIs(name, nameLength, "activeEndpoint")) {
        m_state = STATE_ITEM;
    }
}

void ActiveEndpointReceiver::payloadComplete()
{
    if (m_state == STATE_IDLE)
        return; // an item that was not ours
    m_owner->lock();
    m_owner->m_activeEndpoint = m_record;
    m_owner->m_handler->activeEndpointChanged(&m_record);
    m_owner->unlock();
    m_state = STATE_IDLE;
}

void ActiveCallReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                      const char* from, unsigned long fromLength, const char*,
                                      unsigned long)
{
    m_item = fromOwnAccount(from, fromLength);
    m_depth = 0;
}

void ActiveCallReceiver::elementStart(const char*, unsigned long, const char* name,
                                      unsigned long nameLength, const ElementAttribute* attributes,
                                      unsigned int count)
{
    if (!m_item)
        return;
    if (!m_inList) {
        if (!textIs(name, nameLength, "activeCalls"))
            return;
        m_inList = true;
        m_depth = 0;
        m_calls.clear();
        m_listSetBy = attributeText(findAttribute(attributes, count, "setBy"));
        return;
    }
    if (m_depth++ == 0 && textIs(name, nameLength, "call"))
        call(attributes, count);
}

void ActiveCallReceiver::call(const ElementAttribute* attributes, unsigned count)
{
    const ElementAttribute* onHold = findAttribute(attributes, count, "onHold");
    if (onHold)
        ZvMessageSet::printNamed("Got on hold attribute with value %*.*s\n", onHold->m_value,
                                 onHold->m_valueLength);
    Call call;
    if ((onHold && ZvMessageSet::isTrue(onHold->m_value, onHold->m_valueLength)) ||
        !guidAttribute(&call.guid, attributes, count, "guid"))
        return;
    call.setBy = attributeText(findAttribute(attributes, count, "setBy"));
    m_calls.push_back(call);
}

void ActiveCallReceiver::elementEnd(const char*, unsigned long, const char*, unsigned long)
{
    if (!m_inList)
        return;
    if (m_depth > 0)
        --m_depth;
    else
        endList(); // the end of activeCalls itself
}

void ActiveCallReceiver::endList()
{
    m_item = false;
    if (!m_inList)
        return;
    m_inList = false;
    // The list is applied as a whole under the lock: the models see its calls and the removal
    // at its end without another thread's lookup in between. (It is collected first so that
    // the lock is not held across the XMPP stack's own locks between elements.)
    ClientState* s = m_owner;
    s->lock();
    s->m_activeCallSetBy = m_listSetBy;
    bool seen = false;
    for (const Call& call : m_calls) {
        if (s->m_activeCallSetBy.empty())
            s->m_activeCallSetBy = call.setBy;
        const char* setBy = s->m_activeCallSetBy.c_str();
        ActiveCallState state{call.guid};
        if (!zv_guids_equal(&call.guid, &s->m_activeCall)) {
            if (!zv_guid_null(&s->m_activeCall)) {
                ActiveCallState cached{s->m_activeCall};
                s->m_handler->activeCallRemoved(&cached, setBy);
            }
            s->m_handler->activeCallAdded(&state, setBy);
        } else {
            s->m_handler->activeCallModified(&state, setBy);
        }
        s->m_activeCall = call.guid;
        seen = true;
    }
    if (!seen && !zv_guid_null(&s->m_activeCall)) {
        ActiveCallState cached{s->m_activeCall};
        s->m_handler->activeCallRemoved(&cached, s->m_activeCallSetBy.c_str());
        zv_guid_clear(&s->m_activeCall);
    }
    s->unlock();
    m_calls.clear();
}

void CallParticipationReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                             const char* from, unsigned long fromLength,
                                             const char* itemId, unsigned long itemIdLength)
{
    m_state = STATE_IDLE;
    if (!fromOwnAccount(from, fromLength))
        return;
    m_itemId.assign(itemId ? itemId : "", itemId ? itemIdLength : 0);
    m_record = ParticipationState();
    m_state = STATE_ITEM;
}

void CallParticipationReceiver::elementStart(const char*, unsigned long, const char* name,
                                             unsigned long nameLength,
                                             const ElementAttribute* attributes, unsigned int count)
{
    if (m_state == STATE_ITEM && textIs(name, nameLength, "participation")) {
        if (!guidAttribute(&m_record.conference, attributes, count, "conference"))
            zv_guid_clear(&m_record.conference);
        const ElementAttribute* phone = findAttribute(attributes, count, "phone");
        m_record.phone = phone && ZvMessageSet::isTrue(phone->m_value, phone->m_valueLength);
        m_record.jid = attributeText(findAttribute(attributes, count, "jid"));
        m_state = STATE_IN_PARTICIPATION;
    } else if (m_state == STATE_IN_PARTICIPATION) {
        if (textIs(name, nameLength, "mainAudio")) {
            m_record.mainAudio = true;
        } else if (textIs(name, nameLength, "mainVideo")) {
            m_record.mainVideo = true;
            const ElementAttribute* layout = findAttribute(attributes, count, "layout");
            if (layout)
                m_record.layout =
                    ZvMessages::layoutFromString(layout->m_value, layout->m_valueLength);
        } else if (textIs(name, nameLength, "viewingPresentation")) {
            m_record.viewingPresentation = true;
        } else if (textIs(name, nameLength, "presenting")) {
            m_record.presenting = true;
        }
    }
}

void CallParticipationReceiver::elementEnd(const char*, unsigned long, const char* name,
                                           unsigned long nameLength)
{
    if (m_state != STATE_IN_PARTICIPATION || !textIs(name, nameLength, "participation"))
        return;
    m_state = STATE_ITEM;
    ClientState* s = m_owner;
    s->lock();
    auto found = s->m_participations.find(m_itemId);
    if (found == s->m_participations.end()) {
        s->m_participations.emplace(m_itemId, m_record);
        s->m_handler->callParticipationAdded(&m_record);
    } else {
        found->second = m_record;
        s->m_handler->callParticipationModified(&m_record);
    }
    s->unlock();
}

void CallParticipationReceiver::retractReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                                const char* itemId, unsigned long itemIdLength)
{
    ClientState* s = m_owner;
    s->lock();
    auto found = s->m_participations.find(std::string(itemId, itemIdLength));
    if (found != s->m_participations.end()) {
        s->m_handler->callParticipationRemoved(&found->second);
        s->m_participations.erase(found);
    }
    s->unlock();
}

void MessageBoardHistoryReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                               const char* from, unsigned long fromLength,
                                               const char*, unsigned long)
{
    m_state = fromOwnAccount(from, fromLength) ? STATE_ITEM : STATE_IDLE;
}

void MessageBoardHistoryReceiver::elementStart(const char*, unsigned long, const char* name,
                                               unsigned long nameLength,
                                               const ElementAttribute* attributes,
                                               unsigned int count)
{
    if (m_state == STATE_ITEM && textIs(name, nameLength, "messageBoardHistory")) {
        m_state = STATE_IN_HISTORY;
        return;
    }
    if (m_state != STATE_IN_HISTORY)
        return;
    const bool conference = textIs(name, nameLength, "conference");
    if (!conference && !textIs(name, nameLength, "meetroom"))
        return;
    ZvGuid guid;
    if (!guidAttribute(&guid, attributes, count, "guid"))
        return; // names no board
    uint32_t seconds = 0;
    const ElementAttribute* timestamp = findAttribute(attributes, count, "timestamp");
    if (timestamp)
        ZvMessageSet::parseUnsigned(&seconds, timestamp->m_value, timestamp->m_valueLength);
    ClientState* s = m_owner;
    s->lock();
    s->m_messageBoardHistory[guid] = long(seconds);
    s->unlock();
    // Without the lock: the models may read the history back from here.
    if (conference)
        s->m_handler->conferenceMessageBoardRead(&guid, long(seconds));
    else
        s->m_handler->meetroomMessageBoardRead(&guid, long(seconds));
}

void MessageBoardHistoryReceiver::elementEnd(const char*, unsigned long, const char* name,
                                             unsigned long nameLength)
{
    if (m_state != STATE_IN_HISTORY || !textIs(name, nameLength, "messageBoardHistory"))
        return;
    m_state = STATE_ITEM;
    m_owner->lock();
    m_owner->m_messageBoardHistoryComplete = true;
    m_owner->unlock();
}

// The client state.

ClientState::ClientState(::Xmpp::CommonInterface* client, ClientStateEventHandler* handler)
    : m_handler(handler), m_client(client),
      m_mutex(zv_mutex_create("ClientState::m_mutex", __FILE__, __LINE__)),
      m_endpointReceiver(this), m_callReceiver(this), m_participationReceiver(this),
      m_historyReceiver(this)
{
    struct Node
    {
        NodeReceiver* receiver;
        const char* node;
        unsigned pastItems;
        ::Xmpp::PubSubConfiguration configuration;
    };
    const ::Xmpp::PUBSUB_SEND_LAST_PUBLISHED_ITEM onPresence =
        ::Xmpp::PUBSUB_SEND_LAST_PUBLISHED_ITEM_ON_SUB_AND_PRESENCE;
    const ::Xmpp::PUBSUB_ACCESS_MODEL whitelist = ::Xmpp::PUBSUB_ACCESS_MODEL_WHITELIST;
    const Node nodes[NODE_COUNT] = {
        {&m_endpointReceiver,
         ACTIVE_ENDPOINT_NODE,
         0,
         {whitelist, 1, false, false, onPresence, false, true}},
        {&m_callReceiver,
         ACTIVE_CALL_NODE,
         0,
         {whitelist, 1, false, false, onPresence, false, true}},
        {&m_participationReceiver,
         CALL_PARTICIPATION_NODE,
         10,
         {whitelist, 10, true, false, onPresence, false, true}},
        {&m_historyReceiver,
         MESSAGE_BOARD_NODE,
         0,
         {whitelist, 1, false, false, onPresence, false, false}},
    };
    for (unsigned i = 0; i < NODE_COUNT; ++i) {
        m_providers[i] =
            m_client->addServiceDiscoveryFeatureProvider(nodes[i].receiver, i == NODE_COUNT - 1);
        m_registrations[i] = m_client->addPubSubReceiveImpl(
            nodes[i].receiver, nodes[i].node, nullptr, nodes[i].pastItems, __FILE__, __LINE__);
        m_senders[i] =
            m_client->createPepSender(nodes[i].node, &nodes[i].configuration, true, false, nullptr);
    }
}

ClientState::~ClientState()
{
    for (unsigned i = 0; i < NODE_COUNT; ++i) {
        if (m_registrations[i])
            m_client->removePubSubReceive(m_registrations[i], false);
        if (m_providers[i])
            m_client->removeServiceDiscoveryFeatureProvider(m_providers[i], i == NODE_COUNT - 1);
        if (m_senders[i])
            m_senders[i]->destroy();
    }
    zv_mutex_destroy(m_mutex, __FILE__, __LINE__);
}

void ClientState::clearCache()
{
    lock();
    m_activeEndpoint = ActiveEndpointState();
    zv_guid_clear(&m_activeCall);
    m_participations.clear();
    m_messageBoardHistory.clear();
    m_messageBoardHistoryComplete = false;
    unlock();
}

unsigned ClientState::fullJid(char* out, unsigned size)
{
    unsigned long length = m_client->getFullJid(out, size);
    if (length >= size)
        length = 0;
    out[length] = 0;
    return unsigned(length);
}

void ClientState::setActiveEndpoint(const ZvGuid* guid, bool audioMuted, bool videoMuted)
{
    char jid[JID_BUFFER];
    fullJid(jid, sizeof(jid));
    char data[ITEM_BUFFER];
    TextBuffer<char> item(data, sizeof(data));
    // The JID is escaped: a resource may hold any character.
    item.printf("<activeEndpoint setBy='");
    item.writeAsEscapedXml(jid);
    item.printf("'>");
    if (guid && !zv_guid_null(guid)) {
        item.printf("<activeGuid>%G</activeGuid>", guid);
        if (audioMuted)
            item.printf("<audioMuted/>");
        if (videoMuted)
            item.printf("<videoMuted/>");
    }
    item.printf("</activeEndpoint>");
    // A cut item would be malformed XML: send nothing rather than that.
    if (item.getRequestedLength() == item.getLength() && m_senders[NODE_ACTIVE_ENDPOINT])
        m_senders[NODE_ACTIVE_ENDPOINT]->publish(item.getBuffer(), item.getLength(), nullptr);
}

bool ClientState::lookupEndpoint(const ZvGuid* guid, bool* audioMuted, bool* videoMuted)
{
    if (!guid || zv_guid_null(guid))
        return false;
    lock();
    const bool found = zv_guids_equal(guid, &m_activeEndpoint.activeGuid);
    if (found) {
        if (audioMuted)
            *audioMuted = m_activeEndpoint.audioMuted;
        if (videoMuted)
            *videoMuted = m_activeEndpoint.videoMuted;
    }
    unlock();
    return found;
}

void ClientState::setActiveCall(const ZvGuid* guid)
{
    if (guid)
        zv_printf("set active call to %G\n", guid);
    else
        zv_printf("clear active call\n");
    char jid[JID_BUFFER];
    fullJid(jid, sizeof(jid));
    char data[ITEM_BUFFER];
    TextBuffer<char> item(data, sizeof(data));
    item.printf("<activeCalls setBy='");
    item.writeAsEscapedXml(jid);
    item.printf("'>");
    if (guid) {
        item.printf("<call setBy='");
        item.writeAsEscapedXml(jid);
        item.printf("' guid='%G' />", guid);
    }
    item.printf("</activeCalls>");
    ::Xmpp::PubSubSenderInterface* sender = m_senders[NODE_ACTIVE_CALL];
    if (item.getRequestedLength() != item.getLength() || !sender ||
        !sender->startPublish(nullptr)) {
        // Without a session (the server lost) no echo will clear the call: the models learn it
        // here, so that a call left meanwhile leaves no way back into it.
        if (!guid)
            forgetActiveCall(jid);
        return;
    }
    sender->publishData(item.getBuffer(), item.getLength());
    sender->endPublish();
}

void ClientState::forgetActiveCall(const char* setBy)
{
    lock();
    if (!zv_guid_null(&m_activeCall)) {
        ActiveCallState cached{m_activeCall};
        m_activeCallSetBy = setBy;
        if (m_handler)
            m_handler->activeCallRemoved(&cached, setBy);
        zv_guid_clear(&m_activeCall);
    }
    unlock();
}

bool ClientState::lookupCall(ActiveCallState* state, std::string* setBy, const ZvGuid* guid)
{
    if (!guid || zv_guid_null(guid))
        return false;
    lock();
    const bool found = zv_guids_equal(guid, &m_activeCall);
    if (found) {
        if (state)
            state->guid = m_activeCall;
        if (setBy)
            *setBy = m_activeCallSetBy;
    }
    unlock();
    return found;
}

bool ClientState::writeParticipation(TextBuffer<char>* item, const ParticipationState* state)
{
    item->printf("<participation jid='");
    item->writeAsEscapedXml(state->jid.c_str(), state->jid.size());
    item->printf("' conference='%G' phone='%s'>", &state->conference,
                 state->phone ? "true" : "false");
    if (state->mainAudio)
        item->printf("<mainAudio/>");
    if (state->mainVideo) {
        item->printf("<mainVideo layout='");
        ZvMessages::layoutToString(item, state->layout);
        item->printf("'/>");
    }
    if (state->viewingPresentation)
        item->printf("<viewingPresentation/>");
    if (state->presenting)
        item->printf("<presenting/>");
    item->printf("</participation>");
    return item->getRequestedLength() == item->getLength();
}

CallParticipationRegistration* ClientState::addCallParticipation(const ParticipationState* state)
{
    char data[ITEM_BUFFER];
    TextBuffer<char> item(data, sizeof(data));
    if (!writeParticipation(&item, state))
        return nullptr;
    CallParticipationRegistration* registration = new CallParticipationRegistration;
    ::Xmpp::CommonInterface::generateId(registration->itemId, sizeof(registration->itemId) - 1);
    registration->itemId[sizeof(registration->itemId) - 1] = 0;
    if (m_senders[NODE_CALL_PARTICIPATION])
        m_senders[NODE_CALL_PARTICIPATION]->publish(item.getBuffer(), item.getLength(),
                                                    registration->itemId);
    return registration;
}

void ClientState::updateCallParticipation(CallParticipationRegistration* registration,
                                          const ParticipationState* state)
{
    char data[ITEM_BUFFER];
    TextBuffer<char> item(data, sizeof(data));
    if (registration && writeParticipation(&item, state) && m_senders[NODE_CALL_PARTICIPATION])
        m_senders[NODE_CALL_PARTICIPATION]->publish(item.getBuffer(), item.getLength(),
                                                    registration->itemId);
}

void ClientState::removeCallParticipation(CallParticipationRegistration* registration)
{
    if (!registration)
        return;
    if (m_senders[NODE_CALL_PARTICIPATION])
        m_senders[NODE_CALL_PARTICIPATION]->deleteItem(registration->itemId, true);
    delete registration;
}

unsigned ClientState::enumerateCallParticipations(ParticipationEnumerator* enumerator,
                                                  const ZvGuid* conference)
{
    unsigned count = 0;
    lock();
    for (const auto& entry : m_participations) {
        if (!conference || !zv_guids_equal(conference, &entry.second.conference))
            continue;
        ++count;
        if (enumerator)
            enumerator->participation(&entry.second);
    }
    unlock();
    return count;
}

bool ClientState::startMessageBoardHistory()
{
    ::Xmpp::PubSubSenderInterface* sender = m_senders[NODE_MESSAGE_BOARD];
    if (!sender || m_historyOpen || !sender->startPublish(nullptr))
        return false;
    m_historyOpen = true;
    char data[HISTORY_PIECE_BUFFER];
    TextBuffer<char> piece(data, sizeof(data));
    piece.printf("<messageBoardHistory xmlns='%s'>", MESSAGE_BOARD_NAMESPACE);
    sender->publishData(piece.getBuffer(), piece.getLength());
    return true;
}

void ClientState::historyEntry(const char* element, const ZvGuid* guid, long timestamp)
{
    // Entries outside an open item have nowhere to go.
    if (!guid || !m_historyOpen)
        return;
    char data[HISTORY_PIECE_BUFFER];
    TextBuffer<char> piece(data, sizeof(data));
    // Seconds in 32 bits on the wire; a time outside that range is sent as 0.
    const unsigned seconds =
        timestamp >= 0 && static_cast<unsigned long>(timestamp) <= 0xFFFFFFFFul ? timestamp : 0;
    piece.printf("<%s guid='%G' timestamp='%u'/>", element, guid, seconds);
    m_senders[NODE_MESSAGE_BOARD]->publishData(piece.getBuffer(), piece.getLength());
}

void ClientState::meetroomMessageBoardHistory(const ZvGuid* guid, long timestamp)
{
    historyEntry("meetroom", guid, timestamp);
}

void ClientState::conferenceMessageBoardHistory(const ZvGuid* guid, long timestamp)
{
    historyEntry("conference", guid, timestamp);
}

void ClientState::endMessageBoardHistory()
{
    ::Xmpp::PubSubSenderInterface* sender = m_senders[NODE_MESSAGE_BOARD];
    if (!m_historyOpen)
        return;
    m_historyOpen = false;
    static const char CLOSE[] = "</messageBoardHistory>";
    sender->publishData(CLOSE, sizeof(CLOSE) - 1);
    sender->endPublish();
}

long ClientState::getMessageBoardHistory(const ZvGuid* guid)
{
    if (!guid)
        return 0;
    lock();
    auto found = m_messageBoardHistory.find(*guid);
    const long timestamp = found == m_messageBoardHistory.end() ? 0 : found->second;
    unlock();
    return timestamp;
}

bool ClientState::hasMessageBoardHistory()
{
    lock();
    const bool complete = m_messageBoardHistoryComplete;
    unlock();
    return complete;
}

} // namespace

ClientStateInterface* createClientState(::Xmpp::CommonInterface* client,
                                        ClientStateEventHandler* handler)
{
    return new ClientState(client, handler);
}

} // namespace Xmpp
} // namespace ClientCore
