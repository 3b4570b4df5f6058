// The publish-subscribe interfaces of the XMPP stack (XEP-0060, and personal eventing on the
// user's own account, XEP-0163): the node configuration, the sender that publishes to one node,
// and the receiver side that binds a PubSubReceiverHandler to one node.
//
// How to use a sender (made by PubSubService::createPubSubSender / createPepSender):
// 1. It creates (and, when asked, configures) the node once the session is up.
// 2. publish(data, length, itemId), or startPublish / publishData... / endPublish for long items;
//    the data is well-formed XML, sent as it is.
// 3. deleteItem, purge, configure, add/removeWhiteListMember as needed.
// 4. destroy() ends it (deleting the node first when deleteNodeOnDestroy is set).
// How to use a receiver:
// 1. Derive from PubSubReceiverHandler: it is an XML parser client for the content of each item.
// 2. PubSubService::addPubSubReceiveImpl(handler, node, service, maxItems, ...) per node.
// 3. For each item: itemReceived, the item's content as XML callbacks, payloadComplete.
// 4. PubSubService::removePubSubReceive for every registration before the handler goes.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "protocols/xmpp/xmpp_types.h"

#include <cstdint>
#include <map>
#include <string>

namespace Xmpp {

class PubSubReceiverRegistration;

enum PUBSUB_ACCESS_MODEL : int32_t {
    PUBSUB_ACCESS_MODEL_OPEN = 0,
    PUBSUB_ACCESS_MODEL_PRESENCE = 1,
    PUBSUB_ACCESS_MODEL_ROSTER = 2,
    PUBSUB_ACCESS_MODEL_WHITELIST = 3,
};

enum PUBSUB_SEND_LAST_PUBLISHED_ITEM : int32_t {
    PUBSUB_SEND_LAST_PUBLISHED_ITEM_NEVER = 0,
    PUBSUB_SEND_LAST_PUBLISHED_ITEM_ON_SUB = 1,
    PUBSUB_SEND_LAST_PUBLISHED_ITEM_ON_SUB_AND_PRESENCE = 2,
};

// The node configuration handed to a sender (copied by value).
struct PubSubConfiguration
{
    PUBSUB_ACCESS_MODEL accessModel;
    unsigned maxItems; // 0 also turns item persistence off
    bool purgeOffline;
    bool destroyOffline; // sent only when true
    PUBSUB_SEND_LAST_PUBLISHED_ITEM sendLastPublishedItem;
    bool deleteNodeOnDestroy;
    bool notifyRetract;
};

// The JIDs handed to PubSubSenderInterface::modifyWhiteListMembers.
class PubSubWhiteListEnumerator
{
public:
    virtual ~PubSubWhiteListEnumerator() = default;
    virtual void next() = 0;
    virtual bool atEnd() = 0;
    // The current JID; NULL at the end.
    virtual const char* jid() = 0;
};

// One node the client publishes to. Callers serialise the calls on one sender.
class PubSubSenderInterface
{
public:
    // startPublish, publishData, endPublish, stopping at the first failure.
    virtual bool publish(const char* data, unsigned long length, const char* itemId) = 0;
    // itemId may be NULL: the service then assigns one.
    virtual bool startPublish(const char* itemId) = 0;
    // length 0: data is terminated.
    virtual bool publishData(const char* data, unsigned long length) = 0;
    virtual bool endPublish() = 0;
    virtual bool deleteItem(const char* itemId, bool notify) = 0;
    virtual bool purge() = 0;
    // Ends the sender; it is not to be used afterwards.
    virtual void destroy() = 0;
    virtual void deleteAndDestroy() = 0;
    virtual bool configure(const PubSubConfiguration* configuration) = 0;
    virtual void getConfiguration(PubSubConfiguration* configuration) = 0;
    virtual void modifyWhiteListMembers(PubSubWhiteListEnumerator* enumerator, bool canPublish,
                                        bool canSubscribe) = 0;
    virtual void addWhiteListMember(const char* jid, bool canPublish, bool canSubscribe) = 0;
    virtual void removeWhiteListMember(const char* jid) = 0;

protected:
    ~PubSubSenderInterface() = default;
};

class PubSubReceiverRegistrationInterface
{
public:
    virtual ~PubSubReceiverRegistrationInterface() = default;
    // Asks for up to maxItems past items (0xFFFFFFFF: all); false when it could not be sent.
    virtual bool requestPastItems(unsigned maxItems) = 0;
};

// Receives the items of the nodes it is registered for, on the XMPP receive thread.
class PubSubReceiverHandler : public Xml::XmlParserClient
{
public:
    ~PubSubReceiverHandler() override;

    // The content of the current item (the item element itself is not forwarded) ...
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override = 0;
    // ... and its end.
    void payloadComplete() override = 0;
    // The item being delivered was cut off (connection lost, registration removed).
    void payloadAborted() override = 0;

    // An item starts. from is the sender of the stanza that carried it (the service, or the
    // publishing account's bare JID); itemId is NULL with length 0 when the item has no id.
    virtual void itemReceived(PubSubReceiverRegistrationInterface* registration, const char* from,
                              unsigned long fromLength, const char* itemId,
                              unsigned long itemIdLength) = 0;
    // An items request of this handler was answered in full.
    virtual void itemRequestComplete() {}
    virtual void xmppConnectionDown(DISCONNECT_REASON reason) {}
    virtual void retractReceived(PubSubReceiverRegistrationInterface* registration,
                                 const char* itemId, unsigned long itemIdLength)
    {
    }
    virtual void purgeReceived(PubSubReceiverRegistrationInterface* registration) {}

    // The nodes served, each by one registration; kept by PubSubService.
    std::map<std::string, PubSubReceiverRegistration*> m_registrations;
};

} // namespace Xmpp
