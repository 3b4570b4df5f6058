// An activity-list item: its immediate and queued setters, its section, the matching the list
// finds items with, what it tells the list, its timestamp, and the meetroom item.
#include "client_core/models/activity_list_item.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_conversation.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/recent_call.h"
#include "common/text_utils/text_writer.h"

#include <algorithm>

namespace ClientCore {
namespace Models {

ActivityListItemEvent::ActivityListItemEvent(int32_t type) : TypedModelEvent(type) {}

ActivityListItemEvent::~ActivityListItemEvent()
{
    releaseModelImpl(m_contact, __FILE__, __LINE__);
    releaseModelImpl(m_call, __FILE__, __LINE__);
    releaseModelImpl(m_meetRoom, __FILE__, __LINE__);
    releaseModelImpl(m_recent, __FILE__, __LINE__);
}

template <typename M>
ActivityListItemEvent* ActivityListItemEvent::infoChange(bool ActivityListItemEvent::*flag,
                                                         M* ActivityListItemEvent::*slot, M* model)
{
    ActivityListItemEvent* event = new ActivityListItemEvent(EVENT_TYPE_INFO_CHANGED);
    event->*flag = true;
    event->*slot = model;
    event->referenceModelImpl(model, __FILE__, __LINE__);
    return event;
}

ActivityListItemEvent* ActivityListItemEvent::createContactChangedEvent(Contact* contact)
{
    return infoChange(&ActivityListItemEvent::m_contactChanged, &ActivityListItemEvent::m_contact,
                      contact);
}

ActivityListItemEvent* ActivityListItemEvent::createCallChangedEvent(Call* call)
{
    return infoChange(&ActivityListItemEvent::m_callChanged, &ActivityListItemEvent::m_call, call);
}

ActivityListItemEvent* ActivityListItemEvent::createMeetRoomChangedEvent(MeetRoom* meetroom)
{
    return infoChange(&ActivityListItemEvent::m_meetRoomChanged, &ActivityListItemEvent::m_meetRoom,
                      meetroom);
}

ActivityListItemEvent* ActivityListItemEvent::createRecentAddedEvent(RecentCall* recent)
{
    return infoChange(&ActivityListItemEvent::m_recentAdded, &ActivityListItemEvent::m_recent,
                      recent);
}

ActivityListItemEvent* ActivityListItemEvent::createRecentRemovedEvent(RecentCall* recent)
{
    return infoChange(&ActivityListItemEvent::m_recentRemoved, &ActivityListItemEvent::m_recent,
                      recent);
}

ActivityListItemEvent* ActivityListItemEvent::createTimestampChangedEvent(long timestamp)
{
    ActivityListItemEvent* event = new ActivityListItemEvent(EVENT_TYPE_TIMESTAMP_CHANGED);
    event->m_timestamp = timestamp;
    return event;
}

ActivityListItem::ActivityListItem(ModelHub* user, const CreateAttributes*)
    : Model(user, false), m_call(nullptr), m_contact(nullptr), m_meetRoom(nullptr), m_timestamp(0)
{
}

ActivityListItem::~ActivityListItem()
{
    storeCall(nullptr);
    storeContact(nullptr);
    storeMeetRoom(nullptr);
    std::set<RecentCall*> recents;
    recents.swap(m_recentCalls);
    for (RecentCall* recent : recents) {
        recent->removedFromActivityListItem(this);
        recent->signalRelease(this, __FILE__, __LINE__);
    }
}

const std::string& ActivityListItem::getModelName() const
{
    static const std::string name("ActivityListItem");
    return name;
}

void ActivityListItem::storeCall(Call* call)
{
    if (m_call == call)
        return;
    if (call)
        call->signalReference(this, __FILE__, __LINE__);
    if (m_call)
        m_call->signalRelease(this, __FILE__, __LINE__);
    m_call = call;
}

void ActivityListItem::storeMeetRoom(MeetRoom* meetroom)
{
    if (m_meetRoom == meetroom)
        return;
    if (meetroom)
        meetroom->signalReference(this, __FILE__, __LINE__);
    if (m_meetRoom)
        m_meetRoom->signalRelease(this, __FILE__, __LINE__);
    m_meetRoom = meetroom;
}

void ActivityListItem::insertRecent(RecentCall* recent)
{
    if (m_recentCalls.insert(recent).second)
        recent->signalReference(this, __FILE__, __LINE__);
}

void ActivityListItem::eraseRecent(RecentCall* recent)
{
    // A removal queued twice (two quick hand-overs to a meetroom's item) finds it gone.
    if (m_recentCalls.erase(recent) == 0)
        return;
    recent->removedFromActivityListItem(this);
    recent->signalRelease(this, __FILE__, __LINE__);
}

void ActivityListItem::setContact(Contact* contact, bool immediate)
{
    iMustHaveEventsMutexLocked();
    if (immediate)
        storeContact(contact);
    else
        pushEventImpl(ActivityListItemEvent::createContactChangedEvent(contact), __FILE__,
                      __LINE__);
}

void ActivityListItem::setCall(Call* call, bool immediate)
{
    iMustHaveEventsMutexLocked();
    if (immediate)
        storeCall(call);
    else
        pushEventImpl(ActivityListItemEvent::createCallChangedEvent(call), __FILE__, __LINE__);
}

void ActivityListItem::setMeetRoom(MeetRoom* meetroom, bool immediate)
{
    iMustHaveEventsMutexLocked();
    if (immediate)
        storeMeetRoom(meetroom);
    else
        pushEventImpl(ActivityListItemEvent::createMeetRoomChangedEvent(meetroom), __FILE__,
                      __LINE__);
}

void ActivityListItem::addRecent(RecentCall* recent, bool immediate)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(recent);
    recent->addedToActivityListItem(this);
    if (immediate)
        insertRecent(recent);
    else
        pushEventImpl(ActivityListItemEvent::createRecentAddedEvent(recent), __FILE__, __LINE__);
}

void ActivityListItem::removeRecent(RecentCall* recent, bool immediate)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(recent);
    if (immediate)
        eraseRecent(recent);
    else
        pushEventImpl(ActivityListItemEvent::createRecentRemovedEvent(recent), __FILE__, __LINE__);
}

