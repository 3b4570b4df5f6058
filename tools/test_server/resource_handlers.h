// The user's configured resources (SIP endpoints and remote-desktop targets) on the test
// conferencing server: a management server component keeps them, publishes them as full
// snapshots on the account's node ZV_SERVER_NAMESPACE_BASE "/management/resources" (item
// "current"), and answers the requests about them.
//
// How to use:
// 1. ResourceService resources(server, "user", "mgmt.localhost") once the server runs, and
//    server.update("mgmt.localhost", [&](ServerBehaviour& b) { resources.install(b); }).
// 2. put(entry) / remove(guid) / setServerName(name) change the list; publish() sends the
//    snapshot (from the test's thread; it waits for the node's answer).
// 3. The installed handlers: `activate` of a configured GUID appends a fresh active GUID to
//    that resource, answers `activating` with it and publishes the new snapshot; `deactivate`
//    of an active GUID takes it away likewise (an empty result); an unknown GUID is answered
//    item-not-found and changes nothing. `resourceCancel`, `resourceIgnore` and
//    `resourceRinging` are answered with an empty result. `resourceCreate` adds a resource
//    (answered `creating` with its new configured GUID), `resourceModify` and
//    `resourceDestroy` change or remove a known one (item-not-found otherwise), each published;
//    `connectionCreate` (answered with a fresh connection GUID), `connectionDestroy` and
//    `resourceConnectionConfigure` are recorded and answered. A request that does not read is
//    bad-request.
// 4. script(kind, reply) makes one kind fail or stay silent instead; actions() lists every
//    request that arrived, as read.
// The object may be used from any thread; the handlers it installs keep its state alive.
#pragma once

#include "protocols/zv_management_client_messages/configured_resource_messages.h"
#include "tools/test_server/test_conferencing_server.h"

#include <memory>
#include <string>
#include <vector>

namespace ZvTestServer {

// One request about a resource, as the server read it.
struct ResourceAction
{
    std::string m_kind; // the request's element name
    ZvGuid m_guid;      // the GUID it names (null when it could not be read)
    std::string m_from;
};

class ResourceService
{
public:
    static const char* node();

    ResourceService(TestConferencingServer& server, const std::string& user,
                    const std::string& serverJid);

    // Adds the handlers of the requests to a behaviour of the management server.
    void install(ServerBehaviour& behaviour) const;

    void setServerName(const std::string& name);
    // Adds the entry, or replaces the one with its configured GUID (not a null one).
    void put(const ZvManagementClientMessages::ResourceListEntry& entry);
    bool remove(const ZvGuid& configuredGuid);
    std::vector<ZvManagementClientMessages::ResourceListEntry> entries() const;
    // The current snapshot as the item's payload.
    std::string snapshot() const;
    bool publish();

    // How the requests of one kind are answered from now on (Reply::answer() for the normal
    // behaviour).
    void script(const std::string& kind, const Reply& reply);
    std::vector<ResourceAction> actions() const;

    struct State; // shared with the installed handlers

private:
    std::shared_ptr<State> m_state;
};

} // namespace ZvTestServer
