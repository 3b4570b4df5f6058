// The activity list's hooks for contacts, meetrooms and calls. The list keeps no items yet: a
// contact's activity is recorded on the contact (its history and activity time), which the list
// reads once it builds its items.
#include "client_core/models/activity_list.h"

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

void ActivityList::meetroomMessage(MeetRoom*)
{
    iMustHaveEventsMutexLocked();
}

void ActivityList::callMessage(Call*)
{
    iMustHaveEventsMutexLocked();
}

void ActivityList::meetRoomCallAdded(MeetRoom*, Call*)
{
    iMustHaveEventsMutexLocked();
}

void ActivityList::meetroomDestroyed(MeetRoom*)
{
    iMustHaveEventsMutexLocked();
}

} // namespace Models
} // namespace ClientCore
