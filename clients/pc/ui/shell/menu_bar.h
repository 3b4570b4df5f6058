// The bars across the top of the main window and of the in-call mini window.
//
// MenuBar is the three-part row (left, centre, right) with the microphone mute button and its
// mute and remote-block display. MainWindowMenuBar adds the share drop-down, the connect-device
// button that follows the active endpoint, the settings button and, when debug controls were on
// at construction, the debug menu. HomeScreenMenuBar sits over the home screen (new call, the
// three page tabs, return to the active call); InCallMenuBar over a call (back, call controls,
// recording, the side-panel toggles, leave). MinimisedMenuBar is the mini window's bar.
//
// How to use (UI thread): the main window makes one home and one in-call bar, shows the one its
// screen needs, connects their signals and calls the public operations. Every model a bar
// follows (endpoint, call, message board) is referenced while held; replacing it releases it and
// removes every connection from it to the bar.
#pragma once

#include "client_core/media/media_factory.h"
#include "client_core/models/call.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_tab.h"
#include "clients/pc/ui/widgets/toolbar.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

class QHideEvent;

namespace PcClient {
namespace Ui {

class CallLeaveButton;

class MenuBar : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    // tightCentre: the centre row has no spacing between its widgets.
    MenuBar(bool tightCentre, QWidget* parent);

    void addLeftWidget(QWidget* widget);
    void addCentreWidget(QWidget* widget);
    void addRightWidget(QWidget* widget);
    void setCentreLayoutSpacing(int spacing);
    ToolbarButton* muteButton() const { return m_muteButton; }

public Q_SLOTS:
    // The "!" badge while the shown call's conference blocks this user's audio.
    virtual void remoteMuteChanged();

protected Q_SLOTS:
    virtual void audioMuteChanged(ClientCore::Models::MUTE_STATE muted);
    virtual void participationModeChanged(Models::PARTICIPATION_MODE participationMode,
                                          bool mainVideo, bool mainAudio);

private Q_SLOTS:
    void muteAudioClicked(bool checked);

protected:
    // For the constructor's first calls through the virtual table.
    void initialiseMuteDisplay();

    ToolbarButton* m_muteButton;
    QHBoxLayout* m_leftLayout;
    QHBoxLayout* m_centreLayout;
    QHBoxLayout* m_rightLayout;
};

class MainWindowMenuBar : public MenuBar
{
    Q_OBJECT
public:
    MainWindowMenuBar(bool tightCentre, QWidget* parent);
    ~MainWindowMenuBar() override;

    ToolbarButton* shareButton() const { return m_shareButton; }
    ToolbarButton* connectDeviceButton() const { return m_connectDeviceButton; }
    ToolbarButton* settingsButton() const { return m_settingsButton; }
    // Null without debug controls.
    QToolButton* debugButton() const { return m_debugButton; }
    // The icon base of the connect-device button (":/devices-computer", ...).
    const QString& connectDeviceIcon() const { return m_connectDeviceIcon; }

    // Not a slot: reacts to the followed endpoint's connection state.
    virtual void endpointStatusChanged(Models::SipEndpoint* endpoint, bool connected);

Q_SIGNALS:
    void networkDebugSelected();
    void mediaSessionsSelected();
    void modelsSelected();
    void xmppDebugSelected();
    void dumpDiagnosticsSelected();
    void lowTrafficToggled(bool checked);
    void displayDebugToggled(bool checked);
    void resizeDisplaySelected();
    void mediaStateChosen(ClientCore::Media::MEDIA_ACTIVITY_STATE state);
    void mediaDebugSelected();
    void dropNetworkSelected();
    void userMenuPressed(bool checked);
    void connectDevicePressed(bool checked);

public Q_SLOTS:
    void updateConnectDeviceIcon(Models::PARTICIPATION_MODE participationMode, bool mainVideo,
                                 bool mainAudio);

protected Q_SLOTS:
    virtual void toolbarButtonPressed(TOOLBAR_BUTTON button, bool checked) = 0;
    virtual void activeEndpointChanged(Models::SipEndpoint* endpoint, bool setLocally);

private Q_SLOTS:
    void endpointConnectionStatusChanged(bool connected);
    void crashChosen();
    void runningStateChosen();
    void idleStateChosen();
    void sleepStateChosen();

protected:
    void hideEvent(QHideEvent* event) override;
    void setConnectDeviceIcon(const QString& base);

    QToolButton* m_debugButton;
    ToolbarButton* m_shareButton;
    MagicMenu* m_shareMenu;
    ToolbarButton* m_connectDeviceButton;
    ToolbarButton* m_settingsButton;
    QAction* m_lowTrafficAction;
    QAction* m_displayDebugAction;
    Models::SipEndpoint* m_endpoint;
    bool m_presentation;
    QString m_connectDeviceIcon;
};

class HomeScreenMenuBar : public MainWindowMenuBar
{
    Q_OBJECT
public:
    explicit HomeScreenMenuBar(QWidget* parent);

    // Brings the new-call page to view and closes the user menu.
    void resetOnLogin();
    // Closes the connect-device and user side menus.
    void hideSideMenus();

