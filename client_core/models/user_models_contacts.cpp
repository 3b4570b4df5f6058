// The hub's contacts: finding a contact by address, and creating contacts for the receive side
// and for the UI.
#include "client_core/models/user_models.h"

#include "client_core/models/contact.h"
#include "client_core/models/contact_index.h"
#include "client_core/models/events_lock.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_management_client_messages/directory_messages.h"

#include <cstring>
#include <strings.h>

namespace ClientCore {
namespace Models {

Contact* UserModels::findContact(CONTACT_METHOD_TYPE type, const char* address,
                                 unsigned long length, ContactMethod** matching)
{
    iMustHaveEventsMutexLocked();
    if (!address)
        return nullptr;
    if (type == CONTACT_METHOD_TYPE_XMPP) {
        char bare[257] = "";
        const unsigned long bareLength = m_xmppClient->getBareJid(bare, sizeof(bare));
        const bool own = length == 0
                             ? strcasecmp(address, bare) == 0
                             : length == bareLength && strncasecmp(address, bare, length) == 0;
        if (own && m_selfContact->matchesContactMethod(type, address, length, matching))
            return m_selfContact;
    }
    // Every contact with a method is indexed: without an index no contact has one.
    return m_contactIndex ? m_contactIndex->find(type, address, length, matching) : nullptr;
}

Contact* UserModels::findContactByJid(const char* jid)
{
    EventsLock lock(m_eventsMutex);
    return findContact(CONTACT_METHOD_TYPE_XMPP, jid, 0, nullptr);
}

Contact* UserModels::findOrCreateContact(const ReferenceDetails& details, CONTACT_METHOD_TYPE type,
                                         const char* address, unsigned long length, uint32_t source,
                                         ContactMethod** matching, const char* displayName)
{
    iMustHaveEventsMutexLocked();
    ContactMethod* method = nullptr;
    Contact* contact = findContact(type, address, length, &method);
    if (contact) {
        ZV_ASSERT(method != nullptr);
        contact->signalReference(details.referrer, details.file, details.line);
        method->addSource(source);
        contact->offerDisplayName(displayName);
    } else {
        contact = createContact(details, type, address, length, source, displayName);
        if (contact) {
            ZV_ASSERT(contact->matchesContactMethod(type, address, length, &method));
            // The core count rises again without telling the desktop layer: the caller holds
            // the creation reference itself. A second count for the desktop layer would have no
            // holder, and the contact would outlive the session.
            contact->takeBackCreationReference();
        }
    }
    if (matching)
        *matching = method;
    return contact;
}

Contact* UserModels::findOrCreateContact(const ReferenceDetails& details, const char* uri,
                                         ContactMethod** matching, CONTACT_METHOD_TYPE type)
{
    if (type == CONTACT_METHOD_TYPE_UNKNOWN)
        typeFromUri(&uri, &type);
    EventsLock lock(m_eventsMutex);
    Contact* contact = findOrCreateContact(details, type, uri, 0,
                                           CONTACT_METHOD_SOURCE_CONTACT_LIST, matching, nullptr);
    if (!contact)
        return nullptr;
    // The caller holds the contact through the desktop count alone.
    contact->handOverCreationReference();
    return contact;
}

Contact* UserModels::createContact(const ReferenceDetails& details, CONTACT_METHOD_TYPE type,
                                   const char* address, unsigned long length, uint32_t source,
                                   const char* displayName)
{
    iMustHaveEventsMutexLocked();
    if (!address)
        return nullptr;
    if (length == 0)
        length = std::strlen(address);
    if (type == CONTACT_METHOD_TYPE_XMPP &&
        ::Xmpp::validateJid(address, length, true) != ::Xmpp::JID_VALIDITY_BARE)
        return nullptr;
    Contact* contact = createContactInternal(details);
    contact->handOverCreationReference();
    contact->addMethod("", type, source, std::string(address, length));
    if (displayName && *displayName)
        contact->setInitialDisplayName(displayName);
    contact->updateUserPicture();
    return contact;
}

Contact* UserModels::createContactInternal(const ReferenceDetails& details)
{
    iMustHaveEventsMutexLocked();
    const Contact::CreateAttributes attributes = {nullptr, false};
    return Models::createContact(this, details, &attributes);
}

Contact* UserModels::createContact(const ReferenceDetails& details)
{
    EventsLock lock(m_eventsMutex);
    Contact* contact = createContactInternal(details);
    contact->handOverCreationReference();
    return contact;
}

Contact* UserModels::createContact(const ReferenceDetails& details,
                                   const ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    EventsLock lock(m_eventsMutex);
    Contact* contact = createContactInternal(details);
    contact->update(record);
    contact->handOverCreationReference();
    return contact;
}

Contact* UserModels::findContact(const ZvGuid* guid, bool* byListGuid)
{
    iMustHaveEventsMutexLocked();
    for (Contact* contact : m_contacts) {
        if (contact->isDestroyed())
            continue;
        if (contact->getFavouriteListGuids().count(*guid) != 0) {
            *byListGuid = true;
            return contact;
        }
        if (zv_guids_equal(contact->getPendingGuid(), guid)) {
            *byListGuid = false;
            return contact;
        }
    }
    return nullptr;
}

Contact*
UserModels::findAndUpdateContact(const ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    Contact* found = nullptr;
    {
        EventsLock lock(m_eventsMutex);
        const std::string key(record->m_key, strnlen(record->m_key, sizeof(record->m_key)));
        const std::string jid(record->m_jid, strnlen(record->m_jid, sizeof(record->m_jid)));
        if (!key.empty())
            for (Contact* contact : m_contacts)
                if (!contact->isDestroyed() && contact->getDirectoryKey() == key) {
                    found = contact;
                    break;
                }
        if (!found && !jid.empty())
            for (Contact* contact : m_contacts)
                if (!contact->isDestroyed() &&
                    contact->matchesContactMethod(CONTACT_METHOD_TYPE_XMPP, jid.c_str(), 0,
                                                  nullptr)) {
                    found = contact;
                    break;
                }
        if (!found)
            return nullptr;
        // The stores hear of the change once, after the events mutex is released.
        found->lockDataStore();
        found->update(record);
    }
    found->unlockDataStore();
    return found;
}

} // namespace Models
} // namespace ClientCore
