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

// The activity list's events about a call (codes 11 to 13); the call is referenced while the
// event lives.
class ActivityListCallEvent : public ActivityListEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_CALL_STARTED = 11,
        EVENT_TYPE_CALL_ENDED = 12,
        EVENT_TYPE_CALL_SINGLE_CONTACT_STATUS_CHANGED = 13,
    };
    ActivityListCallEvent(EVENT_TYPE type, Call* call);
    ~ActivityListCallEvent() override;
    Call* getCall() const { return m_call; }

private:
    Call* m_call;
};

class ActivityList : public Model
{
public:
    explicit ActivityList(UserModels* user) : Model(user, false) {}
    // Events mutex held: a contact's chat gained a message or became current; its history was
    // cleared; it is to move to the top of its section.
    void contactMessage(Contact* contact);
    void contactDestroyed(Contact* contact);
    void promote(Contact* contact);
    // Events mutex held: a call started, ended, or became or stopped being one-to-one.
    void callStarted(Call* call);
    void callEnded(Call* call);
    void callSingleContactStatusChanged(Call* call);
    const std::string& getModelName() const override
    {
        static const std::string name("ActivityList");
        return name;
    }
};

ActivityList* createActivityList(UserModels* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
