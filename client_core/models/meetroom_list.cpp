#include "client_core/models/meetroom_list.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"

namespace ClientCore {
namespace Models {

MeetRoomListEvent::MeetRoomListEvent(int32_t type, MeetRoom* meetroom)
    : TypedModelEvent(type), m_meetRoom(meetroom)
{
    referenceModelImpl(m_meetRoom, __FILE__, __LINE__);
}

MeetRoomListEvent::~MeetRoomListEvent()
{
    releaseModelImpl(m_meetRoom, __FILE__, __LINE__);
}

MeetRoomList::~MeetRoomList()
{
    for (MeetRoom* meetroom : m_meetRooms)
        meetroom->signalRelease(this, __FILE__, __LINE__);
}

void MeetRoomList::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Num entries %u\n", static_cast<unsigned>(m_meetRooms.size()));
}

void MeetRoomList::addMeetRoom(MeetRoom* meetroom)
{
    iMustHaveEventsMutexLocked();
    meetroom->setOnList(true);
    pushEventImpl(new MeetRoomListEvent(MeetRoomListEvent::EVENT_TYPE_ADD, meetroom), __FILE__,
                  __LINE__);
}

void MeetRoomList::removeMeetRoom(MeetRoom* meetroom)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new MeetRoomListEvent(MeetRoomListEvent::EVENT_TYPE_REMOVE, meetroom), __FILE__,
                  __LINE__);
}

unsigned MeetRoomList::enumerate(MeetRoomListEnumerator* enumerator) const
{
    for (MeetRoom* meetroom : m_meetRooms)
        enumerator->meetRoom(meetroom);
    return static_cast<unsigned>(m_meetRooms.size());
}

MeetRoomListEvent* MeetRoomList::processEvent()
{
    ModelHub* user = getModelHub();
    MeetRoomListEvent* event;
    {
        EventsLock lock(user->eventsMutex());
        event = popEvent<MeetRoomListEvent>();
    }
    if (!event)
        return nullptr;
    MeetRoom* meetroom = event->getMeetRoom();
    if (event->getType() == MeetRoomListEvent::EVENT_TYPE_ADD) {
        const bool added = m_meetRooms.insert(meetroom).second;
        EventsLock lock(user->eventsMutex());
        if (added)
            meetroom->signalReference(this, __FILE__, __LINE__);
        ActivityList* activity = user->getActivityList();
        if (activity && meetroom->getMessageBoard()->enumerateNewestMessage(nullptr))
            activity->meetroomMessage(meetroom);
    } else if (event->getType() == MeetRoomListEvent::EVENT_TYPE_REMOVE) {
        const bool removed = m_meetRooms.erase(meetroom) != 0;
        {
            EventsLock lock(user->eventsMutex());
            meetroom->getMessageBoard()->meetroomGuidChanged(nullptr, nullptr);
            meetroom->setOnList(false);
            if (removed)
                meetroom->signalRelease(this, __FILE__, __LINE__);
            if (ActivityList* activity = user->getActivityList())
                activity->meetroomDestroyed(meetroom);
        }
        user->flushRetired();
        meetroom->removeMemberList();
    }
    return event;
}

} // namespace Models
} // namespace ClientCore
