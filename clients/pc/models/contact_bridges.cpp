#include "clients/pc/models/contact_bridges.h"

#include "clients/pc/models/bridge_support.h"

namespace PcClient {
namespace Models {

Contact::Contact(ClientCore::Models::UserModels* user,
                 const ClientCore::Models::ReferenceDetails& details,
                 const ClientCore::Models::Contact::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::Contact(user, attributes)
{
    moveToApplicationThread(this);
}

Contact::~Contact() = default;

bool Contact::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void Contact::event()
{
    postModelEvent(this);
}

void Contact::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void Contact::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void Contact::emitEventSignals(ClientCore::Models::ContactEvent* event)
{
    // Presence is what every contact list shows; the other kinds come with the contact's
    // pictures and chat.
    if (event->getEventType() == ClientCore::Models::ContactEvent::EVENT_TYPE_PRESENCE_CHANGED)
        Q_EMIT signalPresenceChanged(event->getPresence(), event->getClientType());
}

void Contact::clearCachedPictures()
{
    ClientCore::Models::Contact::clearCachedPictures();
}

ContactList::ContactList(ClientCore::Models::UserModels* user,
                         const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::ContactList::CreateAttributes* attributes)
    : ModelBase(details), ClientCore::Models::ContactList(user, attributes)
{
    moveToApplicationThread(this);
}

ContactList::~ContactList() = default;

bool ContactList::event(QEvent* e)
{
    return takeModelEvent(this, e);
}

void ContactList::event()
{
    postModelEvent(this);
}

void ContactList::userModelsReference(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReferenceEvent(details);
}

void ContactList::userModelsRelease(const ClientCore::Models::ReferenceDetails& details)
{
    createUserModelsReleaseEvent(details);
}

void ContactList::emitEventSignals(ClientCore::Models::ContactListEvent*) {}

} // namespace Models
} // namespace PcClient

namespace ClientCore {
namespace Models {

Contact* createContact(UserModels* user, const ReferenceDetails& details,
                       const Contact::CreateAttributes* attributes)
{
    return new PcClient::Models::Contact(user, details, attributes);
}

ContactList* createContactList(UserModels* user, const ReferenceDetails& details,
                               const ContactList::CreateAttributes* attributes)
{
    return new PcClient::Models::ContactList(user, details, attributes);
}

} // namespace Models
} // namespace ClientCore
