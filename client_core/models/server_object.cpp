#include "client_core/models/server_object.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/media_session_events.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/user_models_events.h"
#include "client_core/zv_control/device_list_interface.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"

#include <cstring>
#include <set>

namespace ClientCore {
namespace Models {

using ZvManagementClientMessages::ResourceConnectionParameters;

namespace {
bool entryHasFlag(const ServerObject::ActiveGuidEntry& entry)
{
    return entry.onDeviceList || entry.onManagementList || entry.fromConferenceJoin;
}
} // namespace

ServerObject::ServerObject(ModelHub* user, OBJECT_TYPE type)
    : Model(user, false), m_mediaSession(nullptr), m_mediaSessionConnected(false),
      m_mediaSessionFailed(false), m_inList(false), m_objectType(type)
{
    m_mediaSessionParameters.m_transmitBandwidth = 1000000;
    m_mediaSessionParameters.m_receiveBandwidth = 1000000;
    m_mediaSessionParameters.m_firstVideoSessionOnly = false;
    m_mediaSessionParameters.m_clientName = user->clientName();
    m_mediaSessionParameters.m_clientVersion = user->clientVersion();
    m_mediaSessionParameters.m_flagA = true;
    m_mediaSessionParameters.m_flagB = true;
    m_name[0] = 0;
    zv_guid_clear(&m_configuredGuid);
    zv_guid_clear(&m_instanceGuid);
}

ServerObject::~ServerObject()
{
    iMustHaveEventsMutexLocked();
    for (auto& pending : m_pendingOutgoing)
        pending.first->m_pendingIncoming.erase(this);
    for (auto& pending : m_pendingIncoming)
        pending.first->m_pendingOutgoing.erase(this);
    // Streams left behind would keep their references for ever.
    for (auto& stream : m_mediaStreams) {
        stream.second->destroy();
        stream.second->signalRelease(this, __FILE__, __LINE__);
    }
}

void ServerObject::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Configured guid: %G\n", &m_configuredGuid);
    for (const ActiveGuidEntry& entry : m_activeGuids)
        writer->printf("  Active guid:     %G %s%s%s\n", &entry.guid, entry.onDeviceList ? "d" : "",
                       entry.onManagementList ? "m" : "", entry.fromConferenceJoin ? "c" : "");
    for (const auto& stream : m_mediaStreams)
        writer->printf("  Media stream: %G\n", &stream.first);
    for (const auto& connection : m_outgoingConnections) {
        const ResourceConnectionParameters& p = connection.second.parameters;
        writer->printf("  Connection %G to %p\n", &connection.first,
                       static_cast<const void*>(connection.second.destination));
        writer->printf("    ");
        if (p.m_mainVideo)
            writer->printf("Main video layout %s; ",
                           ZvMessages::layoutName(static_cast<ZvMessages::Layout>(p.m_layout)));
        if (p.m_presentation)
            writer->printf("Presentation video %s", p.m_alwaysCombineStreams ? "(combined)" : "");
        writer->printf("\n");
    }
    for (const auto& pending : m_pendingOutgoing)
        writer->printf("  Awaiting connection to %p (attempted %u)\n",
                       static_cast<const void*>(pending.first), pending.second ? 1u : 0u);
    for (const auto& pending : m_pendingIncoming)
        writer->printf("  Awaiting connection from %p (attempted %u)\n",
                       static_cast<const void*>(pending.first), pending.second ? 1u : 0u);
    if (m_mediaSession)
        writer->printf("  Media session %p%s\n", static_cast<const void*>(m_mediaSession),
                       m_mediaSessionFailed ? " (failed)" : "");
}

bool ServerObject::getDisplayName(char* out, unsigned long size) const
{
    if (size > 0) {
        std::strncpy(out, m_name, size - 1);
        out[size - 1] = 0;
    }
    return m_name[0] != 0;
}

bool ServerObject::canContribute(const ServerObject*) const
{
    return false;
}

bool ServerObject::unknownEvent(ServerObjectEvent*)
{
    return false;
}

void ServerObject::getContributingOptions(ResourceConnectionParameters* out,
                                          const ServerObject*) const
{
    std::memset(out, 0, sizeof(*out));
}

// Active GUIDs.

bool ServerObject::findActiveGuid(ZvGuid* out, bool deviceListOnly) const
{
    iMustHaveEventsMutexLocked();
    for (const ActiveGuidEntry& entry : m_activeGuids) {
        if (entry.deactivating)
            continue;
        if (entry.onDeviceList ||
            (!deviceListOnly && (entry.onManagementList || entry.fromConferenceJoin))) {
            if (out)
                *out = entry.guid;
            return true;
        }
    }
    return false;
}

bool ServerObject::hasActiveGuid(const ZvGuid* guid) const
{
    for (const ActiveGuidEntry& entry : m_activeGuids)
        if (sameGuid(&entry.guid, guid) && entryHasFlag(entry))
            return true;
    return false;
}

void ServerObject::setConfiguredGuid(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    if (guid)
        m_configuredGuid = *guid;
    else
        zv_guid_clear(&m_configuredGuid);
}

void ServerObject::markActiveGuidDeactivating(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    for (ActiveGuidEntry& entry : m_activeGuids)
        if (sameGuid(&entry.guid, guid))
            entry.deactivating = true;
}

void ServerObject::addDeviceListActiveGuid(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    for (ActiveGuidEntry& entry : m_activeGuids) {
        if (sameGuid(&entry.guid, guid)) {
            entry.onDeviceList = true;
            entry.seenOnDeviceListWhileManaged = entry.onManagementList;
            entry.fromConferenceJoin = false;
            return;
        }
    }
    m_activeGuids.push_back({*guid, true, false, false, false, false});
}

void ServerObject::addConferenceJoinActiveGuid(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    for (ActiveGuidEntry& entry : m_activeGuids) {
        if (sameGuid(&entry.guid, guid)) {
            entry.fromConferenceJoin = true;
            return;
        }
    }
    m_activeGuids.push_back({*guid, false, false, false, true, false});
}

void ServerObject::clearConferenceJoinActiveGuids()
{
    iMustHaveEventsMutexLocked();
    for (ActiveGuidEntry& entry : m_activeGuids)
        entry.fromConferenceJoin = false;
    eraseInactiveActiveGuids();
}

void ServerObject::eraseInactiveActiveGuids()
{
    for (auto it = m_activeGuids.begin(); it != m_activeGuids.end();) {
        if (entryHasFlag(*it))
            ++it;
        else
            it = m_activeGuids.erase(it);
    }
}

// Streams.

void ServerObject::insertStream(const ZvGuid* owner, const ZvMediaMessagesV2::MediaStreamDetails& d)
{
    auto found = m_mediaStreams.find(d.m_streamGuid);
    if (found != m_mediaStreams.end()) {
        found->second->setDescriptor(d);
        return;
    }
    MediaStream::CreateAttributes attributes = {this, owner, &d};
    m_mediaStreams[d.m_streamGuid] =
        createMediaStream(getModelHub(), {this, __FILE__, __LINE__}, &attributes);
}

void ServerObject::destroyStream(MediaStream* stream)
{
    stream->destroy();
    stream->signalRelease(this, __FILE__, __LINE__);
}

void ServerObject::reconcileStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert)
{
    iMustHaveEventsMutexLocked();
    std::set<ZvGuid, GuidLess> keep;
    if (zv_guid_null(&advert.m_call)) {
        for (const auto& stream : m_mediaStreams)
            for (const ActiveGuidEntry& entry : m_activeGuids)
                if (entry.onDeviceList && sameGuid(&entry.guid, &stream.second->getOwnerGuid()))
                    keep.insert(stream.first);
    } else {
        const uint32_t count =
            std::min<uint32_t>(advert.m_count, ZvMediaMessagesV2::StreamAdvertisement::MAX_STREAMS);
        for (uint32_t i = 0; i < count; ++i) {
            insertStream(&advert.m_call, advert.m_streams[i]);
            keep.insert(advert.m_streams[i].m_streamGuid);
        }
    }
    for (auto it = m_mediaStreams.begin(); it != m_mediaStreams.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        destroyStream(it->second);
        it = m_mediaStreams.erase(it);
    }
}

