#include "client_core/zv_control/device_list_entry.h"

#include "client_core/zv_control/device_list.h"
#include "client_core/zv_control/pubsub_server.h"
#include "client_core/zv_control/resource_query.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace ZvControl {

using ZvControlMessages::RESOURCE_TYPE_CONFERENCE_PARTICIPATION;
using ZvControlMessages::RESOURCE_TYPE_RDP;
using ZvControlMessages::RESOURCE_TYPE_SIP;

namespace {

// The kind of an entry known only from a connection: none of the three.
const uint32_t RESOURCE_TYPE_NONE = 0xFFFFFFFFu;

} // namespace

DeviceListEntry::DeviceListEntry(DeviceList* list,
                                 const ZvControlMessages::ResourceListEntry* resource)
    : m_seen(false), m_listed(true), m_resource(*resource), m_pendingQueryVersion(),
      m_resourceInfo(), m_notified(false), m_list(list)
{
}

DeviceListEntry::DeviceListEntry(DeviceList* list, const ZvGuid* guid)
    : m_seen(false), m_listed(false), m_resource(), m_pendingQueryVersion(), m_resourceInfo(),
      m_notified(false), m_list(list)
{
    // A zeroed record would read as a SIP endpoint.
    m_resource.m_type = RESOURCE_TYPE_NONE;
    m_resource.m_guid = *guid;
}

bool DeviceListEntry::matchesGuid(const ZvGuid* guid) const
{
    return zv_guids_equal(guid, &m_resource.m_guid);
}

void DeviceListEntry::getName(char* buffer, unsigned long size) const
{
    zv_string_copy(buffer, size, m_resource.m_name);
}

void DeviceListEntry::getPubsubServerAddress(char* buffer, unsigned long size) const
{
    if (isConferenceParticipation())
        copyPubsubServerAddress(m_resource.m_parameters.m_conferenceParticipation.m_pubSubServer,
                                buffer, size);
}

std::string DeviceListEntry::getStatusText() const
{
    std::string text;
    switch (m_resource.m_type) {
    case RESOURCE_TYPE_SIP:
        text = "SIP";
        break;
    case RESOURCE_TYPE_RDP:
        text = "RDP";
        break;
    case RESOURCE_TYPE_CONFERENCE_PARTICIPATION:
        text = "Conference participation";
        break;
    default:
        text = "Unknown type";
        break;
    }
    if (m_resource.m_name[0] != '\0') {
        text += ' ';
        text += m_resource.m_name;
    }
    text += ' ';
    if (!zv_guid_null(&m_resourceInfo.m_mainAudio.m_streamGuid))
        text += 'a';
    if (!zv_guid_null(&m_resourceInfo.m_mainVideo.m_streamGuid))
        text += 'v';
    if (!zv_guid_null(&m_resourceInfo.m_extendedVideo.m_streamGuid))
        text += 'e';
    return text;
}

DEVICE_TYPE DeviceListEntry::getType() const
{
    switch (m_resource.m_type) {
    case RESOURCE_TYPE_SIP:
        return DEVICE_TYPE_SIP;
    case RESOURCE_TYPE_RDP:
        return DEVICE_TYPE_RDP;
    case RESOURCE_TYPE_CONFERENCE_PARTICIPATION:
        return DEVICE_TYPE_CONFERENCE_PARTICIPATION;
    default:
        return DEVICE_TYPE_UNKNOWN;
    }
}

bool DeviceListEntry::isConnected() const
{
    switch (m_resource.m_type) {
    case RESOURCE_TYPE_SIP:
        return m_resource.m_parameters.m_sip.m_connected;
    case RESOURCE_TYPE_RDP:
        return m_resource.m_parameters.m_rdp.m_connected;
    case RESOURCE_TYPE_CONFERENCE_PARTICIPATION:
        return true;
    default:
        return false;
    }
}

bool DeviceListEntry::getInstanceGuid(ZvGuid* guid) const
{
    if (!isConferenceParticipation())
        return false;
    *guid = m_resource.m_parameters.m_conferenceParticipation.m_conferenceGuid;
    return true;
}

ZvGuid DeviceListEntry::getActiveGuid() const
{
    return m_resource.m_guid;
}

