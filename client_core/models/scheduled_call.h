// ScheduledCall: a call the user schedules for later.
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

struct ScheduleParameters;

class ScheduledCallEvent : public TypedModelEvent
{
public:
    explicit ScheduledCallEvent(int32_t type) : TypedModelEvent(type) {}
};

class ScheduledCall : public Model
{
public:
    struct CreateAttributes
    {
        const ScheduleParameters* parameters;
    };

    ScheduledCall(UserModels* user, const CreateAttributes* attributes) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("ScheduledCall");
        return name;
    }
};

ScheduledCall* createScheduledCall(UserModels* user, const ReferenceDetails& details,
                                   const ScheduledCall::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
