// What the server tells a server object, queued as its events: the media session's callbacks,
// the management list's active GUIDs, the device list's entry with its streams and connections;
// and processEvent, which takes them off on the UI thread.
#include "client_core/models/server_object.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/user_models_events.h"
#include "client_core/zv_control/device_list_interface.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"

#include <cstring>

namespace ClientCore {
namespace Models {

using ZvManagementClientMessages::ResourceConnectionParameters;

namespace {
bool sameParameters(const ResourceConnectionParameters& a, const ResourceConnectionParameters& b)
{
    return a.m_layout == b.m_layout && a.m_mainVideo == b.m_mainVideo &&
           a.m_presentation == b.m_presentation && a.m_audioMute == b.m_audioMute &&
           a.m_videoMute == b.m_videoMute && a.m_alwaysCombineStreams == b.m_alwaysCombineStreams;
}
} // namespace

ServerObjectEvent* ServerObject::processEvent()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    for (;;) {
        ServerObjectEvent* event;
        {
            EventsLock lock(user->m_eventsMutex);
            event = popEvent<ServerObjectEvent>();
        }
        if (!event)
            return nullptr;
        if (event->getType() == SERVER_OBJECT_EVENT_BACKCHANNEL_REQUEST) {
            auto* request = static_cast<ServerObjectEventBackchannelRequest*>(event);
            auto found = m_mediaStreams.find(request->m_streamGuid);
            if (found != m_mediaStreams.end()) {
                request->m_stream = found->second;
                found->second->serverBackchannelRequest(request->m_first, request->m_second);
                return event;
            }
        } else if (event->getType() == SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED) {
            EventsLock lock(user->m_eventsMutex);
            reconcileStreams(
                static_cast<ServerObjectEventMediaStreamsChanged*>(event)->m_advertisement);
            return event;
        } else if (unknownEvent(event)) {
            return event;
        }
        user->deletingObject();
        delete event;
        user->doneDeletingObject();
    }
}

// Media-session callbacks.

void ServerObject::sessionConnected()
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    pushEvent(new ServerObjectEventSimple(SERVER_OBJECT_EVENT_SESSION_CONNECTED), __FILE__,
              __LINE__);
}

void ServerObject::serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    pushEvent(new ServerObjectEventMediaStreamsChanged(advert), __FILE__, __LINE__);
}

bool ServerObject::serverRequestedStreams(bool, bool, bool, bool, bool)
{
    return true;
}

void ServerObject::serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    pushEvent(new ServerObjectEventBackchannelRequest(stream, a, b), __FILE__, __LINE__);
}

void ServerObject::sessionFailed(::Xmpp::ERROR_CONDITION condition)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    pushEvent(new ServerObjectEventCondition(SERVER_OBJECT_EVENT_SESSION_FAILED, condition),
              __FILE__, __LINE__);
}

void ServerObject::mediaFailed(bool fatal)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    pushEvent(new ServerObjectEventMediaFailed(fatal), __FILE__, __LINE__);
}

void ServerObject::setManagementListActiveGuids(const std::vector<ZvGuid>& guids)
{
    iMustHaveEventsMutexLocked();
    bool removedUnseen = false;
    for (ActiveGuidEntry& entry : m_activeGuids) {
        if (!entry.onManagementList)
            continue;
        entry.onManagementList = false;
        if (!entry.seenOnDeviceListWhileManaged)
            removedUnseen = true;
    }
    eraseInactiveActiveGuids();
    for (const ZvGuid& guid : guids) {
        bool found = false;
        for (ActiveGuidEntry& entry : m_activeGuids) {
            if (sameGuid(&entry.guid, &guid)) {
                entry.onManagementList = true;
                entry.seenOnDeviceListWhileManaged = entry.onDeviceList;
                found = true;
                break;
            }
        }
        if (!found)
            m_activeGuids.push_back({guid, false, true, false, false});
    }
    bool anyManaged = false;
    for (const ActiveGuidEntry& entry : m_activeGuids)
        anyManaged = anyManaged || entry.onManagementList;
    if (removedUnseen && !anyManaged)
        activeGuidRemovedWithoutEverAppearingOnDeviceList();
    if (guids.empty()) {
        ModelHub* user = getModelHub();
        for (const auto& connection : m_outgoingConnections)
            user->queueEvent(new ConnectionDestroyedEvent(connection.first, this,
                                                          connection.second.destination));
    }
}

void ServerObject::setState()
{
    iMustHaveEventsMutexLocked();
    pushEvent(new ServerObjectEventStateChanged(), __FILE__, __LINE__);
}

namespace {
// Collects a device's advertised media as stream descriptors.
class MediaStreamChangeEventGenerator : public ZvControl::DeviceMediaEnumerator
{
public:
    explicit MediaStreamChangeEventGenerator(ZvMediaMessagesV2::StreamAdvertisement* advert)
        : m_advert(advert)
    {
    }
    void mediaStream(const ZvGuid* streamGuid, bool isAudio) override
    {
        if (m_advert->m_count >= ZvMediaMessagesV2::StreamAdvertisement::MAX_STREAMS)
            return;
        ZvMediaMessagesV2::MediaStreamDetails& d = m_advert->m_streams[m_advert->m_count++];
        std::memset(&d, 0, sizeof(d));
        d.m_streamGuid = *streamGuid;
        d.m_audio = isAudio;
        d.m_video = !isAudio;
    }

private:
    ZvMediaMessagesV2::StreamAdvertisement* m_advert;
};

// Creates a stream for every medium at once (first sight of a device).
class ServerObjectMediaEnumerator : public ZvControl::DeviceMediaEnumerator
{
public:
    explicit ServerObjectMediaEnumerator(std::vector<ZvMediaMessagesV2::MediaStreamDetails>* out)
        : m_out(out)
    {
    }
    void mediaStream(const ZvGuid* streamGuid, bool isAudio) override
    {
        ZvMediaMessagesV2::MediaStreamDetails d;
        std::memset(&d, 0, sizeof(d));
        d.m_streamGuid = *streamGuid;
        d.m_audio = isAudio;
        d.m_video = !isAudio;
        m_out->push_back(d);
    }

private:
    std::vector<ZvMediaMessagesV2::MediaStreamDetails>* m_out;
};
} // namespace

