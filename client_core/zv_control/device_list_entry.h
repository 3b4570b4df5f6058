// One device of the device list (device_list.h): the resource record from the resource list,
// the answer to the last resource query (the streams the resource offers), the connections that
// leave it, and whether the models have been told of it. The list owns its entries; every field
// is guarded by the list's lock, which every operation here expects to be held.
//
// How an entry lives:
// 1. Born from a resource-list item (listed; a resource query is scheduled) or from a
//    connection item naming an unknown source (unlisted, never queried nor announced until a
//    resource item lists it).
// 2. update(resource) / update(connection) as items arrive; queryAnswered() as answers arrive.
//    deviceAdded is reported after the first answer, deviceModified after later changes.
// 3. Deleted by the list when a complete resource item no longer holds it, or when the user
//    ends the session.
#pragma once

#include "client_core/zv_control/device_list_interface.h"
#include "client_core/zv_control/list_support.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_control_messages/resource_query_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"

#include <map>

namespace ClientCore {
namespace ZvControl {

class DeviceList;

class DeviceListEntry : public DeviceListEntryInterface
{
public:
    // A listed entry made from a resource record.
    DeviceListEntry(DeviceList* list, const ZvControlMessages::ResourceListEntry* resource);
    // An unlisted entry known only as the source of a connection: it has no kind yet.
    DeviceListEntry(DeviceList* list, const ZvGuid* guid);

    bool matchesGuid(const ZvGuid* guid) const override;
    void getName(char* buffer, unsigned long size) const override;
    void getPubsubServerAddress(char* buffer, unsigned long size) const override;
    std::string getStatusText() const override;
    DEVICE_TYPE getType() const override;
    bool isConnected() const override;
    bool getInstanceGuid(ZvGuid* guid) const override;
    ZvGuid getActiveGuid() const override;
    ZvGuid getMeetRoomGuid() const override;
    unsigned enumerateAdvertisedMediaStreams(DeviceMediaEnumerator* enumerator) const override;
    void enumerateOutgoingConnections(DeviceConnectionEnumerator* enumerator) const override;
    bool getConferenceParameters(
        ZvControlMessages::ConferenceParticipationParameters* parameters) const override;

    // False until the first query answer arrived; then copies it.
    bool getResourceInfo(ZvControlMessages::ResourceQueryResponse* info) const;
    bool hasNotifiedCreate() const { return m_notified; }
    bool isListed() const { return m_listed; }
    bool queryPending() const { return !zv_guid_null(&m_pendingQueryVersion); }

    // A resource item listed this entry again (its GUID is the entry's). A changed media
    // description asks the server again unless a query is already on its way.
    void update(const ZvControlMessages::ResourceListEntry* resource);
    // A connection item named this entry as its source: the connection is stored and marked
    // present in the item being read.
    void update(const ZvManagementClientMessages::ConnectionListEntry* connection);
    // Queues a resource query for the current media description.
    void scheduleDeviceQuery();
    // A query answer: stored and reported (deviceAdded the first time, deviceModified after).
    // True when the answer is older than the current media description, so the same query
    // must be sent again; otherwise no query is pending any more.
    bool queryAnswered(const ZvControlMessages::ResourceQueryResponse* answer);

    // The marks of the item being read.
    void markSeen(bool seen) { m_seen = seen; }
    bool seen() const { return m_seen; }
    // Drops the connections the item just read did not hold and clears the marks of the
    // others; true when any was dropped.
    bool dropAbsentConnections();
    // Clears the marks of a connection item that was cut off.
    void clearConnectionMarks();
    // Drops every connection; true when there was any.
    bool dropAllConnections();

private:
    struct ConnectionRecord
    {
        bool m_present;
        ZvManagementClientMessages::ConnectionListEntry m_connection;
    };

    bool isConferenceParticipation() const;
    void reportModified();

    bool m_seen;
    bool m_listed;
    std::map<ZvGuid, ConnectionRecord, GuidLess> m_connections;
    ZvControlMessages::ResourceListEntry m_resource;
    ZvGuid m_pendingQueryVersion; // the media description a query is out for; null: none
    ZvControlMessages::ResourceQueryResponse m_resourceInfo; // version null until answered
    bool m_notified;
    DeviceList* m_list;
};

} // namespace ZvControl
} // namespace ClientCore
