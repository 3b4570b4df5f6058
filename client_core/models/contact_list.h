// ContactList: the contacts the UI shows as one list (the contact list, the recent contacts).
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class ContactListEvent : public TypedModelEvent
{
public:
    explicit ContactListEvent(int32_t type) : TypedModelEvent(type) {}
};

class ContactList : public Model
{
public:
    struct CreateAttributes
    {
        const char* name; // used by the desktop; the core does not keep it
    };

    ContactList(UserModels* user, const CreateAttributes* attributes) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("ContactList");
        return name;
    }
};

ContactList* createContactList(UserModels* user, const ReferenceDetails& details,
                               const ContactList::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
