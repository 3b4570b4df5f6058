#include "client_core/zv_control/recent_list.h"

#include "client_core/zv_control/list_support.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

namespace ClientCore {
namespace ZvControl {

namespace {

const char RECENT_CALLS_NODE[] = ZV_SERVER_NAMESPACE_BASE "/management/recent_calls";
// Items asked for at each subscription.
const unsigned PAST_ITEMS = 20;

} // namespace

ZvRecentListReceiver::ZvRecentListReceiver(RecentListEventHandler* handler,
                                           ::Xmpp::CommonInterface* client)
    : OwnNodeReceiver(client, RECENT_CALLS_NODE, PAST_ITEMS), m_state(RECEIVER_STATE_IDLE),
      m_depth(0), m_handler(handler)
{
    start();
}

void ZvRecentListReceiver::itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration,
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
    if (!isOwnAccount(m_client, from, fromLength)) {
        ZvMessageSet::printNamed(
            "Received %*.*s's recent call; todo: make sure this doesn't happen\n", from,
            fromLength);
        return;
    }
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
                                      ::Xmpp::CommonInterface* client)
{
    return new ZvRecentListReceiver(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
