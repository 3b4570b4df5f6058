// The members of one meetroom, kept from the member list item published on the meetroom's
// members node ("<meetroom namespace>/<GUID>/members" on the meetroom's publish-subscribe
// server). Every item is the whole list: members new in it are reported added, known ones
// (matched by JID ignoring case) modified, and those missing from it removed.
//
// How to use (the meetroom model does this):
// 1. list = createMeetroomMemberList(handler, &guid, client, pubsubServer, startSuspended):
//    unless suspended it subscribes to the node at once.
// 2. The handler hears memberAdded, memberModified and memberRemoved on the XMPP receive
//    thread; an entry handed over stays valid until the memberRemoved call for it returns.
// 3. suspend(true) unsubscribes while the list is not needed, suspend(false) subscribes again.
// 4. suspend(true) before delete list: a list deleted while subscribed stops the program.
// The list takes no lock of its own: its readers must be called on the receive thread or while
// no item can arrive.
#pragma once

#include "client_core/zv_control/list_item_reader.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"

#include <cstddef>
#include <list>
#include <unordered_map>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class MeetroomMemberListEntryInterface
{
public:
    virtual ~MeetroomMemberListEntryInterface() = default;
    // The texts are copied terminated and cut to size; false when size is 0.
    virtual bool getName(char* out, unsigned long size) const = 0;
    virtual bool getJid(char* out, unsigned long size) const = 0;
    virtual bool isMember() const = 0;
    virtual bool isAdministrator() const = 0;
};

// Implemented by the meetroom model.
class MeetroomMemberListEventHandler
{
public:
    virtual ~MeetroomMemberListEventHandler() = default;
    virtual void memberAdded(MeetroomMemberListEntryInterface* entry) = 0;
    virtual void memberRemoved(MeetroomMemberListEntryInterface* entry) = 0;
    virtual void memberModified(MeetroomMemberListEntryInterface* entry) = 0;
};

// Called for every entry by enumerateEntries.
class MeetroomMemberListEnumeratorModifier
{
public:
    virtual ~MeetroomMemberListEnumeratorModifier() = default;
    // Setting *remove (false on entry) removes the entry; true when the entry was changed.
    virtual bool entry(MeetroomMemberListEntryInterface* entry, bool* remove) = 0;
};

class MeetroomMemberListInterface
{
public:
    virtual ~MeetroomMemberListInterface() = default;
    virtual void suspend(bool suspended) = 0;
};

class MeetroomMemberListEntry : public MeetroomMemberListEntryInterface
{
public:
    explicit MeetroomMemberListEntry(const ZvMeetroomMessages::MeetroomMemberListEntry& record);
    void update(const ZvMeetroomMessages::MeetroomMemberListEntry& record);

    bool getName(char* out, unsigned long size) const override;
    bool getJid(char* out, unsigned long size) const override;
    bool isMember() const override { return m_member; }
    bool isAdministrator() const override { return m_administrator; }
    // Compared ignoring ASCII case (JIDs are UTF-8: other bytes are compared as they are).
    bool matchesJid(const char* jid) const;

    const char* name() const { return m_name; }
    const char* jid() const { return m_jid; }

    bool m_seen;  // in the item being read
    bool m_added; // added by addMember since the last whole item, which keeps it

private:
    char m_name[256];
    char m_jid[256];
    bool m_member;
    bool m_administrator;
};

class MeetroomMemberList;

// Reads the items of one members node and hands each entry to the list.
class ZvMeetroomMemberListReceiver
    : public ::Xmpp::PubSubReceiverHandler,
      private ListItemSink<ZvMeetroomMessages::MeetroomMemberListEntry>
{
public:
    ZvMeetroomMemberListReceiver(MeetroomMemberList* list, const ZvGuid* meetroom,
                                 ::Xmpp::CommonInterface* client, const char* pubsubServer);
    // Must not be registered any more (our own invariant: the owner suspends first).
    ~ZvMeetroomMemberListReceiver() override;

    void registerForNode();
    void unregister();

    // The stack delivers only items from the registered service: every item is taken.
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface*, const char*, unsigned long,
                      const char*, unsigned long) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                              attributeCount);
    }
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override
    {
        m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
    }
    void payloadComplete() override { m_reader.payloadComplete(); }
    void payloadAborted() override { m_reader.payloadAborted(); }

