// The main window's construction, screens, layout, full screen, show, hide and close, the tray
// icon, the active call and the joins. Links, connection events and notices are in
// main_window_events.cpp.
#include "clients/pc/ui/shell/main_window.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_quality_bar.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/call/video_display_accessible.h"
#include "clients/pc/ui/call_setup/call_alert.h"
#include "clients/pc/ui/call_setup/call_invite_watcher.h"
#include "clients/pc/ui/call_setup/link_lookup.h"
#include "clients/pc/ui/call_setup/share_unavailable_notice.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/settings/call_settings.h"
#include "clients/pc/ui/settings/diagnostics.h"
#include "clients/pc/ui/settings/media_sessions_window.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/shell/minibar.h"
#include "clients/pc/ui/shell/sidebar.h"
#include "clients/pc/ui/sign_in/connection_lost.h"
#include "clients/pc/ui/sign_in/login_warning.h"
#include "clients/pc/ui/sign_in/login_window.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

const int kMinimumHomeWidth = 800;
const int kMinimumHomeHeight = 600;
const int kMinimumCallWidth = 650;
const int kMinimumCallHeightWithSidebar = 600;
const int kMinimumCallHeight = 400;

bool systemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Counts the participations of a call (the enumerator needs a body).
class ParticipationCounter : public ClientCore::Xmpp::ParticipationEnumerator
{
public:
    void participation(const ClientCore::Xmpp::ParticipationState*) override {}
};

// A join flag set: taking part without this computer's audio and video (mode 1).
Models::PARTICIPATION_MODE joinMode(bool presentationOnly)
{
    return presentationOnly ? Models::PARTICIPATION_MODE_JOIN
                            : Models::PARTICIPATION_MODE_JOIN_ALTERNATE;
}

} // namespace

MainWindow::MainWindow(int argc, char** argv, QWidget* parent)
    : QMainWindow(parent), m_loginWidget(nullptr), m_connectionLost(nullptr), m_homeScreen(nullptr),
      m_startingCallWindow(nullptr), m_screen(SCREEN_STATE_NONE), m_homeSidebar(nullptr),
      m_callSidebar(nullptr), m_callAlertBox(nullptr), m_homeMenuBar(nullptr),
      m_inCallMenuBar(nullptr), m_toolbarsHidden(false), m_toolbarHideTimer(nullptr),
      m_hideTimer(nullptr), m_wasMaximised(false), m_fullscreenState(false),
      m_videoDisplay(nullptr), m_qualityMessages(nullptr), m_inCallQualityBar(nullptr),
      m_homeQualityBar(nullptr), m_miniBar(nullptr), m_tinyVideoWindow(nullptr),
      m_sessionFailedWindow(nullptr), m_trayIcon(nullptr), m_signOutAction(nullptr),
      m_quitAction(nullptr), m_quitting(false), m_shutdownRequested(false),
      m_noManagementServer(true), m_reconnectAfterManagementFailure(false),
      m_authenticationFailed(false), m_displaySleep(nullptr), m_networkDebugWindow(nullptr),
      m_mediaSessionsWindow(nullptr), m_modelsWindow(nullptr), m_mediaDebugWindow(nullptr),
      m_xmppDebugWindow(nullptr), m_callStateSeen(false), m_showActivityOnFirstItem(true),
      m_callView(nullptr), m_guestSession(false), m_resumeAccount(false), m_lastLocalJoin(false),
      m_lastNoticeKind(0), m_noticeBurst{0, 0}, m_trayAvailable(systemTrayAvailable)
{
    // Before any display exists: Qt asks for an object's accessible object once.
    installVideoDisplayAccessibility();
    // The rest of the program reaches the window while it is being built.
    setMainWindow(this);
    setMainWindowParts(this, this, this, this);
    linkStateClear(&m_link);
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '?')
            linkParseText(&m_link, argv[i] + 1, unsigned(strlen(argv[i] + 1)));
    linkLookupFailedEventType();

    MediaSettingsObject* mediaSettings = new MediaSettingsObject(nullptr);
    buildMenuBars();

    m_toolbarHideTimer = new QTimer(this);
    m_toolbarHideTimer->setSingleShot(true);
    connect(m_toolbarHideTimer, &QTimer::timeout, this, &MainWindow::hideToolbars);
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);

    m_homeScreen = new HomeScreen(this);
    connect(m_homeMenuBar, &HomeScreenMenuBar::homeScreenTabChosen, m_homeScreen,
            &HomeScreen::screenChosen);
    connect(m_homeScreen, &HomeScreen::activityBadgeChanged, m_homeMenuBar,
            &HomeScreenMenuBar::activityBadgeValueChanged);
    connect(m_homeScreen, &HomeScreen::activityBadgeChanged, m_inCallMenuBar,
            &InCallMenuBar::activityBadgeValueChanged);

    m_videoDisplay = new VideoDisplayWindow(false, this);
    m_startingCallWindow = new StartingCallWindow(this);
    connect(m_startingCallWindow, &StartingCallWindow::callViewScreenWanted, this,
            [this] { showScreen(SCREEN_STATE_CALL_VIEW); });
    m_networkDebugWindow = new NetworkDebugWindow(nullptr);
    m_mediaSessionsWindow = new MediaSessionsWindow(nullptr);
    m_modelsWindow = new ModelsWindow(nullptr);
    m_mediaDebugWindow = new MediaDebugWindow(nullptr);
    m_xmppDebugWindow = new XmppDebugWindow(nullptr);
    m_callAlertBox = new CallAlertBox(nullptr);
    m_sessionFailedWindow = new DiagnosticsWindow(true, this);

    connectModels();
    buildTray();
    qApp->installEventFilter(this);

    QMenu* trayMenu = new QMenu(this);
    m_signOutAction = trayMenu->addAction(tr("&Sign out"));
    m_signOutAction->setVisible(false);
    connect(m_signOutAction, &QAction::triggered, this, &MainWindow::systemTraySignOutSelected);
    m_quitAction = trayMenu->addAction(tr("&Quit"));
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::systemTrayQuitSelected);
    m_trayIcon->setContextMenu(trayMenu);

    setWindowTitle(tr("lan_main_window_title"));

    m_qualityMessages = new QualityMessagesLists(this);
    m_inCallQualityBar = new QualityBar(true, m_qualityMessages, this);
    m_homeQualityBar = new QualityBar(false, m_qualityMessages, this);
    for (QualityBar* bar : {m_inCallQualityBar, m_homeQualityBar}) {
        connect(bar, &QualityBar::messageStatusChanged, this, &MainWindow::resizeStuff);
        connect(m_videoDisplay, &VideoDisplayWindow::displayBroken, bar,
                &QualityBar::signalDisplayBroken);
    }
    setStyleSheet("a");

    ClientCore::Branding::BrandingData branding;
    Models::ModelBase::getBrandingOptions(&branding);
    if (branding.federalWarning) {
        LoginWarning warning(this);
        if (warning.exec() != QDialog::Accepted)
            exit(0);
    }

    if (linkHasGuest(&m_link)) {
        startGuestSignIn(false);
    } else {
        m_loginWidget = new LoginWidget(true, nullptr);
        connect(m_loginWidget, &LoginWidget::modelsSelected, this, &MainWindow::modelsSelected);
        connect(m_loginWidget, &QObject::destroyed, this, [this] { m_loginWidget = nullptr; });
    }

    // Ctrl and Meta stand for the Command and Control keys of the original key bindings.
    QShortcut* restore = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    restore->setContext(Qt::WindowShortcut);
    connect(restore, &QShortcut::activated, this, &MainWindow::systemTrayRestoreSelected);
    QShortcut* fullscreen = new QShortcut(QKeySequence(Qt::META | Qt::CTRL | Qt::Key_F), this);
    fullscreen->setContext(Qt::WindowShortcut);
    connect(fullscreen, &QShortcut::activated, this, &MainWindow::fullscreenPressed);

    // By name: the device type is only declared here.
    connect(mediaSettings, SIGNAL(signalVideoSourceAdded(ClientCore::Media::MediaDeviceInterface*)),
            this, SLOT(resizeStuff()));
    connect(mediaSettings, &MediaSettingsObject::signalVideoSourceRemoved, this,
            &MainWindow::resizeStuff);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    releaseDisplaySleep();
    qDeleteAll(m_callInviteWatchers);
    // The parentless windows go with the window (the program's window lives until the end).
    delete m_trayIcon;
    delete m_networkDebugWindow;
    delete m_mediaSessionsWindow;
    delete m_modelsWindow;
    delete m_mediaDebugWindow;
    delete m_xmppDebugWindow;
    delete m_callAlertBox;
    delete m_loginWidget;
    delete m_callView;
    // Its timer would otherwise try to reconnect for a window that is gone.
    delete m_connectionLost;
    if (getMainWindow() == this) {
        setMainWindow(nullptr);
        setMainWindowParts(nullptr, nullptr, nullptr, nullptr);
    }
}

