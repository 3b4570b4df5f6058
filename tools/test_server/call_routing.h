// Calls between the server's own accounts: every account gets a participation service of its
// own (a join, its device list and its cancels answered for the account that sent them), a
// conference started by instantiate can be joined by every account, and adding an account of the
// server as a participant rings that account's clients with an invitation from the adder.
//
// How to use (with the ConferenceService installed on the behaviour already):
// 1. CallRouting calls(server, conferences, "mgmt.localhost", "pubsub.localhost", accounts);
//    calls.install(behaviour) before addServer, after the media handlers (an account's media
//    session offer answers the calls that ring it).
// A participant leaving such a call ends it for the others (as a call between two people ends).
// 2. addConference(configured, instance) makes a conference that runs already (a meetroom's)
//    joinable by every account.
// Handlers run on the server's thread; addConference may be called from any thread.
#pragma once

#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/participation_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZvTestServer {

class ConferenceService;

class CallRouting
{
public:
    CallRouting(TestConferencingServer& server, ConferenceService& conferences,
                const std::string& management, const std::string& pubsub,
                const std::vector<std::string>& accounts);

    void install(ServerBehaviour& behaviour);
    void addConference(const ZvGuid& configured, const ZvGuid& instance);

private:
    // The participation service of the account that sent the request; null for strangers.
    ParticipationService* serviceOf(const std::string& jid);

    TestConferencingServer& m_server;
    ConferenceService& m_conferences;
    std::string m_pubsub;
    ConferencePublisher m_publisher;
    std::map<std::string, std::unique_ptr<ParticipationService>> m_services; // by account
    std::mutex m_mutex;
    std::map<std::string, std::vector<ZvGuid>> m_ringing; // by account: its ringing participations
    std::vector<ZvGuid> m_calls; // instances that rang an account: they end when one leaves
};

} // namespace ZvTestServer
