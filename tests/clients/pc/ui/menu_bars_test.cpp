// The menu bars offscreen over the desktop's models without a connection: the debug menu's
// entries and their signals, the home tabs, the home side buttons, the mute states, the in-call
// toggle group, the in-call badges, and the connect-device icon per endpoint and presentation.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "tests/client_core/models/support/fake_media.h"
#include "ui_test_support.h"

#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

class MenuBars : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        debugControlsEnabled = false;
    }
    void TearDown() override { debugControlsEnabled = false; }
};

// The action of the debug menu (or its submenu) with that text.
QAction* debugEntry(MainWindowMenuBar* bar, const QString& text, const QString& sub = QString())
{
    QMenu* menu = bar->debugButton()->menu();
    if (!sub.isEmpty())
        for (QAction* action : menu->actions())
            if (action->text() == sub)
                menu = action->menu();
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST_F(MenuBars, DebugMenuOnlyWithDebugControlsAndItsSignals)
{
    HomeScreenMenuBar plain(nullptr);
    EXPECT_EQ(nullptr, plain.debugButton());

    debugControlsEnabled = true;
    InCallMenuBar bar(nullptr);
    ASSERT_NE(nullptr, bar.debugButton());
    EXPECT_EQ("&Debug ", bar.debugButton()->text().toStdString());
    std::vector<std::string> texts;
    for (QAction* action : bar.debugButton()->menu()->actions())
        texts.push_back(action->text().toStdString());
    EXPECT_EQ((std::vector<std::string>{"&Network debug", "&Media sessions", "Models", "XMPP debug",
                                        "&Dump diagnostic information", "Low &Traffic",
                                        "Send display size hint", "Media state", "Drop Network",
                                        "Crash", "Send MF Debug", "Display &Debug"}),
              texts);

    struct Row
    {
        const char* entry;
        const char* sub;
        const char* signal;
    };
    const Row rows[] = {
        {"&Network debug", "", SIGNAL(networkDebugSelected())},
        {"&Media sessions", "", SIGNAL(mediaSessionsSelected())},
        {"Models", "", SIGNAL(modelsSelected())},
        {"XMPP debug", "", SIGNAL(xmppDebugSelected())},
        {"&Dump diagnostic information", "", SIGNAL(dumpDiagnosticsSelected())},
        {"Send display size hint", "", SIGNAL(resizeDisplaySelected())},
        {"Drop Network", "", SIGNAL(dropNetworkSelected())},
        {"Send MF Debug", "", SIGNAL(mediaDebugSelected())},
    };
    for (const Row& row : rows) {
        QSignalSpy spy(&bar, row.signal);
        QAction* action = debugEntry(&bar, row.entry, row.sub);
        ASSERT_NE(nullptr, action) << row.entry;
        action->trigger();
        EXPECT_EQ(1, spy.count()) << row.entry;
    }
    // The media state submenu: Running 0, Idle 1, Sleep 2.
    std::vector<int> states;
    QObject::connect(
        &bar, &MainWindowMenuBar::mediaStateChosen,
        [&](ClientCore::Media::MEDIA_ACTIVITY_STATE state) { states.push_back(state); });
    for (const char* entry : {"Running", "Idle", "Sleep"})
        debugEntry(&bar, entry, "Media state")->trigger();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), states);
    // The checkable entries report their new state.
    QSignalSpy traffic(&bar, &MainWindowMenuBar::lowTrafficToggled);
    debugEntry(&bar, "Low &Traffic")->trigger();
    debugEntry(&bar, "Low &Traffic")->trigger();
    ASSERT_EQ(2, traffic.count());
    EXPECT_TRUE(traffic.at(0).at(0).toBool());
    EXPECT_FALSE(traffic.at(1).at(0).toBool());
}

TEST_F(MenuBars, HomeTabsCheckOneAndEmitTheirPage)
{
    HomeScreenMenuBar bar(nullptr);
    EXPECT_TRUE(bar.newCallButton()->isChecked());
    std::vector<int> spy;
    QObject::connect(&bar, &HomeScreenMenuBar::homeScreenTabChosen,
                     [&](HOME_SCREEN_TAB tab) { spy.push_back(tab); });
    struct Row
    {
        ToolbarButton* button;
        HOME_SCREEN_TAB tab;
    };
    const Row rows[] = {
        {bar.tabButton(HOME_SCREEN_TAB_PEOPLE), HOME_SCREEN_TAB_PEOPLE},
        {bar.tabButton(HOME_SCREEN_TAB_PEOPLE), HOME_SCREEN_TAB_PEOPLE}, // again: stays checked
        {bar.tabButton(HOME_SCREEN_TAB_GROUPS), HOME_SCREEN_TAB_GROUPS},
        {bar.tabButton(HOME_SCREEN_TAB_ACTIVITY), HOME_SCREEN_TAB_ACTIVITY},
        {bar.newCallButton(), HOME_SCREEN_TAB_NEW_CALL},
    };
    for (const Row& row : rows) {
        spy.clear();
        row.button->click();
        EXPECT_EQ(std::vector<int>{row.tab}, spy) << row.tab;
        for (int tab = 0; tab < 4; ++tab)
            EXPECT_EQ(tab == row.tab, bar.tabButton(HOME_SCREEN_TAB(tab))->isChecked())
                << row.tab << " " << tab;
    }
    // The activity badge: any value but 0.
    bar.activityBadgeValueChanged(3);
    bar.activityBadgeValueChanged(0);
}

