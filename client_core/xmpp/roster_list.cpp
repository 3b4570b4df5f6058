#include "client_core/xmpp/roster_list.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/xmpp/xmpp_lock.h"
#include "protocols/xmpp/xmpp_presence.h"

#include <cassert>
#include <cstring>
#include <strings.h>

namespace ClientCore {
namespace Xmpp {

// XMPP_LOCK names the stack's namespace unqualified, which here would mean this one.
#define ROSTER_LIST_LOCK(name) ::Xmpp::ScopedLock name(m_rosterListMutex, __FILE__, __LINE__)

namespace {

const char CAPS_KEY_SEPARATOR = '#';

std::string text(const char* data, unsigned long length)
{
    return data ? std::string(data, length) : std::string();
}

// A JID as the list keys it: the bare JID, and the resource when there is one.
struct JidParts
{
    std::string bare;
    std::string resource;
    bool hasResource;
};

JidParts splitParts(const char* jid, unsigned long length)
{
    const char* bare = nullptr;
    unsigned long bareLength = 0;
    const char* resource = nullptr;
    unsigned long resourceLength = 0;
    ::Xmpp::splitJid(&bare, &bareLength, &resource, &resourceLength, jid, length);
    return JidParts{text(bare, bareLength), text(resource, resourceLength), resource != nullptr};
}

} // namespace

// --- entries ---

::Xmpp::PRESENCE_STATE RosterListEntry::getPresence() const
{
    ::Xmpp::PRESENCE_STATE best = ::Xmpp::PRESENCE_STATE_NONE;
    for (const auto& resource : m_resources)
        if (resource.second->m_presence > best)
            best = resource.second->m_presence;
    return best;
}

::Xmpp::CLIENT_TYPE RosterListEntry::getClientType() const
{
    ::Xmpp::CLIENT_TYPE best = ::Xmpp::CLIENT_TYPE_UNKNOWN;
    for (const auto& resource : m_resources)
        if (resource.second->m_clientType > best)
            best = resource.second->m_clientType;
    return best;
}

uint64_t RosterListEntry::getServices() const
{
    uint64_t services = 0;
    for (const auto& resource : m_resources)
        services |= resource.second->m_services;
    return services;
}

void RosterListEntry::enumerateResources(RosterListEntryEnumerator* enumerator) const
{
    for (const auto& resource : m_resources)
        enumerator->resource(resource.second.get());
}

// --- the list ---

RosterListInterface* createRosterList(RosterListEventHandler* handler,
                                      ::Xmpp::ClientInterface* client, RosterListDataStore* store)
{
    return new RosterList(handler, client, store);
}

RosterList::RosterList(RosterListEventHandler* handler, ::Xmpp::ClientInterface* client,
                       RosterListDataStore* store)
    : m_handler(handler), m_store(store), m_client(client), m_roster(nullptr),
      m_rosterListMutex(zv_mutex_create("RosterList::m_rosterListMutex", __FILE__, __LINE__)),
      m_requestsInFlight(0), m_destroyPending(false), m_logging(false)
{
    // Made last: on a live connection the roster reports the connection at once.
    m_roster = m_client->createRoster(this);
}

RosterList::~RosterList()
{
    assert(m_roster == NULL);
    zv_mutex_destroy(m_rosterListMutex, __FILE__, __LINE__);
}

void RosterList::destroy()
{
    // The roster goes first, outside the lock: it must report nothing more to this list.
    delete m_roster;
    ROSTER_LIST_LOCK(lock);
    m_roster = nullptr;
    m_localRosterListEntry.reset();
    m_entries.clear();
    m_groups.clear();
    if (m_requestsInFlight) {
        m_destroyPending = true; // the last disco#info answer deletes the list
        return;
    }
    lock.unlock();
    delete this;
}

void RosterList::addUser(const char* jid, const char* name)
{
    ::Xmpp::RosterInterface* roster;
    {
        ROSTER_LIST_LOCK(lock);
        roster = m_roster;
    }
    if (!roster || !jid)
        return;
    roster->addRosterItem(jid, name, nullptr, 0);
    char id[::Xmpp::CommonInterface::IQ_ID_LENGTH];
    ::Xmpp::CommonInterface::generateId(id, sizeof(id));
    m_client->sendPresenceSubscriptionRequest(jid, std::strlen(jid), id, sizeof(id));
}

void RosterList::removeUser(const char* jid)
{
    ::Xmpp::RosterInterface* roster;
    {
        ROSTER_LIST_LOCK(lock);
        roster = m_roster;
    }
    if (roster && jid)
        roster->removeRosterItem(jid);
}

bool RosterList::isOurBareJid(const char* jid, unsigned long length) const
{
    const std::string& own = m_localRosterListEntry->m_jid;
    return own.size() == length && strncasecmp(own.data(), jid, length) == 0;
}

// --- roster events ---

void RosterList::groupAdded(const char* name, unsigned long length, unsigned id)
{
    ROSTER_LIST_LOCK(lock);
    if (m_groups.count(id))
        return;
    m_groups[id].reset(new RosterListGroup{text(name, length), id});
}

void RosterList::rosterParticipantAdded(const char* jid, unsigned long length,
                                        ::Xmpp::ROSTER_SUBSCRIPTION, unsigned* groupIds,
                                        unsigned long groupCount)
{
    ROSTER_LIST_LOCK(lock);
    std::string bare = text(jid, length);
    // An item the list already holds (a roster push, or the fetch after a reconnect that
    // followed a failure) keeps its entry and resources, so presence already known stays; its
    // group memberships are taken anew from the item.
    std::unique_ptr<RosterListEntry>& slot = m_entries[bare];
    if (!slot)
        slot.reset(new RosterListEntry(bare));
    slot->m_groups.clear();
    for (unsigned long i = 0; groupIds && i < groupCount; ++i) {
        auto group = m_groups.find(groupIds[i]);
        if (group == m_groups.end()) {
            zv_printf("Group not found\n");
            continue;
        }
        slot->m_groups.push_back(group->second.get());
    }
    m_handler->contactAdded(slot.get());
}

void RosterList::rosterParticipantRemoved(const char* jid, unsigned long length)
{
    ROSTER_LIST_LOCK(lock);
    auto entry = m_entries.find(text(jid, length));
    if (entry == m_entries.end())
        return;
    m_handler->contactRemoved(entry->second.get());
    m_entries.erase(entry);
}

void RosterList::rosterListComplete()
{
    ROSTER_LIST_LOCK(lock);
    m_handler->rosterListReceived();
}

void RosterList::xmppConnectionUp()
{
    char bare[MAX_BARE_JID + 1];
    unsigned long length = m_client->getBareJid(bare, sizeof(bare));
    ROSTER_LIST_LOCK(lock);
    m_localRosterListEntry.reset(new RosterListEntry(std::string(bare, length)));
}

void RosterList::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    // Only a session ended on request forgets the roster; after a failure the entries stay
    // until the next connection's roster and presence bring them up to date.
    if (reason != ::Xmpp::DISCONNECT_REASON_NONE)
        return;
    ROSTER_LIST_LOCK(lock);
    m_localRosterListEntry.reset();
    clearEntriesLocked();
}

void RosterList::clearEntriesLocked()
{
    for (auto& entry : m_entries)
        m_handler->contactRemoved(entry.second.get());
    m_entries.clear();
    m_groups.clear();
}

// --- presence ---

void RosterList::presenceReceived(const char* bareJid, unsigned long bareJidLength,
                                  const char* resource, unsigned long resourceLength,
                                  const ::Xmpp::PresenceData* presence,
                                  const ::Xmpp::CapsData* caps)
{
    if (!bareJid || !presence)
        return;
    char fullJid[MAX_FULL_JID + 1];
    unsigned long fullJidLength = 0;
    std::string node;
    {
        ROSTER_LIST_LOCK(lock);
        assert(m_localRosterListEntry);
        RosterListEntry* entry;
        if (isOurBareJid(bareJid, bareJidLength)) {
            zv_printf("Got our own presence for resource %*.*s\n", (int)resourceLength,
                      (int)resourceLength, resource ? resource : "");
            entry = m_localRosterListEntry.get();
        } else {
            auto found = m_entries.find(text(bareJid, bareJidLength));
            if (found == m_entries.end()) {
                zv_printf("Got presence for unknown JID %*.*s\n", (int)bareJidLength,
                          (int)bareJidLength, bareJid ? bareJid : "");
                return;
            }
            entry = found->second.get();
        }
        ::Xmpp::PRESENCE_STATE before = entry->getPresence();

        if (resource && resourceLength) {
            std::string id(resource, resourceLength);
            if (presence->state != ::Xmpp::PRESENCE_STATE_NONE) {
                std::unique_ptr<RosterListResource>& slot = entry->m_resources[id];
                if (!slot)
                    slot.reset(new RosterListResource(id));
                slot->m_presence = presence->state;
                slot->m_priority = presence->priority;
                slot->m_status = presence->status ? presence->status : "";
                std::string capsNode = caps && caps->node ? caps->node : "";
                std::string capsVer = caps && caps->ver ? caps->ver : "";
                CachedCapabilities known;
                if (lookUpCapabilitiesLocked(capsNode + CAPS_KEY_SEPARATOR + capsVer, &known)) {
                    slot->m_services = known.services;
                    slot->m_clientType = known.clientType;
                } else {
                    // A cut full JID would ask another entity: then nothing is asked.
                    if (bareJidLength + 1 + resourceLength <= MAX_FULL_JID) {
                        zv_sprintf(fullJid, sizeof(fullJid), "%*.*s/%*.*s", (int)bareJidLength,
                                   (int)bareJidLength, bareJid, (int)resourceLength,
                                   (int)resourceLength, resource);
                        fullJidLength = bareJidLength + 1 + resourceLength;
                    }
                    // Without capabilities the resource itself is asked (XEP-0030 section 3.1):
                    // a query for the node "#" would only bring an error.
                    if (!capsNode.empty() || !capsVer.empty())
                        node = (capsNode + CAPS_KEY_SEPARATOR + capsVer).substr(0, MAX_CAPS_NODE);
                }
            } else {
                entry->m_resources.erase(id);
            }
        } else {
            entry->m_resources.clear();
        }

        if (entry != m_localRosterListEntry.get()) {
            ::Xmpp::PRESENCE_STATE after = entry->getPresence();
            if ((before == ::Xmpp::PRESENCE_STATE_NONE) != (after == ::Xmpp::PRESENCE_STATE_NONE)) {
                if (after != ::Xmpp::PRESENCE_STATE_NONE)
                    m_handler->contactOnline(entry);
                else
                    m_handler->contactOffline(entry);
            }
            m_handler->contactModified(entry);
        }
        if (!fullJidLength)
            return;
        ++m_requestsInFlight;
    }
    if (!m_client->requestServices(fullJid, fullJidLength, node.empty() ? nullptr : node.data(),
                                   node.size(), this))
        requestAnswered(); // never sent: no answer will come
}

// --- capabilities ---

RosterList::CachedCapabilities
RosterList::describe(const ::Xmpp::ServiceDiscoveryIdentity* identities, unsigned identityCount,
                     const ::Xmpp::ServiceDiscoveryFeature* features, unsigned featureCount)
{
    CachedCapabilities result;
    result.services = m_client->getServiceDiscoveryMask(features, featureCount);
    result.clientType =
        identityCount ? ::Xmpp::getParsedType(identities[0]) : ::Xmpp::CLIENT_TYPE_UNKNOWN;
    return result;
}

// True when the identities and features hash to the ver part of key (XEP-0115 section 5.4):
// only such sets may stand for every client that announces the key.
static bool capabilitiesMatchKey(const std::string& key,
                                 const ::Xmpp::ServiceDiscoveryIdentity* identities,
                                 unsigned identityCount,
                                 const ::Xmpp::ServiceDiscoveryFeature* features,
                                 unsigned featureCount)
{
    size_t separator = key.rfind(CAPS_KEY_SEPARATOR);
    if (separator == std::string::npos || separator + 1 >= key.size())
        return false;
    return ::Xmpp::verifyEntityCapabilities(key.data() + separator + 1, key.size() - separator - 1,
                                            ::Xmpp::ENTITY_CAPABILITIES_HASH_SHA1, identities,
                                            identityCount, features, featureCount);
}

bool RosterList::lookUpCapabilitiesLocked(const std::string& key, CachedCapabilities* out)
{
    auto cached = m_capabilities.find(key);
    if (cached != m_capabilities.end()) {
        *out = cached->second;
        return true;
    }
    if (!m_store)
        return false;
    EntityCapabilities stored;
    if (!m_store->loadEntityCapabilities(key, &stored))
        return false;
    // The cache file is outside input too: a set that does not match its key is not used.
    if (!capabilitiesMatchKey(key, stored.identities.data(), stored.identities.size(),
                              stored.features.data(), stored.features.size()))
        return false;
    *out = describe(stored.identities.data(), stored.identities.size(), stored.features.data(),
                    stored.features.size());
    m_capabilities.emplace(key, *out);
    return true;
}

void RosterList::infoReceived(const char* from, unsigned long fromLength, const char* node,
                              unsigned long nodeLength,
                              const ::Xmpp::ServiceDiscoveryIdentity* identities,
                              unsigned identityCount,
                              const ::Xmpp::ServiceDiscoveryFeature* features,
                              unsigned featureCount)
{
    CachedCapabilities found = describe(identities, identityCount, features, featureCount);
    {
        ROSTER_LIST_LOCK(lock);
        std::string key = text(node, nodeLength);
        if (!m_destroyPending && key.find(CAPS_KEY_SEPARATOR) != std::string::npos &&
            !m_capabilities.count(key) &&
            capabilitiesMatchKey(key, identities, identityCount, features, featureCount)) {
            m_capabilities.emplace(key, found);
            if (m_store) {
                EntityCapabilities capabilities;
                capabilities.identities.assign(identities, identities + identityCount);
                capabilities.features.assign(features, features + featureCount);
                m_store->storeEntityCapabilities(key, capabilities);
            }
        }
        if (from && fromLength) {
            JidParts parts = splitParts(from, fromLength);
            auto entry = m_entries.find(parts.bare);
            RosterListEntry* holder = nullptr;
            if (entry != m_entries.end())
                holder = entry->second.get();
            else if (m_localRosterListEntry && isOurBareJid(parts.bare.data(), parts.bare.size()))
                holder = m_localRosterListEntry.get(); // the user's own other resource
            if (holder && parts.hasResource) {
                auto held = holder->m_resources.find(parts.resource);
                if (held != holder->m_resources.end()) {
                    held->second->m_services = found.services;
                    held->second->m_clientType = found.clientType;
                    if (holder != m_localRosterListEntry.get())
                        m_handler->contactModified(holder);
                }
            }
        }
    }
    requestAnswered();
}

void RosterList::requestAnswered()
{
    ROSTER_LIST_LOCK(lock);
    assert(m_requestsInFlight > 0);
    if (--m_requestsInFlight || !m_destroyPending)
        return;
    lock.unlock();
    delete this;
}

// --- queries ---

void RosterList::enumerateOurResources(RosterListEntryEnumerator* enumerator)
{
    ROSTER_LIST_LOCK(lock);
    if (m_localRosterListEntry)
        m_localRosterListEntry->enumerateResources(enumerator);
}

void RosterList::enumerateEntries(RosterListEnumerator* enumerator)
{
    ROSTER_LIST_LOCK(lock);
    for (auto& entry : m_entries)
        enumerator->entry(entry.second.get());
}

bool RosterList::findOurResource(const char* resource, unsigned long length)
{
    ROSTER_LIST_LOCK(lock);
    return m_localRosterListEntry && resource &&
           m_localRosterListEntry->m_resources.count(std::string(resource, length));
}

bool RosterList::findResource(char* out, unsigned long size, const char* jid, unsigned long length,
                              uint64_t mask)
{
    if (!out || !size || !jid)
        return false;
    JidParts parts = splitParts(jid, length);
    ROSTER_LIST_LOCK(lock);
    auto entry = m_entries.find(parts.bare);
    if (entry == m_entries.end())
        return false;
    const RosterListResource* chosen = nullptr;
    if (parts.hasResource) {
        auto held = entry->second->m_resources.find(parts.resource);
        if (held == entry->second->m_resources.end() || (held->second->m_services & mask) != mask)
            return false;
        // The full JID is written as given; a cut one would name another resource.
        if (length + 1 > size)
            return false;
        std::memcpy(out, jid, length);
        out[length] = '\0';
        return true;
    }
    for (const auto& held : entry->second->m_resources) {
        const RosterListResource* candidate = held.second.get();
        if ((candidate->m_services & mask) != mask)
            continue;
        if (!chosen || candidate->m_presence > chosen->m_presence ||
            (candidate->m_presence == chosen->m_presence &&
             candidate->m_priority > chosen->m_priority))
            chosen = candidate;
    }
    if (!chosen)
        return false;
    std::string full = entry->first + "/" + chosen->m_resourceId;
    if (full.size() + 1 > size)
        return false;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return true;
}

uint64_t RosterList::getServiceMask(const char* jid, unsigned long length)
{
    if (!jid)
        return 0;
    JidParts parts = splitParts(jid, length);
    ROSTER_LIST_LOCK(lock);
    auto entry = m_entries.find(parts.bare);
    if (entry == m_entries.end())
        return 0;
    if (!parts.hasResource)
        return entry->second->getServices();
    auto held = entry->second->m_resources.find(parts.resource);
    return held == entry->second->m_resources.end() ? 0 : held->second->m_services;
}

} // namespace Xmpp
} // namespace ClientCore
