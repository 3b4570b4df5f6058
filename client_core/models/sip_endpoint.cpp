// The SIP endpoint: what the resource and device lists report, the events that carry it to the
// UI thread, the resource state derived when a state-changed event is applied, and its requests
// to the server and the media it asks for.
#include "client_core/models/sip_endpoint.h"

#include "client_core/media/media_factory.h"
#include "client_core/models/call.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/media_session_events.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "client_core/zv_control/device_list.h"
#include "client_core/zv_control/device_list_interface.h"
#include "client_core/zv_control/resource_actions.h"
#include "client_core/zv_control/sip_endpoint_list.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace ClientCore {
namespace Models {

ServerObjectEventResourceCreationStatus::ServerObjectEventResourceCreationStatus(const ZvGuid* guid)
    : ServerObjectEvent(SERVER_OBJECT_EVENT_RESOURCE_CREATION_STATUS)
{
    if (guid)
        m_guid = *guid;
    else
        zv_guid_clear(&m_guid);
}

ServerObjectEventResourceConnectionStatus::ServerObjectEventResourceConnectionStatus(bool connected)
    : ServerObjectEvent(SERVER_OBJECT_EVENT_RESOURCE_CONNECTION_STATUS), m_connected(connected)
{
}

std::vector<ZvGuid>
SipEndpoint::takeListGuids(const ZvControl::SipEndpointListEntryInterface* entry)
{
    ZvGuid configured;
    if (entry->getConfiguredGuid(&configured))
        setConfiguredGuid(&configured);
    else
        zv_guid_clear(&m_configuredGuid);
    std::vector<ZvGuid> active;
    entry->getActiveGuids(&active);
    setManagementListActiveGuids(active);
    return active;
}

SipEndpoint::SipEndpoint(ModelHub* user, const CreateAttributes* attributes)
    : ServerObject(user, OBJECT_TYPE_RESOURCE), m_sip(),
      m_resourceState(RESOURCE_STATE_NONEXISTENT), m_audioMuted(false), m_videoMuted(false),
      m_connected(false), m_lastUsed(0), m_becomingActiveEndpoint(false), m_presenting(nullptr),
      m_createPending(false)
{
    m_sip.m_numScreens = 1;
    const ZvControl::SipEndpointListEntryInterface* entry =
        attributes ? attributes->entry : nullptr;
    if (!entry) {
        zv_guid_clear(&m_configuredGuid);
        m_name[0] = 0;
        return;
    }
    const std::vector<ZvGuid> active = takeListGuids(entry);
    m_lastUsed = entry->getLastUsed();
    ZvManagementClientMessages::SipConnectionParameters sip;
    if (entry->getSipParameters(&sip)) {
        m_sip = sip;
        m_sip.m_uri[sizeof(m_sip.m_uri) - 1] = 0;
    }
    m_resourceState = active.empty() ? RESOURCE_STATE_INACTIVE : RESOURCE_STATE_ACTIVE;
    user->enterSipEndpoint(this);
}

SipEndpoint::~SipEndpoint()
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    // The hub lets go of its active endpoint before the last reference goes; one left behind is
    // forgotten rather than left dangling.
    user->forgetActiveEndpoint(this);
    retireMediaSession(true);
    user->leaveSipEndpoint(this);
}

const std::string& SipEndpoint::getModelName() const
{
    static const std::string name("SipEndpoint");
    return name;
}

void SipEndpoint::writeDebug(TextWriter* writer) const
{
    static const char* const states[] = {"  Nonexistent\n", "  Creating\n", "  Failure\n",
                                         "  Inactive\n",    "  Active\n",   "  Viewing\n"};
    ModelHub* user = getModelHub();
    writer->printf("  %s\n", getDisplayName().c_str());
    writer->printf("  Last used: %L64d\n", static_cast<long long>(m_lastUsed));
    writer->printf("  SIP\n");
    writer->printf("  Num screens: %u\n", m_sip.m_numScreens);
    writer->printf("  URI: %s\n", m_sip.m_uri);
    writer->printf("  Connected: %u\n", m_connected ? 1u : 0u);
    if (m_resourceState <= RESOURCE_STATE_VIEWING)
        writer->printf("%s", states[m_resourceState]);
    if (user->getActiveEndpoint(nullptr) == this)
        writer->printf("  Active endpoint\n");
    if (m_becomingActiveEndpoint)
        writer->printf("  Becoming active endpoint\n");
    ServerObject::writeDebug(writer);
}

// Names and order.

std::string SipEndpoint::getDisplayName() const
{
    return m_sip.m_uri[0] ? std::string(m_sip.m_uri) : std::string("Unnamed endpoint");
}

