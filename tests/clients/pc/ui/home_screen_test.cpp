// The home screen inside the main window, offscreen over the desktop's models without a
// connection: it opens on the new-call page, the menu bar's tabs choose the page, the
// visibility queries ask only the page on view, bringing a contact to view goes to the
// conversations page, an automatic choice leaves the window's flag as it was, and replacing a
// page's pane deletes the old one only on return to the event loop.
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/home/home_conversations.h"
#include "clients/pc/ui/home/home_new_call.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using namespace PcClient::Ui;

class HomeScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        QSettings().clear();
        m_window = uitest::newMainWindow();
    }
    void TearDown() override { delete m_window; }
    MainWindow* m_window = nullptr;
};

TEST_F(HomeScreenTest, TabsChooseThePageAndTheQueriesAskIt)
{
    HomeScreen* home = m_window->homeScreen();
    EXPECT_EQ(HOME_SCREEN_TAB_NEW_CALL, home->currentTab());
    HomeScreenMenuBar* bar = m_window->homeScreenMenuBar();
    // Nothing is on view on any page yet: every query answers false, whichever page asks.
    for (int tab = 3; tab >= 0; --tab) {
        bar->tabButton(HOME_SCREEN_TAB(tab))->click();
        EXPECT_EQ(tab, home->currentTab());
        EXPECT_FALSE(home->isContactVisible(nullptr));
        EXPECT_FALSE(home->isMessageBoardVisible(nullptr));
    }
    // Choosing a tab is the user's choice: the window's flag is cleared.
    EXPECT_FALSE(m_window->showActivityOnFirstItem());

    // A contact is always brought to view on the conversations page.
    home->showContact(nullptr);
    EXPECT_EQ(HOME_SCREEN_TAB_ACTIVITY, home->currentTab());
    EXPECT_TRUE(bar->tabButton(HOME_SCREEN_TAB_ACTIVITY)->isChecked());
}

TEST_F(HomeScreenTest, DiscardingANewCallRestoresTheWindowFlag)
{
    HomeScreen* home = m_window->homeScreen();
    for (bool flag : {true, false}) {
        m_window->homeScreenMenuBar()->tabButton(HOME_SCREEN_TAB_GROUPS)->click();
        m_window->setShowActivityOnFirstItem(flag);
        // No activity yet: the new-call page.
        Q_EMIT home->newCallScreen()->newCallDiscarded();
        EXPECT_EQ(HOME_SCREEN_TAB_NEW_CALL, home->currentTab());
        EXPECT_EQ(flag, m_window->showActivityOnFirstItem());
    }
}

TEST_F(HomeScreenTest, ReplacedPaneGoesOnReturnToTheEventLoop)
{
    QWidget page;
    HomeScreenPaneSlot slot;
    QHBoxLayout* layout = makeHomeScreenPageLayout(&page, &slot);
    ASSERT_NE(nullptr, slot.pane);
    EXPECT_EQ("HomeScreenInfoPane", slot.widget->objectName().toStdString());
    EXPECT_FALSE(slot.pane->isEditor());
    QPointer<QWidget> first = slot.widget;
    BlankHomeScreenPane* second = new BlankHomeScreenPane(&page);
    replaceHomeScreenPane(layout, &slot, second);
    EXPECT_EQ(second, slot.widget);
    EXPECT_FALSE(first.isNull()); // still there while its handlers may run
    EXPECT_EQ(-1, layout->indexOf(first));
    // The deferred deletion, as the event loop runs it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Kept for reuse: hidden, not deleted.
    QPointer<QWidget> kept = slot.widget;
    replaceHomeScreenPane(layout, &slot, static_cast<QWidget*>(nullptr), nullptr, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kept.isNull());
    EXPECT_NE(kept, slot.widget);
}

} // namespace
