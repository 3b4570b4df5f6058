// The client's one top-level window. It switches between three screens (home, starting call,
// call view), lays out the menu bars, quality bars and side bars around them, goes full screen,
// keeps the tray icon, follows the active call and routes every join of a call to the
// starting-call window.
//
// How to use (UI thread):
// 1. PcClient::Ui::run makes the one window with the program's arguments; getMainWindow()
//    returns it to the rest of the program.
// 2. Joins and starts of calls go through joinCall / joinCallByNumericId / startCall /
//    joinCallLocally; showScreen(SCREEN_STATE_HOME) brings the home screen back.
// 3. The window lives until the process ends; closing it by hand only minimises or hides it.
#pragma once

#include "client_core/media/media_factory.h"
#include "client_core/models/call.h"
#include "client_core/zv_control/server_choice.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call_setup/link.h"
#include "clients/pc/ui/home/home_window.h"
#include "clients/pc/ui/shell/notices.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "common/zv_random/zv_guid.h"
#include "common/zv_ssl/ssl.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>

#include <ctime>

class QAction;
struct ZvDisplaySleep;
class QTimer;

namespace ClientCore {
namespace Media {
class MediaDeviceInterface;
}
} // namespace ClientCore

namespace ZvManagementClientMessages {
struct ConferenceUriLookupResultRequest;
}

namespace PcClient {
namespace Ui {

class CallAlertBox;
class CallInviteWatcher;
class CallView;
class ConnectionLostObject;
class DiagnosticsWindow;
class HomeScreen;
class HomeScreenMenuBar;
class InCallMenuBar;
class LoginWidget;
class MediaDebugWindow;
class MediaSessionsWindow;
class MiniBar;
class ModelsWindow;
class NetworkDebugWindow;
class QualityBar;
class QualityMessagesLists;
class SidebarWidget;
class StartingCallWindow;
class TinyVideoWindow;
class VideoDisplayWindow;
class XmppDebugWindow;

// The screens reach the window through the small interfaces it implements and registers while it
// is built: the call view it shows (CallViewHolder), the home screen's tabs (HomeScreenWindow), the
// starts and joins of calls (CallStarter), and its screens and state (MainWindowScreens).
class MainWindow : public QMainWindow,
                   public CallViewHolder,
                   public HomeScreenWindow,
                   public CallStarter,
                   public MainWindowScreens
{
    Q_OBJECT
public:
    enum SCREEN_STATE {
        SCREEN_STATE_NONE = 0,
        SCREEN_STATE_HOME = 1,
        SCREEN_STATE_STARTING_CALL = 2,
        SCREEN_STATE_CALL_VIEW = 3,
    };

    // Sizes of the window's parts, in pixels.
    static const int kBarHeight = 44;
    static const int kWarningHeight = 35;
    static const int kSidebarWidth = 270;
    // The in-call bar and the pointer hide after this long without input in full screen.
    static const int kToolbarHideMilliseconds = 3000;

    MainWindow(int argc, char** argv, QWidget* parent);
    ~MainWindow() override;

    // Posted notices: links, restarts, interface changes.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // No context menu of docks and toolbars.
    QMenu* createPopupMenu() override;

    void showScreen(SCREEN_STATE state);
    SCREEN_STATE currentScreen() const { return m_screen; }
    void joinCall(Models::Call* call, const Models::CallParameters& parameters) override;
    void joinCall(const ZvGuid* guid, const Models::CallParameters& parameters);
    void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
                  const QString& uri, const QString& passcode,
                  const Models::CallParameters& parameters) override;
    void
    joinCallByNumericId(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
                        const QString& uri, const QString& passcode,
                        const Models::CallParameters& parameters);
    void startCall(Models::Call* call, const Models::CallParameters& parameters,
                   ClientCore::Models::CallParticipation** participations, unsigned count) override;
    // presentationOnly: without this computer's audio and video.
    void joinCallLocally(Models::Call* call, bool presentationOnly) override;

