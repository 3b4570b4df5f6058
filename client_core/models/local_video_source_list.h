// LocalVideoSourceList: the windows and monitors the user may share.
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class LocalVideoSourceListEvent : public TypedModelEvent
{
public:
    explicit LocalVideoSourceListEvent(int32_t type) : TypedModelEvent(type) {}
};

class LocalVideoSourceList : public Model
{
public:
    explicit LocalVideoSourceList(UserModels* user) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("LocalVideoSourceList");
        return name;
    }
};

LocalVideoSourceList* createLocalVideoSourceList(UserModels* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
