// The participants of one pairing session, published by the server as a full list on the
// session's node (the tavrin namespace, the pairing GUID and "members") of a publish-subscribe
// service. Every item is a whole snapshot: participants it names are added or modified, the
// ones it no longer names are removed.
//
// How to use (the pairing-session model does this):
// 1. list = createPairingParticipantList(handler, &pairing, client, pubsubServer, suspended):
//    unless started suspended, subscribes to the node at once.
// 2. handler->participantAdded / participantModified / participantRemoved run on the XMPP
//    receive thread; the entry handed over stays the list's.
// 3. lookupEntry and enumerateEntries are for the handler's callbacks (the list takes no lock:
//    its entries change on the receive thread).
// 4. list->suspend(true) (unsubscribes) before delete list.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"

#include <map>
#include <memory>
#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class PairingParticipantListInterface
{
public:
    virtual ~PairingParticipantListInterface() = default;
    // Suspended: unsubscribed; resuming subscribes again to the same node.
    virtual void suspend(bool suspended) = 0;
};

class PairingParticipantListEntryInterface
{
public:
    virtual ~PairingParticipantListEntryInterface() = default;
    virtual std::string getJid() const = 0;
    virtual std::string getName() const = 0;
};

// Implemented by the pairing-session model.
class PairingParticipantListEventHandler
{
public:
    virtual ~PairingParticipantListEventHandler() = default;
    // Never called by the list.
    virtual void pairingParticipantListServerChanged(const char* server) = 0;
    virtual void participantAdded(const PairingParticipantListEntryInterface* entry) = 0;
    virtual void participantRemoved(const PairingParticipantListEntryInterface* entry) = 0;
    virtual void participantModified(const PairingParticipantListEntryInterface* entry) = 0;
};

// Called by enumerateEntries for every entry with a remove flag that is false on entry; set it
// to remove the entry (participantRemoved follows); return true when the entry was changed
// (participantModified follows).
class PairingParticipantListEnumeratorModifier
{
public:
    virtual ~PairingParticipantListEnumeratorModifier() = default;
    virtual bool modify(PairingParticipantListEntryInterface* entry, bool* remove) = 0;
};

class PairingParticipantListEntry : public PairingParticipantListEntryInterface
{
public:
    explicit PairingParticipantListEntry(const ZvTavrinMessages::PairingParticipantListEntry& r)
        : m_seen(false), m_jid(r.m_jid), m_name(r.m_name)
    {
    }
    std::string getJid() const override { return m_jid; }
    std::string getName() const override { return m_name; }
    // Exact, case-sensitive.
    bool matchesJid(const std::string& jid) const { return m_jid == jid; }
    // Takes the name.
    void update(const PairingParticipantListEntry* other) { m_name = other->m_name; }

    bool m_seen; // named by the item being read

private:
    std::string m_jid;
    std::string m_name;
};

class PairingParticipantList;

// Reads the session's node for the list.
class ZvPairingParticipantListReceiver : public ::Xmpp::PubSubReceiverHandler
{
public:
    ZvPairingParticipantListReceiver(PairingParticipantList* list, const ZvGuid* pairing,
                                     ::Xmpp::CommonInterface* client, const char* pubsubServer);
    ~ZvPairingParticipantListReceiver() override;

    void subscribe();
    void unsubscribe();
    bool registered() const { return m_registration != nullptr; }
    const char* node() const { return m_node; }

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
    enum RECEIVE_STATE {
        RECEIVE_STATE_IDLE = 0,
        RECEIVE_STATE_ITEM = 1,        // an item is open
        RECEIVE_STATE_MEMBER_LIST = 2, // inside memberList
        RECEIVE_STATE_ENTRY = 3,       // inside one memberListEntry
    };

    RECEIVE_STATE m_state;
    unsigned m_entryDepth;   // elements open inside the current entry, the entry included
    unsigned m_foreignDepth; // elements open that are not read (another root, or inside it)
    bool m_listComplete;     // the item's memberList has ended
    ZvTavrinMessages::PairingParticipantListEntryReader m_entryReader;
    PairingParticipantList* m_list;
    ZvGuid m_pairing;
    ::Xmpp::CommonInterface* m_client;
    char m_pubsubServer[256];
    char m_node[256];
    ::Xmpp::PubSubReceiverRegistrationInterface* m_registration; // null while suspended
};

class PairingParticipantList : public PairingParticipantListInterface
{
public:
    PairingParticipantList(PairingParticipantListEventHandler* handler, const ZvGuid* pairing,
                           ::Xmpp::CommonInterface* client, const char* pubsubServer,
                           bool startSuspended);
    // The list must be suspended first (a registration left behind stops the program).
    ~PairingParticipantList() override;

    void suspend(bool suspended) override;

    // Exact JID match; the entry stays the list's. Null when none.
    PairingParticipantListEntry* lookupEntry(const std::string& jid);
    void releaseEntry(PairingParticipantListEntryInterface*) {}
    // Every item starts afresh: the marks of one that never completed (cut off by a lost
    // connection or the stanza size limit) keep nothing at the next sweep.
    void itemStarted();
    // A participant named by the item being read: a known JID is marked and modified, a new one
    // added (both reported).
    void addMember(const ZvTavrinMessages::PairingParticipantListEntry* record);
    void enumerateEntries(PairingParticipantListEnumeratorModifier* modifier);
    // The end of one whole item: participants it did not name are reported removed.
    void sweep();
    // Prints the list when the control client's console logging is on.
    void print() const;

    const ZvPairingParticipantListReceiver& receiver() const { return m_receiver; }

private:
    PairingParticipantListEventHandler* m_handler;
    ZvGuid m_pairing;
    std::map<std::string, std::unique_ptr<PairingParticipantListEntry>> m_entries; // by JID
    ZvPairingParticipantListReceiver m_receiver;
};

// The caller owns the list.
PairingParticipantList* createPairingParticipantList(PairingParticipantListEventHandler* handler,
                                                     const ZvGuid* pairing,
                                                     ::Xmpp::CommonInterface* client,
                                                     const char* pubsubServer, bool startSuspended);

} // namespace ZvControl
} // namespace ClientCore
