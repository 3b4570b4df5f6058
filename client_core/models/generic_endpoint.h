// Endpoint and GenericEndpoint: one interface over tavrins and SIP endpoints, used only in the
// hub's generic endpoint mode (off in this program).
#pragma once

#include "client_core/models/server_object.h"

#include <string>

namespace ClientCore {
namespace ZvControl {
class SipEndpointListEntryInterface;
class TavrinListEntryInterface;
} // namespace ZvControl

namespace Models {

enum ENDPOINT_TYPE {
    ENDPOINT_TYPE_SIP = 0,
    ENDPOINT_TYPE_TAVRIN = 1,
};

class Endpoint
{
public:
    virtual ~Endpoint() = default;
};

struct EndpointCreateParameters;

class GenericEndpoint : public ServerObject, public Endpoint
{
public:
    struct CreateAttributes
    {
        ENDPOINT_TYPE type;
        const ZvControl::TavrinListEntryInterface* tavrinEntry;
        const ZvControl::SipEndpointListEntryInterface* resourceEntry;
    };
    // What findEndpoint searches by.
    struct SearchAttributes
    {
        ENDPOINT_TYPE type;
        std::string jid;
        ZvGuid configuredGuid;
    };

    GenericEndpoint(UserModels* user, const CreateAttributes* attributes)
        : ServerObject(user, OBJECT_TYPE_RESOURCE)
    {
    }
    const std::string& getModelName() const override
    {
        static const std::string name("GenericEndpoint");
        return name;
    }
    const std::string& getJid() const { return m_jid; }

protected:
    std::string m_jid;
};

// The desktop returns null.
GenericEndpoint* createEndpoint(UserModels* user, const ReferenceDetails& details,
                                const GenericEndpoint::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