Models::PARTICIPATION_MODE MainWindow::shownCallParticipation() const
{
    return m_callView ? m_callView->isInConference() : Models::PARTICIPATION_MODE_NONE;
}

QObject* MainWindow::shownCallView() const
{
    return m_callView;
}

Models::Call* MainWindow::shownCall() const
{
    return m_callView ? m_callView->call() : nullptr;
}

ClientCore::QtUi::VideoDisplayWindow* MainWindow::primaryVideoDisplay() const
{
    return m_videoDisplay;
}

void MainWindow::pressActivityTab()
{
    m_homeMenuBar->activityPressed();
}

void MainWindow::pressNewCallTab()
{
    m_homeMenuBar->newCallPressed();
}

void MainWindow::buildMenuBars()
{
    m_homeMenuBar = new HomeScreenMenuBar(this);
    m_homeMenuBar->setMaximumHeight(kBarHeight);
    HomeScreenMenuBar* home = m_homeMenuBar;
    connect(home, &MainWindowMenuBar::networkDebugSelected, this,
            &MainWindow::networkDebugSelected);
    connect(home, &MainWindowMenuBar::mediaSessionsSelected, this,
            &MainWindow::mediaSessionsSelected);
    connect(home, &MainWindowMenuBar::modelsSelected, this, &MainWindow::modelsSelected);
    connect(home, &MainWindowMenuBar::xmppDebugSelected, this, &MainWindow::xmppDebugSelected);
    connect(home, &MainWindowMenuBar::dumpDiagnosticsSelected, this,
            &MainWindow::dumpDiagnosticsSelected);
    connect(home, &MainWindowMenuBar::lowTrafficToggled, this, &MainWindow::lowTrafficToggled);
    connect(home, &MainWindowMenuBar::displayDebugToggled, this, &MainWindow::displayDebugToggled);
    connect(home, &MainWindowMenuBar::mediaStateChosen, this, &MainWindow::mediaStateChosen);
    connect(home, &MainWindowMenuBar::mediaDebugSelected, this, &MainWindow::mediaDebugSelected);
    connect(home, &MainWindowMenuBar::dropNetworkSelected, this, &MainWindow::dropNetworkChosen);
    connect(home, &HomeScreenMenuBar::homeScreenTabChosen, this, &MainWindow::homeScreenTabChosen);

    m_homeSidebar = new SidebarWidget(false, this);
    m_homeSidebar->hide();
    connect(m_homeSidebar, &SidebarWidget::connectDeviceOptionPressed, this,
            &MainWindow::connectDeviceOptionPressed);
    connect(m_homeSidebar, &SidebarWidget::connectDeviceAnyOptionsAvailable, home,
            &HomeScreenMenuBar::connectDeviceAnyOptionsAvailable);
    connect(home, &MainWindowMenuBar::connectDevicePressed, m_homeSidebar,
            &SidebarWidget::connectDeviceButtonPressed);
    connect(home, &MainWindowMenuBar::connectDevicePressed, this,
            &MainWindow::homeScreenConnectDeviceButtonPressed);
    connect(home, &MainWindowMenuBar::userMenuPressed, m_homeSidebar,
            &SidebarWidget::userMenuButtonPressed);
    connect(home, &MainWindowMenuBar::userMenuPressed, this,
            &MainWindow::homeScreenUserMenuButtonPressed);

    m_inCallMenuBar = new InCallMenuBar(this);
    m_inCallMenuBar->setMaximumHeight(kBarHeight);
    InCallMenuBar* call = m_inCallMenuBar;
    connect(call, &InCallMenuBar::backPressed, this, &MainWindow::backPressed);
    connect(call, &InCallMenuBar::fullscreenPressed, this, &MainWindow::fullscreenPressed);
    connect(call, &MainWindowMenuBar::networkDebugSelected, this,
            &MainWindow::networkDebugSelected);
    connect(call, &MainWindowMenuBar::mediaSessionsSelected, this,
            &MainWindow::mediaSessionsSelected);
    connect(call, &MainWindowMenuBar::modelsSelected, this, &MainWindow::modelsSelected);
    connect(call, &MainWindowMenuBar::xmppDebugSelected, this, &MainWindow::xmppDebugSelected);
    connect(call, &MainWindowMenuBar::dumpDiagnosticsSelected, this,
            &MainWindow::dumpDiagnosticsSelected);
    connect(call, &MainWindowMenuBar::lowTrafficToggled, this, &MainWindow::lowTrafficToggled);
    connect(call, &MainWindowMenuBar::displayDebugToggled, this, &MainWindow::displayDebugToggled);
    connect(call, &MainWindowMenuBar::mediaStateChosen, this, &MainWindow::mediaStateChosen);
    connect(call, &MainWindowMenuBar::mediaDebugSelected, this, &MainWindow::mediaDebugSelected);
    connect(call, &MainWindowMenuBar::resizeDisplaySelected, this, &MainWindow::resizeDisplay);
    connect(call, &MainWindowMenuBar::dropNetworkSelected, this, &MainWindow::dropNetworkChosen);
}

