// ContactList: the contacts the UI shows as one list (the user's saved contacts, the recent
// contacts). Contacts enter and leave through addContact and removeContact, which only queue
// events; the set changes when the UI thread applies them, so the UI sees the list change in
// the order of the events it receives.
// Reaches the hub through: HubEvents (model_hub.h).
#pragma once

#include "client_core/models/model.h"

#include <set>

namespace ClientCore {
namespace Models {

class Contact;

// An add (0) or a remove (1) of one contact; holds a reference on the contact while it lives.
class ContactListEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_ADD = 0,
        EVENT_TYPE_REMOVE = 1,
    };
    ContactListEvent(EVENT_TYPE type, Contact* contact);
    ~ContactListEvent() override;
    Contact* getContact() const { return m_contact; }

private:
    Contact* m_contact;
};

class ContactListEnumerator
{
public:
    virtual ~ContactListEnumerator() = default;
    virtual void contact(Contact* contact) = 0;
};

class ContactList : public Model
{
public:
    struct CreateAttributes
    {
        const char* name; // used by the desktop; the core does not keep it
    };

    ContactList(ModelHub* user, const CreateAttributes* attributes);
    // Releases the contacts still in the set (events mutex held).
    ~ContactList() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override
    {
        static const std::string name("ContactList");
        return name;
    }

    // Events mutex held (any thread). The list's reference on the contact is taken at once.
    void addContact(Contact* contact);
    void removeContact(Contact* contact);
    // UI thread; a null enumerator only counts.
    unsigned enumerateContacts(ContactListEnumerator* enumerator) const;
    bool contains(Contact* contact) const { return m_contacts.count(contact) != 0; }
    // UI thread: the next event that changes the set, applied (the caller deletes it with the
    // events mutex held), or null. A second add of a member and a remove of a stranger are
    // swallowed.
    ContactListEvent* processEvent();

private:
    std::set<Contact*> m_contacts;
};

ContactList* createContactList(ModelHub* user, const ReferenceDetails& details,
                               const ContactList::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
