// ServerStatusMonitor: follows the server-status node that the hello answer names and tells the
// hub when the management server goes down or comes up again.
//
// How to use (the hub):
// 1. monitor = new ServerStatusMonitor(client, server, node, handler): registers at once.
// 2. handler->serverUp() / serverDown() on the XMPP receive thread.
// 3. delete monitor: deregisters first. A connection loss is ignored.
#pragma once

#include "protocols/zv_management_client_messages/server_status_receiver.h"

namespace ClientCore {
namespace Xmpp {

class ServerStatusEventHandler
{
public:
    virtual ~ServerStatusEventHandler() = default;
    virtual void serverUp() = 0;
    virtual void serverDown() = 0;
};

class ServerStatusMonitor : public ZvManagementClientMessages::ServerStatusReceiver
{
public:
    ServerStatusMonitor(::Xmpp::CommonInterface* client, const char* server, const char* node,
                        ServerStatusEventHandler* handler)
        : ServerStatusReceiver(client, server, node), m_handler(handler)
    {
    }
    ~ServerStatusMonitor() override { deregister(); }

    void serverUp(const ZvManagementClientMessages::ServerUpMessage*) override
    {
        m_handler->serverUp();
    }
    void serverDown(const ZvManagementClientMessages::ServerDownMessage*) override
    {
        m_handler->serverDown();
    }

private:
    ServerStatusEventHandler* m_handler;
};

} // namespace Xmpp
} // namespace ClientCore
