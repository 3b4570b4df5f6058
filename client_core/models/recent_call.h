// RecentCall: one entry of the user's call history as the server keeps it on the user's
// recent-calls node. It knows its participants as contacts, its times, whether it was answered,
// its direction, and the configured GUID and URI of its conference, through which it finds the
// live call and meetroom. Apart from its membership in activity-list items it never changes
// after construction.
//
// How to use:
// 1. createRecentCall(user, details, {itemId, &entry}) with the events mutex held (the hub does
//    this for every item of its recent-calls node), then addToContacts(): the participants'
//    contacts learn of the call through events that reference it, which the constructor
//    cannot do while the desktop part of the object is not built yet.
// 2. The readers and getDisplayName on the UI thread; processEvent drains RecentCallEvent
//    (RECENT_CALL_EVENT_INFO_CHANGED once its conference is known).
// Reaches the hub through: HubEvents, ModelFinder, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/call.h"
#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/schedule_messages.h"

#include <set>
#include <string>
#include <vector>

namespace ClientCore {
namespace Models {

class ActivityListItem;
class Contact;
class MeetRoom;

class RecentCallEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        RecentCallEventInfoChanged = 0, // the call and meetroom can now be found
    };
    explicit RecentCallEvent(int32_t type) : TypedModelEvent(type) {}
};

struct RecentCallParticipant
{
    Contact* contact; // referenced by the recent call
    std::string name;
    bool everConnected;
};

class RecentCallEnumerator
{
public:
    virtual ~RecentCallEnumerator() = default;
    virtual void participant(const RecentCallParticipant* participant) = 0;
};

class RecentCall : public Model
{
public:
    struct CreateAttributes
    {
        const char* itemId;
        const ZvManagementClientMessages::RecentInvitationListEntry* entry;
    };

    // Events mutex held.
    RecentCall(ModelHub* user, const CreateAttributes* attributes);
    // Events mutex held; no activity-list item may hold it any more.
    ~RecentCall() override;

    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    // Seconds since the epoch.
    int64_t getStartTime() const { return m_startTime; }
    int64_t getEndTime() const { return m_endTime; }
    bool getAccepted() const { return m_accepted; }
    // 0 incoming, 1 outgoing, 2 self.
    uint32_t getDirection() const { return m_direction; }
    // Whether any participant ever connected.
    bool getAnyParticipantsAccepted() const { return m_anyParticipantsAccepted; }
    // Null without participants.
    const CallPictureParameters* getPictureParameters() const;
    const std::string& getItemId() const { return m_id; }
    uint32_t getParticipantCount() const { return m_participantCount; }

    // The one other participant's contact, else null.
    Contact* getContact() const;
    // The live call of the configured GUID, and its meetroom; null when unknown.
    Call* getCall() const;
    MeetRoom* getMeetRoom() const;
    // The GUID and the conference URI (bounded by size); true when the GUID is not null.
    bool getConfiguredGuid(ZvGuid* out, char* uri, unsigned long size) const;
    bool getDisplayName(char* out, unsigned long size) const;
    // A null enumerator only counts.
    unsigned enumerateParticipants(RecentCallEnumerator* enumerator) const;
    bool matchesSearchString(const char* text) const;
    // A configured GUID decides alone; without one, the same participant contacts in any order.
    // Deliberately one-sided: a call without a GUID may equal one with.
    bool isEqual(const RecentCall* other) const;

    // Events mutex held, once after creation: tells every participant's contact.
    void addToContacts();

    // Events mutex held: the activity-list items that hold this call.
    void addedToActivityListItem(ActivityListItem* item);
    void removedFromActivityListItem(ActivityListItem* item);
    bool inActivityListItem() const { return !m_activityListItems.empty(); }
    bool inActivityListItem(ActivityListItem* item) const
    {
        return m_activityListItems.count(item) != 0;
    }

    // Events mutex held: the conference of the configured GUID has appeared.
    void infoChanged();
    // UI thread: the next event, or null; the caller deletes it with the events mutex held.
    RecentCallEvent* processEvent();

private:
    void computePictureParameters();

    std::set<ActivityListItem*> m_activityListItems;
    std::string m_id;
    ZvGuid m_configuredGuid;
    std::string m_conferenceUri;
    std::string m_name;
    bool m_accepted;
    uint32_t m_direction;
    CallPictureParameters m_pictureParameters;
    int64_t m_startTime;
    int64_t m_endTime;
    std::vector<RecentCallParticipant> m_participants;
    uint32_t m_participantCount;
    bool m_anyParticipantsAccepted;
    bool m_oneToOne; // the server counted two participants
    bool m_addedToContacts;
};

RecentCall* createRecentCall(ModelHub* user, const ReferenceDetails& details,
                             const RecentCall::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
