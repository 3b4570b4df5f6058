#include "clients/pc/ui/startup/ui_startup.h"

#include "client_core/qt_ui/basic_video_display_window.h"
#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/settings/call_settings.h"
#include "clients/pc/ui/settings/diagnostics.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/pc_client_application.h"
#include "clients/pc/ui/startup/brand_style.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/shown_call.h"
#include "clients/pc/ui/startup/single_instance.h"
#include "clients/pc/ui/startup/sounds.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/widgets/contact_search.h"
#include "clients/pc/xmpp/ui_events.h"
#include "common/zv_environment/zv_native_clock.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "platform/quit_signal/zv_quit_signal.h"

#include <QFile>
#include <QIcon>
#include <QResource>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Q_INIT_RESOURCE names a function at global scope.
static void zvInitCompiledResources()
{
    Q_INIT_RESOURCE(pc_client_resources);
    Q_INIT_RESOURCE(pc_client_sounds);
}

static void zvInitCompiledResourcesX2()
{
    Q_INIT_RESOURCE(pc_client_resources_x2);
}

namespace PcClient {
namespace Ui {

LoggingHub* loggingHub = nullptr;
bool debugControlsEnabled = false;
QHash<void*, QWidget*> videoDisplays;

namespace {

MainWindow* g_mainWindow = nullptr;
QLocale g_currentLanguage;
QString g_deviceString;
char g_shortcutPath[256];
char g_startupPath[256];

// The brand file (or its high-resolution twin) beside the executable.
bool registerBrandResource(const QString& folder, const char* name)
{
    return QResource::registerResource(folder + name);
}

bool tryTranslation(QTranslator* translator, const QString& folder, const QString& language)
{
    const QString name = "pc_client_language_" + language + ".qm";
    return translator->load(folder + name) || translator->load(":/" + name);
}

void copyOption(char* out, size_t size, const char* text)
{
    strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

} // namespace

QString executableFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return QString();
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (!slash)
        return QString();
    slash[1] = '\0';
    return QString::fromLocal8Bit(path);
}

void loadResources(const char*)
{
    // Beside the executable, never the working directory: a folder an attacker controls must
    // not supply the brand.
    const QString folder = executableFolder();
    zvInitCompiledResources();
    const bool gotBrandResource = registerBrandResource(folder, "pc_client_resources_brand.rcc");
    if (!gotBrandResource) {
        fprintf(stderr, "Assertion failed: gotBrandResource\n");
        abort();
    }
    zvInitCompiledResourcesX2();
    if (!registerBrandResource(folder, "pc_client_resources_brand_x2.rcc"))
        printf("Couldn't load hi-res brand resources\n");
}

bool loadTranslation(QTranslator* translator, const QString& folder, QString* language)
{
    QString code = QSettings().value("general/language").toString();
    if (tryTranslation(translator, folder, code)) {
        QLocale::setDefault(QLocale(code));
        *language = code;
        return true;
    }
    code = QLocale::system().name();
    if (tryTranslation(translator, folder, code)) {
        *language = code;
        return true;
    }
    code = "en_US";
    *language = code;
    if (tryTranslation(translator, folder, code)) {
        QLocale::setDefault(QLocale(code));
        return true;
    }
    return false;
}

// On a Wayland desktop the window runs through XWayland unless QT_QPA_PLATFORM says otherwise
// (Qt would take Wayland there): the sharing bar, the minibar and the call's alerts place
// themselves on the screen, which a Wayland window cannot do.
namespace {

void chooseWindowSystem()
{
    const char* chosen = getenv("QT_QPA_PLATFORM");
    const char* display = getenv("DISPLAY");
    if ((chosen == nullptr || chosen[0] == 0) && display != nullptr && display[0] != 0)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

} // namespace

void init(int& argc, char** argv, const char* brand, const char* application, LoggingHub* hub)
{
    loggingHub = hub;
    chooseWindowSystem();
    const uint64_t start = zv_native_clock_value();
    new PcClientApplication(argc, argv);
    const uint64_t end = zv_native_clock_value();
    printf("PcClientApplication create took %ums\n",
           unsigned((end - start) * 1000 / zv_native_clock_frequency()));
    ClientCore::QtUi::init(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(brand));
    QCoreApplication::setApplicationName(QString::fromLatin1(application));

    QIcon icon(":/brand/icon.png");
    icon.addFile(":/brand/icon_small.png");
    QApplication::setWindowIcon(icon);

    auto* translator = new QTranslator();
    QString language;
    if (loadTranslation(translator, executableFolder(), &language))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    g_currentLanguage = QLocale(language);
    g_deviceString = QObject::tr("lan_device_name_mac");

    QString styleSheet;
    QFile common(":/qss/commonStyle.qss");
    if (common.open(QIODevice::ReadOnly)) {
        const QByteArray text = common.readAll();
        styleSheet = QString::fromLatin1(text.constData(),
                                         int(strnlen(text.constData(), size_t(text.size()))));
    }
    styleSheet += getBrandQss();
    qApp->setStyleSheet(styleSheet);

    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--shortcut=", 11) == 0) {
            copyOption(g_shortcutPath, sizeof(g_shortcutPath), argv[i] + 11);
            printf("Got shortcut path %s\n", g_shortcutPath);
        } else if (strncmp(argv[i], "--startup=", 10) == 0) {
            copyOption(g_startupPath, sizeof(g_startupPath), argv[i] + 10);
            printf("Got startup path %s\n", g_startupPath);
        } else if (strcmp(argv[i], "--debug") == 0) {
            debugControlsEnabled = true;
        }
    }
    char debug[64];
    if (zv_configfile_get_string_parameter("debug", debug, sizeof(debug)) &&
        strcmp(debug, "yes") == 0)
        debugControlsEnabled = true;

