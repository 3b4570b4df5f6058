#include "protocols/zv_management_client_messages/conference_item_receivers.h"

#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cassert>
#include <cstring>

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

// Items asked for when (re)subscribing.
const unsigned ALL_ITEMS = 0xFFFFFFFF;
const unsigned WALL_ITEMS = 20;

} // namespace

// ConferenceNodeRegistration.

ConferenceNodeRegistration::ConferenceNodeRegistration(const ZvGuid* conferenceGuid,
                                                       Xmpp::CommonInterface* client,
                                                       const char* server, const char* leaf,
                                                       unsigned maxItems)
    : m_conferenceGuid(*conferenceGuid), m_client(client), m_server(), m_leaf(leaf),
      m_maxItems(maxItems), m_registration(nullptr)
{
    if (server != nullptr) {
        copyText(m_server, sizeof(m_server), server, std::strlen(server));
    }
}

ConferenceNodeRegistration::~ConferenceNodeRegistration()
{
    assert(m_registration == NULL);
}

void ConferenceNodeRegistration::setSuspended(Xmpp::PubSubReceiverHandler* handler, bool suspended)
{
    if (suspended && m_registration != nullptr) {
        m_client->removePubSubReceive(m_registration, true);
        m_registration = nullptr;
    } else if (!suspended && m_registration == nullptr) {
        char node[256];
        conferenceNodeName(node, sizeof(node), &m_conferenceGuid, m_leaf);
        m_registration =
            m_client->addPubSubReceiveImpl(handler, node, m_server, m_maxItems, __FILE__, __LINE__);
    }
}

// ConferenceParticipantListReceiver.

ConferenceParticipantListReceiver::ConferenceParticipantListReceiver(const ZvGuid* conferenceGuid,
                                                                     Xmpp::CommonInterface* client,
                                                                     const char* server,
                                                                     bool suspended)
    : m_node(conferenceGuid, client, server, CONFERENCE_NODE_PARTICIPANT_LIST, ALL_ITEMS),
      m_state(RECEIVER_STATE_IDLE), m_entries(), m_overflow(false)
{
    m_node.setSuspended(this, suspended);
}

ConferenceParticipantListReceiver::~ConferenceParticipantListReceiver() {}

void ConferenceParticipantListReceiver::suspend(bool suspended)
{
    m_node.setSuspended(this, suspended);
}

void ConferenceParticipantListReceiver::itemReceived(
    Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
    unsigned long fromLength, const char* itemId, unsigned long itemIdLength)
{
    m_state = RECEIVER_STATE_GOT_ITEM;
    m_entries.clear();
    m_overflow = false;
}

void ConferenceParticipantListReceiver::elementStart(const char* nameSpace,
                                                     unsigned long nameSpaceLength,
                                                     const char* name, unsigned long nameLength,
                                                     const ElementAttribute* attributes,
                                                     unsigned int attributeCount)
{
    if (!textIs(name, nameLength, "conferenceParticipantListEntry")) {
        printNamed("Unexpected element %*.*s when parsing ConferenceParticipantListEntry\n", name,
                   nameLength);
        return;
    }
    if (m_state != RECEIVER_STATE_GOT_ITEM || m_overflow) {
        return;
    }
    if (m_entries.size() >= MAX_ENTRIES_PER_ITEM) {
        // Refused whole rather than cut: a cut list would report participants as missing.
        zv_printf("participant list item with more than %u entries refused\n",
                  unsigned(MAX_ENTRIES_PER_ITEM));
        m_overflow = true;
        m_entries.clear();
        return;
    }
    m_entries.emplace_back();
    readConferenceParticipantListEntry(&m_entries.back(), attributes, attributeCount);
}

void ConferenceParticipantListReceiver::payloadComplete()
{
    if (m_state != RECEIVER_STATE_GOT_ITEM) {
        // Only a feeder that skipped itemReceived gets here; it must not stop the program.
        zv_printf("participant list: item ended before it started\n");
    } else if (m_entries.empty() && !m_overflow) {
        zv_printf("participant list: item without a conferenceParticipantListEntry ignored\n");
    }
    // The entries are moved out first: a callback may suspend or re-register the receiver.
    std::vector<ConferenceParticipantListEntry> entries;
    entries.swap(m_entries);
    bool deliver = m_state == RECEIVER_STATE_GOT_ITEM && !m_overflow;
    m_state = RECEIVER_STATE_IDLE;
    m_overflow = false;
    if (deliver) {
        for (const ConferenceParticipantListEntry& entry : entries) {
            participantAdded(&entry);
        }
    }
}

