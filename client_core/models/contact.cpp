#include "client_core/models/contact.h"

namespace ClientCore {
namespace Models {

Contact::Contact(UserModels* user, const CreateAttributes* attributes)
    : Model(user, false), m_local(attributes && attributes->localDisplayName),
      m_server(attributes && attributes->server)
{
    if (m_local)
        m_displayName = attributes->localDisplayName;
}

void Contact::setNamesFromServer(const char* first, const char* last, const char* display)
{
    iMustHaveEventsMutexLocked();
    m_firstName = first;
    m_lastName = last;
    pushEventImpl(new ContactDisplayNameChangedEvent(display), __FILE__, __LINE__);
}

void Contact::clearNames()
{
    m_firstName.clear();
    m_lastName.clear();
    m_displayName.clear();
}

void Contact::messageReceived(::Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength,
                              char* subject, unsigned long subjectLength, long timeStamp)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(
        new ContactMessageReceivedEvent(type, body, bodyLength, subject, subjectLength, timeStamp),
        __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
