// The meetroom-association event of server objects: it holds a reference on the meetroom it names.
#include "client_core/models/server_object_events.h"

#include "client_core/models/meetroom.h"

namespace ClientCore {
namespace Models {

ServerObjectEventMeetRoomAssociationChanged::ServerObjectEventMeetRoomAssociationChanged(
    MeetRoom* meetroom)
    : ServerObjectEvent(SERVER_OBJECT_EVENT_MEETROOM_ASSOCIATION_CHANGED), m_meetRoom(meetroom)
{
    referenceModelImpl(m_meetRoom, __FILE__, __LINE__);
}

ServerObjectEventMeetRoomAssociationChanged::~ServerObjectEventMeetRoomAssociationChanged()
{
    releaseModelImpl(m_meetRoom, __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
