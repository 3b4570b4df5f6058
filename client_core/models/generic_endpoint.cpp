// Generic endpoints: one model over a tavrin or a SIP endpoint; every operation is logged and
// forwarded to the wrapped object.
#include "client_core/models/generic_endpoint.h"

#include "client_core/models/core_logger.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/tavrin.h"
#include "client_core/zv_control/pairing_requests.h"
#include "client_core/zv_control/sip_endpoint_list.h"

#include <cstring>

namespace ClientCore {
namespace Models {

namespace {
void logCall(const char* operation)
{
    messageLog(LOG_LEVEL_INFO, "$YELLOW$%s", operation);
}
} // namespace

GenericEndpoint::GenericEndpoint(ModelHub* user, const CreateAttributes* attributes)
    : ServerObject(user, OBJECT_TYPE_RESOURCE),
      m_endpointType(attributes ? attributes->type : ENDPOINT_TYPE_UNSET), m_state(0),
      m_tavrin(nullptr), m_sipEndpoint(nullptr)
{
    zv_guid_clear(&m_configuredGuid);
    m_name[0] = 0;
    if (attributes && attributes->tavrinEntry) {
        const Tavrin::CreateAttributes tavrin = {attributes->tavrinEntry};
        m_tavrin = createTavrin(getModelHub(), {this, __FILE__, __LINE__}, &tavrin);
        m_jid = attributes->tavrinEntry->getJid();
        m_state = 3;
        user->enterGenericEndpoint(this);
    } else if (attributes && attributes->resourceEntry) {
        const SipEndpoint::CreateAttributes sip = {attributes->resourceEntry};
        m_sipEndpoint = createSipEndpoint(getModelHub(), {this, __FILE__, __LINE__}, &sip);
        ZvGuid configured;
        if (attributes->resourceEntry->getConfiguredGuid(&configured))
            setConfiguredGuid(&configured);
        m_state = 3;
        user->enterGenericEndpoint(this);
    }
}

GenericEndpoint::~GenericEndpoint()
{
    getModelHub()->leaveGenericEndpoint(this);
    // A wrapped object that was never let go of goes with the endpoint.
    if (m_tavrin || m_sipEndpoint)
        removingEndpoint();
}

const std::string& GenericEndpoint::getModelName() const
{
    logCall("getModelName");
    static const std::string name("GenericEndpoint");
    return name;
}

void GenericEndpoint::writeDebug(TextWriter*) const {}

void GenericEndpoint::removingEndpoint()
{
    if (m_tavrin) {
        m_tavrin->signalRelease(this, __FILE__, __LINE__);
        m_tavrin = nullptr;
    } else if (m_sipEndpoint) {
        m_sipEndpoint->signalRelease(this, __FILE__, __LINE__);
        m_sipEndpoint = nullptr;
    } else {
        messageLog(LOG_LEVEL_ERROR, "$CYAN$remove other endpoint?");
    }
}

void GenericEndpoint::removeFromList()
{
    logCall("removeFromList");
    getModelHub()->leaveGenericEndpoint(this);
}

Endpoint* GenericEndpoint::getEndpointHandle() const
{
    if (m_endpointType == ENDPOINT_TYPE_UNSET) {
        messageLog(LOG_LEVEL_ERROR, "Generic endpoint %p: Unset endpoint type",
                   static_cast<const void*>(this));
        return nullptr;
    }
    if (m_endpointType == ENDPOINT_TYPE_TAVRIN)
        return m_tavrin;
    if (m_endpointType >= ENDPOINT_TYPE_SIP && m_endpointType <= ENDPOINT_TYPE_SIP_LAST)
        return m_sipEndpoint;
    return nullptr;
}

uint32_t GenericEndpoint::getState() const
{
    messageLog(LOG_LEVEL_INFO, "$YELLOW$Todo: getState for GenericEndpoints\n");
    return m_state;
}

// Pairing.

void GenericEndpoint::pair(PairingAttributes* attributes)
{
    logCall("pair");
    if (!attributes)
        return;
    if (m_tavrin) {
        if (attributes->lookupHandler)
            m_tavrin->lookupPairingSession(attributes->lookupHandler);
        else if (attributes->session) {
            EventsLock lock(getModelHub()->eventsMutex());
            m_tavrin->setPairingSession(attributes->session);
        } else if (attributes->meetroom)
            m_tavrin->createPairingSession(attributes->meetroom);
    } else if (m_sipEndpoint) {
        m_sipEndpoint->activate();
    }
}

void GenericEndpoint::unpair()
{
    logCall("unpair");
    if (m_tavrin) {
        EventsLock lock(getModelHub()->eventsMutex());
        m_tavrin->setPairingSession(nullptr);
    } else if (m_sipEndpoint) {
        m_sipEndpoint->deactivate();
    }
}

bool GenericEndpoint::paired() const
{
    return m_tavrin && m_tavrin->paired();
}

uint32_t GenericEndpoint::getUid() const
{
    return m_tavrin ? m_tavrin->getUid() : 0;
}

void GenericEndpoint::lookupPairingSession(PairingSessionLookupResponseHandler* handler)
{
    if (m_tavrin)
        m_tavrin->lookupPairingSession(handler);
}

void GenericEndpoint::setPairingSession(PairingSession* session)
{
    if (m_tavrin)
        m_tavrin->setPairingSession(session);
}

PairingSession* GenericEndpoint::createPairingSession(MeetRoom* meetroom)
{
    return m_tavrin ? m_tavrin->createPairingSession(meetroom) : nullptr;
}

void GenericEndpoint::lookup(const TavrinLookupParameters* parameters)
{
    if (m_tavrin)
        m_tavrin->lookup(parameters);
}

// SIP operations.

bool GenericEndpoint::matchesSearchString(const char* text) const
{
    return m_sipEndpoint && m_sipEndpoint->matchesSearchString(text);
}

std::string GenericEndpoint::getUniqueIdentifier() const
{
    return m_sipEndpoint ? m_sipEndpoint->getUniqueIdentifier() : std::string();
}

void GenericEndpoint::requestMedia(MediaStream** streams, unsigned count, void* context)
{
    if (m_sipEndpoint)
        m_sipEndpoint->requestMedia(streams, count, context);
}

void GenericEndpoint::derequestMedia()
{
    if (m_sipEndpoint)
        m_sipEndpoint->derequestMedia();
}

void GenericEndpoint::requestDestroy()
{
    if (m_sipEndpoint)
        m_sipEndpoint->requestDestroy();
}

void GenericEndpoint::removeFromFavourites()
{
    if (m_sipEndpoint)
        m_sipEndpoint->removeFromFavourites();
}

void GenericEndpoint::muteAudio(bool mute)
{
    if (m_sipEndpoint)
        m_sipEndpoint->muteAudio(mute);
}

bool GenericEndpoint::audioMuted() const
{
    return m_sipEndpoint && m_sipEndpoint->audioMuted();
}

void GenericEndpoint::muteVideo(bool mute)
{
    if (m_sipEndpoint)
        m_sipEndpoint->muteVideo(mute);
}

bool GenericEndpoint::videoMuted() const
{
    return m_sipEndpoint && m_sipEndpoint->videoMuted();
}

bool GenericEndpoint::canEdit() const
{
    logCall("canEdit");
    return !m_tavrin && m_sipEndpoint && m_sipEndpoint->canEdit();
}

// Settings.

void GenericEndpoint::getEndpointSettings(EndpointSettingsParameters& out) const
{
    if (m_sipEndpoint) {
        char address[128];
        SIP_ENDPOINT_TYPE type = 0;
        m_sipEndpoint->getEndpointSettings(address, sizeof(address), &type);
        out.address = address;
        out.address2 = address;
        out.type =
            type <= 2 ? static_cast<ENDPOINT_TYPE>(ENDPOINT_TYPE_SIP + type) : ENDPOINT_TYPE_UNSET;
    } else if (m_tavrin) {
        messageLog(LOG_LEVEL_INFO, "$YELLOW$TODO: %s get tavrin settings", "getEndpointSettings");
        out.address = m_jid;
        out.address2 = m_jid;
        out.type = ENDPOINT_TYPE_TAVRIN;
    }
}

void GenericEndpoint::setEndpointSettings(const EndpointSettingsParameters*)
{
    messageLog(LOG_LEVEL_INFO, "$YELLOW$TODO: %s", "setEndpointSettings");
}

// ServerObject.

bool GenericEndpoint::getDisplayName(char*, unsigned long) const
{
    logCall("getDisplayName");
    return false;
}

bool GenericEndpoint::okToRetryMediaSession()
{
    logCall("okToRetryMediaSession");
    return false;
}

bool GenericEndpoint::canContribute(const ServerObject*) const
{
    logCall("canContribute");
    return false;
}

bool GenericEndpoint::unknownEvent(ServerObjectEvent*)
{
    logCall("unknownEvent");
    return false;
}

void GenericEndpoint::getContributingOptions(
    ZvManagementClientMessages::ResourceConnectionParameters*, const ServerObject*) const
{
    logCall("getContributingOptions");
}

void GenericEndpoint::updateDeviceList(const ZvControl::DeviceListEntryInterface*, bool)
{
    logCall("updateDeviceList");
}

void GenericEndpoint::removeDeviceList(const ZvControl::DeviceListEntryInterface*)
{
    logCall("removeDeviceList");
}

void GenericEndpoint::sessionConnected()
{
    logCall("sessionConnected");
    if (m_sipEndpoint)
        m_sipEndpoint->sessionConnected();
}

void GenericEndpoint::serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert)
{
    logCall("serverAdvertisedStreams");
    if (m_sipEndpoint)
        m_sipEndpoint->serverAdvertisedStreams(advert);
}

bool GenericEndpoint::serverRequestedStreams(bool a, bool b, bool c, bool d, bool e)
{
    logCall("serverRequestedStreams");
    if (m_sipEndpoint)
        return m_sipEndpoint->serverRequestedStreams(a, b, c, d, e);
    return true;
}

void GenericEndpoint::serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b)
{
    logCall("serverRequestedBackchannelStreams");
    if (m_sipEndpoint)
        m_sipEndpoint->serverRequestedBackchannelStreams(stream, a, b);
}

