// The hub's receivers of the server's lists, the roster, presence and messages. Each receiver
// waits for the hub's constructor to finish and does nothing once the hub is being destroyed;
// what a list entry does to the models is built on top of this gate.
#include "client_core/models/user_models.h"

#include "client_core/models/contact.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/events_lock.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"

#include <cstdlib>

namespace ClientCore {
namespace Models {

namespace {
// Events mutex first, then the destroying mutex (kept while the receiver runs).
class ListReceiverGate
{
public:
    ListReceiverGate(UserModels* user, ZvMutex* eventsMutex)
        : m_user(user), m_eventsMutex(eventsMutex)
    {
        zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
        m_open = m_user->waitForInitialisationCompleteAndCheckDestroying();
    }
    ~ListReceiverGate()
    {
        if (m_open)
            m_user->unlockDestroyingMutex();
        zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
    }
    bool open() const { return m_open; }

private:
    UserModels* m_user;
    ZvMutex* m_eventsMutex;
    bool m_open;
};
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

void UserModels::conferenceListServerChanged(const char*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::conferenceAdded(ZvControl::ConferenceListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::conferenceRemoved(ZvControl::ConferenceListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::conferenceModified(ZvControl::ConferenceListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::meetroomListServerChanged(const char*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::meetroomAdded(ZvControl::MeetroomListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::meetroomRemoved(ZvControl::MeetroomListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::meetroomModified(ZvControl::MeetroomListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::tavrinListServerChanged(const char*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::tavrinAdded(const ZvControl::TavrinListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::tavrinRemoved(const ZvControl::TavrinListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::tavrinModified(const ZvControl::TavrinListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::deviceListServerChanged(const char*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::deviceAdded(ZvControl::DeviceListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::deviceRemoved(ZvControl::DeviceListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::deviceModified(ZvControl::DeviceListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::pairingSessionAdded(const ZvTavrinMessages::PairingSession*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::pairingSessionRemoved(const ZvTavrinMessages::PairingSession*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::recentAdded(const char*,
                             const ZvManagementClientMessages::RecentInvitationListEntry*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::resourceListServerChanged(const char*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::resourceAdded(ZvControl::SipEndpointListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::resourceRemoved(ZvControl::SipEndpointListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}
void UserModels::resourceModified(ZvControl::SipEndpointListEntryInterface*)
{
    ListReceiverGate gate(this, m_eventsMutex);
}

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
        m_rosterList->presenceReceived(jid, jidLength, resource, resourceLength, presence, caps);
}

void UserModels::messageReceived(const char*, unsigned long, const char*, unsigned long,
                                 const char*, unsigned long, ::Xmpp::CHAT_TYPE, char* body,
                                 unsigned long, char* subject, unsigned long, const char*,
                                 unsigned long, long)
{
    // The handler owns the texts.
    std::free(body);
    std::free(subject);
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
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    m_rosterReceived = true;
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
