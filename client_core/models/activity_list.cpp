// The activity list: reports are queued under the events mutex; the UI thread's drain turns each
// into a change of one item and places that item again.
#include "client_core/models/activity_list.h"

#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/recent_call.h"
#include "common/text_utils/text_writer.h"

#include <algorithm>
#include <vector>

namespace ClientCore {
namespace Models {

ActivityListEvent::ActivityListEvent(int32_t type, Contact* contact, MeetRoom* meetroom,
                                     RecentCall* recent, Call* call)
    : m_type(type), m_contact(contact), m_meetRoom(meetroom), m_recent(recent), m_call(call)
{
    referenceModelImpl(m_contact, __FILE__, __LINE__);
    referenceModelImpl(m_meetRoom, __FILE__, __LINE__);
    referenceModelImpl(m_recent, __FILE__, __LINE__);
    referenceModelImpl(m_call, __FILE__, __LINE__);
}

ActivityListEvent::~ActivityListEvent()
{
    releaseModelImpl(m_contact, __FILE__, __LINE__);
    releaseModelImpl(m_meetRoom, __FILE__, __LINE__);
    releaseModelImpl(m_recent, __FILE__, __LINE__);
    releaseModelImpl(m_call, __FILE__, __LINE__);
}

ActivityListEvent* ActivityListEvent::createContactAddedEvent(Contact* contact)
{
    return new ActivityListEvent(EVENT_TYPE_CONTACT_ADDED, contact, nullptr, nullptr, nullptr);
}
ActivityListEvent* ActivityListEvent::createContactRemovedEvent(Contact* contact)
{
    return new ActivityListEvent(EVENT_TYPE_CONTACT_REMOVED, contact, nullptr, nullptr, nullptr);
}
ActivityListEvent* ActivityListEvent::createMeetroomAddedEvent(MeetRoom* meetroom)
{
    return new ActivityListEvent(EVENT_TYPE_MEETROOM_ADDED, nullptr, meetroom, nullptr, nullptr);
}
ActivityListEvent* ActivityListEvent::createMeetroomRemovedEvent(MeetRoom* meetroom)
{
    return new ActivityListEvent(EVENT_TYPE_MEETROOM_REMOVED, nullptr, meetroom, nullptr, nullptr);
}
ActivityListEvent* ActivityListEvent::createMeetroomCallAddedEvent(MeetRoom* meetroom, Call* call)
{
    return new ActivityListEvent(EVENT_TYPE_MEETROOM_CALL_ADDED, nullptr, meetroom, nullptr, call);
}
ActivityListEvent* ActivityListEvent::createRecentAddedEvent(RecentCall* recent)
{
    return new ActivityListEvent(EVENT_TYPE_RECENT_ADDED, nullptr, nullptr, recent, nullptr);
}
ActivityListEvent* ActivityListEvent::createRecentRemovedEvent(RecentCall* recent)
{
    return new ActivityListEvent(EVENT_TYPE_RECENT_REMOVED, nullptr, nullptr, recent, nullptr);
}
ActivityListEvent* ActivityListEvent::createCallStartedEvent(Call* call)
{
    return new ActivityListEvent(EVENT_TYPE_CALL_STARTED, nullptr, nullptr, nullptr, call);
}
ActivityListEvent* ActivityListEvent::createCallEndedEvent(Call* call)
{
    return new ActivityListEvent(EVENT_TYPE_CALL_ENDED, nullptr, nullptr, nullptr, call);
}
ActivityListEvent* ActivityListEvent::createCallSingleContactStatusChangedEvent(Call* call)
{
    return new ActivityListEvent(EVENT_TYPE_CALL_SINGLE_CONTACT_STATUS_CHANGED, nullptr, nullptr,
                                 nullptr, call);
}
ActivityListEvent* ActivityListEvent::createPositionChangedEvent(ActivityListItem* item)
{
    ActivityListEvent* event =
        new ActivityListEvent(EVENT_TYPE_ITEM_MOVED, nullptr, nullptr, nullptr, nullptr);
    event->m_item = item;
    return event;
}
ActivityListEvent* ActivityListEvent::createPromoteEvent(ActivityListItem* item)
{
    ActivityListEvent* event =
        new ActivityListEvent(EVENT_TYPE_PROMOTE_ITEM, nullptr, nullptr, nullptr, nullptr);
    event->m_item = item;
    return event;
}
ActivityListEvent* ActivityListEvent::createEvent(int32_t type)
{
    return new ActivityListEvent(type, nullptr, nullptr, nullptr, nullptr);
}

const std::string& ActivityList::getModelName() const
{
    static const std::string name("ActivityList");
    return name;
}

void ActivityList::queue(ActivityListEvent* event)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(event, __FILE__, __LINE__);
}

void ActivityList::contactMessage(Contact* contact)
{
    queue(ActivityListEvent::createContactAddedEvent(contact));
}

void ActivityList::contactDestroyed(Contact* contact)
{
    queue(ActivityListEvent::createContactRemovedEvent(contact));
}

void ActivityList::promote(Contact* contact)
{
    iMustHaveEventsMutexLocked();
    if (ActivityListItem* item = findContact(contact))
        queue(ActivityListEvent::createPromoteEvent(item));
}

void ActivityList::meetroomMessage(MeetRoom* meetroom)
{
    queue(ActivityListEvent::createMeetroomAddedEvent(meetroom));
}

void ActivityList::meetroomDestroyed(MeetRoom* meetroom)
{
    queue(ActivityListEvent::createMeetroomRemovedEvent(meetroom));
}

void ActivityList::meetRoomCallAdded(MeetRoom* meetroom, Call* call)
{
    queue(ActivityListEvent::createMeetroomCallAddedEvent(meetroom, call));
}

void ActivityList::callStarted(Call* call)
{
    queue(ActivityListEvent::createCallStartedEvent(call));
}

void ActivityList::callEnded(Call* call)
{
    queue(ActivityListEvent::createCallEndedEvent(call));
}

void ActivityList::callSingleContactStatusChanged(Call* call)
{
    queue(ActivityListEvent::createCallSingleContactStatusChangedEvent(call));
}

void ActivityList::callMessage(Call* call)
{
    iMustHaveEventsMutexLocked();
    if (ActivityListItem* item = findCall(call))
        item->recalculateTimestamp();
}

void ActivityList::recentCallAdded(RecentCall* recent)
{
    iMustHaveEventsMutexLocked();
    // A one-to-one call is shown by its contact's own item.
    if (recent->getContact())
        return;
    queue(ActivityListEvent::createRecentAddedEvent(recent));
}

void ActivityList::recentCallRemoved(RecentCall* recent)
{
    queue(ActivityListEvent::createRecentRemovedEvent(recent));
}

void ActivityList::recentCallInfoChanged(RecentCall* recent)
{
    iMustHaveEventsMutexLocked();
    MeetRoom* meetroom = recent->getMeetRoom();
    if (!meetroom)
        return;
    for (const Section* section : {&m_upcoming, &m_current, &m_recent})
        for (ActivityListItem* item : *section)
            if (item->matchesRecentExactly(recent) && item->getMeetRoom() != meetroom)
                item->setMeetRoom(meetroom, false);
}

void ActivityList::moveItem(ActivityListItem* item)
{
    queue(ActivityListEvent::createPositionChangedEvent(item));
}

void ActivityList::scheduledCallAdded(ScheduledCall*)
{
    ZV_ASSERT(0);
}

void ActivityList::scheduledCallRemoved(ScheduledCall*)
{
    ZV_ASSERT(0);
}

template <typename Match> ActivityListItem* ActivityList::findFirst(Match match) const
{
    iMustHaveEventsMutexLocked();
    for (ActivityListItem* item : m_current)
        if (match(item))
            return item;
    for (ActivityListItem* item : m_recent)
        if (match(item))
            return item;
    return nullptr;
}

ActivityListItem* ActivityList::findContact(Contact* contact) const
{
    iMustHaveEventsMutexLocked();
    // The scan's answer from the index: the lowest listed item of the current section, else of
    // the recent one (the sections are ordered by identity).
    auto found = m_itemsByContact.find(contact);
    if (found == m_itemsByContact.end())
        return nullptr;
    ActivityListItem* best = nullptr;
    auto consider = [&](ActivityListItem* item) {
        const ACTIVITY_LIST_POSITION at = item->listedIn();
        if (at != ACTIVITY_LIST_POSITION_CURRENT && at != ACTIVITY_LIST_POSITION_RECENT)
            return;
        if (!best || at < best->listedIn() || (at == best->listedIn() && item < best))
            best = item;
    };
    consider(found->second.first);
    for (ActivityListItem* item : found->second.more)
        consider(item);
    return best;
}

ActivityListItem* ActivityList::findMeetRoom(MeetRoom* meetroom) const
{
    return findFirst([&](ActivityListItem* item) { return item->matchesMeetRoom(meetroom); });
}

ActivityListItem* ActivityList::findRecent(RecentCall* recent) const
{
    return findFirst([&](ActivityListItem* item) { return item->matchesRecent(recent); });
}

ActivityListItem* ActivityList::findCall(Call* call) const
{
    return findFirst([&](ActivityListItem* item) { return item->matchesCall(call); });
}

ActivityListItem* ActivityList::findScheduled(ScheduledCall* scheduled) const
{
    iMustHaveEventsMutexLocked();
    for (ActivityListItem* item : m_upcoming)
        if (item->matchesScheduled(scheduled))
            return item;
    return nullptr;
}

bool ActivityList::itemInListAlready(ActivityListItem* item) const
{
    return item->listedIn() != ACTIVITY_LIST_POSITION_NONE;
}

bool ActivityList::listHolds(ActivityListItem* item) const
{
    // By identity only: the item of a queued move may be gone already.
    return m_upcoming.count(item) || m_current.count(item) || m_recent.count(item);
}

void ActivityList::itemContactChanged(ActivityListItem* item, Contact* old, Contact* now)
{
    if (old) {
        auto found = m_itemsByContact.find(old);
        if (found != m_itemsByContact.end()) {
            ContactItems& items = found->second;
            if (items.first == item) {
                items.first = nullptr;
                if (!items.more.empty()) {
                    items.first = items.more.back();
                    items.more.pop_back();
                }
            } else {
                items.more.erase(std::remove(items.more.begin(), items.more.end(), item),
                                 items.more.end());
            }
            if (!items.first)
                m_itemsByContact.erase(found);
        }
    }
    if (now) {
        ContactItems& items = m_itemsByContact[now];
        if (!items.first)
            items.first = item;
        else
            items.more.push_back(item);
    }
}

namespace {
unsigned enumerateSection(const std::set<ActivityListItem*>& section,
                          ActivityListEnumerator* enumerator)
{
    if (enumerator)
        for (ActivityListItem* item : section)
            enumerator->item(item);
    return static_cast<unsigned>(section.size());
}
} // namespace

unsigned ActivityList::enumerateUpcomingItems(ActivityListEnumerator* enumerator) const
{
    return enumerateSection(m_upcoming, enumerator);
}

unsigned ActivityList::enumerateCurrentItems(ActivityListEnumerator* enumerator) const
{
    return enumerateSection(m_current, enumerator);
}

unsigned ActivityList::enumerateRecentItems(ActivityListEnumerator* enumerator) const
{
    return enumerateSection(m_recent, enumerator);
}

ActivityListItem* ActivityList::newItem()
{
    ActivityListItem::CreateAttributes attributes;
    return createActivityListItem(getModelHub(), {this, __FILE__, __LINE__}, &attributes);
}

ActivityList::Section* ActivityList::sectionOf(ACTIVITY_LIST_POSITION position)
{
    switch (position) {
    case ACTIVITY_LIST_POSITION_UPCOMING:
        return &m_upcoming;
    case ACTIVITY_LIST_POSITION_CURRENT:
        return &m_current;
    case ACTIVITY_LIST_POSITION_RECENT:
        return &m_recent;
    default:
        return nullptr;
    }
}

ACTIVITY_LIST_POSITION ActivityList::positionOf(ActivityListItem* item) const
{
    return item->listedIn();
}

void ActivityList::applyCallStarted(ActivityListEvent* event)
{
    Call* call = event->getCall();
    MeetRoom* meetroom = call->getMeetRoom();
    Contact* contact = call->getContact();
    ActivityListItem* item = nullptr;
    bool made = false;
    if (meetroom) {
        item = findMeetRoom(meetroom);
        if (!item) {
            item = newItem();
            made = true;
        }
        item->setMeetRoom(meetroom, made);
    } else if (contact) {
        item = findContact(contact);
        if (!item) {
            item = newItem();
            made = true;
        }
        item->setContact(contact, made);
    }
    ActivityListItem* holder = findCall(call);
    if (!item) {
        item = holder;
        if (!item) {
            item = newItem();
            made = true;
        }
    } else if (holder && holder != item) {
        holder->setCall(nullptr, false);
        holder->recalculateTimestamp();
    }
    item->setCall(call, made);
    item->recalculateTimestamp();
    event->landOn(item);
}

bool ActivityList::applySingleContactChanged(ActivityListEvent* event)
{
    Call* call = event->getCall();
    ActivityListItem* holder = findCall(call);
    if (!holder)
        return false;
    event->landOn(holder);
    Contact* contact = call->getContact();
    if (contact == holder->getContact())
        return true;
    if (contact) {
        if (ActivityListItem* own = findContact(contact)) {
            own->setCall(call, false);
            holder->setCall(nullptr, false);
        } else {
            holder->setContact(contact, false);
        }
        return true;
    }
    holder->setCall(nullptr, false);
    ActivityListItem* item = newItem();
    item->setCall(call, true);
    item->setContact(nullptr, true);
    item->recalculateTimestamp();
    event->landOn(item);
    return true;
}

bool ActivityList::apply(ActivityListEvent* event)
{
    ActivityListItem* item = nullptr;
    bool made = false;
    auto findOrMake = [&](ActivityListItem* found) {
        item = found;
        if (!item) {
            item = newItem();
            made = true;
        }
    };
    switch (event->getType()) {
    case ActivityListEvent::EVENT_TYPE_ITEM_MOVED:
        return listHolds(event->getItem());
    case ActivityListEvent::EVENT_TYPE_CONTACT_ADDED:
        findOrMake(findContact(event->getContact()));
        item->setContact(event->getContact(), made);
        item->recalculateTimestamp();
        break;
    case ActivityListEvent::EVENT_TYPE_CONTACT_REMOVED:
        item = findContact(event->getContact());
        if (!item)
            return false;
        item->setContact(nullptr, false);
        break;
    case ActivityListEvent::EVENT_TYPE_MEETROOM_ADDED:
        findOrMake(findMeetRoom(event->getMeetRoom()));
        item->setMeetRoom(event->getMeetRoom(), made);
        item->recalculateTimestamp();
        break;
    case ActivityListEvent::EVENT_TYPE_MEETROOM_REMOVED:
        item = findMeetRoom(event->getMeetRoom());
        if (!item)
            return false;
        item->setMeetRoom(nullptr, false);
        break;
    case ActivityListEvent::EVENT_TYPE_MEETROOM_CALL_ADDED: {
        item = findMeetRoom(event->getMeetRoom());
        if (!item)
            return false;
        for (const Section* section : {&m_current, &m_recent})
            for (ActivityListItem* other : *section) {
                if (other == item || !other->matchesMeetRoom(event->getMeetRoom()))
                    continue;
                struct Recents : ActivityListItemRecentCallEnumerator
                {
                    void recent(RecentCall* recent) override { m_recents.push_back(recent); }
                    std::vector<RecentCall*> m_recents;
                } recents;
                other->enumerateRecentCalls(&recents);
                for (RecentCall* recent : recents.m_recents) {
                    // Already handed over by an earlier report that the items have not
                    // applied yet.
                    if (recent->inActivityListItem(item))
                        continue;
                    other->removeRecent(recent, false);
                    item->addRecent(recent, false);
                }
            }
        break;
    }
    case ActivityListEvent::EVENT_TYPE_RECENT_ADDED: {
        MeetRoom* meetroom = event->getRecentCall()->getMeetRoom();
        findOrMake(meetroom ? findMeetRoom(meetroom) : findRecent(event->getRecentCall()));
        if (meetroom)
            item->setMeetRoom(meetroom, made);
        item->addRecent(event->getRecentCall(), made);
        if (made)
            item->recalculateTimestamp();
        break;
    }
    case ActivityListEvent::EVENT_TYPE_RECENT_REMOVED: {
        // The item that holds this very call: an item found only by an equal call or a shared
        // conference would be asked to drop a call it never had.
        item = findRecent(event->getRecentCall());
        if (item && !item->matchesRecentExactly(event->getRecentCall()))
            item = findFirst([&](ActivityListItem* candidate) {
                return candidate->matchesRecentExactly(event->getRecentCall());
            });
        if (!item)
            return false;
        item->removeRecent(event->getRecentCall(), false);
        break;
    }
    case ActivityListEvent::EVENT_TYPE_CALL_STARTED:
        applyCallStarted(event);
        return true;
    case ActivityListEvent::EVENT_TYPE_CALL_ENDED:
        item = findCall(event->getCall());
        if (!item)
            return false;
        item->setCall(nullptr, false);
        break;
    case ActivityListEvent::EVENT_TYPE_CALL_SINGLE_CONTACT_STATUS_CHANGED:
        return applySingleContactChanged(event);
    case ActivityListEvent::EVENT_TYPE_PROMOTE_ITEM:
        return true;
    case ActivityListEvent::EVENT_TYPE_ITEM_ADDED:
    case ActivityListEvent::EVENT_TYPE_ITEM_REMOVED:
    case 14:
    case 15:
        // Only the drain makes these, and nothing makes the reserved codes.
        ZV_ASSERT(0);
        return false;
    default:
        return false;
    }
    event->landOn(item);
    return true;
}

bool ActivityList::place(ActivityListEvent* event)
{
    ActivityListItem* item = event->getItem();
    const ACTIVITY_LIST_POSITION old = positionOf(item);
    const ACTIVITY_LIST_POSITION now = item->getDesiredPosition();
    event->setPositions(old, now);
    if (old == now)
        return false;
    if (old != ACTIVITY_LIST_POSITION_NONE) {
        sectionOf(old)->erase(item);
        event->becomeEvent(ActivityListEvent::EVENT_TYPE_ITEM_MOVED);
    } else {
        event->becomeEvent(ActivityListEvent::EVENT_TYPE_ITEM_ADDED);
    }
    item->setListedIn(now);
    if (now == ACTIVITY_LIST_POSITION_NONE) {
        event->becomeEvent(ActivityListEvent::EVENT_TYPE_ITEM_REMOVED);
        item->signalRelease(this, __FILE__, __LINE__);
    } else {
        sectionOf(now)->insert(item);
    }
    return true;
}

ActivityListEvent* ActivityList::processEvent()
{
    EventsLock lock(getModelHub()->eventsMutex());
    for (;;) {
        ActivityListEvent* event = popEvent<ActivityListEvent>();
        if (!event)
            return nullptr;
        if (!apply(event)) {
            delete event;
            continue;
        }
        if (event->getType() == ActivityListEvent::EVENT_TYPE_PROMOTE_ITEM)
            return event;
        ActivityListItem* item = event->getItem();
        const bool unlisted = !itemInListAlready(item);
        if (place(event))
            return event;
        // A new item that did not make it onto the list would be held by nobody for ever.
        // (the finds return listed items only, so an unlisted one was made by this report).
        if (unlisted)
            item->signalRelease(this, __FILE__, __LINE__);
        delete event;
    }
}

void ActivityList::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    const std::pair<const char*, const Section*> sections[] = {{"Future items:\n", &m_upcoming},
                                                               {"Present items:\n", &m_current},
                                                               {"Past items:\n", &m_recent}};
    for (const auto& section : sections) {
        writer->printf("%s", section.first);
        for (ActivityListItem* item : *section.second)
            writer->printf("  %p\n", static_cast<void*>(item));
    }
}

} // namespace Models
} // namespace ClientCore
