// The accounts' room devices: the video systems and phones each account registers (its configured
// resources, kept by a ResourceService of the account's own) and their connections. A device the
// account activates answers at once, as a room system that someone answers does: it shows as
// connected on the account's device list until it is deactivated or deleted.
//
// How to use (with the CallRouting installed on the behaviour already: its participation services
// keep the accounts' device lists):
// 1. RoomDevices devices(server, calls, "mgmt.localhost", accounts);
//    devices.install(behaviour) before addServer.
// Handlers run on the server's thread.
#pragma once

#include "tools/test_server/call_routing.h"
#include "tools/test_server/resource_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZvTestServer {

class RoomDevices
{
public:
    RoomDevices(TestConferencingServer& server, CallRouting& calls, const std::string& management,
                const std::vector<std::string>& accounts);

    void install(ServerBehaviour& behaviour);

private:
    // Runs the account's own handler of a request, then lists the devices it activated as
    // connected and takes those it deactivated (or deleted while active) off the list.
    void changeConnections(const std::string& account, const RequestHandler& handler,
                           RequestContext& context);

    TestConferencingServer& m_server;
    CallRouting& m_calls;
    std::map<std::string, std::unique_ptr<ResourceService>> m_resources; // by account
};

} // namespace ZvTestServer
