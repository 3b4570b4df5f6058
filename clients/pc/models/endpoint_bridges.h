// The bridges of endpoints, devices and media: SIP endpoints and their lists, local video
// sources and their list, media streams, tavrins, the tavrin list and pairing sessions.
//
// Each bridge is the Qt object of one core model (see model_base.h): it posts one event per
// queued core event and, on the UI thread, takes the core events one at a time and emits its
// signals. Widgets connect to the signals by member pointer or by their signature text.
#pragma once

#include "clients/pc/models/model_base.h"

#include "client_core/models/generic_endpoint.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/local_video_source_list.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/tavrin.h"
#include "client_core/models/tavrin_list.h"
#include "client_core/models/user_models.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <ctime>

namespace PcClient {
namespace Models {

class ActivityListItem;
class Call;
class CallParticipation;
class Contact;
class Meetroom;
class MeetroomMember;
class RecentCall;
class Whiteboard;

// A source's title changed; posted by the core's rename, delivered on the UI thread.
class EventTitleChanged : public QEvent
{
public:
    EventTitleChanged();
    ~EventTitleChanged() override;
};

class SipEndpoint : public ModelBase, public ClientCore::Models::SipEndpoint
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    SipEndpoint(ClientCore::Models::ModelHub* user,
                const ClientCore::Models::ReferenceDetails& details,
                const ClientCore::Models::SipEndpoint::CreateAttributes* attributes);
    ~SipEndpoint() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;
    // UI thread: the hub's connection events with this endpoint as the source.
    void connectionCreated(Call* destination);
    void connectionDestroyed(Call* destination);
    void connectionCreated(SipEndpoint* destination);
    void connectionDestroyed(SipEndpoint* destination);

Q_SIGNALS:
    void signalStateChanged(ClientCore::Models::SipEndpoint::RESOURCE_STATE state,
                            ClientCore::Models::SipEndpoint::RESOURCE_STATE oldState);
    void signalInfoChanged();
    void signalMediaStreamsChanged();
    void signalCreationFailed();
    void signalConnectionCreated(Models::Call* destination);
    void signalConnectionDestroyed(Models::Call* destination);
    void signalConnectionCreated(Models::SipEndpoint* destination);
    void signalConnectionDestroyed(Models::SipEndpoint* destination);
    void signalConnectionStatusChanged(bool connected);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ServerObjectEvent* event);
};

class SipEndpointList : public ModelBase, public ClientCore::Models::ServerObjectList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    SipEndpointList(ClientCore::Models::ModelHub* user,
                    const ClientCore::Models::ReferenceDetails& details);
    ~SipEndpointList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalResourceAdded(Models::SipEndpoint* resource);
    void signalResourceRemoved(Models::SipEndpoint* resource);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ServerObjectListEvent* event);
};

class LocalVideoSource : public ModelBase, public ClientCore::Models::LocalVideoSource
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    LocalVideoSource(ClientCore::Models::ModelHub* user,
                     const ClientCore::Models::ReferenceDetails& details,
                     const ClientCore::Models::LocalVideoSource::CreateAttributes* attributes);
    ~LocalVideoSource() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;
    // Registers the title-changed event type; once, from init, before any source exists.
    static void init();
    // Any thread: the core renamed the source; signalTitleChanged follows on the UI thread.
    void eventTitleChanged() override;
    // UI thread: the share menu's icon and the sidebar's (empty for a window).
    QIcon getDefaultIcon() const;
    QIcon getSidebarIcon() const;

Q_SIGNALS:
    void signalTitleChanged();

private Q_SLOTS:
    void updateIcon(QIcon icon);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::LocalVideoSourceEvent* event);
    // The icons of the monitor's place; none for an unknown place.
    void setMonitorIcons();
    QIcon m_defaultIcon;
    QIcon m_sidebarIcon;
};

class LocalVideoSourceList : public ModelBase, public ClientCore::Models::LocalVideoSourceList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    LocalVideoSourceList(ClientCore::Models::ModelHub* user,
                         const ClientCore::Models::ReferenceDetails& details);
    ~LocalVideoSourceList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalSourceAdded(Models::LocalVideoSource* source);
    void signalSourceRemoved(Models::LocalVideoSource* source);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::LocalVideoSourceListEvent* event);
};

class MediaStream : public ModelBase, public ClientCore::Models::MediaStream
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    MediaStream(ClientCore::Models::ModelHub* user,
                const ClientCore::Models::ReferenceDetails& details,
                const ClientCore::Models::MediaStream::CreateAttributes* attributes);
    ~MediaStream() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::MediaStreamEvent* event);
};

class Tavrin : public ModelBase, public ClientCore::Models::Tavrin
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    Tavrin(ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
           const ClientCore::Models::Tavrin::CreateAttributes* attributes);
    ~Tavrin() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::TavrinEvent* event);
};

class TavrinList : public ModelBase, public ClientCore::Models::TavrinList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    TavrinList(ClientCore::Models::ModelHub* user,
               const ClientCore::Models::ReferenceDetails& details);
    ~TavrinList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::TavrinListEvent* event);
};

class PairingSession : public ModelBase, public ClientCore::Models::PairingSession
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    PairingSession(ClientCore::Models::ModelHub* user,
                   const ClientCore::Models::ReferenceDetails& details,
                   const ClientCore::Models::PairingSession::CreateAttributes* attributes);
    ~PairingSession() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::PairingSessionEvent* event);
};

} // namespace Models
} // namespace PcClient
