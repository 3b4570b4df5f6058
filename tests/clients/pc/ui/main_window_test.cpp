// The main window offscreen, over the desktop's models without a connection and the stand-ins of
// the call screens: which parts each screen shows, where resizeStuff puts them (small and large
// windows, side bars, the warning bar, full screen), closing by hand (stay in the taskbar, no
// tray, full screen), the in-call bar and pointer hidden after 3 s without input in full screen,
// the active call's view and title, a guest session quitting on the home screen, the display
// kept awake while in a conference (a screen-saver service on the test's own session bus), and the
// call alert for a listed call that starts ringing later.
#include "client_core/models/local_video_source.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/event_handler_services.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_quality_bar.h"
#include "clients/pc/ui/call/control_centre.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/call_setup/call_alert.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/shell/sidebar.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "clients/pc/ui/sign_in/login_window.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/support/fake_screen_saver.h"
#include "tests/support/secret_service.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using PcClient::Ui::MainWindow;
namespace Pc = PcClient::Models;

bool g_tray = true;
bool trayForTest()
{
    return g_tray;
}

std::string rect(const QWidget* widget)
{
    const QRect r = widget->geometry();
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// The last size and inset the video display was given.
std::string videoSize(PcClient::Ui::VideoDisplayWindow* display)
{
    return "VideoDisplayWindow::resizeWithCropAndInset(" + std::to_string(display->width()) + ", " +
           std::to_string(display->height()) + ", " + std::to_string(display->inset()) + ")";
}

class MainWindowTest : public ::testing::Test
{
protected:
    std::string lastVideoSize() { return videoSize(m_window->getPrimaryVideoDisplay()); }
    void SetUp() override
    {
        uitest::initDesktop();
        QSettings().clear();
        g_tray = true;
        m_window = uitest::newMainWindow();
        m_window->setTrayAvailability(trayForTest);
    }
    void TearDown() override
    {
        delete m_window;
        QApplication::restoreOverrideCursor();
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->close();
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(1));
    }
    // A call of the desktop's models, made active for the window as the hub would announce it.
    Pc::Call* activateCall(const char* name)
    {
        ClientCore::Models::CallCreateParameters parameters;
        std::memset(&parameters, 0, sizeof(parameters));
        std::snprintf(parameters.name, sizeof(parameters.name), "%s", name);
        Pc::Call* call =
            Pc::createCall(ClientCore::Models::ReferenceDetails{this, __FILE__, 1}, &parameters);
        m_calls.push_back(call);
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(call, true);
        return call;
    }
    // The offscreen platform marks a window full screen without resizing it: the test gives it
    // the screen's size as a window system would.
    void fillScreen()
    {
        m_window->setGeometry(QGuiApplication::primaryScreen()->geometry());
        uitest::runUntil(
            [this] { return m_window->size() == QGuiApplication::primaryScreen()->size(); });
    }
    void dropCalls()
    {
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(nullptr, true);
        for (Pc::Call* call : m_calls)
            call->release(this, __FILE__, 1);
        m_calls.clear();
    }

    MainWindow* m_window = nullptr;
    std::vector<Pc::Call*> m_calls;
};

TEST_F(MainWindowTest, EachScreenShowsItsParts)
{
    struct Row
    {
        MainWindow::SCREEN_STATE screen;
        const char* expected; // home, starting, home bar, call bar, video, call quality, home
                              // quality, home side bar
    };
    const Row rows[] = {
        {MainWindow::SCREEN_STATE_HOME, "10100000"},
        {MainWindow::SCREEN_STATE_STARTING_CALL, "01010000"},
        // The call quality bar: shown, then hidden by the layout without a warning.
        {MainWindow::SCREEN_STATE_CALL_VIEW, "00011000"},
        {MainWindow::SCREEN_STATE_HOME, "10100000"},
    };
    for (const Row& row : rows) {
        m_window->showScreen(row.screen);
        const QWidget* parts[] = {m_window->homeScreen(),
                                  m_window->startingCallWindow(),
                                  m_window->homeScreenMenuBar(),
                                  m_window->inCallMenuBar(),
                                  m_window->getPrimaryVideoDisplay(),
                                  m_window->inCallQualityBar(),
                                  m_window->homeQualityBar(),
                                  m_window->homeSidebar()};
        std::string shown;
        for (const QWidget* part : parts)
            shown += part->isVisibleTo(m_window) ? "1" : "0";
        EXPECT_EQ(row.expected, shown) << "screen " << row.screen;
        // The call bar's panel buttons are off while the call is being set up.
        if (row.screen != MainWindow::SCREEN_STATE_HOME) {
            EXPECT_EQ(row.screen == MainWindow::SCREEN_STATE_CALL_VIEW,
                      m_window->inCallMenuBar()->participantsButton()->isEnabled());
        }
    }
    // Leaving the starting-call screen cleared it.
    EXPECT_EQ(nullptr, m_window->startingCallWindow()->heldCall());
    // An open home side bar comes back with the home screen.
    Q_EMIT m_window->homeScreenMenuBar()->userMenuPressed(true);
    m_window->showScreen(MainWindow::SCREEN_STATE_STARTING_CALL);
    EXPECT_FALSE(m_window->homeSidebar()->isVisibleTo(m_window));
    m_window->showScreen(MainWindow::SCREEN_STATE_HOME);
    EXPECT_TRUE(m_window->homeSidebar()->isVisibleTo(m_window));
}

