#include "client_core/zv_control/recent_list.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

namespace {

const char RECENT_CALLS_NODE[] = ZV_SERVER_NAMESPACE_BASE "/management/recent_calls";
const char RECENT_CALLS_NOTIFY[] = ZV_SERVER_NAMESPACE_BASE "/management/recent_calls+notify";
// Items asked for at each subscription.
const unsigned PAST_ITEMS = 20;
const unsigned BARE_JID_SIZE = 257;

} // namespace

ZvRecentListReceiver::ZvRecentListReceiver(RecentListEventHandler* handler,
                                           Xmpp::CommonInterface* client)
    : m_state(RECEIVER_STATE_IDLE), m_depth(0), m_handler(handler), m_suspended(false),
      m_client(client), m_listReceiverPubsubRegistration(nullptr), m_providerRegistration(nullptr)
{
    m_providerRegistration = m_client->addServiceDiscoveryFeatureProvider(this, true);
    registerForNode();
}

ZvRecentListReceiver::~ZvRecentListReceiver()
{
    if (m_providerRegistration)
        m_client->removeServiceDiscoveryFeatureProvider(m_providerRegistration, true);
    assert(!m_listReceiverPubsubRegistration);
}

void ZvRecentListReceiver::registerForNode()
{
    // No service: the user's own personal node.
    m_listReceiverPubsubRegistration = m_client->addPubSubReceiveImpl(
        this, RECENT_CALLS_NODE, nullptr, PAST_ITEMS, __FILE__, __LINE__);
}

void ZvRecentListReceiver::suspend(bool suspended)
{
    if (suspended == m_suspended)
        return;
    m_suspended = suspended;
    if (suspended) {
        // A personal node: deregistering is enough, there is no subscription to end.
        if (m_listReceiverPubsubRegistration)
            m_client->removePubSubReceive(m_listReceiverPubsubRegistration, false);
        m_listReceiverPubsubRegistration = nullptr;
    } else {
        registerForNode();
    }
}

void ZvRecentListReceiver::getFeatures(const Xmpp::ServiceDiscoveryInterface* discovery,
                                       void* context) const
{
    if (!m_suspended)
        discovery->node(RECENT_CALLS_NOTIFY, context);
}

bool ZvRecentListReceiver::fromOwnAccount(const char* from, unsigned long fromLength) const
{
    // A stanza without "from" comes from the user's own account (RFC 6120 section 8.1.2.1).
    if (fromLength == 0)
        return true;
    char bare[BARE_JID_SIZE];
    const unsigned long bareLength = m_client->getBareJid(bare, sizeof(bare));
    if (bareLength != 0 && bareLength < sizeof(bare) && bareLength == fromLength) {
        bare[bareLength] = '\0';
        if (ZvMessageSet::textIsIgnoringCase(from, fromLength, bare))
            return true;
    }
    ZvMessageSet::printNamed("Received %*.*s's recent call; todo: make sure this doesn't happen\n",
                             from, fromLength);
    return false;
}

void ZvRecentListReceiver::itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration,
                                        const char* from, unsigned long fromLength,
                                        const char* itemId, unsigned long itemIdLength)
{
    if (m_state != RECEIVER_STATE_IDLE) {
        // The stack ends every item before the next begins; should one not be ended, its
        // unfinished entry is dropped rather than mixed into this item.
        zv_printf("Recent call item started before the previous one ended; dropping the "
                  "unfinished one\n");
        resetItem();
    }
    if (!fromOwnAccount(from, fromLength))
        return;
    m_itemId.assign(itemId ? itemId : "", itemId ? itemIdLength : 0);
    m_state = RECEIVER_STATE_GOT_ITEM;
}

void ZvRecentListReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength,
                                        const ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    if (m_state == RECEIVER_STATE_IDLE)
        return;
    m_state = RECEIVER_STATE_IN_ENTRY;
    ++m_depth;
    m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount);
}

void ZvRecentListReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        m_reader.bodyData(text, length);
}

void ZvRecentListReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                      const char* name, unsigned long nameLength)
{
    if (m_state != RECEIVER_STATE_IN_ENTRY)
        return;
    m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
    if (--m_depth == 0)
        endEntry();
}

void ZvRecentListReceiver::endEntry()
{
    m_reader.payloadComplete();
    // An entry the reader refused (it printed why; a foreign element included) is dropped and
    // the rest of the item is still read.
    ZvManagementClientMessages::RecentInvitationListEntry entry;
    if (m_reader.getEntry(&entry))
        m_handler->recentAdded(m_itemId.c_str(), &entry);
    m_state = RECEIVER_STATE_GOT_ITEM;
}

void ZvRecentListReceiver::payloadComplete()
{
    // An entry still open here was cut: it is dropped, as an aborted one is.
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        m_reader.payloadAborted();
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
}

void ZvRecentListReceiver::payloadAborted()
{
    resetItem();
}

void ZvRecentListReceiver::resetItem()
{
    m_reader.payloadAborted();
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
}

RecentListInterface* createRecentList(RecentListEventHandler* handler,
                                      Xmpp::CommonInterface* client)
{
    return new ZvRecentListReceiver(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