TEST_F(MenuBars, HomeSideButtonsExcludeEachOther)
{
    HomeScreenMenuBar bar(nullptr);
    QSignalSpy device(&bar, &MainWindowMenuBar::connectDevicePressed);
    QSignalSpy user(&bar, &MainWindowMenuBar::userMenuPressed);
    Q_EMIT bar.connectDeviceButton()->buttonClicked(TOOLBAR_BUTTON_CONNECT_DEVICE, true);
    EXPECT_TRUE(bar.connectDeviceButton()->isChecked());
    Q_EMIT bar.settingsButton()->buttonClicked(TOOLBAR_BUTTON_USER_MENU, true);
    EXPECT_FALSE(bar.connectDeviceButton()->isChecked());
    EXPECT_TRUE(bar.settingsButton()->isChecked());
    ASSERT_EQ(1, device.count());
    ASSERT_EQ(1, user.count());
    EXPECT_TRUE(user.at(0).at(0).toBool());
    bar.hideSideMenus();
    EXPECT_FALSE(bar.settingsButton()->isChecked());
    EXPECT_FALSE(bar.connectDeviceButton()->isChecked());
}

TEST_F(MenuBars, MuteStates)
{
    InCallMenuBar bar(nullptr);
    ToolbarButton* mute = bar.muteButton();
    struct Row
    {
        int state;
        const char* toolTip;
        const char* look;
    };
    const Row rows[] = {
        {2, "lan_microphone_unmute", "greyToolbarButtonActive"},
        {0, "lan_microphone_unmute", "greyToolbarButtonActive"}, // an endpoint: unchanged
        {1, "lan_microphone_mute", "greyToolbarButton"},
        {0, "lan_microphone_mute", "greyToolbarButton"},
    };
    for (const Row& row : rows) {
        Q_EMIT Pc::getEventHandler()->signalAudioMuteChanged(
            ClientCore::Models::MUTE_STATE(row.state));
        EXPECT_EQ(row.toolTip, mute->toolTip().toStdString()) << row.state;
        EXPECT_EQ(row.look, mute->objectName().toStdString()) << row.state;
    }
    // A click asks the media side to mute when unmuted.
    mute->click();
    EXPECT_TRUE(
        uitest::runUntil([] { return Pc::audioMuted() == ClientCore::Models::MUTE_STATE(2); }));
    mute->click();
    EXPECT_TRUE(
        uitest::runUntil([] { return Pc::audioMuted() == ClientCore::Models::MUTE_STATE(1); }));
}

