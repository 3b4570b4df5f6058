// A call's single remote contact and its search match.
#include "client_core/models/call.h"

#include "client_core/models/contact.h"
#include "client_core/models/meetroom.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace Models {

Contact* Call::getContact() const
{
    if (!zv_guid_null(&m_meetroomGuid))
        return nullptr;
    // The participant list's drain fills the picture's slots from the remote participations it
    // knows (local ones left out): exactly one filled slot is one remote participation.
    const CallPictureParameters& picture = m_pictureParameters;
    if (!picture.contacts[0] || picture.contacts[1] || picture.contacts[2])
        return nullptr;
    return picture.contacts[0];
}

bool Call::matchesSearchString(const char* text) const
{
    if (m_meetRoom && m_meetRoom->matchesSearchString(text))
        return true;
    if (Contact* contact = getContact())
        if (contact->matchesSearchString(text))
            return true;
    return text && zv_string_compare_case_insensitive(getName(), text) == 0;
}

} // namespace Models
} // namespace ClientCore
