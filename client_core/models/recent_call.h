// RecentCall: one entry of the user's call history.
#pragma once

#include "client_core/models/model.h"

namespace ZvManagementClientMessages {
struct RecentInvitationListEntry;
}

namespace ClientCore {
namespace Models {

class RecentCallEvent : public TypedModelEvent
{
public:
    explicit RecentCallEvent(int32_t type) : TypedModelEvent(type) {}
};

class RecentCall : public Model
{
public:
    struct CreateAttributes
    {
        const char* itemId;
        const ZvManagementClientMessages::RecentInvitationListEntry* entry;
    };

    RecentCall(UserModels* user, const CreateAttributes* attributes) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("RecentCall");
        return name;
    }
};

RecentCall* createRecentCall(UserModels* user, const ReferenceDetails& details,
                             const RecentCall::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