TEST_F(MainWindowTest, HomeLayoutForSmallAndLargeWindows)
{
    struct Row
    {
        int width, height;
        bool sidebar;
        const char *bar, *home, *side;
    };
    const Row rows[] = {
        // Narrower than 800 x 600: laid out for 800 x 600; a side panel widens the window by
        // its own width, the page keeps its 800.
        {700, 500, false, "0,0 800x44", "0,44 800x556", ""},
        {700, 500, true, "0,0 1070x44", "0,44 800x556", "800,44 270x556"},
        {1000, 700, false, "0,0 1000x44", "0,44 1000x656", ""},
        {1000, 700, true, "0,0 1070x44", "0,44 800x656", "800,44 270x656"},
        {1200, 700, true, "0,0 1200x44", "0,44 930x656", "930,44 270x656"},
    };
    for (const Row& row : rows) {
        delete m_window;
        m_window = uitest::newMainWindow();
        m_window->resize(row.width, row.height);
        m_window->showScreen(MainWindow::SCREEN_STATE_HOME);
        if (row.sidebar)
            Q_EMIT m_window->homeScreenMenuBar()->userMenuPressed(true);
        const std::string title = std::to_string(row.width) + (row.sidebar ? " side bar" : "");
        EXPECT_EQ(row.bar, rect(m_window->homeScreenMenuBar())) << title;
        EXPECT_EQ(row.home, rect(m_window->homeScreen())) << title;
        if (row.sidebar) {
            EXPECT_EQ(row.side, rect(m_window->homeSidebar())) << title;
        }
        EXPECT_FALSE(m_window->homeQualityBar()->isVisibleTo(m_window)) << title;
        EXPECT_GE(m_window->minimumWidth(), 800);
    }
}

// A screen with less room than the home page and its side panel need (the offscreen one is
// 800 x 600, as a 1600 x 900 laptop at 200 %): the window stays within it, the panel and the menu
// bar's buttons inside the window, and the call keeps the window there.
TEST_F(MainWindowTest, ASmallScreenKeepsTheWindowAndItsSidePanelWithinIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(area.width(), 1070);
    m_window->showScreen(MainWindow::SCREEN_STATE_HOME);
    m_window->show();
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->isVisible(); }));
    Q_EMIT m_window->homeScreenMenuBar()->userMenuPressed(true);
    ASSERT_TRUE(m_window->homeSidebar()->isVisibleTo(m_window));
    EXPECT_TRUE(area.contains(m_window->frameGeometry())) << rect(m_window);
    const QRect inside = m_window->rect();
    EXPECT_TRUE(inside.contains(m_window->homeSidebar()->geometry())) << rect(m_window);
    EXPECT_TRUE(inside.contains(m_window->homeScreenMenuBar()->geometry())) << rect(m_window);
    EXPECT_EQ(inside.height() - 44, m_window->homeScreen()->height()) << rect(m_window);

    activateCall("Small screen");
    m_window->getCallView()->joinConference(Pc::PARTICIPATION_MODE_JOIN_ALTERNATE);
    m_window->showScreen(MainWindow::SCREEN_STATE_CALL_VIEW);
    Q_EMIT m_window->inCallMenuBar()->participantsButtonPressed(true);
    ASSERT_NE(nullptr, m_window->callSidebar());
    EXPECT_TRUE(area.contains(m_window->frameGeometry())) << rect(m_window);
    EXPECT_TRUE(m_window->rect().contains(m_window->callSidebar()->geometry()))
        << rect(m_window->callSidebar());
    EXPECT_TRUE(m_window->rect().contains(m_window->inCallMenuBar()->geometry()))
        << rect(m_window->inCallMenuBar());
    dropCalls();
}

