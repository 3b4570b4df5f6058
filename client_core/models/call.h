// Call: the model of one conference as this client sees it. Declared here with what the hub
// creates it from; the call's behaviour is built on top.
#pragma once

#include "client_core/models/server_object.h"

namespace ClientCore {
namespace ZvControl {
class ConferenceListEntryInterface;
class DeviceListEntryInterface;
} // namespace ZvControl

namespace Models {

struct CallCreateParameters;

class Call : public ServerObject
{
public:
    // At most one pointer is set.
    struct CreateAttributes
    {
        const CallCreateParameters* createParameters;
        const ZvControl::DeviceListEntryInterface* deviceListEntry;
        const ZvControl::ConferenceListEntryInterface* conferenceListEntry;
    };

    Call(UserModels* user, const CreateAttributes* attributes)
        : ServerObject(user, OBJECT_TYPE_CALL)
    {
    }
    const std::string& getModelName() const override
    {
        static const std::string name("Call");
        return name;
    }
};

Call* createCall(UserModels* user, const ReferenceDetails& details,
                 const Call::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
