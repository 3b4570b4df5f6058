// The models of the real-server suites on a signed-in XMPP client: made, the client available,
// the session up, and the management server's hello answered. Each suite waits with its own pump,
// the work of its UI thread (its queues differ).
#pragma once

#include "client_core/models/user_models.h"
#include "protocols/xmpp/xmpp_client.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace modeltest {

// Runs pump, then looks at condition, every 10 ms until it holds or timeoutMs have passed.
inline bool pumpUntil(const std::function<void()>& pump, const std::function<bool()>& condition,
                      unsigned timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Makes the models on the client parameters name (*user holds them at once, for the caller's
// tear-down) and brings the session up; true once management is the chosen management server
// and no hello is awaited, within timeoutMs of pumping.
inline bool bringUpModels(ClientCore::Models::ModelCreateParameters* parameters,
                          const char* management, unsigned timeoutMs,
                          const std::function<void()>& pump, ClientCore::Models::UserModels** user)
{
    *user = ClientCore::Models::createModels(parameters);
    if (!*user)
        return false;
    parameters->xmppClient->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
    (*user)->xmppConnectionUp();
    return pumpUntil(
        pump,
        [&] {
            char address[256];
            (*user)->getManagementServerAddress(address, sizeof(address));
            return std::string(address) == management && (*user)->getAwaitingHelloResponse() == 0;
        },
        timeoutMs);
}

} // namespace modeltest
