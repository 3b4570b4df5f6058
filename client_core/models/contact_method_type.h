// How a contact can be reached, and the classification of URIs and invitation types into it.
#pragma once

#include "protocols/zv_management_client_messages/management_common_records.h"

namespace ClientCore {
namespace Models {

enum CONTACT_METHOD_TYPE {
    CONTACT_METHOD_TYPE_UNKNOWN = 0,
    CONTACT_METHOD_TYPE_XMPP = 1,
    CONTACT_METHOD_TYPE_SIP = 2,
    CONTACT_METHOD_TYPE_PHONE = 3,
    CONTACT_METHOD_TYPE_EMAIL = 4,
    CONTACT_METHOD_TYPE_MEETING = 5,
};

// Tests the schemes "sip:", "xmpp:", "phone:", "mailto:" in that order (case-sensitive). On a
// match sets the type, moves *uri past the scheme and returns true; otherwise sets
// CONTACT_METHOD_TYPE_UNKNOWN and returns false.
bool typeFromUri(const char** uri, CONTACT_METHOD_TYPE* type);
// Invitation types 1 to 4 map onto the same numbers; anything else is unknown.
CONTACT_METHOD_TYPE typeFromInvitationType(ZvManagementClientMessages::INVITATION_TYPE type);
// Types 0 to 4 map onto the same numbers; a meeting has no invitation type (asserted).
ZvManagementClientMessages::INVITATION_TYPE invitationTypeFromType(CONTACT_METHOD_TYPE type);

} // namespace Models
} // namespace ClientCore
