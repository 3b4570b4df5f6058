// Signing our XMPP client in and out as user@localhost (or another account; password "pw") on a
// loopback test server, for the control client's real-server tests; the client's connection events
// are expected as the lines "connected" and "disconnected ..." in the test's EventLines.
#pragma once

#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/event_lines.h"

#include <string>

namespace controltest {

// The signed-in client, or null with *error saying why. iqTimeoutMs 0 keeps the default.
// Another account of the server may be named instead of "user".
inline Xmpp::ClientInterface* signInTestUser(Xmpp::CommonEventHandler* handler, EventLines* events,
                                             MemoryAllocator* allocator, unsigned short port,
                                             unsigned iqTimeoutMs, std::string* error,
                                             const std::string& user = "user")
{
    Xmpp::ClientInterface* client = Xmpp::createClient(handler, allocator, 3000);
    client->setClientType(Xmpp::CLIENT_TYPE_PC);
    client->setJid(user + "@localhost");
    client->setPassword("pw");
    client->setServerAddressAndPort("127.0.0.1", port);
    if (iqTimeoutMs)
        client->setIqTimeout(iqTimeoutMs);
    client->logon(false, false);
    if (events->waitFor("connected", 10000))
        return client;
    *error = "no sign-in: " + events->all();
    client->disconnect();
    events->waitFor("disconnected", 5000);
    client->destroy();
    return nullptr;
}

inline void signOutTestUser(Xmpp::ClientInterface* client, EventLines* events)
{
    if (!client)
        return;
    client->disconnect();
    events->waitFor("disconnected", 5000);
    client->destroy();
}

} // namespace controltest
