// The roster list's implementation (see roster_list_interface.h for its use): the roster's
// event handler, the receiver of the presence that the models hand over, and the handler of its
// own disco#info requests. Capabilities learnt from disco#info answers are cached (and handed to
// the store) only when their XEP-0115 hash checks out, so a peer cannot poison the services of
// another client that announces the same capabilities key.
#pragma once

#include "client_core/xmpp/roster_list_interface.h"
#include "protocols/xmpp/roster.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct ZvMutex;

namespace ClientCore {
namespace Xmpp {

class RosterListResource : public RosterListResourceInterface
{
public:
    explicit RosterListResource(std::string resourceId) : m_resourceId(std::move(resourceId)) {}

    ::Xmpp::PRESENCE_STATE getPresence() const override { return m_presence; }
    std::string getResourceId() const override { return m_resourceId; }
    uint64_t getServices() const override { return m_services; }
    ::Xmpp::CLIENT_TYPE getClientType() const override { return m_clientType; }

    ::Xmpp::PRESENCE_STATE m_presence = ::Xmpp::PRESENCE_STATE_NONE;
    signed char m_priority = 0;
    std::string m_status;
    uint64_t m_services = 0;
    ::Xmpp::CLIENT_TYPE m_clientType = ::Xmpp::CLIENT_TYPE_UNKNOWN;
    std::string m_resourceId;
};

struct RosterListGroup
{
    std::string m_name;
    unsigned m_id;
};

class RosterListEntry : public RosterListEntryInterface
{
public:
    explicit RosterListEntry(std::string jid) : m_jid(std::move(jid)) {}

    ::Xmpp::PRESENCE_STATE getPresence() const override;
    ::Xmpp::CLIENT_TYPE getClientType() const override;
    std::string getJid() const override { return m_jid; }
    uint64_t getServices() const override;
    void enumerateResources(RosterListEntryEnumerator* enumerator) const override;

    std::string m_jid;
    std::map<std::string, std::unique_ptr<RosterListResource>> m_resources;
    std::vector<RosterListGroup*> m_groups;
    ::Xmpp::ROSTER_SUBSCRIPTION m_subscription = ::Xmpp::ROSTER_SUBSCRIPTION_NONE;
};

class RosterList : public RosterListInterface,
                   public ::Xmpp::ServiceDiscoveryResponseHandler,
                   public ::Xmpp::RosterEventHandler
{
public:
    static const unsigned MAX_BARE_JID = 256;
    static const unsigned MAX_FULL_JID = 321;
    static const unsigned MAX_CAPS_NODE = 166;

    RosterList(RosterListEventHandler* handler, ::Xmpp::ClientInterface* client,
               RosterListDataStore* store);

    // RosterListInterface.
    void destroy() override;
    void setLogging(bool enable) override { m_logging = enable; }
    void addUser(const char* jid, const char* name) override;
    void removeUser(const char* jid) override;
    void presenceReceived(const char* bareJid, unsigned long bareJidLength, const char* resource,
                          unsigned long resourceLength, const ::Xmpp::PresenceData* presence,
                          const ::Xmpp::CapsData* caps) override;
    void enumerateOurResources(RosterListEntryEnumerator* enumerator) override;
    void enumerateEntries(RosterListEnumerator* enumerator) override;
    bool findOurResource(const char* resource, unsigned long length) override;
    bool findResource(char* out, unsigned long size, const char* jid, unsigned long length,
                      uint64_t mask) override;
    uint64_t getServiceMask(const char* jid, unsigned long length) override;

    // Xmpp::RosterEventHandler.
    void groupAdded(const char* name, unsigned long length, unsigned id) override;
    void rosterParticipantAdded(const char* jid, unsigned long length,
                                ::Xmpp::ROSTER_SUBSCRIPTION subscription, unsigned* groupIds,
                                unsigned long groupCount) override;
    void rosterParticipantRemoved(const char* jid, unsigned long length) override;
    void rosterListComplete() override;
    void xmppConnectionUp() override;
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override;

    // Xmpp::ServiceDiscoveryResponseHandler: answers to this list's disco#info requests.
    void infoReceived(const char* from, unsigned long fromLength, const char* node,
                      unsigned long nodeLength, const ::Xmpp::ServiceDiscoveryIdentity* identities,
                      unsigned identityCount, const ::Xmpp::ServiceDiscoveryFeature* features,
                      unsigned featureCount) override;
    void itemReceived(const char*, unsigned long, const char*, unsigned long, const char*,
                      unsigned long, const char*, unsigned long, const char*,
                      unsigned long) override
    {
    }
    void errorReceived() override { requestAnswered(); }
    void allItemsReceived(const char*, unsigned long, const char*, unsigned long) override
    {
        requestAnswered();
    }

    bool logging() const { return m_logging; }

private:
    struct CachedCapabilities
    {
        uint64_t services;
        ::Xmpp::CLIENT_TYPE clientType;
    };

    ~RosterList() override;

    bool lookUpCapabilitiesLocked(const std::string& key, CachedCapabilities* out);
    CachedCapabilities describe(const ::Xmpp::ServiceDiscoveryIdentity* identities,
                                unsigned identityCount,
                                const ::Xmpp::ServiceDiscoveryFeature* features,
                                unsigned featureCount);
    bool isOurBareJid(const char* jid, unsigned long length) const;
    void clearEntriesLocked();
    void requestAnswered();

    RosterListEventHandler* m_handler;
    RosterListDataStore* m_store;
    ::Xmpp::ClientInterface* m_client;
    ::Xmpp::RosterInterface* m_roster;
    ZvMutex* m_rosterListMutex;
    std::map<unsigned, std::unique_ptr<RosterListGroup>> m_groups;
    std::map<std::string, std::unique_ptr<RosterListEntry>> m_entries;
    std::unique_ptr<RosterListEntry> m_localRosterListEntry;
    std::map<std::string, CachedCapabilities> m_capabilities;
    unsigned m_requestsInFlight;
    bool m_destroyPending;
    bool m_logging;
};

} // namespace Xmpp
} // namespace ClientCore
