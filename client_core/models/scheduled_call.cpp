// A scheduled call: the schedule request goes out from the constructor through a CallScheduler,
// which holds the model until the server answers; invitations wait for the answer's GUID.
#include "client_core/models/scheduled_call.h"

#include "client_core/models/contact.h"
#include "client_core/models/contact_method_type.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "client_core/zv_control/schedule_requests.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>
#include <string>

namespace ClientCore {
namespace Models {

// The handler of one schedule request; from the hold until the answer it keeps the model
// referenced.
class ScheduledCall::CallScheduler : public ZvControl::ScheduleConferenceResponseHandler
{
public:
    explicit CallScheduler(ScheduledCall* call) : m_call(call), m_holding(false) {}
    // Events mutex held, straight after the model's construction.
    void hold()
    {
        m_holding = true;
        m_call->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::CreateScheduleResponse* response) override
    {
        {
            EventsLock lock(m_call->getModelHub()->eventsMutex());
            m_call->m_scheduledGuid = response->m_scheduleGuid;
            finish();
        }
        delete this;
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        {
            EventsLock lock(m_call->getModelHub()->eventsMutex());
            finish();
        }
        delete this;
    }

private:
    // Events mutex held.
    void finish()
    {
        m_call->m_scheduler = nullptr;
        if (m_holding)
            m_call->signalRelease(this, __FILE__, __LINE__);
    }

    ScheduledCall* m_call;
    bool m_holding;
};

ScheduledCall::ScheduledCall(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_scheduler(nullptr)
{
    zv_guid_clear(&m_scheduledGuid);
    ZvManagementClientMessages::CreateScheduleRequest request;
    std::memset(&request, 0, sizeof(request));
    if (attributes && attributes->parameters) {
        const CallScheduleParameters* parameters = attributes->parameters;
        request.m_startTime = parameters->startTime;
        request.m_endTime = parameters->endTime;
        if (parameters->meetroom)
            request.m_meetroomGuid = *parameters->meetroom->getGuid();
        zv_string_copy(request.m_name, sizeof(request.m_name), parameters->name,
                       static_cast<unsigned>(strnlen(parameters->name, sizeof(parameters->name))));
        zv_string_copy(
            request.m_passcode, sizeof(request.m_passcode), parameters->passcode,
            static_cast<unsigned>(strnlen(parameters->passcode, sizeof(parameters->passcode))));
    }
    m_scheduler = new CallScheduler(this);
    // A request that cannot be sent gets no answer: its scheduler goes at once and never holds
    // the model.
    if (!ZvControl::scheduleConference(&request, m_scheduler, user->getXmppClient(),
                                       user->managementServerHeld())) {
        delete m_scheduler;
        m_scheduler = nullptr;
    }
}

void ScheduledCall::holdUntilScheduled()
{
    iMustHaveEventsMutexLocked();
    if (m_scheduler)
        m_scheduler->hold();
}

ScheduledCall::~ScheduledCall()
{
    for (Contact* contact : m_pendingInvitees)
        contact->signalRelease(this, __FILE__, __LINE__);
    for (ScheduledCallEvent* event : m_events)
        delete event;
}

const std::string& ScheduledCall::getModelName() const
{
    static const std::string name("ScheduledCall");
    return name;
}

ZvGuid ScheduledCall::getScheduledGuid() const
{
    EventsLock lock(getModelHub()->eventsMutex());
    return m_scheduledGuid;
}

unsigned ScheduledCall::pendingInvitees() const
{
    EventsLock lock(getModelHub()->eventsMutex());
    return static_cast<unsigned>(m_pendingInvitees.size());
}

bool ScheduledCall::invite(Contact** contacts, unsigned count)
{
    {
        EventsLock lock(getModelHub()->eventsMutex());
        if (zv_guid_null(&m_scheduledGuid)) {
            // Kept with a reference: the contact must still be there when it is invited.
            for (unsigned i = 0; i < count; ++i) {
                contacts[i]->signalReference(this, __FILE__, __LINE__);
                m_pendingInvitees.push_back(contacts[i]);
            }
            return true;
        }
    }
    bool result = false;
    for (unsigned i = 0; i < count; ++i)
        result = performInvite(contacts[i]);
    return result;
}

bool ScheduledCall::performInvite(Contact* contact)
{
    ContactMethod* method = contact->getContactMethod();
    if (!method)
        return false;
    ModelHub* user = getModelHub();
    const ZvGuid guid = getScheduledGuid();
    const std::string server = user->managementServer();
    ZvControl::inviteScheduledParticipant(&guid, invitationTypeFromType(method->getType()),
                                          method->getAddress().c_str(), nullptr,
                                          user->getXmppClient(), server.c_str());
    return true;
}

void ScheduledCall::invitePendingParticipants()
{
    std::vector<Contact*> pending;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        if (zv_guid_null(&m_scheduledGuid))
            return;
        pending = m_pendingInvitees;
    }
    for (Contact* contact : pending)
        performInvite(contact);
}

void ScheduledCall::uninvite(Contact**, unsigned) {}

bool ScheduledCall::cancel()
{
    const ZvGuid guid = getScheduledGuid();
    if (zv_guid_null(&guid))
        return true;
    ModelHub* user = getModelHub();
    const std::string server = user->managementServer();
    return ZvControl::cancelConference(&guid, nullptr, user->getXmppClient(), server.c_str());
}

bool ScheduledCall::isEqual(const ScheduledCall* other) const
{
    if (m_participants.size() != other->m_participants.size())
        return false;
    for (Contact* contact : m_participants)
        if (other->m_participants.count(contact) == 0)
            return false;
    return true;
}

bool ScheduledCall::matchesSearchString(const char*) const
{
    return false;
}

ScheduledCallEvent* ScheduledCall::processEvent()
{
    EventsLock lock(getModelHub()->eventsMutex());
    if (m_events.empty())
        return nullptr;
    ScheduledCallEvent* event = m_events.front();
    m_events.erase(m_events.begin());
    return event;
}

ScheduledCallEvent* ScheduledCallEvent::createInfoChangedEvent()
{
    return new ScheduledCallEvent(EVENT_TYPE_INFO_CHANGED, nullptr);
}

ScheduledCallEvent* ScheduledCallEvent::createParticipantAddedEvent(Contact* participant)
{
    return new ScheduledCallEvent(EVENT_TYPE_PARTICIPANT_ADDED, participant);
}

ScheduledCallEvent* ScheduledCallEvent::createParticipantRemovedEvent(Contact* participant)
{
    return new ScheduledCallEvent(EVENT_TYPE_PARTICIPANT_REMOVED, participant);
}

} // namespace Models
} // namespace ClientCore
