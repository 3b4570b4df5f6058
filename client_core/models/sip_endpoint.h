// SipEndpoint: a room video system or phone the user registered with the server as a resource.
#pragma once

#include "client_core/models/server_object.h"
#include "protocols/zv_management_client_messages/configured_resource_messages.h"

#include <string>

namespace ClientCore {
namespace ZvControl {
class SipEndpointListEntryInterface;
}

namespace Models {

struct SipEndpointCreateParameters
{
    uint32_t m_resourceType; // 0 SIP, 1 RDP
    char m_name[256];
    ZvManagementClientMessages::SipConnectionParameters m_sip;
};

class SipEndpoint : public ServerObject
{
public:
    struct CreateAttributes
    {
        const ZvControl::SipEndpointListEntryInterface* entry; // null for a new endpoint
    };

    SipEndpoint(UserModels* user, const CreateAttributes* attributes)
        : ServerObject(user, OBJECT_TYPE_RESOURCE)
    {
    }
    const std::string& getModelName() const override
    {
        static const std::string name("SipEndpoint");
        return name;
    }
    // The URI.
    const std::string& getUniqueIdentifier() const { return m_uri; }

protected:
    std::string m_uri;
};

SipEndpoint* createSipEndpoint(UserModels* user, const ReferenceDetails& details,
                               const SipEndpoint::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