TEST_F(MainWindowTest, CallViewLayoutInAWindowAndFullScreen)
{
    activateCall("Layout");
    m_window->getCallView()->joinConference(Pc::PARTICIPATION_MODE_JOIN_ALTERNATE);
    m_window->resize(900, 700);
    m_window->showScreen(MainWindow::SCREEN_STATE_CALL_VIEW);
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->isVisible(); }));
    m_window->resize(900, 700);
    EXPECT_EQ("0,0 900x44", rect(m_window->inCallMenuBar()));
    EXPECT_EQ("VideoDisplayWindow::resizeWithCropAndInset(900, 656, 0)", lastVideoSize());
    EXPECT_EQ(QPoint(0, 44), m_window->getPrimaryVideoDisplay()->pos());
    EXPECT_FALSE(m_window->inCallQualityBar()->isVisibleTo(m_window));

    // The call side bar takes 270 pixels on the right, from the top.
    Q_EMIT m_window->inCallMenuBar()->participantsButtonPressed(true);
    ASSERT_NE(nullptr, m_window->callSidebar());
    EXPECT_EQ("630,0 270x700", rect(m_window->callSidebar()));
    EXPECT_EQ("VideoDisplayWindow::resizeWithCropAndInset(630, 656, 0)", lastVideoSize());
    Q_EMIT m_window->inCallMenuBar()->participantsButtonPressed(false);

    // The warning bar (a lost connection while in the conference) sits under the bar.
    m_window->inCallQualityBar()->setConnectionLost(true);
    EXPECT_TRUE(m_window->homeQualityBar()->hasMessage());
    EXPECT_TRUE(m_window->inCallQualityBar()->isVisibleTo(m_window));
    EXPECT_EQ("0,44 900x35", rect(m_window->inCallQualityBar()));
    EXPECT_EQ("VideoDisplayWindow::resizeWithCropAndInset(900, 656, 35)", lastVideoSize());
    EXPECT_EQ(QPoint(0, 79), m_window->getPrimaryVideoDisplay()->pos());
    m_window->inCallQualityBar()->setConnectionLost(false);
    EXPECT_FALSE(m_window->inCallQualityBar()->isVisibleTo(m_window));

    // Full screen: the video takes the whole screen under the bar.
    Q_EMIT m_window->inCallMenuBar()->fullscreenPressed();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    fillScreen();
    EXPECT_TRUE(m_window->fullscreenState());
    EXPECT_TRUE(m_window->inCallMenuBar()->fullscreenButton()->isChecked());
    EXPECT_EQ("VideoDisplayWindow::resizeWithCropAndInset(" + std::to_string(screen.width()) +
                  ", " + std::to_string(screen.height()) + ", 44)",
              lastVideoSize());
    dropCalls();
}

TEST_F(MainWindowTest, FullScreenHidesTheBarAndPointerUntilInput)
{
    // Smaller than the offscreen screen (800 x 600): a screen-sized window counts as full screen.
    m_window->setGeometry(50, 50, 700, 500);
    QSettings().setValue("mainWindowGeometry", m_window->saveGeometry());
    m_window->showScreen(MainWindow::SCREEN_STATE_CALL_VIEW);
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->isVisible(); }));
    // The restored geometry arrives as a later resize.
    ASSERT_TRUE(uitest::runUntil([this] { return !m_window->fullscreenState(); }));
    Q_EMIT m_window->inCallMenuBar()->fullscreenPressed();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    fillScreen();
    // 3 s without input.
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->toolbarsHidden(); },
                                 std::chrono::milliseconds(8000)));
    EXPECT_FALSE(m_window->inCallMenuBar()->isVisible());
    ASSERT_NE(nullptr, QApplication::overrideCursor());
    EXPECT_EQ(Qt::BlankCursor, QApplication::overrideCursor()->shape());
    EXPECT_EQ("VideoDisplayWindow::resizeWithCropAndInset(" + std::to_string(screen.width()) +
                  ", " + std::to_string(screen.height()) + ", 0)",
              lastVideoSize());

    // A mouse move brings both back and starts the 3 s again.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m_window, &move);
    EXPECT_FALSE(m_window->toolbarsHidden());
    EXPECT_TRUE(m_window->inCallMenuBar()->isVisible());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->toolbarsHidden(); },
                                 std::chrono::milliseconds(8000)));
    // So does Tab; another key does not.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(m_window, &other);
    EXPECT_TRUE(m_window->toolbarsHidden());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(m_window, &tab);
    EXPECT_FALSE(m_window->toolbarsHidden());
    EXPECT_TRUE(m_window->inCallMenuBar()->isVisible());
}