    // The view of the call on the call-view screen; null while there is none.
    CallView* getCallView() const override { return m_callView; }
    Models::PARTICIPATION_MODE shownCallParticipation() const override;
    QObject* shownCallView() const override;
    Models::Call* shownCall() const override;
    VideoDisplayWindow* getPrimaryVideoDisplay() const { return m_videoDisplay; }
    // MainWindowScreens.
    void showHome() override { showScreen(SCREEN_STATE_HOME); }
    ClientCore::QtUi::VideoDisplayWindow* primaryVideoDisplay() const override;
    QSize getVideoDisplaySize() const override;
    bool showingVideoDisplay() const override;
    bool showingMessageBoard(Models::MessageBoard* board) const override;
    void showHomeScreenActivity() override;
    // The session manager asked the program to quit.
    void shutdownRequested();
    // The system asked the program to end: quits as the tray's quit does.
    void quitRequested() { quit(); }
    void updateScreenSaveDisable() override;
    void ensureVisible();
    void hideMainWindow();

    // The window's parts, for the screens that reach them.
    HomeScreen* homeScreen() const { return m_homeScreen; }
    HomeScreenMenuBar* homeScreenMenuBar() const { return m_homeMenuBar; }
    InCallMenuBar* inCallMenuBar() const { return m_inCallMenuBar; }
    StartingCallWindow* startingCallWindow() const { return m_startingCallWindow; }
    SidebarWidget* homeSidebar() const { return m_homeSidebar; }
    SidebarWidget* callSidebar() const { return m_callSidebar; }
    QualityBar* inCallQualityBar() const { return m_inCallQualityBar; }
    QualityBar* homeQualityBar() const { return m_homeQualityBar; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    CallAlertBox* callAlertBox() const override { return m_callAlertBox; }
    // Signed in as a link's guest: every call that comes is joined.
    bool guestSession() const override { return m_guestSession; }
    bool toolbarsHidden() const { return m_toolbarsHidden; }
    // The reconnection after a lost session; null while the session is up or ended on request.
    ConnectionLostObject* connectionLost() const { return m_connectionLost; }
    bool fullscreenState() const { return m_fullscreenState; }

    // While set, the first activity-list item switches the home screen to the activity tab.
    bool showActivityOnFirstItem() const override { return m_showActivityOnFirstItem; }
    void setShowActivityOnFirstItem(bool show) override { m_showActivityOnFirstItem = show; }
    // HomeScreenWindow: the window itself, and the home menu bar's tabs.
    QWidget* homeScreenParent() override { return this; }
    void pressActivityTab() override;
    void pressNewCallTab() override;
    // Whether a system tray can show the icon (QSystemTrayIcon's answer unless replaced).
    void setTrayAvailability(bool (*available)()) { m_trayAvailable = available; }

Q_SIGNALS:
    void backButtonPressed();
    void interfacesChanged();
    void callViewChanged(CallView* call);

public Q_SLOTS:
    void showInviteCopiedNotification(QString title, QString text);
    void systemTraySignOutSelected() override;
    // Shows the window when it is minimised, hidden or inactive, else minimises it.
    void systemTrayRestoreSelected();

private Q_SLOTS:
    void connectDeviceOptionPressed(Models::CallParameters parameters);
    void participantsButtonPressed(bool checked);
    void messageBoardButtonPressed(bool checked);
    void homeScreenConnectDeviceButtonPressed(bool checked);
    void callViewConnectDeviceButtonPressed(bool checked);
    void homeScreenUserMenuButtonPressed(bool checked);
    void callViewUserMenuButtonPressed(bool checked);
    void controlCentreButtonPressed(bool checked);
    void participationModeChanged(Models::PARTICIPATION_MODE mode, bool mainVideo, bool mainAudio);
    void showSessionFailedDialog();
    void backPressed();
    void fullscreenPressed();
    void networkDebugSelected();
    void mediaSessionsSelected();
    void modelsSelected();
    void xmppDebugSelected();
    void dumpDiagnosticsSelected();
    void mediaDebugSelected();
    void lowTrafficToggled(bool checked);
    void displayDebugToggled(bool checked);
    void resizeDisplay();
    void mediaStateChosen(ClientCore::Media::MEDIA_ACTIVITY_STATE state);
    void dropNetworkChosen();
    void homeScreenTabChosen();
    void resizeStuff();
    void xmppConnected();
    void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason);
    void xmppCertificateFailure(Ssl::hostnameValidationResult result,
                                Ssl::certificateStatus status);
    void activityListItemAdded(Models::ActivityListItem* item);
    void localSourcePresented(Models::LocalVideoSource* source);
    void managementServerDiscovered();
    void managementServerDown(ClientCore::ZvControl::HELLO_FAILURE_REASON reason);
    void callStateChanged(ClientCore::Models::Call::CALL_STATE state,
                          ClientCore::Models::Call::CALL_STATE oldState);
    void activeCallChanged(Models::Call* call, bool setLocally);
    void systemTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void systemTrayMessageClicked();
    void systemTrayQuitSelected();
    void callVideoAvailable(bool video);
    void callAdded(Models::Call* call);
    void callRemoved(Models::Call* call);
    void hideToolbars();
    void callInfoChanged();
    void contactMessage(Models::Contact* contact, time_t time, QString body);
    void callMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                     Models::Contact* from, QString message);
    void callMessage(Models::MessageBoard* board, int64_t timestamp, bool seen, QString from,
                     QString message);
    void meetroomMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                         Models::Contact* from, QString message);
    void meetroomMessage(Models::MessageBoard* board, int64_t timestamp, bool seen, QString from,
                         QString message);
    void handleUriOpen();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildMenuBars();
    void connectModels();
    void buildTray();
    void showCall(Models::Call* call);
    void pickScreenToShow();
    void setFullscreenState(bool fullscreen);
    void setCallTitle();
    void toggleSidebar(SidebarWidget* sidebar, bool checked);
    void restoreToolbars();
    void quit();
    void storeGeometry();
    bool isScreenSized() const;
    void layoutHome(int width, int height, int warning);
    void keepOnScreen(bool grew);
    QSize fitToScreen(QSize minimum) const;
    void layoutCallView(int width, int height, int warning);
    // Links, connection events and notices (main_window_events.cpp).
    void callProvidedLink();
    void startGuestSignIn(bool showStartingCall);
    bool confirmLink(const QString& title, const QString& text);
    void handleProcessRestarted(int argc, char** argv);
    void handleLookupFailed(const QString& text);
    void showLoginAfterSignOut();
    void playMessageSound(int64_t timestamp, int64_t previous);
    void showSystemTrayMessage(const QString& title, const QString& text,
                               QSystemTrayIcon::MessageIcon icon, int milliseconds);
    void releaseDisplaySleep();

    LoginWidget* m_loginWidget;
    QRect m_signInPlace; // where the last sign-in window stood, for a first show
    ConnectionLostObject* m_connectionLost;
    HomeScreen* m_homeScreen;
    StartingCallWindow* m_startingCallWindow;
    SCREEN_STATE m_screen;
    SidebarWidget* m_homeSidebar;
    SidebarWidget* m_callSidebar;
    CallAlertBox* m_callAlertBox;
    HomeScreenMenuBar* m_homeMenuBar;
    InCallMenuBar* m_inCallMenuBar;
    bool m_toolbarsHidden;
    QTimer* m_toolbarHideTimer;
    // A full-screen window is shown normal before it hides: the hide waits here, and a show
    // in the meantime stops it.
    QTimer* m_hideTimer;
    bool m_wasMaximised;
    bool m_fullscreenState;
    VideoDisplayWindow* m_videoDisplay;
    QualityMessagesLists* m_qualityMessages;
    QualityBar* m_inCallQualityBar;
    QualityBar* m_homeQualityBar;
    MiniBar* m_miniBar;
    TinyVideoWindow* m_tinyVideoWindow;
    DiagnosticsWindow* m_sessionFailedWindow;
    QSystemTrayIcon* m_trayIcon;
    QAction* m_signOutAction;
    QAction* m_quitAction;
    bool m_quitting;
    bool m_shutdownRequested;
    bool m_noManagementServer;
    bool m_reconnectAfterManagementFailure;
    bool m_authenticationFailed;
    ZvDisplaySleep* m_displaySleep;
    NetworkDebugWindow* m_networkDebugWindow;
    MediaSessionsWindow* m_mediaSessionsWindow;
    ModelsWindow* m_modelsWindow;
    MediaDebugWindow* m_mediaDebugWindow;
    XmppDebugWindow* m_xmppDebugWindow;
    bool m_callStateSeen;
    bool m_showActivityOnFirstItem;
    QMap<Models::Call*, CallInviteWatcher*> m_callInviteWatchers;
    CallView* m_callView;
    // Link state (links, guest sign-in).
    LinkState m_link;
    bool m_guestSession;
    bool m_resumeAccount;
    bool m_lastLocalJoin;
    // The last notice: kind (2 contact, 3 message board), its object (null once it is gone),
    // and the burst it belongs to.
    int m_lastNoticeKind;
    QPointer<QObject> m_lastNoticeObject;
    NoticeBurst m_noticeBurst;
    bool (*m_trayAvailable)();
};

} // namespace Ui
} // namespace PcClient
