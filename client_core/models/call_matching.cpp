// A call's single remote contact and its search match.
#include "client_core/models/call.h"

#include "client_core/models/call_participation.h"
#include "client_core/models/contact.h"
#include "client_core/models/participant_list.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace Models {

Contact* Call::getContact() const
{
    if (!zv_guid_null(&m_meetroomGuid) || m_participantList == nullptr)
        return nullptr;
    // The one remote participation among all the list knows; local ones are this user's.
    Contact* only = nullptr;
    for (CallParticipation* participation : m_participantList->knownParticipants()) {
        if (participation->isLocal())
            continue;
        if (only != nullptr)
            return nullptr;
        only = participation->getContact();
        if (only == nullptr)
            return nullptr;
    }
    return only;
}

bool Call::matchesSearchString(const char* text) const
{
    if (Contact* contact = getContact())
        if (contact->matchesSearchString(text))
            return true;
    return text && zv_string_compare_case_insensitive(getName(), text) == 0;
}

} // namespace Models
} // namespace ClientCore