// A window the window manager gave its screen's size without the full-screen mode (maximised
// where no panel takes room) counts as full screen: its bar hides, and input must bring it back
// there too, or Leave is out of reach for the rest of the call.
TEST_F(MainWindowTest, AScreenSizedWindowGetsItsBarBackOnInput)
{
    m_window->setGeometry(50, 50, 700, 500);
    QSettings().setValue("mainWindowGeometry", m_window->saveGeometry());
    m_window->showScreen(MainWindow::SCREEN_STATE_CALL_VIEW);
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->isVisible(); }));
    ASSERT_TRUE(uitest::runUntil([this] { return !m_window->fullscreenState(); }));
    fillScreen();
    ASSERT_FALSE(m_window->isFullScreen());
    ASSERT_TRUE(m_window->fullscreenState());
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->toolbarsHidden(); },
                                 std::chrono::milliseconds(8000)));
    EXPECT_FALSE(m_window->inCallMenuBar()->isVisible());

    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m_window, &move);
    EXPECT_FALSE(m_window->toolbarsHidden());
    EXPECT_TRUE(m_window->inCallMenuBar()->isVisible());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

TEST_F(MainWindowTest, ClosingByHandMinimisesOrHides)
{
    struct Row
    {
        const char* title;
        bool stayInTaskbar;
        bool tray;
        bool minimised;
    };
    const Row rows[] = {
        {"stay in the taskbar", true, true, true},
        {"tray: hidden", false, true, false},
    };
    // Without a tray closing quits the program: the run command's test closes the real client.
    for (const Row& row : rows) {
        QSettings().setValue("general/stayInTaskbar", row.stayInTaskbar);
        g_tray = row.tray;
        m_window->showNormal();
        ASSERT_TRUE(uitest::runUntil([this] { return m_window->isVisible(); })) << row.title;
        // Smaller than the offscreen screen: not full screen.
        m_window->resize(640, 480);
        ASSERT_TRUE(uitest::runUntil([this] { return !m_window->fullscreenState(); }));
        EXPECT_FALSE(m_window->close()) << row.title;
        // The window system applies the new state on a later turn of the event loop.
        uitest::runUntil([&] {
            return m_window->isMinimized() == row.minimised &&
                   m_window->isVisible() == row.minimised;
        });
        EXPECT_EQ(row.minimised, m_window->isMinimized()) << row.title;
        EXPECT_EQ(row.minimised, m_window->isVisible()) << row.title;
        m_window->showNormal();
    }
    // In full screen the window is first shown normal, then hidden 3 s later.
    QSettings().setValue("general/stayInTaskbar", false);
    g_tray = true;
    m_window->showFullScreen();
    fillScreen();
    ASSERT_TRUE(m_window->fullscreenState());
    m_window->close();
    EXPECT_FALSE(m_window->isFullScreen());
    EXPECT_TRUE(m_window->isVisible());
    ASSERT_TRUE(uitest::runUntil([this] { return !m_window->isVisible(); },
                                 std::chrono::milliseconds(8000)));
}

