// One test conferencing server (TLS, accounts "user" and "other") and one main window signed in
// to it, shared by the tests of a suite that drive the home screen against prosody.
//
// How to use, from the fixture's static members:
// 1. SetUpTestSuite: ServerBehaviour b = s_suite.create(PUBSUB); add the suite's handlers to b;
//    s_suite.start(MANAGEMENT, b, withPublisher).
// 2. SetUp: skip when !s_suite.error.empty(); ASSERT_TRUE(s_suite.openWindow()).
// 3. TearDownTestSuite: s_suite.finish(), then delete what was installed into the behaviour.
#pragma once

#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/test_conferencing_server.h"

#include <string>

namespace PcClient {
namespace Ui {
class MainWindow;
} // namespace Ui
} // namespace PcClient

namespace uitest {

struct SignedInSuite
{
    // Makes the server; the returned management behaviour answers pre-hello and names the
    // publish-subscribe service.
    ZvTestServer::ServerBehaviour create(const char* pubsub);
    // Adds the management component, starts the server and, when asked, a conference publisher
    // for that component. False with `error` set when the server did not start.
    bool start(const char* management, const ZvTestServer::ServerBehaviour& behaviour,
               bool withPublisher);
    // The first call forgets the settings, signs in and shows a new main window (signIn() drops
    // every connection of the models' event handler, so the window comes after it).
    bool openWindow();
    // Signs out with the window, then deletes the publisher and the server (its threads end
    // before anything installed into its behaviour goes).
    void finish();

    ZvTestServer::TestConferencingServer* server = nullptr;
    ZvTestServer::ConferencePublisher* publisher = nullptr;
    PcClient::Ui::MainWindow* window = nullptr;
    std::string error;
};

} // namespace uitest
