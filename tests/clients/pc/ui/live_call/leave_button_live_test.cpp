// test-labels: network
// The in-call leave button's text in live calls over the service the run command starts (the
// demo's server, its relaying media and its demo conference), with the desktop's real models and
// media side: alone in the demo conference dialled by its address from the New call page, the
// button says "Leave" once the call is established; in a call to another account whose client
// is still ringing, it keeps saying "Cancel".
#include "live_call_fixture.h"

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call_lobby.h"
#include "clients/pc/ui/call_setup/contact_call.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/home/home_new_call.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/text_writer.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/clients/pc/ui/sign_in_support.h"
#include "tests/clients/pc/ui/ui_test_support.h"
#include "tools/test_server/call_routing.h"
#include "tools/test_server/demo_service.h"

#include <QCoreApplication>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace PcClient::Ui;
namespace Core = ClientCore::Models;
namespace Pc = PcClient::Models;

class LeaveButtonLive : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without network namespaces or a sound server the media side cannot run here: skipped.
        if (!livecall::startMediaSide(&s_unavailable))
            return;
        ZvTestServer::DemoServiceOptions options;
        // The media side's one interface is in the program's network namespace.
        options.address = rtptest::kFirstAddress;
        options.tls = true;
        s_service = new ZvTestServer::DemoService(options);
        // A server without its demo data fails the tests, as one that did not start does.
        if (s_service->start(&s_error) && s_error.empty() &&
            !uitest::signIn(s_service->server().port()))
            s_error = "no sign-in";
    }
    static void TearDownTestSuite()
    {
        PcClient::Xmpp::disconnect();
        uitest::runUntil([] { return !PcClient::Xmpp::isConnecting(); },
                         std::chrono::milliseconds(2000));
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override
    {
        if (!s_unavailable.empty())
            GTEST_SKIP() << s_unavailable;
        ASSERT_TRUE(s_error.empty()) << s_error;
        m_window = uitest::newMainWindow();
    }
    void TearDown() override
    {
        if (m_call) {
            // The user leaves (or cancels) with the button.
            if (m_window->getCallView())
                leaveButton()->leaveButton()->click();
            uitest::runUntil([] { return Pc::getActiveCall(nullptr) == nullptr; },
                             std::chrono::milliseconds(10000));
            m_call->release(this, __FILE__, __LINE__);
            m_call = nullptr;
        }
        livecall::closeWindow(&m_window, true);
    }

    CallLeaveButton* leaveButton() const { return m_window->inCallMenuBar()->leaveButton(); }
    // What the leave button says, as a screen reader hears it.
    std::string leaveName() const { return leaveButton()->accessibleName().toStdString(); }
    std::string states() const
    {
        if (!m_call)
            return "no call";
        return "call state " + std::to_string(m_call->getCallState()) + ", outgoing state " +
               std::to_string(m_call->getOutgoingCallState()) + ", the button says " + leaveName();
    }

    // Types the address on the New call page and presses the call button, as the user does;
    // true once the call view shows the call in call (the call is then kept in m_call).
    bool dial(const QString& address)
    {
        ConversationEditor* editor = m_window->homeScreen()->newCallScreen()->editor();
        editor->memberList()->entryField()->setText(address);
        Q_EMIT editor->memberList()->somethingEntered(true);
        editor->callButton()->callButton()->click();
        const bool inCall = uitest::runUntil(
            [&] {
                CallView* view = m_window->getCallView();
                return view && view->call() &&
                       view->call()->getCallState() == Core::Call::CALL_STATE_IN_CALL;
            },
            std::chrono::milliseconds(30000));
        if (inCall) {
            m_call = m_window->getCallView()->call();
            m_call->reference(this, __FILE__, __LINE__);
        }
        return inCall;
    }

    // A picture of the window, in the build folder.
    void savePicture(const char* name)
    {
        m_window->resize(800, 600);
        QCoreApplication::processEvents();
        const QImage picture = m_window->grab().toImage();
        EXPECT_TRUE(picture.save(QString::fromStdString(uitest::binaryDir() + "/" + name)));
    }

    static ZvTestServer::DemoService* s_service;
    static std::string s_unavailable;
    static std::string s_error;
    MainWindow* m_window = nullptr;
    Pc::Call* m_call = nullptr;
    uitest::EnglishTexts m_texts;
};

ZvTestServer::DemoService* LeaveButtonLive::s_service = nullptr;
std::string LeaveButtonLive::s_unavailable;
std::string LeaveButtonLive::s_error;

TEST_F(LeaveButtonLive, AloneInADialledConferenceTheButtonSaysLeave)
{
    ASSERT_TRUE(dial("conference"));
    EXPECT_FALSE(m_call->isMeetRoomCall());
    // Nobody was invited from here: the call is established as soon as it is in call.
    EXPECT_TRUE(uitest::runUntil([&] { return leaveName() == "Leave"; })) << states();
    EXPECT_EQ("Leave", leaveButton()->leaveButton()->text().toStdString());
    EXPECT_EQ(Core::OUTGOING_CALL_STATE_CONNECTED, m_call->getOutgoingCallState());
    savePicture("leave_button_dialled_conference.png");
}

TEST_F(LeaveButtonLive, ACallToAnAccountWhoseClientRingsKeepsCancel)
{
    // The other account's client signs in and asks the management server what it offers, so the
    // service knows it is there to be rung.
    livecall::SecondClient other;
    std::string why;
    ASSERT_TRUE(other.signIn(s_service->server().port(), &why, "other")) << why;
    ASSERT_TRUE(other.ask("mgmt.localhost", ::Xmpp::IQ_TYPE_GET,
                          "<query xmlns='http://jabber.org/protocol/disco#info'/>"));
    ASSERT_TRUE(dial("other@localhost"));

    // The invitation rings other's client, which says so.
    ZvTestServer::ParticipationService* others = s_service->calls().serviceOf("other");
    ASSERT_NE(nullptr, others);
    ZvGuid invitation = ZvGuid();
    ASSERT_TRUE(uitest::runUntil([&] {
        for (const ZvControlMessages::ResourceListEntry& entry : others->entries())
            if (entry.m_parameters.m_conferenceParticipation.m_ringing)
                invitation = entry.m_guid;
        return !zv_guid_null(&invitation);
    }));
    ZvControlMessages::ResourceRinging ringing = {invitation};
    char payload[256];
    TextBuffer<char> written(payload, sizeof(payload));
    ZvControlMessages::writeResourceRinging(&written, &ringing);
    ASSERT_TRUE(other.ask("mgmt.localhost", ::Xmpp::IQ_TYPE_SET,
                          std::string(written.getBuffer(), written.getLength())));
    ASSERT_TRUE(uitest::runUntil([&] {
        return m_call->getOutgoingCallState() == Core::OUTGOING_CALL_STATE_RINGING;
    })) << states();
    EXPECT_EQ("Cancel", leaveName()) << states();
    EXPECT_EQ("Cancel", leaveButton()->leaveButton()->text().toStdString());
    savePicture("leave_button_ringing_call.png");
}

} // namespace
