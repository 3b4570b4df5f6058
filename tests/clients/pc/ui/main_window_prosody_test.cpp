// test-labels: network
// The main window against prosody and the test conferencing server with the desktop's real
// models signed in: a user profile without the right to create calls turns the new-call button
// into join-call; meeting links (a start-up argument with a GUID joins after sign-in with the
// screen-share flag, a URL link joins through the server's look-up, and one the server does not
// find asks before calling the text as an address; a guest link for the signed-in domain joins
// with the own account, one for another domain asks before signing out); reconnection while prosody
// is stopped and started again, and a password changed meanwhile; a prosody that hangs is noticed
// by the keepalive ping, and the window signs in again once it goes on.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call_quality_bar.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/sign_in/connection_lost.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "login_test_support.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_common.h"
#include "protocols/xmpp/xmpp_linux_network.h"
#include "protocols/zv_namespace.h"
#include "tests/support/dns_test_server.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using PcClient::Ui::MainWindow;
namespace Pc = PcClient::Models;

class MainWindowProsody : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        logintest::initProcess();
        s_server = new logintest::Server();
        s_error = s_server->error;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        QSettings().clear();
    }
    // Makes the window with these arguments after the program name and signs in.
    void open(std::vector<std::string> arguments = {}, const char* jid = "user@localhost")
    {
        m_arguments = arguments;
        m_arguments.insert(m_arguments.begin(), "tests");
        m_argv.clear();
        for (std::string& argument : m_arguments)
            m_argv.push_back(&argument[0]);
        m_argv.push_back(nullptr);
        m_window = new MainWindow(int(m_arguments.size()), m_argv.data(), nullptr);
        PcClient::Xmpp::setJid(jid);
        PcClient::Xmpp::setPassword("pw");
        PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->server.port());
        PcClient::Xmpp::tryConnect(true);
    }
    void TearDown() override
    {
        // A test that stopped prosody leaves it running for the next one.
        if (m_prosodyPaused)
            s_server->server.prosody().resume();
        if (m_prosodyStopped) {
            s_server->server.prosody().setPassword("user", "pw");
            EXPECT_TRUE(s_server->server.restartProsody()) << s_server->server.error();
        }
        // A join the test started is given up, as the back button would.
        if (m_window)
            m_window->startingCallWindow()->cancel();
        delete m_window;
        PcClient::Xmpp::disconnect();
        EXPECT_TRUE(uitest::runUntil([] {
            return !PcClient::Xmpp::isConnecting() && PcClient::Models::allModelsDestroyed();
        }));
    }
    bool signedIn()
    {
        bool discovered = false;
        QMetaObject::Connection c = QObject::connect(
            Pc::getEventHandler(), &Pc::ModelEventHandler::signalManagementServerDiscovered,
            [&] { discovered = true; });
        const bool ok = uitest::runUntil([&] { return discovered; });
        QObject::disconnect(c);
        return ok;
    }

    static logintest::Server* s_server;
    static std::string s_error;
    // The quality messages list the connection-lost message.
    bool connectionLostListed() const
    {
        using namespace PcClient::Ui;
        return m_window->inCallQualityBar()->lists()->qualityWarningIndex(
                   QualityMessage::remote(QUALITY_MESSAGE_REMOTE_TYPE_CONNECTION_LOST)) >= 0;
    }
    void setLookup(const std::function<void(ZvTestServer::ServerBehaviour&)>& change)
    {
        s_server->server.update("mgmt.localhost", change);
    }

    // Stops prosody (its connections drop) and waits for the window's reconnection to begin.
    PcClient::Ui::ConnectionLostObject* stopProsody()
    {
        m_prosodyStopped = true;
        s_server->server.prosody().kill();
        uitest::runUntil([&] { return m_window->connectionLost() != nullptr; });
        return m_window->connectionLost();
    }
    void startProsody()
    {
        ASSERT_TRUE(s_server->server.restartProsody()) << s_server->server.error();
        m_prosodyStopped = false;
    }
    // The failure line of the login window that shows, "" while none does.
    static std::string loginFailure()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || !widget->inherits("PcClient::Ui::LoginWidget"))
                continue;
            if (QLabel* label = logintest::failureLabel(widget))
                return label->text().toStdString();
        }
        return std::string();
    }

    static std::string bareJid()
    {
        char jid[256] = "";
        PcClient::Xmpp::getBareJid(jid, sizeof(jid));
        return jid;
    }
    // True once the session is up as this account.
    static bool connectedAs(const std::string& jid)
    {
        return uitest::runUntil([&] { return PcClient::Xmpp::isConnected() && bareJid() == jid; });
    }

    MainWindow* m_window = nullptr;
    bool m_prosodyStopped = false;
    bool m_prosodyPaused = false;
    // The test CA's certificate names localhost: the main window asks, answered like a user.
    uitest::DialogAnswerer m_certificate{"PcClient::Ui::BadCertificateDialog", 1};
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
};

