// The bridges of message boards, sidekits and schedules: a message board, the whiteboard
// sidekit and its whiteboards, files and the file sidekit, recent and scheduled calls.
//
// Each bridge is the Qt object of one core model (see model_base.h): it posts one event per
// queued core event and, on the UI thread, takes the core events one at a time and emits its
// signals. Widgets connect to the signals by member pointer or by their signature text.
#pragma once

#include "clients/pc/models/model_base.h"

#include "client_core/models/file_sidekit.h"
#include "client_core/models/message_board.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/scheduled_call.h"
#include "client_core/models/user_models.h"
#include "client_core/models/whiteboard.h"
#include "common/zv_random/zv_guid.h"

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
class Meetroom;
class MeetroomMember;
class SipEndpoint;
class Whiteboard;

class MessageBoard : public ModelBase, public ClientCore::Models::MessageBoard
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    MessageBoard(ClientCore::Models::ModelHub* user,
                 const ClientCore::Models::ReferenceDetails& details,
                 const ClientCore::Models::MessageBoard::CreateAttributes* attributes);
    ~MessageBoard() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;
    // UI thread: the board's call or meetroom changed what the user may do on the board;
    // signalPermissionsChanged is emitted at once.
    void sendPermissionsChangedEvent();
    // UI thread: the text typed into the board and not sent yet (null until first saved).
    void saveTextEntered(QString text);
    QString recoverTextEntered() const;

Q_SIGNALS:
    void signalMessage(int64_t timestamp, bool seen, Models::Contact* from, QString message);
    void signalMessage(int64_t timestamp, bool seen, QString from, QString message);
    void signalMessage(const ZvGuid* guid, uint64_t index, int64_t timestamp, bool seen,
                       Models::Contact* from, QString message);
    void signalMessage(const ZvGuid* guid, uint64_t index, int64_t timestamp, bool seen, QString,
                       QString message);
    void signalMessageDeleted(const ZvGuid* guid);
    void signalMessageRangeDeleted(uint64_t startIndex, uint64_t endIndex, int64_t timeStamp,
                                   Models::Contact* from);
    void signalLastReadChanged(int64_t timestamp);
    void signalOldMessageRequestComplete();
    void signalPermissionsChanged();

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::MessageBoardEvent* event);
    QString m_unsentText;
};

class WhiteboardSidekit : public ModelBase, public ClientCore::Models::WhiteboardSidekit
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    WhiteboardSidekit(ClientCore::Models::ModelHub* user,
                      const ClientCore::Models::ReferenceDetails& details,
                      const ClientCore::Models::WhiteboardSidekit::CreateAttributes* attributes);
    ~WhiteboardSidekit() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalWhiteboardAdded(Models::Whiteboard* whiteboard);
    void signalWhiteboardRemoved(Models::Whiteboard* whiteboard);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::WhiteboardSidekitEvent* event);
};

class Whiteboard : public ModelBase, public ClientCore::Models::Whiteboard
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    Whiteboard(ClientCore::Models::ModelHub* user,
               const ClientCore::Models::ReferenceDetails& details,
               const ClientCore::Models::Whiteboard::CreateAttributes* attributes);
    ~Whiteboard() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::WhiteboardEvent* event);
};

class File : public ModelBase, public ClientCore::Models::File
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    File(ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
         const ClientCore::Models::File::CreateAttributes* attributes);
    ~File() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;
};

class FileSidekit : public ModelBase, public ClientCore::Models::FileSidekit
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    FileSidekit(ClientCore::Models::ModelHub* user,
                const ClientCore::Models::ReferenceDetails& details,
                const ClientCore::Models::FileSidekit::CreateAttributes* attributes);
    ~FileSidekit() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;
};

class RecentCall : public ModelBase, public ClientCore::Models::RecentCall
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    RecentCall(ClientCore::Models::ModelHub* user,
               const ClientCore::Models::ReferenceDetails& details,
               const ClientCore::Models::RecentCall::CreateAttributes* attributes);
    ~RecentCall() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalInfoChanged();

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::RecentCallEvent* event);
};

class ScheduledCall : public ModelBase, public ClientCore::Models::ScheduledCall
{
    Q_OBJECT

public:
    // Any thread, events mutex held (the core's factory).
    ScheduledCall(ClientCore::Models::ModelHub* user,
                  const ClientCore::Models::ReferenceDetails& details,
                  const ClientCore::Models::ScheduledCall::CreateAttributes* attributes);
    ~ScheduledCall() override;

    // UI thread: one core event per posted model event.
    bool event(QEvent* e) override;
    // Any thread, events mutex held.
    void event() override;
    void userModelsReference(const ClientCore::Models::ReferenceDetails& details) override;
    void userModelsRelease(const ClientCore::Models::ReferenceDetails& details) override;

Q_SIGNALS:
    void signalInfoChanged();
    void signalParticipantAdded(Models::Contact* contact);
    void signalParticipantRemoved(Models::Contact* contact);

private:
    template <typename Bridge> friend bool takeModelEvent(Bridge* bridge, QEvent* e);
    void emitEventSignals(ClientCore::Models::ScheduledCallEvent* event);
};

} // namespace Models
} // namespace PcClient
