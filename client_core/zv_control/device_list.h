// The device list: the client's view of the resources the user controls through the server (SIP
// endpoints, remote-desktop targets, conference participations) and of the media connections
// leaving them. The server publishes both on the user's own nodes (ZV_SERVER_NAMESPACE_BASE
// "/control/resources" and "/management/connections"); for every resource the list asks the
// server which media streams it offers (resource_query.h) and announces a device to the models
// once the first answer is in.
//
// How to use (the client-core models do this):
// 1. list = createDeviceList(handler, client) once the user is signed in: it registers for the
//    two nodes and advertises "<node>+notify" for each.
// 2. The handler hears of devices on the XMPP receive thread (device_list_interface.h).
// 3. lookupEntry(guid) ... releaseEntry(entry) from any thread to read a device.
// 4. delete list (from a thread that holds none of the XMPP stack's locks).
#pragma once

#include "client_core/zv_control/device_list_entry.h"
#include "client_core/zv_control/device_list_interface.h"
#include "protocols/xmpp/xmpp_types.h"

#include <map>
#include <memory>

struct ZvMutex;

namespace Xmpp {
class CommonInterface;
} // namespace Xmpp

namespace ClientCore {
namespace ZvControl {

class DeviceListLink;
class ZvDeviceListReceiver;
class ZvConnectionListReceiver;

// Visits the entries (DeviceList::enumerateDevices), under the list's lock.
class DeviceListEnumeratorModifier
{
public:
    virtual ~DeviceListEnumeratorModifier() = default;
    // Set *remove to remove the entry (deviceRemoved is reported when it was announced); return
    // true when the entry changed (deviceModified is reported when it was announced).
    virtual bool entry(DeviceListEntry* entry, bool* remove) = 0;
};

class DeviceList : public DeviceListInterface
{
public:
    // The client and the handler are not owned; both must outlive the list. Without a client
    // nothing is registered and no query is sent (items are then fed to receivers of the
    // list's own making, as the fuzz target does).
    DeviceList(DeviceListEventHandler* handler, ::Xmpp::CommonInterface* client);
    // Ends the registrations, detaches the queries still under way and deletes the entries
    // (without reporting them).
    ~DeviceList() override;
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // The entry of the resource with the list's lock held (call releaseEntry), or null (the
    // lock is not held then).
    DeviceListEntry* lookupEntry(const ZvGuid* guid);
    void releaseEntry(DeviceListEntryInterface* entry);
    // For callers that hold the lock.
    DeviceListEntry* lookupEntryNoLock(const ZvGuid* guid);
    // Bounded copy of the server that published the last list; empty after a disconnection.
    void getServerName(char* buffer, unsigned long size);
    void getServerNameNoLock(char* buffer, unsigned long size) const;
    void enumerateDevices(DeviceListEnumeratorModifier* modifier);
    // Prints the whole list when the control client's console logging is on.
    void print();

    // For the receivers (XMPP receive thread). Both addDevice forms return the entry of the
    // GUID with the lock held (an existing one when the GUID is listed already).
    DeviceListEntry* addDevice(const ZvControlMessages::ResourceListEntry* resource);
    DeviceListEntry* addDevice(const ZvGuid* guid);
    // A list item named its server: stored, and reported when it changed.
    void serverName(const char* name, unsigned long length);
    // The connection ended: the server name is forgotten; when the user ended the session
    // (reason 0) every entry goes, reported when it was announced.
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason);

    DeviceListEventHandler* handler() const { return m_handler; }
    ::Xmpp::CommonInterface* client() const { return m_client; }
    const std::shared_ptr<DeviceListLink>& link() const { return m_link; }

private:
    typedef std::map<ZvGuid, DeviceListEntry*, GuidLess> Entries;

    void lock();
    void unlock();
    void printLocked();
    void removeLocked(Entries::iterator at);

    ::Xmpp::CommonInterface* m_client;
    ZvMutex* m_deviceListMutex; // the map, every entry and the server name
    Entries m_entries;          // owned; keyed by each resource's (active) GUID
    DeviceListEventHandler* m_handler;
    // The two receivers, each with its publish-subscribe and feature registrations.
    std::unique_ptr<ZvDeviceListReceiver> m_resourceReceiver;
    std::unique_ptr<ZvConnectionListReceiver> m_connectionReceiver;
    char m_serverName[256];
    std::shared_ptr<DeviceListLink> m_link;
};

// One list per signed-in client.
DeviceList* createDeviceList(DeviceListEventHandler* handler, ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
