#include "clients/pc/models/meetroom_bridges.h"

#include "clients/pc/models/board_bridges.h"
#include "clients/pc/models/bridge_casts.h"
#include "clients/pc/models/bridge_support.h"
#include "clients/pc/models/picture_support.h"

#include "client_core/models/call.h"
#include "client_core/models/participant_list.h"

#include <QPainter>
#include <QRect>

namespace PcClient {
namespace Models {

Meetroom::Meetroom(ClientCore::Models::ModelHub* user,
                   const ClientCore::Models::ReferenceDetails& details,
                   const ClientCore::Models::MeetRoom::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::MeetRoom(user, attributes)
{
    moveToApplicationThread(this);
}

Meetroom::~Meetroom() = default;

bool Meetroom::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Meetroom::event()
{
    postModelEvent(this);
}

void Meetroom::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Meetroom::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void Meetroom::emitEventSignals(ClientCore::Models::MeetRoomEvent* event)
{
    using Event = ClientCore::Models::MeetRoomEvent;
    switch (event->getType()) {
    case Event::EVENT_TYPE_ADD:
        Q_EMIT signalMemberAdded(static_cast<MeetroomMember*>(
            static_cast<ClientCore::Models::MeetRoomEventMember*>(event)->m_participant));
        break;
    case Event::EVENT_TYPE_REMOVE:
        Q_EMIT signalMemberRemoved(static_cast<MeetroomMember*>(
            static_cast<ClientCore::Models::MeetRoomEventMember*>(event)->m_participant));
        break;
    case Event::EVENT_TYPE_INFO_CHANGED:
        Q_EMIT signalInfoChanged();
        // The board's rights follow the meetroom's.
        if (ClientCore::Models::MessageBoard* board = getMessageBoard())
            Q_EMIT static_cast<MessageBoard*>(board)->signalPermissionsChanged();
        break;
    case Event::EVENT_TYPE_STATE_CHANGED: {
        auto* change = static_cast<ClientCore::Models::MeetRoomEventStateChanged*>(event);
        Q_EMIT signalStateChanged(MEETROOM_STATE(change->m_newState),
                                  MEETROOM_STATE(change->m_oldState));
        break;
    }
    case Event::EVENT_TYPE_CALL_ADDED:
        Q_EMIT signalCallAdded(
            bridgeOf(static_cast<ClientCore::Models::MeetRoomEventCall*>(event)->m_call));
        break;
    case Event::EVENT_TYPE_CALL_REMOVED:
        Q_EMIT signalCallRemoved(
            bridgeOf(static_cast<ClientCore::Models::MeetRoomEventCall*>(event)->m_call));
        break;
    default:
        break;
    }
}

QPixmap Meetroom::generatePicture(const ClientCore::Models::MeetRoomPictureParameters* parameters)
{
    const double ratio = pictureRatio();
    QPixmap picture = newPicture(32, 32, ratio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(parameters ? parameters->backgroundColour : 0));
    painter.drawEllipse(QRect(0, 0, 32, 32));
    painter.drawPixmap(QRect(0, 0, 32, 32), resourceIcon("avatar-icon-meetroom", ratio));
    painter.end();
    return picture;
}

QPixmap Meetroom::getPicture(const QSize& size) const
{
    return fitPicture(generatePicture(getPictureParameters()), size, pictureRatio(),
                      PICTURE_FIT_KEEP_ASPECT);
}

QPixmap Meetroom::getPictureWithParticipantCount(QColor ringColour, QColor)
{
    const QPixmap meetroomPicture = getPicture(QSize(32, 32));
    QPixmap picture = newPicture(45, 40, pictureRatio());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(QRect(0, 8, 32, 32), meetroomPicture);
    ClientCore::Models::Call* call = getCall();
    ClientCore::Models::ParticipantList* list = call ? call->getParticipantList() : nullptr;
    const unsigned count = list ? list->enumerateParticipants(nullptr) : 0;
    if (count > 0)
        drawParticipantBadge(&painter, count, ringColour);
    painter.end();
    return picture;
}

void Meetroom::fileLoaded(const QByteArray& data)
{
    m_brandingArchive = data;
    release(this, __FILE__, __LINE__);
}

void Meetroom::fileFailed()
{
    m_brandingArchive.clear();
    release(this, __FILE__, __LINE__);
}

MeetroomList::MeetroomList(ClientCore::Models::ModelHub* user,
                           const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::MeetRoomList(user)
{
    moveToApplicationThread(this);
}

MeetroomList::~MeetroomList() = default;

bool MeetroomList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void MeetroomList::event()
{
    postModelEvent(this);
}

void MeetroomList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void MeetroomList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void MeetroomList::emitEventSignals(ClientCore::Models::MeetRoomListEvent* event)
{
    auto* meetroom = static_cast<Meetroom*>(event->getMeetRoom());
    if (event->getType() == ClientCore::Models::MeetRoomListEvent::EVENT_TYPE_ADD) {
        meetroom->loadBrandingArchive();
        Q_EMIT signalMeetroomAdded(meetroom);
    } else if (event->getType() == ClientCore::Models::MeetRoomListEvent::EVENT_TYPE_REMOVE) {
        Q_EMIT signalMeetroomRemoved(meetroom);
    }
}

MeetroomMember::MeetroomMember(
    ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::MeetRoomParticipant::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::MeetRoomParticipant(user, attributes)
{
    moveToApplicationThread(this);
}

MeetroomMember::~MeetroomMember() = default;

bool MeetroomMember::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void MeetroomMember::event()
{
    postModelEvent(this);
}

void MeetroomMember::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void MeetroomMember::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void MeetroomMember::emitEventSignals(ClientCore::Models::MeetRoomParticipantEvent* event)
{
    if (event->getType() == ClientCore::Models::MeetRoomParticipantEvent::EVENT_TYPE_INFO_CHANGED)
        Q_EMIT signalInformationChanged();
}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

MeetRoom* createMeetRoom(ModelHub* user, const ReferenceDetails& details,
                         const MeetRoom::CreateAttributes* attributes)
{
    return new PcClient::Models::Meetroom(user, details, attributes);
}

MeetRoomList* createMeetRoomList(ModelHub* user, const ReferenceDetails& details)
{
    return new PcClient::Models::MeetroomList(user, details);
}

MeetRoomParticipant*
createMeetRoomParticipant(ModelHub* user, const ReferenceDetails& details,
                          const MeetRoomParticipant::CreateAttributes* attributes)
{
    return new PcClient::Models::MeetroomMember(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