bool SipEndpoint::getDisplayName(char* out, unsigned long size) const
{
    if (!out || size == 0)
        return m_sip.m_uri[0] != 0;
    zv_string_copy(out, size, m_sip.m_uri[0] ? m_sip.m_uri : "Unnamed endpoint");
    return m_sip.m_uri[0] != 0;
}

bool SipEndpoint::matchesSearchString(const char* text) const
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    if (length > 256)
        return false;
    return strncasecmp(m_name, text, length) == 0 || strncasecmp(m_sip.m_uri, text, length) == 0;
}

int SipEndpoint::compare(Endpoint* other) const
{
    if (!other)
        return 0;
    // The difference of the low 32 bits: a more recently used other endpoint comes first.
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(other->lastUsed()) -
                                                    static_cast<uint32_t>(m_lastUsed));
    if (difference != 0)
        return difference;
    if (const SipEndpoint* sip = dynamic_cast<const SipEndpoint*>(other))
        return std::strcmp(m_sip.m_uri, sip->m_sip.m_uri);
    return 0;
}

// Lists (events mutex held).

void SipEndpoint::queueConnectionStatus(bool connected)
{
    pushEvent(new ServerObjectEventResourceConnectionStatus(connected), __FILE__, __LINE__);
}

void SipEndpoint::update(const ZvControl::SipEndpointListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    const std::vector<ZvGuid> active = takeListGuids(entry);
    if (active.empty() && m_connected)
        queueConnectionStatus(false);
    setState();
    m_lastUsed = entry->getLastUsed();
    auto* info = new ServerObjectEventInfoChanged();
    info->m_hasSipParameters = entry->getSipParameters(&info->m_sip);
    info->m_sip.m_uri[sizeof(info->m_sip.m_uri) - 1] = 0;
    pushEvent(info, __FILE__, __LINE__);
}

void SipEndpoint::updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate)
{
    ServerObject::updateDeviceList(entry, isUpdate);
    if (entry->isConnected() != m_connected)
        queueConnectionStatus(entry->isConnected());
}

void SipEndpoint::removeDeviceList(const ZvControl::DeviceListEntryInterface* entry)
{
    ServerObject::removeDeviceList(entry);
    if (m_connected)
        queueConnectionStatus(false);
}

void SipEndpoint::setBecomingActiveEndpoint(bool becoming)
{
    iMustHaveEventsMutexLocked();
    if (becoming == m_becomingActiveEndpoint)
        return;
    m_becomingActiveEndpoint = becoming;
    if (becoming)
        signalReference(getModelHub(), __FILE__, __LINE__);
    else
        signalRelease(getModelHub(), __FILE__, __LINE__);
}

void SipEndpoint::activeGuidRemovedWithoutEverAppearingOnDeviceList()
{
    pushEvent(new ServerObjectEventSimple(SERVER_OBJECT_EVENT_ACTIVATE_FAILED), __FILE__, __LINE__);
}

void SipEndpoint::addToAppropriateList()
{
    getModelHub()->addToAppropriateList(this);
}

// Applying events (UI thread).

bool SipEndpoint::unknownEvent(ServerObjectEvent* event)
{
    ModelHub* user = getModelHub();
    switch (event->getType()) {
    case SERVER_OBJECT_EVENT_INFO_CHANGED: {
        auto* info = static_cast<ServerObjectEventInfoChanged*>(event);
        if (info->m_hasName)
            zv_string_copy(m_name, sizeof(m_name), info->m_name);
        if (info->m_hasSipParameters)
            m_sip = info->m_sip;
        return true;
    }
    case SERVER_OBJECT_EVENT_STATE_CHANGED:
        return applyStateChanged(static_cast<ServerObjectEventStateChanged*>(event));
    case SERVER_OBJECT_EVENT_SESSION_CONNECTED:
        m_mediaSessionConnected = true;
        return true;
    case SERVER_OBJECT_EVENT_RESOURCE_CREATION_STATUS:
        m_createPending = false;
        return true;
    case SERVER_OBJECT_EVENT_RESOURCE_CONNECTION_STATUS: {
        const bool connected =
            static_cast<ServerObjectEventResourceConnectionStatus*>(event)->m_connected;
        if (connected == m_connected)
            return false;
        applyConnectionStatus(connected);
        return true;
    }
    case SERVER_OBJECT_EVENT_ACTIVATE_FAILED: {
        if (user->getActiveEndpoint(nullptr) == this || m_becomingActiveEndpoint)
            user->clientState()->setActiveEndpoint(nullptr, false, false);
        EventsLock lock(user->eventsMutex());
        setBecomingActiveEndpoint(false);
        return true;
    }
    default:
        return false;
    }
}

