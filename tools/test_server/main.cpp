// zv-test-server: starts the test conferencing server for manual use and keeps it running
// until interrupted. Accounts (password "pw") are named on the command line; "user" and
// "other" when none are.
#include "common/text_utils/zv_string.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/device_handlers.h"
#include "tools/test_server/pairing_handlers.h"
#include "tools/test_server/test_conferencing_server.h"
#include "tools/test_server/wall_handlers.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> accounts;
    for (int i = 1; i < argc; ++i)
        accounts.push_back(argv[i]);
    if (accounts.empty())
        accounts = {"user", "other"};

    using namespace ZvTestServer;
    // The services answer on the server's thread: the server goes before them.
    auto server = std::make_unique<TestConferencingServer>();
    ConferenceService conferences;
    ContactMeetroomStore contactsAndMeetrooms(server.get());
    PairingService pairing(*server, "mgmt.localhost");
    WallScript walls;
    DeviceScript devices;
    ServerBehaviour management = ServerBehaviour::management();
    zv_string_copy(management.m_helloResponse.m_pubsubServer,
                   sizeof(management.m_helloResponse.m_pubsubServer), "pubsub.localhost");
    zv_string_copy(management.m_helloResponse.m_displayName,
                   sizeof(management.m_helloResponse.m_displayName), "Test User");
    conferences.install(management);
    contactsAndMeetrooms.install(&management);
    pairing.install(management);
    walls.install(management);
    devices.install(management);
    server->addServer("mgmt.localhost", management);
    server->addServer("mix1.localhost", ServerBehaviour::mixhall());
    server->addServer("mix2.localhost", ServerBehaviour::mixhall());
    if (!server->start(accounts)) {
        std::fprintf(stderr, "The test conferencing server did not start: %s\n",
                     server->error().c_str());
        return 1;
    }
    std::printf("Test conferencing server on 127.0.0.1:%u (domain %s)\n", server->port(),
                TestConferencingServer::domain());
    std::printf("Management server mgmt.localhost; mix halls mix1.localhost, mix2.localhost\n");
    for (const std::string& account : accounts)
        std::printf("Account %s@%s, password pw\n", account.c_str(),
                    TestConferencingServer::domain());
    std::printf("Stop with Ctrl-C.\n");
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested)
        pause();
    server.reset();
    return 0;
}