void MainWindow::connectModels()
{
    Models::ModelEventHandler* handler = Models::getEventHandler();
    connect(handler, &Models::ModelEventHandler::signalActiveCallChanged, this,
            &MainWindow::activeCallChanged);
    connect(handler, &Models::ModelEventHandler::signalLocalSourcePresented, this,
            &MainWindow::localSourcePresented);
    // One notice, shown again in place for each share that gave nothing.
    QPointer<MainWindow> window(this);
    Models::tellScreenShareUnavailable([window](ClientCore::Os::SCREEN_SHARE_MISSING missing) {
        if (!window)
            return;
        auto* notice = window->findChild<ShareUnavailableNotice*>();
        if (notice == nullptr)
            notice = new ShareUnavailableNotice(window);
        notice->showFor(missing);
    });
    connect(handler, &Models::ModelEventHandler::signalManagementServerDiscovered, this,
            &MainWindow::managementServerDiscovered);
    connect(handler, &Models::ModelEventHandler::signalNoManagementServer, this,
            &MainWindow::managementServerDown);
    connect(handler, &Models::ModelEventHandler::signalContactMessage, this,
            &MainWindow::contactMessage);
    connect(handler,
            qOverload<Models::MessageBoard*, int64_t, bool, Models::Contact*, QString>(
                &Models::ModelEventHandler::signalCallMessage),
            this,
            qOverload<Models::MessageBoard*, int64_t, bool, Models::Contact*, QString>(
                &MainWindow::callMessage));
    connect(handler,
            qOverload<Models::MessageBoard*, int64_t, bool, QString, QString>(
                &Models::ModelEventHandler::signalCallMessage),
            this,
            qOverload<Models::MessageBoard*, int64_t, bool, QString, QString>(
                &MainWindow::callMessage));
    connect(handler,
            qOverload<Models::MessageBoard*, int64_t, bool, Models::Contact*, QString>(
                &Models::ModelEventHandler::signalMeetroomMessage),
            this,
            qOverload<Models::MessageBoard*, int64_t, bool, Models::Contact*, QString>(
                &MainWindow::meetroomMessage));
    connect(handler,
            qOverload<Models::MessageBoard*, int64_t, bool, QString, QString>(
                &Models::ModelEventHandler::signalMeetroomMessage),
            this,
            qOverload<Models::MessageBoard*, int64_t, bool, QString, QString>(
                &MainWindow::meetroomMessage));
    connect(Models::getCallList(), &Models::CallList::signalCallAdded, this,
            &MainWindow::callAdded);
    connect(Models::getCallList(), &Models::CallList::signalCallRemoved, this,
            &MainWindow::callRemoved);
    connect(Models::getActivityList(), &Models::ActivityList::signalItemAdded, this,
            &MainWindow::activityListItemAdded);
    connect(eventCannon, &UiEventCannon::xmppConnected, this, &MainWindow::xmppConnected);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &MainWindow::xmppDisconnected);
    connect(eventCannon, &UiEventCannon::xmppCertificateFailure, this,
            &MainWindow::xmppCertificateFailure);
}

void MainWindow::buildTray()
{
    QIcon icon(":/brand/icon_disabled.png");
    icon.addFile(":/brand/icon_small_disabled.png");
    m_trayIcon = new QSystemTrayIcon(icon, nullptr);
    m_trayIcon->setToolTip(tr("lan_systray_offline_tooltip"));
    m_trayIcon->show();
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::systemTrayActivated);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this,
            &MainWindow::systemTrayMessageClicked, Qt::QueuedConnection);
}

QMenu* MainWindow::createPopupMenu()
{
    return nullptr;
}

// Screens

void MainWindow::showScreen(SCREEN_STATE state)
{
    Q_ASSERT_X(state != SCREEN_STATE_NONE, "showScreen", "0");
    if (state == SCREEN_STATE_NONE || state == m_screen)
        return;
    if (state == SCREEN_STATE_HOME && m_guestSession && !m_resumeAccount) {
        // A guest session ends with its call.
        quit();
        return;
    }
    if (m_screen == SCREEN_STATE_STARTING_CALL)
        m_startingCallWindow->clear();
    if (state == SCREEN_STATE_HOME && m_resumeAccount) {
        linkStateClear(&m_link);
        m_guestSession = false;
        m_inCallMenuBar->setGuestMode(false);
        Xmpp::disconnect();
    }
    m_screen = state;
    const bool home = state == SCREEN_STATE_HOME;
    const bool starting = state == SCREEN_STATE_STARTING_CALL;
    const bool call = state == SCREEN_STATE_CALL_VIEW;
    m_homeScreen->setVisible(home);
    m_startingCallWindow->setVisible(starting);
    m_homeMenuBar->setVisible(home);
    if (!home)
        m_inCallMenuBar->setShowingConnectingScreen(starting);
    m_inCallMenuBar->setVisible(!home);
    m_videoDisplay->setVisible(call);
    m_inCallQualityBar->setVisible(call);
    m_homeQualityBar->setVisible(false);
    m_homeSidebar->setVisible(home && m_homeSidebar->wasOpened());
    if (m_callSidebar)
        m_callSidebar->setVisible(call && m_callSidebar->wasOpened());
    resizeStuff();
    if (call) {
        if (isFullScreen())
            m_toolbarHideTimer->start(kToolbarHideMilliseconds);
        ensureVisible();
    }
}

