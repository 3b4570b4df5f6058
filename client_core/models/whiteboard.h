// Whiteboard: one whiteboard document of a meetroom's whiteboard sidekit.
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"

namespace ClientCore {
namespace Models {

class WhiteboardSidekit;

class WhiteboardEvent : public TypedModelEvent
{
public:
    explicit WhiteboardEvent(int32_t type) : TypedModelEvent(type) {}
};

class Whiteboard : public Model
{
public:
    struct CreateAttributes
    {
        WhiteboardSidekit* sidekit; // may be null
        ZvGuid serverGuid;
        ZvGuid remoteVersion;
    };

    Whiteboard(UserModels* user, const CreateAttributes* attributes) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("Whiteboard");
        return name;
    }
};

Whiteboard* createWhiteboard(UserModels* user, const ReferenceDetails& details,
                             const Whiteboard::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
