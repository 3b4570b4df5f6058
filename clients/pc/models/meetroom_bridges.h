// The bridges of meetrooms: a meetroom, the meetroom list and a meetroom's members.
//
// Each bridge is the Qt object of one core model (see model_base.h): it posts one event per
// queued core event and, on the UI thread, takes the core events one at a time and emits its
// signals. Widgets connect to the signals by member pointer or by their signature text.
#pragma once

#include "clients/pc/models/model_base.h"

#include "client_core/models/meetroom.h"
#include "client_core/models/meetroom_list.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/user_models.h"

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
class LocalVideoSource;
class RecentCall;
class SipEndpoint;
class Whiteboard;

class Meetroom : public ModelBase, public ClientCore::Models::MeetRoom
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    Meetroom(ClientCore::Models::UserModels* user,
             const ClientCore::Models::ReferenceDetails& details,
             const ClientCore::Models::MeetRoom::CreateAttributes* attributes);
    ~Meetroom() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalMemberAdded(Models::MeetroomMember* member);
    void signalMemberRemoved(Models::MeetroomMember* member);
    void signalCallAdded(Models::Call* call);
    void signalCallRemoved(Models::Call* call);
    void signalInfoChanged();
    void signalStateChanged(ClientCore::Models::MeetRoom::MEETROOM_STATE state,
                            ClientCore::Models::MeetRoom::MEETROOM_STATE oldState);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::MeetRoomEvent* event);
};

class MeetroomList : public ModelBase, public ClientCore::Models::MeetRoomList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    MeetroomList(ClientCore::Models::UserModels* user,
                 const ClientCore::Models::ReferenceDetails& details);
    ~MeetroomList() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalMeetroomAdded(Models::Meetroom* meetroom);
    void signalMeetroomRemoved(Models::Meetroom* meetroom);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::MeetRoomListEvent* event);
};

class MeetroomMember : public ModelBase, public ClientCore::Models::MeetRoomParticipant
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    MeetroomMember(ClientCore::Models::UserModels* user,
                   const ClientCore::Models::ReferenceDetails& details,
                   const ClientCore::Models::MeetRoomParticipant::CreateAttributes* attributes);
    ~MeetroomMember() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalInformationChanged();

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::MeetRoomParticipantEvent* event);
};

} // namespace Models
} // namespace PcClient
