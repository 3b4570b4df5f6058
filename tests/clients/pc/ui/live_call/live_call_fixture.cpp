#include "live_call_fixture.h"

#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/models/support/quiet_client_state.h"
#include "tests/clients/pc/ui/sign_in_support.h"
#include "tests/clients/pc/ui/ui_test_support.h"

#include <QCoreApplication>

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace livecall {

using namespace ZvTestServer;
namespace Pc = PcClient::Models;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
const char* const MIX = "mix1.localhost";

TestConferencingServer* LiveCallFixture::s_server = nullptr;
MixHallMedia* LiveCallFixture::s_hall = nullptr;
ConferencePublisher* LiveCallFixture::s_publisher = nullptr;
ParticipationService* LiveCallFixture::s_participations = nullptr;
ConferenceService* LiveCallFixture::s_service = nullptr;
std::string LiveCallFixture::s_error;

namespace {

bool g_signedIn = false;

ZvGuid guidOf(unsigned char first, unsigned char last)
{
    ZvGuid guid = {};
    guid.bytes[0] = first;
    guid.bytes[15] = last;
    return guid;
}

std::string guidText(const ZvGuid& guid)
{
    char text[64];
    zv_guid_to_string(text, &guid);
    return text;
}

ServerBehaviour management()
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, PUBSUB);
    return b;
}

} // namespace

bool startMediaSide(std::string* error)
{
    static std::string s_failure;
    static bool s_started = false;
    static zvtest::PulseDaemon* s_pulse = nullptr;
    if (s_started || !s_failure.empty()) {
        *error = s_failure;
        return s_started;
    }
    // The media side opens the sound server PULSE_SERVER names once, when it starts, and keeps
    // that connection for the program's life: the server stays until the program ends, so that
    // a repeated suite does not put a new one at another address that the media side never
    // hears of.
    if (!s_pulse && zvtest::haveProgram("pulseaudio") && zvtest::haveProgram("pactl")) {
        s_pulse = new zvtest::PulseDaemon;
        std::atexit([] {
            delete s_pulse;
            s_pulse = nullptr;
        });
        std::string why;
        if (!s_pulse->start(&why)) {
            *error = s_failure = "sound server: " + why;
            return false;
        }
    }
    // No OpenSSL clean-up at exit: media threads may still be in it then. Asked for before
    // anything starts OpenSSL.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    uitest::initDesktop();
    if (!network()) {
        *error = s_failure = "no network namespaces here";
        return false;
    }
    s_started = true;
    return true;
}

void LiveCallFixture::SetUpTestSuite()
{
    if (s_server || !s_error.empty())
        return;
    if (!startMediaSide(&s_error))
        return;
    s_service = new ConferenceService();
    s_server = new TestConferencingServer();
    s_hall = new MixHallMedia(s_server, MIX, rtptest::kFirstAddress);
    s_server->addServer(MANAGEMENT, management());
    // The hall takes no part in choosing the management server: sign-in says hello there.
    ServerBehaviour hall = ServerBehaviour::mixhall();
    hall.m_preHello = Reply::error(Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
    s_server->addServer(MIX, s_hall->behaviour(hall));
    s_server->setTls(true);
    if (!s_server->start({"user", "other"})) {
        s_error = s_server->error();
        return;
    }
    s_publisher = new ConferencePublisher(*s_server, MANAGEMENT);
    // The device list comes from the mix hall: it is the calls' control server.
    s_participations = new ParticipationService(*s_server, *s_publisher, "user", MIX);
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        s_service->install(b);
        s_participations->install(b);
    });
    s_server->update(MIX, [](ServerBehaviour& b) { s_participations->install(b); });
}

void LiveCallFixture::TearDownTestSuite()
{
    if (g_signedIn) {
        PcClient::Xmpp::disconnect();
        uitest::runUntil([] { return !PcClient::Xmpp::isConnecting(); },
                         std::chrono::milliseconds(2000));
        g_signedIn = false;
    }
    delete s_participations;
    s_participations = nullptr;
    delete s_publisher;
    s_publisher = nullptr;
    // The server's thread calls the hall: it stops first.
    delete s_server;
    s_server = nullptr;
    delete s_hall;
    s_hall = nullptr;
    delete s_service;
    s_service = nullptr;
}

