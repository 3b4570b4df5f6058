#include "clients/pc/models/endpoint_bridges.h"

#include "clients/pc/models/bridge_casts.h"
#include "clients/pc/models/bridge_support.h"
#include "clients/pc/models/default_bandwidth.h"
#include "clients/pc/window_icon/icon_from_window.h"

#include "client_core/models/server_object_events.h"
#include "client_core/qt_ui/qt_ui.h"

#include <QPixmap>

#include <cassert>
#include <cstdio>

namespace PcClient {
namespace Models {

EventTitleChanged::EventTitleChanged() : QEvent(QEvent::Type(EVENT_TYPE_TITLE_CHANGED)) {}

EventTitleChanged::~EventTitleChanged() = default;

SipEndpoint::SipEndpoint(ClientCore::Models::ModelHub* user,
                         const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::SipEndpoint::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::SipEndpoint(user, attributes)
{
    moveToApplicationThread(this);
    setBandwidth(txBandwidth, rxBandwidth);
}

SipEndpoint::~SipEndpoint() = default;

bool SipEndpoint::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void SipEndpoint::event()
{
    postModelEvent(this);
}

void SipEndpoint::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void SipEndpoint::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void SipEndpoint::emitEventSignals(ClientCore::Models::ServerObjectEvent* event)
{
    using namespace ClientCore::Models;
    switch (event->getType()) {
    case SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED:
        Q_EMIT signalMediaStreamsChanged();
        break;
    case SERVER_OBJECT_EVENT_INFO_CHANGED:
        Q_EMIT signalInfoChanged();
        break;
    case SERVER_OBJECT_EVENT_STATE_CHANGED: {
        auto* changed = static_cast<ServerObjectEventStateChanged*>(event);
        Q_EMIT signalStateChanged(RESOURCE_STATE(changed->m_newValue),
                                  RESOURCE_STATE(changed->m_oldValue));
        break;
    }
    case SERVER_OBJECT_EVENT_SESSION_CONNECTED:
        break;
    case SERVER_OBJECT_EVENT_SESSION_FAILED:
    case SERVER_OBJECT_EVENT_MEDIA_FAILED:
        std::puts("Todo: SipEndpoint session failed event");
        break;
    case SERVER_OBJECT_EVENT_RESOURCE_CREATION_STATUS:
        // The server answers a failed creation without a GUID.
        if (zv_guid_null(&static_cast<ServerObjectEventResourceCreationStatus*>(event)->m_guid))
            Q_EMIT signalCreationFailed();
        break;
    case SERVER_OBJECT_EVENT_RESOURCE_CONNECTION_STATUS:
        Q_EMIT signalConnectionStatusChanged(
            static_cast<ServerObjectEventResourceConnectionStatus*>(event)->m_connected);
        break;
    case SERVER_OBJECT_EVENT_ACTIVATE_FAILED:
        std::puts("Todo: SipEndpoint activate failed event");
        break;
    case SERVER_OBJECT_EVENT_MEETROOM_ASSOCIATION_CHANGED:
    case SERVER_OBJECT_EVENT_CONFERENCE_PARAMETERS_CHANGED:
    case SERVER_OBJECT_EVENT_CONFERENCE_INFO_CHANGED:
    case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED:
    case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_REMOVED:
    case SERVER_OBJECT_EVENT_CALL_PARTICIPATION_MODIFIED:
    case SERVER_OBJECT_EVENT_OUTGOING_CALL_STATE_CHANGED:
    case SERVER_OBJECT_EVENT_CONFERENCE_LOOKUP_ALREADY_KNOWN:
    case SERVER_OBJECT_EVENT_AUTHENTICATION_FAILURE:
    case 18:
    case SERVER_OBJECT_EVENT_CUSTOM_INVITE_TEXT_CHANGED:
    case SERVER_OBJECT_EVENT_CUSTOM_INVITE_FAILURE:
    case SERVER_OBJECT_EVENT_BACKCHANNEL_REQUEST:
        // Only calls queue these: one here is a fault of the core's, not outside input.
        assert(!"clients/pc/models/pc_client_models_resource: call event on a SIP endpoint");
        break;
    default:
        break;
    }
}

void SipEndpoint::connectionCreated(Call* destination)
{
    Q_EMIT signalConnectionCreated(destination);
}

void SipEndpoint::connectionDestroyed(Call* destination)
{
    Q_EMIT signalConnectionDestroyed(destination);
}

void SipEndpoint::connectionCreated(SipEndpoint* destination)
{
    Q_EMIT signalConnectionCreated(destination);
}

void SipEndpoint::connectionDestroyed(SipEndpoint* destination)
{
    Q_EMIT signalConnectionDestroyed(destination);
}

SipEndpointList::SipEndpointList(ClientCore::Models::ModelHub* user,
                                 const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::ServerObjectList(user)
{
    moveToApplicationThread(this);
}

SipEndpointList::~SipEndpointList() = default;

bool SipEndpointList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void SipEndpointList::event()
{
    postModelEvent(this);
}

void SipEndpointList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void SipEndpointList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void SipEndpointList::emitEventSignals(ClientCore::Models::ServerObjectListEvent* event)
{
    // The resource list holds SIP endpoints only.
    auto* endpoint = static_cast<SipEndpoint*>(
        static_cast<ClientCore::Models::SipEndpoint*>(event->getObject()));
    if (event->getType() == ClientCore::Models::ServerObjectListEvent::EVENT_TYPE_ADD)
        Q_EMIT signalResourceAdded(endpoint);
    else if (event->getType() == ClientCore::Models::ServerObjectListEvent::EVENT_TYPE_REMOVE)
        Q_EMIT signalResourceRemoved(endpoint);
}

LocalVideoSource::LocalVideoSource(
    ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::LocalVideoSource::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::LocalVideoSource(user, attributes)
{
    moveToApplicationThread(this);
    if (isMonitor()) {
        setMonitorIcons();
        return;
    }
    m_defaultIcon = PcClient::Ui::iconFromWindow(getWindowId());
    m_sidebarIcon = QIcon(QPixmap());
}

void LocalVideoSource::setMonitorIcons()
{
    struct PositionIcons
    {
        const char* defaultIcon;
        const char* sidebarIcon;
    };
    static const PositionIcons byPosition[] = {
        {":/devices-list-desktop.png", ":/devices-desktop-normal.png"},
        {":/monitor-white-left.png", ":/monitor-left.png"},
        {":/monitor-white-center.png", ":/monitor-center.png"},
        {":/monitor-white-right.png", ":/monitor-right.png"},
    };
    const uint32_t position = getMonitorPosition();
    if (position >= sizeof(byPosition) / sizeof(byPosition[0])) {
        m_defaultIcon = QIcon();
        m_sidebarIcon = QIcon();
        return;
    }
    m_defaultIcon = QIcon(QString::fromLatin1(byPosition[position].defaultIcon));
    m_sidebarIcon = QIcon(QString::fromLatin1(byPosition[position].sidebarIcon));
}

LocalVideoSource::~LocalVideoSource() = default;

bool LocalVideoSource::event(QEvent* e)
{
    if (e->type() == EVENT_TYPE_TITLE_CHANGED) {
        Q_EMIT signalTitleChanged();
        return true;
    }
    return takeModelEvent(this, e);
}

void LocalVideoSource::event()
{
    postModelEvent(this);
}

void LocalVideoSource::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void LocalVideoSource::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void LocalVideoSource::emitEventSignals(ClientCore::Models::LocalVideoSourceEvent* event)
{
    if (event->getType() != ClientCore::Models::LocalVideoSourceEvent::EVENT_TYPE_INFO_CHANGE)
        return;
    // The list places a monitor (only, left, centre, right) after the source was made, and
    // tells it with this event: its icons follow the place.
    if (isMonitor())
        setMonitorIcons();
    Q_EMIT signalTitleChanged();
}

QIcon LocalVideoSource::getDefaultIcon() const
{
    return m_defaultIcon;
}

QIcon LocalVideoSource::getSidebarIcon() const
{
    return m_sidebarIcon;
}

void LocalVideoSource::init()
{
    EVENT_TYPE_TITLE_CHANGED = QEvent::registerEventType(-1);
}

void LocalVideoSource::eventTitleChanged()
{
    ClientCore::QtUi::postEvent(new EventTitleChanged(), this);
}

void LocalVideoSource::updateIcon(QIcon icon)
{
    m_defaultIcon = icon;
    Q_EMIT signalTitleChanged();
}

LocalVideoSourceList::LocalVideoSourceList(ClientCore::Models::ModelHub* user,
                                           const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::LocalVideoSourceList(user)
{
    moveToApplicationThread(this);
}

LocalVideoSourceList::~LocalVideoSourceList() = default;

bool LocalVideoSourceList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void LocalVideoSourceList::event()
{
    postModelEvent(this);
}

void LocalVideoSourceList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void LocalVideoSourceList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void LocalVideoSourceList::emitEventSignals(ClientCore::Models::LocalVideoSourceListEvent* event)
{
    auto* source = static_cast<LocalVideoSource*>(event->getSource());
    switch (event->getType()) {
    case ClientCore::Models::LocalVideoSourceListEvent::EVENT_TYPE_ADD:
        std::puts("Local video source list add event");
        std::fflush(stdout);
        Q_EMIT signalSourceAdded(source);
        break;
    case ClientCore::Models::LocalVideoSourceListEvent::EVENT_TYPE_REMOVE:
        std::puts("Local video source list remove event");
        std::fflush(stdout);
        Q_EMIT signalSourceRemoved(source);
        break;
    default:
        break;
    }
}

MediaStream::MediaStream(ClientCore::Models::ModelHub* user,
                         const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::MediaStream::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::MediaStream(user, attributes)
{
    moveToApplicationThread(this);
}

MediaStream::~MediaStream() = default;

bool MediaStream::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void MediaStream::event()
{
    postModelEvent(this);
}

void MediaStream::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void MediaStream::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void MediaStream::emitEventSignals(ClientCore::Models::MediaStreamEvent*) {}

Tavrin::Tavrin(ClientCore::Models::ModelHub* user,
               const ClientCore::Models::ReferenceDetails& details,
               const ClientCore::Models::Tavrin::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::Tavrin(user, attributes)
{
    moveToApplicationThread(this);
}

Tavrin::~Tavrin() = default;

bool Tavrin::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Tavrin::event()
{
    postModelEvent(this);
}

void Tavrin::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Tavrin::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void Tavrin::emitEventSignals(ClientCore::Models::TavrinEvent*) {}

TavrinList::TavrinList(ClientCore::Models::ModelHub* user,
                       const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::TavrinList(user)
{
    moveToApplicationThread(this);
}

TavrinList::~TavrinList() = default;

bool TavrinList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void TavrinList::event()
{
    postModelEvent(this);
}

void TavrinList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void TavrinList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void TavrinList::emitEventSignals(ClientCore::Models::TavrinListEvent*) {}

PairingSession::PairingSession(
    ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::PairingSession::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::PairingSession(user, attributes)
{
    moveToApplicationThread(this);
}

PairingSession::~PairingSession() = default;

bool PairingSession::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void PairingSession::event()
{
    postModelEvent(this);
}

void PairingSession::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void PairingSession::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void PairingSession::emitEventSignals(ClientCore::Models::PairingSessionEvent*) {}

SipEndpoint* bridgeOf(ClientCore::Models::SipEndpoint* endpoint)
{
    return static_cast<SipEndpoint*>(endpoint);
}

LocalVideoSource* bridgeOf(ClientCore::Models::LocalVideoSource* source)
{
    return static_cast<LocalVideoSource*>(source);
}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

SipEndpoint* createSipEndpoint(ModelHub* user, const ReferenceDetails& details,
                               const SipEndpoint::CreateAttributes* attributes)
{
    return new PcClient::Models::SipEndpoint(user, details, attributes);
}

ServerObjectList* createResourceList(ModelHub* user, const ReferenceDetails& details)
{
    return new PcClient::Models::SipEndpointList(user, details);
}

LocalVideoSource* createLocalVideoSource(ModelHub* user, const ReferenceDetails& details,
                                         const LocalVideoSource::CreateAttributes* attributes)
{
    return new PcClient::Models::LocalVideoSource(user, details, attributes);
}

LocalVideoSourceList* createLocalVideoSourceList(ModelHub* user, const ReferenceDetails& details)
{
    return new PcClient::Models::LocalVideoSourceList(user, details);
}

MediaStream* createMediaStream(ModelHub* user, const ReferenceDetails& details,
                               const MediaStream::CreateAttributes* attributes)
{
    return new PcClient::Models::MediaStream(user, details, attributes);
}

Tavrin* createTavrin(ModelHub* user, const ReferenceDetails& details,
                     const Tavrin::CreateAttributes* attributes)
{
    return new PcClient::Models::Tavrin(user, details, attributes);
}

TavrinList* createTavrinList(ModelHub* user, const ReferenceDetails& details)
{
    return new PcClient::Models::TavrinList(user, details);
}

PairingSession* createPairingSession(ModelHub* user, const ReferenceDetails& details,
                                     const PairingSession::CreateAttributes* attributes)
{
    return new PcClient::Models::PairingSession(user, details, attributes);
}

// The desktop runs without the generic endpoint mode: no endpoint list, no generic endpoints.
ServerObjectList* createEndpointList(ModelHub*, const ReferenceDetails&)
{
    return nullptr;
}

GenericEndpoint* createEndpoint(ModelHub*, const ReferenceDetails&,
                                const GenericEndpoint::CreateAttributes*)
{
    return nullptr;
}

} // namespace Models
} // namespace ClientCore
