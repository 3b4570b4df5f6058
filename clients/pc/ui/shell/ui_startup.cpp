#include "clients/pc/ui/shell/ui_startup.h"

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
#include "clients/pc/ui/startup/call_view_holder.h"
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

namespace {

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
    setCurrentLanguage(QLocale(language));
    setDeviceString(QObject::tr("lan_device_name_mac"));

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
    MainWindow* window = new MainWindow(argc, argv, nullptr);
    setMainWindow(window);
    // A termination request ends the program the way the tray's quit does: the call is left,
    // the connection closed and the windows closed, so the event loop returns.
    const int quitSignal = zv_quit_signal_install();
    if (quitSignal >= 0) {
        auto* notifier = new QSocketNotifier(quitSignal, QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, window, [window, quitSignal] {
            if (zv_quit_signal_take(quitSignal)) {
                printf("Termination requested: quitting\n");
                window->quitRequested();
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

void setStartOnBoot(bool) {}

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