void GenericEndpoint::sessionFailed(::Xmpp::ERROR_CONDITION condition)
{
    messageLog(LOG_LEVEL_INFO, "$YELLOW$Todo: sessionFailed for GenericEndpoints\n");
    if (m_sipEndpoint)
        m_sipEndpoint->sessionFailed(condition);
}

void GenericEndpoint::mediaFailed(bool fatal)
{
    messageLog(LOG_LEVEL_INFO, "$YELLOW$Todo: mediaFailed for GenericEndpoints\n");
    if (m_sipEndpoint)
        m_sipEndpoint->mediaFailed(fatal);
}

// Endpoint.

bool GenericEndpoint::connected() const
{
    Endpoint* handle = getEndpointHandle();
    return handle && handle->connected();
}

std::string GenericEndpoint::getDisplayName() const
{
    logCall("getDisplayName");
    Endpoint* handle = getEndpointHandle();
    return handle ? handle->getDisplayName() : std::string();
}

bool GenericEndpoint::matchesSearchString(std::string text) const
{
    logCall("matchesSearchString");
    Endpoint* handle = getEndpointHandle();
    return handle && handle->matchesSearchString(text);
}

int GenericEndpoint::compare(Endpoint* other) const
{
    logCall("compare");
    Endpoint* handle = getEndpointHandle();
    return handle ? handle->compare(other) : 0;
}

int64_t GenericEndpoint::lastUsed() const
{
    logCall("lastUsed");
    Endpoint* handle = getEndpointHandle();
    return handle ? handle->lastUsed() : 0;
}

} // namespace Models
} // namespace ClientCore