bool SipEndpoint::applyStateChanged(ServerObjectEventStateChanged* event)
{
    ModelHub* user = getModelHub();
    uint32_t next;
    ZvGuid active;
    ZvGuid configured;
    ZvControl::MediaSessionInterface* ended = nullptr;
    {
        EventsLock lock(user->eventsMutex());
        configured = m_configuredGuid;
        if (findActiveGuid(&active, true)) {
            next = m_mediaSession ? RESOURCE_STATE_VIEWING : RESOURCE_STATE_ACTIVE;
        } else {
            ended = takeMediaSession();
            if (!zv_guid_null(&m_configuredGuid))
                next = RESOURCE_STATE_INACTIVE;
            else
                next = m_createPending ? RESOURCE_STATE_CREATING : RESOURCE_STATE_NONEXISTENT;
        }
    }
    if (ended)
        ended->destroy(true);
    processConnections();
    event->m_newValue = next;
    event->m_oldValue = m_resourceState;
    const uint32_t previous = m_resourceState;
    m_resourceState = next;
    // A new activation may appear while an old, deactivating GUID kept the state active.
    if (next == RESOURCE_STATE_ACTIVE && m_becomingActiveEndpoint) {
        user->clientState()->setActiveEndpoint(&active, false, false);
        EventsLock lock(user->eventsMutex());
        setBecomingActiveEndpoint(false);
    }
    if (next == previous)
        return false;
    if (next == RESOURCE_STATE_INACTIVE) {
        // A resource that had its configured GUID already was sent its activation by
        // activate(); only one just created still needs it.
        if (m_becomingActiveEndpoint && previous < RESOURCE_STATE_INACTIVE) {
            const std::string server = user->managementServer();
            ZvControl::activateResource(&configured, nullptr, user->getXmppClient(),
                                        server.c_str());
        } else if (user->getActiveEndpoint(nullptr) == this) {
            user->clientState()->setActiveEndpoint(nullptr, false, false);
        }
    }
    return true;
}

void SipEndpoint::applyConnectionStatus(bool connected)
{
    ModelHub* user = getModelHub();
    m_connected = connected;
    bool setByThisClient = false;
    if (user->getActiveEndpoint(&setByThisClient) == this && connected && setByThisClient &&
        user->getActiveCall(nullptr)) {
        Call* call = user->getActiveCall(nullptr);
        contribute(call);
        call->contribute(static_cast<ServerObject*>(this));
    }
    user->refreshMuteStatus(true);
}

// The requests to the server: creating, changing and destroying the resource, activating and
// deactivating it, and configuring the connections leaving it; and the media it requests from
// the resource and the local source it presents through it.