private:
    void listStart(const ElementAttribute*, unsigned) override {}
    void entry(const ZvMeetroomMessages::MeetroomMemberListEntry& record) override;
    void complete() override;

    MeetroomMemberList* m_list;
    ::Xmpp::CommonInterface* m_client;
    ListItemReader<ZvMeetroomMessages::MeetroomMemberListEntryReader,
                   ZvMeetroomMessages::MeetroomMemberListEntry>
        m_reader;
    ZvGuid m_meetroom;
    char m_pubsubServer[256];
    ::Xmpp::PubSubReceiverRegistrationInterface* m_listRegistration; // null while suspended
};

class MeetroomMemberList : public MeetroomMemberListInterface
{
public:
    MeetroomMemberList(MeetroomMemberListEventHandler* handler, const ZvGuid* meetroom,
                       ::Xmpp::CommonInterface* client, const char* pubsubServer,
                       bool startSuspended);
    // The list must be suspended; the entries are deleted without events.
    ~MeetroomMemberList() override;

    // Suspending unsubscribes from the node; resuming subscribes again.
    void suspend(bool suspended) override;

    // The member with that JID (ignoring case), or null. The entry stays owned by the list.
    MeetroomMemberListEntry* lookupEntry(const char* jid);
    void releaseEntry(MeetroomMemberListEntryInterface* entry) {}
    // Adds a member and reports it, as the receiver does; the next whole item keeps it. A JID
    // already listed is added once more; lookups find the earlier entry while it stays.
    void addMember(const MeetroomMemberListEntry* entry);
    void enumerateEntries(MeetroomMemberListEnumeratorModifier* modifier);
    // The whole list on the console, only with the control client's console logging.
    void print() const;

    // The receiver's events. Every item starts afresh: the marks of one that never completed
    // (cut off by a lost connection or the stanza size limit) keep nothing at the next sweep.
    void itemStarted();
    void entryReceived(const ZvMeetroomMessages::MeetroomMemberListEntry& record);
    void itemComplete();

private:
    typedef std::list<MeetroomMemberListEntry*> Entries;
    // A JID as the index sees it: its text (an entry's own, or the caller's during a lookup)
    // and its hash ignoring ASCII case, worked out once per key.
    struct JidKey
    {
        explicit JidKey(const char* jid);
        // May move to another copy of the same text: hash and equality see only the text.
        mutable const char* m_text;
        std::size_t m_length;
        std::size_t m_hash;
    };
    struct JidKeyHash
    {
        std::size_t operator()(const JidKey& key) const { return key.m_hash; }
    };
    // Equal ignoring ASCII case, as matchesJid compares.
    struct JidKeyEqual
    {
        bool operator()(const JidKey& a, const JidKey& b) const;
    };
    // The entries sharing one JID (only addMember can make more than one): the earliest
    // joined, which lookups find, and how many there are.
    struct JidSlot
    {
        MeetroomMemberListEntry* m_first;
        unsigned m_count;
    };
    // Keys point into the entries' own JIDs, which never change.
    typedef std::unordered_map<JidKey, JidSlot, JidKeyHash, JidKeyEqual> JidIndex;

    // Reports the entry removed, then unlinks and deletes it.
    Entries::iterator remove(Entries::iterator at);

    MeetroomMemberListEventHandler* m_handler;
    ZvGuid m_meetroom;
    Entries m_entries; // in the order they joined
    // Every entry by JID: a 10,000-member item costs one lookup per entry, not a scan.
    JidIndex m_byJid;
    ZvMeetroomMemberListReceiver m_receiver;
};

// The caller owns the list.
MeetroomMemberList* createMeetroomMemberList(MeetroomMemberListEventHandler* handler,
                                             const ZvGuid* meetroom,
                                             ::Xmpp::CommonInterface* client,
                                             const char* pubsubServer, bool startSuspended);

} // namespace ZvControl
} // namespace ClientCore