ZvGuid DeviceListEntry::getMeetRoomGuid() const
{
    ZvGuid guid = {};
    if (isConferenceParticipation())
        guid = m_resource.m_parameters.m_conferenceParticipation.m_meetroomGuid;
    return guid;
}

unsigned DeviceListEntry::enumerateAdvertisedMediaStreams(DeviceMediaEnumerator* enumerator) const
{
    const struct
    {
        const ZvMessages::MediaStreamDetails* stream;
        bool audio;
    } streams[] = {{&m_resourceInfo.m_mainAudio, true},
                   {&m_resourceInfo.m_mainVideo, false},
                   {&m_resourceInfo.m_extendedVideo, false}};
    unsigned reported = 0;
    for (const auto& s : streams) {
        if (zv_guid_null(&s.stream->m_streamGuid))
            continue;
        enumerator->mediaStream(&s.stream->m_streamGuid, s.audio);
        ++reported;
    }
    return reported;
}

void DeviceListEntry::enumerateOutgoingConnections(DeviceConnectionEnumerator* enumerator) const
{
    for (const auto& record : m_connections)
        enumerator->connection(&record.second.m_connection);
}

bool DeviceListEntry::getConferenceParameters(
    ZvControlMessages::ConferenceParticipationParameters* parameters) const
{
    if (!isConferenceParticipation())
        return false;
    *parameters = m_resource.m_parameters.m_conferenceParticipation;
    return true;
}

bool DeviceListEntry::getResourceInfo(ZvControlMessages::ResourceQueryResponse* info) const
{
    if (zv_guid_null(&m_resourceInfo.m_version))
        return false;
    *info = m_resourceInfo;
    return true;
}

void DeviceListEntry::update(const ZvControlMessages::ResourceListEntry* resource)
{
    m_listed = true;
    const bool current =
        zv_guids_equal(&m_resourceInfo.m_version, &resource->m_mediaDescriptionGuid);
    // The record is looked up by its GUID, which is the key of this entry: it stays the same.
    m_resource = *resource;
    if (current) {
        reportModified();
    } else if (!queryPending()) {
        // The answer will report the change.
        scheduleDeviceQuery();
    } else {
        // The query on its way is asked again when its answer is older than this description.
        reportModified();
    }
}

void DeviceListEntry::update(const ZvManagementClientMessages::ConnectionListEntry* connection)
{
    ConnectionRecord& record = m_connections[connection->m_connectionGuid];
    record.m_present = true;
    record.m_connection = *connection;
}

void DeviceListEntry::scheduleDeviceQuery()
{
    m_pendingQueryVersion = m_resource.m_mediaDescriptionGuid;
    SipEndpointQueryRequester::schedule(m_list->link(), &m_resource.m_guid);
}

bool DeviceListEntry::queryAnswered(const ZvControlMessages::ResourceQueryResponse* answer)
{
    m_resourceInfo = *answer;
    if (m_notified) {
        m_list->handler()->deviceModified(this);
    } else {
        m_list->handler()->deviceAdded(this);
        m_notified = true;
    }
    if (!zv_guids_equal(&m_resource.m_mediaDescriptionGuid, &answer->m_version))
        return true;
    zv_guid_clear(&m_pendingQueryVersion);
    return false;
}

bool DeviceListEntry::dropAbsentConnections()
{
    bool dropped = false;
    for (auto i = m_connections.begin(); i != m_connections.end();) {
        if (i->second.m_present) {
            i->second.m_present = false;
            ++i;
        } else {
            i = m_connections.erase(i);
            dropped = true;
        }
    }
    return dropped;
}

void DeviceListEntry::clearConnectionMarks()
{
    for (auto& record : m_connections)
        record.second.m_present = false;
}

bool DeviceListEntry::dropAllConnections()
{
    const bool any = !m_connections.empty();
    m_connections.clear();
    return any;
}

bool DeviceListEntry::isConferenceParticipation() const
{
    return m_resource.m_type == RESOURCE_TYPE_CONFERENCE_PARTICIPATION;
}

void DeviceListEntry::reportModified()
{
    if (m_notified)
        m_list->handler()->deviceModified(this);
}

} // namespace ZvControl
} // namespace ClientCore