// The device list.

void ServerObject::updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate)
{
    iMustHaveEventsMutexLocked();
    const ZvGuid active = entry->getActiveGuid();
    addDeviceListActiveGuid(&active);
    char name[256];
    name[0] = 0;
    entry->getName(name, sizeof(name));
    name[sizeof(name) - 1] = 0;
    if (name[0]) {
        if (isUpdate)
            pushEvent(new ServerObjectEventInfoChanged(name), __FILE__, __LINE__);
        else
            std::memcpy(m_name, name, sizeof(m_name));
    }
    ModelHub* user = getModelHub();
    if (!m_mediaSession || user->m_serverProtocol < 2) {
        if (isUpdate) {
            auto* event = new ServerObjectEventMediaStreamsChanged(&active);
            MediaStreamChangeEventGenerator generator(&event->m_advertisement);
            entry->enumerateAdvertisedMediaStreams(&generator);
            pushEvent(event, __FILE__, __LINE__);
        } else {
            std::vector<ZvMediaMessagesV2::MediaStreamDetails> media;
            ServerObjectMediaEnumerator enumerator(&media);
            entry->enumerateAdvertisedMediaStreams(&enumerator);
            for (const auto& d : media)
                insertStream(&active, d);
        }
    }
    reconcileConnections(entry);
    if (isUpdate)
        setState();
}

namespace {
struct ReportedConnection
{
    ServerObject* destination;
    ZvGuid destinationGuid;
    ResourceConnectionParameters parameters;
    bool known;
    bool seen;
    bool changed;
};

class ServerObjectConnectionEnumerator : public ZvControl::DeviceConnectionEnumerator
{
public:
    explicit ServerObjectConnectionEnumerator(std::map<ZvGuid, ReportedConnection, GuidLess>* map)
        : m_map(map)
    {
    }
    void connection(const ZvManagementClientMessages::ConnectionListEntry* c) override
    {
        auto found = m_map->find(c->m_connectionGuid);
        if (found != m_map->end()) {
            ReportedConnection& record = found->second;
            record.seen = true;
            if (!sameParameters(record.parameters, c->m_parameters)) {
                record.parameters = c->m_parameters;
                record.changed = true;
            }
            return;
        }
        ReportedConnection record = {nullptr, c->m_sinkActiveGuid, c->m_parameters, false, true,
                                     false};
        (*m_map)[c->m_connectionGuid] = record;
    }

private:
    std::map<ZvGuid, ReportedConnection, GuidLess>* m_map;
};
} // namespace

void ServerObject::reconcileConnections(const ZvControl::DeviceListEntryInterface* entry)
{
    ModelHub* user = getModelHub();
    std::map<ZvGuid, ReportedConnection, GuidLess> records;
    ZvGuid none;
    zv_guid_clear(&none);
    for (const auto& c : m_outgoingConnections)
        records[c.first] = {c.second.destination, none, c.second.parameters, true, false, false};
    // A creation still waiting on the hub's queue counts as known, so it is not announced twice.
    user->m_events.forEach([&](ModelEventBase* base) {
        auto* event = static_cast<ModelEvent*>(base);
        if (event->getType() != USER_MODELS_EVENT_CONNECTION_CREATED)
            return;
        auto* created = static_cast<ConnectionCreatedEvent*>(event);
        if (created->getSource() != this)
            return;
        records[created->getConnectionGuid()] = {
            created->getSink(), none, created->getParameters(), true, false, false};
    });
    ServerObjectConnectionEnumerator enumerator(&records);
    entry->enumerateOutgoingConnections(&enumerator);
    for (auto& item : records) {
        ReportedConnection& record = item.second;
        if (!record.known) {
            ServerObject* destination = user->findServerObjectByActiveGuid(&record.destinationGuid);
            if (!destination) {
                zv_printf("XXXTODO: I'm sure this assert was here for a reason... (connection %G "
                          "from %p can't find destination)\n",
                          &item.first, static_cast<void*>(this));
                continue;
            }
            user->queueEvent(
                new ConnectionCreatedEvent(item.first, this, destination, &record.parameters));
        } else if (record.seen) {
            if (record.changed)
                user->queueEvent(new ConnectionCreatedEvent(item.first, this, record.destination,
                                                            &record.parameters));
        } else {
            user->queueEvent(new ConnectionDestroyedEvent(item.first, this, record.destination));
        }
    }
}

void ServerObject::removeDeviceList(const ZvControl::DeviceListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    for (ActiveGuidEntry& active : m_activeGuids)
        if (entry->matchesGuid(&active.guid))
            active.onDeviceList = false;
    eraseInactiveActiveGuids();
    pushEvent(new ServerObjectEventMediaStreamsChanged(static_cast<const ZvGuid*>(nullptr)),
              __FILE__, __LINE__);
    setState();
}

} // namespace Models
} // namespace ClientCore