logintest::Server* MainWindowProsody::s_server = nullptr;
std::string MainWindowProsody::s_error;

const char* const kConference = "0123abcd-4567-89ab-cdef-0123456789ab";

TEST_F(MainWindowProsody, ReconnectsWithGrowingWaitsUntilProsodyIsBack)
{
    open();
    ASSERT_TRUE(signedIn());
    QPointer<PcClient::Ui::ConnectionLostObject> lost = stopProsody();
    ASSERT_TRUE(lost);
    EXPECT_TRUE(connectionLostListed());
    // Each failed attempt sets the next wait: the waits as the object reads them.
    std::vector<int> waits;
    for (int failures = 1; failures <= 3; ++failures) {
        ASSERT_TRUE(uitest::runUntil([&] { return lost && lost->failureCount() >= failures; }));
        waits.push_back(lost->currentInterval());
    }
    EXPECT_EQ(waits, (std::vector<int>{500, 1000, 2000}));
    // A change of the interfaces tries at once instead of waiting the 2 s.
    Q_EMIT m_window->interfacesChanged();
    EXPECT_EQ(lost->currentInterval(), 0);
    ASSERT_TRUE(uitest::runUntil([&] { return lost && lost->failureCount() == 4; }));
    EXPECT_EQ(lost->currentInterval(), 4000);

    startProsody();
    Q_EMIT m_window->interfacesChanged();
    ASSERT_TRUE(signedIn());
    EXPECT_TRUE(uitest::runUntil([&] { return !lost; }));
    EXPECT_EQ(m_window->connectionLost(), nullptr);
    EXPECT_FALSE(connectionLostListed());

    // The next loss counts from the start again.
    PcClient::Ui::ConnectionLostObject* again = stopProsody();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->failureCount(), 0);
    EXPECT_EQ(again->currentInterval(), 500);
}

// A server that hangs (stopped: it neither reads nor answers, its connections stay open) closes
// nothing: the unanswered keepalive ping breaks the stream, the connection ends by the drop's
// bound and is reported lost, the window shows it, and it signs in again once the server goes
// on. The client's IQ time-out and the drop's bound are a second each here instead of 15 s.
TEST_F(MainWindowProsody, AHungServerIsNoticedAndTheWindowSignsInAgain)
{
    open();
    ASSERT_TRUE(signedIn());
    ::Xmpp::ClientInterface* client = PcClient::Xmpp::getClient();
    client->setIqTimeout(1000);
    client->setDropTimeout(1000);
    m_prosodyPaused = true;
    s_server->server.prosody().pause();
    client->sendKeepaliveNow();
    QPointer<PcClient::Ui::ConnectionLostObject> lost;
    ASSERT_TRUE(uitest::runUntil([&] { return (lost = m_window->connectionLost()) != nullptr; }));
    EXPECT_TRUE(connectionLostListed());
    EXPECT_FALSE(PcClient::Xmpp::isConnected());

    client->setIqTimeout(::Xmpp::Common::DEFAULT_IQ_TIMEOUT_MS);
    client->setDropTimeout(::Xmpp::Common::DEFAULT_DROP_TIMEOUT_MS);
    s_server->server.prosody().resume();
    m_prosodyPaused = false;
    Q_EMIT m_window->interfacesChanged();
    ASSERT_TRUE(signedIn());
    EXPECT_TRUE(uitest::runUntil([&] { return !lost; }));
    EXPECT_FALSE(connectionLostListed());
}