// A share hides the window and its end shows it again, even when it ends so soon that a
// full-screen window, shown normal first, still waits to hide: that hide must not come after the
// show, nor the show minimise the window it finds on screen.
TEST_F(MainWindowTest, AShareEndsWithTheWindowShown)
{
    ClientCore::Models::LocalVideoSource* core = nullptr;
    {
        modeltest::HubLock lock(Pc::getUserModels());
        const ClientCore::Models::LocalVideoSource::CreateAttributes attributes = {
            ClientCore::Models::LocalVideoSource::KIND_MONITOR, nullptr, 0, 0, {0, 0, 0, 0}};
        core = ClientCore::Models::createLocalVideoSource(Pc::getUserModels(),
                                                          {this, __FILE__, __LINE__}, &attributes);
    }
    Pc::LocalVideoSource* source = dynamic_cast<Pc::LocalVideoSource*>(core);
    ASSERT_NE(nullptr, source);
    Pc::ModelEventHandler* handler = Pc::getEventHandler();
    // Signed in: the window's sign-in widget is gone.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<PcClient::Ui::LoginWidget*>(widget))
            delete widget;

    struct Row
    {
        const char* title;
        bool screenSized;
    };
    const Row rows[] = {
        {"a window hidden at once", false},
        {"a screen-sized window that hides later", true},
    };
    for (const Row& row : rows) {
        m_window->showNormal();
        ASSERT_TRUE(uitest::runUntil([this] { return m_window->isVisible(); })) << row.title;
        if (row.screenSized)
            fillScreen();
        else
            m_window->resize(640, 480);
        ASSERT_TRUE(uitest::runUntil([&] {
            return m_window->fullscreenState() == row.screenSized;
        })) << row.title;

        Q_EMIT handler->signalLocalSourcePresented(source);
        // A screen-sized window is first shown normal and hides later.
        EXPECT_EQ(row.screenSized, m_window->isVisible()) << row.title;
        Q_EMIT handler->signalLocalSourcePresented(nullptr);
        // Past the moment a hide waiting from the share's start would come: a timer started
        // now with the same delay comes after it.
        bool past = false;
        QTimer::singleShot(MainWindow::kToolbarHideMilliseconds, [&past] { past = true; });
        ASSERT_TRUE(uitest::runUntil([&past] { return past; }, std::chrono::milliseconds(20000)))
            << row.title;
        EXPECT_TRUE(m_window->isVisible()) << row.title;
        EXPECT_FALSE(m_window->isMinimized()) << row.title;
        m_window->showNormal();
    }
    modeltest::HubLock lock(Pc::getUserModels());
    core->signalRelease(this, __FILE__, __LINE__);
}

