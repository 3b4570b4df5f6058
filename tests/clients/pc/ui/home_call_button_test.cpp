// The home screens' call button and contact pop-up offscreen inside the main window, over the
// desktop's models without a connection: a call that is not active keeps the plain look, a
// call released by its owner reads as none, the pop-up's buttons follow what the contact allows
// and the connection, and calling a contact without a call starts one.
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "common/text_utils/zv_string.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

class HomeCallButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        QSettings().clear();
        m_window = uitest::newMainWindow();
    }
    void TearDown() override
    {
        Pc::setActiveCall(nullptr);
        Pc::setActiveEndpoint(nullptr);
        for (Pc::ModelBase* m : m_kept)
            m->release(this, __FILE__, __LINE__);
        delete m_window;
    }
    Pc::Call* call(const char* name)
    {
        ClientCore::Models::CallCreateParameters parameters = {};
        zv_string_copy(parameters.name, sizeof(parameters.name), name);
        Pc::Call* c = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
        m_kept.push_back(c);
        return c;
    }
    Pc::Contact* person(const char* jid, const char* name)
    {
        ZvManagementClientMessages::DirectoryServiceRecord record = {};
        zv_string_copy(record.m_jid, sizeof(record.m_jid), jid);
        zv_string_copy(record.m_displayName, sizeof(record.m_displayName), name);
        Pc::Contact* c = Pc::createContact({this, __FILE__, __LINE__}, &record);
        m_kept.push_back(c);
        return c;
    }

    MainWindow* m_window = nullptr;
    std::vector<Pc::ModelBase*> m_kept;
};

TEST_F(HomeCallButtonTest, ACallThatIsNotActiveKeepsThePlainLook)
{
    // Without a connection no call becomes active: every call's button keeps the plain look.
    Pc::Call* first = call("first");
    HomeScreenCallButton a(true, false, nullptr);
    HomeScreenCallButton b(false, true, nullptr);
    std::vector<bool> heard;
    QObject::connect(&a, &HomeScreenCallButton::isActiveCall,
                     [&heard](bool active) { heard.push_back(active); });
    a.setCall(first);
    EXPECT_EQ(std::vector<bool>{false}, heard);
    EXPECT_EQ("noActiveCall", a.objectName().toStdString());
    EXPECT_FALSE(a.activeCallState());

    // No endpoint is active: the arrow offers the places to run the call.
    EXPECT_FALSE(a.methodButton()->isHidden());
    EXPECT_EQ("refreshWithMethod", a.callButton()->objectName().toStdString());
    EXPECT_EQ(96, a.minimumWidth());
    EXPECT_EQ(108, b.minimumWidth());

    // A click calls from this computer.
    std::vector<Pc::SipEndpoint*> endpoints;
    QObject::connect(&a,
                     static_cast<void (HomeScreenCallButton::*)(Pc::CallParameters)>(
                         &HomeScreenCallButton::callPressed),
                     [&endpoints](Pc::CallParameters p) { endpoints.push_back(p.m_endpoint); });
    a.callButton()->click();
    EXPECT_EQ(std::vector<Pc::SipEndpoint*>{nullptr}, endpoints);
}

TEST_F(HomeCallButtonTest, ACallReleasedByItsOwnerReadsAsNone)
{
    ClientCore::Models::CallCreateParameters parameters = {};
    zv_string_copy(parameters.name, sizeof(parameters.name), "brief");
    Pc::Call* brief = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
    ASSERT_NE(nullptr, brief);
    HomeScreenCallButton button(false, false, nullptr);
    button.setCall(brief);
    QPointer<Pc::Call> watch(brief);
    brief->release(this, __FILE__, __LINE__);
    ASSERT_TRUE(uitest::runUntil([&] { return watch.isNull(); }));
    // The button still works with its call gone.
    button.setActiveCallButton();
    EXPECT_EQ("noActiveCall", button.objectName().toStdString());
}

TEST_F(HomeCallButtonTest, PopupShowsTheContactAndStartsACall)
{
    Pc::Contact* ann = person("ann@localhost", "Ann <i>");
    Pc::Contact* bob = person("bob@localhost", "Bob");
    HomeScreenContactPopupWindow popup(ann, "", nullptr);
    EXPECT_EQ("Ann &lt;i&gt;", popup.findChild<QLabel*>("popupWindowName")->text().toStdString());
    EXPECT_EQ(nullptr, popup.findChild<QLabel*>("subText"));
    EXPECT_EQ(ann->canCall(), popup.callButton() != nullptr);
    EXPECT_EQ(ann->canChat(), popup.chatButton() != nullptr);
    ASSERT_NE(nullptr, popup.callButton());
    // No connection: the buttons wait for it.
    EXPECT_FALSE(popup.callButton()->isEnabled());

    // Nobody has a call with Ann: her pop-up starts one.
    StartingCallWindow* starting = PcClient::Ui::getMainWindow()->startingCallWindow();
    popup.callPressed(Pc::CallParameters());
    EXPECT_EQ(1u, starting->participationCount());

    HomeScreenContactPopupWindow other(bob, "sub", nullptr);
    EXPECT_NE(nullptr, other.findChild<QLabel*>("subText"));
    other.callPressed(Pc::CallParameters());
    EXPECT_EQ(1u, starting->participationCount());
}

} // namespace
