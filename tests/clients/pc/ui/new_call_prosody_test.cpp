// test-labels: network
// The new-call page of a main window signed in to prosody and the test conferencing server with
// the desktop's real models: one member typed starts a point-to-point call with one
// participation at the starting-call screen, two members a call that is not point-to-point (as
// the create request the call then sends shows); a conference address typed and the call button
// pressed while its look-up runs joins once the look-up ends; sign-out puts an empty editor in
// place, disabled until the connection is back.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/home/home_new_call.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "login_test_support.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

class NewCallProsody : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        logintest::initProcess();
        s_server = new logintest::Server();
        s_error = s_server->error;
        // Creations are refused at once: the tests read the request, and a call left waiting
        // for an answer would outlive the test.
        s_server->server.update("mgmt.localhost", [](ZvTestServer::ServerBehaviour& b) {
            b.m_handlers["conferenceCreate"] = [](ZvTestServer::RequestContext& request) {
                request.fail(::Xmpp::ERROR_CONDITION_NOT_ALLOWED);
            };
        });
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
        m_window = uitest::newMainWindow();
        ASSERT_TRUE(signIn());
    }
    void TearDown() override
    {
        if (m_window)
            m_window->startingCallWindow()->cancel();
        if (m_call) {
            // What the starting-call screen does with a call it gives up: the invitations
            // waiting for the call's creation go.
            if (m_call->getCallState() == ClientCore::Models::Call::CALL_STATE_CREATING)
                m_call->cancel();
            m_call->release(this, __FILE__, __LINE__);
        }
        // The used editors, with the members and the call they hold.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_window;
        PcClient::Xmpp::disconnect();
        // A call whose creation never succeeded keeps its invited participations (and they
        // the call) after sign-out: the wait for every model to go is kept short.
        uitest::runUntil(
            [] {
                return !PcClient::Xmpp::isConnecting() && PcClient::Models::allModelsDestroyed();
            },
            std::chrono::milliseconds(2000));
    }
    bool signIn()
    {
        bool discovered = false;
        QMetaObject::Connection c = QObject::connect(
            Pc::getEventHandler(), &Pc::ModelEventHandler::signalManagementServerDiscovered,
            [&] { discovered = true; });
        PcClient::Xmpp::setJid("user@localhost");
        PcClient::Xmpp::setPassword("pw");
        PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->server.port());
        PcClient::Xmpp::tryConnect(true);
        const bool ok = uitest::runUntil([&] { return discovered; });
        QObject::disconnect(c);
        return ok;
    }
    ConversationEditor* editor() const { return m_window->homeScreen()->newCallScreen()->editor(); }
    // Keeps the call the editor hands over before the editor goes.
    void keepCall()
    {
        m_requestsBefore = s_server->server.requests().size();
        ConversationEditor* used = editor();
        QObject::connect(used, &ConversationEditor::discardConversationPressed, [this, used] {
            m_call = used->getCall();
            if (m_call)
                m_call->reference(this, __FILE__, __LINE__);
        });
    }
    static void answerLookups(bool found, unsigned delayMs)
    {
        s_server->server.update("mgmt.localhost", [=](ZvTestServer::ServerBehaviour& b) {
            b.m_uriLookupResult = {};
            b.m_uriLookupResult.m_failed = !found;
            b.m_uriLookupResult.m_configuredGuid.bytes[0] = found ? 9 : 0;
            b.m_uriLookupResultDelayMs = delayMs;
        });
    }
    // The starting-call screen took a call over with that many invitees.
    bool recorded(unsigned invitees)
    {
        return uitest::runUntil(
            [&] { return m_window->startingCallWindow()->participationCount() == invitees; });
    }
    // The point-to-point attribute of the create request that the starting-call screen sent
    // for the kept call.
    std::string pointToPointSent()
    {
        const size_t before = m_requestsBefore;
        std::string value;
        s_server->server.waitFor(
            [&] {
                const auto requests = s_server->server.requests();
                for (size_t i = before; i < requests.size(); ++i) {
                    const std::string xml = requests[i].m_payload.toXml();
                    const size_t at = xml.find("point-to-point=");
                    if (at != std::string::npos) {
                        value = xml.substr(at + 16, xml.find_first_of("'\"", at + 16) - at - 16);
                        return true;
                    }
                }
                return false;
            },
            10000);
        return value;
    }

    static logintest::Server* s_server;
    static std::string s_error;
    MainWindow* m_window = nullptr;
    Pc::Call* m_call = nullptr;
    size_t m_requestsBefore = 0;
    // The test CA's certificate names localhost: the main window asks, answered like a user.
    uitest::DialogAnswerer m_certificate{"PcClient::Ui::BadCertificateDialog", 1};
};