void LiveCallFixture::SetUp()
{
    if (!s_error.empty())
        GTEST_SKIP() << s_error;
    ASSERT_NE(nullptr, s_server);
    if (!g_signedIn) {
        ASSERT_TRUE(uitest::signIn(s_server->port()));
        g_signedIn = true;
    }
    m_window = uitest::newMainWindow();
}

void LiveCallFixture::TearDown()
{
    const bool hadCall = m_call != nullptr;
    if (m_call) {
        if (PcClient::Ui::CallView* callView = view())
            if (Pc::getActiveCall(nullptr) == m_call)
                callView->leave();
        uitest::runUntil([] { return Pc::getActiveCall(nullptr) == nullptr; },
                         std::chrono::milliseconds(10000));
        s_publisher->publishConferenceList("user", {}, MANAGEMENT);
        m_call->release(this, __FILE__, __LINE__);
        m_call = nullptr;
    }
    closeWindow(&m_window, hadCall);
}

void closeWindow(PcClient::Ui::MainWindow** window, bool hadCall)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete *window;
    *window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!hadCall)
        return;
    uitest::runUntil(
        [] {
            return ClientCore::ZvControl::waitForMediaSessionsIdle(0) &&
                   ClientCore::Media::RtpSession::liveSessions() == 0;
        },
        std::chrono::milliseconds(20000));
}

MixHallMediaScript LiveCallFixture::relaying()
{
    MixHallMediaScript script;
    script.m_relay = true;
    return script;
}

bool LiveCallFixture::join(unsigned char tag, bool presentationOnly,
                           const MixHallMediaScript& script, bool connected)
{
    s_hall->setScript(script);
    m_connected = 0;
    m_sessionFailures = 0;
    m_instance = guidOf(tag, 0x11);
    const ZvGuid configured = guidOf(tag, 0x22);
    if (!s_publisher->createConferenceNodes(m_instance) ||
        !s_publisher->createConferenceNodes(configured, true))
        return false;
    s_participations->addConference(configured, m_instance, ZvGuid(), PUBSUB);
    s_service->runConference("Weekly", "user", m_instance);
    ZvManagementClientMessages::ConferenceListEntry entry = {};
    zv_string_copy(entry.m_name, sizeof(entry.m_name), "Weekly");
    entry.m_configuredGuid = configured;
    entry.m_instanceGuid = m_instance;
    entry.m_type = ZvManagementClientMessages::CONFERENCE_TYPE_MEETME;
    zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), PUBSUB);
    if (!s_publisher->publishConferenceList("user", {entry}, MANAGEMENT))
        return false;
    if (!uitest::runUntil([&] { return (m_call = uitest::findCall(m_instance)) != nullptr; },
                          std::chrono::milliseconds(10000)))
        return false;
    m_call->reference(this, __FILE__, __LINE__);
    QObject::connect(m_call, &Pc::Call::signalSessionConnected, m_window,
                     [this] { ++m_connected; });
    // A refused offer can fail the session before the join below sees the call in progress.
    QObject::connect(m_call, &Pc::Call::signalSessionFailed, m_window,
                     [this] { ++m_sessionFailures; });
    m_requestsBefore = s_server->requests().size();
    Pc::CallParameters parameters;
    parameters.m_presentationOnly = presentationOnly;
    m_window->joinCall(m_call, parameters);
    return uitest::runUntil(
        [&] {
            return view() && view()->call() == m_call && (m_connected > 0 || !connected) &&
                   m_call->getCallState() == ClientCore::Models::Call::CALL_STATE_IN_CALL;
        },
        std::chrono::milliseconds(30000));
}

ZvGuid LiveCallFixture::activeGuid() const
{
    for (const ZvControlMessages::ResourceListEntry& entry : s_participations->entries())
        if (entry.m_type == ZvControlMessages::RESOURCE_TYPE_CONFERENCE_PARTICIPATION &&
            std::memcmp(entry.m_parameters.m_conferenceParticipation.m_conferenceGuid.bytes,
                        m_instance.bytes, sizeof(m_instance.bytes)) == 0)
            return entry.m_guid;
    return ZvGuid();
}

std::string LiveCallFixture::callGuid() const
{
    const ZvGuid active = activeGuid();
    return zv_guid_null(&active) ? std::string() : guidText(active);
}