void ConferenceParticipantListReceiver::payloadAborted()
{
    m_state = RECEIVER_STATE_IDLE;
    m_entries.clear();
    m_overflow = false;
}

void ConferenceParticipantListReceiver::itemRequestComplete()
{
    allParticipantsReceived();
}

void ConferenceParticipantListReceiver::retractReceived(
    Xmpp::PubSubReceiverRegistrationInterface* registration, const char* itemId,
    unsigned long itemIdLength)
{
    ZvGuid guid;
    if (itemId != nullptr && parseGuid(&guid, itemId, itemIdLength)) {
        participantRemoved(&guid);
    }
}

// ConferenceWallReceiver.

ConferenceWallReceiver::ConferenceWallReceiver(const ZvGuid* conferenceGuid,
                                               Xmpp::CommonInterface* client, const char* server,
                                               bool suspended)
    : m_node(conferenceGuid, client, server, CONFERENCE_NODE_MESSAGE_BOARD, WALL_ITEMS),
      m_state(RECEIVER_STATE_IDLE), m_itemId(), m_messageDepth(0), m_messageStarted(false)
{
    m_node.setSuspended(this, suspended);
}

ConferenceWallReceiver::~ConferenceWallReceiver() {}

void ConferenceWallReceiver::suspend(bool suspended)
{
    m_node.setSuspended(this, suspended);
}

void ConferenceWallReceiver::itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration,
                                          const char* from, unsigned long fromLength,
                                          const char* itemId, unsigned long itemIdLength)
{
    copyText(m_itemId, sizeof(m_itemId), itemId != nullptr ? itemId : "", itemIdLength);
    m_state = RECEIVER_STATE_GOT_ITEM;
    m_messageDepth = 0;
    m_messageStarted = false;
}

void ConferenceWallReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned int attributeCount)
{
    if (m_state == RECEIVER_STATE_IN_MESSAGE) {
        ++m_messageDepth; // markup inside the text: its text is passed on, the tags are not
        return;
    }
    if (m_state != RECEIVER_STATE_GOT_ITEM || !textIs(name, nameLength, "message")) {
        return;
    }
    ZvGuid from;
    zv_guid_clear(&from);
    long timestamp = 0;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "from")) {
            if (!parseGuid(&from, a.m_value, a.m_valueLength)) {
                zv_guid_clear(&from);
            }
        } else if (attributeIs(a, "timestamp") &&
                   !parseToTimeT(&timestamp, a.m_value, a.m_valueLength)) {
            timestamp = 0;
        }
    }
    m_state = RECEIVER_STATE_IN_MESSAGE;
    m_messageDepth = 0;
    m_messageStarted = true;
    messageStarted(&from, m_itemId, timestamp);
}

void ConferenceWallReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVER_STATE_IN_MESSAGE) {
        messageData(text, length);
    }
}

void ConferenceWallReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength)
{
    if (m_state != RECEIVER_STATE_IN_MESSAGE) {
        return;
    }
    if (m_messageDepth > 0) {
        --m_messageDepth;
    } else {
        m_state = RECEIVER_STATE_GOT_ITEM;
    }
}

void ConferenceWallReceiver::payloadComplete()
{
    bool end = m_state == RECEIVER_STATE_GOT_ITEM && m_messageStarted;
    if (m_state != RECEIVER_STATE_GOT_ITEM) {
        // Only a feeder that skipped itemReceived or cut the item gets here; it must not stop
        // the program.
        zv_printf("message board: item ended outside its message\n");
    } else if (!m_messageStarted) {
        zv_printf("message board: item without a message ignored\n");
    }
    m_state = RECEIVER_STATE_IDLE;
    m_messageStarted = false;
    if (end) {
        messageEnd();
    }
}

void ConferenceWallReceiver::payloadAborted()
{
    m_state = RECEIVER_STATE_IDLE;
    m_messageStarted = false;
}

} // namespace ZvManagementClientMessages
