// The hub's receivers of the server's lists, the roster, presence and messages. Each receiver
// waits for the hub's constructor to finish and does nothing once the hub is being destroyed;
// what a list entry does to the models is built on top of this gate.
#include "client_core/models/user_models.h"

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
void UserModels::subscriptionRequest(const char*, unsigned long, const char*, unsigned long) {}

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
void UserModels::contactAdded(ClientCore::Xmpp::RosterListEntryInterface*) {}
void UserModels::contactRemoved(ClientCore::Xmpp::RosterListEntryInterface*) {}
void UserModels::contactOnline(ClientCore::Xmpp::RosterListEntryInterface*) {}
void UserModels::contactOffline(ClientCore::Xmpp::RosterListEntryInterface*) {}
void UserModels::contactModified(ClientCore::Xmpp::RosterListEntryInterface*) {}

void UserModels::rosterListReceived()
{
    zv_mutex_lock(m_eventsMutex, __FILE__, __LINE__);
    m_rosterReceived = true;
    zv_mutex_unlock(m_eventsMutex, __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
