// The user's recent calls: the server publishes one item per call on the user's own personal
// node (server namespace base + "/management/recent_calls"); the receiver hands every recent
// call it reads to the client-core models. Recent calls are only ever added from here:
// retractions and purges are ignored, and telling a call delivered again (after a new
// subscription, by its item id) from a new one is the models' business.
//
// How to use (the client-core models do this):
// 1. list = createRecentList(handler, client): advertises "<node>+notify" in service discovery
//    and registers for the node, asking for the last 20 items at each subscription.
// 2. handler->recentAdded(itemId, &entry) runs on the XMPP receive thread for every `recent`
//    entry of an item (an item with two entries gives two calls with the same id). The id and
//    the entry live only during the call.
// 3. list->suspend(true) (deregisters, stops advertising) before delete list; suspend(false)
//    registers again and the last 20 recent calls arrive again.
#pragma once

#include "client_core/zv_control/own_node_receiver.h"
#include "protocols/zv_management_client_messages/schedule_messages.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class RecentListInterface
{
public:
    virtual ~RecentListInterface() = default;
    // Suspended: no registration and no "+notify"; repeating the current state does nothing.
    virtual void suspend(bool suspended) = 0;
};

class RecentListEventHandler
{
public:
    virtual ~RecentListEventHandler() = default;
    virtual void
    recentAdded(const char* itemId,
                const ZvManagementClientMessages::RecentInvitationListEntry* entry) = 0;
};

class ZvRecentListReceiver : public RecentListInterface, public OwnNodeReceiver
{
public:
    ZvRecentListReceiver(RecentListEventHandler* handler, ::Xmpp::CommonInterface* client);
    // The receiver must be suspended first (a registration left behind stops the program).
    ~ZvRecentListReceiver() override = default;

    void suspend(bool suspended) override { suspendReceiving(suspended); }

    // Publish-subscribe callbacks, on the XMPP receive thread.
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,     // no item, or an item not taken: its elements are ignored
        RECEIVER_STATE_GOT_ITEM, // an item of the user's own, between entries
        RECEIVER_STATE_IN_ENTRY, // inside one entry element
    };

    void endEntry();
    // Drops whatever the current item held; the next item starts clean.
    void resetItem();

    RECEIVER_STATE m_state;
    unsigned m_depth; // elements open inside the current entry
    std::string m_itemId;
    ZvManagementClientMessages::RecentInvitationListEntryReader m_reader;
    RecentListEventHandler* m_handler;
};

// The models delete the receiver through its virtual destructor, after suspend(true).
RecentListInterface* createRecentList(RecentListEventHandler* handler,
                                      ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
