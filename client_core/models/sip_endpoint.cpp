// The SIP endpoint's state: what the resource and device lists report, the events that carry
// it to the UI thread, and the resource state derived when a state-changed event is applied.
#include "client_core/models/sip_endpoint.h"

#include "client_core/models/call.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "client_core/zv_control/device_list_interface.h"
#include "client_core/zv_control/resource_actions.h"
#include "client_core/zv_control/sip_endpoint_list.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>
#include <strings.h>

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
    if (m_mediaSession)
        endMediaSession();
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
    {
        EventsLock lock(user->eventsMutex());
        configured = m_configuredGuid;
        if (findActiveGuid(&active, true)) {
            next = m_mediaSession ? RESOURCE_STATE_VIEWING : RESOURCE_STATE_ACTIVE;
        } else {
            if (m_mediaSession)
                endMediaSession();
            if (!zv_guid_null(&m_configuredGuid))
                next = RESOURCE_STATE_INACTIVE;
            else
                next = m_createPending ? RESOURCE_STATE_CREATING : RESOURCE_STATE_NONEXISTENT;
        }
    }
    processConnections();
    event->m_newValue = next;
    event->m_oldValue = m_resourceState;
    if (next == m_resourceState)
        return false;
    m_resourceState = next;
    if (next == RESOURCE_STATE_ACTIVE && m_becomingActiveEndpoint) {
        user->clientState()->setActiveEndpoint(&active, false, false);
        EventsLock lock(user->eventsMutex());
        setBecomingActiveEndpoint(false);
    } else if (next == RESOURCE_STATE_INACTIVE) {
        if (m_becomingActiveEndpoint) {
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

} // namespace Models
} // namespace ClientCore
