// The whole conferencing service that zv-test-server plays for manual use and that the desktop's
// live tests sign in to as a user of the run command would: prosody with the management server
// (conferences, contacts and meetrooms, pairing, walls, devices, calls between the accounts and
// their room devices, the calls' relaying media) and the mix halls mix1 and mix2 answering media
// offers with a leg that reflects the media, seeded with the demo data of demo_data.h.
//
// How to use:
// 1. DemoService service(options); service.start(&error) (false: the server did not start;
//    true with a non-empty error: it runs without its demo data, the error says why).
// 2. server() for the port and the requests, calls() for the ringing invitations.
// 3. Destroy it: the server stops before the services it calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ZvTestServer {

class CallRouting;
class TestConferencingServer;

struct DemoServiceOptions
{
    std::vector<std::string> accounts = {"user", "other"}; // the first finds the demo data
    unsigned ringSeconds = 30; // how long an invitation rings before it counts as not answered
    // Clients also connect, and the calls' media legs listen, at this address (one of this host
    // other than loopback reaches clients in other network namespaces).
    std::string address = "127.0.0.1";
    unsigned mediaLossPercent = 0; // of each leg's RTP, dropped by the calls' relay
    bool tls = false;              // STARTTLS with a certificate of the test CA
};

class DemoService
{
public:
    explicit DemoService(const DemoServiceOptions& options);
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    // Starts the server and seeds the demo data; see How to use for the error's two meanings.
    bool start(std::string* error);

    TestConferencingServer& server() { return *m_server; }
    CallRouting& calls();

private:
    struct Services;
    // The services answer on the server's thread: the server is made first and stops first.
    std::unique_ptr<TestConferencingServer> m_server;
    std::unique_ptr<Services> m_services;
    DemoServiceOptions m_options;
};

} // namespace ZvTestServer
