// The activity list's hooks for contacts. The list keeps no items yet: a contact's activity is
// recorded on the contact (its history and activity time), which the list reads once it
// builds its items.
#include "client_core/models/activity_list.h"

#include "client_core/models/call.h"

namespace ClientCore {
namespace Models {

void ActivityList::contactMessage(Contact*)
{
    iMustHaveEventsMutexLocked();
}

void ActivityList::contactDestroyed(Contact*)
{
    iMustHaveEventsMutexLocked();
}

void ActivityList::promote(Contact*)
{
    iMustHaveEventsMutexLocked();
}

ActivityListCallEvent::ActivityListCallEvent(EVENT_TYPE type, Call* call)
    : ActivityListEvent(type), m_call(call)
{
    referenceModelImpl(m_call, __FILE__, __LINE__);
}

ActivityListCallEvent::~ActivityListCallEvent()
{
    releaseModelImpl(m_call, __FILE__, __LINE__);
}

void ActivityList::callStarted(Call* call)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new ActivityListCallEvent(ActivityListCallEvent::EVENT_TYPE_CALL_STARTED, call),
                  __FILE__, __LINE__);
}

void ActivityList::callEnded(Call* call)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new ActivityListCallEvent(ActivityListCallEvent::EVENT_TYPE_CALL_ENDED, call),
                  __FILE__, __LINE__);
}

void ActivityList::callSingleContactStatusChanged(Call* call)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new ActivityListCallEvent(
                      ActivityListCallEvent::EVENT_TYPE_CALL_SINGLE_CONTACT_STATUS_CHANGED, call),
                  __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
