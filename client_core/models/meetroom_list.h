// MeetRoomList: the user's meetrooms as one list.
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class MeetRoomListEvent : public TypedModelEvent
{
public:
    explicit MeetRoomListEvent(int32_t type) : TypedModelEvent(type) {}
};

class MeetRoomList : public Model
{
public:
    explicit MeetRoomList(UserModels* user) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("MeetRoomList");
        return name;
    }
};

MeetRoomList* createMeetRoomList(UserModels* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