TEST_F(MenuBars, InCallToggleGroupKeepsOneChecked)
{
    InCallMenuBar bar(nullptr);
    QSignalSpy participants(&bar, &InCallMenuBar::participantsButtonPressed);
    QSignalSpy chat(&bar, &InCallMenuBar::messageBoardButtonPressed);
    QSignalSpy centre(&bar, &InCallMenuBar::controlCentrePressed);
    QSignalSpy user(&bar, &MainWindowMenuBar::userMenuPressed);
    Q_EMIT bar.participantsButton()->buttonClicked(TOOLBAR_BUTTON_PARTICIPANTS, true);
    Q_EMIT bar.chatButton()->buttonClicked(TOOLBAR_BUTTON_MESSAGE_BOARD, true);
    std::string checked;
    for (int kind = 5; kind <= 9; ++kind)
        checked += bar.toggleButton(TOOLBAR_BUTTON(kind))->isChecked() ? "1" : "0";
    EXPECT_EQ("01000", checked);
    ASSERT_EQ(1, participants.count());
    EXPECT_TRUE(participants.at(0).at(0).toBool());
    ASSERT_EQ(1, chat.count());
    EXPECT_TRUE(chat.at(0).at(0).toBool());
    Q_EMIT bar.chatButton()->buttonClicked(TOOLBAR_BUTTON_MESSAGE_BOARD, false);
    EXPECT_FALSE(chat.at(1).at(0).toBool());
    // Settings unchecks connect device; more settings unchecks settings.
    Q_EMIT bar.connectDeviceButton()->buttonClicked(TOOLBAR_BUTTON_CONNECT_DEVICE, true);
    Q_EMIT bar.settingsButton()->buttonClicked(TOOLBAR_BUTTON_USER_MENU, true);
    EXPECT_FALSE(bar.connectDeviceButton()->isChecked());
    EXPECT_TRUE(bar.settingsButton()->isChecked());
    EXPECT_EQ(1, user.count());
    bar.showControlCentreWithMessageBoard();
    EXPECT_TRUE(bar.moreSettingsButton()->isChecked());
    ASSERT_EQ(1, centre.count());
    // The starting-call screen disables the panels, not back and leave.
    bar.setShowingConnectingScreen(true);
    EXPECT_FALSE(bar.participantsButton()->isEnabled());
    EXPECT_FALSE(bar.shareButton()->isEnabled());
    EXPECT_TRUE(bar.backButton()->isEnabled());
    bar.setShowingConnectingScreen(false);
    EXPECT_TRUE(bar.participantsButton()->isEnabled());
    bar.setFullscreenChecked(true);
    EXPECT_EQ("lan_toolbar_exit_fullscreen", bar.fullscreenButton()->toolTip().toStdString());
    bar.setGuestMode(true);
    EXPECT_FALSE(bar.backButton()->isVisibleTo(&bar));
}

// A side panel's toggle does not stay checked into the next call: the call's end unchecks it
// however the call ended (here by the far side, not locally), as another call does.
TEST_F(MenuBars, InCallTogglesStartUncheckedForTheNextCall)
{
    InCallMenuBar bar(nullptr);
    Q_EMIT bar.settingsButton()->buttonClicked(TOOLBAR_BUTTON_USER_MENU, true);
    ASSERT_TRUE(bar.settingsButton()->isChecked());
    Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(nullptr, false);
    EXPECT_FALSE(bar.settingsButton()->isChecked());
    Q_EMIT bar.participantsButton()->buttonClicked(TOOLBAR_BUTTON_PARTICIPANTS, true);
    Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(nullptr, true);
    EXPECT_FALSE(bar.participantsButton()->isChecked());
}

TEST_F(MenuBars, InCallBadges)
{
    InCallMenuBar bar(nullptr);
    // The counts go through the slots as the main window and the side bar give them; the
    // unread count of a board comes from its messages (no board here: 0), so the back badge is
    // the activity value itself.
    struct Row
    {
        int activity, participants;
        const char* back; // the badge text or "" for none
        const char* participantsBadge;
    };
    const Row rows[] = {
        {5, 12, "5", "12"},
        {0, 0, "", ""},
        {150, 1, "99+", "1"},
    };
    for (const Row& row : rows) {
        bar.activityBadgeValueChanged(row.activity);
        bar.participantsNumberChanged(row.participants);
        EXPECT_EQ(row.back, bar.backButton()->badgeText().toStdString()) << row.activity;
        EXPECT_EQ(row.participantsBadge, bar.participantsButton()->badgeText().toStdString())
            << row.participants;
    }
}

TEST_F(MenuBars, ConnectDeviceIconFollowsEndpointAndPresentation)
{
    InCallMenuBar bar(nullptr);
    EXPECT_EQ(":/devices-computer", bar.connectDeviceIcon().toStdString());
    // Presenting without an active call keeps the plain computer.
    bar.updateConnectDeviceIcon(Pc::PARTICIPATION_MODE_JOIN, false, false);
    EXPECT_EQ(":/devices-computer", bar.connectDeviceIcon().toStdString());
    ClientCore::Models::ReferenceDetails details{this, __FILE__, 1};
    struct Row
    {
        ClientCore::Models::SIP_ENDPOINT_TYPE type;
        const char* uri;
        const char* icon;
    };
    for (const Row& row : {Row{0, "sip:phone@example.com", ":/devices-phone"},
                           Row{1, "sip:room@example.com", ":/devices-video-system"}}) {
        Pc::SipEndpoint* endpoint = Pc::createEndpoint(details, "Room", row.uri, row.type);
        ASSERT_NE(nullptr, endpoint);
        Q_EMIT Pc::getEventHandler()->signalActiveEndpointChanged(endpoint, true);
        EXPECT_EQ(row.icon, bar.connectDeviceIcon().toStdString()) << row.type;
        Q_EMIT Pc::getEventHandler()->signalActiveEndpointChanged(nullptr, true);
        EXPECT_EQ(":/devices-computer", bar.connectDeviceIcon().toStdString());
        endpoint->release(details.referrer, __FILE__, 1);
    }
}

} // namespace
