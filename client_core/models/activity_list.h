// ActivityList: the home screen's conversations: items in three sections (upcoming, current,
// recent), kept up to date from the other models' reports.
//
// How to use:
// 1. Other models report with the events mutex held (contactMessage, callStarted,
//    recentCallAdded, ...); reports are only queued.
// 2. The UI thread drains processEvent(): each report finds or creates its item, changes it and
//    places it again; what reaches the UI is item added, removed, moved, or promote item.
// 3. The views read the sections with the enumerate operations (UI thread, no lock).
// Reaches the hub through: HubEvents (model_hub.h).
#pragma once

#include "client_core/models/activity_list_item.h"
#include "client_core/models/model.h"

#include <set>
#include <unordered_map>
#include <vector>

namespace ClientCore {
namespace Models {

class Call;
class Contact;
class MeetRoom;
class RecentCall;
class ScheduledCall;

// Codes 0 to 3 reach the UI; 4 to 13 are reports that only the drain sees.
class ActivityListEvent : public ModelEventBase
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_ITEM_ADDED = 0,
        EVENT_TYPE_ITEM_REMOVED = 1,
        EVENT_TYPE_ITEM_MOVED = 2,
        EVENT_TYPE_PROMOTE_ITEM = 3,
        EVENT_TYPE_CONTACT_ADDED = 4,
        EVENT_TYPE_CONTACT_REMOVED = 5,
        EVENT_TYPE_MEETROOM_ADDED = 6,
        EVENT_TYPE_MEETROOM_REMOVED = 7,
        EVENT_TYPE_MEETROOM_CALL_ADDED = 8,
        EVENT_TYPE_RECENT_ADDED = 9,
        EVENT_TYPE_RECENT_REMOVED = 10,
        EVENT_TYPE_CALL_STARTED = 11,
        EVENT_TYPE_CALL_ENDED = 12,
        EVENT_TYPE_CALL_SINGLE_CONTACT_STATUS_CHANGED = 13,
        // 14 and 15 are reserved.
    };
    static ActivityListEvent* createContactAddedEvent(Contact* contact);
    static ActivityListEvent* createContactRemovedEvent(Contact* contact);
    static ActivityListEvent* createMeetroomAddedEvent(MeetRoom* meetroom);
    static ActivityListEvent* createMeetroomRemovedEvent(MeetRoom* meetroom);
    static ActivityListEvent* createMeetroomCallAddedEvent(MeetRoom* meetroom, Call* call);
    static ActivityListEvent* createRecentAddedEvent(RecentCall* recent);
    static ActivityListEvent* createRecentRemovedEvent(RecentCall* recent);
    static ActivityListEvent* createCallStartedEvent(Call* call);
    static ActivityListEvent* createCallEndedEvent(Call* call);
    static ActivityListEvent* createCallSingleContactStatusChangedEvent(Call* call);
    static ActivityListEvent* createPositionChangedEvent(ActivityListItem* item);
    static ActivityListEvent* createPromoteEvent(ActivityListItem* item);
    // Any type, for tests of the drain's guards.
    static ActivityListEvent* createEvent(int32_t type);
    ~ActivityListEvent() override;

    int32_t getType() const { return m_type; }
    ActivityListItem* getItem() const { return m_item; }
    ACTIVITY_LIST_POSITION getPosition() const { return m_position; }
    ACTIVITY_LIST_POSITION getOldPosition() const { return m_oldPosition; }

    // What a report names, for the list's drain (not referenced).
    Contact* getContact() const { return m_contact; }
    MeetRoom* getMeetRoom() const { return m_meetRoom; }
    RecentCall* getRecentCall() const { return m_recent; }
    Call* getCall() const { return m_call; }
    // The drain, events mutex held: the item the report landed on, and where the item went
    // (the report then becomes the UI's event of that move).
    void landOn(ActivityListItem* item) { m_item = item; }
    void setPositions(ACTIVITY_LIST_POSITION old, ACTIVITY_LIST_POSITION now)
    {
        m_oldPosition = old;
        m_position = now;
    }
    void becomeEvent(EVENT_TYPE type) { m_type = type; }

private:
    ActivityListEvent(int32_t type, Contact* contact, MeetRoom* meetroom, RecentCall* recent,
                      Call* call);