bool MainWindow::isScreenSized() const
{
    const QScreen* screen =
        windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    return screen && size() == screen->size();
}

void MainWindow::resizeStuff()
{
    if (!m_homeScreen || !m_homeQualityBar)
        return; // still being built
    const bool warning = m_connectionLost || (m_qualityMessages->hasMessage() && m_callView &&
                                              m_callView->isInConference());
    const int bar = warning ? kWarningHeight : 0;
    if (m_screen == SCREEN_STATE_HOME) {
        layoutHome(width(), height(), bar);
    } else if (m_screen == SCREEN_STATE_STARTING_CALL) {
        m_inCallMenuBar->setGeometry(0, 0, width(), kBarHeight);
        m_startingCallWindow->setGeometry(0, kBarHeight, width(), height() - kBarHeight);
    } else if (m_screen == SCREEN_STATE_CALL_VIEW) {
        layoutCallView(width(), height(), bar);
    }
}

void MainWindow::layoutHome(int width, int height, int bar)
{
    // An open side panel takes its width beside the page, not from it: the window grows, and
    // the page keeps the width it needs (squeezed, its headers and editors were cut off), as far
    // as the screen has room.
    const bool sidebar = m_homeSidebar->isVisibleTo(this);
    const QSize minimum =
        fitToScreen(QSize(kMinimumHomeWidth + (sidebar ? kSidebarWidth : 0), kMinimumHomeHeight));
    const bool grows = isWindow() && this->width() < minimum.width();
    setMinimumSize(minimum);
    keepOnScreen(grows);
    const int w = std::max(width, minimum.width());
    const int h = std::max(height, minimum.height());
    m_homeMenuBar->setGeometry(0, 0, w, kBarHeight);
    m_homeQualityBar->setGeometry(0, kBarHeight, w, kWarningHeight);
    m_homeQualityBar->setVisible(bar != 0);
    m_inCallQualityBar->hide();
    int homeWidth = w;
    if (sidebar) {
        m_homeSidebar->setGeometry(w - kSidebarWidth, kBarHeight + bar, kSidebarWidth,
                                   h - kBarHeight - bar);
        homeWidth = w - kSidebarWidth;
    }
    m_homeScreen->setGeometry(0, kBarHeight + bar, homeWidth, h - kBarHeight - bar);
}

// A window grown at its place for the side panel can pass its screen's right edge, which cuts
// off the panel and, later, the call's toolbar buttons: it moves left as far as it passed. One
// larger than its screen (sized before its frame or its screen was known) shrinks to the screen
// and moves into it.
void MainWindow::keepOnScreen(bool grew)
{
    if (!isWindow() || !isVisible() || isMaximized() || isFullScreen())
        return;
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.width() > area.width() || frame.height() > area.height()) {
        resize(size().boundedTo(area.size() - (frame.size() - size())));
        frame = frameGeometry();
        grew = true;
    }
    const int pastRight = frame.right() - area.right();
    const int pastBottom = frame.bottom() - area.bottom();
    if (!grew || (pastRight <= 0 && pastBottom <= 0))
        return;
    move(std::max(area.left(), frame.left() - std::max(pastRight, 0)),
         std::max(area.top(), frame.top() - std::max(pastBottom, 0)));
}

// A screen smaller than the window's minimum (a small laptop's at 200 %: 960 x 540) would put the
// settings button, the side panel and the message field past its edges: the minimum is no larger
// than the room the screen the window shows on has.
QSize MainWindow::fitToScreen(QSize minimum) const
{
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen || isFullScreen())
        return minimum;
    const QRect frame = frameGeometry();
    const QSize edges(frame.width() - width(), frame.height() - height());
    return minimum.boundedTo(screen->availableGeometry().size() - edges);
}

void MainWindow::layoutCallView(int width, int height, int bar)
{
    m_inCallMenuBar->setGeometry(0, 0, width, kBarHeight);
    m_inCallMenuBar->raise();
    int h = height;
    int w = width;
    const bool sidebar = m_callSidebar && m_callSidebar->isVisibleTo(this);
    const QSize minimum = fitToScreen(
        QSize(kMinimumCallWidth, sidebar ? kMinimumCallHeightWithSidebar : kMinimumCallHeight));
    setMinimumSize(minimum);
    if (sidebar) {
        h = std::max(height, minimum.height());
        m_callSidebar->setGeometry(width - kSidebarWidth, 0, kSidebarWidth, h);
        w = width - kSidebarWidth;
    }
    if (!m_tinyVideoWindow) {
        if (m_fullscreenState) {
            const int inset = (m_toolbarsHidden ? 0 : kBarHeight) + bar;
            m_videoDisplay->resizeWithCropAndInset(w, h, inset, 0);
            m_videoDisplay->move(0, inset);
        } else {
            m_videoDisplay->resizeWithCropAndInset(w, h - kBarHeight, bar, 0);
            m_videoDisplay->move(0, bar + kBarHeight);
            m_videoDisplay->setSelfVideoButtonAutohideTime(0);
        }
    }
    m_inCallQualityBar->setGeometry(0, m_toolbarsHidden ? 0 : kBarHeight, w, kWarningHeight);
    m_inCallQualityBar->raise();
    m_inCallQualityBar->setVisible(bar != 0);
    m_homeQualityBar->hide();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    resizeStuff();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    setFullscreenState(isScreenSized());
    resizeStuff();
}

// Full screen

