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

    // What the hub's active-endpoint handling uses (sip_endpoint_activation.cpp).
    // UI thread, events mutex not held: asks the server to activate or deactivate the resource.
    void activate();
    void deactivate();
    // 3 inactive, 4 active, 5 viewing; lower values while it is being set up.
    uint32_t getResourceState() const { return m_resourceState; }
    bool isConnected() const { return m_connected; }
    // 0 for a phone.
    uint32_t numScreens() const { return m_numScreens; }
    // Set while the endpoint is activated to become the active endpoint.
    void setBecomingActiveEndpoint(bool becoming) { m_becomingActiveEndpoint = becoming; }

protected:
    std::string m_uri;
    uint32_t m_resourceState = 0;
    bool m_connected = false;
    uint32_t m_numScreens = 1;
    bool m_becomingActiveEndpoint = false;
};

SipEndpoint* createSipEndpoint(UserModels* user, const ReferenceDetails& details,
                               const SipEndpoint::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