// Connections.

void ServerObject::addOutgoingConnection(const ZvGuid* connection, ServerObject* destination,
                                         const ResourceConnectionParameters* parameters)
{
    iMustHaveEventsMutexLocked();
    ConnectionRecord record = {destination, *parameters};
    m_outgoingConnections[*connection] = record;
    m_pendingOutgoing.erase(destination);
    outgoingConnectionsChanged();
}

void ServerObject::removeOutgoingConnection(const ZvGuid* connection, ServerObject* destination)
{
    iMustHaveEventsMutexLocked();
    auto found = m_outgoingConnections.find(*connection);
    if (found != m_outgoingConnections.end()) {
        ZV_ASSERT(found->second.destination == destination);
        m_outgoingConnections.erase(found);
    }
    outgoingConnectionsChanged();
}

void ServerObject::addIncomingConnection(ServerObject* source)
{
    iMustHaveEventsMutexLocked();
    m_pendingIncoming.erase(source);
}

bool ServerObject::contribute(ServerObject* target)
{
    iMustNotHaveEventsMutexLocked();
    if (!canContribute(target))
        return false;
    ModelHub* user = getModelHub();
    ZvGuid own;
    ZvGuid other;
    bool bothActive;
    {
        EventsLock lock(user->eventsMutex());
        bothActive = findActiveGuid(&own, false) && target->findActiveGuid(&other, false);
    }
    bool requestSent = false;
    if (bothActive) {
        ResourceConnectionParameters parameters;
        getContributingOptions(&parameters, target);
        const std::string server = user->managementServer();
        ZvControl::connectMedia(&own, &other, &parameters, nullptr, user->getXmppClient(),
                                server.c_str());
        requestSent = true;
    }
    EventsLock lock(user->eventsMutex());
    m_pendingOutgoing[target] = requestSent;
    target->m_pendingIncoming[this] = requestSent;
    return true;
}