    loadSounds();
    initEvents();
    EVENT_TYPE_PROCESS_RESTARTED = QEvent::registerEventType(-1);
    EVENT_TYPE_URL_PROVIDED = QEvent::registerEventType(-1);
    EVENT_TYPE_INTERFACES_CHANGED = QEvent::registerEventType(-1);
    startSingleInstanceServer(brand, application);

    CallView::loadIcons();
    DiagnosticsWindow::init();
    LookupResponseHandler::init();
    initHome();
    fflush(stdout);
}

int run(int argc, char** argv)
{
    g_mainWindow = new MainWindow(argc, argv, nullptr);
    // A termination request ends the program the way the tray's quit does: the call is left,
    // the connection closed and the windows closed, so the event loop returns.
    const int quitSignal = zv_quit_signal_install();
    if (quitSignal >= 0) {
        auto* notifier = new QSocketNotifier(quitSignal, QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, g_mainWindow, [quitSignal] {
            if (zv_quit_signal_take(quitSignal)) {
                printf("Termination requested: quitting\n");
                g_mainWindow->quitRequested();
            }
        });
    }
    const int result = ClientCore::QtUi::run();
    // The media side runs on past the event loop: it stops emitting the settings object's
    // signals (levels, device changes, diagnostics), and the queued calls it posted that no loop
    // will deliver now are deleted, each with its hold on the connection's slot.
    if (MediaSettingsObject* settings = getMediaSettingsObject())
        settings->unregisterHandlers();
    QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
    unloadSounds();
    return result;
}

void processRelaunched(int argc, char** argv)
{
    ClientCore::QtUi::postEvent(new EventProcessRestarted(argc, argv), g_mainWindow);
}

void interfacesChanged()
{
    ClientCore::QtUi::postEvent(new EventInterfacesChanged(), g_mainWindow);
}

void postToMainWindow(QEvent* event)
{
    ClientCore::QtUi::postEvent(event, g_mainWindow);
}

MainWindow* getMainWindow()
{
    return g_mainWindow;
}

void setMainWindow(MainWindow* window)
{
    g_mainWindow = window;
}

QLocale getCurrentLanguage()
{
    return g_currentLanguage;
}

const QString& getDeviceString()
{
    return g_deviceString;
}

void setStartOnBoot(bool) {}

void updateScreenSaveDisable()
{
    if (g_mainWindow)
        g_mainWindow->updateScreenSaveDisable();
}

void showHomeScreen()
{
    if (g_mainWindow)
        g_mainWindow->showScreen(MainWindow::SCREEN_STATE_HOME);
}

void joinCallLocally(PcClient::Models::Call* call, bool withMedia)
{
    g_mainWindow->joinCallLocally(call, withMedia);
}

void joinCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters)
{
    g_mainWindow->joinCall(call, parameters);
}