TEST_F(MainWindowTest, ActiveCallGivesTheCallViewAndTitle)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(
        QString::fromStdString(uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
    QCoreApplication::installTranslator(&translator);
    Pc::Call* call = activateCall("Team");
    QCoreApplication::removeTranslator(&translator);
    PcClient::Ui::CallView* view = m_window->getCallView();
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(call, view->call());
    // The title is plain text: the call's name as it is, never read as markup.
    char name[256] = "";
    call->getDisplayName(name, sizeof(name));
    EXPECT_EQ("Orvik - " + std::string(name), m_window->windowTitle().toStdString());
    EXPECT_NE(nullptr, m_window->callSidebar());

    // The call already shown: nothing changes.
    PcClient::Ui::CallView* shown = m_window->getPrimaryVideoDisplay()->callView();
    Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(call, true);
    EXPECT_EQ(view, m_window->getCallView());
    EXPECT_EQ(shown, m_window->getPrimaryVideoDisplay()->callView());

    // A join flag set joins the conference when the call becomes active.
    dropCalls();
    EXPECT_EQ(nullptr, m_window->getCallView());
    EXPECT_EQ("lan_main_window_title", m_window->windowTitle().toStdString());
    EXPECT_EQ(nullptr, m_window->getPrimaryVideoDisplay()->callView());
    EXPECT_FALSE(m_window->getPrimaryVideoDisplay()->hasVideo());
}

TEST_F(MainWindowTest, JoinsGoThroughTheStartingCallScreen)
{
    m_window->showScreen(MainWindow::SCREEN_STATE_HOME);
    // The home screen's own panels were recorded while the window was built.
    Pc::CallParameters parameters;
    PcClient::Ui::StartingCallWindow* starting = m_window->startingCallWindow();
    m_window->joinCall(nullptr, QString("meet@localhost"), QString("42"), parameters);
    EXPECT_EQ(MainWindow::SCREEN_STATE_STARTING_CALL, m_window->currentScreen());
    EXPECT_EQ("meet@localhost", starting->address().toStdString());
    EXPECT_FALSE(starting->joinsByNumericId());
    m_window->joinCallByNumericId(nullptr, QString("1234"), QString(), parameters);
    EXPECT_EQ("1234", starting->address().toStdString());
    EXPECT_TRUE(starting->joinsByNumericId());
    // Back: the signal, then the home screen.
    bool back = false;
    QObject::connect(m_window, &MainWindow::backButtonPressed, [&] { back = true; });
    Q_EMIT m_window->inCallMenuBar()->backPressed();
    EXPECT_TRUE(back);
    EXPECT_EQ(MainWindow::SCREEN_STATE_HOME, m_window->currentScreen());
}

TEST_F(MainWindowTest, ConferenceKeepsTheDisplayAwakeOnceUntilLeft)
{
    zvtest::SecretServiceBus bus;
    if (!bus.start(false))
        GTEST_SKIP() << bus.why();
    zvtest::FakeScreenSaver service;
    ASSERT_TRUE(service.start(bus.address()));
    // Not in a conference: nothing is asked.
    activateCall("ringing");
    Pc::Call* joined = activateCall("meeting");
    EXPECT_TRUE(service.calls().empty());
    joined->setJoinWhenActive(Pc::PARTICIPATION_MODE_JOIN);
    Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(joined, true);
    // The same conference again: still the one inhibition.
    Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(joined, true);
    const std::vector<std::string> inhibited = {"Inhibit Orvik / Orvik meetRoom -> 41"};
    EXPECT_EQ(service.calls(), inhibited);
    // Leaving releases it with the service's cookie.
    dropCalls();
    EXPECT_TRUE(uitest::runUntil([&] { return service.calls().size() == 2; }));
    const std::vector<std::string> released = {"Inhibit Orvik / Orvik meetRoom -> 41",
                                               "UnInhibit 41"};
    EXPECT_EQ(service.calls(), released);
}

// A call already on the call list (a meetroom's running call) that the device list later reports
// ringing for the user raises the call alert, whether the ringing comes with the state or after
// it; one that is in the call list but not ringing raises none.
TEST_F(MainWindowTest, ListedCallThatStartsRingingRaisesTheAlert)
{
    namespace Core = ClientCore::Models;
    Core::UserModels* hub = Pc::getUserModels();
    auto deliver = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    };
    auto alerted = [this](Pc::Call* call) {
        for (PcClient::Ui::CallAlert* alert : m_window->callAlertBox()->alerts())
            if (alert->getCall() == call)
                return true;
        return false;
    };
    struct Case
    {
        const char* title;
        bool ringingWithTheState;
        bool ringingAfter;
        bool alert;
    };
    const Case cases[] = {
        {"ringing when it becomes invited", true, true, true},
        {"ringing arrives after the invited state", false, true, true},
        {"invited without ringing", false, false, false},
    };
    unsigned char tag = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ZvGuid instance = modeltest::guidOf(++tag);
        modeltest::FakeDeviceEntry device;
        device.m_active = modeltest::guidOf(++tag);
        device.m_instance = instance;
        device.m_name = "Weekly";
        Core::CallCreateParameters parameters = {};
        zv_string_copy(parameters.name, sizeof(parameters.name), "Weekly");
        Pc::Call* call = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
        {
            modeltest::HubLock lock(hub);
            call->setConferenceInstanceGuid(&instance);
            call->addToCallList();
        }
        deliver();
        ASSERT_EQ(Core::Call::CALL_STATE_ACTIVE, call->getCallState());
        EXPECT_FALSE(alerted(call)) << "a running call does not ring";

        device.m_parameters.m_ringing = c.ringingWithTheState;
        {
            modeltest::HubLock lock(hub);
            call->updateDeviceList(&device, true);
        }
        deliver();
        ASSERT_EQ(Core::Call::CALL_STATE_INVITED, call->getCallState());
        EXPECT_EQ(c.ringingWithTheState, alerted(call));
        device.m_parameters.m_ringing = c.ringingAfter;
        {
            modeltest::HubLock lock(hub);
            call->updateDeviceList(&device, true);
        }
        deliver();
        EXPECT_EQ(c.alert, alerted(call));
        EXPECT_EQ(c.alert ? 1 : 0, m_window->callAlertBox()->alerts().size());

        // The call ends: off the call list, its watcher and alert go.
        {
            modeltest::HubLock lock(hub);
            call->removeDeviceList(&device);
            call->setConferenceInstanceGuid(nullptr);
        }
        deliver();
        EXPECT_EQ(Core::Call::CALL_STATE_ENDED, call->getCallState());
        EXPECT_TRUE(uitest::runUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return m_window->callAlertBox()->alerts().isEmpty();
        }));
        call->release(this, __FILE__, __LINE__);
    }
}

} // namespace

namespace {

// A copied invitation says so: without a tray, whose messages show nowhere, over the window.
TEST_F(MainWindowTest, ACopiedInvitationSaysSoWithoutATray)
{
    g_tray = false;
    m_window->showNormal();
    ASSERT_TRUE(uitest::runUntil([this] { return m_window->isVisible(); }));
    m_window->showInviteCopiedNotification("Invitation",
                                           "The invitation was copied to the clipboard.");
    EXPECT_TRUE(uitest::runUntil([] {
        return QToolTip::isVisible() &&
               QToolTip::text().contains("The invitation was copied to the clipboard.");
    }));
    QToolTip::hideText();
}

} // namespace
