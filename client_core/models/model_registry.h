// ModelRegistry: the hub's sets of models, which a model enters as it is made and leaves as it
// goes, and the standing lists the hub made at its start. Lock rule: every function is called
// with the events mutex held, except the standing lists' readers, which need no lock (the lists
// live as long as the hub).
#pragma once

#include <functional>
#include <string>

namespace ClientCore {
namespace Models {

class ActivityList;
class Call;
class Contact;
class ContactList;
class GenericEndpoint;
class LocalVideoSourceList;
class MeetRoom;
class PairingSession;
class ServerObject;
class ServerObjectList;
class SipEndpoint;
class Tavrin;

class ModelRegistry
{
public:
    virtual void enterCall(Call* call) = 0;
    virtual void leaveCall(Call* call) = 0;
    virtual void forEachCall(const std::function<void(Call*)>& visit) const = 0;
    virtual void enterSipEndpoint(SipEndpoint* endpoint) = 0;
    virtual void leaveSipEndpoint(SipEndpoint* endpoint) = 0;
    virtual void enterGenericEndpoint(GenericEndpoint* endpoint) = 0;
    virtual void leaveGenericEndpoint(GenericEndpoint* endpoint) = 0;
    virtual void enterContact(Contact* contact) = 0;
    // The contact's methods changed: its entries in the contact index follow.
    virtual void reindexContact(Contact* contact) = 0;
    virtual void leaveContact(Contact* contact) = 0;
    // The first tavrin under a JID keeps its place; leaving removes every entry naming it.
    virtual void enterTavrin(const std::string& jid, Tavrin* tavrin) = 0;
    virtual void leaveTavrin(Tavrin* tavrin) = 0;
    // Keyed by GUID text; the first session of a key keeps its place, and a session leaves
    // only its own entry.
    virtual void enterPairingSession(const std::string& key, PairingSession* session) = 0;
    virtual void leavePairingSession(const std::string& key, PairingSession* session) = 0;
    // Keyed by the meetroom's GUID text.
    virtual void enterMeetroom(MeetRoom* meetroom) = 0;
    virtual void leaveMeetroom(MeetRoom* meetroom) = 0;
    // The list of local video sources is going.
    virtual void forgetLocalVideoSourceList(LocalVideoSourceList* list) = 0;
    // Puts a SIP endpoint on the list its kind belongs to.
    virtual void addToAppropriateList(SipEndpoint* endpoint) = 0;

    // The standing lists (no lock).
    virtual Contact* getSelfContact() const = 0;
    virtual ContactList* getContactList() const = 0;
    virtual ContactList* getRecentContactsList() const = 0;
    virtual ActivityList* getActivityList() const = 0;
    virtual ServerObjectList* getCallList() const = 0;
    virtual ServerObjectList* getResourceList() const = 0;
    virtual ServerObjectList* getSipEndpointList() const = 0;
    // The generic endpoint list in that mode, else the SIP endpoint list.
    virtual ServerObjectList* getEndpointList() const = 0;
    virtual LocalVideoSourceList* getExtendedVideoSources() const = 0;

protected:
    ~ModelRegistry() = default;
};

} // namespace Models
} // namespace ClientCore
