// What an activity-list item tells the hub's activity list: the contact it now stands for, its
// new timestamp (queued only once the item is in the list), and the move an applied change asks
// for.
#include "client_core/models/activity_list_item.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_conversation.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/recent_call.h"

#include <algorithm>

namespace ClientCore {
namespace Models {

void ActivityListItem::storeContact(Contact* contact)
{
    Contact* old = m_contact;
    if (old == contact)
        return;
    if (contact)
        contact->signalReference(this, __FILE__, __LINE__);
    m_contact = contact;
    if (ActivityList* list = getModelHub()->getActivityList())
        list->itemContactChanged(this, old, contact);
    if (old)
        old->signalRelease(this, __FILE__, __LINE__);
}

namespace {
class NewestContactMessage : public ContactMessageEnumerator
{
public:
    void message(const ContactMessage* message) override
    {
        m_time = std::max(m_time, message->getTime());
    }
    int64_t m_time = 0;
};
} // namespace

void ActivityListItem::recalculateTimestamp()
{
    iMustHaveEventsMutexLocked();
    int64_t t = 0;
    for (RecentCall* recent : m_recentCalls)
        t = std::max(t, recent->getEndTime());
    int64_t m = 0;
    if (m_meetRoom)
        m = meetRoomNewestMessageTime(m_meetRoom);
    if (m_contact) {
        t = std::max(t, m_contact->getActivityTime());
        NewestContactMessage newest;
        m_contact->enumerateNewestMessage(&newest);
        m = std::max(m, newest.m_time);
    }
    t = std::max(t, m);
    if (m_call) {
        ZvManagementClientMessages::ConferenceInfo info;
        m_call->getConferenceInfo(&info);
        if (info.m_startTimePresent)
            t = std::max(t, static_cast<int64_t>(info.m_startTime.m_time));
    }
    if (t == m_timestamp)
        return;
    ActivityList* list = getModelHub()->getActivityList();
    if (!list || !list->itemInListAlready(this)) {
        m_timestamp = t;
        return;
    }
    pushEventImpl(ActivityListItemEvent::createTimestampChangedEvent(static_cast<long>(t)),
                  __FILE__, __LINE__);
}

ActivityListItemEvent* ActivityListItem::processEvent()
{
    ModelHub* user = getModelHub();
    for (;;) {
        EventsLock lock(user->m_eventsMutex);
        ActivityListItemEvent* event = popEvent<ActivityListItemEvent>();
        if (!event)
            return nullptr;
        if (event->getType() == ActivityListItemEvent::EVENT_TYPE_TIMESTAMP_CHANGED) {
            if (event->getTimestamp() != m_timestamp) {
                m_timestamp = event->getTimestamp();
                return event;
            }
        } else if (event->getType() == ActivityListItemEvent::EVENT_TYPE_INFO_CHANGED) {
            if (applyInfoChanged(event)) {
                recalculateTimestamp();
                if (ActivityList* list = user->getActivityList())
                    list->moveItem(this);
                return event;
            }
        } else {
            return event;
        }
        delete event;
    }
}

} // namespace Models
} // namespace ClientCore