    int32_t m_type;                     // changes while the drain places the item
    ActivityListItem* m_item = nullptr; // not referenced
    ACTIVITY_LIST_POSITION m_position = ACTIVITY_LIST_POSITION_NONE;
    ACTIVITY_LIST_POSITION m_oldPosition = ACTIVITY_LIST_POSITION_NONE;
    Contact* m_contact;
    MeetRoom* m_meetRoom;
    RecentCall* m_recent;
    Call* m_call;
};

class ActivityListEnumerator
{
public:
    virtual ~ActivityListEnumerator() = default;
    virtual bool item(ActivityListItem* item) = 0;
};

class ActivityList : public Model
{
public:
    // Listed items are live models, so the hub releases the list only once none is left.
    explicit ActivityList(ModelHub* user) : Model(user, false) {}
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    // Reports (events mutex held).
    void contactMessage(Contact* contact);
    void contactDestroyed(Contact* contact);
    void promote(Contact* contact);
    void meetroomMessage(MeetRoom* meetroom);
    void meetroomDestroyed(MeetRoom* meetroom);
    void meetRoomCallAdded(MeetRoom* meetroom, Call* call);
    void callStarted(Call* call);
    void callEnded(Call* call);
    void callSingleContactStatusChanged(Call* call);
    void callMessage(Call* call);
    void recentCallAdded(RecentCall* recent);
    void recentCallRemoved(RecentCall* recent);
    void recentCallInfoChanged(RecentCall* recent);
    void moveItem(ActivityListItem* item);
    // Scheduled calls never reach the list: both stop the program.
    void scheduledCallAdded(ScheduledCall* scheduled);
    void scheduledCallRemoved(ScheduledCall* scheduled);

    // Queries (events mutex held): the current section first, then the recent one.
    ActivityListItem* findContact(Contact* contact) const;
    ActivityListItem* findMeetRoom(MeetRoom* meetroom) const;
    ActivityListItem* findRecent(RecentCall* recent) const;
    ActivityListItem* findCall(Call* call) const;
    ActivityListItem* findScheduled(ScheduledCall* scheduled) const;
    bool itemInListAlready(ActivityListItem* item) const;

    // Views (UI thread). A null enumerator only counts.
    unsigned enumerateUpcomingItems(ActivityListEnumerator* enumerator) const;
    unsigned enumerateCurrentItems(ActivityListEnumerator* enumerator) const;
    unsigned enumerateRecentItems(ActivityListEnumerator* enumerator) const;

    // UI thread: the next outward event, or null; the caller deletes it with the events mutex
    // held.
    ActivityListEvent* processEvent();

    // Events mutex held: an item's contact changed (keeps findContact's index).
    void itemContactChanged(ActivityListItem* item, Contact* old, Contact* now);

private:
    using Section = std::set<ActivityListItem*>;

    void queue(ActivityListEvent* event);
    ActivityListItem* newItem();
    // The drain's handling of one report; false when the report is dropped.
    bool apply(ActivityListEvent* event);
    void applyCallStarted(ActivityListEvent* event);
    bool applySingleContactChanged(ActivityListEvent* event);
    // True when the item's section changed (the event is then handed to the UI).
    bool place(ActivityListEvent* event);
    Section* sectionOf(ACTIVITY_LIST_POSITION position);
    ACTIVITY_LIST_POSITION positionOf(ActivityListItem* item) const;
    bool listHolds(ActivityListItem* item) const;
    template <typename Match> ActivityListItem* findFirst(Match match) const;

    Section m_upcoming;
    Section m_current;
    Section m_recent;
    // Every live item by its contact, so that findContact needs no scan (mostly one item).
    struct ContactItems
    {
        ActivityListItem* first = nullptr;
        std::vector<ActivityListItem*> more;
    };
    std::unordered_map<Contact*, ContactItems> m_itemsByContact;
};

ActivityList* createActivityList(ModelHub* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
