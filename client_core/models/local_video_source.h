// LocalVideoSource: one window or monitor the user may share; may be created at any time, also
// while the hub is torn down.
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class LocalVideoSourceEvent : public TypedModelEvent
{
public:
    explicit LocalVideoSourceEvent(int32_t type) : TypedModelEvent(type) {}
};

class LocalVideoSource : public Model
{
public:
    struct CreateAttributes
    {
        uint32_t kind; // 0 window, 1 monitor
        const char* title;
        uint64_t windowId;
        uint32_t monitorId;
        int32_t bounds[4];
    };

    LocalVideoSource(UserModels* user, const CreateAttributes* attributes) : Model(user, true) {}
    const std::string& getModelName() const override
    {
        static const std::string name("LocalVideoSource");
        return name;
    }
};

LocalVideoSource* createLocalVideoSource(UserModels* user, const ReferenceDetails& details,
                                         const LocalVideoSource::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
