#include "clients/pc/models/call_bridges.h"

#include "clients/pc/models/board_bridges.h"
#include "clients/pc/models/bridge_casts.h"
#include "clients/pc/models/bridge_support.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/default_bandwidth.h"
#include "clients/pc/models/meetroom_bridges.h"
#include "clients/pc/models/picture_support.h"

#include "client_core/models/recent_call.h"
#include "client_core/models/server_object_events.h"
#include "common/zv_environment/zv_assert.h"

#include <QColor>
#include <QPainter>
#include <QRect>

#include <cstdio>

namespace PcClient {
namespace Models {

Call::Call(ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
           const ClientCore::Models::Call::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::Call(user, attributes),
      m_joinMode(PARTICIPATION_MODE_NONE)
{
    moveToApplicationThread(this);
    setBandwidth(txBandwidth, rxBandwidth);
}

Call::~Call() = default;

bool Call::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Call::event()
{
    postModelEvent(this);
}

void Call::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Call::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void Call::emitEventSignals(ClientCore::Models::ServerObjectEvent* event)
{
    namespace Core = ClientCore::Models;
    switch (event->getType()) {
    case Core::SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED:
        Q_EMIT signalMediaStreamsChanged();
        break;
    case Core::SERVER_OBJECT_EVENT_INFO_CHANGED:
    case Core::SERVER_OBJECT_EVENT_MEETROOM_ASSOCIATION_CHANGED:
    case Core::SERVER_OBJECT_EVENT_CONFERENCE_PARAMETERS_CHANGED:
        Q_EMIT signalInfoChanged();
        break;
    case Core::SERVER_OBJECT_EVENT_CONFERENCE_INFO_CHANGED:
        // The board's rights follow the conference's; its widgets hear it before the call's.
        if (Core::MessageBoard* board = getMessageBoard())
            Q_EMIT static_cast<MessageBoard*>(board)->signalPermissionsChanged();
        Q_EMIT signalInfoChanged();
        break;
    case Core::SERVER_OBJECT_EVENT_STATE_CHANGED: {
        auto* change = static_cast<Core::ServerObjectEventStateChanged*>(event);
        Q_EMIT signalStateChanged(CALL_STATE(change->m_newValue), CALL_STATE(change->m_oldValue));
        break;
    }
    case Core::SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED:
    case Core::SERVER_OBJECT_EVENT_CALL_PARTICIPATION_REMOVED:
    case Core::SERVER_OBJECT_EVENT_CALL_PARTICIPATION_MODIFIED: {
        const auto& p =
            static_cast<Core::ServerObjectEventCallParticipation*>(event)->m_participation;
        const QString jid = QString::fromUtf8(p.jid.data(), int(p.jid.size()));
        if (event->getType() == Core::SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED)
            Q_EMIT signalCallParticipationAdded(jid, p.phone, p.mainAudio, p.mainVideo,
                                                p.presenting);
        else if (event->getType() == Core::SERVER_OBJECT_EVENT_CALL_PARTICIPATION_REMOVED)
            Q_EMIT signalCallParticipationRemoved(jid, p.phone, p.mainAudio, p.mainVideo,
                                                  p.presenting);
        else
            Q_EMIT signalCallParticipationModified(jid, p.phone, p.mainAudio, p.mainVideo,
                                                   p.presenting);
        break;
    }
    case Core::SERVER_OBJECT_EVENT_SESSION_CONNECTED:
        // Joined: a slot that asks joinWhenActive() sees the request as done.
        m_joinMode = PARTICIPATION_MODE_NONE;
        Q_EMIT signalSessionConnected();
        break;
    case Core::SERVER_OBJECT_EVENT_SESSION_FAILED:
    case Core::SERVER_OBJECT_EVENT_MEDIA_FAILED:
        Q_EMIT signalSessionFailed();
        break;
    case Core::SERVER_OBJECT_EVENT_RESOURCE_CREATION_STATUS:
    case Core::SERVER_OBJECT_EVENT_RESOURCE_CONNECTION_STATUS:
        // Only resources queue these: one on a call is our own mistake.
        ZV_ASSERT(!"resource event on a call");
        break;
    case Core::SERVER_OBJECT_EVENT_ACTIVATE_FAILED:
        printf("PC Client call model activate failed\n");
        fflush(stdout);
        Q_EMIT signalActivateFailed();
        break;
    case Core::SERVER_OBJECT_EVENT_OUTGOING_CALL_STATE_CHANGED: {
        auto* change = static_cast<Core::ServerObjectEventOutgoingCallStateChanged*>(event);
        Q_EMIT signalOutgoingStateChanged(Core::OUTGOING_CALL_STATE(change->m_newValue),
                                          Core::OUTGOING_CALL_STATE(change->m_oldValue));
        break;
    }
    case Core::SERVER_OBJECT_EVENT_CONFERENCE_LOOKUP_ALREADY_KNOWN: {
        auto* known = static_cast<Core::ServerObjectEventConferenceLookupAlreadyKnown*>(event);
        auto* call = dynamic_cast<Core::Call*>(known->m_object);
        Q_EMIT signalConferenceLookupAlreadyKnown(static_cast<Call*>(call));
        break;
    }
    case Core::SERVER_OBJECT_EVENT_AUTHENTICATION_FAILURE:
        Q_EMIT signalAuthenticationFailure();
        break;
    case Core::SERVER_OBJECT_EVENT_CUSTOM_INVITE_TEXT_CHANGED:
        Q_EMIT signalCustomInviteTextChanged();
        break;
    case Core::SERVER_OBJECT_EVENT_CUSTOM_INVITE_FAILURE:
        Q_EMIT signalCustomInviteFailure();
        break;
    default:
        break;
    }
}

namespace {

// A disc of the colour filling (0, 0, 32, 32), then the bridge icon over the whole square.
void drawBridgeIcon(QPainter* painter, double ratio, const QColor* disc)
{
    if (disc) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(*disc);
        painter->drawEllipse(QRect(0, 0, 32, 32));
    }
    painter->drawPixmap(QRect(0, 0, 32, 32), resourceIcon("avatar-icon-bridge", ratio));
}

// One slot's contact picture at side x side logical pixels into the square at (at, at).
void drawContactSlot(QPainter* painter, ClientCore::Models::Contact* contact, int at, int side)
{
    if (!contact)
        return;
    const QPixmap picture = static_cast<Contact*>(contact)->getUserPicture(QSize(side, side));
    painter->drawPixmap(QRect(at, at, side, side), picture);
}

} // namespace

QPixmap Call::generatePicture(const ClientCore::Models::CallPictureParameters* parameters)
{
    const double ratio = pictureRatio();
    if (parameters && parameters->isMeetroomCall)
        return Meetroom::generatePicture(&parameters->meetroom);
    QPixmap picture = newPicture(32, 32, ratio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!parameters) {
        const QColor grey(141, 156, 170);
        drawBridgeIcon(&painter, ratio, &grey);
        painter.end();
        return picture;
    }
    // contacts[0] is the first participant, [2] the second, [1] the third: the first is drawn
    // last, in front at the bottom right.
    ClientCore::Models::Contact* const* slots = parameters->contacts;
    if (!slots[0]) {
        drawBridgeIcon(&painter, ratio, nullptr);
    } else if (!slots[2]) {
        drawContactSlot(&painter, slots[0], 0, 32);
    } else if (!slots[1]) {
        drawContactSlot(&painter, slots[2], 0, 28);
        drawContactSlot(&painter, slots[0], 4, 28);
    } else {
        drawContactSlot(&painter, slots[2], 0, 24);
        drawContactSlot(&painter, slots[1], 4, 24);
        drawContactSlot(&painter, slots[0], 8, 24);
    }
    painter.end();
    return picture;
}

QPixmap Call::getPicture(const QSize& size) const
{
    if (ClientCore::Models::MeetRoom* meetroom = getMeetRoom())
        return static_cast<Meetroom*>(meetroom)->getPicture(size);
    return fitPicture(generatePicture(getPictureParameters()), size, pictureRatio(),
                      PICTURE_FIT_KEEP_ASPECT);
}

void Call::connectionCreated(
    SipEndpoint* destination,
    const ZvManagementClientMessages::ResourceConnectionParameters* parameters)
{
    Q_EMIT signalConnectionCreated(destination, parameters);
}

void Call::connectionDestroyed(SipEndpoint* destination)
{
    Q_EMIT signalConnectionDestroyed(destination);
}

void Call::incomingConnectionCreated()
{
    Q_EMIT signalIncomingConnectionCreated();
}

void Call::incomingConnectionDestroyed()
{
    Q_EMIT signalIncomingConnectionDestroyed();
}

CallList::CallList(ClientCore::Models::ModelHub* user,
                   const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::ServerObjectList(user)
{
    moveToApplicationThread(this);
}

CallList::~CallList() = default;

bool CallList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void CallList::event()
{
    postModelEvent(this);
}

void CallList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void CallList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void CallList::emitEventSignals(ClientCore::Models::ServerObjectListEvent* event)
{
    auto* call = static_cast<Call*>(dynamic_cast<ClientCore::Models::Call*>(event->getObject()));
    if (event->getType() == ClientCore::Models::ServerObjectListEvent::EVENT_TYPE_ADD)
        Q_EMIT signalCallAdded(call);
    else if (event->getType() == ClientCore::Models::ServerObjectListEvent::EVENT_TYPE_REMOVE)
        Q_EMIT signalCallRemoved(call);
}

CallParticipation::CallParticipation(
    ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::CallParticipation::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::CallParticipation(user, attributes)
{
    moveToApplicationThread(this);
}

CallParticipation::~CallParticipation() = default;

bool CallParticipation::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void CallParticipation::event()
{
    postModelEvent(this);
}

void CallParticipation::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void CallParticipation::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void CallParticipation::emitEventSignals(ClientCore::Models::CallParticipationEvent* event)
{
    if (event->getType() == ClientCore::Models::CallParticipationEvent::EVENT_TYPE_INFO_CHANGE)
        Q_EMIT signalInformationChanged();
    else if (event->getType() ==
             ClientCore::Models::CallParticipationEvent::EVENT_TYPE_DISCONNECT_INFO)
        Q_EMIT signalDisconnectReason();
}

ParticipantList::ParticipantList(
    ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::ParticipantList::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ParticipantList(user, attributes)
{
    moveToApplicationThread(this);
}

ParticipantList::~ParticipantList() = default;

bool ParticipantList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ParticipantList::event()
{
    postModelEvent(this);
}

void ParticipantList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ParticipantList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ParticipantList::emitEventSignals(ClientCore::Models::ParticipantListEvent* event)
{
    using Event = ClientCore::Models::ParticipantListEvent;
    auto* participant = static_cast<CallParticipation*>(event->getParticipant());
    switch (event->getType()) {
    case Event::EVENT_TYPE_PARTICIPANT_ADDED:
        Q_EMIT signalParticipantAdded(participant);
        break;
    case Event::EVENT_TYPE_PARTICIPANT_REMOVED:
        Q_EMIT signalParticipantRemoved(participant);
        break;
    case Event::EVENT_TYPE_INVITED_PARTICIPANT_ADDED:
        Q_EMIT signalInvitedParticipantAdded(participant);
        break;
    case Event::EVENT_TYPE_INVITED_PARTICIPANT_REMOVED:
        Q_EMIT signalInvitedParticipantRemoved(participant);
        break;
    case Event::EVENT_TYPE_PARTICIPANT_JOINED:
        printf("signalParticipantJoined for %p\n", static_cast<void*>(participant));
        Q_EMIT signalParticipantJoined(participant);
        break;
    case Event::EVENT_TYPE_PARTICIPANT_LEFT:
        printf("signalParticipantLeft for %p\n", static_cast<void*>(participant));
        Q_EMIT signalParticipantLeft(participant);
        break;
    case Event::EVENT_TYPE_PARTICIPANT_DUPLICATE:
        Q_EMIT signalParticipantDuplicate(
            participant, static_cast<CallParticipation*>(event->getExistingParticipant()));
        break;
    case Event::EVENT_TYPE_PARTICIPANT_INVITED_LOCALLY:
        Q_EMIT signalParticipantInvitedLocally(participant);
        break;
    case Event::EVENT_TYPE_FOCUS_CHANGED:
        Q_EMIT signalFocusChanged(participant);
        break;
    default:
        break;
    }
}

ActivityList::ActivityList(ClientCore::Models::ModelHub* user,
                           const ClientCore::Models::ReferenceDetails& details)
    : ModelBase(details), ClientCore::Models::ActivityList(user)
{
    moveToApplicationThread(this);
}

ActivityList::~ActivityList() = default;

bool ActivityList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ActivityList::event()
{
    postModelEvent(this);
}

void ActivityList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ActivityList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ActivityList::emitEventSignals(ClientCore::Models::ActivityListEvent* event)
{
    using Event = ClientCore::Models::ActivityListEvent;
    auto* item = static_cast<ActivityListItem*>(event->getItem());
    switch (event->getType()) {
    case Event::EVENT_TYPE_ITEM_ADDED:
        Q_EMIT signalItemAdded(item, event->getPosition());
        break;
    case Event::EVENT_TYPE_ITEM_REMOVED:
        Q_EMIT signalItemRemoved(item, event->getOldPosition());
        break;
    case Event::EVENT_TYPE_ITEM_MOVED:
        Q_EMIT signalItemMoved(item, event->getOldPosition(), event->getPosition());
        break;
    case Event::EVENT_TYPE_PROMOTE_ITEM:
        Q_EMIT signalPromoteItem(item);
        break;
    default:
        // The list applies its input events inside its own queue: one here is our mistake.
        ZV_ASSERT(event->getType() > 15);
        break;
    }
}

ActivityListItem::ActivityListItem(
    ClientCore::Models::ModelHub* user, const ClientCore::Models::ReferenceDetails& details,
    const ClientCore::Models::ActivityListItem::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ActivityListItem(user, attributes)
{
    moveToApplicationThread(this);
}

ActivityListItem::~ActivityListItem() = default;

bool ActivityListItem::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ActivityListItem::event()
{
    postModelEvent(this);
}

void ActivityListItem::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ActivityListItem::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ActivityListItem::emitEventSignals(ClientCore::Models::ActivityListItemEvent* event)
{
    using Event = ClientCore::Models::ActivityListItemEvent;
    if (event->getType() == Event::EVENT_TYPE_INFO_CHANGED) {
        Q_EMIT signalInfoChanged();
        if (ClientCore::Models::RecentCall* recent = event->getRecentCall())
            Q_EMIT signalRecentAdded(static_cast<RecentCall*>(recent));
    } else if (event->getType() == Event::EVENT_TYPE_TIMESTAMP_CHANGED) {
        Q_EMIT signalTimestampChanged(event->getTimestamp());
    }
}

QPixmap ActivityListItem::getPicture(const QSize& size) const
{
    const double ratio = pictureRatio();
    QPixmap picture = newPicture(32, 32, ratio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const ClientCore::Models::CallPictureParameters* parameters = getPictureParameters();
    if (!parameters) {
        const QColor grey(170, 170, 170);
        drawBridgeIcon(&painter, ratio, &grey);
        painter.end();
        return picture;
    }
    drawContactSlot(&painter, parameters->contacts[2], 0, 24);
    drawContactSlot(&painter, parameters->contacts[1], 4, 24);
    drawContactSlot(&painter, parameters->contacts[0], 8, 24);
    painter.end();
    return fitPicture(picture, size, ratio, PICTURE_FIT_KEEP_ASPECT);
}

Call* bridgeOf(ClientCore::Models::Call* call)
{
    return static_cast<Call*>(call);
}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

Call* createCall(ModelHub* user, const ReferenceDetails& details,
                 const Call::CreateAttributes* attributes)
{
    return new PcClient::Models::Call(user, details, attributes);
}

ServerObjectList* createCallList(ModelHub* user, const ReferenceDetails& details)
{
    return new PcClient::Models::CallList(user, details);
}

CallParticipation* createCallParticipation(ModelHub* user, const ReferenceDetails& details,
                                           const CallParticipation::CreateAttributes* attributes)
{
    return new PcClient::Models::CallParticipation(user, details, attributes);
}

ParticipantList* createParticipantList(ModelHub* user, const ReferenceDetails& details,
                                       const ParticipantList::CreateAttributes* attributes)
{
    return new PcClient::Models::ParticipantList(user, details, attributes);
}

ActivityList* createActivityList(ModelHub* user, const ReferenceDetails& details)
{
    return new PcClient::Models::ActivityList(user, details);
}

ActivityListItem* createActivityListItem(ModelHub* user, const ReferenceDetails& details,
                                         const ActivityListItem::CreateAttributes* attributes)
{
    return new PcClient::Models::ActivityListItem(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
