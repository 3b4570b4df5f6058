// A signed-in main window in a live call: prosody and the test conferencing server with a
// management component that runs the user's conferences (joins answered with a participation on
// the user's device list, which names the mix hall as the control server) and a relaying mix
// hall whose legs are media peers. The models and the media side are the real ones; the media
// side runs in a network namespace of the program (live_call_media.cpp) over a private sound
// server. Each test joins a conference of its own from the main window and leaves it at the end.
#pragma once

#include "client_core/zv_control/shared_client_state.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/shell/main_window.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/support/pulse_daemon.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/mix_hall_media.h"
#include "tools/test_server/participation_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace livecall {

// Whether the media side runs in its network namespace (false: no namespaces here).
bool network();

extern const char* const MANAGEMENT;
extern const char* const PUBSUB;
extern const char* const MIX;

// The program's media side in its network namespace, over a private sound server, started once
// for every suite; false (with the reason) when it cannot run here.
bool startMediaSide(std::string* error);

// Deletes the window after the deletions it posted; after a call (hadCall), waits up to 20 s
// until the calls' media sessions and their RTP sessions are gone, as they must be before the
// next test (or the program's end): a failed session goes with its call model.
void closeWindow(PcClient::Ui::MainWindow** window, bool hadCall);

// A second sign-in of user@localhost beside the window's: another computer or phone of the user,
// publishing its participations in calls on the user's personal node (or the client of another
// account).
class SecondClient : public ::Xmpp::CommonEventHandler
{
public:
    ~SecondClient() override;
    // False (with the reason) when it did not sign in within 10 s.
    bool signIn(unsigned short port, std::string* error, const std::string& account = "user");
    // Sends a request (a get or a set with that payload) to a server; true once its answer, a
    // result or an error, came within 10 s.
    bool ask(const std::string& to, ::Xmpp::IQ_TYPE type, const std::string& payload);
    // Publishes a participation in the call of that active GUID: this client's, or (jid not
    // empty) one naming another client.
    bool participate(const ZvGuid& active, bool phone, bool audio, bool video,
                     const std::string& jid = std::string());
    // Takes back the oldest participation still published.
    void withdraw();
    std::string jid() const;

    void connected() override { m_lines.add("connected"); }
    void disconnected(::Xmpp::DISCONNECT_REASON reason) override
    {
        m_lines.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override
    {
        m_badCertificate = true;
    }

private:
    class Quiet;
    xmpptest::TestAllocator m_allocator;
    controltest::EventLines m_lines;
    std::atomic<bool> m_badCertificate{false};
    ::Xmpp::ClientInterface* m_client = nullptr;
    Quiet* m_quiet = nullptr;
    ClientCore::Xmpp::ClientStateInterface* m_state = nullptr;
    std::vector<ClientCore::Xmpp::CallParticipationRegistration*> m_published;
    // Every request's handler stays until the client goes: a late answer still finds it.
    std::vector<std::unique_ptr<xmpptest::RecordingHandler>> m_requests;
};

class LiveCallFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The hall's script of a join: legs relay to each other.
    static ZvTestServer::MixHallMediaScript relaying();
    // Publishes conference `tag` on the user's conference list and joins it from the main
    // window (presentation only: without this computer's audio and video) with the hall
    // following the script; true once the call view shows the call in call and (connected)
    // its media session connected.
    bool join(unsigned char tag, bool presentationOnly,
              const ZvTestServer::MixHallMediaScript& script = relaying(), bool connected = true);
    // The call's resource GUID as text (names its hall leg), "" before the join.
    std::string callGuid() const;
    ZvGuid activeGuid() const;
    // Republishes this client's participation with the right to end the conference; true once
    // the call has it.
    bool grantEnd();
    // This client's full JID.
    static std::string ownJid();
    // The hall's requests of one kind sent by the call's session since the join.
    std::vector<ZvTestServer::ReceivedRequest> hallRequests(const std::string& kind) const;
    PcClient::Ui::CallView* view() const { return m_window ? m_window->getCallView() : nullptr; }

    static ZvTestServer::TestConferencingServer* s_server;
    static ZvTestServer::MixHallMedia* s_hall;
    static ZvTestServer::ConferencePublisher* s_publisher;
    static ZvTestServer::ParticipationService* s_participations;
    static ZvTestServer::ConferenceService* s_service;
    static std::string s_error;

    PcClient::Ui::MainWindow* m_window = nullptr;
    PcClient::Models::Call* m_call = nullptr;
    ZvGuid m_instance = {};
    size_t m_requestsBefore = 0;
    int m_connected = 0;       // the call's sessionConnected signals
    int m_sessionFailures = 0; // its sessionFailed signals, counted from the join on
};

} // namespace livecall