TEST_F(MainWindowProsody, PasswordChangedWhileDisconnectedSignsOut)
{
    open();
    ASSERT_TRUE(signedIn());
    ASSERT_NE(stopProsody(), nullptr);
    ASSERT_TRUE(s_server->server.prosody().setPassword("user", "changed"));
    startProsody();
    Q_EMIT m_window->interfacesChanged();
    EXPECT_TRUE(uitest::runUntil([] { return !loginFailure().empty(); })) << "no login window";
    EXPECT_EQ(loginFailure(), "lan_login_failed_authentication");
    EXPECT_EQ(m_window->connectionLost(), nullptr);
    EXPECT_TRUE(s_server->server.prosody().setPassword("user", "pw"));
}

TEST_F(MainWindowProsody, GuestLinkForTheSignedInDomainJoinsWithTheOwnAccount)
{
    open();
    ASSERT_TRUE(signedIn());
    const QString link =
        QString("orvik://join?guestJid=other%40localhost&guestPw=pw&guid=") + kConference;
    PcClient::Ui::EventUrlProvided event{QUrl(link)};
    QApplication::sendEvent(m_window, &event);
    EXPECT_TRUE(uitest::runUntil([&] {
        return m_window->startingCallWindow()->heldCall() != nullptr &&
               !m_window->startingCallWindow()->lastParameters().m_presentationOnly;
    }));
    EXPECT_EQ(bareJid(), "user@localhost");
}

TEST_F(MainWindowProsody, ProfileWithoutCallCreationOffersJoinCall)
{
    open();
    ASSERT_TRUE(signedIn());
    PcClient::Ui::HomeScreenMenuBar* bar = m_window->homeScreenMenuBar();
    EXPECT_EQ("lan_toolbar_new_call", bar->newCallButton()->text().toStdString());
    const std::string ns = "xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "'";
    ASSERT_TRUE(s_server->server.publishToUser(
        "user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile", "current",
        "<userProfile " + ns +
            "><permissions><canCreateCall enabled='false'/></permissions>"
            "</userProfile>"));
    EXPECT_TRUE(
        uitest::runUntil([&] { return bar->newCallButton()->text() == "lan_toolbar_join_call"; }));
    EXPECT_EQ("lan_toolbar_join_call_tooltip", bar->newCallButton()->toolTip().toStdString());
    s_server->server.retractFromUser("user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile",
                                     "current");
}

TEST_F(MainWindowProsody, StartupGuidLinkJoinsAfterSignInWithScreenShare)
{
    open({std::string("?guid=") + kConference + "&screenShare=true"});
    ASSERT_TRUE(signedIn());
    EXPECT_TRUE(uitest::runUntil([&] {
        return m_window->startingCallWindow()->heldCall() != nullptr &&
               m_window->startingCallWindow()->lastParameters().m_presentationOnly;
    }));
}

TEST_F(MainWindowProsody, UrlLinkJoinsThroughTheLookup)
{
    setLookup([](ZvTestServer::ServerBehaviour& b) {
        b.m_uriLookupResult.m_failed = false;
        zv_guid_from_string(&b.m_uriLookupResult.m_configuredGuid, kConference);
    });
    open();
    ASSERT_TRUE(signedIn());
    PcClient::Ui::EventUrlProvided event(QUrl("orvik://join?url=room@localhost&passcode=77"));
    QApplication::sendEvent(m_window, &event);
    EXPECT_TRUE(uitest::runUntil([&] {
        return m_window->startingCallWindow()->address() == "room@localhost" &&
               !m_window->startingCallWindow()->joinsByNumericId();
    }));
}

