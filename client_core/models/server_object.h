// ServerObject: the model of anything the server knows by GUID and that can carry media (a
// conference call, a SIP endpoint, a generic endpoint). It keeps what the server's lists say
// about the object (its active GUIDs, its configured GUID, its name), the media streams it
// offers, the media connections between objects and its media session.
//
// How to use (a subclass and the hub):
// 1. The hub creates the subclass through its factory, with the events mutex held.
// 2. The server-list receivers call updateDeviceList / removeDeviceList /
//    setManagementListActiveGuids with the events mutex held; media-session callbacks come on
//    the media-sessions thread and take it themselves. Every change is queued as a
//    ServerObjectEvent.
// 3. The UI thread calls processEvent() until it returns null and deletes each event (events
//    mutex held); subclasses apply the codes the base does not handle in unknownEvent.
// 4. contribute / stopContributing send connection requests and must run without the mutex.
// Reaches the hub through: HubEvents, HubSession, ModelFinder, ModelRegistry, Retirement
// (model_hub.h).
#pragma once

#include "client_core/media/media_session.h"
#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/resource_connection_parameters.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

#include <cstring>
#include <map>
#include <vector>

template <typename T> class TextBuffer;

namespace ClientCore {
namespace ZvControl {
class DeviceListEntryInterface;
}

namespace Models {

class MediaSessionEvents;
class MediaStream;
class ServerObject;

inline bool sameGuid(const ZvGuid* a, const ZvGuid* b)
{
    return std::memcmp(a->bytes, b->bytes, sizeof(a->bytes)) == 0;
}

// Bytewise order of GUIDs, for the maps keyed by them.
struct GuidLess
{
    bool operator()(const ZvGuid& a, const ZvGuid& b) const
    {
        return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) < 0;
    }
};

// The event family of server objects (codes 0 to 21, server_object_events.h).
class ServerObjectEvent : public TypedModelEvent
{
public:
    explicit ServerObjectEvent(int32_t type) : TypedModelEvent(type) {}
};

class ConnectionEnumerator
{
public:
    virtual ~ConnectionEnumerator() = default;
    virtual void connection(ServerObject* object) = 0;
};

class MediaStreamListEnumerator
{
public:
    virtual ~MediaStreamListEnumerator() = default;
    virtual void stream(MediaStream* stream) = 0;
};

enum RESOURCE_TYPE {
    RESOURCE_TYPE_SIP = 0,
    RESOURCE_TYPE_RDP = 1,
};

class ServerObject : public Model, public ZvControl::MediaSessionEventHandler
{
public:
    enum OBJECT_TYPE {
        OBJECT_TYPE_CALL = 0,
        OBJECT_TYPE_RESOURCE = 1,
    };

    struct ActiveGuidEntry
    {
        ZvGuid guid;
        bool onDeviceList;
        bool onManagementList;
        bool seenOnDeviceListWhileManaged;
        bool fromConferenceJoin;
        // This client asked the server to deactivate it: it counts as gone, though the lists
        // still show it until the server's answer reaches them.
        bool deactivating;
    };

    struct ConnectionRecord
    {
        ServerObject* destination; // not referenced
        ZvManagementClientMessages::ResourceConnectionParameters parameters;
    };

    // Events mutex held (Model).
    ServerObject(ModelHub* user, OBJECT_TYPE type);
    // Events mutex held: leaves the pending maps of every peer.
    ~ServerObject() override;

    // UI thread: the next event for the UI, or null.
    ServerObjectEvent* processEvent();
    void writeDebug(TextWriter* writer) const override;

    // Subclass operations.
    virtual bool getDisplayName(char* out, unsigned long size) const;
    virtual bool okToRetryMediaSession() { return false; }
    virtual bool canContribute(const ServerObject* target) const;
    // Applies an event processEvent does not handle; true hands it to the UI.
    virtual bool unknownEvent(ServerObjectEvent* event);
    virtual void
    getContributingOptions(ZvManagementClientMessages::ResourceConnectionParameters* out,
                           const ServerObject* target) const;
    virtual void outgoingConnectionsChanged() {}
    OBJECT_TYPE getObjectType() const { return m_objectType; }
    // Events mutex held. isUpdate is false on first sight of the entry.
    virtual void updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate);
    virtual void removeDeviceList(const ZvControl::DeviceListEntryInterface* entry);
    virtual void activeGuidRemovedWithoutEverAppearingOnDeviceList() {}

