#include "protocols/zv_management_client_messages/contact_list_receiver.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const char CONTACTS_NODE[] = ZV_SERVER_NAMESPACE_BASE "/client/contacts";
const char CONTACTS_FEATURE[] = ZV_SERVER_NAMESPACE_BASE "/client/contacts+notify";
const unsigned ALL_PAST_ITEMS = 0xFFFFFFFF;

} // namespace

ContactListReceiver::ContactListReceiver(Xmpp::CommonInterface* client)
    : ContactListReceiver(client, true)
{
}

ContactListReceiver::ContactListReceiver(Xmpp::CommonInterface* client, bool startNow)
    : m_client(client), m_registration(nullptr), m_providerRegistration(nullptr),
      m_state(RECEIVE_STATE_IDLE), m_depth(0), m_validItem(false), m_contact(), m_body(true)
{
    if (startNow)
        startReceiving();
}

void ContactListReceiver::startReceiving()
{
    if (m_registration == nullptr)
        m_registration = m_client->addPubSubReceiveImpl(this, CONTACTS_NODE, nullptr,
                                                        ALL_PAST_ITEMS, __FILE__, __LINE__);
    if (m_providerRegistration == nullptr)
        m_providerRegistration = m_client->addServiceDiscoveryFeatureProvider(this, true);
}

ContactListReceiver::~ContactListReceiver()
{
    stopReceiving();
}

void ContactListReceiver::stopReceiving()
{
    if (m_registration != nullptr) {
        m_client->removePubSubReceive(m_registration, false);
        m_registration = nullptr;
    }
    if (m_providerRegistration != nullptr) {
        m_client->removeServiceDiscoveryFeatureProvider(m_providerRegistration, true);
        m_providerRegistration = nullptr;
    }
}

void ContactListReceiver::getFeatures(const Xmpp::ServiceDiscoveryInterface* discovery,
                                      void* context) const
{
    discovery->node(CONTACTS_FEATURE, context);
}

void ContactListReceiver::itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                                       unsigned long fromLength, const char* itemId,
                                       unsigned long itemIdLength)
{
    m_validItem = false;
    m_state = RECEIVE_STATE_IDLE;
    m_depth = 0;
    // A stanza without "from" comes from the user's own account (RFC 6120 section 8.1.2.1).
    char bareJid[257];
    unsigned long bareLength = m_client->getBareJid(bareJid, sizeof(bareJid));
    bareJid[bareLength < sizeof(bareJid) ? bareLength : 0] = '\0';
    if (fromLength != 0 && (bareLength == 0 || bareLength != fromLength ||
                            !textIsIgnoringCase(from, fromLength, bareJid))) {
        printNamed("Received %*.*s's contact list; todo: make sure this doesn't happen\n", from,
                   fromLength);
        return;
    }
    m_contact = Contact();
    if (itemId == nullptr || !parseGuid(&m_contact.m_guid, itemId, itemIdLength)) {
        // The item id is the contact's id: without one the contact could never be changed or
        // removed again.
        printNamed("Ignoring contact item with id %*.*s (not a contact guid)\n",
                   itemId != nullptr ? itemId : "", itemIdLength);
        return;
    }
    m_state = RECEIVE_STATE_ITEM;
}

void ContactListReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength,
                                       const ElementAttribute* attributes,
                                       unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (m_state == RECEIVE_STATE_CONTACT) {
        m_body.elementStart(name, nameLength, attributes, attributeCount);
    } else if (m_state == RECEIVE_STATE_ITEM && depth == 0 &&
               elementIs(nameSpace, nameSpaceLength, name, nameLength,
                         ZV_NAMESPACE_MANAGEMENT_CLIENT, "contact")) {
        m_state = RECEIVE_STATE_CONTACT;
        m_validItem = true;
        m_body.begin(&m_contact);
    }
}

void ContactListReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVE_STATE_CONTACT) {
        m_body.bodyData(text, length);
    }
}

void ContactListReceiver::elementEnd(const char*, unsigned long, const char* name,
                                     unsigned long nameLength)
{
    if (m_depth == 0) {
        return;
    }
    --m_depth;
    if (m_state != RECEIVE_STATE_CONTACT) {
        return;
    }
    if (m_depth == 0) {
        m_state = RECEIVE_STATE_ITEM;
    } else {
        m_body.elementEnd(name, nameLength);
    }
}

void ContactListReceiver::payloadComplete()
{
    bool deliver = m_validItem && m_state == RECEIVE_STATE_ITEM && m_depth == 0;
    m_state = RECEIVE_STATE_IDLE;
    m_depth = 0;
    m_validItem = false;
    if (deliver) {
        contactAdded(&m_contact);
    }
}

void ContactListReceiver::payloadAborted()
{
    m_state = RECEIVE_STATE_IDLE;
    m_depth = 0;
    m_validItem = false;
}

void ContactListReceiver::retractReceived(Xmpp::PubSubReceiverRegistrationInterface*,
                                          const char* itemId, unsigned long itemIdLength)
{
    ZvGuid guid;
    if (itemId != nullptr && parseGuid(&guid, itemId, itemIdLength)) {
        contactRemoved(&guid);
    }
}

void ContactListReceiver::purgeReceived(Xmpp::PubSubReceiverRegistrationInterface*)
{
    listPurged();
}

} // namespace ZvManagementClientMessages