// The answer to one create request; holds the endpoint until the answer is applied.
class SipEndpoint::SipEndpointCreator : public ZvControl::SipEndpointCreateResponseHandler
{
public:
    // Events mutex held.
    explicit SipEndpointCreator(SipEndpoint* endpoint) : m_endpoint(endpoint)
    {
        m_endpoint->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvGuid* configuredGuid) override
    {
        EventsLock lock(m_endpoint->getModelHub()->eventsMutex());
        m_endpoint->setConfiguredGuid(configuredGuid);
        m_endpoint->pushEvent(new ServerObjectEventResourceCreationStatus(configuredGuid), __FILE__,
                              __LINE__);
        m_endpoint->setState();
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        EventsLock lock(m_endpoint->getModelHub()->eventsMutex());
        m_endpoint->pushEvent(new ServerObjectEventResourceCreationStatus(nullptr), __FILE__,
                              __LINE__);
        finish();
    }
    // Events mutex held.
    void finish()
    {
        m_endpoint->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    SipEndpoint* m_endpoint;
};

void SipEndpoint::create(const SipEndpointCreateParameters* parameters)
{
    ModelHub* user = getModelHub();
    ZvManagementClientMessages::ResourceCreateRequest request;
    std::memset(&request, 0, sizeof(request));
    request.m_type = parameters->m_resourceType;
    zv_string_copy(request.m_name, sizeof(request.m_name), parameters->m_name);
    request.m_parameters.m_sip = parameters->m_sip;
    request.m_parameters.m_sip.m_uri[sizeof(request.m_parameters.m_sip.m_uri) - 1] = 0;
    SipEndpointCreator* creator;
    {
        EventsLock lock(user->eventsMutex());
        m_createPending = true;
        m_resourceState = RESOURCE_STATE_CREATING;
        user->enterSipEndpoint(this);
        m_sip = request.m_parameters.m_sip;
        creator = new SipEndpointCreator(this);
    }
    const std::string server = user->managementServer();
    if (!ZvControl::sendResourceCreate(&request, creator, user->getXmppClient(), server.c_str())) {
        // No answer will come: the creator lets go of the endpoint now.
        EventsLock lock(user->eventsMutex());
        creator->finish();
    }
}

void SipEndpoint::setEndpointSettings(const char* uri, SIP_ENDPOINT_TYPE type)
{
    ModelHub* user = getModelHub();
    ZvManagementClientMessages::ResourceModifyRequest request;
    std::memset(&request, 0, sizeof(request));
    {
        EventsLock lock(user->eventsMutex());
        request.m_configuredGuid = m_configuredGuid;
    }
    request.m_type = RESOURCE_TYPE_SIP;
    zv_string_copy(request.m_parameters.m_sip.m_uri, sizeof(request.m_parameters.m_sip.m_uri),
                   uri ? uri : "");
    request.m_parameters.m_sip.m_numScreens = type;
    const std::string server = user->managementServer();
    ZvControl::sendResourceModify(&request, nullptr, user->getXmppClient(), server.c_str());
}

void SipEndpoint::getEndpointSettings(char* buffer, unsigned long size,
                                      SIP_ENDPOINT_TYPE* type) const
{
    if (buffer && size)
        zv_string_copy(buffer, size, m_sip.m_uri);
    if (type)
        *type = m_sip.m_numScreens;
}

void SipEndpoint::requestDestroy()
{
    ModelHub* user = getModelHub();
    ZvManagementClientMessages::ResourceDestroyRequest request;
    {
        EventsLock lock(user->eventsMutex());
        request.m_configuredGuid = m_configuredGuid;
    }
    if (zv_guid_null(&request.m_configuredGuid))
        return;
    const std::string server = user->managementServer();
    ZvControl::sendResourceDestroy(&request, nullptr, user->getXmppClient(), server.c_str());
}

bool SipEndpoint::activate()
{
    ModelHub* user = getModelHub();
    ZvGuid configured;
    {
        EventsLock lock(user->eventsMutex());
        if (zv_guid_null(&m_configuredGuid))
            return false;
        if (findActiveGuid(nullptr, false)) {
            zv_printf("Trying to activate an already activated resource\n");
            return true;
        }
        configured = m_configuredGuid;
    }
    const std::string server = user->managementServer();
    ZvControl::activateResource(&configured, nullptr, user->getXmppClient(), server.c_str());
    return true;
}

void SipEndpoint::deactivate()
{
    ModelHub* user = getModelHub();
    ZvGuid active;
    bool found;
    {
        EventsLock lock(user->eventsMutex());
        found = findActiveGuid(&active, false);
        // Until the lists drop it, an activation asked for meanwhile must not take this GUID
        // for its own: the server is about to end it.
        if (found)
            markActiveGuidDeactivating(&active);
    }
    if (!found) {
        zv_printf("Trying to deactivate an inactive resource\n");
        return;
    }
    const std::string server = user->managementServer();
    ZvControl::deactivateResource(&active, nullptr, user->getXmppClient(), server.c_str());
}

void SipEndpoint::removeFromFavourites()
{
    zv_printf("todo: SipEndpoint::removeFromFavourites()\n");
}

// Connections leaving the endpoint.

bool SipEndpoint::canContribute(const ServerObject* target) const
{
    return target && target->getObjectType() <= OBJECT_TYPE_RESOURCE;
}

void SipEndpoint::getContributingOptions(
    ZvManagementClientMessages::ResourceConnectionParameters* out, const ServerObject*) const
{
    std::memset(out, 0, sizeof(*out));
    out->m_layout = 0;
    out->m_mainVideo = m_sip.m_numScreens != 0;
    out->m_presentation = m_sip.m_numScreens != 0;
}

void SipEndpoint::muteAudio(bool mute)
{
    m_audioMuted = mute;
    sendConnectionConfiguration();
}

void SipEndpoint::muteVideo(bool mute)
{
    m_videoMuted = mute;
    sendConnectionConfiguration();
}

void SipEndpoint::sendConnectionConfiguration()
{
    ModelHub* user = getModelHub();
    std::vector<ZvGuid> connections;
    {
        EventsLock lock(user->eventsMutex());
        for (const auto& connection : m_outgoingConnections)
            connections.push_back(connection.first);
    }
    ZvManagementClientMessages::ResourceConnectionParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.m_mainVideo = true;
    parameters.m_audioMute = m_audioMuted;
    parameters.m_videoMute = m_videoMuted;
    const std::string server = user->managementServer();
    for (const ZvGuid& connection : connections)
        ZvControl::configureConnection(&connection, &parameters, nullptr, user->getXmppClient(),
                                       server.c_str());
}

// Media.

ZvControl::MediaSessionInterface* SipEndpoint::startMediaSession(void* context)
{
    ModelHub* user = getModelHub();
    ZvGuid active;
    std::string server;
    MediaSessionEvents* events;
    {
        EventsLock lock(user->eventsMutex());
        if (!findActiveGuid(&active, false))
            return nullptr;
        server = user->controlServer();
        events = mediaEvents();
    }
    ZvControl::MediaSessionInterface* session = ZvControl::createMediaSession(
        getMediaSessionParameters(), &active, user->getXmppClient(), server.c_str(),
        user->deviceList(), events, user->mediaFactory(), context, user->serverProtocol());
    EventsLock lock(user->eventsMutex());
    m_mediaSession = session;
    return session;
}

ZvControl::MediaSessionInterface* SipEndpoint::takeMediaSession()
{
    ZvControl::MediaSessionInterface* session = m_mediaSession;
    m_mediaSession = nullptr;
    m_mediaSessionConnected = false;
    m_mediaSessionFailed = false;
    return session;
}

void SipEndpoint::requestMedia(MediaStream** streams, unsigned count, void* context)
{
    if (m_mediaSession) {
        zv_printf("Already requested media from resource\n");
        return;
    }
    ZvControl::MediaSessionInterface* session = startMediaSession(context);
    if (!session) {
        zv_printf("Can't request media from inactive resource\n");
        return;
    }
    // One request holds eight streams: beyond that only the first eight are asked for.
    if (count > MAX_REQUESTED_STREAMS)
        count = MAX_REQUESTED_STREAMS;
    if (!streams)
        count = 0;
    ZvControl::MediaSessionInterface::RequestedStream requested[MAX_REQUESTED_STREAMS];
    std::memset(requested, 0, sizeof(requested));
    for (unsigned i = 0; i < count; ++i)
        requested[i].m_stream = streams[i]->getStreamGuid();
    unsigned long handles[MAX_REQUESTED_STREAMS] = {};
    session->requestMedia(requested, handles, count);
    session->advertiseMedia(false, false, false);
    for (unsigned i = 0; i < count; ++i)
        streams[i]->setSession(handles[i]);
    EventsLock lock(getModelHub()->eventsMutex());
    setState();
}

void SipEndpoint::derequestMedia()
{
    if (!m_mediaSession) {
        zv_printf("Can't derequest media from resource; media not active\n");
        return;
    }
    m_mediaSession->requestMedia(nullptr, nullptr, 0);
    m_mediaSession->advertiseMedia(false, false, false);
    ZvControl::MediaSessionInterface* ended;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        ended = takeMediaSession();
        setState();
    }
    ended->destroy(true);
}