void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
              const QString& uri, const QString& passcode,
              const PcClient::Models::CallParameters& parameters)
{
    g_mainWindow->joinCall(result, uri, passcode, parameters);
}

void startCall(PcClient::Models::Contact* contact, const ClientCore::Models::ContactMethod* method,
               const PcClient::Models::CallParameters& parameters)
{
    ClientCore::Models::CallCreateParameters create = {};
    create.pointToPoint = true;
    PcClient::Models::Call* call =
        PcClient::Models::createCall({nullptr, __FILE__, __LINE__}, &create);
    if (!call)
        return;
    // The core invites contacts only: without one the call starts with nobody invited.
    ClientCore::Models::CallParticipation* participation = nullptr;
    if (contact) {
        ClientCore::Models::ParticipantInvitation invitation = {
            static_cast<ClientCore::Models::Contact*>(contact),
            const_cast<ClientCore::Models::ContactMethod*>(method)};
        call->invite({nullptr, __FILE__, __LINE__}, &invitation, &participation, 1);
    }
    g_mainWindow->startCall(call, parameters, &participation, participation ? 1 : 0);
    if (participation)
        static_cast<PcClient::Models::CallParticipation*>(participation)
            ->release(nullptr, __FILE__, __LINE__);
    call->release(nullptr, __FILE__, __LINE__);
}

CallView* getCallView()
{
    return g_mainWindow ? g_mainWindow->getCallView() : nullptr;
}

Models::PARTICIPATION_MODE shownCallParticipation()
{
    CallView* view = getCallView();
    return view ? view->isInConference() : Models::PARTICIPATION_MODE_NONE;
}

CallStarter* callStarter()
{
    return g_mainWindow;
}

QObject* shownCallView()
{
    return getCallView();
}

Models::Call* shownCall()
{
    CallView* view = getCallView();
    return view ? view->call() : nullptr;
}

QWidget* getMainWindowWidget()
{
    return g_mainWindow;
}

QSize getVideoDisplaySize()
{
    return g_mainWindow ? g_mainWindow->getVideoDisplaySize() : QSize();
}

bool showingVideoDisplay()
{
    return g_mainWindow && g_mainWindow->showingVideoDisplay();
}

ClientCore::QtUi::VideoDisplayWindow* getPrimaryVideoDisplay()
{
    return g_mainWindow ? g_mainWindow->getPrimaryVideoDisplay() : nullptr;
}

bool showingMessageBoard(PcClient::Models::MessageBoard* board)
{
    return g_mainWindow && g_mainWindow->showingMessageBoard(board);
}

void showHomeScreenActivity()
{
    if (g_mainWindow)
        g_mainWindow->showHomeScreenActivity();
}

void systemTraySignOutSelected()
{
    if (g_mainWindow)
        g_mainWindow->systemTraySignOutSelected();
}

bool guestSession()
{
    return g_mainWindow && g_mainWindow->guestSession();
}

CallAlertBox* callAlertBox()
{
    return g_mainWindow ? g_mainWindow->callAlertBox() : nullptr;
}

void ensureWidgetOnScreen(QWidget* widget)
{
    QScreen* screen = widget->screen();
    if (!screen)
        return;
    const int screenHeight = screen->geometry().height();
    if (widget->y() + widget->height() > screenHeight)
        widget->move(widget->x(), screenHeight - widget->height());
}

} // namespace Ui
} // namespace PcClient

namespace ClientCore {
namespace QtUi {

void init(int, char**)
{
    BasicVideoDisplayWindow::init();
}

int run()
{
    return QApplication::exec();
}

} // namespace QtUi
} // namespace ClientCore
