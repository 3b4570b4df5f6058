// TavrinList: the room devices (tavrins) the user may pair with.
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class TavrinListEvent : public TypedModelEvent
{
public:
    explicit TavrinListEvent(int32_t type) : TypedModelEvent(type) {}
};

class TavrinList : public Model
{
public:
    explicit TavrinList(UserModels* user) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("TavrinList");
        return name;
    }
};

TavrinList* createTavrinList(UserModels* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