void SipEndpoint::presentStream(LocalVideoSource* source)
{
    if (source == m_presenting)
        return;
    m_presenting = source;
    if (source && !m_mediaSession) {
        m_mediaSessionParameters.m_firstVideoSessionOnly = true;
        // Without an active GUID there is nothing to present to: no session is made.
        ZvControl::MediaSessionInterface* session = startMediaSession(nullptr);
        if (!session)
            return;
        Media::ScreenScraperConfiguration configuration;
        configuration.m_windowGiven = source->getWindowId() != 0;
        configuration.m_windowId = source->getWindowId();
        configuration.m_monitorGiven = source->getMonitorId() != 0;
        configuration.m_monitorId = source->getMonitorId();
        Media::configureScreenScraper(&configuration);
        session->advertiseMedia(false, true, false);
        return;
    }
    if (!source && m_mediaSession) {
        m_mediaSession->advertiseMedia(false, false, false);
        ZvControl::MediaSessionInterface* ended;
        {
            EventsLock lock(getModelHub()->eventsMutex());
            ended = takeMediaSession();
        }
        ended->destroy(true);
    }
}

// Media-session reports (events mutex held).

void SipEndpoint::reportAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement&) {}
void SipEndpoint::reportBackchannelRequest(const ZvGuid&, bool, bool) {}

void SipEndpoint::reportSessionFailed(::Xmpp::ERROR_CONDITION)
{
    zv_printf("Todo: sessionFailed for SipEndpoints\n");
}

void SipEndpoint::reportMediaFailed(bool)
{
    zv_printf("Todo: mediaFailed for SipEndpoints\n");
}

} // namespace Models
} // namespace ClientCore
