#include "clients/pc/models/board_bridges.h"

#include "clients/pc/models/bridge_casts.h"
#include "clients/pc/models/bridge_support.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/event_handler_services.h"

namespace PcClient {
namespace Models {

MessageBoard::MessageBoard(ClientCore::Models::ModelHub* user,
                           const ClientCore::Models::ReferenceDetails& details,
                           const ClientCore::Models::MessageBoard::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::MessageBoard(user, attributes)
{
    moveToApplicationThread(this);
}

MessageBoard::~MessageBoard() = default;

bool MessageBoard::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void MessageBoard::event()
{
    postModelEvent(this);
}

void MessageBoard::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void MessageBoard::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void MessageBoard::emitEventSignals(ClientCore::Models::MessageBoardEvent* event)
{
    using Kind = ClientCore::Models::MessageBoardEvent;
    Contact* from = static_cast<Contact*>(event->getFrom());
    switch (event->getType()) {
    case Kind::EVENT_TYPE_NEW_CALL_MESSAGE:
    case Kind::EVENT_TYPE_NEW_MEETROOM_MESSAGE: {
        const QString text = QString::fromUtf8(event->getMessage().c_str()).trimmed();
        const int64_t timestamp = event->getTimestamp();
        const bool seen = event->getSeen();
        if (event->getType() == Kind::EVENT_TYPE_NEW_CALL_MESSAGE) {
            if (from) {
                Q_EMIT signalMessage(timestamp, seen, from, text);
                relayCallMessage(this, timestamp, seen, from, text);
            } else {
                const QString name = QString::fromUtf8(event->getDisplayName().c_str());
                Q_EMIT signalMessage(timestamp, seen, name, text);
                relayCallMessage(this, timestamp, seen, name, text);
            }
            break;
        }
        const ZvGuid guid = event->getGuid();
        const uint64_t index = event->getIndex();
        if (from) {
            Q_EMIT signalMessage(&guid, index, timestamp, seen, from, text);
            relayMeetroomMessage(this, timestamp, seen, from, text);
        } else {
            const QString name = QString::fromUtf8(event->getDisplayName().c_str());
            Q_EMIT signalMessage(&guid, index, timestamp, seen, name, text);
            relayMeetroomMessage(this, timestamp, seen, name, text);
        }
        break;
    }
    case Kind::EVENT_TYPE_MESSAGE_REMOVED: {
        const ZvGuid guid = event->getGuid();
        Q_EMIT signalMessageDeleted(&guid);
        break;
    }
    case Kind::EVENT_TYPE_MESSAGE_RANGE_DELETED:
        Q_EMIT signalMessageRangeDeleted(event->getStartIndex(), event->getEndIndex(),
                                         event->getTimestamp(), from);
        break;
    case Kind::EVENT_TYPE_LAST_READ_CHANGED:
        Q_EMIT signalLastReadChanged(event->getTimestamp());
        break;
    case Kind::EVENT_TYPE_OLD_MESSAGE_REQUEST_COMPLETE:
        Q_EMIT signalOldMessageRequestComplete();
        break;
    default:
        break;
    }
}

void MessageBoard::sendPermissionsChangedEvent()
{
    Q_EMIT signalPermissionsChanged();
}

void MessageBoard::saveTextEntered(QString text)
{
    m_unsentText = text;
}

QString MessageBoard::recoverTextEntered() const
{
    return m_unsentText;
}

WhiteboardSidekit::WhiteboardSidekit(
    ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::WhiteboardSidekit::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::WhiteboardSidekit(user, attributes)
{
    moveToApplicationThread(this);
}

WhiteboardSidekit::~WhiteboardSidekit() = default;

bool WhiteboardSidekit::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void WhiteboardSidekit::event()
{
    postModelEvent(this);
}

void WhiteboardSidekit::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void WhiteboardSidekit::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void WhiteboardSidekit::emitEventSignals(ClientCore::Models::WhiteboardSidekitEvent* event)
{
    auto* whiteboard = static_cast<Whiteboard*>(event->getWhiteboard());
    if (event->getType() == ClientCore::Models::WhiteboardSidekitEvent::EVENT_TYPE_ADD)
        Q_EMIT signalWhiteboardAdded(whiteboard);
    else if (event->getType() == ClientCore::Models::WhiteboardSidekitEvent::EVENT_TYPE_REMOVE)
        Q_EMIT signalWhiteboardRemoved(whiteboard);
}

Whiteboard::Whiteboard(ClientCore::Models::ModelHub* user,
                       const ClientCore::Models::ReferenceDetails& details,
                       const ClientCore::Models::Whiteboard::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::Whiteboard(user, attributes)
{
    moveToApplicationThread(this);
}

Whiteboard::~Whiteboard() = default;

bool Whiteboard::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Whiteboard::event()
{
    postModelEvent(this);
}

void Whiteboard::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Whiteboard::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void Whiteboard::emitEventSignals(ClientCore::Models::WhiteboardEvent*) {}

File::File(ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
           const ClientCore::Models::File::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::File(user, attributes)
{
    moveToApplicationThread(this);
}

File::~File() = default;

bool File::event(QEvent* e)
{
    // The core queues no events for this model: a model event is accepted untouched.
    if (e->type() == EVENT_TYPE_MODEL_EVENT)
        return true;
    return QObject::event(e);
}

void File::event()
{
    postModelEvent(this);
}

void File::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void File::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

FileSidekit::FileSidekit(ClientCore::Models::ModelHub* user,
                         const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::FileSidekit::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::FileSidekit(user, attributes)
{
    moveToApplicationThread(this);
}

FileSidekit::~FileSidekit() = default;

bool FileSidekit::event(QEvent* e)
{
    // The core queues no events for this model: a model event is accepted untouched.
    if (e->type() == EVENT_TYPE_MODEL_EVENT)
        return true;
    return QObject::event(e);
}

void FileSidekit::event()
{
    postModelEvent(this);
}

void FileSidekit::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void FileSidekit::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

RecentCall::RecentCall(ClientCore::Models::ModelHub* user,
                       const ClientCore::Models::ReferenceDetails& details,
                       const ClientCore::Models::RecentCall::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::RecentCall(user, attributes)
{
    moveToApplicationThread(this);
}

RecentCall::~RecentCall() = default;

bool RecentCall::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void RecentCall::event()
{
    postModelEvent(this);
}

void RecentCall::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void RecentCall::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void RecentCall::emitEventSignals(ClientCore::Models::RecentCallEvent* event)
{
    if (event->getType() == ClientCore::Models::RecentCallEvent::RecentCallEventInfoChanged)
        Q_EMIT signalInfoChanged();
}

ScheduledCall::ScheduledCall(ClientCore::Models::ModelHub* user,
                             const ClientCore::Models::ReferenceDetails& details,
                             const ClientCore::Models::ScheduledCall::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ScheduledCall(user, attributes)
{
    moveToApplicationThread(this);
}

ScheduledCall::~ScheduledCall() = default;

bool ScheduledCall::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ScheduledCall::event()
{
    postModelEvent(this);
}

void ScheduledCall::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ScheduledCall::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ScheduledCall::emitEventSignals(ClientCore::Models::ScheduledCallEvent* event)
{
    // Participant changes are read from the model when the information is shown.
    if (event->getType() == ClientCore::Models::ScheduledCallEvent::EVENT_TYPE_INFO_CHANGED)
        Q_EMIT signalInfoChanged();
}

RecentCall* bridgeOf(ClientCore::Models::RecentCall* recent)
{
    return static_cast<RecentCall*>(recent);
}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

MessageBoard* createMessageBoard(ModelHub* user, const ReferenceDetails& details,
                                 const MessageBoard::CreateAttributes* attributes)
{
    return new PcClient::Models::MessageBoard(user, details, attributes);
}

WhiteboardSidekit* createWhiteboardSidekit(ModelHub* user, const ReferenceDetails& details,
                                           const WhiteboardSidekit::CreateAttributes* attributes)
{
    return new PcClient::Models::WhiteboardSidekit(user, details, attributes);
}

Whiteboard* createWhiteboard(ModelHub* user, const ReferenceDetails& details,
                             const Whiteboard::CreateAttributes* attributes)
{
    return new PcClient::Models::Whiteboard(user, details, attributes);
}

File* createFile(ModelHub* user, const ReferenceDetails& details,
                 const File::CreateAttributes* attributes)
{
    return new PcClient::Models::File(user, details, attributes);
}

FileSidekit* createFileSidekit(ModelHub* user, const ReferenceDetails& details,
                               const FileSidekit::CreateAttributes* attributes)
{
    return new PcClient::Models::FileSidekit(user, details, attributes);
}

RecentCall* createRecentCall(ModelHub* user, const ReferenceDetails& details,
                             const RecentCall::CreateAttributes* attributes)
{
    return new PcClient::Models::RecentCall(user, details, attributes);
}

ScheduledCall* createScheduledCall(ModelHub* user, const ReferenceDetails& details,
                                   const ScheduledCall::CreateAttributes* attributes)
{
    return new PcClient::Models::ScheduledCall(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
