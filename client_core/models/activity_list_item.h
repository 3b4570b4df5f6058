// ActivityListItem: one conversation of the activity list: at most one call, one contact and
// one meetroom, and any number of recent calls, from which it derives its timestamp (its latest
// activity), the section it belongs in, and what the views show.
//
// How to use (the activity list does this, on the UI thread with the events mutex held):
// 1. createActivityListItem(user, {list, ...}, &attributes); fill it with the immediate setters
//    and recalculateTimestamp() while it is not yet on the list.
// 2. Afterwards the setters queue their change (immediate false); processEvent applies it on
//    the UI thread, recalculates the timestamp and asks the list to place the item again.
// Reaches the hub through: HubEvents, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"

#include <cstdint>
#include <set>

namespace ClientCore {
namespace Models {

class Call;
class Contact;
class MeetRoom;
class RecentCall;
class RecentCallEnumerator;
class ScheduledCall;
struct CallPictureParameters;

enum ACTIVITY_LIST_POSITION {
    ACTIVITY_LIST_POSITION_NONE = 0, // not on the list
    ACTIVITY_LIST_POSITION_UPCOMING = 1,
    ACTIVITY_LIST_POSITION_CURRENT = 2,
    ACTIVITY_LIST_POSITION_RECENT = 3,
};

// One change of an item, or its new timestamp. Every model it carries is referenced.
class ActivityListItemEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_INFO_CHANGED = 0,
        EVENT_TYPE_TIMESTAMP_CHANGED = 1,
    };
    static ActivityListItemEvent* createContactChangedEvent(Contact* contact);
    static ActivityListItemEvent* createCallChangedEvent(Call* call);
    static ActivityListItemEvent* createMeetRoomChangedEvent(MeetRoom* meetroom);
    static ActivityListItemEvent* createRecentAddedEvent(RecentCall* recent);
    static ActivityListItemEvent* createRecentRemovedEvent(RecentCall* recent);
    static ActivityListItemEvent* createTimestampChangedEvent(long timestamp);
    ~ActivityListItemEvent() override;

    int64_t getTimestamp() const { return m_timestamp; }
    // The recent call the event adds; null otherwise (also for a removal).
    RecentCall* getRecentCall() const { return m_recentAdded ? m_recent : nullptr; }

    // What an info change carries, for the item that applies it: each kind it changes with the
    // model it names (null: the item lets go of its call, contact or meetroom).
    bool changesCall() const { return m_callChanged; }
    Call* getCall() const { return m_call; }
    bool changesContact() const { return m_contactChanged; }
    Contact* getContact() const { return m_contact; }
    bool changesMeetRoom() const { return m_meetRoomChanged; }
    MeetRoom* getMeetRoom() const { return m_meetRoom; }
    bool addsRecent() const { return m_recentAdded; }
    bool removesRecent() const { return m_recentRemoved; }
    RecentCall* getChangedRecent() const { return m_recent; }

private:
    explicit ActivityListItemEvent(int32_t type);
    // One change: sets the flag, stores the model and references it.
    template <typename M>
    static ActivityListItemEvent* infoChange(bool ActivityListItemEvent::*flag,
                                             M* ActivityListItemEvent::*slot, M* model);

    int64_t m_timestamp = 0;
    bool m_contactChanged = false;
    Contact* m_contact = nullptr;
    bool m_callChanged = false;
    Call* m_call = nullptr;
    bool m_meetRoomChanged = false;
    MeetRoom* m_meetRoom = nullptr;
    bool m_recentAdded = false;
    bool m_recentRemoved = false;
    RecentCall* m_recent = nullptr;
};

class ActivityListItemRecentCallEnumerator
{
public:
    virtual ~ActivityListItemRecentCallEnumerator() = default;
    virtual void recent(RecentCall* recent) = 0;
};

class ActivityListItemScheduledCallEnumerator
{
public:
    virtual ~ActivityListItemScheduledCallEnumerator() = default;
    virtual void scheduled(ScheduledCall* scheduled) = 0;
};

