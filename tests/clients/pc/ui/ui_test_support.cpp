#include "ui_test_support.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/resources/compiled_resources.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/startup/brand_style.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/pc_zv_control.h"
#include "clients/pc/xmpp/ui_events.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_ssl/ssl.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QResource>

#include <cstdlib>
#include <thread>

// Outside every namespace: the resource's registration function is a global one.
static void registerCompiledSounds()
{
    Q_INIT_RESOURCE(pc_client_sounds);
}

namespace uitest {

namespace {

QApplication* g_application = nullptr;
bool g_desktop = false;
FILE* g_referenceStream = nullptr;

} // namespace

std::string sourceDir()
{
    return ZV_SOURCE_DIR;
}

std::string binaryDir()
{
    return ZV_BINARY_DIR;
}

void initCompiledSounds()
{
    registerCompiledSounds();
}

void initApplication()
{
    if (g_application)
        return;
    // A test that needs a real display (keyboard state under Xvfb) names the platform.
    const char* platform = getenv("ZV_TEST_QT_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform ? platform : "offscreen", 1);
    // A settings store of this process's own unless its caller chose one: the UI test programs
    // run side by side, and through the user's shared store one program's clear() or value
    // reached another's window in the middle of a test.
    if (!getenv("XDG_CONFIG_HOME")) {
        static zvtest::TempDir settings;
        setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    }
    static int argc = 1;
    static char name[] = "tests_clients_pc_ui";
    static char* argv[] = {name, nullptr};
    g_application = new QApplication(argc, argv);
    PcClient::Resources::initCompiledResources();
    PcClient::Resources::initCompiledResourcesX2();
    QResource::registerResource(
        QString::fromStdString(binaryDir() + "/clients/pc/pc_client_resources_brand.rcc"));
    PcClient::Ui::initBranding();
    QFile common(":/qss/commonStyle.qss");
    QString sheet;
    if (common.open(QIODevice::ReadOnly))
        sheet = QString::fromLatin1(common.readAll());
    g_application->setStyleSheet(sheet + PcClient::Ui::getBrandQss());
}

EnglishTexts::EnglishTexts() : m_translator(new QTranslator())
{
    if (m_translator->load(
            QString::fromStdString(binaryDir() + "/clients/pc/pc_client_language_en_US.qm")))
        QCoreApplication::installTranslator(m_translator);
}

EnglishTexts::~EnglishTexts()
{
    QCoreApplication::removeTranslator(m_translator);
    delete m_translator;
}

PcClient::Ui::MainWindow* newMainWindow()
{
    static char program[] = "tests";
    static char* argv[] = {program, nullptr};
    return new PcClient::Ui::MainWindow(1, argv, nullptr);
}

void initDesktop()
{
    initApplication();
    if (g_desktop)
        return;
    g_desktop = true;
    xmpptest::initialiseRuntime();
    Ssl::initialise(true, nullptr, false);
    PcClient::Certificates::init();
    PcClient::Xmpp::init(nullptr);
    PcClient::ZvControl::init(false, "");
    PcClient::Ui::initEvents();
    // The window's own notices, as the UI start-up registers them.
    PcClient::Ui::EVENT_TYPE_PROCESS_RESTARTED = QEvent::registerEventType(-1);
    PcClient::Ui::EVENT_TYPE_URL_PROVIDED = QEvent::registerEventType(-1);
    PcClient::Ui::EVENT_TYPE_INTERFACES_CHANGED = QEvent::registerEventType(-1);
    initDesktopMedia();
    PcClient::Models::init(false, &g_referenceStream);
}

PcClient::Models::Contact* makeContact(const void* referrer, const char* jid, const char* name)
{
    ZvManagementClientMessages::DirectoryServiceRecord record = {};
    zv_string_copy(record.m_jid, sizeof(record.m_jid), jid);
    zv_string_copy(record.m_displayName, sizeof(record.m_displayName), name);
    zv_string_copy(record.m_firstName, sizeof(record.m_firstName), name);
    return PcClient::Models::createContact({referrer, __FILE__, __LINE__}, &record);
}

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace uitest

// Qt, the font library and GLib keep allocations for the life of the process (caches, type
// registries, thread pools); they are not the program's leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n"
           "leak:libQt5Gui.so\n"
           "leak:libQt5Widgets.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n";
}

namespace uitest {

DialogAnswerer::DialogAnswerer(const char* className, int code)
    : m_className(className), m_code(code)
{
    // Polled: a modal dialog runs its own event loop, which still delivers timers.
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && m_className == dialog->metaObject()->className() && dialog->isVisible()) {
            ++m_answered;
            dialog->done(m_code);
        }
    });
    m_timer.start();
}

DialogAnswerer::~DialogAnswerer() = default;

} // namespace uitest
