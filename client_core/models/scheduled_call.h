// ScheduledCall: asks the server to schedule a conference for later and invites contacts into
// it. Creation sends the schedule request at once; the answer carries the scheduled
// conference's GUID. Invitations made before the answer wait in the model
// (invitePendingParticipants sends them once the GUID is known).
//
// How to use:
// 1. UserModels::scheduleCall(details, &parameters): the hub creates the model under the events
//    mutex (the request goes out from the constructor) and, still under the mutex, calls
//    holdUntilScheduled(): the request's handler keeps the model until the answer (a
//    constructor cannot reference the object it builds).
// 2. invite / cancel on the UI thread; getScheduledGuid tells whether the answer has come.
// Reaches the hub through: HubEvents, HubSession (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"

#include <cstdint>
#include <set>
#include <vector>

namespace ClientCore {
namespace Models {

class Contact;
class MeetRoom;

// What UserModels::scheduleCall receives.
struct CallScheduleParameters
{
    uint64_t startTime; // seconds since the epoch
    uint64_t endTime;
    char name[256];
    char passcode[16];
    MeetRoom* meetroom; // may be null
};

// A plain record: no operation of the model queues one today.
class ScheduledCallEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_INFO_CHANGED = 0,
        EVENT_TYPE_PARTICIPANT_ADDED = 1,
        EVENT_TYPE_PARTICIPANT_REMOVED = 2,
    };
    static ScheduledCallEvent* createInfoChangedEvent();
    static ScheduledCallEvent* createParticipantAddedEvent(Contact* participant);
    static ScheduledCallEvent* createParticipantRemovedEvent(Contact* participant);
    int32_t getType() const { return m_type; }
    Contact* getParticipant() const { return m_participant; }

private:
    ScheduledCallEvent(int32_t type, Contact* participant)
        : m_type(type), m_participant(participant)
    {
    }
    int32_t m_type;
    Contact* m_participant; // not referenced
};

class ScheduledCall : public Model
{
public:
    struct CreateAttributes
    {
        const CallScheduleParameters* parameters;
    };

    // Events mutex held: sends the schedule request.
    ScheduledCall(ModelHub* user, const CreateAttributes* attributes);
    ~ScheduledCall() override;
    const std::string& getModelName() const override;

    // UI thread. While unscheduled the contacts are kept (true); afterwards each is invited at
    // once and the last invitation's result returned (false for none).
    bool invite(Contact** contacts, unsigned count);
    // False for a contact without a default method; the request's own result is not looked at.
    bool performInvite(Contact* contact);
    // Invites every kept contact once the GUID is known; the kept list stays.
    void invitePendingParticipants();
    void uninvite(Contact** contacts, unsigned count);
    // Scheduled: sends the cancellation and returns whether it went; unscheduled: true.
    bool cancel();
    bool isEqual(const ScheduledCall* other) const;
    bool matchesSearchString(const char* text) const;
    // UI thread: the oldest record of the model's own list, or null; the caller deletes it.
    ScheduledCallEvent* processEvent();

    // Events mutex held, straight after construction.
    void holdUntilScheduled();
    // Takes the events mutex: a copy of the GUID (null until the answer).
    ZvGuid getScheduledGuid() const;
    unsigned pendingInvitees() const;

private:
    class CallScheduler;

    ZvGuid m_scheduledGuid;
    CallScheduler* m_scheduler; // until the answer
    std::vector<Contact*> m_pendingInvitees;
    std::set<Contact*> m_participants;
    std::vector<ScheduledCallEvent*> m_events;
};

ScheduledCall* createScheduledCall(ModelHub* user, const ReferenceDetails& details,
                                   const ScheduledCall::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
