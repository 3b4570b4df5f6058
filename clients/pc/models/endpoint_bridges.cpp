#include "clients/pc/models/endpoint_bridges.h"

#include "clients/pc/models/bridge_support.h"

#include "client_core/qt_ui/qt_ui.h"

namespace PcClient {
namespace Models {

EventTitleChanged::EventTitleChanged() : QEvent(QEvent::Type(EVENT_TYPE_TITLE_CHANGED)) {}

EventTitleChanged::~EventTitleChanged() = default;

SipEndpoint::SipEndpoint(ClientCore::Models::UserModels* user,
                         const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::SipEndpoint::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::SipEndpoint(user, attributes)
{
    moveToApplicationThread(this);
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

void SipEndpoint::emitEventSignals(ClientCore::Models::ServerObjectEvent*) {}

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

SipEndpointList::SipEndpointList(ClientCore::Models::UserModels* user,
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

void SipEndpointList::emitEventSignals(ClientCore::Models::ServerObjectListEvent*) {}

LocalVideoSource::LocalVideoSource(
    ClientCore::Models::UserModels* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::LocalVideoSource::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::LocalVideoSource(user, attributes)
{
    moveToApplicationThread(this);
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

void LocalVideoSource::emitEventSignals(ClientCore::Models::LocalVideoSourceEvent*) {}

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

LocalVideoSourceList::LocalVideoSourceList(ClientCore::Models::UserModels* user,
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

void LocalVideoSourceList::emitEventSignals(ClientCore::Models::LocalVideoSourceListEvent*) {}

MediaStream::MediaStream(ClientCore::Models::UserModels* user,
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

Tavrin::Tavrin(ClientCore::Models::UserModels* user,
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

TavrinList::TavrinList(ClientCore::Models::UserModels* user,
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
    ClientCore::Models::UserModels* user, const ClientCore::Models::ReferenceDetails& details,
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

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

SipEndpoint* createSipEndpoint(UserModels* user, const ReferenceDetails& details,
                               const SipEndpoint::CreateAttributes* attributes)
{
    return new PcClient::Models::SipEndpoint(user, details, attributes);
}

ServerObjectList* createResourceList(UserModels* user, const ReferenceDetails& details)
{
    return new PcClient::Models::SipEndpointList(user, details);
}

LocalVideoSource* createLocalVideoSource(UserModels* user, const ReferenceDetails& details,
                                         const LocalVideoSource::CreateAttributes* attributes)
{
    return new PcClient::Models::LocalVideoSource(user, details, attributes);
}

LocalVideoSourceList* createLocalVideoSourceList(UserModels* user, const ReferenceDetails& details)
{
    return new PcClient::Models::LocalVideoSourceList(user, details);
}

MediaStream* createMediaStream(UserModels* user, const ReferenceDetails& details,
                               const MediaStream::CreateAttributes* attributes)
{
    return new PcClient::Models::MediaStream(user, details, attributes);
}

Tavrin* createTavrin(UserModels* user, const ReferenceDetails& details,
                     const Tavrin::CreateAttributes* attributes)
{
    return new PcClient::Models::Tavrin(user, details, attributes);
}

TavrinList* createTavrinList(UserModels* user, const ReferenceDetails& details)
{
    return new PcClient::Models::TavrinList(user, details);
}

PairingSession* createPairingSession(UserModels* user, const ReferenceDetails& details,
                                     const PairingSession::CreateAttributes* attributes)
{
    return new PcClient::Models::PairingSession(user, details, attributes);
}

// The desktop runs without the generic endpoint mode: no endpoint list, no generic endpoints.
ServerObjectList* createEndpointList(UserModels*, const ReferenceDetails&)
{
    return nullptr;
}

GenericEndpoint* createEndpoint(UserModels*, const ReferenceDetails&,
                                const GenericEndpoint::CreateAttributes*)
{
    return nullptr;
}

} // namespace Models
} // namespace ClientCore
