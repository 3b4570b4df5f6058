#include "client_core/zv_control/device_list.h"

#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/device_list_receivers.h"
#include "client_core/zv_control/resource_query.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"

namespace ClientCore {
namespace ZvControl {

namespace {

class ConnectionPrinter : public DeviceConnectionEnumerator
{
public:
    void connection(const ZvManagementClientMessages::ConnectionListEntry* connection) override
    {
        zv_printf("\tConnected to %G\n", &connection->m_sinkActiveGuid);
    }
};

} // namespace

DeviceList::DeviceList(DeviceListEventHandler* handler, ::Xmpp::CommonInterface* client)
    : m_client(client), m_deviceListMutex(nullptr), m_handler(handler), m_serverName()
{
    resourceQueryStart();
    m_deviceListMutex = zv_mutex_create("m_deviceListMutex", __FILE__, __LINE__);
    m_link = std::make_shared<DeviceListLink>(this);
    m_resourceReceiver.reset(new ZvDeviceListReceiver(this));
    m_connectionReceiver.reset(new ZvConnectionListReceiver(this));
    // Items may arrive at once, on the receive thread: everything is in place by now.
    if (m_client) {
        m_resourceReceiver->startReceiving();
        m_connectionReceiver->startReceiving();
    }
}

DeviceList::~DeviceList()
{
    // No item reaches the receivers once they are stopped.
    m_resourceReceiver->stopReceiving();
    m_connectionReceiver->stopReceiving();
    // Queries still queued or unanswered find no list from here on.
    m_link->detach();
    m_resourceReceiver.reset();
    m_connectionReceiver.reset();
    for (auto& entry : m_entries)
        delete entry.second;
    m_entries.clear();
    zv_mutex_destroy(m_deviceListMutex, __FILE__, __LINE__);
}

void DeviceList::lock()
{
    zv_mutex_lock(m_deviceListMutex, __FILE__, __LINE__);
}

void DeviceList::unlock()
{
    zv_mutex_unlock(m_deviceListMutex, __FILE__, __LINE__);
}

DeviceListEntry* DeviceList::lookupEntry(const ZvGuid* guid)
{
    lock();
    DeviceListEntry* entry = lookupEntryNoLock(guid);
    if (!entry)
        unlock();
    return entry;
}

void DeviceList::releaseEntry(DeviceListEntryInterface*)
{
    unlock();
}

DeviceListEntry* DeviceList::lookupEntryNoLock(const ZvGuid* guid)
{
    Entries::iterator found = m_entries.find(*guid);
    return found == m_entries.end() ? nullptr : found->second;
}

void DeviceList::getServerName(char* buffer, unsigned long size)
{
    lock();
    getServerNameNoLock(buffer, size);
    unlock();
}

void DeviceList::getServerNameNoLock(char* buffer, unsigned long size) const
{
    zv_string_copy(buffer, size, m_serverName);
}

void DeviceList::enumerateDevices(DeviceListEnumeratorModifier* modifier)
{
    lock();
    for (Entries::iterator i = m_entries.begin(); i != m_entries.end();) {
        Entries::iterator at = i++;
        bool remove = false;
        const bool modified = modifier->entry(at->second, &remove);
        if (remove)
            removeLocked(at);
        else if (modified && at->second->hasNotifiedCreate())
            m_handler->deviceModified(at->second);
    }
    unlock();
}

void DeviceList::print()
{
    lock();
    printLocked();
    unlock();
}

void DeviceList::printLocked()
{
    if (!consoleLogging)
        return;
    zv_printf("=== Device list ====================\n");
    ConnectionPrinter printer;
    for (const auto& entry : m_entries) {
        zv_printf("%G\t%s\n", &entry.first, entry.second->getStatusText().c_str());
        entry.second->enumerateOutgoingConnections(&printer);
    }
    zv_printf("====================================\n");
}

DeviceListEntry* DeviceList::addDevice(const ZvControlMessages::ResourceListEntry* resource)
{
    lock();
    if (DeviceListEntry* existing = lookupEntryNoLock(&resource->m_guid))
        return existing;
    DeviceListEntry* entry = new DeviceListEntry(this, resource);
    m_entries[resource->m_guid] = entry;
    entry->scheduleDeviceQuery();
    printLocked();
    return entry;
}

DeviceListEntry* DeviceList::addDevice(const ZvGuid* guid)
{
    lock();
    if (DeviceListEntry* existing = lookupEntryNoLock(guid))
        return existing;
    DeviceListEntry* entry = new DeviceListEntry(this, guid);
    m_entries[*guid] = entry;
    return entry;
}

void DeviceList::serverName(const char* name, unsigned long length)
{
    char copy[sizeof(m_serverName)];
    zv_string_copy(copy, sizeof(copy), name, length);
    lock();
    if (zv_string_compare_case_sensitive(copy, m_serverName) != 0) {
        zv_string_copy(m_serverName, sizeof(m_serverName), copy);
        m_handler->deviceListServerChanged(m_serverName);
    }
    unlock();
}

void DeviceList::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    lock();
    m_serverName[0] = '\0';
    if (reason == ::Xmpp::DISCONNECT_REASON_NONE) {
        while (!m_entries.empty())
            removeLocked(m_entries.begin());
    }
    unlock();
}

void DeviceList::removeLocked(Entries::iterator at)
{
    DeviceListEntry* entry = at->second;
    // The index goes with its entry, before anything can look the GUID up again.
    m_entries.erase(at);
    if (entry->hasNotifiedCreate())
        m_handler->deviceRemoved(entry);
    delete entry;
}

DeviceList* createDeviceList(DeviceListEventHandler* handler, ::Xmpp::CommonInterface* client)
{
    return new DeviceList(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
