// A new message in the board's cache: a duplicate of a recent one is dropped, the oldest go at the
// cache's limit, and the hub's activity list hears of the message.
#include "client_core/models/message_board.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board_guid.h"
#include "client_core/models/model_hub.h"

namespace ClientCore {
namespace Models {

bool MessageBoard::insertNewMessage(MessageBoardEvent* event)
{
    MessageBoardMessage* fresh = event->m_message;
    const bool byId = event->m_type == MessageBoardEvent::EVENT_TYPE_NEW_CALL_MESSAGE;
    unsigned position = 0;
    for (MessageBoardMessage* cached = m_newest; cached && position < DUPLICATE_WINDOW;
         cached = cached->m_next, ++position) {
        if (cached->m_type != MessageBoardMessage::TYPE_MESSAGE)
            continue;
        if (byId ? cached->m_id == fresh->m_id : sameGuid(cached->m_guid, fresh->m_guid))
            return false;
    }
    ModelHub* user = getModelHub();
    EventsLock lock(user->m_eventsMutex); // for the deletion and the activity list below
    if (m_cached >= CACHE_LIMIT) {
        // The 52nd is the oldest unless range markers made the cache longer.
        MessageBoardMessage* last = m_oldest;
        if (m_cached > CACHE_LIMIT) {
            last = m_newest;
            for (unsigned i = 1; i < CACHE_LIMIT; ++i)
                last = last->m_next;
        }
        if (last->m_timestamp >= fresh->m_timestamp)
            return true; // older than what the cache keeps: shown, not cached
        while (m_cached >= CACHE_LIMIT) {
            MessageBoardMessage* oldest = m_oldest;
            unlink(oldest);
            delete oldest;
        }
    }
    MessageBoardMessage* before = m_newest;
    for (; before; before = before->m_next) {
        const bool notOlder = before->m_index == 0 ? before->m_timestamp <= fresh->m_timestamp
                                                   : before->m_index <= fresh->m_index;
        if (notOlder)
            break;
    }
    linkBefore(fresh, before);
    event->m_ownsMessage = false;
    ActivityList* activity = user->getActivityList();
    if (activity) {
        if (!byId && m_meetroom && m_meetroom->isOnList())
            activity->meetroomMessage(m_meetroom);
        else if (byId && m_call)
            activity->callMessage(m_call);
    }
    return true;
}

} // namespace Models
} // namespace ClientCore