void ActivityListItem::addScheduled(ScheduledCall*, bool)
{
    ZV_ASSERT(0);
}

void ActivityListItem::removeScheduled(ScheduledCall*, bool)
{
    ZV_ASSERT(0);
}

ACTIVITY_LIST_POSITION ActivityListItem::getDesiredPosition() const
{
    if (m_call)
        return ACTIVITY_LIST_POSITION_CURRENT;
    if (!m_scheduledCalls.empty())
        return ACTIVITY_LIST_POSITION_UPCOMING;
    if (!m_recentCalls.empty())
        return ACTIVITY_LIST_POSITION_RECENT;
    if (m_contact &&
        (m_contact->enumerateNewestMessage(nullptr) || m_contact->getActivityTime() != 0))
        return ACTIVITY_LIST_POSITION_RECENT;
    if (m_meetRoom && meetRoomHasMessages(m_meetRoom))
        return ACTIVITY_LIST_POSITION_RECENT;
    return ACTIVITY_LIST_POSITION_NONE;
}

bool ActivityListItem::matchesCall(Call* call) const
{
    if (m_call == call)
        return true;
    if (m_meetRoom && call->getMeetRoom() == m_meetRoom)
        return true;
    for (RecentCall* recent : m_recentCalls)
        if (recent->getCall() == call)
            return true;
    return false;
}

bool ActivityListItem::matchesMeetRoom(MeetRoom* meetroom) const
{
    if (m_meetRoom == meetroom)
        return true;
    if (m_call && m_call->getMeetRoom() == meetroom)
        return true;
    for (RecentCall* recent : m_recentCalls)
        if (recent->getMeetRoom() == meetroom)
            return true;
    return false;
}

bool ActivityListItem::matchesRecent(RecentCall* recent) const
{
    if (m_meetRoom && recent->getMeetRoom() == m_meetRoom)
        return true;
    if (m_call && recent->getCall() == m_call)
        return true;
    for (RecentCall* mine : m_recentCalls)
        if (mine->isEqual(recent))
            return true;
    return false;
}

bool ActivityListItem::matchesScheduled(ScheduledCall*) const
{
    // The set is never filled, so nothing can be equal.
    return false;
}

RecentCall* ActivityListItem::firstRecent() const
{
    return m_recentCalls.empty() ? nullptr : *m_recentCalls.begin();
}

bool ActivityListItem::getDisplayName(char* out, unsigned long size) const
{
    if (RecentCall* recent = firstRecent())
        return recent->getDisplayName(out, size);
    if (size > 0)
        out[0] = 0;
    return false;
}

const CallPictureParameters* ActivityListItem::getPictureParameters() const
{
    RecentCall* recent = firstRecent();
    return recent ? recent->getPictureParameters() : nullptr;
}

