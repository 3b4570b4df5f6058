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
#include "clients/pc/models/file_fetch_handler.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QSize>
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
class MeetroomMember;
class RecentCall;
class SipEndpoint;
class Whiteboard;

class Meetroom : public ModelBase,
                 public ClientCore::Models::MeetRoom,
                 private PcClient::Ui::FileFetchHandler
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    Meetroom(ClientCore::Models::ModelHub* user,
             const ClientCore::Models::ReferenceDetails& details,
             const ClientCore::Models::MeetRoom::CreateAttributes* attributes);
    ~Meetroom() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

    // UI thread: the meetroom's picture fitted to size (never enlarged, never cached).
    QPixmap getPicture(const QSize& size) const;
    // UI thread: the 32-pixel picture of the parameters, a disc of the background colour with
    // the meetroom icon; also the picture of a call held in a meetroom.
    static QPixmap generatePicture(const ClientCore::Models::MeetRoomPictureParameters* parameters);
    // UI thread: the picture at (0, 8) in 45 x 40 logical pixels with a badge at the top right
    // counting the people in the meetroom's call (none without a call or people). The second
    // colour is not used.
    QPixmap getPictureWithParticipantCount(QColor ringColour, QColor);
    // Nothing is fetched for a meetroom: its branding archive stays as it is.
    void loadBrandingArchive() {}

    // The file cache's answers (UI thread): each one stores or clears the branding archive and
    // drops the reference taken on the meetroom when its fetch began.
    void fileLoaded(const QByteArray& data) override;
    void fileFailed() override;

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

    QByteArray m_brandingArchive;
};

class MeetroomList : public ModelBase, public ClientCore::Models::MeetRoomList
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    MeetroomList(ClientCore::Models::ModelHub* user,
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
    MeetroomMember(ClientCore::Models::ModelHub* user,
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
