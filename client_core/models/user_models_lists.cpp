// The hub's receivers of the roster, presence, messages and the favourites. Each list receiver
// waits for the hub's constructor to finish and does nothing once the hub is being destroyed.
#include "client_core/models/user_models.h"

#include "client_core/models/contact.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/list_receiver_gate.h"
#include "client_core/models/user_models_events.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_management_client_messages/contact_messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ClientCore {
namespace Models {

namespace {
// The gate, and the contact of a roster entry's JID (null when none).
class RosterContact
{
public:
    RosterContact(UserModels* user, ZvMutex* eventsMutex,
                  ClientCore::Xmpp::RosterListEntryInterface* entry)
        : m_gate(user, eventsMutex), m_contact(nullptr)
    {
        if (m_gate.open())
            m_contact =
                user->findContact(CONTACT_METHOD_TYPE_XMPP, entry->getJid().c_str(), 0, nullptr);
    }
    Contact* contact() const { return m_contact; }

private:
    ListReceiverGate m_gate;
    Contact* m_contact;
};
} // namespace

// Roster, presence and messages.
void UserModels::subscriptionRequest(const char* from, unsigned long fromLength, const char*,
                                     unsigned long)
{
    EventsLock lock(m_eventsMutex);
    Contact* contact =
        findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP, from, fromLength,
                            CONTACT_METHOD_SOURCE_CONTACT_LIST, nullptr, nullptr);
    // The sender is outside data: an address that is no JID makes no contact.
    if (!contact) {
        zv_printf("Subscription request from an invalid JID dropped\n");
        return;
    }
    contact->subscriptionRequested();
    contact->signalRelease(this, __FILE__, __LINE__);
}

void UserModels::presenceReceived(const char* jid, unsigned long jidLength, const char* resource,
                                  unsigned long resourceLength,
                                  const ::Xmpp::PresenceData* presence,
                                  const ::Xmpp::CapsData* caps)
{
    if (m_rosterList)
        m_rosterList.load()->presenceReceived(jid, jidLength, resource, resourceLength, presence,
                                              caps);
    if (!jid || !presence || presence->state != 0)
        return;
    EventsLock lock(m_eventsMutex);
    if (Contact* contact = findContact(CONTACT_METHOD_TYPE_XMPP, jid, jidLength, nullptr))
        contact->resourceOffline(resource, resourceLength);
}

void UserModels::messageReceived(const char* from, unsigned long fromLength, const char*,
                                 unsigned long, const char*, unsigned long, ::Xmpp::CHAT_TYPE type,
                                 char* body, unsigned long bodyLength, char* subject,
                                 unsigned long subjectLength, const char* thread,
                                 unsigned long threadLength, long timeStamp)
{
    const char* bare = nullptr;
    unsigned long bareLength = 0;
    const char* resource = nullptr;
    unsigned long resourceLength = 0;
    if (from)
        ::Xmpp::splitJid(&bare, &bareLength, &resource, &resourceLength, from, fromLength);
    EventsLock lock(m_eventsMutex);
    Contact* contact =
        bare && bareLength
            ? findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP, bare,
                                  bareLength, CONTACT_METHOD_SOURCE_CONTACT_LIST, nullptr, nullptr)
            : nullptr;
    // The sender is outside data: an address that is no JID makes no contact.
    if (!contact) {
        zv_printf("Chat message from an invalid JID dropped\n");
        std::free(body);
        std::free(subject);
        return;
    }
    contact->messageReceived(type, body, bodyLength, subject, subjectLength, resource,
                             resourceLength, thread, threadLength, timeStamp);
    contact->signalRelease(this, __FILE__, __LINE__);
}

void UserModels::chatStateReceived(const char*, unsigned long, ::Xmpp::CHAT_STATE) {}
void UserModels::contactAdded(ClientCore::Xmpp::RosterListEntryInterface* entry)
{
    ListReceiverGate gate(this, m_eventsMutex);
    if (!gate.open())
        return;
    const std::string jid = entry->getJid();
    Contact* contact = findContact(CONTACT_METHOD_TYPE_XMPP, jid.c_str(), 0, nullptr);
    if (contact) {
        // One hub reference per contact on the roster.
        if (!contact->isOnRoster())
            contact->signalReference(this, __FILE__, __LINE__);
        contact->update(entry);
        return;
    }
    m_creatingContactFromList = true;
    contact = createContactInternal({this, __FILE__, __LINE__});
    contact->addMethod("", CONTACT_METHOD_TYPE_XMPP, CONTACT_METHOD_SOURCE_ROSTER, jid);
    contact->update(entry);
    contact->updateUserPicture();
    m_contactList->addContact(contact);
    m_creatingContactFromList = false;
}

void UserModels::contactRemoved(ClientCore::Xmpp::RosterListEntryInterface* entry)
{
    RosterContact found(this, m_eventsMutex, entry);
    if (!found.contact() || !found.contact()->isOnRoster())
        return;
    found.contact()->remove(entry);
    found.contact()->signalRelease(this, __FILE__, __LINE__);
}

void UserModels::contactOnline(ClientCore::Xmpp::RosterListEntryInterface* entry)
{
    updateRosterContact(entry, false);
}

void UserModels::contactOffline(ClientCore::Xmpp::RosterListEntryInterface* entry)
{
    updateRosterContact(entry, false);
}

void UserModels::contactModified(ClientCore::Xmpp::RosterListEntryInterface* entry)
{
    updateRosterContact(entry, true);
}