void ServerObject::stopContributing(ServerObject* target)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    std::vector<ZvGuid> connections;
    {
        EventsLock lock(user->eventsMutex());
        m_pendingOutgoing.erase(target);
        target->m_pendingIncoming.erase(this);
        for (const auto& c : m_outgoingConnections)
            if (c.second.destination == target)
                connections.push_back(c.first);
    }
    const std::string server = user->managementServer();
    for (const ZvGuid& connection : connections)
        ZvControl::disconnectMedia(&connection, nullptr, user->getXmppClient(), server.c_str());
}

bool ServerObject::isContributing(const ServerObject* target,
                                  ResourceConnectionParameters* out) const
{
    for (const auto& c : m_outgoingConnections) {
        if (c.second.destination == target) {
            if (out)
                *out = c.second.parameters;
            return true;
        }
    }
    return false;
}

void ServerObject::processConnections()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    std::vector<ServerObject*> targets;
    std::vector<ServerObject*> sources;
    {
        EventsLock lock(user->eventsMutex());
        if (!findActiveGuid(nullptr, false))
            return;
        for (const auto& pending : m_pendingOutgoing)
            if (!pending.second)
                targets.push_back(pending.first);
        for (const auto& pending : m_pendingIncoming)
            if (!pending.second)
                sources.push_back(pending.first);
    }
    for (ServerObject* target : targets)
        contribute(target);
    for (ServerObject* source : sources)
        source->contribute(this);
}

unsigned ServerObject::enumerateOutgoingConnections(ConnectionEnumerator* enumerator) const
{
    if (enumerator)
        for (const auto& c : m_outgoingConnections)
            enumerator->connection(c.second.destination);
    return static_cast<unsigned>(m_outgoingConnections.size());
}

