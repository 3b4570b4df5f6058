// A contact's links to calls and meetrooms: its live participation in a call, its live
// membership of a meetroom.
#include "client_core/models/contact.h"

#include "client_core/models/call_participation.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/model_hub.h"

namespace ClientCore {
namespace Models {

namespace {

// The first live link of the set whose owner (call or meetroom) is the one asked for.
template <typename Link, typename Owner, typename OwnerOf>
Link* liveLinkTo(const std::set<Link*>& links, const Owner* owner, OwnerOf ownerOf)
{
    for (Link* link : links)
        if ((link->*ownerOf)() == owner && !link->isDestroyed())
            return link;
    return nullptr;
}

} // namespace

CallParticipation* Contact::getCallParticipation(Call* call) const
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    return liveLinkTo(m_callParticipations, call, &CallParticipation::getCall);
}

MeetRoomParticipant* Contact::getMeetroomMembership(MeetRoom* meetroom) const
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    return liveLinkTo(m_meetroomMemberships, meetroom, &MeetRoomParticipant::getMeetRoom);
}

} // namespace Models
} // namespace ClientCore
