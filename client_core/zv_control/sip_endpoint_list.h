// The SIP endpoint list: the resources the user has configured on the server (SIP endpoints such
// as room systems and phones, and remote-desktop targets), kept from the items the server
// publishes on the user's own node ZV_SERVER_NAMESPACE_BASE "/management/resources". Every item
// is a full snapshot: entries are matched by their configured GUID, and at the end of an item
// every entry it no longer holds is removed. Additions, changes and removals go to the
// client-core models through a SipEndpointListEventHandler.
//
// How to use (the client-core models do this, once per signed-in XMPP client):
// 1. list = createResourceList(handler, client): registers for the node and as a feature
//    provider, so that the client's capabilities carry "<node>+notify".
// 2. The handler hears resourceListServerChanged / resourceAdded / resourceModified /
//    resourceRemoved on the XMPP receive thread. The entries belong to the list; an entry handed
//    to resourceRemoved is deleted when the call returns.
// 3. suspend(true) stops advertising "+notify" (announce it with the next presence);
//    suspend(false) advertises it again.
// 4. delete list: removes both registrations and deletes the entries.
// The list takes no lock: the lookups and enumerateEntries must not run concurrently with item
// processing on the receive thread.
#pragma once

#include "client_core/zv_control/list_support.h"
#include "client_core/zv_control/own_node_receiver.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/configured_resource_messages.h"

#include <cstdint>
#include <list>
#include <map>
#include <vector>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

// One configured resource as the models see it.
class SipEndpointListEntryInterface
{
public:
    virtual ~SipEndpointListEntryInterface() = default;
    virtual int64_t getLastUsed() const = 0;
    // False when the resource has no (a null) configured GUID.
    virtual bool getConfiguredGuid(ZvGuid* guid) const = 0;
    // A ZvManagementClientMessages::RESOURCE_TYPE: 0 SIP, 1 RDP.
    virtual uint32_t getType() const = 0;
    // True (and the parameters copied) when the resource is a SIP endpoint.
    virtual bool
    getSipParameters(ZvManagementClientMessages::SipConnectionParameters* parameters) const = 0;
    // True (and the parameters copied) when the resource is a remote-desktop target.
    virtual bool
    getRdpParameters(ZvManagementClientMessages::RdpConnectionParameters* parameters) const = 0;
    // Appends the active GUIDs in order; returns their count.
    virtual unsigned getActiveGuids(std::vector<ZvGuid>* guids) const = 0;
};

// Implemented by the client-core models; every call runs on the XMPP receive thread.
class SipEndpointListEventHandler
{
public:
    virtual ~SipEndpointListEventHandler() = default;
    virtual void resourceListServerChanged(const char* serverName) = 0;
    virtual void resourceAdded(SipEndpointListEntryInterface* entry) = 0;
    virtual void resourceRemoved(SipEndpointListEntryInterface* entry) = 0;
    virtual void resourceModified(SipEndpointListEntryInterface* entry) = 0;
};

class SipEndpointListEntry : public SipEndpointListEntryInterface
{
public:
    // A new entry holds the record's resource; it is not seen yet.
    explicit SipEndpointListEntry(const ZvManagementClientMessages::ResourceListEntry* record);

    // Takes the record's active GUIDs, last used, kind and parameters (not its configured GUID).
    void update(const ZvManagementClientMessages::ResourceListEntry* record);

    int64_t getLastUsed() const override { return m_lastUsed; }
    bool getConfiguredGuid(ZvGuid* guid) const override;
    uint32_t getType() const override { return m_type; }
    bool getSipParameters(
        ZvManagementClientMessages::SipConnectionParameters* parameters) const override;
    bool getRdpParameters(
        ZvManagementClientMessages::RdpConnectionParameters* parameters) const override;
    unsigned getActiveGuids(std::vector<ZvGuid>* guids) const override;

    bool m_seen; // present in the item being processed
    ZvGuid m_configuredGuid;
    ZvGuid m_activeGuids[ZvManagementClientMessages::ResourceListEntry::MAX_ACTIVE_GUIDS];
    uint32_t m_activeGuidCount;
    int64_t m_lastUsed;
    uint32_t m_type; // a ZvManagementClientMessages::RESOURCE_TYPE
    ZvManagementClientMessages::ResourceParameters m_parameters;
};

