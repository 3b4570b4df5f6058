#include "clients/pc/models/meetroom_bridges.h"

#include "clients/pc/models/bridge_support.h"

namespace PcClient {
namespace Models {

Meetroom::Meetroom(ClientCore::Models::UserModels* user,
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

void Meetroom::emitEventSignals(ClientCore::Models::MeetRoomEvent*) {}

MeetroomList::MeetroomList(ClientCore::Models::UserModels* user,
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

void MeetroomList::emitEventSignals(ClientCore::Models::MeetRoomListEvent*) {}

MeetroomMember::MeetroomMember(
    ClientCore::Models::UserModels* user, const ClientCore::Models::ReferenceDetails& details,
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

void MeetroomMember::emitEventSignals(ClientCore::Models::MeetRoomParticipantEvent*) {}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

MeetRoom* createMeetRoom(UserModels* user, const ReferenceDetails& details,
                         const MeetRoom::CreateAttributes* attributes)
{
    return new PcClient::Models::Meetroom(user, details, attributes);
}

MeetRoomList* createMeetRoomList(UserModels* user, const ReferenceDetails& details)
{
    return new PcClient::Models::MeetroomList(user, details);
}

MeetRoomParticipant*
createMeetRoomParticipant(UserModels* user, const ReferenceDetails& details,
                          const MeetRoomParticipant::CreateAttributes* attributes)
{
    return new PcClient::Models::MeetroomMember(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
