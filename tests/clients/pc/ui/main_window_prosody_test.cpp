// test-labels: network
// The main window against prosody and the test conferencing server with the desktop's real
// models signed in: a user profile without the right to create calls turns the new-call button
// into join-call.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/main_window.h"
#include "clients/pc/ui/pc_client_ui_menu_bar.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "login_test_support.h"
#include "protocols/zv_namespace.h"
#include "ui_test_support.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <string>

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
        static char program[] = "tests";
        static char* argv[] = {program, nullptr};
        m_window = new MainWindow(1, argv, nullptr);
        PcClient::Xmpp::setJid("user@localhost");
        PcClient::Xmpp::setPassword("pw");
        PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->server.port());
        // The test CA's certificate names localhost: accepted like a user's answer.
        m_accept = QObject::connect(PcClient::Ui::eventCannon,
                                    &PcClient::Ui::UiEventCannon::xmppCertificateFailure,
                                    [] { PcClient::Xmpp::acceptBadCertificate(true); });
        PcClient::Xmpp::tryConnect(true);
    }
    void TearDown() override
    {
        QObject::disconnect(m_accept);
        delete m_window;
        PcClient::Xmpp::disconnect();
        uitest::runUntil([] {
            return !PcClient::Xmpp::isConnecting() && PcClient::Models::allModelsDestroyed();
        });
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
    MainWindow* m_window = nullptr;
    QMetaObject::Connection m_accept;
};

logintest::Server* MainWindowProsody::s_server = nullptr;
std::string MainWindowProsody::s_error;

TEST_F(MainWindowProsody, ProfileWithoutCallCreationOffersJoinCall)
{
    ASSERT_TRUE(signedIn());
    PcClient::Ui::HomeScreenMenuBar* bar = m_window->homeScreenMenuBar();
    EXPECT_EQ("lan_toolbar_new_call", bar->newCallButton()->text().toStdString());
    const std::string ns = "xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "'";
    ASSERT_TRUE(s_server->server.publishToUser(
        "user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile", "current",
        "<userProfile " + ns + "><permissions><canCreateCall enabled='false'/></permissions>"
                               "</userProfile>"));
    EXPECT_TRUE(uitest::runUntil(
        [&] { return bar->newCallButton()->text() == "lan_toolbar_join_call"; }));
    EXPECT_EQ("lan_toolbar_join_call_tooltip", bar->newCallButton()->toolTip().toStdString());
    s_server->server.retractFromUser("user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile",
                                     "current");
}

} // namespace