class ActivityListItem : public Model
{
public:
    struct CreateAttributes
    {
    };

    // Events mutex held.
    ActivityListItem(ModelHub* user, const CreateAttributes* attributes);
    ~ActivityListItem() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    // Events mutex held. Immediate: applied now (only for an item not yet published);
    // otherwise queued and applied by processEvent.
    void setContact(Contact* contact, bool immediate);
    void setCall(Call* call, bool immediate);
    void setMeetRoom(MeetRoom* meetroom, bool immediate);
    void addRecent(RecentCall* recent, bool immediate);
    void removeRecent(RecentCall* recent, bool immediate);
    // Scheduled calls never reach the list: both stop the program.
    void addScheduled(ScheduledCall* scheduled, bool immediate);
    void removeScheduled(ScheduledCall* scheduled, bool immediate);
    void recalculateTimestamp();
    ACTIVITY_LIST_POSITION getDesiredPosition() const;

    // Matching, for the list's finds (events mutex held).
    bool matchesCall(Call* call) const;
    bool matchesMeetRoom(MeetRoom* meetroom) const;
    bool matchesContact(Contact* contact) const { return m_contact == contact; }
    bool matchesRecent(RecentCall* recent) const;
    bool matchesRecentExactly(RecentCall* recent) const { return m_recentCalls.count(recent) > 0; }
    bool matchesScheduled(ScheduledCall* scheduled) const;

    // The views (UI thread).
    int64_t getTimestamp() const { return m_timestamp; }
    Call* getCall() const { return m_call; }
    Contact* getContact() const { return m_contact; }
    MeetRoom* getMeetRoom() const { return m_meetRoom; }
    // The first recent call's; empty (0) without recent calls.
    bool getDisplayName(char* out, unsigned long size) const;
    const CallPictureParameters* getPictureParameters() const;
    bool getConfiguredGuid(ZvGuid* out, char* uri, unsigned long size) const;
    unsigned enumerateParticipants(RecentCallEnumerator* enumerator) const;
    unsigned enumerateRecentCalls(ActivityListItemRecentCallEnumerator* enumerator) const;
    unsigned enumerateScheduledCalls(ActivityListItemScheduledCallEnumerator* enumerator) const;
    bool matchesSearchString(const char* text) const;

    // UI thread: the next event for the views, or null; the caller deletes it with the events
    // mutex held.
    ActivityListItemEvent* processEvent();

    // The list's own record of the section that holds the item (events mutex held): the list
    // moves the item between its sections' sets and notes where it put it.
    ACTIVITY_LIST_POSITION listedIn() const { return m_listedIn; }
    void setListedIn(ACTIVITY_LIST_POSITION position) { m_listedIn = position; }

private:
    // Events mutex held; true when something changed.
    bool applyInfoChanged(const ActivityListItemEvent* event);
    void storeContact(Contact* contact);
    void storeCall(Call* call);
    void storeMeetRoom(MeetRoom* meetroom);
    void insertRecent(RecentCall* recent);
    void eraseRecent(RecentCall* recent);
    RecentCall* firstRecent() const;

    // What the meetroom's message board tells the item.
    static bool meetRoomHasMessages(const MeetRoom* meetroom);
    static int64_t meetRoomNewestMessageTime(const MeetRoom* meetroom);
    static bool meetRoomMatchesSearch(const MeetRoom* meetroom, const char* text);

    // The section whose set holds the item, kept by the list beside its sets.
    ACTIVITY_LIST_POSITION m_listedIn = ACTIVITY_LIST_POSITION_NONE;
    std::set<ScheduledCall*> m_scheduledCalls; // never filled
    Call* m_call;
    Contact* m_contact;
    MeetRoom* m_meetRoom;
    std::set<RecentCall*> m_recentCalls;
    int64_t m_timestamp;
};

ActivityListItem* createActivityListItem(ModelHub* user, const ReferenceDetails& details,
                                         const ActivityListItem::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
