// ActivityList: the home screen's conversations: upcoming, current and recent activity.
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class ActivityListEvent : public TypedModelEvent
{
public:
    explicit ActivityListEvent(int32_t type) : TypedModelEvent(type) {}
};

class Call;
class Contact;
class MeetRoom;

class ActivityList : public Model
{
public:
    explicit ActivityList(UserModels* user) : Model(user, false) {}
    // Events mutex held: a contact's chat gained a message or became current; its history was
    // cleared; it is to move to the top of its section.
    void contactMessage(Contact* contact);
    void contactDestroyed(Contact* contact);
    void promote(Contact* contact);
    // Events mutex held: a meetroom's or a call's board gained a message; a call of a meetroom
    // came up; a meetroom left the meetroom list.
    void meetroomMessage(MeetRoom* meetroom);
    void callMessage(Call* call);
    void meetRoomCallAdded(MeetRoom* meetroom, Call* call);
    void meetroomDestroyed(MeetRoom* meetroom);
    const std::string& getModelName() const override
    {
        static const std::string name("ActivityList");
        return name;
    }
};

ActivityList* createActivityList(UserModels* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