unsigned ServerObject::enumerateMediaStreams(MediaStreamListEnumerator* enumerator) const
{
    if (enumerator)
        for (const auto& stream : m_mediaStreams)
            enumerator->stream(stream.second);
    return static_cast<unsigned>(m_mediaStreams.size());
}

// The media session.

void ServerObject::setBandwidth(unsigned tx, unsigned rx)
{
    m_mediaSessionParameters.m_transmitBandwidth = tx;
    m_mediaSessionParameters.m_receiveBandwidth = rx;
    if (m_mediaSession)
        m_mediaSession->configure(&m_mediaSessionParameters);
}

void ServerObject::reconfigureStreams()
{
    if (!m_mediaSession)
        return;
    ZvControl::MediaSessionInterface::RequestedStream requested[8];
    unsigned count = 0;
    for (const auto& item : m_mediaStreams) {
        if (count == 8)
            break;
        MediaStream* stream = item.second;
        if (!stream->streamNeedsReconfigure())
            continue;
        requested[count++] = stream->getDesiredConfiguration();
        stream->setRequestedConfiguration(stream->getDesired());
    }
    if (count > 0)
        m_mediaSession->configureMedia(requested, count);
}

bool ServerObject::requestBackchannel(MediaStream* stream, bool annotation, bool control)
{
    if (!m_mediaSession)
        return false;
    ZvMediaMessagesV2::BackChannelStreamDetails details;
    details.m_referredGuid = stream->getStreamGuid();
    details.m_annotation = annotation;
    details.m_control = control;
    // A refused fifth stream is not reported as requested.
    return m_mediaSession->advertiseBackchannel(details);
}

bool ServerObject::writeMediaSessionDebug(TextWriter* writer) const
{
    if (!m_mediaSession)
        return false;
    m_mediaSession->writeDebug(writer);
    return true;
}

bool ServerObject::getMediaStatistics(const ZvControl::MediaSessionStatistics& statistics) const
{
    if (!m_mediaSession)
        return false;
    m_mediaSession->getMediaStatistics(statistics);
    return true;
}

// What the server tells a server object, queued as its events: the media session's callbacks,
// the management list's active GUIDs, the device list's entry with its streams and connections;
// and processEvent, which takes them off on the UI thread.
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
            EventsLock lock(user->eventsMutex());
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
            EventsLock lock(user->eventsMutex());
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
    EventsLock lock(getModelHub()->eventsMutex());
    reportSessionConnected();
}

void ServerObject::serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert)
{
    EventsLock lock(getModelHub()->eventsMutex());
    reportAdvertisedStreams(advert);
}

bool ServerObject::serverRequestedStreams(bool, bool, bool, bool, bool)
{
    return true;
}

void ServerObject::serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b)
{
    EventsLock lock(getModelHub()->eventsMutex());
    reportBackchannelRequest(stream, a, b);
}

void ServerObject::sessionFailed(::Xmpp::ERROR_CONDITION condition)
{
    EventsLock lock(getModelHub()->eventsMutex());
    reportSessionFailed(condition);
}

void ServerObject::mediaFailed(bool fatal)
{
    EventsLock lock(getModelHub()->eventsMutex());
    reportMediaFailed(fatal);
}

void ServerObject::reportSessionConnected()
{
    pushEvent(new ServerObjectEventSimple(SERVER_OBJECT_EVENT_SESSION_CONNECTED), __FILE__,
              __LINE__);
}

void ServerObject::reportAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert)
{
    pushEvent(new ServerObjectEventMediaStreamsChanged(advert), __FILE__, __LINE__);
}

void ServerObject::reportBackchannelRequest(const ZvGuid& stream, bool a, bool b)
{
    pushEvent(new ServerObjectEventBackchannelRequest(stream, a, b), __FILE__, __LINE__);
}