    // Media-session callbacks (media-sessions thread): each takes the events mutex and queues
    // one event.
    void sessionConnected() override;
    void serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert) override;
    bool serverRequestedStreams(bool a, bool b, bool c, bool d, bool e) override;
    void serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b) override;
    void sessionFailed(::Xmpp::ERROR_CONDITION condition) override;
    void mediaFailed(bool fatal) override;
    // The same reports with the events mutex held, as the callbacks above and the object's
    // MediaSessionEvents make them: each queues its event; presentation requests change nothing.
    virtual void reportSessionConnected();
    virtual void reportAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert);
    virtual void reportRequestedStreams(bool) {}
    virtual void reportBackchannelRequest(const ZvGuid& stream, bool a, bool b);
    virtual void reportSessionFailed(::Xmpp::ERROR_CONDITION condition);
    virtual void reportMediaFailed(bool fatal);

    // Active GUIDs (events mutex held).
    // Entries being deactivated by this client are passed over.
    bool findActiveGuid(ZvGuid* out, bool deviceListOnly) const;
    void markActiveGuidDeactivating(const ZvGuid* guid);
    // Whether an entry with that GUID has any of its three flags set.
    bool hasActiveGuid(const ZvGuid* guid) const;
    void setConfiguredGuid(const ZvGuid* guid);
    const ZvGuid* getConfiguredGuid() const { return &m_configuredGuid; }
    const ZvGuid* getConferenceInstanceGuid() const { return &m_instanceGuid; }
    void addDeviceListActiveGuid(const ZvGuid* guid);
    void addConferenceJoinActiveGuid(const ZvGuid* guid);
    // Clears every entry's join flag (entries left with no flag go).
    void clearConferenceJoinActiveGuids();
    void setManagementListActiveGuids(const std::vector<ZvGuid>& guids);
    const std::vector<ActiveGuidEntry>& activeGuids() const { return m_activeGuids; }
    const char* getName() const { return m_name; }
    bool inList() const { return m_inList; }
    void setInList(bool inList) { m_inList = inList; }

    // Events mutex held by callers.
    void setState();

    // Connections (events mutex held).
    void addOutgoingConnection(const ZvGuid* connection, ServerObject* destination,
                               const ZvManagementClientMessages::ResourceConnectionParameters* p);
    void removeOutgoingConnection(const ZvGuid* connection, ServerObject* destination);
    void addIncomingConnection(ServerObject* source);
    void removeIncomingConnection(ServerObject*) {}
    const std::map<ZvGuid, ConnectionRecord, GuidLess>& outgoingConnections() const
    {
        return m_outgoingConnections;
    }
    // Pending maps: target (or source) to whether the request went out.
    const std::map<ServerObject*, bool>& pendingOutgoing() const { return m_pendingOutgoing; }
    const std::map<ServerObject*, bool>& pendingIncoming() const { return m_pendingIncoming; }

    // Without the events mutex: they send requests.
    bool contribute(ServerObject* target);
    void stopContributing(ServerObject* target);
    bool isContributing(const ServerObject* target,
                        ZvManagementClientMessages::ResourceConnectionParameters* out) const;
    void processConnections();
    void removeAllIncomingConnections(RESOURCE_TYPE type);
    unsigned enumerateIncomingConnections(ConnectionEnumerator* enumerator);
    unsigned enumerateIncomingConnections(ConnectionEnumerator* enumerator, RESOURCE_TYPE type);
    unsigned enumerateOutgoingConnections(ConnectionEnumerator* enumerator) const;
    unsigned enumerateMediaStreams(MediaStreamListEnumerator* enumerator) const;

    // Media session.
    void setBandwidth(unsigned tx, unsigned rx);
    void reconfigureStreams();
    bool requestBackchannel(MediaStream* stream, bool annotation, bool control);
    bool mediaSessionConnected() const { return m_mediaSession && m_mediaSessionConnected; }
    bool mediaSessionFailed() const { return m_mediaSessionFailed; }
    bool writeMediaSessionDebug(TextWriter* writer) const;
    bool getMediaStatistics(const ZvControl::MediaSessionStatistics& statistics) const;
    // The subclass's media session (created by the subclass; the base only uses it).
    void setMediaSession(ZvControl::MediaSessionInterface* session) { m_mediaSession = session; }
    ZvControl::MediaSessionInterface* getMediaSession() const { return m_mediaSession; }
    const ZvControl::MediaSessionCreateParameters* getMediaSessionParameters() const
    {
        return &m_mediaSessionParameters;
    }

    // The handler to make a media session with; made on first use, it lives until
    // retireMediaSession.
    MediaSessionEvents* mediaEvents();
    // The object's end (events mutex held): its media session, if any, is destroyed once the
    // mutex is given back, telling the server when notifyServer.
    void retireMediaSession(bool notifyServer);

    // Events mutex held.
    void pushEvent(ServerObjectEvent* event, const char* file, unsigned line)
    {
        pushEventImpl(event, file, line);
    }

protected:
    // Events mutex held: applies an advertisement (a null GUID keeps the device-list streams).
    void reconcileStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert);
    void reconcileConnections(const ZvControl::DeviceListEntryInterface* entry);
    void insertStream(const ZvGuid* owner, const ZvMediaMessagesV2::MediaStreamDetails& d);
    void destroyStream(MediaStream* stream);
    void eraseInactiveActiveGuids();

    ZvControl::MediaSessionInterface* m_mediaSession;
    bool m_mediaSessionConnected;
    bool m_mediaSessionFailed;
    ZvControl::MediaSessionCreateParameters m_mediaSessionParameters;
    MediaSessionEvents* m_mediaEvents = nullptr;
    std::map<ZvGuid, MediaStream*, GuidLess> m_mediaStreams;
    char m_name[256];
    bool m_inList;
    std::map<ServerObject*, bool> m_pendingOutgoing;
    std::map<ServerObject*, bool> m_pendingIncoming;
    std::map<ZvGuid, ConnectionRecord, GuidLess> m_outgoingConnections;
    std::vector<ActiveGuidEntry> m_activeGuids;
    ZvGuid m_configuredGuid;
    ZvGuid m_instanceGuid; // the running conference of a call; null for endpoints
    OBJECT_TYPE m_objectType;
};

} // namespace Models
} // namespace ClientCore
