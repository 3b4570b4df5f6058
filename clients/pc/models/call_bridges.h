// The bridges of calls and their lists: the call, the call list, a call's participations and
// participant list, the activity list and its items.
//
// Each bridge is the Qt object of one core model (see model_base.h): it posts one event per
// queued core event and, on the UI thread, takes the core events one at a time and emits its
// signals. Widgets connect to the signals by member pointer or by their signature text.
#pragma once

#include "clients/pc/models/model_base.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/activity_list_item.h"
#include "client_core/models/call.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/user_models.h"
#include "protocols/zv_management_client_messages/resource_connection_parameters.h"

#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstdint>
#include <ctime>

namespace PcClient {
namespace Models {

class ActivityListItem;
class Contact;
class LocalVideoSource;
class Meetroom;
class MeetroomMember;
class RecentCall;
class SipEndpoint;
class Whiteboard;

// How the user asked to join a call once it is active; the UI sets it, a connected session
// clears it.
enum PARTICIPATION_MODE : int32_t {
    PARTICIPATION_MODE_NONE = 0,
    PARTICIPATION_MODE_JOIN = 1,
    PARTICIPATION_MODE_JOIN_ALTERNATE = 2,
};

class Call : public ModelBase, public ClientCore::Models::Call
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    Call(ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
         const ClientCore::Models::Call::CreateAttributes* attributes);
    ~Call() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;
    // UI thread: the hub's connection events (the call is the source, or the sink of an
    // endpoint's connection).
    void
    connectionCreated(SipEndpoint* destination,
                      const ZvManagementClientMessages::ResourceConnectionParameters* parameters);
    void connectionDestroyed(SipEndpoint* destination);
    void incomingConnectionCreated();
    void incomingConnectionDestroyed();

    // UI thread: the call's picture fitted to size (the meetroom's for a meetroom call); never
    // cached.
    QPixmap getPicture(const QSize& size) const;
    // UI thread: the 32-pixel picture of the parameters (null: the bridge icon on a grey disc).
    static QPixmap generatePicture(const ClientCore::Models::CallPictureParameters* parameters);

    void setJoinWhenActive(PARTICIPATION_MODE mode) { m_joinMode = mode; }
    bool joinWhenActive() const
    {
        return m_joinMode == PARTICIPATION_MODE_JOIN ||
               m_joinMode == PARTICIPATION_MODE_JOIN_ALTERNATE;
    }
    PARTICIPATION_MODE joinMode() const { return m_joinMode; }

Q_SIGNALS:
    void signalStateChanged(ClientCore::Models::Call::CALL_STATE state,
                            ClientCore::Models::Call::CALL_STATE oldState);
    void signalInfoChanged();
    void signalMediaStreamsChanged();
    void signalConnectionCreated(
        Models::SipEndpoint* destination,
        const ZvManagementClientMessages::ResourceConnectionParameters* parameters);
    void signalConnectionDestroyed(Models::SipEndpoint* destination);
    void signalIncomingConnectionCreated();
    void signalIncomingConnectionDestroyed();
    void signalCallParticipationAdded(QString jid, bool phone, bool audio, bool video,
                                      bool presentation);
    void signalCallParticipationModified(QString jid, bool phone, bool audio, bool video,
                                         bool presentation);
    void signalCallParticipationRemoved(QString jid, bool phone, bool audio, bool video,
                                        bool presentation);
    void signalSessionConnected();
    void signalSessionFailed();
    void signalActivateFailed();
    void signalOutgoingStateChanged(ClientCore::Models::OUTGOING_CALL_STATE state,
                                    ClientCore::Models::OUTGOING_CALL_STATE oldState);
    void signalConferenceLookupAlreadyKnown(Models::Call* existingCall);
    void signalAuthenticationFailure();
    void signalCustomInviteTextChanged();
    void signalCustomInviteFailure();

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ServerObjectEvent* event);

    PARTICIPATION_MODE m_joinMode;
};

class CallList : public ModelBase, public ClientCore::Models::ServerObjectList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    CallList(ClientCore::Models::ModelHub* user,
             const ClientCore::Models::ReferenceDetails& details);
    ~CallList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalCallAdded(Models::Call* call);
    void signalCallRemoved(Models::Call* call);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ServerObjectListEvent* event);
};

class CallParticipation : public ModelBase, public ClientCore::Models::CallParticipation
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    CallParticipation(ClientCore::Models::ModelHub* user,
                      const ClientCore::Models::ReferenceDetails& details,
                      const ClientCore::Models::CallParticipation::CreateAttributes* attributes);
    ~CallParticipation() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalInformationChanged();
    void signalDisconnectReason();

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::CallParticipationEvent* event);
};

// The desktop layer's participant list: the Qt object around the core model of the same name,
// which the call view's widget (PcClient::Ui::ParticipantList) follows.
class ParticipantList : public ModelBase, public ClientCore::Models::ParticipantList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    ParticipantList(ClientCore::Models::ModelHub* user,
                    const ClientCore::Models::ReferenceDetails& details,
                    const ClientCore::Models::ParticipantList::CreateAttributes* attributes);
    ~ParticipantList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalParticipantAdded(Models::CallParticipation* participant);
    void signalParticipantRemoved(Models::CallParticipation* participant);
    void signalInvitedParticipantAdded(Models::CallParticipation* participant);
    void signalInvitedParticipantRemoved(Models::CallParticipation* participant);
    void signalParticipantJoined(Models::CallParticipation* participant);
    void signalParticipantLeft(Models::CallParticipation* participant);
    void signalParticipantDuplicate(Models::CallParticipation* participant,
                                    Models::CallParticipation* existingParticipant);
    void signalParticipantInvitedLocally(Models::CallParticipation* participant);
    void signalFocusChanged(Models::CallParticipation* participant);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ParticipantListEvent* event);
};

class ActivityList : public ModelBase, public ClientCore::Models::ActivityList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    ActivityList(ClientCore::Models::ModelHub* user,
                 const ClientCore::Models::ReferenceDetails& details);
    ~ActivityList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalItemAdded(Models::ActivityListItem* item,
                         ClientCore::Models::ACTIVITY_LIST_POSITION position);
    void signalItemRemoved(Models::ActivityListItem* item,
                           ClientCore::Models::ACTIVITY_LIST_POSITION position);
    void signalItemMoved(Models::ActivityListItem* item,
                         ClientCore::Models::ACTIVITY_LIST_POSITION oldPosition,
                         ClientCore::Models::ACTIVITY_LIST_POSITION newPosition);
    void signalPromoteItem(Models::ActivityListItem* item);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ActivityListEvent* event);
};

class ActivityListItem : public ModelBase, public ClientCore::Models::ActivityListItem
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    ActivityListItem(ClientCore::Models::ModelHub* user,
                     const ClientCore::Models::ReferenceDetails& details,
                     const ClientCore::Models::ActivityListItem::CreateAttributes* attributes);
    ~ActivityListItem() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

    // UI thread: the picture of the item's first recent call fitted to size; without one, the
    // bridge icon on a grey disc at 32 pixels.
    QPixmap getPicture(const QSize& size) const;

Q_SIGNALS:
    void signalInfoChanged();
    void signalRecentAdded(Models::RecentCall* recent);
    void signalTimestampChanged(int64_t timestamp);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ActivityListItemEvent* event);
};

} // namespace Models
} // namespace PcClient