// After the joins: the guest sign-in waits for every model of the session to go, the joins'
// calls among them (sign-out ends a join that never completed).
TEST_F(MainWindowProsody, GuestLinkForAnotherDomainAsksThenSignsInAsTheGuest)
{
    // The guest's domain is found by name, as a guest link's server is: the server's other host
    // through a DNS server of the test's own.
    zvtest::DnsTestServer dns;
    if (!dns.start({"--srv-host=_xmpp-client._tcp.other.zvtest,xmpp.zvtest," +
                    std::to_string(s_server->server.port()) + ",0,0"},
                   "127.0.0.1 xmpp.zvtest\n"))
        GTEST_SKIP() << "dnsmasq is not available";
    Xmpp::LinuxNetwork::setDnsServers(dns.servers().c_str());
    struct SystemResolver
    {
        ~SystemResolver() { Xmpp::LinuxNetwork::setDnsServers(nullptr); }
    } restore;
    open();
    ASSERT_TRUE(signedIn());
    // The sessions that come up, by account (the server's other host has no management server:
    // the guest session does not last).
    std::vector<std::string> sessions;
    QMetaObject::Connection watch =
        QObject::connect(PcClient::Ui::eventCannon, &PcClient::Ui::UiEventCannon::xmppConnected,
                         [&] { sessions.push_back(bareJid()); });
    const QUrl link("orvik://join?guestJid=other%40other.zvtest&guestPw=pw");
    {
        // Declined: the session stays as it is.
        uitest::DialogAnswerer no("PcClient::Ui::OrvikDialogBox", 0);
        PcClient::Ui::EventUrlProvided event(link);
        QApplication::sendEvent(m_window, &event);
        ASSERT_TRUE(uitest::runUntil([&] { return no.answered() == 1; }));
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_TRUE(PcClient::Xmpp::isConnected());
        EXPECT_EQ(bareJid(), "user@localhost");
    }
    uitest::DialogAnswerer yes("PcClient::Ui::OrvikDialogBox", 1);
    PcClient::Ui::EventUrlProvided event(link);
    QApplication::sendEvent(m_window, &event);
    EXPECT_TRUE(uitest::runUntil([&] {
        return std::find(sessions.begin(), sessions.end(), "other@other.zvtest") != sessions.end();
    }));
    QObject::disconnect(watch);
    EXPECT_EQ(yes.answered(), 1);
    EXPECT_TRUE(uitest::runUntil([&] {
        return m_window->startingCallWindow()->nameText().startsWith(
            "lan_starting_call_connecting_to_server");
    }));
}

// A call started to the address fails to be created here; sign-out takes it and its contact.
TEST_F(MainWindowProsody, UrlLinkNotFoundAsksBeforeCallingTheAddress)
{
    setLookup([](ZvTestServer::ServerBehaviour& b) { b.m_uriLookupResult.m_failed = true; });
    open();
    ASSERT_TRUE(signedIn());
    {
        // Declined: nothing is called.
        uitest::DialogAnswerer no("PcClient::Ui::OrvikDialogBox", 0);
        PcClient::Ui::EventUrlProvided event(QUrl("orvik://join?url=other@localhost"));
        QApplication::sendEvent(m_window, &event);
        ASSERT_TRUE(uitest::runUntil([&] { return no.answered() == 1; }));
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(0u, m_window->startingCallWindow()->participationCount());
    }
    uitest::DialogAnswerer yes("PcClient::Ui::OrvikDialogBox", 1);
    PcClient::Ui::EventUrlProvided event(QUrl("orvik://join?url=other@localhost"));
    QApplication::sendEvent(m_window, &event);
    EXPECT_TRUE(uitest::runUntil(
        [&] { return m_window->startingCallWindow()->participationCount() == 1; }));
    EXPECT_EQ(yes.answered(), 1);
}

} // namespace