void MainWindow::fullscreenPressed()
{
    if (isFullScreen()) {
        if (m_wasMaximised)
            showMaximized();
        else
            showNormal();
        setFullscreenState(false);
    } else {
        m_wasMaximised = isMaximized();
        showFullScreen();
        setFullscreenState(true);
    }
    resizeStuff();
}

void MainWindow::restoreToolbars()
{
    m_toolbarsHidden = false;
    QApplication::restoreOverrideCursor();
}

void MainWindow::setFullscreenState(bool fullscreen)
{
    if (fullscreen == m_fullscreenState)
        return;
    m_fullscreenState = fullscreen;
    if (fullscreen) {
        if (m_toolbarsHidden)
            restoreToolbars();
        m_inCallMenuBar->raise();
        m_inCallMenuBar->setFullscreenChecked(true);
        if (m_screen == SCREEN_STATE_CALL_VIEW)
            m_toolbarHideTimer->start(kToolbarHideMilliseconds);
    } else {
        if (m_toolbarsHidden) {
            m_toolbarHideTimer->stop();
            restoreToolbars();
        }
        m_inCallMenuBar->setFullscreenChecked(false);
        if (m_screen == SCREEN_STATE_STARTING_CALL || m_screen == SCREEN_STATE_CALL_VIEW)
            m_inCallMenuBar->show();
    }
}

