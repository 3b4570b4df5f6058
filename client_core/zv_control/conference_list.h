// The user's list of conferences, kept for the client-core models from the items the server
// publishes on the user's own personal node (the server namespace base followed by
// "/management/conferences"). Every item is a full snapshot of the list: conferences it names
// are added or modified, and at its end every conference it left out is removed.
//
// How to use (the user models do this, one list per signed-in user):
// 1. list = createConferenceList(handler, client): registers for the node (no past items) and
//    advertises "<node>+notify" through service discovery, so the user's account sends items.
// 2. On the XMPP receive thread the handler hears conferenceListServerChanged, conferenceAdded,
//    conferenceModified and conferenceRemoved (an entry passed to conferenceRemoved is deleted
//    as soon as the call returns; strings live only during the call).
// 3. list->suspend(true) stops advertising interest (the registration stays).
// 4. delete list: deregisters; nothing is reported.
#pragma once

#include "client_core/zv_control/list_support.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/service_discovery.h"
#include "protocols/xmpp/xmpp_types.h"
#include "protocols/zv_management_client_messages/conference_messages.h"

#include <atomic>
#include <map>
#include <memory>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

// One conference of the list, as the models see it.
class ConferenceListEntryInterface
{
public:
    virtual ~ConferenceListEntryInterface() = default;
    // Copy with truncation into the caller's buffer (always terminated when size > 0).
    virtual void getName(char* out, unsigned long size) const = 0;
    // The entry's pubsub attribute as received; empty when it had none (no fallback server).
    virtual void getPubsubServerAddress(char* out, unsigned long size) const = 0;
    // False, leaving *out untouched, when the GUID is all zero.
    virtual bool getConfiguredGuid(ZvGuid* out) const = 0;
    virtual bool getInstanceGuid(ZvGuid* out) const = 0;
    virtual bool getMeetRoomGuid(ZvGuid* out) const = 0;
};

class ConferenceListInterface
{
public:
    virtual ~ConferenceListInterface() = default;
    // A suspended list stops asking for notifications; its registration and entries stay.
    virtual void suspend(bool suspended) = 0;
};

// Implemented by the user models; called on the XMPP receive thread.
class ConferenceListEventHandler
{
public:
    virtual ~ConferenceListEventHandler() = default;
    virtual void conferenceListServerChanged(const char* serverName) = 0;
    virtual void conferenceAdded(ConferenceListEntryInterface* entry) = 0;
    virtual void conferenceRemoved(ConferenceListEntryInterface* entry) = 0;
    virtual void conferenceModified(ConferenceListEntryInterface* entry) = 0;
};

class ConferenceListEntry : public ConferenceListEntryInterface
{
public:
    explicit ConferenceListEntry(const ZvManagementClientMessages::ConferenceListEntry* record);

    void getName(char* out, unsigned long size) const override;
    void getPubsubServerAddress(char* out, unsigned long size) const override;
    bool getConfiguredGuid(ZvGuid* out) const override;
    bool getInstanceGuid(ZvGuid* out) const override;
    bool getMeetRoomGuid(ZvGuid* out) const override;

    // Takes the instance GUID, name, server and meetroom GUID of a newer record of the same
    // conference.
    void update(const ZvManagementClientMessages::ConferenceListEntry* record);

    bool m_seen; // named by the item being read
    ZvGuid m_configuredGuid;
    ZvGuid m_instanceGuid;
    char m_name[256];
    char m_pubsubServer[256];
    ZvGuid m_meetRoomGuid;
};

class ConferenceList;

// Reads the items of the list's node and hands each entry and the end of each item to the list.
class ZvConferenceListReceiver : public ::Xmpp::PubSubReceiverHandler,
                                 public ::Xmpp::ServiceDiscoveryFeatureProvider
{
public:
    explicit ZvConferenceListReceiver(ConferenceList* list);

    void setSuspended(bool suspended) { m_suspended = suspended; }
    // "<node>+notify" unless suspended.
    void getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                     void* context) const override;

    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // The end of the item: the list removes what the item left out.
    void payloadComplete() override;
    // The item was cut off: nothing is removed.
    void payloadAborted() override;
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override;

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,
        RECEIVER_STATE_GOT_ITEM,
        RECEIVER_STATE_IN_LIST,
        RECEIVER_STATE_IN_ENTRY,
    };

    RECEIVER_STATE m_state;
    ZvManagementClientMessages::ConferenceListEntryReader m_reader;
    unsigned m_depth; // elements open inside the current entry, the entry included
    ConferenceList* m_list;
    std::atomic<bool> m_suspended;
};

class ConferenceList : public ConferenceListInterface
{
public:
    ConferenceList(ConferenceListEventHandler* handler, ::Xmpp::CommonInterface* client);
    // Deregisters and deletes every entry without reporting it.
    ~ConferenceList() override;

    void suspend(bool suspended) override;

    // The entry or null; the instance lookup uses the running instance's GUID.
    ConferenceListEntry* lookupEntryByConfiguredGuid(const ZvGuid* guid) const;
    ConferenceListEntry* lookupEntryByActiveGuid(const ZvGuid* guid) const;

    // Prints the whole list when the control client's console logging is on.
    void print() const;

    // Called by the receiver on the XMPP receive thread.
    ::Xmpp::CommonInterface* client() const { return m_client; }
    void setServerName(const char* name, unsigned long length);
    // Every item starts afresh: the marks of one that never completed (cut off by a lost
    // connection or the stanza size limit) keep nothing at the next sweep.
    void itemStarted();
    void entryReceived(const ZvManagementClientMessages::ConferenceListEntry* record);
    void itemComplete();
    void connectionDown(::Xmpp::DISCONNECT_REASON reason);

private:
    typedef std::map<ZvGuid, std::unique_ptr<ConferenceListEntry>, GuidLess> EntrySet;

    void setInstanceIndex(ConferenceListEntry* entry, const ZvGuid* instanceGuid);
    void unindexInstance(ConferenceListEntry* entry);
    // Unlinks the entry from both indexes, reports it removed and deletes it.
    void remove(EntrySet::iterator at);

    ConferenceListEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;
    // Every entry, owned, indexed by configured GUID (every kept entry has one).
    EntrySet m_entries;
    std::map<ZvGuid, ConferenceListEntry*, GuidLess> m_byInstance;
    std::unique_ptr<ZvConferenceListReceiver> m_receiver;
    ::Xmpp::PubSubReceiverRegistrationInterface* m_registration;
    ::Xmpp::ServiceDiscoveryProviderRegistration* m_providerRegistration;
    char m_serverName[256];
};

// The caller owns the list and deletes it through its virtual destructor.
ConferenceListInterface* createConferenceList(ConferenceListEventHandler* handler,
                                              ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
