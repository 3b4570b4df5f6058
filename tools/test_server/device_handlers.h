// The test conferencing server's side of the user's devices: the resource list and the
// connection list it publishes on the user's own nodes, and its answers to resource queries
// (which media streams a resource offers).
//
// How to use:
// 1. DeviceScript devices; devices.install(behaviour) on the management server's behaviour
//    (before addServer, or inside update()).
// 2. devices.setAnswers(resource, {answer1, answer2}): the first query of that resource gets
//    answer1, the next answer2, and so on; the last one repeats. setReply scripts errors,
//    delays and silence for every query; an unknown resource gets item-not-found.
// 3. publishResources / publishConnections put a whole list on the account's node.
// 4. queries(resource) counts the queries that arrived for a resource.
// The script may be changed from any thread while the server runs.
#pragma once

#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_control_messages/resource_query_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"
#include "tools/test_server/test_conferencing_server.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZvTestServer {

class DeviceScript
{
public:
    DeviceScript();

    // Adds the handler of resource queries to a server's behaviour; it shares this script.
    void install(ServerBehaviour& behaviour) const;

    void setAnswers(const ZvGuid& resource,
                    const std::vector<ZvControlMessages::ResourceQueryResponse>& answers);
    void setReply(const Reply& reply);
    // Forgets every answer and count; queries are answered again.
    void clear();
    unsigned queries(const ZvGuid& resource) const;

    // The items as the server publishes them.
    static std::string
    resourceListItem(const std::string& serverName,
                     const std::vector<ZvControlMessages::ResourceListEntry>& resources);
    static std::string connectionListItem(
        const std::string& serverName,
        const std::vector<ZvManagementClientMessages::ConnectionListEntry>& connections);
    // Publishes them on the account's nodes; false when the server did not take the item.
    static bool publishResources(TestConferencingServer& server, const std::string& user,
                                 const std::string& serverName,
                                 const std::vector<ZvControlMessages::ResourceListEntry>& list);
    // Publishes the resource list `item` gives when it is sent (see publishCurrentToUser).
    static bool publishCurrentResources(TestConferencingServer& server, const std::string& user,
                                        const std::function<std::string()>& item);
    static bool
    publishConnections(TestConferencingServer& server, const std::string& user,
                       const std::string& serverName,
                       const std::vector<ZvManagementClientMessages::ConnectionListEntry>& list);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ZvTestServer