    ToolbarButton* newCallButton() const { return m_newCallButton; }
    ToolbarButton* tabButton(HOME_SCREEN_TAB tab) const;
    ActiveCallIndicator* activeCallIndicator() const { return m_activeCallIndicator; }

Q_SIGNALS:
    void homeScreenTabChosen(HOME_SCREEN_TAB tab);

public Q_SLOTS:
    void activityBadgeValueChanged(int value);
    void newCallPressed();
    void activityPressed();
    void userProfileReceived();
    void connectDeviceAnyOptionsAvailable(bool optionsAvailable);

private Q_SLOTS:
    void peoplePressed();
    void groupsPressed();
    void activeCallChanged(Models::Call* call, bool setLocally);
    void toolbarButtonPressed(TOOLBAR_BUTTON button, bool checked) override;

private:
    void chooseTab(HOME_SCREEN_TAB tab);

    ToolbarButton* m_newCallButton;
    ToolbarButton* m_activityButton;
    ToolbarButton* m_peopleButton;
    ToolbarButton* m_groupsButton;
    ActiveCallIndicator* m_activeCallIndicator;
};

class InCallMenuBar : public MainWindowMenuBar
{
    Q_OBJECT
public:
    explicit InCallMenuBar(QWidget* parent);
    ~InCallMenuBar() override;

    void setFullscreenChecked(bool checked);
    // Disables the panel buttons while the starting-call screen shows.
    void setShowingConnectingScreen(bool showing);
    // Follows the board's unread messages (null: none); referenced while held.
    void setMessageBoard(Models::MessageBoard* board);
    void showControlCentreWithMessageBoard();
    // The share drop-down or the leave menu is on screen.
    bool showingMenu() const;
    void updateEndCallIcon();
    void setGuestMode(bool guest);

    ToolbarButton* backButton() const { return m_backButton; }
    ToolbarButton* fullscreenButton() const { return m_fullscreenButton; }
    ToolbarButton* recordButton() const { return m_recordButton; }
    ToolbarButton* recordingIndicator() const { return m_recordingIndicator; }
    ToolbarButton* participantsButton() const { return m_participantsButton; }
    ToolbarButton* chatButton() const { return m_chatButton; }
    ToolbarButton* moreSettingsButton() const { return m_moreSettingsButton; }
    CallLeaveButton* leaveButton() const { return m_leaveButton; }
    // The toggle of a kind from 5 to 9, else null.
    ToolbarButton* toggleButton(TOOLBAR_BUTTON kind) const;

Q_SIGNALS:
    void backPressed();
    void fullscreenPressed();
    void participantsButtonPressed(bool checked);
    void messageBoardButtonPressed(bool checked);
    void controlCentrePressed(bool checked);
    void leaveOptionsChanged();
    void updateLeaveButtonText();

public Q_SLOTS:
    void activityBadgeValueChanged(int value);
    void participantsNumberChanged(int count);

private Q_SLOTS:
    void endCallClicked();
    void activeCallChanged(Models::Call* call, bool locally);
    void activeEndpointChanged(Models::SipEndpoint* endpoint, bool locally) override;
    void toolbarButtonPressed(TOOLBAR_BUTTON button, bool checked) override;
    void startRecordingClicked();
    void messageReceived(int64_t timestamp, bool seen);
    void messageReceived(const ZvGuid* guid, uint64_t index, int64_t timestamp, bool seen);
    void messagesDeleted();
    void lastReadChanged();
    void refreshMessageBoardAvailable();

private:
    void updateBadges();

    BackButton* m_backButton;
    ToolbarButton* m_fullscreenButton;
    ToolbarButton* m_recordButton;
    ToolbarButton* m_recordingIndicator;
    CallLeaveButton* m_leaveButton;
    ToolbarButton* m_participantsButton;
    ToolbarButton* m_chatButton;
    ToolbarButton* m_moreSettingsButton;
    Models::Call* m_call;
    Models::MessageBoard* m_board;
    int m_activityBadgeValue;
    int m_unreadMessages;
    int m_participants;
};

class MinimisedMenuBar : public MenuBar
{
    Q_OBJECT
public:
    explicit MinimisedMenuBar(QWidget* parent);

    bool isMenuOpen() const;
    void hideButtons();
    void showButtons();

    ToolbarButton* stopSharingButton() const { return m_stopSharingButton; }
    // Null when the main window had no call view at construction.
    ToolbarButton* layoutsButton() const { return m_layoutsButton; }

Q_SIGNALS:
    void sharePressed();
    void menuHidden();

private Q_SLOTS:
    void participationModeChanged(Models::PARTICIPATION_MODE participationMode, bool mainVideo,
                                  bool mainAudio) override;
    void activeEndpointChanged(Models::SipEndpoint* endpoint, bool locally);

private:
    ToolbarButton* m_stopSharingButton;
    ToolbarButton* m_layoutsButton;
    QMenu* m_layoutsMenu;
    Models::PARTICIPATION_MODE m_mode;
};

} // namespace Ui
} // namespace PcClient
