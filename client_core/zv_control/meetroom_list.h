// The user's meetrooms, kept from the meetroom list item that the server publishes on the
// user's own node (the meetroom namespace followed by "/list"). Every item is the whole list:
// meetrooms new in it are reported added, known ones modified, and those missing from it (or no
// longer marked as the user's) removed.
//
// How to use (the user models do this once):
// 1. list = createMeetroomList(handler, client): registers for the node and advertises its
//    "+notify" feature, which makes the server push the list.
// 2. The handler hears meetroomListServerChanged, meetroomAdded, meetroomModified and
//    meetroomRemoved on the XMPP receive thread; an entry handed over stays valid until the
//    meetroomRemoved call for it returns.
// 3. lookupEntryByGuid, enumerateEntries and print read the list; delete list at the end.
// The list takes no lock of its own: its readers must be called on the receive thread or while
// no item can arrive (the models serialise them).
#pragma once

#include "client_core/zv_control/list_item_reader.h"
#include "client_core/zv_control/list_support.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/service_discovery.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"

#include <atomic>
#include <map>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class MeetroomListEntryInterface
{
public:
    virtual ~MeetroomListEntryInterface() = default;
    // The texts are copied terminated and cut to size; false when size is 0.
    virtual bool getName(char* out, unsigned long size) const = 0;
    // The server hosting the meetroom's nodes; when the entry named none, the default host
    // (pubsub_server.h), with a line saying so.
    virtual bool getPubsubServerAddress(char* out, unsigned long size) const = 0;
    // False when the GUID is all zero.
    virtual bool getGuid(ZvGuid* guid) const = 0;
    // False when the entry has no branding.
    virtual bool getBrandingId(ZvGuid* guid) const = 0;
    // The entry's permissions; without a permissions element the first six follow the
    // administrator flag, removing oneself and posting are allowed, and deleting all messages
    // is left as the caller had it.
    virtual void getPermissions(ZvMeetroomMessages::MeetroomMemberPermissions* out) const = 0;
    virtual bool getMessageBoardEnabled() const = 0;
};

// Implemented by the user models.
class MeetroomListEventHandler
{
public:
    virtual ~MeetroomListEventHandler() = default;
    virtual void meetroomListServerChanged(const char* serverName) = 0;
    virtual void meetroomAdded(MeetroomListEntryInterface* entry) = 0;
    virtual void meetroomRemoved(MeetroomListEntryInterface* entry) = 0;
    virtual void meetroomModified(MeetroomListEntryInterface* entry) = 0;
};

// Called for every entry by enumerateEntries.
class MeetroomListEnumeratorModifier
{
public:
    virtual ~MeetroomListEnumeratorModifier() = default;
    // Setting *remove (false on entry) removes the entry; true when the entry was changed.
    virtual bool entry(MeetroomListEntryInterface* entry, bool* remove) = 0;
};

class MeetroomListInterface
{
public:
    virtual ~MeetroomListInterface() = default;
    // While suspended the list stops advertising "+notify" (the server stops pushing).
    virtual void suspend(bool suspended) = 0;
};

class MeetroomList;

class MeetroomListEntry : public MeetroomListEntryInterface
{
public:
    explicit MeetroomListEntry(const ZvGuid* guid);
    void update(const ZvMeetroomMessages::MeetroomListEntry& record);

    bool getName(char* out, unsigned long size) const override;
    bool getPubsubServerAddress(char* out, unsigned long size) const override;
    bool getGuid(ZvGuid* guid) const override;
    bool getBrandingId(ZvGuid* guid) const override;
    void getPermissions(ZvMeetroomMessages::MeetroomMemberPermissions* out) const override;
    bool getMessageBoardEnabled() const override { return m_messageBoardEnabled; }

    const char* name() const { return m_name; }
    const ZvGuid& guid() const { return m_guid; }

    bool m_seen; // in the item being read

private:
    const ZvGuid m_guid;
    char m_name[256];
    char m_pubsubServer[256];
    ZvMeetroomMessages::MeetroomMemberPermissions m_permissions;
    bool m_permissionsPresent;
    bool m_administrator;
    bool m_messageBoardEnabled;
    ZvGuid m_brandingId; // all zero: no branding
};

// Reads the items of the meetroom list node and hands each entry to the list.
class ZvMeetroomListReceiver : public ::Xmpp::PubSubReceiverHandler,
                               public ::Xmpp::ServiceDiscoveryFeatureProvider,
                               private ListItemSink<ZvMeetroomMessages::MeetroomListEntry>
{
public:
    ZvMeetroomListReceiver(MeetroomList* list, ::Xmpp::CommonInterface* client);

    void setSuspended(bool suspended) { m_suspended = suspended; }
    void getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                     void* context) const override;

    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                              attributeCount);
    }
    void bodyData(const char* text, unsigned long length) override
    {
        m_reader.bodyData(text, length);
    }
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override
    {
        m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
    }
    void payloadComplete() override { m_reader.payloadComplete(); }
    void payloadAborted() override { m_reader.payloadAborted(); }
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override;

private:
    void listStart(const ElementAttribute* attributes, unsigned attributeCount) override;
    void entry(const ZvMeetroomMessages::MeetroomListEntry& record) override;
    void complete() override;

    MeetroomList* m_list;
    ::Xmpp::CommonInterface* m_client;
    ListItemReader<ZvMeetroomMessages::MeetroomListEntryReader,
                   ZvMeetroomMessages::MeetroomListEntry>
        m_reader;
    // Set by the models' thread (low traffic), read by the XMPP thread answering feature queries.
    std::atomic<bool> m_suspended;
};

class MeetroomList : public MeetroomListInterface
{
public:
    MeetroomList(MeetroomListEventHandler* handler, ::Xmpp::CommonInterface* client);
    // Ends the registrations (without unsubscribing) and deletes the entries without events.
    ~MeetroomList() override;

    void suspend(bool suspended) override;

    // Null when unknown. The entry stays owned by the list.
    MeetroomListEntry* lookupEntryByGuid(const ZvGuid* guid);
    void releaseEntry(MeetroomListEntryInterface* entry) {}
    void enumerateEntries(MeetroomListEnumeratorModifier* modifier);
    // The whole list on the console, only with the control client's console logging.
    void print() const;

    // The receiver's events. Every item starts afresh: the marks of one that never completed
    // (cut off by a lost connection or the stanza size limit) keep nothing at the next sweep.
    void itemStarted();
    void serverName(const char* name);
    void entryReceived(const ZvMeetroomMessages::MeetroomListEntry& record);
    void itemComplete();
    void connectionDown(::Xmpp::DISCONNECT_REASON reason);

private:
    typedef std::map<ZvGuid, MeetroomListEntry*, GuidLess> Entries;
    // Reports the entry removed, deletes it and returns the next position.
    Entries::iterator remove(Entries::iterator at);

    MeetroomListEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;
    Entries m_entries;
    char m_serverName[256];
    ZvMeetroomListReceiver m_receiver;
    ::Xmpp::PubSubReceiverRegistrationInterface* m_registration;
    ::Xmpp::ServiceDiscoveryProviderRegistration* m_providerRegistration;
};

// The caller owns the list.
MeetroomList* createMeetroomList(MeetroomListEventHandler* handler,
                                 ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
