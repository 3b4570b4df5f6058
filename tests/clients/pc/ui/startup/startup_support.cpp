#include "tests/clients/pc/ui/startup/startup_support.h"

#include "client_core/media/client_core_media.h"
#include "client_core/media/media_factory.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/pc_client_application.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/widgets/contact_search.h"
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/pc_zv_control.h"
#include "clients/pc/xmpp/ui_events.h"
#include "common/zv_ssl/ssl.h"
#include "media/media_framework/media_framework.h"
#include "tests/client_core/models/support/fake_media.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Q_INIT_RESOURCE names a function at global scope.
static void initCompiledSounds()
{
    Q_INIT_RESOURCE(pc_client_sounds);
}

namespace startuptest {

void initSoundResources()
{
    initCompiledSounds();
}

void ensureApplication()
{
    static QApplication* application = nullptr;
    if (application)
        return;
    static zvtest::TempDir settings;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    static int argc = 1;
    static char name[] = "tests_startup";
    static char* argv[] = {name, nullptr};
    // The program's own application object: its style, and links the system asks it to open.
    application = new PcClient::Ui::PcClientApplication(argc, argv);
    QCoreApplication::setOrganizationName("zvtest");
    QCoreApplication::setApplicationName("startup");
}

namespace {

// Records the notices posted to the main window before it handles them.
class MainWindowEventRecorder : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched || watched != PcClient::Ui::getMainWindow())
            return false;
        if (event->type() == PcClient::Ui::EVENT_TYPE_URL_PROVIDED) {
            mainWindowEvents().push_back("url " +
                                         static_cast<PcClient::Ui::EventUrlProvided*>(event)
                                             ->m_url.toString()
                                             .toStdString());
        } else if (event->type() == PcClient::Ui::EVENT_TYPE_PROCESS_RESTARTED) {
            auto* restarted = static_cast<PcClient::Ui::EventProcessRestarted*>(event);
            std::string text = "restarted";
            for (int i = 0; i < restarted->m_argc; ++i)
                text += std::string(" ") + restarted->m_argv[i];
            mainWindowEvents().push_back(text);
        } else if (event->type() == PcClient::Ui::EVENT_TYPE_INTERFACES_CHANGED) {
            mainWindowEvents().push_back("interfaces");
        }
        return false;
    }
};

} // namespace

void initModels()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    xmpptest::initialiseRuntime();
    Ssl::initialise(true, nullptr, false);
    PcClient::Certificates::init();
    PcClient::Xmpp::init(nullptr);
    PcClient::ZvControl::init(false, "");
    PcClient::Ui::initEvents();
    static FILE* references = nullptr;
    PcClient::Models::init(false, &references);
    qApp->installEventFilter(new MainWindowEventRecorder());
}

std::vector<std::string>& mainWindowEvents()
{
    static std::vector<std::string> events;
    return events;
}

int& mediaReconfigurations()
{
    return fakemodelmedia::standIn().m_interfaceReconfigurations;
}

std::string clientBuildFolder()
{
    return ZV_CLIENT_DIR;
}

std::string buildFolder()
{
    return ZV_BINARY_DIR;
}

ClientRun runClient(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& home, const std::string& until,
                    const std::map<std::string, std::string>& environment)
{
    ClientRun run;
    const std::string logPath = home + "/client.log";
    mkdir((home + "/runtime").c_str(), 0700);
    std::vector<std::string> env = {
        "HOME=" + home,
        "XDG_CACHE_HOME=" + home + "/cache",
        "XDG_CONFIG_HOME=" + home + "/config",
        "XDG_RUNTIME_DIR=" + home + "/runtime",
        "QT_QPA_PLATFORM=offscreen",
        "PULSE_SERVER=unix:" + home + "/no-sound-server",
        "ASAN_OPTIONS=detect_leaks=0",
        "PATH=/usr/bin:/bin",
    };
    for (const auto& entry : environment)
        env.push_back(entry.first + "=" + entry.second);
    std::vector<std::string> args = {folder + "/orvik-client"};
    args.insert(args.end(), arguments.begin(), arguments.end());

    // Everything the child needs is made before the fork: the tests run clients from several
    // threads at once, and a forked child of a threaded program may only make system calls.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, 1);
        dup2(log, 2);
        if (chdir(home.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.exited = WIFEXITED(status);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
            run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        const bool seen =
            !until.empty() && zvtest::readFile(logPath).find(until) != std::string::npos;
        if (seen || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.output = zvtest::readFile(logPath);
    return run;
}

} // namespace startuptest

namespace ClientCore {
namespace Media {
void init(const InterfaceStatus*, unsigned, unsigned, MemoryAllocator*, LoggingInterface*, bool) {}
} // namespace Media
} // namespace ClientCore

// The font library keeps a cache it never frees; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