void ServerObject::reportSessionFailed(::Xmpp::ERROR_CONDITION condition)
{
    pushEvent(new ServerObjectEventCondition(SERVER_OBJECT_EVENT_SESSION_FAILED, condition),
              __FILE__, __LINE__);
}

void ServerObject::reportMediaFailed(bool fatal)
{
    pushEvent(new ServerObjectEventMediaFailed(fatal), __FILE__, __LINE__);
}

MediaSessionEvents* ServerObject::mediaEvents()
{
    if (!m_mediaEvents)
        m_mediaEvents = new MediaSessionEvents(this);
    return m_mediaEvents;
}

void ServerObject::retireMediaSession(bool notifyServer)
{
    iMustHaveEventsMutexLocked();
    if (!m_mediaEvents)
        return;
    m_mediaEvents->cutOff(m_mediaSession, notifyServer);
    m_mediaSession = nullptr;
    m_mediaSessionConnected = false;
    m_mediaSessionFailed = false;
    getModelHub()->retire(m_mediaEvents);
    m_mediaEvents = nullptr;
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
            m_activeGuids.push_back({guid, false, true, false, false, false});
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
    if (!m_mediaSession || user->serverProtocol() < 2) {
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
    user->forEachQueuedEvent([&](ModelEventBase* base) {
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

// The connections that come into a server object: every object of the hub's server-object lists
// that contributes to it.
namespace {
// Every object of the hub's server-object lists that contributes to one object.
class IncomingConnectionFinder : public ServerObjectListEnumerator
{
public:
    IncomingConnectionFinder(ServerObject* sink, ConnectionEnumerator* out, bool endpointsOnly)
        : m_sink(sink), m_out(out), m_endpointsOnly(endpointsOnly)
    {
    }
    void object(ServerObject* object) override
    {
        if (m_endpointsOnly && object->getObjectType() != ServerObject::OBJECT_TYPE_RESOURCE)
            return;
        if (!object->isContributing(m_sink, nullptr))
            return;
        if (m_out)
            m_out->connection(object);
        m_found.push_back(object);
    }
    std::vector<ServerObject*> m_found;

private:
    ServerObject* m_sink;
    ConnectionEnumerator* m_out;
    bool m_endpointsOnly;
};

void walkHubLists(ModelHub* user, ServerObjectList* a, ServerObjectList* b, ServerObjectList* c,
                  ServerObjectList* d, ServerObjectListEnumerator* enumerator)
{
    (void)user;
    for (ServerObjectList* list : {a, b, c, d})
        if (list)
            list->enumerate(enumerator);
}
} // namespace

void ServerObject::removeAllIncomingConnections(RESOURCE_TYPE)
{
    ModelHub* user = getModelHub();
    IncomingConnectionFinder finder(this, nullptr, true);
    walkHubLists(user, user->getResourceList(), user->getCallList(), user->getSipEndpointList(),
                 user->useGenericEndpointList() ? user->getEndpointList() : nullptr, &finder);
    for (ServerObject* source : finder.m_found)
        source->stopContributing(this);
}

unsigned ServerObject::enumerateIncomingConnections(ConnectionEnumerator* enumerator)
{
    ModelHub* user = getModelHub();
    IncomingConnectionFinder finder(this, enumerator, false);
    walkHubLists(user, user->getResourceList(), user->getCallList(), user->getSipEndpointList(),
                 user->useGenericEndpointList() ? user->getEndpointList() : nullptr, &finder);
    return static_cast<unsigned>(finder.m_found.size());
}

unsigned ServerObject::enumerateIncomingConnections(ConnectionEnumerator* enumerator, RESOURCE_TYPE)
{
    ModelHub* user = getModelHub();
    IncomingConnectionFinder finder(this, enumerator, true);
    walkHubLists(user, user->getResourceList(), user->getCallList(), user->getSipEndpointList(),
                 user->useGenericEndpointList() ? user->getEndpointList() : nullptr, &finder);
    return static_cast<unsigned>(finder.m_found.size());
}

} // namespace Models
} // namespace ClientCore
