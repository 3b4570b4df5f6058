#include "client_core/models/server_object.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"
#include "protocols/xmpp/xmpp_client.h"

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
    m_mediaSessionParameters.m_clientName = user->m_clientName;
    m_mediaSessionParameters.m_clientVersion = user->m_version;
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
    m_activeGuids.push_back({*guid, true, false, false, false});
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
    m_activeGuids.push_back({*guid, false, false, false, true});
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
        createMediaStream(getUserModels(), {this, __FILE__, __LINE__}, &attributes);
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
        EventsLock lock(user->m_eventsMutex);
        bothActive = findActiveGuid(&own, false) && target->findActiveGuid(&other, false);
    }
    bool requestSent = false;
    if (bothActive) {
        ResourceConnectionParameters parameters;
        getContributingOptions(&parameters, target);
        const std::string server = user->managementServer();
        ZvControl::connectMedia(&own, &other, &parameters, nullptr, user->m_xmppClient,
                                server.c_str());
        requestSent = true;
    }
    EventsLock lock(user->m_eventsMutex);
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
        EventsLock lock(user->m_eventsMutex);
        m_pendingOutgoing.erase(target);
        target->m_pendingIncoming.erase(this);
        for (const auto& c : m_outgoingConnections)
            if (c.second.destination == target)
                connections.push_back(c.first);
    }
    const std::string server = user->managementServer();
    for (const ZvGuid& connection : connections)
        ZvControl::disconnectMedia(&connection, nullptr, user->m_xmppClient, server.c_str());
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
        EventsLock lock(user->m_eventsMutex);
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

} // namespace Models
} // namespace ClientCore