// Visits the entries of the list (SipEndpointList::enumerateEntries).
class SipEndpointListEnumeratorModifier
{
public:
    virtual ~SipEndpointListEnumeratorModifier() = default;
    // *remove is false on entry; setting it removes the entry. Returns true when the entry was
    // changed (the list then reports it modified).
    virtual bool modify(SipEndpointListEntry* entry, bool* remove) = 0;
};

class SipEndpointListInterface
{
public:
    virtual ~SipEndpointListInterface() = default;
    virtual void suspend(bool suspended) = 0;
};

class SipEndpointList;

// Reads the items of the node for its list, on the XMPP receive thread. It registers when
// constructed; stop() takes the registrations back before it is deleted.
class ZvSipEndpointListReceiver : public OwnNodeReceiver
{
public:
    ZvSipEndpointListReceiver(SipEndpointList* list, ::Xmpp::CommonInterface* client);

    // Suspended: no "+notify" (the registration stays).
    void setSuspended(bool suspended) { setAdvertising(!suspended); }
    void stop() { suspendReceiving(true); }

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
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override;

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,     // no item, or an item that is not taken
        RECEIVER_STATE_GOT_ITEM, // inside an item of the own account
        RECEIVER_STATE_IN_LIST,  // inside its resourceList
        RECEIVER_STATE_IN_ENTRY, // inside one resourceListEntry
    };
    void reset();

    ZvManagementClientMessages::SipConnectionParametersReader m_sipReader;
    ZvManagementClientMessages::RdpConnectParametersReader m_rdpReader;
    ZvManagementClientMessages::ResourceListEntryReader m_entryReader;
    RECEIVER_STATE m_state;
    unsigned m_depth;     // elements open inside the current entry
    unsigned m_skipDepth; // elements open inside something that is not read
    bool m_sawList;       // the item held a resourceList
    SipEndpointList* m_list;
};

class SipEndpointList : public SipEndpointListInterface
{
public:
    SipEndpointList(SipEndpointListEventHandler* handler, ::Xmpp::CommonInterface* client);
    // Removes both registrations; deletes the receiver and the entries (without reports).
    ~SipEndpointList() override;
    SipEndpointList(const SipEndpointList&) = delete;
    SipEndpointList& operator=(const SipEndpointList&) = delete;

    void suspend(bool suspended) override;

    // The entry, or null.
    SipEndpointListEntryInterface* lookupEntryByConfiguredGuid(const ZvGuid* guid);
    SipEndpointListEntryInterface* lookupEntryByActiveGuid(const ZvGuid* guid);
    // Entries stay owned by the list: this does nothing.
    void releaseEntry(SipEndpointListEntryInterface* entry) {}
    // Calls the modifier for each entry in the order they were added; removes the entries it
    // asks to remove (reporting resourceRemoved) and reports resourceModified for the entries
    // it changed.
    void enumerateEntries(SipEndpointListEnumeratorModifier* modifier);
    // The whole list, when the control client's console logging is on.
    void print();
    // A new entry for the record, indexed and reported added; returned not seen.
    SipEndpointListEntry* addResource(const ZvManagementClientMessages::ResourceListEntry* record);
    // The server that publishes the list: a change is stored and reported.
    void serverName(const char* name, unsigned long length);
    // Reason 0 (the client ended the session) empties the list, reporting every removal; every
    // disconnection forgets the server name.
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason);

    // The receiver's steps: one entry of the item being read, and the item's end.
    void entryReceived(const ZvManagementClientMessages::ResourceListEntry* record);
    void itemComplete();
    // Forgets which entries the item being read held (it was cut off).
    void itemAborted();

    ::Xmpp::CommonInterface* client() const { return m_client; }
    const char* currentServerName() const { return m_serverName; }

private:
    typedef std::map<ZvGuid, SipEndpointListEntry*, GuidLess> GuidIndex;

    void indexActiveGuids(SipEndpointListEntry* entry);
    void unindexActiveGuids(SipEndpointListEntry* entry);
    void unindex(SipEndpointListEntry* entry);

    ::Xmpp::CommonInterface* m_client;
    GuidIndex m_byConfiguredGuid;
    GuidIndex m_byActiveGuid;
    std::list<SipEndpointListEntry*> m_entries; // owned, in the order they were added
    SipEndpointListEventHandler* m_handler;
    ZvSipEndpointListReceiver* m_receiver; // holds the two registrations
    char m_serverName[256];
};

// One list per signed-in XMPP client; the caller deletes it.
SipEndpointList* createResourceList(SipEndpointListEventHandler* handler,
                                    ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