bool LiveCallFixture::grantEnd()
{
    const ZvGuid active = activeGuid();
    for (ZvControlMessages::ResourceListEntry entry : s_participations->entries())
        if (std::memcmp(entry.m_guid.bytes, active.bytes, sizeof(active.bytes)) == 0) {
            entry.m_parameters.m_conferenceParticipation.m_canEndConference = true;
            s_participations->putResource(entry);
            return s_participations->publish() &&
                   uitest::runUntil([&] { return m_call->canEndConference(); },
                                    std::chrono::milliseconds(10000));
        }
    return false;
}

// The shared client state's notices of the second client are not looked at.
class SecondClient::Quiet : public modeltest::QuietClientState
{
};

SecondClient::~SecondClient()
{
    while (!m_published.empty())
        withdraw();
    delete m_state;
    delete m_quiet;
    if (m_client) {
        m_client->disconnect();
        m_lines.waitFor("disconnected", 5000);
        m_client->destroy();
    }
}

bool SecondClient::signIn(unsigned short port, std::string* error, const std::string& account)
{
    m_client = ::Xmpp::createClient(this, &m_allocator, 3000);
    m_client->setClientType(::Xmpp::CLIENT_TYPE_PC);
    m_client->setJid(account + "@localhost");
    m_client->setPassword("pw");
    m_client->setServerAddressAndPort("127.0.0.1", port);
    m_client->logon(false, false);
    // The test CA is not trusted: the certificate is accepted here, off the client's thread.
    const bool in = uitest::runUntil(
        [&] {
            if (m_badCertificate.exchange(false))
                m_client->acceptBadCertificate(true);
            return m_lines.waitFor("connected", 0);
        },
        std::chrono::milliseconds(10000));
    if (!in) {
        *error = "no second sign-in: " + m_lines.all();
        return false;
    }
    m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "second");
    m_quiet = new Quiet;
    m_state = ClientCore::Xmpp::createClientState(m_client, m_quiet);
    return m_state != nullptr;
}

bool SecondClient::ask(const std::string& to, ::Xmpp::IQ_TYPE type, const std::string& payload)
{
    m_requests.push_back(std::make_unique<xmpptest::RecordingHandler>());
    xmpptest::RecordingHandler* answer = m_requests.back().get();
    const std::string id = "second" + std::to_string(m_requests.size());
    return m_client->sendIq(to.data(), to.size(), id.data(), id.size(), type, payload.data(),
                            payload.size(), answer, nullptr) &&
           uitest::runUntil([answer] { return answer->m_gotResponse > 0; },
                            std::chrono::milliseconds(10000));
}

std::string SecondClient::jid() const
{
    char jid[322] = {};
    m_client->getFullJid(jid, sizeof(jid));
    return jid;
}

bool SecondClient::participate(const ZvGuid& active, bool phone, bool audio, bool video,
                               const std::string& jid)
{
    ClientCore::Xmpp::ParticipationState state;
    state.jid = jid.empty() ? this->jid() : jid;
    state.phone = phone;
    state.conference = active;
    state.mainAudio = audio;
    state.mainVideo = video;
    state.layout = ZvMessages::LAYOUT_NONE;
    state.viewingPresentation = false;
    state.presenting = false;
    ClientCore::Xmpp::CallParticipationRegistration* registration =
        m_state->addCallParticipation(&state);
    if (registration)
        m_published.push_back(registration);
    return registration != nullptr;
}

void SecondClient::withdraw()
{
    if (m_published.empty())
        return;
    m_state->removeCallParticipation(m_published.front());
    m_published.erase(m_published.begin());
}

std::string LiveCallFixture::ownJid()
{
    char jid[322] = {};
    PcClient::Xmpp::getFullJid(jid, sizeof(jid));
    return jid;
}

std::vector<ReceivedRequest> LiveCallFixture::hallRequests(const std::string& kind) const
{
    std::vector<ReceivedRequest> all = s_server->requests();
    std::vector<ReceivedRequest> out;
    for (size_t i = m_requestsBefore; i < all.size(); ++i)
        if (all[i].m_server == MIX && all[i].m_kind == kind)
            out.push_back(all[i]);
    return out;
}

} // namespace livecall
