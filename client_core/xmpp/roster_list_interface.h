// The roster list as the client-core models see it: the contacts of the user's roster with
// their resources, each resource's presence and the services it offers, plus the user's own
// resources; the events it reports; the store of entity capabilities that the desktop core keeps
// on disk.
//
// How to use (the models' hub does this):
// 1. list = createRosterList(handler, client, store) once; store may be null.
// 2. Hand every received presence to list->presenceReceived(...).
// 3. The handler hears contactAdded / contactRemoved / contactOnline / contactOffline /
//    contactModified / rosterListReceived on the XMPP receive thread, with the list's lock held:
//    it must not call back into the list from there.
// 4. list->destroy() instead of delete; the list goes once its last disco#info answer is in.
#pragma once

#include "protocols/xmpp/service_discovery.h"
#include "protocols/xmpp/xmpp_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Xmpp {
class ClientInterface;
struct PresenceData;
struct CapsData;
} // namespace Xmpp

namespace ClientCore {
namespace Xmpp {

// One resource of a JID.
class RosterListResourceInterface
{
public:
    virtual ~RosterListResourceInterface() = default;
    virtual ::Xmpp::PRESENCE_STATE getPresence() const = 0;
    virtual std::string getResourceId() const = 0;
    // Bits of the local service table (see Xmpp::CommonInterface::getServiceDiscoveryMask).
    virtual uint64_t getServices() const = 0;
    virtual ::Xmpp::CLIENT_TYPE getClientType() const = 0;
};

class RosterListEntryEnumerator
{
public:
    virtual ~RosterListEntryEnumerator() = default;
    virtual void resource(RosterListResourceInterface* resource) = 0;
};

// One roster item.
class RosterListEntryInterface
{
public:
    virtual ~RosterListEntryInterface() = default;
    // The highest state of its resources, 0 without resources.
    virtual ::Xmpp::PRESENCE_STATE getPresence() const = 0;
    // The highest client type of its resources.
    virtual ::Xmpp::CLIENT_TYPE getClientType() const = 0;
    virtual std::string getJid() const = 0;
    // The services of all its resources OR-ed.
    virtual uint64_t getServices() const = 0;
    // In resource-id order.
    virtual void enumerateResources(RosterListEntryEnumerator* enumerator) const = 0;
};

class RosterListEnumerator
{
public:
    virtual ~RosterListEnumerator() = default;
    virtual void entry(RosterListEntryInterface* entry) = 0;
};

// Implemented by the client-core models. Every call is made on the XMPP receive thread while
// the list holds its lock; the entry is only valid during the call.
class RosterListEventHandler
{
public:
    virtual ~RosterListEventHandler() = default;
    virtual void contactAdded(RosterListEntryInterface* entry) = 0;
    // The entry is deleted right after the call.
    virtual void contactRemoved(RosterListEntryInterface* entry) = 0;
    virtual void contactOnline(RosterListEntryInterface* entry) = 0;
    virtual void contactOffline(RosterListEntryInterface* entry) = 0;
    virtual void contactModified(RosterListEntryInterface* entry) = 0;
    // The roster fetch of this connection is complete.
    virtual void rosterListReceived() = 0;
};

// The identities and features of one capabilities key ("<caps node>#<ver>").
struct EntityCapabilities
{
    std::vector<::Xmpp::ServiceDiscoveryIdentity> identities;
    std::vector<::Xmpp::ServiceDiscoveryFeature> features;
};

// The persistent store of entity capabilities (the desktop core keeps it in a cache file). The
// list only stores sets whose capabilities hash it has verified.
class RosterListDataStore
{
public:
    virtual ~RosterListDataStore() = default;
    virtual void storeEntityCapabilities(const std::string& key,
                                         const EntityCapabilities& capabilities) = 0;
    // True with *capabilities filled in when the key is held.
    virtual bool loadEntityCapabilities(const std::string& key,
                                        EntityCapabilities* capabilities) = 0;
};

class RosterListInterface
{
public:
    // Ends the list; it is deleted once no disco#info answer is outstanding.
    virtual void destroy() = 0;
    virtual void setLogging(bool enable) = 0;
    // Adds jid to the roster and asks jid for a presence subscription.
    virtual void addUser(const char* jid, const char* name) = 0;
    virtual void removeUser(const char* jid) = 0;
    // One presence: bareJid and resource as the presence receiver hands them over (resource
    // null or empty when the sender had none).
    virtual void presenceReceived(const char* bareJid, unsigned long bareJidLength,
                                  const char* resource, unsigned long resourceLength,
                                  const ::Xmpp::PresenceData* presence,
                                  const ::Xmpp::CapsData* caps) = 0;
    // The user's own resources, under the list's lock.
    virtual void enumerateOurResources(RosterListEntryEnumerator* enumerator) = 0;
    // Every entry in bare-JID order, under the list's lock.
    virtual void enumerateEntries(RosterListEnumerator* enumerator) = 0;
    // Whether the user's own account has that resource online.
    virtual bool findOurResource(const char* resource, unsigned long length) = 0;
    // A full JID of jid offering every service of mask (the named resource for a full JID, else
    // the best of the bare JID's resources), written terminated into out.
    virtual bool findResource(char* out, unsigned long size, const char* jid, unsigned long length,
                              uint64_t mask) = 0;
    // The services of a full JID, or of all resources of a bare JID OR-ed; 0 when not held.
    virtual uint64_t getServiceMask(const char* jid, unsigned long length) = 0;

protected:
    virtual ~RosterListInterface() = default;
};

// The list of client; store may be null. Returns null when it cannot be made.
RosterListInterface* createRosterList(RosterListEventHandler* handler,
                                      ::Xmpp::ClientInterface* client, RosterListDataStore* store);

} // namespace Xmpp
} // namespace ClientCore
