// The recent call's events as the UI thread takes them: a change of its info is told to the hub's
// activity list while the call is on one of the list's items.
#include "client_core/models/recent_call.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"

namespace ClientCore {
namespace Models {

RecentCallEvent* RecentCall::processEvent()
{
    ModelHub* user = getModelHub();
    EventsLock lock(user->m_eventsMutex);
    RecentCallEvent* event = popEvent<RecentCallEvent>();
    if (!event || event->getType() != RecentCallEvent::RecentCallEventInfoChanged)
        return event;
    if (!m_activityListItems.empty())
        if (ActivityList* activities = user->getActivityList())
            activities->recentCallInfoChanged(this);
    return event;
}

} // namespace Models
} // namespace ClientCore