logintest::Server* NewCallProsody::s_server = nullptr;
std::string NewCallProsody::s_error;

TEST_F(NewCallProsody, ConferenceTypedJoinsWhenItsLookupEnds)
{
    answerLookups(true, 400);
    ConversationEditor* first = editor();
    first->memberList()->entryField()->setText("room@localhost");
    Q_EMIT first->memberList()->somethingEntered(true);
    ASSERT_TRUE(first->callButton()->callButton()->isEnabled());
    first->callButton()->callButton()->click();
    EXPECT_EQ(first, editor()) << "the start waits for the look-up";
    EXPECT_TRUE(m_window->startingCallWindow()->address().isEmpty());
    ASSERT_TRUE(uitest::runUntil(
        [&] { return m_window->startingCallWindow()->address() == "room@localhost"; }));
    EXPECT_TRUE(uitest::runUntil([&] { return editor() != first; }));
}

TEST_F(NewCallProsody, SignOutReplacesTheEditorDisabledUntilReconnected)
{
    ConversationEditor* first = editor();
    first->memberList()->entryField()->setText("typed");
    PcClient::Xmpp::disconnect();
    ASSERT_TRUE(uitest::runUntil([&] { return editor() != first; }));
    EXPECT_TRUE(editor()->memberList()->entryField()->text().isEmpty());
    EXPECT_FALSE(editor()->memberList()->isEnabled());
    EXPECT_FALSE(editor()->callButton()->isEnabled());
    EXPECT_FALSE(editor()->offlineLabel()->isHidden());
    ASSERT_TRUE(uitest::runUntil([] { return !PcClient::Xmpp::isConnecting(); }));
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(uitest::runUntil([&] { return editor()->memberList()->isEnabled(); }));
    EXPECT_TRUE(editor()->callButton()->isEnabled());
    EXPECT_TRUE(editor()->offlineLabel()->isHidden()) << "online: nothing to explain";
}

// The two tests that create calls come last: see TearDown.
TEST_F(NewCallProsody, OneMemberTypedStartsAPointToPointCall)
{
    answerLookups(false, 0);
    ConversationEditor* first = editor();
    EXPECT_TRUE(first->memberList()->isEnabled());
    keepCall();
    first->memberList()->entryField()->setText("other@localhost");
    first->makeCall();
    ASSERT_TRUE(recorded(1));
    ASSERT_NE(nullptr, m_call);
    EXPECT_NE(first, editor()) << "an empty editor takes the used one's place";
    EXPECT_TRUE(editor()->memberList()->entries().isEmpty());
    EXPECT_EQ(m_window->currentScreen(), MainWindow::SCREEN_STATE_STARTING_CALL);
    EXPECT_EQ("true", pointToPointSent());
}

TEST_F(NewCallProsody, TwoMembersStartACallThatIsNotPointToPoint)
{
    ConversationEditor* first = editor();
    for (const char* jid : {"other@localhost", "third@localhost"}) {
        ClientCore::Models::ContactMethod* method = nullptr;
        Pc::Contact* contact = Pc::findOrCreateContact(
            {this, __FILE__, __LINE__}, jid, &method, ClientCore::Models::CONTACT_METHOD_TYPE_XMPP);
        ASSERT_NE(nullptr, contact);
        first->memberList()->addContact(contact);
        contact->release(this, __FILE__, __LINE__);
    }
    keepCall();
    first->makeCall();
    ASSERT_TRUE(recorded(2));
    ASSERT_NE(nullptr, m_call);
    EXPECT_EQ("false", pointToPointSent());
}

} // namespace