void MainWindow::hideToolbars()
{
    if (!isScreenSized() || m_screen != SCREEN_STATE_CALL_VIEW || m_inCallMenuBar->showingMenu())
        return;
    QApplication::setOverrideCursor(Qt::BlankCursor);
    m_toolbarsHidden = true;
    m_inCallMenuBar->hide();
    m_videoDisplay->setSelfVideoButtonAutohideTime(1);
    resizeStuff();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool input =
        event->type() == QEvent::MouseMove ||
        (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab);
    // Not only a window in the full-screen mode: one the window manager sized to its screen
    // (maximised where no panel takes room) hides them too, and would keep them hidden.
    if (input && m_toolbarsHidden && m_screen == SCREEN_STATE_CALL_VIEW) {
        restoreToolbars();
        m_inCallMenuBar->show();
        m_inCallMenuBar->raise();
        m_videoDisplay->setSelfVideoButtonAutohideTime(0);
        m_toolbarHideTimer->start(kToolbarHideMilliseconds);
        resizeStuff();
        m_inCallMenuBar->repaint();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Show, hide and close

void MainWindow::showEvent(QShowEvent* event)
{
    // The minimum size for the screen the window now has, before its size is chosen.
    resizeStuff();
    QSettings settings;
    if (settings.contains("mainWindowGeometry")) {
        restoreGeometry(settings.value("mainWindowGeometry").toByteArray());
        if (isFullScreen())
            showNormal();
    } else {
        // A first window opens where the user signed in (the middle of the screen unless the
        // sign-in window was placed elsewhere), inside the screen it is on.
        if (m_loginWidget)
            m_signInPlace = m_loginWidget->frameGeometry();
        const QScreen* screen =
            m_signInPlace.isValid() ? QGuiApplication::screenAt(m_signInPlace.center()) : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        const int w = std::min(kMinimumHomeWidth, area.width());
        const int h = std::min(kMinimumHomeHeight, area.height());
        const QRect around = m_signInPlace.isValid() ? m_signInPlace : area;
        const int x = around.left() + (around.width() - w) / 2;
        const int y = around.top() + (around.height() - h) / 2;
        setGeometry(std::max(area.left(), std::min(x, area.left() + area.width() - w)),
                    std::max(area.top(), std::min(y, area.top() + area.height() - h)), w, h);
    }
    if (m_screen != SCREEN_STATE_CALL_VIEW) {
        m_videoDisplay->show();
        m_videoDisplay->hide();
    }
    QMainWindow::showEvent(event);
}

void MainWindow::storeGeometry()
{
    QSettings().setValue("mainWindowGeometry", QMainWindow::saveGeometry());
}

void MainWindow::hideEvent(QHideEvent* event)
{
    storeGeometry();
    QMainWindow::hideEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_shutdownRequested) {
        event->accept();
        return;
    }
    if (m_quitting) {
        storeGeometry();
        m_trayIcon->hide();
        // Closed again once the disconnection arrives.
        if (Xmpp::isConnected())
            event->ignore();
        else
            event->accept();
        return;
    }
    event->ignore();
    // Without a tray there is no Quit to reach and a hidden window could not be brought back:
    // closing the window ends the program the way the tray's Quit does.
    if (!m_trayAvailable()) {
        QTimer::singleShot(0, this, [this] { quit(); });
        return;
    }
    bool flag = false;
    Models::Call* call = Models::getActiveCall(&flag);
    ClientCore::Xmpp::ParticipationState local;
    if (call && m_callView && call->enumerateCallParticipations(nullptr) == 1 &&
        call->getLocalParticipation(&local) && !Models::getActiveEndpoint(nullptr)) {
        m_callView->leave(false);
        m_homeMenuBar->hideSideMenus();
    }
    if (QSettings().value("general/stayInTaskbar", false).toBool())
        showMinimized();
    else
        hideMainWindow();
}

void MainWindow::hideMainWindow()
{
    if (m_fullscreenState) {
        showNormal();
        m_hideTimer->start(kToolbarHideMilliseconds);
    } else {
        hide();
    }
}

void MainWindow::ensureVisible()
{
    m_hideTimer->stop();
    show();
    if (isMinimized()) {
        if (m_wasMaximised)
            showMaximized();
        else
            showNormal();
    } else if (m_fullscreenState || isFullScreen()) {
        showFullScreen();
    } else if (!isMaximized()) {
        showNormal();
    }
    activateWindow();
    raise();
}

void MainWindow::systemTrayRestoreSelected()
{
    if (Models::currentPresentingStream() || m_loginWidget)
        return;
    // A window that is hidden, or on its way to be (a share that ends just after it began), is
    // shown whatever state the window manager left it in: a maximised one would be minimised.
    if (!isVisible() || m_hideTimer->isActive() || isMinimized() || isFullScreen() ||
        (!isActiveWindow() && !isMaximized()))
        ensureVisible();
    else
        showMinimized();
}

void MainWindow::systemTrayActivated(QSystemTrayIcon::ActivationReason) {}

void MainWindow::quit()
{
    m_quitting = true;
    releaseDisplaySleep();
    Models::disconnectEverything();
    Xmpp::disconnect();
    QApplication::closeAllWindows();
}

void MainWindow::systemTrayQuitSelected()
{
    quit();
}

void MainWindow::systemTraySignOutSelected()
{
    linkClearGuest(&m_link);
    m_link.url.clear();
    m_link.numericId.clear();
    zv_guid_clear(&m_link.guid);
    Models::disconnectEverything();
    Xmpp::disconnect();
}

void MainWindow::showInviteCopiedNotification(QString title, QString text)
{
    // Without a tray (GNOME's default) a tray message shows nowhere: the words show over the
    // window for as long instead, so that a copy never goes without its "copied".
    if (!m_trayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        QToolTip::showText(mapToGlobal(QPoint(width() / 2, height() / 2)), title + "\n" + text,
                           this, QRect(), 5000);
        return;
    }
    m_trayIcon->showMessage(title, text, QSystemTrayIcon::NoIcon, 5000);
}

void MainWindow::shutdownRequested()
{
    m_shutdownRequested = true;
}

// Side bars and menus

void MainWindow::toggleSidebar(SidebarWidget* sidebar, bool checked)
{
    if (!sidebar)
        return;
    sidebar->setVisible(checked);
    sidebar->setIsOpened(checked);
    resizeStuff();
}

void MainWindow::participantsButtonPressed(bool checked)
{
    toggleSidebar(m_callSidebar, checked);
}

void MainWindow::messageBoardButtonPressed(bool checked)
{
    toggleSidebar(m_callSidebar, checked);
}

void MainWindow::callViewConnectDeviceButtonPressed(bool checked)
{
    toggleSidebar(m_callSidebar, checked);
}

void MainWindow::callViewUserMenuButtonPressed(bool checked)
{
    toggleSidebar(m_callSidebar, checked);
}

void MainWindow::controlCentreButtonPressed(bool checked)
{
    toggleSidebar(m_callSidebar, checked);
}

void MainWindow::homeScreenConnectDeviceButtonPressed(bool checked)
{
    toggleSidebar(m_homeSidebar, checked);
}

void MainWindow::homeScreenUserMenuButtonPressed(bool checked)
{
    toggleSidebar(m_homeSidebar, checked);
}

void MainWindow::participationModeChanged(Models::PARTICIPATION_MODE mode, bool, bool)
{
    if (!m_tinyVideoWindow)
        m_videoDisplay->setSelfVideoEnabled(mode != Models::PARTICIPATION_MODE_JOIN);
}

void MainWindow::showSessionFailedDialog()
{
    m_sessionFailedWindow->exec();
}

void MainWindow::backPressed()
{
    Q_EMIT backButtonPressed();
    showScreen(SCREEN_STATE_HOME);
}

void MainWindow::homeScreenTabChosen()
{
    m_showActivityOnFirstItem = false;
}

void MainWindow::showHomeScreenActivity()
{
    m_homeMenuBar->activityPressed();
}

void MainWindow::activityListItemAdded(Models::ActivityListItem* item)
{
    if (!m_showActivityOnFirstItem)
        return;
    ClientCore::Models::Contact* contact = item->getContact();
    if (!contact || !contact->isServer()) {
        m_homeMenuBar->activityPressed();
        m_showActivityOnFirstItem = false;
    }
}

// Debug menu

namespace {

void bringUp(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void MainWindow::networkDebugSelected()
{
    bringUp(m_networkDebugWindow);
}

void MainWindow::mediaSessionsSelected()
{
    bringUp(m_mediaSessionsWindow);
}

void MainWindow::modelsSelected()
{
    bringUp(m_modelsWindow);
}

void MainWindow::xmppDebugSelected()
{
    bringUp(m_xmppDebugWindow);
}

void MainWindow::mediaDebugSelected()
{
    bringUp(m_mediaDebugWindow);
}

void MainWindow::dumpDiagnosticsSelected()
{
    DiagnosticsWindow window(false, this);
    window.exec();
}

void MainWindow::lowTrafficToggled(bool checked)
{
    Models::setLowTraffic(checked);
}

void MainWindow::displayDebugToggled(bool checked)
{
    VideoDisplayWindow::setDisplayDebug(checked);
}

void MainWindow::resizeDisplay()
{
    const int width =
        QInputDialog::getInt(this, "Enter desired size", "Width", 0, -2147483647, 2147483647, 1);
    const int height =
        QInputDialog::getInt(this, "Enter desired size", "Height", 0, -2147483647, 2147483647, 1);
    printf("User entered size %ux%u\n", unsigned(width), unsigned(height));
    m_videoDisplay->resizeEvent(unsigned(width), unsigned(height));
}

void MainWindow::mediaStateChosen(ClientCore::Media::MEDIA_ACTIVITY_STATE state)
{
    ClientCore::Media::setActivityState(state);
}

void MainWindow::dropNetworkChosen()
{
    Xmpp::dropNetwork();
}

// Calls

QSize MainWindow::getVideoDisplaySize() const
{
    return m_videoDisplay->size();
}

bool MainWindow::showingVideoDisplay() const
{
    return m_videoDisplay->hasVideo();
}

bool MainWindow::showingMessageBoard(Models::MessageBoard* board) const
{
    return m_screen == SCREEN_STATE_CALL_VIEW && m_callSidebar &&
           m_callSidebar->showingMessageBoard() && m_callView && m_callView->call() && board &&
           m_callView->call()->getMessageBoard() ==
               static_cast<ClientCore::Models::MessageBoard*>(board);
}

void MainWindow::callStateChanged(ClientCore::Models::Call::CALL_STATE state,
                                  ClientCore::Models::Call::CALL_STATE)
{
    const bool inCall = state == ClientCore::Models::Call::CALL_STATE_IN_CALL ||
                        state == ClientCore::Models::Call::CALL_STATE_ON_HOLD;
    if (!inCall && m_callStateSeen)
        showCall(nullptr);
    m_callStateSeen = inCall;
}

void MainWindow::activeCallChanged(Models::Call* call, bool)
{
    showCall(call);
    Q_EMIT callViewChanged(m_callView);
    if (call && call->joinWhenActive() && m_callView) {
        m_callView->joinConference(call->joinMode());
        m_callView->chooseStreamsAutomatically();
    }
    pickScreenToShow();
    updateScreenSaveDisable();
    const QByteArray status = tr("lan_user_menu_presence_online").toUtf8();
    Xmpp::setPresence(call ? ::Xmpp::PRESENCE_STATE_DND : ::Xmpp::PRESENCE_STATE_AVAILABLE,
                      status.constData());
}

void MainWindow::setCallTitle()
{
    if (!m_callView || !m_callView->call()) {
        setWindowTitle(tr("lan_main_window_title"));
        return;
    }
    char name[256] = "";
    m_callView->call()->getDisplayName(name, sizeof(name));
    // A window title is plain text: the name is shown as it is, never read as markup.
    setWindowTitle(tr("lan_main_window_title_in_call").arg(textFromCore(name, sizeof(name))));
}

void MainWindow::callInfoChanged()
{
    setCallTitle();
}

void MainWindow::showCall(Models::Call* call)
{
    if (m_callView && m_callView->call() == call)
        return;
    m_callStateSeen = false;
    if (m_callView) {
        m_videoDisplay->showNothing();
        CallView* oldView = m_callView;
        SidebarWidget* oldSidebar = m_callSidebar;
        Models::Call* oldCall = oldView->call();
        m_callView = nullptr;
        m_callSidebar = nullptr;
        if (oldCall) {
            disconnect(oldCall, nullptr, this, nullptr);
            disconnect(oldCall, nullptr, m_inCallMenuBar, nullptr);
            if (ClientCore::Models::MessageBoard* board = oldCall->getMessageBoard())
                disconnect(static_cast<Models::MessageBoard*>(board), nullptr, m_inCallMenuBar,
                           nullptr);
        }
        if (oldSidebar) {
            disconnect(oldSidebar, nullptr, this, nullptr);
            disconnect(oldSidebar, nullptr, m_inCallMenuBar, nullptr);
            disconnect(m_inCallMenuBar, nullptr, oldSidebar, nullptr);
        }
        disconnect(oldView, nullptr, m_homeMenuBar, nullptr);
        disconnect(oldView, nullptr, m_inCallMenuBar, nullptr);
        disconnect(oldView, nullptr, this, nullptr);
        oldView->deleteLater();
        delete oldSidebar;
        // The bar's toggles go to the window again only for the next call's side bar.
        disconnect(m_inCallMenuBar, &InCallMenuBar::participantsButtonPressed, this, nullptr);
        disconnect(m_inCallMenuBar, &InCallMenuBar::messageBoardButtonPressed, this, nullptr);
        disconnect(m_inCallMenuBar, &MainWindowMenuBar::connectDevicePressed, this, nullptr);
        disconnect(m_inCallMenuBar, &MainWindowMenuBar::userMenuPressed, this, nullptr);
        disconnect(m_inCallMenuBar, &InCallMenuBar::controlCentrePressed, this, nullptr);
    }
    if (call) {
        m_callView = new CallView(call, nullptr);
        CallView* view = m_callView;
        connect(view, &CallView::callLeaveDialogOptionClicked, this,
                &MainWindow::backButtonPressed);
        connect(view, &CallView::videoAvailable, this, &MainWindow::callVideoAvailable);
        connect(call, &Models::Call::signalStateChanged, m_inCallMenuBar,
                &InCallMenuBar::updateLeaveButtonText);
        connect(call, &Models::Call::signalOutgoingStateChanged, m_inCallMenuBar,
                &InCallMenuBar::updateLeaveButtonText);
        connect(view, &CallView::leaveOptionsChanged, m_inCallMenuBar,
                &InCallMenuBar::leaveOptionsChanged);
        connect(view, &CallView::audioBlockStatusChanged, m_inCallMenuBar,
                &MenuBar::remoteMuteChanged);
        connect(view, &CallView::audioBlockStatusChanged, m_qualityMessages,
                &QualityMessagesLists::setAudioBlocked);
        connect(view, &CallView::videoBlockStatusChanged, m_videoDisplay,
                &VideoDisplayWindow::refreshSelfView);
        connect(view, &CallView::videoBlockStatusChanged, m_qualityMessages,
                &QualityMessagesLists::setVideoBlocked);
        connect(call, &Models::Call::signalStateChanged, this, &MainWindow::callStateChanged);
        connect(call, &Models::Call::signalInfoChanged, this, &MainWindow::callInfoChanged);
        m_inCallMenuBar->setMessageBoard(
            static_cast<Models::MessageBoard*>(call->getMessageBoard()));
        setCallTitle();

        m_callSidebar = new SidebarWidget(true, this);
        SidebarWidget* sidebar = m_callSidebar;
        connect(sidebar, &SidebarWidget::participantsNumberChanged, m_inCallMenuBar,
                &InCallMenuBar::participantsNumberChanged);
        m_inCallMenuBar->participantsNumberChanged(sidebar->getNumParticipants());
        connect(sidebar, &SidebarWidget::connectDeviceOptionPressed, this,
                &MainWindow::connectDeviceOptionPressed);
        InCallMenuBar* bar = m_inCallMenuBar;
        connect(bar, &InCallMenuBar::participantsButtonPressed, sidebar,
                &SidebarWidget::participantsButtonPressed);
        connect(bar, &InCallMenuBar::participantsButtonPressed, this,
                &MainWindow::participantsButtonPressed);
        connect(bar, &InCallMenuBar::messageBoardButtonPressed, sidebar,
                &SidebarWidget::messageBoardButtonPressed);
        connect(bar, &InCallMenuBar::messageBoardButtonPressed, this,
                &MainWindow::messageBoardButtonPressed);
        connect(bar, &MainWindowMenuBar::connectDevicePressed, sidebar,
                &SidebarWidget::connectDeviceButtonPressed);
        connect(bar, &MainWindowMenuBar::connectDevicePressed, this,
                &MainWindow::callViewConnectDeviceButtonPressed);
        connect(bar, &MainWindowMenuBar::userMenuPressed, sidebar,
                &SidebarWidget::userMenuButtonPressed);
        connect(bar, &MainWindowMenuBar::userMenuPressed, this,
                &MainWindow::callViewUserMenuButtonPressed);
        connect(bar, &InCallMenuBar::controlCentrePressed, sidebar,
                &SidebarWidget::controlCentreButtonPressed);
        connect(bar, &InCallMenuBar::controlCentrePressed, this,
                &MainWindow::controlCentreButtonPressed);
        connect(view, &CallView::localParticipationChanged, this,
                &MainWindow::participationModeChanged);
        connect(view, &CallView::localParticipationChanged, m_homeMenuBar,
                &MainWindowMenuBar::updateConnectDeviceIcon);
        connect(view, &CallView::localParticipationChanged, bar,
                &MainWindowMenuBar::updateConnectDeviceIcon);
        // A protected slot of the bar: connected by name.
        connect(view, SIGNAL(localParticipationChanged(Models::PARTICIPATION_MODE, bool, bool)),
                bar, SLOT(participationModeChanged(Models::PARTICIPATION_MODE, bool, bool)));
        connect(view, &CallView::showSessionFailedDialog, this,
                &MainWindow::showSessionFailedDialog);
        sidebar->hide();
    } else {
        setWindowTitle(tr("lan_main_window_title"));
        m_inCallMenuBar->setMessageBoard(nullptr);
        m_inCallMenuBar->participantsNumberChanged(0);
    }
    m_inCallMenuBar->updateEndCallIcon();
    m_inCallMenuBar->remoteMuteChanged();
    pickScreenToShow();
}

void MainWindow::pickScreenToShow()
{
    if (m_screen != SCREEN_STATE_CALL_VIEW)
        return;
    if (!m_callView) {
        showScreen(SCREEN_STATE_HOME);
        return;
    }
    if (Models::MediaStream* stream = m_callView->getVideoStream())
        m_videoDisplay->showStream(stream, m_callView);
    else
        m_videoDisplay->showLobby(m_callView);
}

void MainWindow::callVideoAvailable(bool video)
{
    if (m_callView) {
        Models::MediaStream* stream = m_callView->getVideoStream();
        if (stream && video)
            m_videoDisplay->showStream(stream, m_callView);
        else
            m_videoDisplay->showLobby(m_callView);
    }
    if (m_tinyVideoWindow)
        m_tinyVideoWindow->setVisible(video);
}

void MainWindow::callAdded(Models::Call* call)
{
    delete m_callInviteWatchers.take(call);
    m_callInviteWatchers.insert(call, new CallInviteWatcher(call));
    if (call->getCallState() == ClientCore::Models::Call::CALL_STATE_INVITED &&
        call->shouldAlertUser() && call != Models::getActiveCall(nullptr))
        m_callAlertBox->addCall(call);
    if (m_guestSession) {
        Models::CallParameters parameters;
        parameters.m_endpoint = Models::getActiveEndpoint(nullptr);
        parameters.m_presentationOnly = m_link.screenShare;
        joinCall(call, parameters);
    }
}

void MainWindow::callRemoved(Models::Call* call)
{
    delete m_callInviteWatchers.take(call);
}

// Joins

void MainWindow::joinCall(Models::Call* call, const Models::CallParameters& parameters)
{
    if (m_callView && m_callView->call() != call) {
        if (m_screen == SCREEN_STATE_STARTING_CALL)
            m_startingCallWindow->cancel();
        else
            m_callView->leave(parameters.m_endpoint == Models::getActiveEndpoint(nullptr));
    }
    showScreen(SCREEN_STATE_STARTING_CALL);
    m_startingCallWindow->joinCall(call, parameters);
}

void MainWindow::joinCall(const ZvGuid* guid, const Models::CallParameters& parameters)
{
    if (Models::getActiveCall(nullptr) && m_screen == SCREEN_STATE_STARTING_CALL)
        m_startingCallWindow->cancel();
    showScreen(SCREEN_STATE_STARTING_CALL);
    m_startingCallWindow->joinCall(guid, parameters);
}

void MainWindow::joinCall(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result, const QString& uri,
    const QString& passcode, const Models::CallParameters& parameters)
{
    if (Models::getActiveCall(nullptr) && m_screen == SCREEN_STATE_STARTING_CALL)
        m_startingCallWindow->cancel();
    showScreen(SCREEN_STATE_STARTING_CALL);
    m_startingCallWindow->joinCall(result, uri, passcode, parameters);
}

void MainWindow::joinCallByNumericId(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result, const QString& uri,
    const QString& passcode, const Models::CallParameters& parameters)
{
    if (Models::getActiveCall(nullptr) && m_screen == SCREEN_STATE_STARTING_CALL)
        m_startingCallWindow->cancel();
    showScreen(SCREEN_STATE_STARTING_CALL);
    m_startingCallWindow->joinCallByNumericId(result, uri, passcode, parameters);
}

void MainWindow::startCall(Models::Call* call, const Models::CallParameters& parameters,
                           ClientCore::Models::CallParticipation** participations, unsigned count)
{
    showScreen(SCREEN_STATE_STARTING_CALL);
    m_startingCallWindow->startCall(call, parameters, participations, count);
}

void MainWindow::joinCallLocally(Models::Call* call, bool presentationOnly)
{
    call->okToRetryMediaSession();
    if (!m_callView || m_callView->call() != call) {
        m_fullscreenState = false;
        call->setJoinWhenActive(joinMode(presentationOnly));
        Models::setActiveCall(call);
    } else if (!m_callView->isInConference() || presentationOnly != m_lastLocalJoin) {
        call->setJoinWhenActive(joinMode(presentationOnly));
        m_fullscreenState = false;
        m_callView->joinConference(call->joinMode());
        m_callView->chooseStreamsAutomatically();
    }
    m_lastLocalJoin = presentationOnly;
}

void MainWindow::connectDeviceOptionPressed(Models::CallParameters parameters)
{
    if (!m_callView || parameters.m_endpoint)
        return;
    const bool flag = parameters.m_presentationOnly;
    if (flag != m_lastLocalJoin) {
        if (Models::Call* active = Models::getActiveCall(nullptr)) {
            active->setJoinWhenActive(joinMode(flag));
            m_callView->joinConference(active->joinMode());
        }
        m_callView->chooseStreamsAutomatically();
        m_lastLocalJoin = flag;
    }
    joinCall(m_callView->call(), parameters);
}

} // namespace Ui
} // namespace PcClient