void UserModels::updateRosterContact(ClientCore::Xmpp::RosterListEntryInterface* entry,
                                     bool onlyOnRoster)
{
    RosterContact found(this, m_eventsMutex, entry);
    Contact* contact = found.contact();
    // Presence of an item the hub never made a contact for (the roster reports what the server
    // sends): dropped instead of trusted.
    if (!contact) {
        if (!onlyOnRoster)
            zv_printf("Roster presence for an unknown contact dropped\n");
        return;
    }
    if (onlyOnRoster && !contact->isOnRoster())
        return;
    contact->update(entry);
}

void UserModels::rosterListReceived()
{
    {
        EventsLock lock(m_eventsMutex);
        m_rosterReceived = true;
    }
    addDirectoryContactsToRoster();
}

void UserModels::addDirectoryContactsToRoster()
{
    // Directory contacts the user kept before the roster arrived join it now.
    ClientCore::Xmpp::RosterListInterface* roster = m_rosterList.load();
    if (!roster)
        return; // construction calls again once the roster list exists
    std::vector<std::pair<std::string, std::string>> additions;
    {
        EventsLock lock(m_eventsMutex);
        if (!m_rosterReceived)
            return;
        for (Contact* contact : m_contacts) {
            ContactMethod* xmpp = contact->getContactMethod(CONTACT_METHOD_TYPE_XMPP);
            if (!xmpp || (xmpp->getSource() & CONTACT_METHOD_SOURCE_DIRECTORY) == 0 ||
                (xmpp->getSource() & CONTACT_METHOD_SOURCE_ROSTER) != 0 ||
                ::Xmpp::validateJid(xmpp->getAddress().c_str(), true) ==
                    ::Xmpp::JID_VALIDITY_INVALID)
                continue;
            additions.emplace_back(xmpp->getAddress(), contact->getDisplayName());
        }
    }
    for (const auto& addition : additions)
        roster->addUser(addition.first.c_str(), addition.second.c_str());
}

// The favourites.
namespace {
// The first contact a new favourites entry names: an XMPP address of the entry that some
// contact has, else any address of the entry on a contact without an entry of its own.
Contact* contactOfEntry(UserModels* user, const ZvManagementClientMessages::Contact* entry)
{
    const uint32_t count = entry->m_methodCount < ZvManagementClientMessages::CONTACT_MAX_METHODS
                               ? entry->m_methodCount
                               : uint32_t(ZvManagementClientMessages::CONTACT_MAX_METHODS);
    for (uint32_t i = 0; i < count; ++i) {
        const ZvManagementClientMessages::ContactMethod& method = entry->m_methods[i];
        if (method.m_type != ZvManagementClientMessages::INVITATION_TYPE_XMPP)
            continue;
        const std::string address(method.m_value, strnlen(method.m_value, sizeof(method.m_value)));
        if (Contact* contact =
                user->findContact(CONTACT_METHOD_TYPE_XMPP, address.c_str(), 0, nullptr))
            return contact;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const ZvManagementClientMessages::ContactMethod& method = entry->m_methods[i];
        const std::string address(method.m_value, strnlen(method.m_value, sizeof(method.m_value)));
        Contact* contact =
            user->findContact(typeFromInvitationType(method.m_type), address.c_str(), 0, nullptr);
        if (contact && contact->getFavouriteListGuids().empty())
            return contact;
    }
    return nullptr;
}
} // namespace

void UserModels::FavouriteListEventHandler::contactAdded(
    const ZvManagementClientMessages::Contact* entry)
{
    UserModels* user = m_user;
    std::string rosterJid;
    std::string rosterName;
    {
        ListReceiverGate gate(user, user->m_eventsMutex);
        if (!gate.open())
            return;
        bool byListGuid = false;
        Contact* contact = user->findContact(&entry->m_guid, &byListGuid);
        if (!contact)
            contact = contactOfEntry(user, entry);
        if (!contact) {
            user->m_creatingContactFromList = true;
            contact = user->createContactInternal({this, __FILE__, __LINE__});
            contact->updateSynchronous(entry);
            user->m_contactList->addContact(contact);
            user->m_creatingContactFromList = false;
        } else {
            contact->update(entry);
            if (!byListGuid)
                contact->signalReference(this, __FILE__, __LINE__);
        }
        ContactMethod* xmpp = contact->getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (user->m_rosterReceived && !contact->isOnRoster() && xmpp &&
            ::Xmpp::validateJid(xmpp->getAddress().c_str(), true) != ::Xmpp::JID_VALIDITY_INVALID) {
            rosterJid = xmpp->getAddress();
            rosterName = contact->getDisplayName();
        }
    }
    // The roster list sends its requests without the models' lock.
    if (!rosterJid.empty() && user->m_rosterList)
        user->m_rosterList.load()->addUser(rosterJid.c_str(), rosterName.c_str());
}

void UserModels::FavouriteListEventHandler::contactRemoved(const ZvGuid* guid)
{
    ListReceiverGate gate(m_user, m_user->m_eventsMutex);
    if (!gate.open())
        return;
    bool byListGuid = false;
    Contact* contact = m_user->findContact(guid, &byListGuid);
    // The server's list may name an entry no contact took (or one only asked for): dropped.
    if (!contact || !byListGuid) {
        zv_printf("Contact list removal for an unknown entry dropped\n");
        return;
    }
    contact->removeContact(guid);
    contact->signalRelease(this, __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
