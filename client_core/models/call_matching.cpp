// A call's single remote contact and its search match.
#include "client_core/models/call.h"

#include "client_core/models/contact.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace Models {

Contact* Call::getContact() const
{
    if (!zv_guid_null(&m_meetroomGuid))
        return nullptr;
    // The participant list keeps the picture's slots filled from the first three remote
    // participants (first, third, second): exactly one filled slot is a one-to-one call.
    const CallPictureParameters& picture = m_pictureParameters;
    if (!picture.contacts[0] || picture.contacts[1] || picture.contacts[2])
        return nullptr;
    return picture.contacts[0];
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
