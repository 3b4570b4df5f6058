#include "client_core/models/contact_list.h"

#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"

namespace ClientCore {
namespace Models {

ContactListEvent::ContactListEvent(EVENT_TYPE type, Contact* contact)
    : TypedModelEvent(type), m_contact(contact)
{
    referenceModelImpl(m_contact, __FILE__, __LINE__);
}

ContactListEvent::~ContactListEvent()
{
    releaseModelImpl(m_contact, __FILE__, __LINE__);
}

ContactList::ContactList(ModelHub* user, const CreateAttributes*) : Model(user, false) {}

ContactList::~ContactList()
{
    for (Contact* contact : m_contacts) {
        contact->removedFromList(this);
        contact->signalRelease(this, __FILE__, __LINE__);
    }
}

void ContactList::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Num contacts %u\n", static_cast<unsigned>(m_contacts.size()));
}

void ContactList::addContact(Contact* contact)
{
    iMustHaveEventsMutexLocked();
    contact->signalReference(this, __FILE__, __LINE__);
    contact->addedToList(this);
    pushEventImpl(new ContactListEvent(ContactListEvent::EVENT_TYPE_ADD, contact), __FILE__,
                  __LINE__);
}

void ContactList::removeContact(Contact* contact)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new ContactListEvent(ContactListEvent::EVENT_TYPE_REMOVE, contact), __FILE__,
                  __LINE__);
}

unsigned ContactList::enumerateContacts(ContactListEnumerator* enumerator) const
{
    if (enumerator)
        for (Contact* contact : m_contacts)
            enumerator->contact(contact);
    return static_cast<unsigned>(m_contacts.size());
}

ContactListEvent* ContactList::processEvent()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    for (;;) {
        ContactListEvent* event;
        {
            EventsLock lock(user->eventsMutex());
            event = popEvent<ContactListEvent>();
        }
        if (!event)
            return nullptr;
        Contact* contact = event->getContact();
        if (event->getType() == ContactListEvent::EVENT_TYPE_ADD) {
            EventsLock lock(user->eventsMutex());
            if (m_contacts.insert(contact).second) {
                // A remove applied since addContact took the list off the contact's back-links.
                contact->addedToList(this);
                return event;
            }
            contact->signalRelease(this, __FILE__, __LINE__);
            delete event;
            continue;
        }
        if (event->getType() == ContactListEvent::EVENT_TYPE_REMOVE) {
            EventsLock lock(user->eventsMutex());
            if (m_contacts.erase(contact) != 0) {
                contact->removedFromList(this);
                contact->signalRelease(this, __FILE__, __LINE__);
                return event;
            }
            delete event;
            continue;
        }
        return event;
    }
}

} // namespace Models
} // namespace ClientCore
