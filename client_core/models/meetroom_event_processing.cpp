// The meetroom's events as the UI thread takes them: members added and removed, its info and
// state applied, and a call added to it, which the hub's activity list hears of.
#include "client_core/models/meetroom.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/model_hub.h"

namespace ClientCore {
namespace Models {

MeetRoomEvent* MeetRoom::processEvent()
{
    ModelHub* user = getModelHub();
    for (;;) {
        MeetRoomEvent* event;
        {
            EventsLock lock(user->m_eventsMutex);
            event = popEvent<MeetRoomEvent>();
            if (!event)
                return nullptr;
            const int32_t type = event->getType();
            if ((type == MeetRoomEvent::EVENT_TYPE_ADD ||
                 type == MeetRoomEvent::EVENT_TYPE_REMOVE) &&
                !m_members.count(static_cast<MeetRoomEventMember*>(event)->m_participant)) {
                delete event;
                continue;
            }
        }
        switch (event->getType()) {
        case MeetRoomEvent::EVENT_TYPE_ADD: {
            MeetRoomParticipant* participant =
                static_cast<MeetRoomEventMember*>(event)->m_participant;
            if (m_notifiedMembers.insert(participant).second) {
                EventsLock lock(user->m_eventsMutex);
                participant->signalReference(this, __FILE__, __LINE__);
            }
            return event;
        }
        case MeetRoomEvent::EVENT_TYPE_REMOVE: {
            MeetRoomParticipant* participant =
                static_cast<MeetRoomEventMember*>(event)->m_participant;
            if (m_notifiedMembers.erase(participant)) {
                EventsLock lock(user->m_eventsMutex);
                participant->signalRelease(this, __FILE__, __LINE__);
            }
            return event;
        }
        case MeetRoomEvent::EVENT_TYPE_INFO_CHANGED:
            applyInfoChanged(static_cast<MeetRoomEventInfoChanged*>(event));
            return event;
        case MeetRoomEvent::EVENT_TYPE_STATE_CHANGED:
            if (applyStateChanged(static_cast<MeetRoomEventStateChanged*>(event)))
                return event;
            {
                EventsLock lock(user->m_eventsMutex);
                delete event;
            }
            continue;
        case MeetRoomEvent::EVENT_TYPE_CALL_ADDED: {
            EventsLock lock(user->m_eventsMutex);
            if (ActivityList* activity = user->getActivityList())
                activity->meetRoomCallAdded(this, static_cast<MeetRoomEventCall*>(event)->m_call);
            return event;
        }
        default:
            return event;
        }
    }
}

} // namespace Models
} // namespace ClientCore
