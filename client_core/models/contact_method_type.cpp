#include "client_core/models/contact_method_type.h"

#include "common/zv_environment/zv_assert.h"

#include <cstring>

namespace ClientCore {
namespace Models {

namespace {
struct SchemeType
{
    const char* scheme;
    CONTACT_METHOD_TYPE type;
};
const SchemeType kSchemes[] = {
    {"sip:", CONTACT_METHOD_TYPE_SIP},
    {"xmpp:", CONTACT_METHOD_TYPE_XMPP},
    {"phone:", CONTACT_METHOD_TYPE_PHONE},
    {"mailto:", CONTACT_METHOD_TYPE_EMAIL},
};
} // namespace

bool typeFromUri(const char** uri, CONTACT_METHOD_TYPE* type)
{
    for (const SchemeType& entry : kSchemes) {
        const size_t length = std::strlen(entry.scheme);
        if (std::strncmp(*uri, entry.scheme, length) == 0) {
            *type = entry.type;
            *uri += length;
            return true;
        }
    }
    *type = CONTACT_METHOD_TYPE_UNKNOWN;
    return false;
}

CONTACT_METHOD_TYPE typeFromInvitationType(ZvManagementClientMessages::INVITATION_TYPE type)
{
    if (type >= ZvManagementClientMessages::INVITATION_TYPE_XMPP &&
        type <= ZvManagementClientMessages::INVITATION_TYPE_EMAIL)
        return static_cast<CONTACT_METHOD_TYPE>(type);
    return CONTACT_METHOD_TYPE_UNKNOWN;
}

ZvManagementClientMessages::INVITATION_TYPE invitationTypeFromType(CONTACT_METHOD_TYPE type)
{
    if (type >= CONTACT_METHOD_TYPE_UNKNOWN && type <= CONTACT_METHOD_TYPE_EMAIL)
        return static_cast<ZvManagementClientMessages::INVITATION_TYPE>(type);
    ZV_ASSERT(0);
    return ZvManagementClientMessages::INVITATION_TYPE_UNKNOWN;
}

} // namespace Models
} // namespace ClientCore