bool ActivityListItem::getConfiguredGuid(ZvGuid* out, char* uri, unsigned long size) const
{
    RecentCall* recent = firstRecent();
    return recent ? recent->getConfiguredGuid(out, uri, size) : false;
}

unsigned ActivityListItem::enumerateParticipants(RecentCallEnumerator* enumerator) const
{
    RecentCall* recent = firstRecent();
    return recent ? recent->enumerateParticipants(enumerator) : 0;
}

unsigned
ActivityListItem::enumerateRecentCalls(ActivityListItemRecentCallEnumerator* enumerator) const
{
    if (enumerator)
        for (RecentCall* recent : m_recentCalls)
            enumerator->recent(recent);
    return static_cast<unsigned>(m_recentCalls.size());
}

unsigned
ActivityListItem::enumerateScheduledCalls(ActivityListItemScheduledCallEnumerator* enumerator) const
{
    if (enumerator)
        for (ScheduledCall* scheduled : m_scheduledCalls)
            enumerator->scheduled(scheduled);
    return static_cast<unsigned>(m_scheduledCalls.size());
}

bool ActivityListItem::matchesSearchString(const char* text) const
{
    if (m_call)
        return m_call->matchesSearchString(text);
    if (m_meetRoom)
        return meetRoomMatchesSearch(m_meetRoom, text);
    if (m_contact)
        return m_contact->matchesSearchString(text);
    for (RecentCall* recent : m_recentCalls)
        if (recent->matchesSearchString(text))
            return true;
    return false;
}

bool ActivityListItem::applyInfoChanged(const ActivityListItemEvent* event)
{
    bool changed = false;
    if (event->changesCall() && event->getCall() != m_call) {
        storeCall(event->getCall());
        changed = true;
    }
    if (event->changesContact() && event->getContact() != m_contact) {
        storeContact(event->getContact());
        changed = true;
    }
    if (event->changesMeetRoom() && event->getMeetRoom() != m_meetRoom) {
        storeMeetRoom(event->getMeetRoom());
        changed = true;
    }
    if (event->addsRecent()) {
        insertRecent(event->getChangedRecent());
        changed = true;
    }
    if (event->removesRecent()) {
        eraseRecent(event->getChangedRecent());
        changed = true;
    }
    return changed;
}

void ActivityListItem::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    char name[256];
    if (m_call) {
        m_call->getDisplayName(name, sizeof(name));
        writer->printf("Call %s (%p)\n", name, static_cast<void*>(m_call));
    }
    if (m_contact) {
        m_contact->getDisplayName(name, sizeof(name));
        writer->printf("Contact %s (%p)\n", name, static_cast<void*>(m_contact));
    }
    if (m_meetRoom)
        writer->printf("Meetroom %s (%p)\n", m_meetRoom->getModelName().c_str(),
                       static_cast<void*>(m_meetRoom));
    if (!m_scheduledCalls.empty())
        writer->printf("%u future calls\n", static_cast<unsigned>(m_scheduledCalls.size()));
    if (RecentCall* recent = firstRecent()) {
        recent->getDisplayName(name, sizeof(name));
        writer->printf("%u recent calls %s\n", static_cast<unsigned>(m_recentCalls.size()), name);
    }
    writer->printf("Last event: %L64d\n", static_cast<long long>(m_timestamp));
}

// What an activity-list item tells the hub's activity list: the contact it now stands for, its
// new timestamp (queued only once the item is in the list), and the move an applied change asks
// for.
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
        EventsLock lock(user->eventsMutex());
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

// What an activity-list item reads from its meetroom: the meetroom's message board decides
// whether it has messages and how new the newest is.
namespace {
struct NewestMessageTime : MessageBoardEnumerator
{
    int64_t time = 0;
    void message(const MessageBoardMessage* message) override { time = message->getTimestamp(); }
};
} // namespace

bool ActivityListItem::meetRoomHasMessages(const MeetRoom* meetroom)
{
    const MessageBoard* board = meetroom->getMessageBoard();
    return board && board->enumerateNewestMessage(nullptr);
}

int64_t ActivityListItem::meetRoomNewestMessageTime(const MeetRoom* meetroom)
{
    const MessageBoard* board = meetroom->getMessageBoard();
    NewestMessageTime newest;
    if (!board || !board->enumerateNewestMessage(&newest))
        return 0;
    return newest.time;
}

bool ActivityListItem::meetRoomMatchesSearch(const MeetRoom* meetroom, const char* text)
{
    return meetroom->matchesSearchString(text);
}

} // namespace Models
} // namespace ClientCore
